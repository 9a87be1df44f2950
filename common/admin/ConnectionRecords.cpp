#include "ConnectionRecords.h"

#include "AdminSchema.h"
#include "StoredSettings.h"
#include "db/ConnectionString.h"
#include "db/DbQuery.h"
#include "db/DbTransaction.h"

namespace {

// The record without its enciphered values.
TConnectionRecord listedAt(const TDbQuery& Q) {
    TConnectionRecord r;
    r.RecType = int(Q.FieldAsInteger(QStringLiteral("RecType")));
    r.RecName = Q.FieldAsString(QStringLiteral("RecName"));
    r.DBType = Q.FieldAsString(QStringLiteral("DBType"));
    r.DBRealType = Q.FieldAsString(QStringLiteral("DBRealType"));
    r.DBVersion = Q.FieldAsString(QStringLiteral("DBVersion"));
    return r;
}

TConnectionRecord recordAt(const TDbQuery& Q) {
    TConnectionRecord r = listedAt(Q);
    r.LinkStr = StoredSettings::Decipher(QStringLiteral("the stored connection string of \"%1\"").arg(r.RecName),
                                         Q.FieldAsString(QStringLiteral("LinkStr")));
    r.DefDB = StoredSettings::Decipher(QStringLiteral("the stored default database of \"%1\"").arg(r.RecName),
                                       Q.FieldAsString(QStringLiteral("DefDB")));
    return r;
}

}  // namespace

QList<TConnectionRecord> TConnectionRecords::List(int RecType) const {
    TDbQuery q(&admin_);
    q.SetSql(QStringLiteral("SELECT * FROM HV_DBList WHERE RecType=:RecType ORDER BY IDX"));
    q.ParamInteger(QStringLiteral("RecType"), RecType);
    QList<TConnectionRecord> records;
    for (q.Open(); !q.Eof(); q.Next())
        records.append(listedAt(q));
    return records;
}

std::optional<TConnectionRecord> TConnectionRecords::Read(int RecType, const QString& Name) const {
    TDbQuery q(&admin_);
    q.SetSql(QStringLiteral("SELECT * FROM HV_DBList WHERE RecType=:RecType AND RecName=:RecName"));
    q.ParamInteger(QStringLiteral("RecType"), RecType);
    q.ParamString(QStringLiteral("RecName"), Name);
    q.Open();
    if (q.Eof()) return std::nullopt;
    return recordAt(q);
}

bool TConnectionRecords::Exists(int RecType, const QString& Name) const {
    TDbQuery q(&admin_);
    q.SetSql(QStringLiteral("SELECT RecName FROM HV_DBList WHERE RecName=:RecName AND RecType=:RecType"));
    q.ParamString(QStringLiteral("RecName"), Name);
    q.ParamInteger(QStringLiteral("RecType"), RecType);
    q.Open();
    return !q.Eof();
}

TConnectionRecords::TSaved TConnectionRecords::Save(const TConnectionRecord& R) const {
    const QString linkStr = StoredSettings::Encipher(QStringLiteral("The connection string"), R.LinkStr);
    const QString defDb = StoredSettings::Encipher(QStringLiteral("The database name"), R.DefDB);
    TDbTransaction transaction(admin_);
    const bool update = Exists(R.RecType, R.RecName);
    TDbQuery q(&admin_);
    if (update) {
        q.SetSql(QStringList{QStringLiteral("UPDATE HV_DBList"),
                             QStringLiteral("  SET LinkStr=:LinkStr, DefDB=:DefDB, DBType=:DBType"),
                             QStringLiteral("      , DBRealType=:DBRealType, DBVersion=:DBVersion"),
                             QStringLiteral("  WHERE RecName=:RecName AND RecType=:RecType")});
    } else {
        q.SetSql(QStringList{
            QStringLiteral("INSERT INTO HV_DBList(RecType,RecName,LinkStr,DefDB,DBType,DBRealType,DBVersion) Values"),
            QStringLiteral("(:RecType,:RecName,:LinkStr,:DefDB,:DBType,:DBRealType,:DBVersion)")});
    }
    q.ParamInteger(QStringLiteral("RecType"), R.RecType);
    q.ParamString(QStringLiteral("RecName"), R.RecName);
    q.ParamString(QStringLiteral("LinkStr"), linkStr);
    q.ParamString(QStringLiteral("DefDB"), defDb);
    q.ParamString(QStringLiteral("DBType"), R.DBType);
    q.ParamString(QStringLiteral("DBRealType"), R.DBRealType);
    q.ParamString(QStringLiteral("DBVersion"), R.DBVersion);
    q.ExecSql();
    transaction.Commit();
    return update ? TSaved::Changed : TSaved::Added;
}

bool TConnectionRecords::Delete(int RecType, const QString& Name) const {
    if (!Exists(RecType, Name)) return false;
    TDbQuery q(&admin_);
    q.SetSql(QStringLiteral("DELETE FROM HV_DBList WHERE RecType=:RecType AND RecName=:RecName"));
    q.ParamInteger(QStringLiteral("RecType"), RecType);
    q.ParamString(QStringLiteral("RecName"), Name);
    q.ExecSql();
    return true;
}

qint64 TConnectionRecords::TasksUsing(int RecType, const QString& Name) const {
    TDbQuery q(&admin_);
    q.SetSql(RecType == AdminSchema::RecTypes::Local
                 ? QStringLiteral("SELECT count(*) AS n FROM HV_Tasks WHERE LocalDB=:RecName")
                 : QStringLiteral("SELECT count(*) AS n FROM HV_Tasks WHERE RemoteDB=:RecName"));
    q.ParamString(QStringLiteral("RecName"), Name);
    q.Open();
    return q.FieldAsInteger(QStringLiteral("n"));
}

QString TConnectionRecords::MaskedConnectionString(const QString& Text) {
    TConnectionString cs;
    if (!TConnectionString::Parse(Text, cs)) return QStringLiteral("(not readable)");
    TConnectionString::TEntries entries = cs.Entries();
    for (auto& [key, value] : entries)
        if (key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0 ||
            key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0)
            value = value.isEmpty() ? QString() : QStringLiteral("********");
    return TConnectionString(entries).Build();
}
