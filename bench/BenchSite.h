// What the throughput benchmarks share: an installation in a folder (settings
// store, SQLite admin database), a run of the real ferrowind binary for one
// tick with its wall time and peak memory, and min/median/max of repeats.
#pragma once

#include "AdminSchema.h"
#include "HVCommon.h"
#include "Tool.h"
#include "db/ConnectionString.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "db/SqlDialect.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace bench {

[[noreturn]] inline void die(const QString& Why) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(QCoreApplication::applicationName()), qPrintable(Why));
    std::exit(1);
}

// The connection string of the PostgreSQL server scripts/bench.sh starts.
inline QString pgLink() {
    return TConnectionString::PostgreSql(qEnvironmentVariable("HALVARD_TEST_PG_PASSWORD"),
                                         qEnvironmentVariable("HALVARD_TEST_PG_USER"),
                                         qEnvironmentVariable("HALVARD_TEST_PG_DB"),
                                         qEnvironmentVariable("HALVARD_TEST_PG_HOST") + u',' +
                                             qEnvironmentVariable("HALVARD_TEST_PG_PORT"));
}

struct Stats {
    double Min = 0, Median = 0, Max = 0;
};

inline Stats stats(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// A settings store and an SQLite admin database in Root; no pauses, only
// warnings and errors logged.
class Site {
public:
    explicit Site(const QString& Root) : root_(Root) {
        qputenv("HALVARD_REGISTRY", (Root + QStringLiteral("/registry.ini")).toUtf8());
        THVCommon common;
        const QString admin = Root + QStringLiteral("/admin.db");
        const auto set = [&](const QString& Name, const QString& Value) {
            common.WriteSetting(THVCommon::AdminSubkey(), Name, Value);
        };
        set(QStringLiteral("DBType"), QStringLiteral("SQLite"));
        set(QStringLiteral("DBName"), Crypt(admin));
        set(QStringLiteral("LogFolder"), Root);
        set(QStringLiteral("WorkFolder"), Root + QStringLiteral("/work"));
        set(QStringLiteral("DelayAfterAction"), QStringLiteral("0"));
        set(QStringLiteral("DelayBetweenRecord"), QStringLiteral("0"));
        for (int n = 1; n <= 11; ++n)
            common.WriteSetting(THVCommon::LogSetSubkey(), QStringLiteral("Log%1").arg(n),
                                n == 7 || n == 8 || n == 9 ? QStringLiteral("1") : QStringLiteral("0"));
        Admin.SetProvider(QStringLiteral("SQLite"));
        Admin.SetConnectionString(TConnectionString::Sqlite(admin));
        Admin.SetCreateMissing(true);
        Admin.Open();
        if (!AdminSchema::RebuildAdminTables(Admin, *Admin.Dialect(), QString()).isEmpty())
            die(QStringLiteral("cannot make the admin tables"));
    }

    static QString Crypt(const QString& Value) { return QString::fromLatin1(TTool::DesCrypt(1, Value.toUtf8())); }

    // A value of the settings store that the next run reads.
    void Set(const QString& Name, const QString& Value) {
        THVCommon().WriteSetting(THVCommon::AdminSubkey(), Name, Value);
    }

    void Exec(const QString& Sql) {
        TDbQuery q(&Admin);
        q.SetSql(Sql);
        q.ExecSql();
    }

    // Wall time (ms) and peak resident memory (kB) of one `ferrowind --once`,
    // after every task was made due, and how long its one task run took as
    // the run history recorded it (the rest is start-up and the tick's own work).
    struct Run {
        double Ms = 0;
        long PeakKb = 0;
        double TaskMs = 0;
    };
    Run RunOnce() {
        Exec(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=NULL, CurrentStatus=0"));
        Exec(QStringLiteral("DELETE FROM HV_TaskRuns"));
        // HALVARD_BENCH_FERROWIND names another build to compare with.
        const QString other = qEnvironmentVariable("HALVARD_BENCH_FERROWIND");
        const QByteArray exe = QFile::encodeName(
            other.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../service/ferrowind") : other);
        char* const args[] = {const_cast<char*>(exe.constData()), const_cast<char*>("--once"), nullptr};
        QElapsedTimer t;
        t.start();
        pid_t pid = 0;
        if (posix_spawn(&pid, exe.constData(), nullptr, nullptr, args, environ) != 0)
            die(QStringLiteral("cannot start ") + QString::fromLocal8Bit(exe));
        // The end is taken the moment the child ends; meanwhile its own
        // high-water mark is read: ru_maxrss would also count this process's
        // memory, which the child shared until exec.
        int status = 0;
        std::atomic<qint64> endNs{0};
        std::thread waiter([&] {
            if (waitpid(pid, &status, 0) != pid) status = -1;
            endNs = t.nsecsElapsed();
        });
        long peakKb = 0;
        while (endNs == 0) {
            peakKb = std::max(peakKb, highWaterKb(pid));
            usleep(2000);
        }
        waiter.join();
        if (status == -1) die(QStringLiteral("lost the ferrowind process"));
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) die(QStringLiteral("ferrowind --once failed; see ") + root_);
        return {double(endNs) / 1e6, peakKb, taskMs()};
    }

    // The recorded length of the last task run, in ms.
    double taskMs() {
        TDbQuery q(&Admin);
        q.SetSql(QStringLiteral("SELECT StartDT, EndDT FROM HV_TaskRuns ORDER BY IDX DESC"));
        q.Open();
        if (q.Eof()) die(QStringLiteral("the task run was not recorded"));
        return double(q.FieldAsDateTime(QStringLiteral("StartDT")).msecsTo(q.FieldAsDateTime(QStringLiteral("EndDT"))));
    }

    // VmHWM of a running process, in kB; 0 when it cannot be read.
    static long highWaterKb(pid_t Pid) {
        QFile status(QStringLiteral("/proc/%1/status").arg(Pid));
        if (!status.open(QIODevice::ReadOnly)) return 0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
        return 0;
    }

    // The run log's warnings, errors and faults (categories 7 to 9).
    QString Errors() const {
        QFile log(root_ + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                  QStringLiteral(".log"));
        if (!log.open(QIODevice::ReadOnly)) return {};
        QStringList bad;
        for (const QString& line : QString::fromUtf8(log.readAll()).split(QStringLiteral("\r\n"))) {
            const QString category = line.section(QLatin1Char('\t'), 1, 1);
            if (category == u"7" || category == u"8" || category == u"9") bad << line;
        }
        return bad.join(u'\n');
    }

    TDbConnection Admin;

private:
    QString root_;
};

} // namespace bench
