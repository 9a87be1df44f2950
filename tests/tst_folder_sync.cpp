// Folder and file tasks through the daemon's folder and file passes: tasks in
// a real SQLite admin database, one tick, real folders and real archives.
#include "RealFiles.h"
#include "ServiceFixture.h"

#include <QDirIterator>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <csignal>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kPassword = QStringLiteral("Pw-for-folder-tests-9");
const QString kStart = QStringLiteral("0\tService Start Executing");
const QString kEnd = QStringLiteral("0\tService End Executing");

QByteArray readFile(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A file as tree() lists it.
QString kv(const QString& Name, const QByteArray& Content) { return Name + QLatin1Char('=') + QString::fromLatin1(Content.toHex()); }

QByteArray randomBytes(int Size) {
    QByteArray b(Size, Qt::Uninitialized);
    for (char& c : b) c = char(QRandomGenerator::global()->bounded(256));
    return b;
}

// Every name in Folder, hidden ones too, sorted.
QStringList entries(const QString& Folder) {
    return QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Folder's tree as "relative path=content" ("relative path/" for folders).
QStringList tree(const QString& Folder) {
    QStringList out;
    QDirIterator it(Folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(Folder).relativeFilePath(path);
        out << (QFileInfo(path).isDir() ? rel + QLatin1Char('/') : rel + QLatin1Char('=') + QString::fromLatin1(readFile(path).toHex().left(32)));
    }
    out.sort();
    return out;
}

void setMode(const QString& Path, int Mode) {
    QCOMPARE(::chmod(QFile::encodeName(Path).constData(), mode_t(Mode)), 0);
}

// Runs the helper that leaves a temporary the way a killed run does, and
// kills it with SIGKILL once the temporary exists.
void killHalfWay(const QString& Mode, const QString& Path) {
    QProcess writer;
    writer.start(QStringLiteral(HALVARD_TEMPWRITER), {Mode, Path});
    QVERIFY(writer.waitForStarted());
    QVERIFY(writer.waitForReadyRead(30000));
    QCOMPARE(writer.readLine(), QByteArray("ready\n"));
    ::kill(pid_t(writer.processId()), SIGKILL);
    QVERIFY(writer.waitForFinished());
    QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
}

// How many temporaries of TReplaceFile lie in Folder.
int temporariesIn(const QString& Folder) {
    return int(QDir(Folder).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("^\\.hvtmp-\\d+-")).size());
}

// Whether the process holds a file that has no name (open with O_TMPFILE).
bool holdsUnnamedFile(qint64 Pid) {
    const QString fds = QStringLiteral("/proc/%1/fd").arg(Pid);
    for (const QString& fd : QDir(fds).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        char target[4096];
        const ssize_t n = ::readlink(QFile::encodeName(fds + QLatin1Char('/') + fd).constData(), target, sizeof target - 1);
        if (n > 0 && QByteArray(target, n).contains("/#") && QByteArray(target, n).endsWith(" (deleted)")) return true;
    }
    return false;
}

using TTree = QMap<QByteArray, QByteArray>;

// The first path at which two trees differ, with what lies there; empty
// when they are the same.
QByteArray firstDifference(const TTree& Actual, const TTree& Expected) {
    for (auto it = Expected.cbegin(); it != Expected.cend(); ++it)
        if (Actual.value(it.key()) != it.value())
            return it.key() + ": " + Actual.value(it.key(), "missing") + " instead of " + it.value();
    for (auto it = Actual.cbegin(); it != Actual.cend(); ++it)
        if (!Expected.contains(it.key())) return it.key() + ": " + it.value() + ", not expected";
    return QByteArray();
}

// What an override leaves of a destination: its hidden subfolders and what is in them.
TTree hiddenFolders(const TTree& Tree) {
    TTree kept;
    for (auto it = Tree.cbegin(); it != Tree.cend(); ++it)
        if (it.key().startsWith('.') && it.key().contains('/')) kept.insert(it.key(), it.value());
    return kept;
}

// The value of an environment variable as a number; Default when unset.
quint32 numberFromEnvironment(const char* Name, quint32 Default) {
    bool ok = false;
    const quint32 n = qEnvironmentVariable(Name).toUInt(&ok);
    return ok ? n : Default;
}

// Names as real folders hold them; %1 keeps them apart. A change to this
// list changes what an earlier seed replays.
const QList<QByteArray> kNameForms{
    "plain%1.txt", "two  blanks %1.doc", " leading blank %1", "trailing blank %1 ", // blanks
    "-dash%1", "--%1", ".hidden%1", "back\\slash%1", "..\\up%1",                     // options, paths
    "caf\xc3\xa9 %1", "\xe6\x97\xa5\xe6\x9c\xac%1.txt", "smile \xf0\x9f\x99\x82%1",        // UTF-8
    "latin-1 caf\xe9%1", "\xff\xfe%1",                                               // not UTF-8
    "[x]*?%1"};                                                                   // patterns

const QList<int> kModes{0600, 0644, 0755, 0400};

// Random content: incompressible bytes, or one line of text repeated.
QByteArray randomContent(QRandomGenerator& Gen, qint64 Size) {
    if (Gen.bounded(2) == 0) {
        const QByteArray line = "item " + QByteArray::number(Gen.bounded(1000)) + ";price;12.50\n";
        QByteArray text = line.repeated(Size / line.size() + 1);
        text.truncate(Size);
        return text;
    }
    std::vector<quint32> words(size_t(Size + 3) / 4);
    Gen.fillRange(words.data(), words.size());
    return QByteArray(reinterpret_cast<const char*>(words.data()), Size);
}

// Mostly small files, many under the 20 bytes below which an AES entry has
// no CRC, some empty.
qint64 randomSize(QRandomGenerator& Gen) {
    const int kind = Gen.bounded(10);
    if (kind == 0) return 0;
    if (kind < 3) return Gen.bounded(1, 20);
    if (kind < 8) return Gen.bounded(20, 70000);
    return Gen.bounded(70000, 300000);
}

// A file count from none to a few hundred, mostly below 80.
int randomCount(QRandomGenerator& Gen) {
    const int kind = Gen.bounded(10);
    return kind == 0 ? 0 : kind < 7 ? Gen.bounded(1, 80) : Gen.bounded(80, 400);
}

// Around the size from which a file takes the program's own codec.
qint64 randomLargeSize(QRandomGenerator& Gen) {
    const qint64 threshold = 8 << 20;
    const int kind = Gen.bounded(3);
    return kind == 0 ? threshold - 1 : kind == 1 ? threshold : threshold + Gen.bounded(4 << 20);
}

void writeRandomFile(QRandomGenerator& Gen, const QByteArray& Path, qint64 Size) {
    writeRaw(Path, randomContent(Gen, Size));
    QCOMPARE(::chmod(Path.constData(), mode_t(kModes[Gen.bounded(int(kModes.size()))])), 0);
}

} // namespace

