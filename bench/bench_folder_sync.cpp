// A folder task run by the real ferrowind binary (one tick: pack with a
// password, copy the archive, unpack) beside 7z doing the same job: pack with
// AES-256 at the fastest level, cp of the archive, unpack. Two shapes: one
// file of 100 MB and 10,000 files of 10 KB. Each is repeated; min, median and
// max are printed, the ratio is of medians (peer time / task time, above 1
// means the task is faster).
// Usage: bench_folder_sync REPEATS [folder to work in]   (scripts/bench.sh)
#include "BenchSite.h"

#include <QProcess>
#include <QStandardPaths>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace {

using bench::die;

// Half random bytes, half text: some of it compresses, some does not.
QByteArray content(qint64 Size) {
    // Qt::Uninitialized skips zero-filling, because both loops below write every byte.
    QByteArray data(Size, Qt::Uninitialized);
    const qint64 half = Size / 2;
    QRandomGenerator* random = QRandomGenerator::global();
    for (qint64 j = 0; j < half; ++j) data[j] = char(random->bounded(256));
    // j % 17 cycles through the 17 characters of the line and never reaches its terminating NUL.
    // For Size 10,000, bytes 0 to 4,999 are random and the rest repeat the line.
    for (qint64 j = half; j < Size; ++j) data[j] = "price;item;12.50\n"[j % 17];
    return data;
}

// The folder is cleared first, so the second shape never keeps the first shape's files. Names are
// zero-padded to five digits (file00000 to file09999), and each file gets fresh random content.
void makeSource(const QString& Folder, int Files, qint64 Size) {
    QDir(Folder).removeRecursively();
    QDir().mkpath(Folder);
    for (int i = 0; i < Files; ++i) {
        QFile f(QStringLiteral("%1/file%2.dat").arg(Folder).arg(i, 5, 10, QLatin1Char('0')));
        const QByteArray data = content(Size);
        if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) die(QStringLiteral("cannot write ") + f.fileName());
    }
}

// Only the file count and each file's size are checked, not the contents. A run that left an
// incomplete copy ends the program instead of being reported.
void checkCopy(const QString& Folder, int Files, qint64 Size) {
    const QFileInfoList files = QDir(Folder).entryInfoList(QDir::Files);
    if (files.size() != Files) die(QStringLiteral("%1 holds %2 files, not %3").arg(Folder).arg(files.size()).arg(Files));
    for (const QFileInfo& f : files)
        if (f.size() != Size) die(QStringLiteral("%1 has %2 bytes").arg(f.filePath()).arg(f.size()));
}

void fresh(const QString& Folder) {
    QDir(Folder).removeRecursively();
    QDir().mkpath(Folder);
}

