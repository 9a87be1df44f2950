// A daemon installation in a temporary folder: its own settings store, an
// SQLite admin database with the admin tables, a log folder, every log switch
// on and no pauses. Shared by the daemon's test programs.
#pragma once

#include "AdminSchema.h"
#include "HVCommon.h"
#include "Tool.h"
#include "UFerrowind.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "db/SqlDialect.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Members are destroyed in reverse order, so Admin goes before Dir removes the folder that holds
// admin.db.
class TServiceFixture {
public:
    QTemporaryDir Dir;
    THVCommon Common;
    TDbConnection Admin;

    QString Path(const QString& Name) const { return Dir.filePath(Name); }
    QString AdminFile() const { return Path(QStringLiteral("admin.db")); }
    QString LogFolder() const { return Path(QStringLiteral("logs")); }
    QString WorkFolder() const { return Path(QStringLiteral("work")); }

    // A fresh store with the admin database configured; Switches "1" turns
    // every log category on.
    void Install(bool Switches = true) {
        QDir().mkpath(LogFolder());
        // The store is pointed at this folder before any setting is written. The old file is
        // removed so settings from an earlier Install do not carry over.
        qputenv("HALVARD_REGISTRY", Path(QStringLiteral("registry.ini")).toUtf8());
        QFile::remove(Path(QStringLiteral("registry.ini")));
        Set(QStringLiteral("LogFolder"), LogFolder());
        // A work folder of its own: daemons of tests running side by side
        // must not meet at the system's default one.
        Set(QStringLiteral("WorkFolder"), WorkFolder());
        // Zero delays keep tests from waiting between actions and records.
        Set(QStringLiteral("DelayAfterAction"), QStringLiteral("0"));
        Set(QStringLiteral("DelayBetweenRecord"), QStringLiteral("0"));
        // Writes Log1 to Log11 under the log subkey, each "1" or "0".
        for (int n = 1; n <= 11; ++n)
            Common.WriteSetting(THVCommon::LogSetSubkey(), QStringLiteral("Log%1").arg(n),
                                Switches ? QStringLiteral("1") : QStringLiteral("0"));
        // After this, the admin database exists with its tables before any daemon reads the store.
        ConfigureAdmin(AdminFile());
        CreateAdminTables();
    }

    void Set(const QString& Name, const QString& Value) {
        // A nonzero result fails the test. QCOMPARE returns only from Set, so the caller carries
        // on.
        QCOMPARE(Common.WriteSetting(THVCommon::AdminSubkey(), Name, Value), 0);
    }
    void SetEnciphered(const QString& Name, const QString& Value) {
        // The value is stored as DesCrypt with mode 1 gives it. Latin-1 keeps each byte as one
        // character.
        Set(Name, QString::fromLatin1(TTool::DesCrypt(1, Value.toUtf8())));
    }
    void ConfigureAdmin(const QString& File) {
        Set(QStringLiteral("DBType"), QStringLiteral("SQLite"));
        SetEnciphered(QStringLiteral("DBName"), File);
    }

    void CreateAdminTables() {
        // Closing first lets a second call start on a fresh connection. SetCreateMissing makes the
        // SQLite file when it is absent.
        Admin.Close();
        Admin.SetProvider(QStringLiteral("SQLite"));
        Admin.SetConnectionString(TConnectionString::Sqlite(AdminFile()));
        Admin.SetCreateMissing(true);
        Admin.Open();
        const auto dialect = Admin.Dialect();
        // RebuildAdminTables returns the errors it met; an empty list means success.
        QVERIFY(AdminSchema::RebuildAdminTables(Admin, *dialect, QString()).isEmpty());
    }

    void Exec(const QString& Sql) {
        TDbQuery q(&Admin);
        q.SetSql(Sql);
        q.ExecSql();
    }

