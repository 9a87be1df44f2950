// Resolving a table task's two named connections and binding the source and
// destination queries by the task's direction.
#include "UFerrowind.h"

#include "ServiceMessages.h"
#include "Tool.h"
#include "admin/AdminSchema.h"
#include "admin/ConnectionCheck.h"

namespace {

// The HV_DBList values of one connection; they stay empty when no row is found or the lookup
// fails.
struct TConnectionRow {
    QString DBType, LinkStr, DefDB, DBRealType;
};

} // namespace

bool TVelmoorFerrowind::ConnectLocal(const QString& Name) { return connectSide(true, Name); }

bool TVelmoorFerrowind::ConnectRemote(const QString& Name) { return connectSide(false, Name); }

// Opens the local or the remote connection by its HV_DBList name. A missing row or a failed lookup
// is logged, and the connection is still tried with empty values.
bool TVelmoorFerrowind::connectSide(bool Local, const QString& Name) {
    TDbConnection& connection = Local ? ADOCLocal : ADOCRemote;
    TSide& side = Local ? local_ : remote_;
    TConnectionRow row;
    try {
        ADOQAdmin1.SetSql(QStringLiteral("SELECT * FROM HV_DBList WHERE RecType=:RecType AND RecName=:RecName"));
        ADOQAdmin1.ParamInteger(QStringLiteral("RecType"),
                                Local ? AdminSchema::RecTypes::Local : AdminSchema::RecTypes::Remote);
        ADOQAdmin1.ParamString(QStringLiteral("RecName"), Name);
        ADOQAdmin1.Open();
        if (ADOQAdmin1.Eof()) {
            Log(Local ? "msg002" : "msg004", {Name});
        } else {
            row = {ADOQAdmin1.FieldAsString(QStringLiteral("DBType")), ADOQAdmin1.FieldAsString(QStringLiteral("LinkStr")),
                   ADOQAdmin1.FieldAsString(QStringLiteral("DefDB")),
                   ADOQAdmin1.FieldAsString(QStringLiteral("DBRealType"))};
        }
        ADOQAdmin1.Close();
    } catch (const TDbError&) {
        Log(Local ? "msg003" : "msg005", {Name});
    }

    QString linkStr, defDb;
    bool damaged = false;
    // column follows which value is being deciphered, so a cipher error names the LinkStr or DefDB
    // column.
    QString column = QStringLiteral("HV_DBList.LinkStr");
    try {
        linkStr = QString::fromUtf8(TTool::DecipherStored(row.LinkStr.toLatin1()));
        column = QStringLiteral("HV_DBList.DefDB");
        defDb = QString::fromUtf8(TTool::DecipherStored(row.DefDB.toLatin1()));
    } catch (const TCipherError& e) {
        // Connecting with a damaged value would fail in the driver's words,
        // which would not say what to mend.
        connection.Close();
        // The error is stored as the connection's first error, which the attempted branch below
        // reads out.
        connection.SetFirstError({QStringLiteral("-1"), THVCommon::NotEncipheredText(column, e)});
        damaged = true;
    }
    const bool brackets = row.DBType.toUpper() == QLatin1String("SQL SERVER");
    // The side is filled in even when opening fails, but OpenSites reuses a side only when its
    // connection is open as well.
    side.Name = Name;
    side.OpenBracket = brackets ? QStringLiteral("[") : QString();
    side.CloseBracket = brackets ? QStringLiteral("]") : QString();
    side.Dialect = SqlDialect::ForConnection(row.DBType, row.DBRealType);

    // When a value is damaged, OpenRecord is skipped and attempted stays true, so the cipher
    // message set above is logged as the error.
    bool attempted = true;
    const bool open = !damaged && ConnectionCheck::OpenRecord(common_, connection, row.DBType, linkStr,
                                                              row.DBRealType, defDb, attempted);

    if (open) {
        LogText(LogDebug, QStringLiteral("Connected to %1 DB(%2).").arg(Local ? u"Local" : u"Remote", Name));
        // The session is marked before the Pause, on every successful open.
        markSessionAsWriter(connection, Name);
        Pause(delayAfterAction_);
        return true;
    }
    // When OpenRecord did not attempt a connection, only the final connection message is logged.
    if (attempted) {
        // The driver's own words are what an operator needs to mend it.
        const TDbErrorInfo error = connection.FirstError();
        Log(Local ? "msg103" : "msg100", {Name});
        Log("msg101", {error.IsEmpty() ? QStringLiteral("(none)") : error.Number});
        Log("msg102", {error.IsEmpty() ? QStringLiteral("The driver reported no error.") : error.Description});
    }
    Log(Local ? "msg051" : "msg052", {Name});
    return false;
}

