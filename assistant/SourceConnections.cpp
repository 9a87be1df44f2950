/*
 * Opens the local or remote source connection from a connection record in the admin database or
 * from typed parts, and remembers the one opened last as current. Both open methods clear current
 * first, so after a failure no connection is current and ReopenCurrentOn throws. A failure leaves
 * its reason as the side's first error, which FailureText returns on one line.
 */
#include "SourceConnections.h"

#include "AdminSchema.h"
#include "admin/AdminError.h"
#include "admin/ConnectionCheck.h"
#include "admin/ConnectionParts.h"
#include "db/DbError.h"

namespace {

// The database a server connection starts in, from which the others are listed.
QString catalogueDatabase(const QString& Type) {
    if (Type == AdminSchema::DBTypes::SqlServer) return QStringLiteral("master");
    if (Type == AdminSchema::DBTypes::PostgreSql) return QStringLiteral("postgres");
    return {};
}

}  // namespace

TSourceConnections::TOutcome TSourceConnections::OpenFromRecord(TDbConnection& Admin, TSide Side, const QString& Name,
                                                                 TConnectionRecord& Record) {
    current_ = nullptr;
    const TConnectionRecords records(Admin);
    // Local records are type 0 and remote ones type 1; the local side ignores Name and uses the
    // first local record.
    const int recType = Side == TSide::Local ? 0 : 1;
    QString name = Name;
    if (Side == TSide::Local) {
        const QList<TConnectionRecord> local = records.List(0);
        if (local.isEmpty()) return TOutcome::NoRecord;
        name = local.first().RecName;
    }
    std::optional<TConnectionRecord> record;
    try {
        record = records.Read(recType, name);
    } catch (const TAdminError& e) {
        // A stored value that cannot be deciphered: the record cannot be opened.
        Connection(Side).SetFirstError({QStringLiteral("-1"), e.Message()});
        // Record still gets the type and name, so the page can show which record failed.
        Record = TConnectionRecord{recType, name, {}, {}, {}, {}, {}};
        return TOutcome::Failed;
    }
    if (!record) return TOutcome::NoRecord;
    Record = *record;
    bool attempted = false;
    TDbConnection& c = Connection(Side);
    if (!ConnectionCheck::OpenRecord(common_, c, record->DBType, record->LinkStr, record->DBRealType, record->DefDB,
                                     attempted)) {
        // When OpenRecord made no attempt the type is unknown, so the reason is set here;
        // otherwise c keeps the error OpenRecord left.
        if (!attempted)
            c.SetFirstError({QStringLiteral("-1"), QStringLiteral("\"%1\" is no connection type.").arg(record->DBType)});
        return TOutcome::Failed;
    }
    current_ = &c;
    return TOutcome::Opened;
}

bool TSourceConnections::OpenTyped(TSide Side, const QString& Type, const QString& Server, const QString& User,
                                   const QString& Password, const QString& RealType) {
    current_ = nullptr;
    TConnectionParts parts;
    parts.Type = Type;
    parts.Server = Server;
    parts.User = User;
    parts.Password = Password;
    parts.RealType = RealType;
    // A Sqlite connection takes the server text as its database. SqlServer starts in master,
    // PostgreSql in postgres, and other types in none.
    parts.Database = Type == AdminSchema::DBTypes::Sqlite ? Server : catalogueDatabase(Type);
    const TConnectionRecord record = parts.ToRecord(Side == TSide::Local ? 0 : 1, Server);
    bool attempted = false;
    TDbConnection& c = Connection(Side);
    if (!ConnectionCheck::OpenRecord(common_, c, record.DBType, record.LinkStr, record.DBRealType, record.DefDB,
                                     attempted))
        return false;
    current_ = &c;
    return true;
}

void TSourceConnections::ReopenCurrentOn(const QString& Database) {
    if (!current_) throw TDbError(QStringLiteral("-1"), QStringLiteral("There is no open source connection."));
    current_->Close();
    // The connection is closed before its default database changes and reopened after; a failing
    // Open is not caught here.
    current_->SetDefaultDatabase(Database);
    current_->Open();
}

QString TSourceConnections::FailureText(TSide Side) const {
    const TDbErrorInfo e = (Side == TSide::Local ? ADOConL_ : ADOConR_).FirstError();
    return TAdminError::OneLine(e.Description);
}