    // A task row; returns its IDX.
    qint64 AddTask(const QString& Name, int ContentType, int ExecType, const QVariant& Details,
                   const QVariant& ScheduleDT, const QString& Src = QStringLiteral("src"),
                   const QString& Dest = QStringLiteral("dest"), int SubIdx = 0, int IfPaused = 0,
                   const QString& LocalDB = QString(), const QString& RemoteDB = QString()) {
        TDbQuery q(&Admin);
        // CurrentStatus, ExecDirect and IfDeleteDest are always 0 for rows made here.
        q.SetSql(QStringLiteral(
            "INSERT INTO HV_Tasks (TaskName, ContentType, ExecType, Details, LocalDB, RemoteDB, SrcName, DestName, "
            "CurrentStatus, ScheduleDT, ExecDirect, IfDeleteDest, SubIDX, IfPaused) VALUES (:TaskName, :ContentType, "
            ":ExecType, :Details, :LocalDB, :RemoteDB, :SrcName, :DestName, 0, :ScheduleDT, 0, 0, :SubIDX, :IfPaused)"));
        q.ParamString(QStringLiteral("TaskName"), Name);
        q.ParamInteger(QStringLiteral("ContentType"), ContentType);
        q.ParamInteger(QStringLiteral("ExecType"), ExecType);
        q.SetParam(QStringLiteral("Details"), TDbType::String, Details);
        // Only a null string gets the default, not an empty one. Example: AddTask("t", …) stores
        // "t-local" and "t-remote", while passing "" stores an empty connection name.
        q.ParamString(QStringLiteral("LocalDB"), LocalDB.isNull() ? Name + QStringLiteral("-local") : LocalDB);
        q.ParamString(QStringLiteral("RemoteDB"), RemoteDB.isNull() ? Name + QStringLiteral("-remote") : RemoteDB);
        q.ParamString(QStringLiteral("SrcName"), Src);
        q.ParamString(QStringLiteral("DestName"), Dest);
        q.SetParam(QStringLiteral("ScheduleDT"), TDbType::DateTime, ScheduleDT);
        q.ParamInteger(QStringLiteral("SubIDX"), SubIdx);
        q.ParamInteger(QStringLiteral("IfPaused"), IfPaused);
        q.ExecSql();
        TDbQuery id(&Admin);
        // Takes the newest row to be the one with the highest IDX, read on the same connection
        // right after the insert.
        id.SetSql(QStringLiteral("SELECT max(IDX) AS IDX FROM HV_Tasks"));
        id.Open();
        return id.FieldAsInteger(QStringLiteral("IDX"));
    }

    // A connection-list row with its string and database enciphered.
    void AddConnection(int RecType, const QString& Name, const QString& DBType, const QString& LinkStr,
                       const QString& DefDB = QString(), const QString& RealType = QString()) {
        TDbQuery q(&Admin);
        q.SetSql(QStringLiteral("INSERT INTO HV_DBList (RecType, RecName, LinkStr, DefDB, DBType, DBRealType) "
                                "VALUES (:RecType, :RecName, :LinkStr, :DefDB, :DBType, :DBRealType)"));
        q.ParamInteger(QStringLiteral("RecType"), RecType);
        q.ParamString(QStringLiteral("RecName"), Name);
        q.ParamString(QStringLiteral("LinkStr"), QString::fromLatin1(TTool::DesCrypt(1, LinkStr.toUtf8())));
        q.ParamString(QStringLiteral("DefDB"), QString::fromLatin1(TTool::DesCrypt(1, DefDB.toUtf8())));
        q.ParamString(QStringLiteral("DBType"), DBType);
        q.ParamString(QStringLiteral("DBRealType"), RealType);
        q.ExecSql();
    }

    QDateTime ScheduleOf(qint64 Idx) {
        TDbQuery q(&Admin);
        q.SetSql(QStringLiteral("SELECT ScheduleDT FROM HV_Tasks WHERE IDX=:IDX"));
        q.ParamLargeInt(QStringLiteral("IDX"), Idx);
        q.Open();
        // A NULL ScheduleDT gives an invalid QDateTime.
        return q.FieldIsNull(QStringLiteral("ScheduleDT")) ? QDateTime() : q.FieldAsDateTime(QStringLiteral("ScheduleDT"));
    }

    QString TodaysLog() const {
        // Built from the local date at the time of the call, so a test that crosses midnight looks
        // at the next day's file.
        return LogFolder() + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
               QStringLiteral(".log");
    }

    // The entries of today's log as "category<TAB>text", without date and
    // time; a text with line breaks stays one entry.
    QStringList LogLines() const {
        QFile f(TodaysLog());
        // A missing log reads as no entries.
        if (!f.open(QIODevice::ReadOnly)) return {};
        static const QRegularExpression stamp(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\t"));
        QStringList entries;
        // Each line that starts with a stamp begins an entry, keeping everything after the first
        // tab. Other lines join the previous entry with their CRLF restored; lines before the
        // first stamp are dropped.
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"))) {
            if (stamp.match(line).hasMatch())
                entries << line.section(QLatin1Char('\t'), 1);
            else if (!entries.isEmpty())
                entries.last() += QStringLiteral("\r\n") + line;
        }
        // A file ending in CRLF splits into a final empty piece. That piece adds "\r\n" to the
        // last entry, and this removes it again.
        if (!entries.isEmpty() && entries.last().endsWith(QStringLiteral("\r\n"))) entries.last().chop(2);
        return entries;
    }

    // Removes only today's file, the one LogLines reads.
    void ClearLog() const { QFile::remove(TodaysLog()); }
};
