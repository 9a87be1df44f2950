/*
 * Reads, checks and stores where the admin database is, and rebuilds its tables. Set runs the
 * storability check, then the chosen open or rebuild check, and saves last, so a failure at any
 * step stores nothing. Failures surface as TAdminError with a one-line message; database errors
 * are translated in openLocation and rebuildTables. For SQLite a new file is created with mode
 * 0600 before SQLite opens it, and a file a failed rebuild created is removed again.
 */
#include "AdminSetup.h"

#include "AdminError.h"
#include "AdminSchema.h"
#include "StoredSettings.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/DbTransaction.h"
#include "db/SqlDialect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

// An SQLite admin database holds enciphered logins: a new file is made
// private (0600) before SQLite writes anything into it. True when it was made.
bool createPrivateFile(const QString& Path) {
    // An empty or existing path yields false with nothing created: only a file made here counts,
    // which Rebuild relies on before deleting it.
    if (Path.isEmpty() || QFileInfo::exists(Path)) return false;
    if (!QFileInfo(Path).dir().exists())
        throw TAdminError(QStringLiteral("the folder %1 of the admin database does not exist; nothing was changed")
                              .arg(QFileInfo(Path).absolutePath()));
    // O_EXCL makes creation fail with EEXIST when another process made the file between the check
    // and this call; that case returns false, like an existing file. The umask can only remove
    // bits from 0600.
    const int fd = ::open(QFile::encodeName(Path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST)
        throw TAdminError(QStringLiteral("the admin database %1 cannot be created: %2; nothing was changed")
                              .arg(Path, QString::fromLocal8Bit(std::strerror(errno))));
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

} // namespace

// Any std::exception from reading the store, a TAdminError included, is raised again with the
// prefix "the admin database settings cannot be read".
TAdminLocation TAdminSetup::Location(QStringList* Unreadable) const {
    try {
        return common_.ReadAdminLocation(Unreadable);
    } catch (const std::exception& e) {
        throw TAdminError(
            QStringLiteral("the admin database settings cannot be read: %1").arg(QString::fromUtf8(e.what())));
    }
}

QString TAdminSetup::StoredOwner() const {
    return StoredSettings::DecipherSetting(common_, QStringLiteral("DBLogin"));
}

QString TAdminSetup::Owner() const {
    const QString owner = StoredOwner();
    // The location is read only when no owner is stored; SQLite and odbc get an empty owner, which
    // RebuildAdminTables accepts.
    return owner.isEmpty() ? DefaultOwner(Location().Type) : owner;
}

QString TAdminSetup::DefaultOwner(const QString& Type) {
    if (Type == AdminSchema::DBTypes::SqlServer) return QStringLiteral("dbo");
    if (Type == AdminSchema::DBTypes::PostgreSql) return QStringLiteral("public");
    return QString();
}

QList<QPair<QString, QString>> TAdminSetup::storedValues(const TAdminLocation& L, const QString& Owner) {
    using StoredSettings::Encipher;
    return {
        {QStringLiteral("DBType"), L.Type},
        {QStringLiteral("MachineName"), Encipher(QStringLiteral("The server name"), L.Server)},
        {QStringLiteral("DBName"), Encipher(QStringLiteral("The database name"), L.Database)},
        {QStringLiteral("DBUser"), Encipher(QStringLiteral("The user name"), L.User)},
        {QStringLiteral("DBPassword"), Encipher(QStringLiteral("The password"), L.Password)},
        {QStringLiteral("DBLogin"), Encipher(QStringLiteral("The owner name"), Owner)},
    };
}

// Builds the enciphered list only for its side effect: a value that cannot be enciphered raises
// here, before anything is written.
void TAdminSetup::CheckStorable(const TAdminLocation& Location, const QString& Owner) {
    storedValues(Location, Owner);
}

void TAdminSetup::Save(const TAdminLocation& L, const QString& Owner) const {
    StoredSettings::Write(common_, THVCommon::AdminSubkey(), storedValues(L, Owner),
                          QStringLiteral("the admin database settings cannot be saved"));
}

void TAdminSetup::Open(TDbConnection& Connection, bool CreateMissing) const {
    // Each Location() call reads and deciphers the store again. The file is made private before
    // connecting so that SQLite does not create it with default permissions.
    if (!Location().IsConfigured())
        throw TAdminError(
            QStringLiteral("the admin database settings are missing; set them with \"halvard admin set\""));
    if (CreateMissing && Location().Type == AdminSchema::DBTypes::Sqlite) createPrivateFile(Location().Database);
    Connection.SetCreateMissing(CreateMissing);
    QString error;
    if (!common_.ConnectAdminDatabase(Connection, &error)) throw TAdminError(TAdminError::OneLine(error));
}

void TAdminSetup::Set(const TAdminLocation& L, const QString& Owner, TCheck Check) const {
    // Storability is checked first so that a value that cannot be saved fails before a rebuild
    // changes the database.
    CheckStorable(L, Owner);
    if (Check == TCheck::Opens) checkOpens(L);
    if (Check == TCheck::Rebuild) Rebuild(L, Owner);
    Save(L, Owner);
}

void TAdminSetup::openLocation(TDbConnection& Connection, const TAdminLocation& L) const {
    if (common_.ConnectAdminLocation(Connection, L)) return;
    // Only the connection's first error is reported, its description folded to one line and its
    // number in parentheses.
    const TDbErrorInfo e = Connection.FirstError();
    throw TAdminError(QStringLiteral("the admin database cannot be opened: %1 (%2); nothing was changed")
                          .arg(TAdminError::OneLine(e.Description), e.Number));
}

void TAdminSetup::checkOpens(const TAdminLocation& L) const {
    TDbConnection connection;
    openLocation(connection, L);
    const QStringList missing = AdminSchema::MissingAdminTables(connection);
    if (!missing.isEmpty())
        throw TAdminError(QStringLiteral("the admin database has no table %1: rebuild its tables; nothing was changed")
                              .arg(missing.join(QStringLiteral(", "))));
}

void TAdminSetup::Rebuild(const TAdminLocation& L, const QString& Owner) const {
    // A file made here goes again when the rebuild fails.
    const bool made = L.Type == AdminSchema::DBTypes::Sqlite && createPrivateFile(L.Database);
    try {
        rebuildTables(L, Owner);
    } catch (const TAdminError&) {
        if (made) QFile::remove(L.Database);
        throw;
    }
}

void TAdminSetup::rebuildTables(const TAdminLocation& L, const QString& Owner) const {
    TDbConnection connection;
    // For SQLite the connection may create the database file, so a rebuild works on a location
    // that has none yet.
    connection.SetCreateMissing(L.Type == AdminSchema::DBTypes::Sqlite);
    openLocation(connection, L);
    const auto dialect = connection.Dialect();
    try {
        TDbTransaction transaction(connection);
        const QList<AdminSchema::TRebuildFailure> failures =
            AdminSchema::RebuildAdminTables(connection, *dialect, Owner);
        // Only the first failing table is reported. The throw leaves the transaction uncommitted,
        // and being a TAdminError it passes the TDbError handler below unchanged.
        if (!failures.isEmpty()) {
            const AdminSchema::TRebuildFailure& f = failures.first();
            throw TAdminError(QStringLiteral("Error when creating table: %1 (%2 %3); the admin tables were left as "
                                             "they were; nothing was changed")
                                  .arg(f.Table, f.Error.Number, TAdminError::OneLine(f.Error.Description)));
        }
        transaction.Commit();
    } catch (const TDbError& e) {
        // A TDbError from starting, running or committing the transaction becomes a TAdminError,
        // which Rebuild catches to remove a file it made.
        throw TAdminError(QStringLiteral("the admin tables cannot be rebuilt: %1 (%2); nothing was changed")
                              .arg(TAdminError::OneLine(e.Info().Description), e.Info().Number));
    }
}

QString TAdminSetup::RebuildWarning() {
    return QStringLiteral("You Selected REBUILD Admin Data.\n"
                          "This Selection may cause loss of Admin Data(if exist).\n"
                          "If you have configed Admin Data, BACKUP the DB first, \n"
                          "    or you can dump task data in <Halvard Tabwright>.\n"
                          "Continue or Not?");
}