// What the daemon writes is not a change of the site it writes to: the
// tracking triggers of a site that sends its changes back leave it out.
void TVelmoorFerrowind::markSessionAsWriter(TDbConnection& Connection, const QString& Name) {
    // A dialect with no writer-session statement, or a connection without a dialect, gets no mark.
    const auto dialect = Connection.Dialect();
    const QString sql = dialect ? dialect->WriterSessionSql() : QString();
    if (sql.isEmpty()) return;
    try {
        TDbQuery q(&Connection);
        q.SetSql(sql);
        // A failure is only logged at debug level; the connection still counts as open.
        q.ExecSql();
    } catch (const TDbError& e) {
        // Only two-way tracking needs it; a one-way task runs as before.
        LogText(LogDebug, QStringLiteral("DB(%1) does not take the daemon's session mark: %2")
                              .arg(Name, e.Description().simplified()));
    }
}

void TVelmoorFerrowind::CloseLocal() {
    ADOCLocal.Close();
    Pause(delayAfterAction_);
}

void TVelmoorFerrowind::CloseRemote() {
    ADOCRemote.Close();
    Pause(delayAfterAction_);
}

// Keeps both connections when both are open and their names match the task. Otherwise it closes
// both and connects local then remote. If the remote side fails, the local one is closed again, so
// no side is left open alone.
bool TVelmoorFerrowind::OpenSites(const TTaskRow& Task) {
    const QString local = Task.Text(QStringLiteral("LocalDB"));
    const QString remote = Task.Text(QStringLiteral("RemoteDB"));
    if (ADOCLocal.IsOpen() && ADOCRemote.IsOpen() && local_.Name == local && remote_.Name == remote) {
        LogText(LogDebug, QStringLiteral("Task [%1] goes on with Local DB(%2) and Remote DB(%3), still connected.")
                              .arg(Task.TaskName(), local, remote));
        return true;
    }
    CloseSites();
    if (!ConnectLocal(local)) return false;
    if (ConnectRemote(remote)) return true;
    CloseLocal();
    return false;
}

void TVelmoorFerrowind::CloseSites() {
    // Each side is closed, and its Pause taken, only when it is open.
    if (ADOCRemote.IsOpen()) CloseRemote();
    if (ADOCLocal.IsOpen()) CloseLocal();
}

// The three queries are closed before they change connections. Outward reads from local and writes
// to remote; any other direction reads from remote and writes to local.
void TVelmoorFerrowind::BindDirection(int Direction) {
    try {
        ADOQSrc.Close();
        ADOQSrc1.Close();
        ADOQDest.Close();
        TDbConnection* source = Direction == AdminSchema::ExecDirects::Outward ? &ADOCLocal : &ADOCRemote;
        TDbConnection* dest = Direction == AdminSchema::ExecDirects::Outward ? &ADOCRemote : &ADOCLocal;
        ADOQSrc.SetConnection(source);
        ADOQSrc1.SetConnection(source);
        ADOQDest.SetConnection(dest);
    } catch (const std::exception&) {
        // Only std::exception is caught here; the queries may then be left without new
        // connections.
        Log(Direction == AdminSchema::ExecDirects::Outward ? "msg008" : "msg009");
    }
}
