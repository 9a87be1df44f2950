// The settings store, the run log and the message catalogue.
#include "HVCommon.h"
#include "Language.h"
#include "ServiceMessages.h"
#include "Tool.h"

#include <QDate>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Section name that editByHand writes as the store file's header and that the writer child writes
// under; the tests expect values in this section to read back through THVCommon::AdminSubkey().
const QString kAdmin = QStringLiteral("\\SOFTWARE\\tolvik\\Utilities\\Marrowby\\Admin");

// Child modes of this program, for what needs a second process or a fresh one.
int runChild(const QString& mode) {
    // Each of the 300 values is "v<i>-" followed by 2000 'x', so the last one is "v299-xxx…";
    // readerNeverSeesHalfAFile checks both shapes. A failed write ends the child with 1, which the
    // parent reads as its exit code.
    if (mode == QLatin1String("--writer")) {
        // Rewrites a long value over and over while the parent reads.
        for (int i = 0; i < 300; ++i)
            if (TTool::RegWriteString(kAdmin, QStringLiteral("Counter"), QStringLiteral("v%1-").arg(i) + QString(2000, 'x')) != 0)
                return 1;
        return 0;
    }
    // Prints three fields separated by spaces: the enciphered "secret", DesMac of "pw", and
    // DesCrypt(0) of the enciphered text, which the tests expect to be "secret" again. Each run is
    // a new process, so settings written between runs apply to it.
    if (mode == QLatin1String("--encipher")) {
        try {
            const QByteArray stored = TTool::DesCrypt(1, "secret");
            printf("%s %d %s\n", stored.constData(), TTool::DesMac("pw"), TTool::DesCrypt(0, stored).constData());
        } catch (const TCipherError& e) {
            // A rejected cipher setting still exits 0; the parent sees only this line on standard
            // output and compares it with the expected message.
            printf("error: %s\n", e.what());
        }
        return 0;
    }
    // An unknown "--" mode exits 2 without running any test.
    return 2;
}

// The child finds its store through HALVARD_REGISTRY, so the parent's path is passed in the
// environment. It waits up to 60 s, and trimming drops printf's newline before comparison.
QByteArray runSelf(const QString& mode, const QString& registry) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HALVARD_REGISTRY"), registry);
    p.setProcessEnvironment(env);
    p.start(QCoreApplication::applicationFilePath(), {mode});
    p.waitForFinished(60000);
    return p.readAllStandardOutput().trimmed();
}

// A file that cannot be opened reads as an empty string, so a missing store or log behaves like an
// empty one in the checks.
QString readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

// One temporary folder for the whole run; init points each test at a fresh store path inside it,
// and hv_ is shared by the tests.
class TestSettings : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    QString registry_;
    THVCommon hv_;

