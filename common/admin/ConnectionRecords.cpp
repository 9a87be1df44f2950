/*
 * Reads and writes the HV_DBList records through the admin connection. listedAt reads the plain
 * columns, and recordAt adds the deciphered connection string and default database, so List never
 * deciphers anything. Save refuses control characters and enciphers both values before it opens
 * its transaction, then updates or inserts depending on Exists. Delete checks that the record
 * exists and which tasks name it, inside its transaction. MaskedConnectionString hides passwords,
 * both for display and for the control-character check.
 */
#include "ConnectionRecords.h"

#include "AdminSchema.h"
#include "StoredSettings.h"
#include "TaskValidation.h"
#include "db/ConnectionString.h"
#include "db/DbQuery.h"
#include "db/DbTransaction.h"

namespace {

// The record without its enciphered values.
TConnectionRecord listedAt(const TDbQuery& Q) {
    // Reads only the unenciphered columns; RecType is read as an integer and narrowed to int.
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
    // The first argument names the value together with the record's name, for whatever Decipher
    // reports about it.
    r.LinkStr = StoredSettings::Decipher(QStringLiteral("the stored connection string of \"%1\"").arg(r.RecName),
                                         Q.FieldAsString(QStringLiteral("LinkStr")));
    r.DefDB = StoredSettings::Decipher(QStringLiteral("the stored default database of \"%1\"").arg(r.RecName),
                                       Q.FieldAsString(QStringLiteral("DefDB")));
    return r;
}

// A control character in a stored value can only be a mistake: a line break
// splits a line of "conn list" and of the run log. A password may hold what
// its server accepts.
void refuseControlCharacters(const TConnectionRecord& R) {
    TConnectionString cs;
    // The string is checked in masked form, so a password may hold control characters: with
    // Password=a<tab>b the value is ******** before the check. A string that cannot be parsed is
    // checked whole.
    const QString link = TConnectionString::Parse(R.LinkStr, cs) ? TConnectionRecords::MaskedConnectionString(R.LinkStr)
                                                                 : R.LinkStr;
    const QList<QPair<QString, QString>> values = {
        {QStringLiteral("the connection name"), R.RecName},   {QStringLiteral("the connection string"), link},
        {QStringLiteral("the database name"), R.DefDB},       {QStringLiteral("the connection type"), R.DBType},
        {QStringLiteral("the real database type"), R.DBRealType}, {QStringLiteral("the database version"), R.DBVersion}};
    // Stops at the first value that holds a control character, and the message names only that
    // one.
    for (const auto& [what, value] : values)
        if (TaskValidation::HasControlCharacter(value))
            throw TAdminError(
                QStringLiteral("%1 holds a control character (a line break, a tab); nothing was changed").arg(what));
}

QString kindWord(int RecType) {
    // Any RecType other than Local is worded as remote.
    return RecType == AdminSchema::RecTypes::Local ? QStringLiteral("local") : QStringLiteral("remote");
}

}  // namespace

// For tasks A and B on the local connection X the message reads: 2 task(s) name the local
// connection "X": "A", "B"; change them first; nothing was changed.
TConnectionInUse::TConnectionInUse(int RecType, const QString& Name, const QStringList& Tasks)
    : TAdminError(QStringLiteral("%1 task(s) name the %2 connection \"%3\": %4; change them first; nothing was changed")
                      .arg(QString::number(Tasks.size()), kindWord(RecType), Name, Quoted(Tasks))),
      tasks_(Tasks) {}

QString TConnectionInUse::Quoted(const QStringList& Tasks) {
    // An empty list gives a pair of quotes with nothing between them.
    return u'"' + Tasks.join(QStringLiteral("\", \"")) + u'"';
}

QList<TConnectionRecord> TConnectionRecords::List(int RecType) const {
    TDbQuery q(&admin_);
    // IDX keeps the stored order, and listedAt leaves out the enciphered columns.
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
    // An absent name gives nullopt; a present one is deciphered by recordAt.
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
    refuseControlCharacters(R);
    // Both values are enciphered before the transaction opens, so a value that cannot be
    // enciphered stops Save before any statement runs.
    const QString linkStr = StoredSettings::Encipher(QStringLiteral("The connection string"), R.LinkStr);
    const QString defDb = StoredSettings::Encipher(QStringLiteral("The database name"), R.DefDB);
    TDbTransaction transaction(admin_);
    // Exists is asked after the transaction starts, so the existence test and the write belong to
    // one transaction.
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
    // Commit is reached only when ExecSql returned; on a TDbError the transaction is left
    // uncommitted.
    transaction.Commit();
    // The result reflects the Exists test made before the write.
    return update ? TSaved::Changed : TSaved::Added;
}

void TConnectionRecords::CheckDeletable(int RecType, const QString& Name, bool Force) const {
    // Force skips the task lookup entirely.
    if (Force) return;
    const QStringList tasks = TasksNaming(RecType, Name);
    if (!tasks.isEmpty()) throw TConnectionInUse(RecType, Name, tasks);
}

bool TConnectionRecords::Delete(int RecType, const QString& Name, bool Force) const {
    TDbTransaction transaction(admin_);
    // A missing record returns false before the task check, so deleting an unknown name never
    // raises TConnectionInUse.
    if (!Exists(RecType, Name)) return false;
    CheckDeletable(RecType, Name, Force);
    TDbQuery q(&admin_);
    q.SetSql(QStringLiteral("DELETE FROM HV_DBList WHERE RecType=:RecType AND RecName=:RecName"));
    q.ParamInteger(QStringLiteral("RecType"), RecType);
    q.ParamString(QStringLiteral("RecName"), Name);
    q.ExecSql();
    transaction.Commit();
    return true;
}

QStringList TConnectionRecords::TasksNaming(int RecType, const QString& Name) const {
    TDbQuery q(&admin_);
    // Local records are matched against HV_Tasks.LocalDB, and any other RecType against RemoteDB.
    q.SetSql(RecType == AdminSchema::RecTypes::Local
                 ? QStringLiteral("SELECT TaskName FROM HV_Tasks WHERE LocalDB=:RecName ORDER BY IDX")
                 : QStringLiteral("SELECT TaskName FROM HV_Tasks WHERE RemoteDB=:RecName ORDER BY IDX"));
    q.ParamString(QStringLiteral("RecName"), Name);
    QStringList names;
    for (q.Open(); !q.Eof(); q.Next())
        names << q.FieldAsString(QStringLiteral("TaskName"));
    return names;
}

QString TConnectionRecords::MaskedConnectionString(const QString& Text) {
    TConnectionString cs;
    // A string that cannot be parsed is never shown; the placeholder is returned instead.
    if (!TConnectionString::Parse(Text, cs)) return QStringLiteral("(not readable)");
    TConnectionString::TEntries entries = cs.Entries();
    // Password and PWD keys are matched in any letter case. A non-empty value becomes ********,
    // and an empty one stays empty, so the output still shows whether a password was set.
    for (auto& [key, value] : entries)
        if (key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0 ||
            key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0)
            value = value.isEmpty() ? QString() : QStringLiteral("********");
    return TConnectionString(entries).Build();
}