class TestFolderSync : public QObject {
    Q_OBJECT

    TServiceFixture f_;
    std::unique_ptr<QTemporaryDir> t_;  // the folders of one test

    QString at(const QString& Name) const { return t_->filePath(Name); }
    QString work() const { return at(QStringLiteral("work")); }

    qint64 addFolderTask(const QString& Src, const QString& Dest, bool Override, int SubIdx = 0) {
        const qint64 idx = f_.AddTask(QStringLiteral("folder%1").arg(SubIdx), 2, 1, QStringLiteral("60"), QVariant(), Src, Dest, SubIdx);
        if (Override) f_.Exec(QStringLiteral("UPDATE HV_Tasks SET Override=1 WHERE IDX=%1").arg(idx));
        return idx;
    }
    qint64 addFileTask(const QString& Src, const QString& Dest, int SubIdx = 0) {
        return f_.AddTask(QStringLiteral("file%1").arg(SubIdx), 3, 1, QStringLiteral("60"), QVariant(), Src, Dest, SubIdx);
    }
    void tick() {
        TVelmoorFerrowind s;
        s.Timer1Timer();
    }
    // The real daemon runs every task once, to its end; it exits 1 when a
    // task failed.
    void runDaemon(int ExitCode = 0) {
        f_.Exec(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=NULL, CurrentStatus=0"));
        QProcess daemon;
        daemon.start(QStringLiteral(HALVARD_FERROWIND), {QStringLiteral("--once")});
        QVERIFY(daemon.waitForFinished(120000));
        QCOMPARE(daemon.exitStatus(), QProcess::NormalExit);
        QVERIFY2(daemon.exitCode() == ExitCode, qPrintable(QStringLiteral("exit code %1; errors: ").arg(daemon.exitCode()) +
                                                           errorLines().join(QStringLiteral(" | "))));
    }
    // After a kill: the real daemon runs the task again without an error.
    void runOnceMore() {
        runDaemon();
        QCOMPARE(errorLines(), QStringList{});
    }
    QStringList errorLines() const { return f_.LogLines().filter(QRegularExpression(QStringLiteral("^8\t"))); }
    QString wholeLog() const { return QString::fromUtf8(readFile(f_.TodaysLog())); }

    // The source used by most cases: top files (one hidden, one of 300 kB)
    // and a subfolder whose file must not travel.
    void makeSource(const QString& Src) {
        writeFile(Src + QStringLiteral("/a.txt"), "new a");
        writeFile(Src + QStringLiteral("/big.bin"), randomBytes(300000));
        writeFile(Src + QStringLiteral("/.hidden"), "h");
        writeFile(Src + QStringLiteral("/sub/deep.txt"), "deep");
    }
    // A destination with a file the source replaces, one it does not have and
    // a subfolder.
    void makeDest(const QString& Dest) {
        writeFile(Dest + QStringLiteral("/a.txt"), "old a");
        writeFile(Dest + QStringLiteral("/keep.txt"), "keep");
        writeFile(Dest + QStringLiteral("/olddir/x.txt"), "x");
    }

    // A source of Count random files, with a subfolder that must not travel;
    // Large gets the size of the one large file, if any.
    QList<QByteArray> makeRandomSource(QRandomGenerator& Gen, const QString& Src, int Count, qint64& Large) {
        writeFile(Src + QStringLiteral("/sub/inner.txt"), "in a subfolder");
        const QByteArray folder = QFile::encodeName(Src) + '/';
        QList<QByteArray> names;
        for (int i = 0; i < Count; ++i) {
            names << QByteArray(kNameForms[Gen.bounded(int(kNameForms.size()))]).replace("%1", QByteArray::number(i));
            writeRandomFile(Gen, folder + names.last(), randomSize(Gen));
        }
        Large = Count > 0 && Gen.bounded(3) == 0 ? randomLargeSize(Gen) : 0;
        if (Large > 0) writeRandomFile(Gen, folder + names[Gen.bounded(Count)], Large);
        return names;
    }
    // An older destination: some of Names with other content and modes,
    // files and a subfolder the source does not have, and a hidden
    // subfolder that is somebody's state.
    void makeRandomDest(QRandomGenerator& Gen, const QString& Dest, const QList<QByteArray>& Names) {
        writeFile(Dest + QStringLiteral("/.state/inner/s"), "state");
        writeFile(Dest + QStringLiteral("/olddir/x.txt"), "x");
        const QByteArray folder = QFile::encodeName(Dest) + '/';
        for (const QByteArray& name : Names)
            if (Gen.bounded(3) == 0) writeRandomFile(Gen, folder + name, randomSize(Gen));
        for (int i = Gen.bounded(8); i > 0; --i)
            writeRandomFile(Gen, folder + (i % 2 ? ".old" : "old") + QByteArray::number(i), randomSize(Gen));
    }
    // One folder task on random folders through the real daemon: the
    // destination must then hold the source's files byte for byte and mode
    // for mode, beside what it keeps.
    void randomRound(quint32 Seed, const QString& Name) {
        QRandomGenerator gen(Seed);
        const QString src = at(Name + QStringLiteral("-src")), dest = at(Name + QStringLiteral("-dest"));
        qint64 large = 0;
        const QList<QByteArray> names = makeRandomSource(gen, src, randomCount(gen), large);
        if (QTest::currentTestFailed()) return;
        makeRandomDest(gen, dest, names);
        const bool override = gen.bounded(2) == 1;
        qInfo("seed %u: %lld files%s, override %s", Seed, qint64(names.size()),
              large > 0 ? qPrintable(QStringLiteral(", one of %1 bytes").arg(large)) : "", override ? "on" : "off");
        const TTree source = rawTree(src);
        TTree expected = override ? hiddenFolders(rawTree(dest)) : rawTree(dest);
        for (auto it = source.cbegin(); it != source.cend(); ++it)
            if (!it.key().contains('/')) expected.insert(it.key(), it.value());

        f_.Exec(QStringLiteral("DELETE FROM HV_Tasks"));
        addFolderTask(src + QLatin1Char('/'), dest + QLatin1Char('/'), override);
        f_.ClearLog();
        // A source without files is an error, whose override still empties
        // the destination.
        runDaemon(names.isEmpty() ? 1 : 0);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(errorLines().size(), names.isEmpty() ? 2 : 0);
        const QByteArray destDifference = firstDifference(rawTree(dest), expected);
        QVERIFY2(destDifference.isEmpty(), destDifference.constData());
        const QByteArray sourceDifference = firstDifference(rawTree(src), source);
        QVERIFY2(sourceDifference.isEmpty(), sourceDifference.constData());
        QCOMPARE(entries(work()), QStringList{QStringLiteral("ferrowind.lock")});
        // Long runs must not fill the disk.
        for (const QString& folder : {src, dest}) {
            TTool::ClearFolder(folder);
            QVERIFY(QDir(folder).removeRecursively());
        }
    }
private slots:
    void init() {
        t_ = std::make_unique<QTemporaryDir>();
        QVERIFY(t_->isValid());
        f_.Install();
        f_.ClearLog();
        f_.Set(QStringLiteral("WorkFolder"), work());
        f_.SetEnciphered(QStringLiteral("ArchivePassword"), kPassword);
    }
    void cleanup() {
        QVERIFY2(!wholeLog().contains(kPassword), "the archive password reached the run log");
        // QDir cannot name what is not UTF-8: such files go by their bytes.
        TTool::ClearFolder(t_->path());
        t_.reset();
    }

    void folderTask_data() {
        QTest::addColumn<bool>("override");
        QTest::addColumn<bool>("slash");
        QTest::addColumn<QStringList>("expected");
        const QStringList kept{kv("keep.txt", "keep"), "olddir/", kv("olddir/x.txt", "x")};
        QTest::newRow("override off") << false << true << kept;
        QTest::newRow("override on") << true << true << QStringList{};
        // Unpacking targets the folder path as stored; the archive copy,
        // named "destTRNFF.Zip", lies beside the folder until it is removed.
        QTest::newRow("override off, DestName without /") << false << false << kept;
        QTest::newRow("override on, DestName without /") << true << false << QStringList{};
    }
    void folderTask() {
        QFETCH(bool, override);
        QFETCH(bool, slash);
        QFETCH(QStringList, expected);
        makeSource(at("src"));
        setMode(at("src/a.txt"), 0600);
        setMode(at("src/big.bin"), 0750);
        writeFile(at("outside.txt"), "not in the source");
        QVERIFY(QFile::link(at("outside.txt"), at("src/link.txt")));
        makeDest(at("site/dest"));
        // A hidden subfolder is somebody's state, not part of the mirror.
        writeFile(at("site/dest/.state/s"), "state");
        const QStringList sourceBefore = tree(at("src"));
        const QString dest = at("site/dest") + (slash ? "/" : "");
        const qint64 idx = addFolderTask(at("src/"), dest, override);
        tick();

        QCOMPARE(f_.LogLines(), (QStringList{kStart, "10\tTask=Folder Synchronizing, from " + at("src/") + " to " + dest,
                                             "7\t" + at("src/link.txt") + " is a symbolic link; it is not packed.", kEnd}));
        QStringList want = expected;
        want << kv(".hidden", "h") << kv("a.txt", "new a") << kv("big.bin", readFile(at("src/big.bin")).left(16))
             << ".state/" << kv(".state/s", "state");
        want.sort();
        QCOMPARE(tree(at("site/dest")), want);
        QCOMPARE(readFile(at("site/dest/big.bin")), readFile(at("src/big.bin")));
        QCOMPARE(modeOf(at("site/dest/a.txt")), 0600);
        QCOMPARE(modeOf(at("site/dest/big.bin")), 0750);
        QCOMPARE(tree(at("src")), sourceBefore);
        // Both archive copies are gone, and no temporary file is left.
        QCOMPARE(entries(at("site")), QStringList{"dest"});
        QCOMPARE(entries(work()), QStringList{});
        // The pass went on as usual: rescheduled and idle.
        QVERIFY(f_.ScheduleOf(idx) > QDateTime::currentDateTime());
    }

    // Another account watches a shared destination and the work folder
    // while the real daemon delivers private files there: it sees the
    // temporaries come and go but never opens a copy of a file or of the
    // archive.
    void otherUserOpensNothing() {
        if (::geteuid() != 0) QSKIP("needs root: the watcher runs as the user nobody, through runuser");
        const QString runuser = QStandardPaths::findExecutable(QStringLiteral("runuser"));
        if (runuser.isEmpty()) QSKIP("runuser is not installed");
        // Everybody may enter the test's folders and list the destination, as on a shared site.
        setMode(t_->path(), 0755);
        writeFile(at("src/secret.bin"), randomBytes(20'000'000));
        writeFile(at("src/note.txt"), "private note");
        setMode(at("src/secret.bin"), 0600);
        setMode(at("src/note.txt"), 0600);
        QVERIFY(QDir().mkpath(at("dest")));
        setMode(at("dest"), 0755);
        addFolderTask(at("src/"), at("dest/"), false);

        QProcess watcher;
        watcher.start(runuser, {QStringLiteral("-u"), QStringLiteral("nobody"), QStringLiteral("--"),
                                QStringLiteral(HALVARD_WATCHER), at("dest"), work()});
        QVERIFY(watcher.waitForStarted());
        QVERIFY(watcher.waitForReadyRead(30000));
        QCOMPARE(watcher.readLine(), QByteArray("ready\n"));
        runDaemon();
        watcher.closeWriteChannel();
        QVERIFY(watcher.waitForFinished(30000));
        const QStringList lines = QString::fromLocal8Bit(watcher.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);

        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^opened "))), QStringList{});
        QVERIFY2(!lines.filter(QRegularExpression(QStringLiteral("^seen .*/dest/\\.hvtmp-"))).isEmpty(),
                 qPrintable(lines.join(QStringLiteral(" | "))));
        QCOMPARE(readFile(at("dest/note.txt")), QByteArray("private note"));
        QCOMPARE(modeOf(at("dest/secret.bin")), 0600);
        QCOMPARE(modeOf(at("dest/note.txt")), 0600);
        QCOMPARE(modeOf(work()), 0700);
        QCOMPARE(entries(at("dest")), (QStringList{"note.txt", "secret.bin"}));
    }

    // An installation without an archive password gets a random one at the
    // first task, kept enciphered for the next runs and never logged.
    void randomArchivePassword() {
        f_.Set(QStringLiteral("ArchivePassword"), QString());
        makeSource(at("src"));
        QVERIFY(QDir().mkpath(at("dest")));
        addFolderTask(at("src/"), at("dest/"), false);
        runDaemon();
        QCOMPARE(readFile(at("dest/a.txt")), QByteArray("new a"));
        const QString stored = f_.Common.ReadSetting(THVCommon::AdminSubkey(), QStringLiteral("ArchivePassword"));
        QVERIFY(!stored.isEmpty());
        const QString password = QString::fromUtf8(TTool::DecipherStored(stored.toLatin1()));
        QCOMPARE(password.size(), 24);
        QVERIFY(password != QStringLiteral("rTkw5172"));
        QVERIFY(!wholeLog().contains(password));
        QVERIFY(!readFile(TTool::RegistryFilePath()).contains(password.toUtf8()));
        // The next run keeps it.
        writeFile(at("src/a.txt"), "newer a");
        runDaemon();
        QCOMPARE(readFile(at("dest/a.txt")), QByteArray("newer a"));
        QCOMPARE(f_.Common.ReadSetting(THVCommon::AdminSubkey(), QStringLiteral("ArchivePassword")), stored);
    }

    void emptySource_data() {
        QTest::addColumn<bool>("override");
        QTest::addColumn<QStringList>("expected");
        // Nothing to pack gives no archive; an override still makes the
        // destination the mirror of the empty folder.
        QTest::newRow("override on") << true << QStringList{};
        QTest::newRow("override off") << false
                                      << QStringList{kv("a.txt", "old a"), kv("keep.txt", "keep"), "olddir/", kv("olddir/x.txt", "x")};
    }
    void emptySource() {
        QFETCH(bool, override);
        QFETCH(QStringList, expected);
        QVERIFY(QDir().mkpath(at("src/only-a-subfolder")));
        makeDest(at("dest"));
        addFolderTask(at("src/"), at("dest/"), override);
        tick();
        QCOMPARE(tree(at("dest")), expected);
        const QStringList errors = errorLines();
        QCOMPARE(errors.size(), 2);
        QCOMPARE(errors[0], "8\tFolder Synchronizing Error when creating Zip file and copying, from " + at("src/") + " to " +
                                at("dest/") + ". Func=DoZipFolder, DoCopy");
        QVERIFY2(errors[1].contains(at("src/")), qPrintable(errors[1]));
        QCOMPARE(entries(work()), QStringList{});
        QVERIFY(f_.LogLines().endsWith(kEnd));
    }

    void fileTask_data() {
        QTest::addColumn<bool>("slash");
        QTest::newRow("DestName with /") << true;
        QTest::newRow("DestName without /") << false;
    }
    void fileTask() {
        QFETCH(bool, slash);
        makeSource(at("src"));
        writeFile(at("src/b.txt"), "b");
        makeDest(at("site/dest"));
        const QString dest = at("site/dest") + (slash ? "/" : "");
        addFileTask(at("src/a.txt"), dest);
        tick();
        QCOMPARE(f_.LogLines(), (QStringList{kStart, "10\tTask=File Synchronizing, from " + at("src/a.txt") + " to " + dest, kEnd}));
        // The same-named file is replaced, the others stay; nothing else arrives.
        QCOMPARE(tree(at("site/dest")),
                 (QStringList{kv("a.txt", "new a"), kv("keep.txt", "keep"), "olddir/", kv("olddir/x.txt", "x")}));
        QCOMPARE(entries(at("site")), QStringList{"dest"});
        QCOMPARE(entries(work()), QStringList{});
    }

    // Failures before anything is unpacked: logged with what to act on, the
    // destination untouched (even with an override), and the next task of
    // the tick still runs.
    void failureLeavesDestination_data() {
        QTest::addColumn<int>("contentType");
        QTest::addColumn<QString>("src");
        QTest::addColumn<QString>("dest");
        QTest::addColumn<QString>("workFolder");
        QTest::addColumn<QString>("reason");  // in the second error line
        QTest::newRow("folder: source missing") << 2 << "nosrc/" << "dest/" << "" << "nosrc";
        QTest::newRow("folder: source is a file") << 2 << "src/a.txt" << "dest/" << "" << "src/a.txt";
        QTest::newRow("folder: destination missing") << 2 << "src/" << "nodest/" << "" << "nodest/ cannot be used";
        QTest::newRow("folder: destination is a file") << 2 << "src/" << "dest/keep.txt/" << "" << "keep.txt/ cannot be used";
        QTest::newRow("folder: work folder cannot be made") << 2 << "src/" << "dest/" << "dest/keep.txt/w" << "work folder";
        // The source is fine but the archive cannot be written: a folder sits
        // where it goes.
        QTest::newRow("folder: archive cannot be written") << 2 << "src/" << "dest/" << "blocked" << "blocked/TRNFF.Zip";
        QTest::newRow("folder: override onto the source's parent") << 2 << "dest/src/" << "dest/" << "" << "not emptied";
        QTest::newRow("file: source missing") << 3 << "src/none.txt" << "dest/" << "" << "none.txt";
        QTest::newRow("file: destination missing") << 3 << "src/a.txt" << "nodest/" << "" << "nodest/ cannot be used";
        QTest::newRow("file: source is a link") << 3 << "src/link.txt" << "dest/" << "" << "link.txt is a symbolic link";
    }
    void failureLeavesDestination() {
        QFETCH(int, contentType);
        QFETCH(QString, src);
        QFETCH(QString, dest);
        QFETCH(QString, workFolder);
        QFETCH(QString, reason);
        makeSource(at("src"));
        QVERIFY(QFile::link(at("src/a.txt"), at("src/link.txt")));
        makeSource(at("dest/src"));
        makeDest(at("dest"));
        makeSource(at("next-src"));
        QVERIFY(QDir().mkpath(at("next-dest")));
        if (!workFolder.isEmpty()) f_.Set(QStringLiteral("WorkFolder"), at(workFolder));
        if (workFolder == "blocked") QVERIFY(QDir().mkpath(at("blocked/TRNFF.Zip")));
        const QStringList destBefore = tree(at("dest"));

        const qint64 idx = contentType == 2 ? addFolderTask(at(src), at(dest), true, 1) : addFileTask(at(src), at(dest), 1);
        addFolderTask(at("next-src/"), at("next-dest/"), false, 2);
        tick();

        QCOMPARE(tree(at("dest")), destBefore);
        QVERIFY(!QFileInfo::exists(at("nodest")));
        const QStringList errors = errorLines();
        const QString first = contentType == 2
                                  ? "8\tFolder Synchronizing Error when creating Zip file and copying, from " + at(src) + " to " +
                                        at(dest) + ". Func=DoZipFolder, DoCopy"
                                  : "8\tFile Synchronizing Error when creating Zip file and copying, from " + at(src) + " to " +
                                        at(dest) + ". Func=DoZipFile, DoCopy";
        QCOMPARE(errors.value(0), first);
        QVERIFY2(errors.size() >= 2 && errors[1].contains(reason), qPrintable(errors.join(" | ")));
        // The failing task is rescheduled and the next one runs in the same
        // tick (without a work folder it cannot succeed either).
        QVERIFY(f_.ScheduleOf(idx) > QDateTime::currentDateTime());
        QVERIFY(f_.LogLines().contains("10\tTask=Folder Synchronizing, from " + at("next-src/") + " to " + at("next-dest/")));
        if (workFolder.isEmpty()) {
            QCOMPARE(errors.size(), 2);
            QCOMPARE(readFile(at("next-dest/a.txt")), QByteArray("new a"));
        }
        QVERIFY(f_.LogLines().endsWith(kEnd));
    }

    // An unpack that fails keeps the archive in the (private) work folder
    // for the operator, removes its copy in the destination and, with an
    // override too, keeps every old file; the next run packs and copies
    // anew, replaces them and completes.
    void unpackFailure_data() {
        QTest::addColumn<int>("contentType");
        QTest::addColumn<bool>("slash");
        // Disk full: a file that packs small but unpacks beyond the file size
        // limit, which the archive copy stays under.
        QTest::newRow("folder: disk full") << 2 << true;
        QTest::newRow("folder: disk full, DestName without /") << 2 << false;
        // The destination holds a folder named like the file: it cannot be replaced.
        QTest::newRow("file: name taken by a folder") << 3 << true;
    }
    void unpackFailure() {
        QFETCH(int, contentType);
        QFETCH(bool, slash);
        makeSource(at("src"));
        writeFile(at("src/zeros.bin"), QByteArray(3000000, '\0'));
        makeDest(at("site/dest"));
        const QStringList destBefore = tree(at("site/dest"));
        const QString dest = at("site/dest") + (slash ? "/" : "");
        const QString destArchive = dest + "TRNFF.Zip";
        if (contentType == 2) {
            addFolderTask(at("src/"), dest, true);
            FileSizeLimit full(1000000);
            tick();
        } else {
            QVERIFY(QDir().mkpath(at("site/dest/big.bin/inside")));
            addFileTask(at("src/big.bin"), dest);
            tick();
        }

        const QString expected = contentType == 2
                                     ? "8\tFolder Synchronizing Error when Unziping Zipfile to " + dest + ". Func=DoUnzipFolder"
                                     : "8\tFile Synchronizing Error when Unziping Zip file to '" + dest + "'.";
        const QStringList errors = errorLines();
        QVERIFY2(errors.size() == 2 && errors[0] == expected && errors[1].contains(work() + "/TRNFF.Zip"),
                 qPrintable(errors.join(" | ")));
        QVERIFY(QFileInfo::exists(work() + "/TRNFF.Zip"));
        QVERIFY(!QFileInfo::exists(destArchive));
        QCOMPARE(temporariesIn(at("site")) + temporariesIn(at("site/dest")), 0);
        if (contentType == 2) {
            QCOMPARE(tree(at("site/dest")), destBefore);
        } else {
            QCOMPARE(readFile(at("site/dest/a.txt")), QByteArray("old a"));
            QVERIFY(QFileInfo(at("site/dest/big.bin/inside")).isDir());
        }

        // Next run, the cause removed.
        if (contentType == 3) QVERIFY(QDir(at("site/dest/big.bin")).removeRecursively());
        f_.Exec(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=NULL"));
        f_.ClearLog();
        tick();
        QCOMPARE(errorLines(), QStringList{});
        QCOMPARE(readFile(at("site/dest/big.bin")), readFile(at("src/big.bin")));
        if (contentType == 2) QCOMPARE(entries(at("site/dest")), (QStringList{".hidden", "a.txt", "big.bin", "zeros.bin"}));
        QVERIFY(!QFileInfo::exists(destArchive));
        QCOMPARE(entries(work()), QStringList{});
    }

    // Names are taken as they are: "\" is an ordinary character, so no name
    // leads elsewhere or lands on another file, and names that are not UTF-8
    // arrive byte for byte.
    void archiveEntriesLandInsideDestination() {
        const QList<QPair<QByteArray, QByteArray>> files{{"a.txt", "plain a"},
                                                         {"z\\a.txt", "z a"},
                                                         {"..\\evil", "evil"},
                                                         {"\\abs-name", "abs"},
                                                         {"caf\xe9.txt", "latin-1 name"},
                                                         {"caf\xc3\xa9.txt", "utf-8 name"}};
        QVERIFY(QDir().mkpath(at("src")));
        for (const auto& [name, content] : files) {
            const int fd = ::open((QFile::encodeName(at("src/")) + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
            ::close(fd);
        }
        makeDest(at("site/dest"));
        addFolderTask(at("src/"), at("site/dest/"), true);
        tick();
        QCOMPARE(errorLines(), QStringList{});
        QList<QByteArray> expected;
        for (const auto& file : files) expected << file.first;
        std::sort(expected.begin(), expected.end());
        QCOMPARE(rawEntries(at("site/dest")), expected);
        for (const auto& [name, content] : files) {
            QFile f;
            const int fd = ::open((QFile::encodeName(at("site/dest/")) + name).constData(), O_RDONLY);
            QVERIFY(fd >= 0 && f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
            QCOMPARE(f.readAll(), content);
        }
        QCOMPARE(entries(at("site")), QStringList{"dest"});
        QCOMPARE(entries(t_->path()), (QStringList{"site", "src", "work"}));
    }

    // Random folders (counts, sizes, content, names, modes, an older
    // destination) through the real daemon. HALVARD_RANDOM_SEED replays the
    // round of that seed first; HALVARD_RANDOM_ROUNDS runs more rounds.
    void randomFolders() {
        const quint32 seed = numberFromEnvironment("HALVARD_RANDOM_SEED", QRandomGenerator::global()->generate());
        const quint32 rounds = numberFromEnvironment("HALVARD_RANDOM_ROUNDS", 3);
        qInfo("HALVARD_RANDOM_SEED=%u HALVARD_RANDOM_ROUNDS=%u", seed, rounds);
        for (quint32 round = 0; round < rounds && !QTest::currentTestFailed(); ++round)
            randomRound(seed + round, QStringLiteral("r%1").arg(round));
    }

    // A run killed while it writes leaves temporaries: a partial file in a
    // destination, a partial archive in the work folder. The next run removes
    // them before it starts, and a task whose source is that destination
    // never ships the partial file on.
    void staleTemporariesAfterKill_data() {
        QTest::addColumn<bool>("slash");
        QTest::newRow("DestName with /") << true;
        // The archive copy, "destTRNFF.Zip", is written beside the folder.
        QTest::newRow("DestName without /") << false;
    }
    void staleTemporariesAfterKill() {
        QFETCH(bool, slash);
        makeSource(at("src"));
        makeDest(at("site/dest"));
        QVERIFY(QDir().mkpath(work()));
        QVERIFY(QDir().mkpath(at("next")));
        killHalfWay(QStringLiteral("replace"), at("site/dest/a.txt"));
        killHalfWay(QStringLiteral("pack"), work() + "/TRNFF.Zip");
        if (!slash) killHalfWay(QStringLiteral("replace"), at("site/destTRNFF.Zip"));
        QCOMPARE(entries(at("site/dest")).filter(QRegularExpression("^\\.hvtmp-\\d+-")).size(), 1);
        QCOMPARE(entries(work()).filter(QRegularExpression("^TRNFF\\.Zip\\.......$")).size(), 1);

        // The chained task runs first, from the destination with the partial file.
        addFolderTask(at("site/dest/"), at("next/"), false, 1);
        addFolderTask(at("src/"), at("site/dest") + (slash ? "/" : ""), false, 2);
        tick();
        QCOMPARE(errorLines(), QStringList{});
        QCOMPARE(entries(at("site")), QStringList{"dest"});
        QCOMPARE(entries(at("next")), (QStringList{"a.txt", "keep.txt"}));
        QCOMPARE(readFile(at("next/a.txt")), QByteArray("old a"));
        QCOMPARE(entries(at("site/dest")), (QStringList{".hidden", "a.txt", "big.bin", "keep.txt", "olddir"}));
        QCOMPARE(entries(work()), QStringList{});
    }

    // The real daemon killed while it unpacks many files, then run again.
    // At the kill every file is the old one or the new one whole, never part
    // of one; the next run removes the temporaries and delivers every file.
    void killedWhileUnpacking_data() {
        QTest::addColumn<bool>("placing");
        QTest::newRow("while writing the temporaries") << false;
        QTest::newRow("while putting the files in place") << true;
    }
    void killedWhileUnpacking() {
        QFETCH(bool, placing);
        const int count = 800;
        QHash<QString, QByteArray> fresh;
        for (int i = 0; i < count; ++i) {
            const QString name = QStringLiteral("f%1.bin").arg(i, 4, 10, QLatin1Char('0'));
            fresh[name] = randomBytes(3000);
            writeFile(at("src/") + name, fresh[name]);
        }
        const auto old = [](const QString& Name) { return QByteArray("old ") + Name.toUtf8(); };
        addFolderTask(at("src/"), at("dest/"), false);

        // The moment is found by watching the destination: the archive copy
        // is one temporary; unpacking makes more, one by one, and they fall
        // in number once the renames begin.
        bool landed = false;
        for (int attempt = 0; attempt < 5 && !landed; ++attempt) {
            for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) writeFile(at("dest/") + it.key(), old(it.key()));
            f_.Exec(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=NULL, CurrentStatus=0"));
            QProcess daemon;
            daemon.start(QStringLiteral(HALVARD_FERROWIND), {QStringLiteral("--once")});
            QVERIFY(daemon.waitForStarted());
            int most = 0;
            while (daemon.state() == QProcess::Running) {
                const int now = temporariesIn(at("dest"));
                most = std::max(most, now);
                if (placing ? now > 0 && now < most : now > 1) {
                    ::kill(pid_t(daemon.processId()), SIGKILL);
                    break;
                }
            }
            QVERIFY(daemon.waitForFinished(120000));
            landed = daemon.exitStatus() == QProcess::CrashExit;
            for (const QString& name : entries(at("dest"))) {
                if (name.startsWith(QLatin1String(".hvtmp-")) || name == QLatin1String("TRNFF.Zip")) continue;
                QVERIFY2(fresh.contains(name), qPrintable(name));
                const QByteArray content = readFile(at("dest/") + name);
                QVERIFY2(content == fresh[name] || content == old(name), qPrintable(name + " is neither old nor new"));
            }
        }
        QVERIFY2(landed, "the daemon always finished before it could be killed");

        runOnceMore();
        if (QTest::currentTestFailed()) return;
        QStringList names = fresh.keys();
        names.sort();
        QCOMPARE(entries(at("dest")), names);
        for (const QString& name : names) QVERIFY2(readFile(at("dest/") + name) == fresh[name], qPrintable(name));
        QCOMPARE(entries(work()), QStringList{QStringLiteral("ferrowind.lock")});
    }

    // A large file takes the program's own codec. Killed while it packs (the
    // packed data is then in a file without a name) or while it unpacks, the
    // destination keeps the old file or the whole new one; the next run
    // delivers it and leaves nothing behind.
    void killedWithALargeFile_data() {
        QTest::addColumn<bool>("unpacking");
        QTest::newRow("while packing") << false;
        QTest::newRow("while unpacking") << true;
    }
    void killedWithALargeFile() {
        QFETCH(bool, unpacking);
        const QByteArray fresh = randomBytes(40'000'000);
        writeFile(at("src/big.bin"), fresh);
        addFolderTask(at("src/"), at("dest/"), false);
        bool landed = false;
        for (int attempt = 0; attempt < 5 && !landed; ++attempt) {
            writeFile(at("dest/big.bin"), "old");
            f_.Exec(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=NULL, CurrentStatus=0"));
            QProcess daemon;
            daemon.start(QStringLiteral(HALVARD_FERROWIND), {QStringLiteral("--once")});
            QVERIFY(daemon.waitForStarted());
            // Unpacking: a temporary beside the archive copy, itself one.
            const auto unpackingNow = [&] { return temporariesIn(at("dest")) > 1; };
            bool finished = false;
            while (!(finished = daemon.waitForFinished(1)))
                if (unpacking ? unpackingNow() : holdsUnnamedFile(daemon.processId())) {
                    ::kill(pid_t(daemon.processId()), SIGKILL);
                    break;
                }
            QVERIFY(finished || daemon.waitForFinished(120000));
            landed = daemon.exitStatus() == QProcess::CrashExit;
            const QByteArray content = readFile(at("dest/big.bin"));
            QVERIFY2(content == fresh || content == "old", "big.bin is neither old nor new");
        }
        QVERIFY2(landed, "the daemon always finished before it could be killed");

        runOnceMore();
        if (QTest::currentTestFailed()) return;
        QCOMPARE(entries(at("dest")), QStringList{QStringLiteral("big.bin")});
        QVERIFY(readFile(at("dest/big.bin")) == fresh);
        QCOMPARE(entries(work()), QStringList{QStringLiteral("ferrowind.lock")});
    }
};

QTEST_GUILESS_MAIN(TestFolderSync)
#include "tst_folder_sync.moc"