private slots:
    // Runs before every test function and every data row: the store file is removed so each case
    // starts with none, and HALVARD_REGISTRY tells the code under test where it is.
    void init() {
        registry_ = dir_.filePath(QStringLiteral("etc/halvard/registry.ini"));
        QFile::remove(registry_);
        qputenv("HALVARD_REGISTRY", registry_.toUtf8());
    }

    // Reading from a store that does not exist gives an empty value and must not create the file;
    // AdminValue then returns its given default.
    void missingStoreReadsEmpty() {
        QCOMPARE(hv_.ReadSetting(THVCommon::AdminSubkey(), QStringLiteral("MachineName")), QString());
        QVERIFY(!QFile::exists(registry_));
        QCOMPARE(hv_.AdminValue(QStringLiteral("DelayAfterAction"), QStringLiteral("20")), QStringLiteral("20"));
    }

    void valuesRoundTrip_data() {
        QTest::addColumn<QString>("value");
        QTest::newRow("plain") << QStringLiteral("SQL Server");
        QTest::newRow("separators") << QStringLiteral("a;b=c,d");
        QTest::newRow("quotes and backslash") << QStringLiteral("\"x\" 'y' C:\\dir\\");
        QTest::newRow("outer blanks") << QStringLiteral("  padded  ");
        QTest::newRow("quoted") << QStringLiteral("\"quoted\"");
        QTest::newRow("non-ascii") << QStringLiteral("Zürich 北京");
        QTest::newRow("looks like a variant") << QStringLiteral("@Variant(x)");
        QTest::newRow("empty") << QString();
    }
    // The same name is written in the LogSet section after the Admin one, so a read that mixed up
    // sections would return "other". The rows cover text an ini file treats specially: separators,
    // quotes, outer blanks, a "@Variant(" prefix, non-ASCII and empty.
    void valuesRoundTrip() {
        QFETCH(QString, value);
        QCOMPARE(hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("DBType"), value), 0);
        QCOMPARE(hv_.WriteSetting(THVCommon::LogSetSubkey(), QStringLiteral("DBType"), QStringLiteral("other")), 0);
        QCOMPARE(hv_.ReadSetting(THVCommon::AdminSubkey(), QStringLiteral("DBType")), value);
        QCOMPARE(hv_.ReadSetting(THVCommon::LogSetSubkey(), QStringLiteral("DBType")), QStringLiteral("other"));
    }

    // The store is created with mode 0600 and stays 0600 after a later rewrite.
    void storeIsPrivateAndHandEditsAreKept() {
        QCOMPARE(hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("DBType"), QStringLiteral("SQLite")), 0);
        struct stat st {};
        QCOMPARE(stat(QFile::encodeName(registry_).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QCOMPARE(hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("Other"), QStringLiteral("x")), 0);
        QCOMPARE(stat(QFile::encodeName(registry_).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));

        // An administrator's hand-written section and value, in any letter
        // case, read as the registry would read them and survive other writes.
        QFile::remove(registry_);
        QFile f(registry_);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Section and key differ in letter case from what the program uses and have blanks around
        // them; the read below expects the blanks trimmed and the names matched, and the leading
        // comment line kept after a write.
        f.write("; set by hand\n[\\software\\tolvik\\Utilities\\Marrowby\\admin]\n edthvorgtab = Org, Main \n");
        f.close();
        QCOMPARE(hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("DBType"), QStringLiteral("SQLite")), 0);
        QCOMPARE(hv_.ReadSetting(THVCommon::AdminSubkey(), QStringLiteral("EdtHVOrgTab")), QStringLiteral("Org, Main"));
        QCOMPARE(hv_.ReadSetting(THVCommon::AdminSubkey(), QStringLiteral("DBType")), QStringLiteral("SQLite"));
        QVERIFY(readFile(registry_).startsWith(QLatin1String("; set by hand\n")));
    }

    // Within a hold the store is read once: another program's change is seen
    // once the last hold ends, a write of this program at once.
    void holdReadsTheStoreOnce() {
        // Trace: the outer hold reads SQLite, then the file is rewritten. The inner hold and the
        // still open outer hold keep SQLite and do not see LogFolder. A write inside the hold
        // rereads the file, so PostgreSQL appears next to Other. The ODBC edit stays hidden until
        // the last hold ends, and Other is gone because that edit truncated the file.
        QCOMPARE(hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("DBType"), QStringLiteral("SQLite")), 0);
        const auto read = [this](const char* Name) { return hv_.ReadSetting(THVCommon::AdminSubkey(), QLatin1String(Name)); };
        const auto editByHand = [this](const QByteArray& Text) {
            QFile f(registry_);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("[" + kAdmin.toUtf8() + "]\n" + Text);
        };
        {
            const TTool::TSettingsHold hold;
            QCOMPARE(read("DBType"), QStringLiteral("SQLite"));
            editByHand("DBType=PostgreSQL\nLogFolder=/var/log/x\n");
            {
                const TTool::TSettingsHold inner;
                QCOMPARE(read("DBType"), QStringLiteral("SQLite"));
            }
            QCOMPARE(read("DBType"), QStringLiteral("SQLite"));
            QCOMPARE(read("LogFolder"), QString());
            QCOMPARE(hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("Other"), QStringLiteral("x")), 0);
            QCOMPARE(read("Other"), QStringLiteral("x"));
            QCOMPARE(read("DBType"), QStringLiteral("PostgreSQL"));
            editByHand("DBType=ODBC\n");
            QCOMPARE(read("DBType"), QStringLiteral("PostgreSQL"));
        }
        QCOMPARE(read("DBType"), QStringLiteral("ODBC"));
        QCOMPARE(read("Other"), QString());
    }

    // Root writes a store that belongs to the daemon's service account: the
    // account must still own it (and read it) afterwards.
    void writeKeepsOwnerAndGroup() {
        // Changing the owner to another account needs root. The write after chown must keep that
        // uid and gid and mode 0600, and the value must still read back.
        if (::geteuid() != 0) QSKIP("needs root to give the store to another account");
        QCOMPARE(hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("DBType"), QStringLiteral("SQLite")), 0);
        const QByteArray path = QFile::encodeName(registry_);
        QCOMPARE(::chown(path.constData(), 65534, 65534), 0);
        QCOMPARE(hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("DBName"), QStringLiteral("x")), 0);
        struct stat st {};
        QCOMPARE(stat(path.constData(), &st), 0);
        QCOMPARE(st.st_uid, uid_t(65534));
        QCOMPARE(st.st_gid, gid_t(65534));
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        QCOMPARE(hv_.ReadSetting(THVCommon::AdminSubkey(), QStringLiteral("DBName")), QStringLiteral("x"));
    }

    // A CR LF inside a value would split the file's line, so the write returns -1 and the read
    // finds nothing stored.
    void unwritableStoreGivesMinusOne() {
        // A value that would break the file's lines is refused, not stored half.
        QCOMPARE(hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("DBType"), QStringLiteral("one\r\ntwo")), -1);
        QCOMPARE(hv_.ReadSetting(THVCommon::AdminSubkey(), QStringLiteral("DBType")), QString());

        // The store path is put under a regular file, so its folder cannot be made; the write
        // returns -1 and the read gives an empty value instead of an error.
        QFile blocker(dir_.filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        qputenv("HALVARD_REGISTRY", dir_.filePath(QStringLiteral("blocker/registry.ini")).toUtf8());
        QCOMPARE(hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("DBType"), QStringLiteral("x")), -1);
        QCOMPARE(hv_.ReadSetting(THVCommon::AdminSubkey(), QStringLiteral("DBType")), QString());
    }

    // One process rewrites a value in a loop; every read here sees either the
    // old or the new value, whole, and never loses the other values.
    void readerNeverSeesHalfAFile() {
        // MachineName is written first so each read can check that the writer's rewrites never
        // drop other values.
        QCOMPARE(hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("MachineName"), QStringLiteral("stable")), 0);
        QProcess writer;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HALVARD_REGISTRY"), registry_);
        writer.setProcessEnvironment(env);
        writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--writer")});
        QVERIFY(writer.waitForStarted());
        const QRegularExpression whole(QStringLiteral("^v\\d+-x{2000}$"));
        int reads = 0, seen = 0;
        // The loop keeps reading until the writer has ended, and reads at least once.
        // waitForFinished(1) lets the process state update between rounds. Any Counter seen must
        // match the whole pattern, never a cut value.
        while (writer.state() != QProcess::NotRunning || reads == 0) {
            const QString counter = hv_.ReadSetting(THVCommon::AdminSubkey(), QStringLiteral("Counter"));
            QCOMPARE(hv_.ReadSetting(THVCommon::AdminSubkey(), QStringLiteral("MachineName")), QStringLiteral("stable"));
            if (!counter.isEmpty()) {
                QVERIFY2(whole.match(counter).hasMatch(), qPrintable(counter.left(40)));
                ++seen;
            }
            ++reads;
            writer.waitForFinished(1);
        }
        QCOMPARE(writer.exitCode(), 0);
        QVERIFY(seen > 0);
        // After the writer ends, the store holds its 300th and last value.
        QVERIFY(hv_.ReadSetting(THVCommon::AdminSubkey(), QStringLiteral("Counter")).startsWith(QLatin1String("v299-")));
    }

    // The cipher keys are settings whose defaults are the built-in keys.
    void cipherKeysComeFromTheStore() {
        // Reference output with no cipher settings in the store.
        const QByteArray builtIn = runSelf(QStringLiteral("--encipher"), registry_);
        QVERIFY(builtIn.endsWith(" secret"));
        QVERIFY(builtIn.startsWith(":=349<9>>710=::0 "));

        THVCommon hv;
        QCOMPARE(hv.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("CipherKey"), QStringLiteral("Vk3#pL9q@Wz7!nRd")), 0);
        // Writing this CipherKey leaves both fields exactly as they are with no key set.
        QCOMPARE(runSelf(QStringLiteral("--encipher"), registry_), builtIn);

        // A different key and a MacAddend change both the stored text and the MAC, yet deciphering
        // still gives "secret".
        QCOMPARE(hv.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("CipherKey"), QStringLiteral("another 16 chars")), 0);
        QCOMPARE(hv.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("MacAddend"), QStringLiteral("7")), 0);
        const QByteArray other = runSelf(QStringLiteral("--encipher"), registry_);
        QVERIFY(other.endsWith(" secret"));
        QVERIFY(other.split(' ')[0] != builtIn.split(' ')[0]);
        QVERIFY(other.split(' ')[1] != builtIn.split(' ')[1]);

        // MacAdjust must lie in 0..15, so 16 makes the child print the error. When CipherKey is
        // also wrong (five characters here) while MacAdjust is still 16, the CipherKey message is
        // the one shown.
        QCOMPARE(hv.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("MacAdjust"), QStringLiteral("16")), 0);
        QCOMPARE(runSelf(QStringLiteral("--encipher"), registry_),
                 QByteArray("error: The setting MacAdjust must be a whole number from 0 to 15."));
        QCOMPARE(hv.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("CipherKey"), QStringLiteral("short")), 0);
        QCOMPARE(runSelf(QStringLiteral("--encipher"), registry_),
                 QByteArray("error: The setting CipherKey must be 16 printable characters."));
    }

    // With no password stored, one of 24 characters is generated. A second call, and a new
    // THVCommon, return the same password, so it lives in the store and not in the object.
    void archivePasswordIsAStoredSecret() {
        // None set: a random one, stored enciphered, the same on every later call.
        const QString random = hv_.ArchivePassword();
        QCOMPARE(random.size(), 24);
        QVERIFY(random != QStringLiteral("rTkw5172"));
        QCOMPARE(hv_.ArchivePassword(), random);
        QCOMPARE(THVCommon().ArchivePassword(), random);
        // Only the enciphered form is in the file; DecipherStored of the stored value gives the
        // password back.
        QVERIFY(!readFile(registry_).contains(random));
        QCOMPARE(QString::fromUtf8(TTool::DecipherStored(
                     hv_.ReadSetting(THVCommon::AdminSubkey(), QStringLiteral("ArchivePassword")).toLatin1())),
                 random);
        // A value enciphered with DesCrypt(1, …) is accepted as the new password, and its plain
        // text is not written to the file.
        QCOMPARE(hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("ArchivePassword"),
                                  QString::fromLatin1(TTool::DesCrypt(1, "n3w;pass"))),
                 0);
        QCOMPARE(hv_.ArchivePassword(), QStringLiteral("n3w;pass"));
        QVERIFY(!readFile(registry_).contains(QLatin1String("n3w;pass")));
        // A damaged value is not a password of some other length.
        QCOMPARE(hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("ArchivePassword"),
                                  QStringLiteral("000000000000000000000000")),
                 0);
        // A stored value that does not decipher throws TCipherError rather than returning some
        // password.
        QVERIFY_THROWS_EXCEPTION(TCipherError, hv_.ArchivePassword());
    }

    void logSwitchValues_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("on");
        QTest::newRow("1") << QStringLiteral("1") << true;
        QTest::newRow("1 and a blank") << QStringLiteral("1 ") << false;
        QTest::newRow("yes") << QStringLiteral("yes") << false;
        QTest::newRow("0") << QStringLiteral("0") << false;
        QTest::newRow("empty") << QString() << false;
    }
    // Only the exact text "1" turns a switch on; "1 ", "yes", "0" and empty leave it off, and
    // switch 10, never written, reads off.
    void logSwitchValues() {
        QFETCH(QString, value);
        QFETCH(bool, on);
        QCOMPARE(hv_.WriteSetting(THVCommon::LogSetSubkey(), QStringLiteral("Log9"), value), 0);
        QCOMPARE(hv_.IsLogSwitchOn(9), on);
        QCOMPARE(hv_.IsLogSwitchOn(10), false);
    }

    // LogFolder ends in "/". Switches are read by LoadLogSwitches, so it is called again after
    // they change; a fresh THVCommon keeps hv_'s state out of this.
    void logLinesAndFiles() {
        QTemporaryDir logs;
        QCOMPARE(hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("LogFolder"), logs.path() + "/"), 0);
        THVCommon hv;
        hv.LoadLogSwitches();
        hv.WriteLog(LogError, QStringLiteral("all switches off"));
        // With every switch off, writing a log line creates no file.
        QVERIFY(QDir(logs.path()).entryList(QDir::Files).isEmpty());

        // Switch LogN governs category N-1: Log11 lets category 10 (LogDebug) through and Log1
        // category 0 (LogBeginEnd). LogError is category 8, whose switch Log9 is off, and category
        // 11 has no switch written, so neither is logged.
        QCOMPARE(hv.WriteSetting(THVCommon::LogSetSubkey(), QStringLiteral("Log11"), QStringLiteral("1")), 0);
        QCOMPARE(hv.WriteSetting(THVCommon::LogSetSubkey(), QStringLiteral("Log1"), QStringLiteral("1")), 0);
        hv.LoadLogSwitches();
        hv.WriteLog(LogDebug, QStringLiteral("Dest ExecSQL: UPDATE t\r\nSET a = :A"));
        hv.WriteLog(LogBeginEnd, QStringLiteral("Service Start Executing"));
        hv.WriteLog(LogError, QStringLiteral("category 8 is off"));
        hv.WriteLog(11, QStringLiteral("no such category"));

        // One file per day, named by today's date.
        const QString file = logs.filePath(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) + ".log");
        const QString text = readFile(file);
        // Each entry is "date time", a tab, the category number, a tab, the message and CR LF; a
        // CR LF inside the message is written as it is.
        const QRegularExpression lines(QStringLiteral(
            "^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\t10\tDest ExecSQL: UPDATE t\r\nSET a = :A\r\n"
            "\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\t0\tService Start Executing\r\n$"));
        QVERIFY2(lines.match(text).hasMatch(), qPrintable(text));
    }

    // LogFolder names a regular file, so the log cannot be written there. WriteLog raises nothing,
    // and the file stays empty.
    void unwritableLogFolderIsSilent() {
        QFile blocker(dir_.filePath(QStringLiteral("notafolder")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QCOMPARE(hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("LogFolder"), blocker.fileName()), 0);
        QCOMPARE(hv_.WriteSetting(THVCommon::LogSetSubkey(), QStringLiteral("Log9"), QStringLiteral("1")), 0);
        THVCommon hv;
        hv.LoadLogSwitches();
        hv.WriteLog(LogError, QStringLiteral("lost"));
        QCOMPARE(QFileInfo(blocker.fileName()).size(), 0);
    }

    // Expected text is compared exactly, including its runs of blanks.
    void dropProcedureText() {
        QCOMPARE(THVCommon::DropProcedureSql(QStringLiteral("HVSP_TriggerD")),
                 QStringLiteral("if exists (select * from dbo.sysobjects   where id = object_id(N'[HVSP_TriggerD]')"
                                "    and OBJECTPROPERTY(id, N'IsProcedure') = 1)  drop procedure [HVSP_TriggerD]"));
    }

    // msg025 is in category 8, and FillPlaceholders puts the four values into its text in order.
    void messageCatalogue() {
        const TServiceMessage& m = ServiceMessage("msg025");
        QCOMPARE(m.Category, 8);
        QCOMPARE(TLanguage::FillPlaceholders(QString::fromUtf8(m.Default), {"db", "INSERT", "42P01", "no table"}),
                 QStringLiteral("Database: db, SQL Error(ADOQDest, StrInsert), SQL = INSERT, ErrNo = 42P01, ErrMsg = no table"));
        // msg048 keeps a full-width comma, U+FF0C. msg132 has a backslash followed by n, not a
        // line break, and ends with a blank.
        QVERIFY(QString::fromUtf8(ServiceMessage("msg048").Default).contains(QChar(0xFF0C)));
        QVERIFY(QString::fromUtf8(ServiceMessage("msg132").Default).contains(QLatin1String("occured. \\nPlease")));
        QVERIFY(QString::fromUtf8(ServiceMessage("msg132").Default).endsWith(QLatin1String("system. ")));
        QSet<QString> keys;
        // Keys in the catalogue must be unique and each category must lie in 0..10.
        for (auto* e = ServiceMessagesBegin(); e != ServiceMessagesEnd(); ++e) {
            QVERIFY2(!keys.contains(e->Key), e->Key);
            keys.insert(e->Key);
            QVERIFY(e->Category >= 0 && e->Category <= 10);
        }
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // A single argument starting with "--" runs a child mode instead of the tests; other
    // arguments, QTest's own options among them, go to qExec.
    if (argc == 2 && argv[1][0] == '-' && argv[1][1] == '-') return runChild(QString::fromLatin1(argv[1]));
    TestSettings t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_settings.moc"