// The timer covers the whole child process, start-up included, as RunOnce does for the daemon.
// waitForFinished(-1) waits without a limit. A crash or any non-zero exit ends the benchmark and
// prints the child's standard error.
double run(const QString& Program, const QStringList& Args, const QString& WorkingFolder = {}) {
    QProcess p;
    p.setProgram(Program);
    p.setArguments(Args);
    if (!WorkingFolder.isEmpty()) p.setWorkingDirectory(WorkingFolder);
    QElapsedTimer t;
    t.start();
    p.start();
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        die(QStringLiteral("%1 failed: %2").arg(Program, QString::fromLocal8Bit(p.readAllStandardError())));
    return double(t.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_folder_sync REPEATS [folder to work in]\n");
        return 2;
    }
    // atoi gives 0 for text that is not a number; that case and any negative count become one
    // repeat.
    const int repeats = std::max(1, std::atoi(argv[1]));
    // QTemporaryDir replaces XXXXXX with a unique suffix and removes the folder when tmp goes out
    // of scope at the end of main.
    QTemporaryDir tmp(argc > 2 ? QString::fromLocal8Bit(argv[2]) + QStringLiteral("/bench_folder_sync-XXXXXX")
                               : QDir::tempPath() + QStringLiteral("/bench_folder_sync-XXXXXX"));
    if (!tmp.isValid()) die(QStringLiteral("cannot make a temporary folder"));
    const QString root = tmp.path(), src = root + QStringLiteral("/src"), dest = root + QStringLiteral("/dest"),
                  peerWork = root + QStringLiteral("/peer-work"), peerDest = root + QStringLiteral("/peer-dest");
    bench::Site site(root);
    TDbQuery q(&site.Admin);
    // The task row is inserted once. RunOnce resets its schedule and status before each run, so
    // every repeat runs this same row.
    q.SetSql(QStringLiteral("INSERT INTO HV_Tasks (TaskName, ContentType, ExecType, Details, SrcName, DestName, "
                            "CurrentStatus, ExecDirect, IfDeleteDest, SubIDX, IfPaused, Override) VALUES ('bench', 2, "
                            "1, '60', :SrcName, :DestName, 0, 0, 0, 0, 0, 1)"));
    q.ParamString(QStringLiteral("SrcName"), src + QLatin1Char('/'));
    q.ParamString(QStringLiteral("DestName"), dest + QLatin1Char('/'));
    q.ExecSql();

    // Debian's 7zip ships the program as 7zz; some releases add 7z beside it.
    QString sevenZip = QStandardPaths::findExecutable(QStringLiteral("7z"));
    if (sevenZip.isEmpty()) sevenZip = QStandardPaths::findExecutable(QStringLiteral("7zz"));
    if (sevenZip.isEmpty()) die(QStringLiteral("7z is not installed (Debian package 7zip)"));
    const QString password = QStringLiteral("-pbench-secret");
    std::printf("%-26s %-22s %10s %10s %10s\n", "shape", "run (ms)", "min", "median", "max");
    struct Shape {
        const char* Name;
        int Files;
        qint64 Size;
    };
    // Both shapes total 100,000,000 bytes: one file of that size, or 10,000 files of 10,000 bytes.
    for (const Shape& shape : {Shape{"1 x 100 MB", 1, 100'000'000}, Shape{"10,000 x 10 KB", 10'000, 10'000}}) {
        // The source is built once per shape, not once per repeat, so the task and 7z read the
        // same files in every repeat.
        makeSource(src, shape.Files, shape.Size);
        std::vector<double> task, peer;
        for (int i = 0; i < repeats; ++i) {
            // dest is emptied before each task run, so checkCopy counts only this run's output.
            fresh(dest);
            task.push_back(site.RunOnce().Ms);
            checkCopy(dest, shape.Files, shape.Size);

            fresh(peerWork);
            fresh(peerDest);
            const QString archive = peerWork + QStringLiteral("/a.zip");
            // 7z runs from inside src with "." as its input, so the stored paths are relative.
            // Unpacking then lays the files directly in peerDest, where checkCopy looks for them.
            double ms = run(sevenZip,
                            {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mx=1"),
                             QStringLiteral("-mem=AES256"), password, QStringLiteral("-bd"), archive,
                             QStringLiteral(".")},
                            src);
            ms += run(QStringLiteral("cp"), {archive, peerDest + QStringLiteral("/a.zip")});
            ms += run(sevenZip, {QStringLiteral("x"), password, QStringLiteral("-y"), QStringLiteral("-bd"),
                                             QStringLiteral("-o") + peerDest, peerDest + QStringLiteral("/a.zip")});
            // The copied archive is removed before checkCopy, which would otherwise count it as an
            // extra file.
            QFile::remove(peerDest + QStringLiteral("/a.zip"));
            peer.push_back(ms);
            checkCopy(peerDest, shape.Files, shape.Size);
        }
        // The log is checked once per shape, after all repeats. A warning, error or fault from any
        // run stops the program before its figures are printed.
        const QString errors = site.Errors();
        if (!errors.isEmpty()) die(QStringLiteral("the daemon logged errors:\n") + errors);
        const bench::Stats t = bench::stats(task), p = bench::stats(peer);
        std::printf("%-26s %-22s %10.0f %10.0f %10.0f\n", shape.Name, "folder task", t.Min, t.Median, t.Max);
        std::printf("%-26s %-22s %10.0f %10.0f %10.0f\n", shape.Name, "7z a + cp + 7z x", p.Min, p.Median, p.Max);
        // The ratio is the median of 7z's chain over the task's median. For example, medians of
        // 1500 ms and 1000 ms print 1.50.
        std::printf("%-26s ratio (peer / task) %.2f\n", shape.Name, p.Median / t.Median);
        // The machine may be shared: say how busy it was.
        QFile load(QStringLiteral("/proc/loadavg"));
        if (load.open(QIODevice::ReadOnly))
            std::printf("%-26s load average %s\n", shape.Name, load.readLine().trimmed().constData());
        std::fflush(stdout);
    }
    return 0;
}
