// A folder task of 200 files, 100 MB in all, run by one daemon tick, beside
// cp of the same files in the same run. The daemon packs (AES-256), copies
// the archive, unpacks and syncs every file to disk before renaming it; cp
// only copies. Usage: bench_folder_sync [folder to work in]
#include "AdminSchema.h"
#include "HVCommon.h"
#include "Tool.h"
#include "UFerrowind.h"
#include "db/ConnectionString.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "db/SqlDialect.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kFiles = 200;
constexpr qint64 kFileSize = 100'000'000 / kFiles;
constexpr int kRounds = 3;

[[noreturn]] void die(const QString& Why) {
    std::fprintf(stderr, "bench_folder_sync: %s\n", qPrintable(Why));
    std::exit(1);
}

// Half random bytes, half text: some of it compresses, some does not.
void makeSource(const QString& Folder) {
    QDir().mkpath(Folder);
    for (int i = 0; i < kFiles; ++i) {
        QByteArray data(kFileSize, Qt::Uninitialized);
        const qint64 half = kFileSize / 2;
        for (qint64 j = 0; j < half; ++j) data[j] = char(QRandomGenerator::global()->bounded(256));
        for (qint64 j = half; j < kFileSize; ++j) data[j] = "price;item;12.50\n"[j % 17];
        QFile f(QStringLiteral("%1/file%2.dat").arg(Folder).arg(i, 3, 10, QLatin1Char('0')));
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) die(QStringLiteral("cannot write ") + f.fileName());
    }
}

// An installation in Root: settings store, SQLite admin database with one
// folder task (override on), errors logged.
void install(const QString& Root, const QString& Src, const QString& Dest) {
    qputenv("HALVARD_REGISTRY", (Root + QStringLiteral("/registry.ini")).toUtf8());
    THVCommon common;
    const QString admin = Root + QStringLiteral("/admin.db");
    auto set = [&](const QString& Name, const QString& Value) { common.WriteSetting(THVCommon::AdminSubkey(), Name, Value); };
    set(QStringLiteral("DBType"), QStringLiteral("SQLite"));
    set(QStringLiteral("DBName"), QString::fromLatin1(TTool::DesCrypt(1, admin.toUtf8())));
    set(QStringLiteral("LogFolder"), Root);
    set(QStringLiteral("WorkFolder"), Root + QStringLiteral("/work"));
    set(QStringLiteral("DelayAfterAction"), QStringLiteral("0"));
    set(QStringLiteral("DelayBetweenRecord"), QStringLiteral("0"));
    common.WriteSetting(THVCommon::LogSetSubkey(), QStringLiteral("Log9"), QStringLiteral("1"));

    TDbConnection db;
    db.SetProvider(QStringLiteral("SQLite"));
    db.SetConnectionString(TConnectionString::Sqlite(admin));
    db.SetCreateMissing(true);
    db.Open();
    if (!AdminSchema::RebuildAdminTables(db, *db.Dialect(), QString()).isEmpty()) die(QStringLiteral("cannot make the admin tables"));
    TDbQuery q(&db);
    q.SetSql(QStringLiteral("INSERT INTO HV_Tasks (TaskName, ContentType, ExecType, Details, SrcName, DestName, CurrentStatus, "
                            "ExecDirect, IfDeleteDest, SubIDX, IfPaused, Override) VALUES ('bench', 2, 1, '60', :SrcName, "
                            ":DestName, 0, 0, 0, 0, 0, 1)"));
    q.ParamString(QStringLiteral("SrcName"), Src + QLatin1Char('/'));
    q.ParamString(QStringLiteral("DestName"), Dest + QLatin1Char('/'));
    q.ExecSql();
}

void makeDue(const QString& Root) {
    TDbConnection db;
    db.SetProvider(QStringLiteral("SQLite"));
    db.SetConnectionString(TConnectionString::Sqlite(Root + QStringLiteral("/admin.db")));
    db.Open();
    TDbQuery q(&db);
    q.SetSql(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=NULL"));
    q.ExecSql();
}

void checkCopy(const QString& Folder) {
    const QFileInfoList files = QDir(Folder).entryInfoList(QDir::Files | QDir::Hidden);
    if (files.size() != kFiles) die(QStringLiteral("%1 holds %2 files, not %3").arg(Folder).arg(files.size()).arg(kFiles));
    for (const QFileInfo& f : files)
        if (f.size() != kFileSize) die(QStringLiteral("%1 has %2 bytes").arg(f.filePath()).arg(f.size()));
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir tmp(argc > 1 ? QString::fromLocal8Bit(argv[1]) + QStringLiteral("/bench_folder_sync-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/bench_folder_sync-XXXXXX"));
    if (!tmp.isValid()) die(QStringLiteral("cannot make a temporary folder"));
    const QString root = tmp.path(), src = root + QStringLiteral("/src"), dest = root + QStringLiteral("/dest"),
                  cpDest = root + QStringLiteral("/cp-dest");
    makeSource(src);
    QDir().mkpath(dest);
    install(root, src, dest);
    QStringList files = QDir(src).entryList(QDir::Files);
    for (QString& f : files) f = src + QLatin1Char('/') + f;

    std::vector<double> ours, cp;
    for (int round = 0; round < kRounds; ++round) {
        QDir(cpDest).removeRecursively();
        QDir().mkpath(cpDest);
        QElapsedTimer t;
        t.start();
        if (QProcess::execute(QStringLiteral("/bin/cp"), QStringList(files) << cpDest) != 0) die(QStringLiteral("cp failed"));
        cp.push_back(double(t.nsecsElapsed()) / 1e6);
        checkCopy(cpDest);

        makeDue(root);
        t.restart();
        {
            TVelmoorFerrowind service;
            service.Timer1Timer();
        }
        ours.push_back(double(t.nsecsElapsed()) / 1e6);
        checkCopy(dest);
    }
    QFile log(root + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log"));
    if (log.exists()) die(QStringLiteral("the daemon logged errors: ") + QString::fromUtf8((log.open(QIODevice::ReadOnly), log.readAll())));

    std::printf("%d files, %lld MB, median of %d rounds\n", kFiles, (long long)(kFiles * kFileSize / 1'000'000), kRounds);
    std::printf("%-40s %10.1f ms\n", "folder task (one tick)", median(ours));
    std::printf("%-40s %10.1f ms\n", "cp of the same files", median(cp));
    std::printf("%-40s %10.2f\n", "ratio (cp time / folder task time)", median(cp) / median(ours));
    return 0;
}
