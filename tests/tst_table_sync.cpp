// The table sync engine end to end: real site databases (SQLite, PostgreSQL,
// either through ODBC), a real admin database, whole ticks of the daemon.
#include "RealFiles.h"
#include "ServiceFixture.h"
#include "TableStatements.h"
#include "TestSites.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSet>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

namespace {

// Holds the settings of one task as addTask writes them. Name, Src, Dest, Seq, Local and Remote go
// to the fixture's AddTask. The other fields go into the HV_Tasks row by a later UPDATE. The
// defaults give a plain copy: ts_src on connection L to ts_dst on connection R, mode 0, each
// copied source row marked by "flag=1".
struct TTask {
    // Written to HV_Tasks.IfDeleteDest. The data rows of destinationModesAndWriteBack name the
    // values: 0 insert or update, 1 delete and insert, 2 empty first, 3 deletions only, and 7,
    // which behaves as 1.
    int Mode = 0;
    // Kept as text, and turned into an integer only in addTask, so "10" is stored as 10. The tests
    // use "0" (no write-back), "1" (mark with UpdSrcStr), "2" (delete the source row) and "10".
    // writeBackTextsMatchRowByRow chooses an UPDATE for every value that starts with '1'.
    QString UpdSrc = QStringLiteral("1");
    // The SET part of the source write-back. With the default, each copied source row ends with
    // flag 1, and sourceRows then prints it as a trailing ":1".
    QString UpdSrcStr = QStringLiteral("flag=1");
    // Written to HV_Tasks.Override; no test here sets it to anything but 0.
    int Override = 0;
    // Written to HV_Tasks.OrgIDFld. Only organisationFilter sets it, to the source column "org".
    QString OrgField = QStringLiteral("");
    // Written to HV_Tasks.OrgIDOp. organisationFilter runs operators 0 to 4 against the code tree
    // in HVOrg.
    int OrgOp = 0;
    // Written to HV_Tasks.ExecDirect. addSiteTask sets 1 for an inward task ("LOCAL<REMOTE") and 0
    // for an outward one.
    int Direction = 0;
    // Source table name; exactValues and others point it at ex_src, and shopWritesWhileTaskRuns at
    // a view.
    QString Src = QStringLiteral("ts_src");
    QString Dest = QStringLiteral("ts_dst");
    // Used both as the task name and as TaskName in every HV_Flds row; log lines quote it as "Task
    // [copy]".
    QString Name = QStringLiteral("copy");
    // Connection-list names that setUp registers: L is the source site at index 0, R the
    // destination site at index 1.
    QString Local = QStringLiteral("L");
    QString Remote = QStringLiteral("R");
    int Seq = 0;  // the order within the pass
};

// Key id (I) + code (C); then name (C), amount (F), stamp (D), note (T), pic (P).
const QList<QStringList> kFields = {
    {"id", "id", "I", "1"},       {"code", "code", "C", "1"},   {"name", "name", "C", "0"},
    {"amount", "amount", "F", "0"}, {"stamp", "stamp", "D", "0"}, {"note", "note", "T", "0"},
    {"pic", "pic", "P", "0"},
};

// Builds the CREATE TABLE from the site's own type names (BigInt, Float, Stamp, Bytes), so one
// column list holds on SQLite and PostgreSQL alike. A source table also gets flag, with default 0
// as the unmarked state, and org. extra goes inside the parentheses, so it must start with a
// comma, as in ", must int NOT NULL" or ", CHECK (name <> 'B2')". For a destination with no extra,
// both %6 and %7 are empty.
QString tableDdl(const TTestSite& s, const QString& table, bool source, const QString& extra = QString()) {
    // arg with several string arguments fills every marker in one pass, so text from one argument
    // is never read as a marker.
    return QStringLiteral("CREATE TABLE %1 (id %2, code varchar(200), name varchar(200), amount %3, stamp %4, "
                          "note text, pic %5%6%7)")
        .arg(table, s.BigInt(), s.Float(), s.Stamp(), s.Bytes(),
             source ? QStringLiteral(", flag int DEFAULT 0, org varchar(20)") : QString(), extra);
}

// Writes one row with bound parameters, so a code such as "x' OR '1'='1" is stored as data. The
// org column and its parameter are both left out when org is a null QString. That leaves org at
// its column default instead of binding it.
void insertRow(TTestSite& s, const QString& table, const QVariant& id, const QString& code, const QString& name,
               const QString& org = QString()) {
    // Runs on the site's own connection, not on the admin database.
    TDbQuery q(s.Conn.get());
    q.SetSql(QStringLiteral("INSERT INTO %1 (id, code, name%2) VALUES (:id, :code, :name%3)")
                 .arg(table, org.isNull() ? QString() : QStringLiteral(", org"),
                      org.isNull() ? QString() : QStringLiteral(", :org")));
    // Bound as LargeInt so that keys past 32 bits fit, and a null QVariant gives the NULL key that
    // copiesEveryValue needs.
    q.SetParam(QStringLiteral("id"), TDbType::LargeInt, id);
    q.ParamString(QStringLiteral("code"), code);
    q.ParamString(QStringLiteral("name"), name);
    // Bound under the same isNull test that added ":org" to the text, so the placeholder and the
    // parameter always come together.
    if (!org.isNull()) q.ParamString(QStringLiteral("org"), org);
    q.ExecSql();
}

// A value as the engine reads it from a source row.
TRowValue readAs(const QVariant& Value, TDbType Type, bool Boolean = false) {
    // Marks the value as read, with IsNull taken from the QVariant, so readAs(QVariant(), ...) is
    // a NULL that was read. A default TRowValue() stands for a column not read, as keysOnly uses
    // it below.
    TRowValue v;
    v.Value = Value;
    v.Type = Type;
    v.IsNull = Value.isNull();
    v.IsBoolean = Boolean;
    v.Read = true;
    return v;
}

// Bound values are the same when their types, kinds and contents are:
// QVariant's own == would take 1 and 1.0, or "1" and 1, as equal.
bool sameBound(const QList<QPair<TDbType, QVariant>>& A, const QList<QPair<TDbType, QVariant>>& B) {
    // The sizes are compared first so that the loop never indexes past the end of B.
    if (A.size() != B.size()) return false;
    // Compares each pair by type tag, variant type id, null flag and then content. So LargeInt
    // holding qlonglong 7 and LargeInt holding int 7 count as different, even though their
    // QVariants compare equal.
    for (qsizetype i = 0; i < A.size(); ++i)
        if (A[i].first != B[i].first || A[i].second.typeId() != B[i].second.typeId() ||
            A[i].second.isNull() != B[i].second.isNull() || A[i].second != B[i].second)
            return false;
    // Two empty lists count as the same.
    return true;
}

} // namespace

// Each slot opens real sites through sites_, writes tasks and settings through f_, and then runs
// the engine. It runs either in this process through tick() or as the separate daemon through
// startDaemon. init() reinstalls the fixture before each test function and each data row, so
// tasks, settings and the log start empty every time.
class TestTableSync : public QObject {
    Q_OBJECT

    TServiceFixture f_;
    // Opens site connections by kind ("sqlite", "postgresql", "odbc-sqlite", "odbc-postgresql").
    // initTestCase and cleanupTestCase bracket its life.
    TTestSites sites_;
    // The current source and destination, replaced by every call of setUp.
    TTestSite src_, dst_;

    // Sites of the two kinds with fresh tables "ts_src" and "ts_dst" and the
    // connection-list entries L (source, local) and R (destination, remote).
    bool setUp(const QString& srcKind, const QString& dstKind, const QString& destExtra = QString()) {
        // The source site is always opened under the name "src".
        src_ = sites_.Open(srcKind, QStringLiteral("src"));
        // The destination is named "dst" only when both kinds are equal and end in "sqlite", and
        // "dst2" otherwise. For example, sqlite to sqlite gives "dst", and postgresql to
        // odbc-sqlite gives "dst2".
        dst_ = sites_.Open(dstKind, srcKind == dstKind && srcKind.endsWith(QLatin1String("sqlite"))
                                        ? QStringLiteral("dst")
                                        : QStringLiteral("dst2"));
        // Two sites of the same kind other than plain "sqlite" are refused with false, and each
        // caller's QVERIFY then fails the test. That is why PostgreSQL to PostgreSQL goes through
        // "odbc-postgresql". Both sites have already been opened and assigned by this point.
        if (srcKind == dstKind && srcKind != QLatin1String("sqlite")) return false;
        // Both table names are dropped on both sites, so neither site keeps a table left by an
        // earlier test in which it played the other role.
        for (TTestSite* s : {&src_, &dst_}) {
            s->Exec(QStringLiteral("DROP TABLE IF EXISTS ts_src"));
            s->Exec(QStringLiteral("DROP TABLE IF EXISTS ts_dst"));
        }
        // Only the source table gets flag and org; the destination gets destExtra.
        src_.Exec(tableDdl(src_, QStringLiteral("ts_src"), true));
        dst_.Exec(tableDdl(dst_, QStringLiteral("ts_dst"), false, destExtra));
        // Registers both sites under the names that TTask.Local and TTask.Remote use; the first
        // argument puts L at 0 and R at 1.
        f_.AddConnection(0, QStringLiteral("L"), src_.DBType, src_.LinkStr, src_.DefDB, src_.RealType);
        f_.AddConnection(1, QStringLiteral("R"), dst_.DBType, dst_.LinkStr, dst_.DefDB, dst_.RealType);
        return true;
    }

    // Returns the task's IDX, which tests use to find its HV_TaskRuns row. AddTask creates the row
    // first. The UPDATE then sets the columns that AddTask does not take. Last, one HV_Flds row is
    // inserted per field, in list order, each list read as {FldFrom, FldTo, FldType, AsIndex}.
    qint64 addTask(const TTask& t, const QList<QStringList>& fields = kFields) {
        const qint64 idx =
            f_.AddTask(t.Name, 1, 1, QStringLiteral("5"), QVariant(), t.Src, t.Dest, t.Seq, 0, t.Local, t.Remote);
        // Both statements run on the admin database, not on a site.
        TDbQuery q(&f_.Admin);
        q.SetSql(QStringLiteral("UPDATE HV_Tasks SET IfDeleteDest=:m, UpdSrc=:u, UpdSrcStr=:s, Override=:o, "
                                "OrgIDFld=:of, OrgIDOp=:op, ExecDirect=:d WHERE IDX=:IDX"));
        q.ParamInteger(QStringLiteral("m"), t.Mode);
        // toInt turns "10" into 10 and "2" into 2; text that is not a number would be stored as 0.
        q.ParamInteger(QStringLiteral("u"), t.UpdSrc.toInt());
        q.ParamString(QStringLiteral("s"), t.UpdSrcStr);
        q.ParamInteger(QStringLiteral("o"), t.Override);
        q.ParamString(QStringLiteral("of"), t.OrgField);
        q.ParamInteger(QStringLiteral("op"), t.OrgOp);
        q.ParamInteger(QStringLiteral("d"), t.Direction);
        // The IDX that AddTask returned limits the UPDATE to this one task.
        q.ParamLargeInt(QStringLiteral("IDX"), idx);
        q.ExecSql();
        // The same query object is reused with a new SetSql for every field.
        for (const QStringList& f : fields) {
            q.SetSql(QStringLiteral("INSERT INTO HV_Flds (TaskID, TaskName, FldFrom, FldTo, FldType, AsIndex) "
                                    "VALUES (:t, :n, :f, :to, :ty, :k)"));
            q.ParamLargeInt(QStringLiteral("t"), idx);
            q.ParamString(QStringLiteral("n"), t.Name);
            q.ParamString(QStringLiteral("f"), f[0]);
            q.ParamString(QStringLiteral("to"), f[1]);
            q.ParamString(QStringLiteral("ty"), f[2]);
            // AsIndex 1 marks a key column. taskLevelFailures sets every one to 0 to get the "No
            // Primary Key Set" refusal.
            q.ParamInteger(QStringLiteral("k"), f[3].toInt());
            q.ExecSql();
        }
        return idx;
    }

    // Creates a fresh TVelmoorFerrowind and calls Timer1Timer once, which is one pass of the
    // engine in this process. Tests that tick twice first set ScheduleDT in HV_Tasks to NULL.
    void tick() {
        TVelmoorFerrowind s;
        s.Timer1Timer();
    }

    // Prints each destination row as "id:code:name", with a NULL name shown as "NULL", in id and
    // then code order. For example, the row (2, 'x', 'unrelated, same id') prints as
    // "2:x:unrelated, same id".
    QStringList destRows() {
        return dst_.Column(QStringLiteral("SELECT id || ':' || code || ':' || COALESCE(name, 'NULL') AS r FROM ts_dst "
                                          "ORDER BY id, code"),
                           QStringLiteral("r"));
    }
    // Sorted here: databases disagree on where NULLs sort.
    QStringList sourceRows() {
        // id is printed as "NULL" when it is NULL, because || with NULL would void the whole
        // string. flag is cast to text, so "1:a:1" means id 1, code a, marked.
        QStringList rows = src_.Column(QStringLiteral("SELECT COALESCE(CAST(id AS varchar(30)), 'NULL') || ':' || code || ':' || "
                                          "CAST(flag AS varchar(5)) AS r FROM ts_src"),
                                       QStringLiteral("r"));
        // Sorted as strings in the client. In copiesEveryValue this puts "1099511627781:big:1"
        // before "1:a:1", because '0' sorts before ':'.
        rows.sort();
        return rows;
    }
    // Keeps only lines whose level is 7, 8 or 9 followed by a tab. Lines at levels 0 and 10, such
    // as "0\tService End Executing" or "10\tHere", are left out.
    QStringList errors() { return f_.LogLines().filter(QRegularExpression(QStringLiteral("^[789]\t"))); }

    // Fresh tables "ex_src" and "ex_dst" on the two sites, with the columns given.
    void exTables(const QString& srcColumns, const QString& dstColumns) {
        // Both ex tables are dropped on both sites, as setUp does for ts_src and ts_dst.
        for (TTestSite* s : {&src_, &dst_}) {
            s->Exec(QStringLiteral("DROP TABLE IF EXISTS ex_src"));
            s->Exec(QStringLiteral("DROP TABLE IF EXISTS ex_dst"));
        }
        // The column list goes into the statement as given, so callers may include types, defaults
        // and collations.
        src_.Exec(QStringLiteral("CREATE TABLE ex_src (%1)").arg(srcColumns));
        dst_.Exec(QStringLiteral("CREATE TABLE ex_dst (%1)").arg(dstColumns));
    }
    // Takes the list by value and returns a sorted copy, for columns read without ORDER BY.
    static QStringList sorted(QStringList l) {
        l.sort();
        return l;
    }
    // The real daemon with the fixture's settings.
    void startDaemon(QProcess& daemon, const QStringList& Arguments = {}) {
        // The daemon inherits this test's environment, plus HALVARD_REGISTRY pointing at the
        // fixture's registry.ini.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HALVARD_REGISTRY"), f_.Path(QStringLiteral("registry.ini")));
        daemon.setProcessEnvironment(env);
        // The program path comes from the HALVARD_FERROWIND macro.
        daemon.start(QStringLiteral(HALVARD_FERROWIND), Arguments);
        // A failing QVERIFY returns only from this helper; the calling test goes on.
        QVERIFY(daemon.waitForStarted());
    }
    // Polls done every 20 ms through qWait, which keeps events flowing meanwhile. It returns false
    // once more than seconds × 1000 ms have passed, so 60 gives up after 60000 ms.
    static bool waitFor(const std::function<bool()>& done, int seconds) {
        QElapsedTimer t;
        t.start();
        while (!done()) {
            if (t.elapsed() > seconds * 1000) return false;
            QTest::qWait(20);
        }
        return true;
    }

private slots:
    // Opens the site services once for the whole run.
    void initTestCase() { sites_.Init(); }
    void cleanupTestCase() { sites_.Cleanup(); }
    // Runs before each test function and each data row. Install resets the fixture, and ClearLog
    // empties the log so that errors() sees only this run.
    void init() {
        f_.Install();
        f_.ClearLog();
    }

    // Every kind of value arrives unchanged, hostile texts are data, NULL
    // keys stay behind, and every copied row is flagged.
    void copiesEveryValue_data() {
        // One row per way of reaching the sites: native drivers, and ODBC on either side.
        QTest::addColumn<QString>("srcKind");
        QTest::addColumn<QString>("dstKind");
        QTest::newRow("sqlite to sqlite") << "sqlite" << "sqlite";
        QTest::newRow("sqlite to postgresql") << "sqlite" << "postgresql";
        QTest::newRow("postgresql to sqlite via odbc") << "postgresql" << "odbc-sqlite";
        QTest::newRow("postgresql via odbc to sqlite") << "odbc-postgresql" << "sqlite";
    }
    // Checks one tick end to end: wide keys, quoting texts as keys, a 1 MiB text and blob, a NULL
    // key, and destination rows that share only part of a key.
    void copiesEveryValue() {
        QFETCH(QString, srcKind);
        QFETCH(QString, dstKind);
        REQUIRE_SITE(sites_, srcKind);
        REQUIRE_SITE(sites_, dstKind);
        // setUp returns false only for two sites of the same non-SQLite kind, which none of these
        // rows has.
        QVERIFY(setUp(srcKind, dstKind));
        // 2^40 + 5 = 1099511627781, a key that does not fit in 32 bits.
        const qint64 big = (1LL << 40) + 5;
        // Quoting texts used as key values, so they end up compared in the WHERE clauses of
        // lookups and write-backs.
        const QString hostile1 = QStringLiteral("x' OR '1'='1");
        const QString hostile2 = QStringLiteral("'; DROP TABLE ts_dst; --");
        // 1 << 20 = 1048576 characters. The replace swaps three characters for three non-ASCII
        // ones, so the length stays 1048576.
        QString note(1 << 20, u'n');
        note.replace(7, 3, QStringLiteral("äé€"));
        // The byte pattern starts with a zero byte at index 0 and varies along the buffer, so any
        // byte shifted or cut shows in the compare.
        QByteArray pic(1 << 20, '\0');
        for (int i = 0; i < pic.size(); ++i) pic[i] = char(i * 31 + i / 251);
        // The stamp has whole seconds, so it compares exactly as a QDateTime.
        const QDateTime stamp(QDate(2025, 6, 30), QTime(23, 59, 58));

        // Row 1 binds the stamp, the long text and the blob through their own typed parameters,
        // not insertRow.
        TDbQuery q(src_.Conn.get());
        q.SetSql(QStringLiteral("INSERT INTO ts_src (id, code, name, amount, stamp, note, pic) "
                                "VALUES (1, 'a', 'first', 2.5, :stamp, :note, :pic)"));
        q.ParamDateTime(QStringLiteral("stamp"), stamp);
        q.ParamMemo(QStringLiteral("note"), note);
        q.ParamBlob(QStringLiteral("pic"), pic);
        q.ExecSql();
        insertRow(src_, "ts_src", 2, hostile1, "second");
        insertRow(src_, "ts_src", 3, hostile2, "third");
        insertRow(src_, "ts_src", big, "big", "large key");
        // The NULL key: this row must stay in the source unmarked and be counted in one log line.
        insertRow(src_, "ts_src", QVariant(), "nullkey", "never");
        // Matches source row 2 on both keys, so its name is replaced. The next row shares only id
        // 2, and the one after has code "1", a text that also occurs inside hostile1; both must
        // stay untouched.
        insertRow(dst_, "ts_dst", 2, hostile1, "old second");
        insertRow(dst_, "ts_dst", 2, "x", "unrelated, same id");
        insertRow(dst_, "ts_dst", 9, "1", "unrelated");
        // A default task: kFields, mode 0, mark with "flag=1".
        addTask(TTask{});

        tick();
        // The row of a NULL key stays, and is said.
        const QStringList errs = errors();
        // The NULL-key report must be the only error of the run.
        QCOMPARE(errs.size(), 1);
        QVERIFY2(errs[0].startsWith(QLatin1String("8\tTask [copy]: 1 source rows have NULL in a key column")),
                 qPrintable(errs[0]));
        // "2:x:unrelated, same id" sorts before "2:x' OR ..." because "x" is a prefix of the other
        // code.
        QCOMPARE(destRows(), QStringList({"1:a:first", "2:x:unrelated, same id", "2:" + hostile1 + ":second",
                                          "3:" + hostile2 + ":third", "9:1:unrelated",
                                          QString::number(big) + ":big:large key"}));
        // The four copied rows end in ":1"; the NULL-key row ends in ":0".
        QCOMPARE(sourceRows(), QStringList({QString::number(big) + ":big:1", "1:a:1", "2:" + hostile1 + ":1",
                                            "3:" + hostile2 + ":1", "NULL:nullkey:0"}));
        TDbQuery d(dst_.Conn.get());
        // Reads the wide columns of row 1 back with typed accessors, to compare with the values
        // bound at insert.
        d.SetSql(QStringLiteral("SELECT amount, stamp, note, pic FROM ts_dst WHERE id = 1"));
        d.Open();
        QCOMPARE(d.FieldAsFloat(QStringLiteral("amount")), 2.5);
        QCOMPARE(d.FieldAsDateTime(QStringLiteral("stamp")), stamp);
        QCOMPARE(d.FieldAsString(QStringLiteral("note")), note);
        QCOMPARE(d.FieldAsBytes(QStringLiteral("pic")), pic);
    }

    void destinationModesAndWriteBack_data() {
        // Each row gives a mode, a write-back, the expected destination and source, the expected
        // count of "matched 2 source rows" warnings, and the source kind.
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("updSrc");
        QTest::addColumn<QStringList>("expectedDest");
        QTest::addColumn<QStringList>("expectedSource");
        QTest::addColumn<int>("sameRowWarnings");
        QTest::addColumn<QString>("srcKind");
        // Source: (1,a) (2,b) (2,b again, renamed); destination before: (2,b) (5,e).
        QTest::newRow("0 insert or update, flag") << 0 << "1" << QStringList({"1:a:A", "2:b:B2", "5:e:E"})
                                                  << QStringList({"1:a:1", "2:b:1", "2:b:1"}) << 0 << "sqlite";
        // Each write-back deletes only the row it copied, by all its values.
        QTest::newRow("0 insert or update, delete source") << 0 << "2" << QStringList({"1:a:A", "2:b:B2", "5:e:E"})
                                                           << QStringList() << 0 << "sqlite";
        // Mode 1 with write-back "0": the destination is as in mode 0, and every source row keeps
        // flag 0.
        QTest::newRow("1 delete and insert, no write-back") << 1 << "0" << QStringList({"1:a:A", "2:b:B2", "5:e:E"})
                                                             << QStringList({"1:a:0", "2:b:0", "2:b:0"}) << 0 << "sqlite";
        // Mode 2 drops the destination's own row 5 and keeps only what the source holds.
        QTest::newRow("2 empty first, flag") << 2 << "1" << QStringList({"1:a:A", "2:b:B2"})
                                             << QStringList({"1:a:1", "2:b:1", "2:b:1"}) << 0 << "sqlite";
        // Only keys are read: the two rows of key 2 cannot be told apart, and
        // the write-back says so.
        QTest::newRow("3 deletions only, \"10\" flags") << 3 << "10" << QStringList({"5:e:E"})
                                                         << QStringList({"1:a:1", "2:b:1", "2:b:1"}) << 2 << "sqlite";
        // Mode 7 must give exactly what mode 1 gives.
        QTest::newRow("7 behaves as 1") << 7 << "1" << QStringList({"1:a:A", "2:b:B2", "5:e:E"})
                                        << QStringList({"1:a:1", "2:b:1", "2:b:1"}) << 0 << "sqlite";
        // From PostgreSQL the write-backs of a batch go to the server together; each keeps its own count.
        QTest::newRow("0 insert or update, flag, from postgresql")
            << 0 << "1" << QStringList({"1:a:A", "2:b:B2", "5:e:E"}) << QStringList({"1:a:1", "2:b:1", "2:b:1"}) << 0
            << "postgresql";
        // The same deletions-only case read from PostgreSQL, where the comment above says
        // write-backs are sent together.
        QTest::newRow("3 deletions only, \"10\" flags, from postgresql")
            << 3 << "10" << QStringList({"5:e:E"}) << QStringList({"1:a:1", "2:b:1", "2:b:1"}) << 2 << "postgresql";
    }

    // Source rows (2,b,B1) and (2,b,B2) share a key, so the write-back checks cover two source
    // rows with one key.
    void destinationModesAndWriteBack() {
        QFETCH(int, mode);
        QFETCH(QString, updSrc);
        QFETCH(QStringList, expectedDest);
        QFETCH(QStringList, expectedSource);
        QFETCH(int, sameRowWarnings);
        QFETCH(QString, srcKind);
        REQUIRE_SITE(sites_, srcKind);
        QVERIFY(setUp(srcKind, "sqlite"));
        insertRow(src_, "ts_src", 1, "a", "A");
        insertRow(src_, "ts_src", 2, "b", "B1");
        insertRow(src_, "ts_src", 2, "b", "B2");
        insertRow(dst_, "ts_dst", 2, "b", "old");
        insertRow(dst_, "ts_dst", 5, "e", "E");
        TTask t;
        t.Mode = mode;
        t.UpdSrc = updSrc;
        addTask(t);
        tick();
        // Counts only the warnings about two source rows matching one write-back.
        const QStringList warnings = errors().filter(QStringLiteral("the write-back matched 2 source rows"));
        QCOMPARE(warnings.size(), sameRowWarnings);
        // Every error of the run must be one of those warnings.
        QVERIFY2(errors().size() == warnings.size(), qPrintable(errors().join('\n')));
        QCOMPARE(destRows(), expectedDest);
        QCOMPARE(sourceRows(), expectedSource);
        // Every logged destination statement carries this prefix.
        const QStringList statements = f_.LogLines().filter(QStringLiteral("Dest ExecSQL: "));
        if (mode == 3) {
            // Row 2 is deleted for the first source row and not found for the second.
            QCOMPARE(statements.size(), 1);
            // The deletion is logged at level 10, with "Delete" in that case, and the WHERE clause
            // starts with "1=1".
            QVERIFY(statements[0].startsWith(QLatin1String("10\tDest ExecSQL: Delete FROM ts_dst\r\n   WHERE 1=1 ")));
        }
        // Modes 1 and 7 log exactly two DELETE FROM ts_dst statements.
        if (mode == 1 || mode == 7)
            QVERIFY(statements.filter(QStringLiteral("Dest ExecSQL: DELETE FROM ts_dst")).size() == 2);
    }

    // The extra column must is NOT NULL, so every INSERT from this task is refused while the old
    // row keeps its value.
    void failuresAreLoggedAndRowsKept() {
        // The destination has a NOT NULL column the task does not fill.
        QVERIFY(setUp("sqlite", "sqlite", QStringLiteral(", must int NOT NULL")));
        dst_.Exec(QStringLiteral("INSERT INTO ts_dst (id, code, name, must) VALUES (2, 'b', 'kept', 1)"));
        insertRow(src_, "ts_src", 1, "a", "A");
        insertRow(src_, "ts_src", 2, "b", "B");
        // Mode 1 deletes and then inserts, so both source rows need an INSERT and both meet the
        // NOT NULL column.
        TTask t;
        t.Mode = 1;
        addTask(t);
        tick();
        const QStringList errs = errors();
        // The driver error of the INSERT comes first, then a line that begins "Mode: DI".
        QCOMPARE(errs.size(), 2);
        QVERIFY2(errs[0].startsWith(QLatin1String("8\tDatabase: ")) && errs[0].contains(QLatin1String("StrInsert), SQL = INSERT INTO ts_dst (")) &&
                     errs[0].contains(QLatin1String(", ErrNo = ")) && errs[0].contains(QLatin1String("NOT NULL")),
                 qPrintable(errs[0]));
        QVERIFY2(errs[1].startsWith(QLatin1String("8\tMode: DI, Database: ")), qPrintable(errs[1]));
        // The level-10 line "Here" must also be in the log.
        QVERIFY(f_.LogLines().contains(QStringLiteral("10\tHere")));
        // The failed delete-and-insert kept the old row; nothing was flagged.
        QCOMPARE(destRows(), QStringList({"2:b:kept"}));
        // Neither source row is marked, so both are tried again at the next run.
        QCOMPARE(sourceRows(), QStringList({"1:a:0", "2:b:0"}));
    }

    // The write-back SETs a column the source does not have, so each row's UPDATE fails on its
    // own.
    void failingWriteBackGoesOn() {
        QVERIFY(setUp("sqlite", "sqlite"));
        insertRow(src_, "ts_src", 1, "a", "A");
        insertRow(src_, "ts_src", 2, "b", "B");
        TTask t;
        t.UpdSrcStr = QStringLiteral("nosuchcolumn=1");
        addTask(t);
        tick();
        // There is one level-7 failure per row: two rows give two lines.
        QCOMPARE(errors().filter(QStringLiteral("7\tSQL Error(ADOQSrc1,StrUpdSrc)")).size(), 2);
        // The failing text starts with the UPDATE and its "1=1" WHERE prefix, with the SET text as
        // written.
        QVERIFY(errors()[0].contains(QLatin1String("UPDATE ts_src   SET nosuchcolumn=1\r\n   WHERE 1=1 ")));
        // Both rows still reach the destination; a failed write-back does not undo the copy.
        QCOMPARE(destRows(), QStringList({"1:a:A", "2:b:B"}));
    }

    // A failure that every row would meet (disk full, no right to write)
    // ends the task at once with one line; every source row stays for the
    // next run, unflagged.
    void failureOfEveryRowEndsTheTask_data() {
        QTest::addColumn<QString>("srcKind");
        QTest::addColumn<QString>("dstKind");
        // An empty breakWith means the file-size limit below is used instead of SQL.
        QTest::addColumn<QString>("breakWith");  // SQL on the destination; empty: its disk is full
        QTest::addColumn<QString>("reason");
        // On SQLite the destination file is capped during the tick.
        QTest::newRow("sqlite destination disk full") << "sqlite" << "sqlite" << "" << "refuses every row (";
        // On PostgreSQL the REVOKE takes away the rights to write, and the expected reason
        // includes the server's error code.
        QTest::newRow("postgresql destination may not be written")
            << "sqlite" << "postgresql" << "REVOKE INSERT, UPDATE, DELETE ON ts_dst FROM CURRENT_USER"
            << "refuses every row (42501";
    }
    // Each run must stop at the first failure that hits every row, report it once, and leave the
    // rest for the next run.
    void failureOfEveryRowEndsTheTask() {
        QFETCH(QString, srcKind);
        QFETCH(QString, dstKind);
        QFETCH(QString, breakWith);
        QFETCH(QString, reason);
        // Only the destination kind is checked; the source is SQLite in both rows.
        REQUIRE_SITE(sites_, dstKind);
        QVERIFY(setUp(srcKind, dstKind));
        // The 300 rows each have a note of 8000 hex characters (randomblob(4000)). Since note is
        // mapped, a cap of 1000000 bytes holds no more than about 125 such rows, fewer than 300.
        constexpr int kRows = 300;
        src_.Exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                 "INSERT INTO ts_src (id, code, name, note) SELECT i, 'c', 'n', hex(randomblob(4000)) FROM n")
                      .arg(kRows));
        TTask t;
        t.UpdSrc = QStringLiteral("1");
        addTask(t);
        // The break happens after addTask, so the task row exists whatever is revoked on the
        // destination.
        if (!breakWith.isEmpty()) dst_.Exec(breakWith);
        {
            // The scope ends right after the tick, so the limit passed here applies only to that
            // run. RLIM_INFINITY, from the POSIX limits, is passed for the PostgreSQL row, which
            // sets breakWith.
            FileSizeLimit full(breakWith.isEmpty() ? 1000000 : RLIM_INFINITY);
            tick();
        }
        const QStringList errs = errors();
        // Exactly one error, and it carries the reason for this destination.
        QVERIFY2(errs.size() == 1 && errs[0].contains(reason), qPrintable(errs.join('\n')));
        // What was committed before the failure stays copied and flagged; nothing else is.
        const QRegularExpressionMatch copied =
            QRegularExpression(QStringLiteral("The task ends here with (\\d+) rows copied")).match(errs[0]);
        // Stopping early means fewer than all 300 rows were copied.
        QVERIFY2(copied.hasMatch() && copied.captured(1).toInt() < kRows, qPrintable(errs[0]));
        // Marks must equal commits: no row is marked unless its batch was committed.
        QCOMPARE(src_.Count(QStringLiteral("ts_src WHERE flag = 1")), copied.captured(1).toLongLong());
        // Restores the rights taken by the REVOKE, so the rerun below can write.
        if (!breakWith.isEmpty()) dst_.Exec(QStringLiteral("GRANT ALL ON ts_dst TO CURRENT_USER"));
        // The destination holds exactly the committed rows, no partial batch.
        QCOMPARE(dst_.Count(QStringLiteral("ts_dst")), copied.captured(1).toLongLong());
        // Once there is room again, the next run carries the rest.
        f_.Exec(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=NULL"));
        tick();
        // After the second run all 300 rows are copied and all 300 marked, none twice.
        QCOMPARE(dst_.Count(QStringLiteral("ts_dst")), qint64(kRows));
        QCOMPARE(src_.Count(QStringLiteral("ts_src WHERE flag = 1")), qint64(kRows));
    }

    void taskLevelFailures_data() {
        QTest::addColumn<QString>("breakWith");
        QTest::addColumn<QString>("expected");
        // An empty driverSays matches the end of any line, since QString::endsWith("") is true.
        QTest::addColumn<QString>("driverSays");  // the driver's words at the end of the line
        // The count on the destination fails first when ts_dst is gone.
        QTest::newRow("count fails") << "DROP TABLE ts_dst" << "8\tDatabase: R, SQL Error(ADOQDest,StrSELECTCount)"
                                     << ", ErrNo = 1, ErrMsg = no such table: ts_dst";
        // Only the level and "Database: " are fixed at the start; the driver text at the end names
        // the missing table.
        QTest::newRow("source fails") << "DROP TABLE ts_src" << "8\tDatabase: "
                                      << ", ErrNo = 1, ErrMsg = no such table: ts_src";
        QTest::newRow("no key") << "UPDATE HV_Flds SET AsIndex=0"
                                << "8\tTask [copy], No Primary Key Set, Can not be synced. Please Change it in HV_Flds." << "";
        // note is type T, and a key made only of it gets the same refusal as no key at all.
        QTest::newRow("only a text key") << "UPDATE HV_Flds SET AsIndex=CASE WHEN FldFrom='note' THEN 1 ELSE 0 END"
                                         << "8\tTask [copy], No Primary Key Set, Can not be synced. Please Change it in HV_Flds." << "";
        // The driver reports the column name in upper case, NOSUCH, not as written in HV_Flds.
        QTest::newRow("unknown column") << "UPDATE HV_Flds SET FldFrom='nosuch' WHERE FldFrom='name'"
                                        << "8\tDatabase: " << "ErrMsg = no such column: NOSUCH";
        // The next run would empty the destination for good.
        QTest::newRow("refill with source delete") << "UPDATE HV_Tasks SET IfDeleteDest=2, UpdSrc=2"
                                                   << "8\tTask [copy] is not run: a destination that is refilled" << "";
    }
    // Breaks one thing per row, then expects exactly one error line and a pass that still ends.
    void taskLevelFailures() {
        QFETCH(QString, breakWith);
        QFETCH(QString, expected);
        QFETCH(QString, driverSays);
        QVERIFY(setUp("sqlite", "sqlite"));
        insertRow(src_, "ts_src", 1, "a", "A");
        insertRow(src_, "ts_src", 2, "b", "B");
        addTask(TTask{});
        // Routes the break: statements on HV_ tables go to the admin database, statements on
        // ts_dst to the destination, and anything else to the source.
        if (breakWith.contains(QLatin1String("HV_")))
            f_.Exec(breakWith);
        else if (breakWith.contains(QLatin1String("ts_dst")))
            dst_.Exec(breakWith);
        else
            src_.Exec(breakWith);
        tick();
        const QStringList errs = errors();
        QCOMPARE(errs.size(), 1);
        QVERIFY2(errs[0].startsWith(expected), qPrintable(errs[0]));
        // Checks the driver's own words at the end of the line, where given.
        QVERIFY2(errs[0].endsWith(driverSays), qPrintable(errs[0]));
        // Unless the source table was dropped, both of its rows must remain unmarked.
        if (!breakWith.contains(QLatin1String("ts_src"))) QCOMPARE(sourceRows(), QStringList({"1:a:0", "2:b:0"}));
        // The task was still rescheduled and reset.
        QVERIFY(f_.LogLines().contains(QStringLiteral("0\tService End Executing")));
    }

    // A date-time key matches the rows stored in the database's own text
    // form, in the destination and on write-back: nothing is duplicated.
    void dateTimeKeyMatchesStoredRows() {
        // The stamp is stored as the text '2024-05-01 09:30:00' on both sides, with the same key.
        QVERIFY(setUp("sqlite", "sqlite"));
        src_.Exec(QStringLiteral("INSERT INTO ts_src (id, code, name, stamp) VALUES (1, 'a', 'new', '2024-05-01 09:30:00')"));
        dst_.Exec(QStringLiteral("INSERT INTO ts_dst (id, code, name, stamp) VALUES (1, 'a', 'old', '2024-05-01 09:30:00')"));
        // stamp is the only key, type D, and name is the only other column.
        addTask(TTask{}, {{"stamp", "stamp", "D", "1"}, {"name", "name", "C", "0"}});
        // Two runs, with the schedule cleared in between, so a second pass by the same key must
        // not add a row either.
        tick();
        f_.Exec(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=NULL"));
        tick();
        QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
        // There is one destination row, with the new name and the stamp as it was stored.
        QCOMPARE(dst_.Column(QStringLiteral("SELECT name || '@' || stamp AS r FROM ts_dst"), QStringLiteral("r")),
                 QStringList({"new@2024-05-01 09:30:00"}));
        QCOMPARE(sourceRows(), QStringList({"1:a:1"}));
    }

    // A value that cannot be read as its type skips that row only: it is
    // reported, not copied and not written back.
    void unreadableValueSkipsTheRow() {
        // Row 1 gets a text where amount is mapped as F; row 2 gets a real number.
        QVERIFY(setUp("sqlite", "sqlite"));
        insertRow(src_, "ts_src", 1, "a", "A");
        insertRow(src_, "ts_src", 2, "b", "B");
        // SQLite keeps text that does not look like a number as text, even in a numeric column, so
        // the engine reads a string there.
        src_.Exec(QStringLiteral("UPDATE ts_src SET amount = 'not a number' WHERE id = 1"));
        src_.Exec(QStringLiteral("UPDATE ts_src SET amount = 2.5 WHERE id = 2"));
        addTask(TTask{});
        tick();
        const QStringList errs = errors();
        // One report, naming the column in upper case as AMOUNT.
        QCOMPARE(errs.size(), 1);
        QVERIFY2(errs[0].startsWith(QLatin1String("8\tTask [copy]: a source row was skipped")) &&
                     errs[0].contains(QLatin1String("AMOUNT")),
                 qPrintable(errs[0]));
        // Only row 2 arrives and only row 2 is marked.
        QCOMPARE(destRows(), QStringList({"2:b:B"}));
        QCOMPARE(sourceRows(), QStringList({"1:a:0", "2:b:1"}));
    }

    // Every mapped column is a key and the row is already there: nothing to
    // update, and the row is written back.
    void allKeysRowPresentIsWrittenBack() {
        // The mapping has only the two keys, so a present row leaves nothing to SET.
        QVERIFY(setUp("sqlite", "sqlite"));
        insertRow(src_, "ts_src", 1, "a", "A");
        insertRow(dst_, "ts_dst", 1, "a", "A");
        addTask(TTask{}, {{"id", "id", "I", "1"}, {"code", "code", "C", "1"}});
        tick();
        QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
        QCOMPARE(sourceRows(), QStringList({"1:a:1"}));
        // Not a single destination statement is logged, yet the source row is marked.
        QVERIFY(f_.LogLines().filter(QStringLiteral("Dest ExecSQL")).isEmpty());
    }

    void organisationFilter_data() {
        // For each source kind, the row gives the operator, the local organisation code, and the
        // names expected in the destination.
        QTest::addColumn<QString>("srcKind");
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("expected");
        for (const QString& kind : {QStringLiteral("sqlite"), QStringLiteral("postgresql")}) {
            const QByteArray k = kind.toLatin1();
            // Operator 1 with code 0101 lets through only 0101.
            QTest::newRow(k + " 1") << kind << 1 << "0101" << QStringList({"0101"});
            // Operator 2 with 0101 lets through 0101 and 010102, the code whose sjbm is 0101.
            QTest::newRow(k + " 2") << kind << 2 << "0101" << QStringList({"0101", "010102"});
            // Operator 3 with 010102 lets through 01, 0101 and 010102. Compare the SQL Server text
            // checked in sqlServerStatementTexts: a row passes when its code is a prefix of the
            // local code, or when it is the row with an empty sjbm.
            QTest::newRow(k + " 3") << kind << 3 << "010102" << QStringList({"01", "0101", "010102"});
            // Operator 4 with 0101 lets through 01, 0101 and 010102; only 0102 stays behind.
            QTest::newRow(k + " 4") << kind << 4 << "0101" << QStringList({"01", "0101", "010102"});
            // Operator 0 lets every row through.
            QTest::newRow(k + " 0") << kind << 0 << "0101" << QStringList({"01", "0101", "010102", "0102"});
        }
    }
    // Copies four rows, one per organisation code, and checks which of them pass the filter.
    void organisationFilter() {
        QFETCH(QString, srcKind);
        QFETCH(int, op);
        QFETCH(QString, code);
        QFETCH(QStringList, expected);
        REQUIRE_SITE(sites_, srcKind);
        QVERIFY(setUp(srcKind, "sqlite"));
        src_.Exec(QStringLiteral("DROP TABLE IF EXISTS HVOrg"));
        // In the data below, dwbm is a code, and sjbm is the code of the row above it (NULL for
        // 01). So 0101 and 0102 sit under 01, and 010102 sits under 0101.
        src_.Exec(QStringLiteral("CREATE TABLE HVOrg (dwbm varchar(20), mc varchar(50), sjbm varchar(20))"));
        src_.Exec(QStringLiteral("INSERT INTO HVOrg VALUES ('01', 'top', NULL), ('0101', 'a', '01'), "
                                 "('010102', 'b', '0101'), ('0102', 'c', '01')"));
        int id = 0;
        // Rows get ids 1 to 4 in turn. code, name and org all hold the organisation code, so the
        // destination names show exactly which rows passed.
        for (const QString& org : {"01", "0101", "010102", "0102"}) insertRow(src_, "ts_src", ++id, org, org, org);
        // The local and signed codes are the same, so the check of the organisation data passes.
        setOrganisation(code, code);
        TTask t;
        t.OrgField = QStringLiteral("org");
        t.OrgOp = op;
        addTask(t);
        tick();
        QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
        // The engine logs the local code it filters by at level 10.
        QVERIFY(f_.LogLines().contains(QStringLiteral("10\tOrgID = [%1].").arg(code)));
        // Sorted by name, which here is the code.
        QStringList got = dst_.Column(QStringLiteral("SELECT name FROM ts_dst ORDER BY name"), QStringLiteral("name"));
        QCOMPARE(got, expected);
    }

    // The local code 0102 and the signed code 0101 differ, so every task of the pass must stop.
    void tamperedOrganisationCodeStopsEveryTask() {
        QVERIFY(setUp("sqlite", "sqlite"));
        insertRow(src_, "ts_src", 1, "a", "A");
        addTask(TTask{});
        // A second task of type 2 with folder paths; it does not run either.
        f_.AddTask(QStringLiteral("folder"), 2, 1, QStringLiteral("5"), QVariant(), "/nonexistent/", "/nowhere/");
        setOrganisation(QStringLiteral("0102"), QStringLiteral("0101"));
        tick();
        // The log holds only the start line and the two level-9 lines, and no end line.
        QCOMPARE(f_.LogLines(),
                 QStringList({"0\tService Start Executing",
                              "9\tOrgID Data Error. Not Passed Checking. Possibly manual change occured. \\nPlease Dump "
                              "the Original file(your upper Org provided) into system. ",
                              "9\tOrgID Data Error. Pls Update it."}));
        QCOMPARE(destRows(), QStringList());
    }

    // The texts of the two worked examples, on SQL Server sides; the key
    // value is a parameter instead of a literal, and parameters are named by
    // their position.
    void sqlServerStatementTexts() {
        // A SQL Server dialect, built without a connection, so only statement texts are checked.
        const auto ss = SqlDialect::ForConnection(QStringLiteral("SQL Server"), {});
        // Each column is {source, destination, letter, key}: [A] is an integer key, and [B] is a
        // text that is not a key.
        const TTableStatements st({{"[A]", "[A]", u'I', true}, {"[B]", "[B]", u'C', false}}, "T", "T", *ss, *ss);
        TRowValue seven;
        seven.Value = 7;
        seven.IsNull = false;
        seven.Type = TDbType::LargeInt;
        TRowValue b;
        b.Value = QStringLiteral("x");
        b.IsNull = false;
        const QList<TRowValue> row{seven, b};
        // Each column is on its own line, separated by "\r\n". Values are named :P1, :P2 by their
        // position in the row, not by column name.
        QCOMPARE(st.Insert(row, false).Text.split(QStringLiteral("\r\n")),
                 QStringList({"INSERT INTO T (", "[A],", "[B]) VALUES(", ":P1,", ":P2) "}));
        const TTableStatements id({{"[ID]", "[ID]", u'I', true}}, "T", "T", *ss, *ss);
        // The write-back for an integer key. The SET text is copied as given, and there is one "
        // AND ... = :Pn" line per key after "WHERE 1=1".
        const TBoundSql wb = id.UpdateSource({seven}, QStringLiteral("iTransFlag='1'"));
        QCOMPARE(wb.Text.split(QStringLiteral("\r\n")),
                 QStringList({"UPDATE T   SET iTransFlag='1'", "   WHERE 1=1 ", " AND [ID] = :P1"}));
        // One parameter, holding the key's own value, 7.
        QCOMPARE(wb.Params.size(), 1);
        QCOMPARE(wb.Params[0].second.Value.toInt(), 7);
        // With true, the INSERT is wrapped in IDENTITY_INSERT ON before it and OFF after it.
        QCOMPARE(st.Insert(row, true).Text.split(QStringLiteral("\r\n")).first(), QStringLiteral("SET IDENTITY_INSERT [T] ON "));
        QCOMPARE(st.Insert(row, true).Text.split(QStringLiteral("\r\n")).last(), QStringLiteral("SET IDENTITY_INSERT [T] OFF "));
        // Text, image and other columns have no "=": their length and hash,
        // read with the row, must be the same at the write-back.
        const TTableStatements lob({{"[ID]", "[ID]", u'I', true}, {"[NOTE]", "[NOTE]", u'T', false},
                                    {"[DOC]", "[DOC]", u'X', false}},
                                   "T", "T", *ss, *ss);
        // The expression written in place of "=" for T and X columns: DATALENGTH, a colon, then
        // the SHA2_256 hash in hex.
        const auto hash = [](const QString& c) {
            return QStringLiteral("CAST(DATALENGTH(%1) AS varchar(20)) + ':' + CONVERT(varchar(64), "
                                  "HASHBYTES('SHA2_256', CAST(%1 AS varbinary(max))), 2)")
                .arg(c);
        };
        // The select adds one fingerprint column per T or X column. It is named HVFP followed by
        // the column's position counted from 1, so [NOTE] is HVFP2 and [DOC] is HVFP3.
        QCOMPARE(lob.SourceSelect(false, nullptr).Text.split(QStringLiteral("\r\n")).mid(0, 6),
                 QStringList({"SELECT ", "[ID],", "[NOTE],", "[DOC],", hash("[NOTE]") + " AS HVFP2,",
                              hash("[DOC]") + " AS HVFP3"}));
        TRowValue note, doc;
        // All three values count as read, and note and doc carry fingerprints as if they came from
        // HVFP2 and HVFP3.
        for (TRowValue* v : {&seven, &note, &doc}) v->Read = true;
        note.IsNull = doc.IsNull = false;
        note.Value = QStringLiteral("long");
        note.Fingerprint = QStringLiteral("8:AB");
        doc.Value = QStringLiteral("<a/>");
        doc.Fingerprint = QStringLiteral("8:CD");
        // The delete compares the key by value, and each T or X column by its hash expression
        // against the stored fingerprint.
        const TBoundSql lobWb = lob.DeleteSource({seven, note, doc});
        QCOMPARE(lobWb.Text.split(QStringLiteral("\r\n")),
                 QStringList({"DELETE FROM T ", "   WHERE 1=1 ", " AND [ID] = :P1", " AND " + hash("[NOTE]") + " = :P2",
                              " AND " + hash("[DOC]") + " = :P3"}));
        // The parameters for the T and X columns hold the fingerprints, not the long values.
        QCOMPARE(lobWb.Params[1].second.Value.toString(), QStringLiteral("8:AB"));
        QCOMPARE(lobWb.Params[2].second.Value.toString(), QStringLiteral("8:CD"));
        // Operator 3, the filtered column dwbm_col, the local code 0101, and the HVOrg table with
        // its code and upper-code columns.
        const TOrgFilter org{3, "dwbm_col", "0101", "HVOrg", "dwbm", "sjbm"};
        // In SQL Server form, with + for concatenation and ISNULL; the local code is the parameter
        // :HVORGCODE.
        QCOMPARE(TTableStatements::OrganisationCondition(org, *ss).Text,
                 QStringLiteral("\r\n  AND (:HVORGCODE like dwbm_col+'%'\r\n    OR dwbm_col=(SELECT dwbm FROM HVOrg "
                                "WHERE ISNULL(sjbm,'')=''))"));
    }

    // The write-back text is built once per pattern of the row; every row
    // still gets the statement and values it gets when built on its own.
    void writeBackTextsMatchRowByRow_data() {
        QTest::addColumn<QString>("dbType");
        QTest::addColumn<QString>("updSrc");
        QTest::addColumn<QString>("updSrcStr");
        // Each dialect gets three write-backs: a mark, a "10" mark, and a delete.
        for (const char* db : {"SQLite", "PostgreSQL", "SQL Server"}) {
            // The SET text contains ":P1 ? $1" inside a quoted literal, which must stay text and
            // never become a parameter.
            QTest::newRow(QByteArray(db) + ", mark") << db << "1" << "flag=1, note=':P1 ? $1'";
            // Here ":P1" stands in the SET text outside quotes, while the key parameters are also
            // numbered from :P1.
            QTest::newRow(QByteArray(db) + ", mark, \"10\", placeholder in the assignment") << db << "10" << "flag=:P1";
            // A delete; UpdSrcStr is not used.
            QTest::newRow(QByteArray(db) + ", delete") << db << "2" << "";
        }
    }
    void writeBackTextsMatchRowByRow() {
        QFETCH(QString, dbType);
        QFETCH(QString, updSrc);
        QFETCH(QString, updSrcStr);
        // The same dialect serves as both source and destination.
        const auto dialect = SqlDialect::ForConnection(dbType, {});
        // Keys: an integer, a text, a boolean, a picture (never compared); then
        // values of every letter, one of type X (never compared).
        const TTableStatements st({{"id", "id", u'I', true},
                                   {"code", "code", u'C', true},
                                   {"kb", "kb", u'I', true},
                                   {"kp", "kp", u'P', true},
                                   {"b", "b", u'I', false},
                                   {"name", "name", u'C', false},
                                   {"amount", "amount", u'C', false},
                                   {"stamp", "stamp", u'D', false},
                                   {"big", "big", u'I', false},
                                   {"f", "f", u'F', false},
                                   {"note", "note", u'T', false},
                                   {"pic", "pic", u'P', false},
                                   {"x", "x", u'X', false}},
                                  "t", "t", *dialect, *dialect);
        // A null QVariant, passed where a row has NULL.
        const QVariant null;
        const auto text = [](const char* t) { return QVariant(QString::fromUtf8(t)); };
        // A time to the millisecond, .123.
        const QDateTime micro = QDateTime::fromString(QStringLiteral("2024-05-01T09:30:00.123"), Qt::ISODateWithMs);
        // Only the arguments vary from row to row. kp, amount, f, note and x keep fixed values.
        const auto row = [&](const QVariant& id, const QVariant& code, const QVariant& kb, const QVariant& b,
                             const QVariant& name, const QVariant& stamp, const QVariant& big, const QVariant& pic) {
            return QList<TRowValue>{readAs(id, TDbType::LargeInt),
                                    readAs(code, TDbType::String),
                                    readAs(kb, TDbType::Boolean, true),
                                    readAs(QByteArray("k"), TDbType::Blob),
                                    readAs(b, TDbType::Boolean, true),
                                    readAs(name, TDbType::String),
                                    readAs(text("1234567890123456789012345678.1234567890"), TDbType::String),
                                    readAs(stamp, stamp.typeId() == QMetaType::QString ? TDbType::String : TDbType::DateTime),
                                    readAs(big, TDbType::LargeInt),
                                    readAs(-0.1, TDbType::Float),
                                    readAs(text("x' OR '1'='1"), TDbType::Memo),
                                    readAs(pic, TDbType::Blob),
                                    readAs(text("{\"a\": 1}"), TDbType::String)};
        };
        // Nine rows of different NULL, boolean and sign patterns, including the largest and
        // smallest 64-bit keys.
        QList<QList<TRowValue>> rows = {
            row(1, text("a"), true, true, text("plain"), micro, 0, QByteArray("\0\xff'", 3)),
            row(2, text("b"), true, true, text("it's"), micro, 1, QByteArray("p")),
            row(3, text("c"), false, true, text(":P1 ? ?1 @a $b"), micro, 2, QByteArray("")),
            row(4, text("d"), false, false, null, text("2024-05-01 09:30:00.123456"), null, null),
            row(5, text("e"), null, null, text(""), null, Q_INT64_C(9223372036854775807), QByteArray("")),
            row(6, text("f"), true, false, text("a\r\nb"), micro, Q_INT64_C(-9223372036854775807) - 1, null),
            // A decimal where an integer key is expected still gets its own value.
            row(1.6, text("'); DROP TABLE t; --"), false, null, text("NULL"), null, null, QByteArray("x")),
            row(7, text("g"), true, true, text("again"), micro, 3, QByteArray("q")),
            row(8, text("h"), null, null, null, null, null, null),
        };
        // Only the keys read (deletions only).
        QList<TRowValue> keysOnly = rows[1];
        // Indexes 0 to 3 are the keys id, code, kb and kp; every column from b on is set to a
        // value not read.
        for (qsizetype i = 4; i < keysOnly.size(); ++i) keysOnly[i] = TRowValue();
        // Adds keysOnly twice and rows 0, 3 and 1 again, so equal shapes must give equal pattern
        // numbers. That makes 14 rows in all.
        rows << keysOnly << rows[0] << rows[3] << rows[1] << keysOnly;

        // Built once for every row of the run, from the statements and the write-back settings.
        TWriteBackTexts texts(st, updSrc, updSrcStr);
        // Nine first rows, where ids 1, 2 and 7 share one pattern, give 7 patterns. keysOnly adds
        // one more, and the repeats add none: 8 in all.
        QSet<int> patterns;
        for (qsizetype i = 0; i < rows.size(); ++i) {
            // The statement this row gets when built alone: an UPDATE when updSrc starts with '1'
            // ("1" or "10"), otherwise a DELETE.
            const TBoundSql own = updSrc.startsWith(u'1') ? st.UpdateSource(rows[i], updSrcStr) : st.DeleteSource(rows[i]);
            // Pattern and AddValues must agree with the row's own statement, both in text and in
            // bound values.
            const int pattern = texts.Pattern(rows[i]);
            patterns << pattern;
            QList<QPair<TDbType, QVariant>> values;
            texts.AddValues(pattern, rows[i], values);
            // The values are compared by position, which needs own to bind them in order.
            QVERIFY2(own.InOrder, qPrintable(own.Text));
            QCOMPARE(texts.Text(pattern), own.Text);
            QVERIFY2(sameBound(values, own.InOrderValues()), qPrintable(QStringLiteral("row %1").arg(i)));
            // Statement builds the whole thing from the row in one call, and must give the same
            // text.
            QCOMPARE(texts.Statement(rows[i]).Text, own.Text);
        }
        // The rows of ids 1, 2 and 7 share a pattern, as do the two of keys only.
        QCOMPARE(patterns.size(), 8);
    }

    // Rows of many patterns in one batch (NULLs here and there, booleans,
    // quotes and placeholder-like texts, exact decimals, microseconds, bytes,
    // extreme keys): each is marked or deleted by its own values; a row whose
    // write-back fails is logged and kept, the others land.
    void writeBackOfHostileRows_data() {
        QTest::addColumn<QString>("srcKind");
        QTest::addColumn<QString>("updSrc");
        // For each source kind, a mark and a delete.
        for (const char* kind : {"sqlite", "postgresql"}) {
            QTest::newRow(QByteArray(kind) + ", mark") << kind << "1";
            QTest::newRow(QByteArray(kind) + ", delete") << kind << "2";
        }
    }
    // Writes back a batch of mixed rows, one of which a source trigger refuses, and checks that
    // the rest are still marked or deleted.
    void writeBackOfHostileRows() {
        QFETCH(QString, srcKind);
        QFETCH(QString, updSrc);
        REQUIRE_SITE(sites_, srcKind);
        QVERIFY(setUp(srcKind, "sqlite"));
        // Literals and column types below depend on the source kind.
        const bool pg = src_.IsPostgres();
        // On PostgreSQL, amount is numeric(38,10), held exactly. On SQLite it is text, so it comes
        // through with all 38 digits.
        exTables(QStringLiteral("id bigint, b boolean, name varchar(60), amount %1, stamp %2, pic %3, flag int DEFAULT 0")
                     .arg(pg ? "numeric(38,10)" : "varchar(60)", src_.Stamp(), src_.Bytes()),
                 QStringLiteral("id bigint, b boolean, name varchar(60), amount varchar(60), stamp datetime, pic blob"));
        // The triggers refuse an update or delete of the row named 'refuses' with the message
        // "kept". Only that row's write-back fails.
        if (pg) {
            src_.Exec(QStringLiteral("CREATE OR REPLACE FUNCTION ex_keep() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
                                     "IF OLD.name = 'refuses' THEN RAISE EXCEPTION 'kept'; END IF; "
                                     "IF TG_OP = 'DELETE' THEN RETURN OLD; END IF; RETURN NEW; END $$"));
            src_.Exec(QStringLiteral("CREATE TRIGGER ex_keep BEFORE UPDATE OR DELETE ON ex_src FOR EACH ROW "
                                     "EXECUTE FUNCTION ex_keep()"));
        } else {
            // SQLite gets one trigger per event, ex_keep_UPDATE and ex_keep_DELETE.
            for (const char* event : {"UPDATE", "DELETE"})
                src_.Exec(QStringLiteral("CREATE TRIGGER ex_keep_%1 BEFORE %1 ON ex_src WHEN old.name = 'refuses' "
                                         "BEGIN SELECT RAISE(ABORT, 'kept'); END")
                              .arg(event));
        }
        const QString yes = pg ? "true" : "1", no = pg ? "false" : "0";
        // Bytes are written as decode('..', 'hex') on PostgreSQL and as x'..' on SQLite. An empty
        // hex string gives a zero-length value.
        const auto bytes = [&](const char* hex) {
            return pg ? QStringLiteral("decode('%1', 'hex')").arg(hex) : QStringLiteral("x'%1'").arg(hex);
        };
        // On SQLite the literal is quoted. Unquoted, SQLite would read it as a floating-point
        // number and lose digits.
        const QString amount = pg ? "1234567890123456789012345678.1234567890" : "'1234567890123456789012345678.1234567890'";
        const QString stamp = "'2024-05-01 09:30:00.123456'";
        // A name with a carriage return and line feed inside it, built with each dialect's own
        // function.
        const QString crLf = pg ? "'a' || chr(13) || chr(10) || 'b'" : "'a' || char(13, 10) || 'b'";
        // id, b, name, amount, stamp, pic
        QList<QStringList> rows = {
            {"1", yes, "'plain'", amount, stamp, bytes("00ff27")},
            {"2", yes, "'it''s'", amount, stamp, bytes("00")},
            {"3", no, "':P1 ? ?1 @a $b'", "NULL", "NULL", bytes("")},
            {"4", "NULL", "NULL", pg ? "-0.0000000001" : "'-0.0000000001'", stamp, "NULL"},
            {"9223372036854775807", no, "'''); DROP TABLE ex_src; --'", amount, "'2024-05-01 09:30:00'", bytes("27")},
            {"-9223372036854775808", yes, "'refuses'", amount, stamp, bytes("01")},
            {"7", no, crLf, "NULL", "NULL", bytes("")},
            {"8", "NULL", "NULL", "NULL", "NULL", "NULL"},
            {"9", yes, "'plain again'", amount, stamp, bytes("02")},
        };
        // The row with the smallest 64-bit key is the one the trigger refuses; it is always kept.
        QStringList kept = {"-9223372036854775808"};
        // An integer key holding a fraction cannot be copied exactly: skipped, never written back.
        if (!pg) {
            rows.append({"1.6", yes, "'fraction'", amount, stamp, bytes("03")});
            kept << "1.6";
        }
        // Each row is inserted from its literals, joined into one VALUES list.
        for (const QStringList& r : rows)
            src_.Exec(QStringLiteral("INSERT INTO ex_src (id, b, name, amount, stamp, pic) VALUES (%1)").arg(r.join(", ")));
        TTask t;
        t.UpdSrc = updSrc;
        t.Src = QStringLiteral("ex_src");
        t.Dest = QStringLiteral("ex_dst");
        // b is mapped as I, so booleans travel as integers.
        addTask(t, {{"id", "id", "I", "1"}, {"b", "b", "I", "0"}, {"name", "name", "C", "0"},
                    {"amount", "amount", "C", "0"}, {"stamp", "stamp", "D", "0"}, {"pic", "pic", "P", "0"}});
        tick();

        const QStringList problems = errors();
        // Exactly one write-back fails, the refused one, and its text includes the trigger's
        // "kept".
        const QStringList failed = problems.filter(QStringLiteral("SQL Error(ADOQSrc1"));
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed[0].contains(QStringLiteral("kept")), qPrintable(failed[0]));
        // Only the 1.6 row is skipped: one line on SQLite, none on PostgreSQL.
        QCOMPARE(problems.filter(QStringLiteral("a source row was skipped")).size(), kept.size() - 1);
        // All problems together equal kept: the one refusal plus any skipped row.
        QVERIFY2(problems.size() == kept.size(), qPrintable(problems.join(u'\n')));
        // The refused row was copied before its write-back failed, hence the +1. On SQLite that is
        // 10 - 2 + 1 = 9; on PostgreSQL, 9 - 1 + 1 = 9.
        QCOMPARE(dst_.Count(QStringLiteral("ex_dst")), qint64(rows.size() - kept.size() + 1));
        // Rows still at flag 0 are the ones that were neither marked nor deleted.
        const QString left = QStringLiteral("SELECT CAST(id AS varchar(30)) AS id FROM ex_src WHERE flag = 0");
        QCOMPARE(sorted(src_.Column(left, QStringLiteral("id"))), sorted(kept));
        // A mark leaves every row in place. A delete leaves only the kept ones.
        QCOMPARE(src_.Count(QStringLiteral("ex_src")), qint64(updSrc == u"1" ? rows.size() : kept.size()));
    }

    // A value that cannot be carried exactly skips its row, named by its key;
    // every other value arrives as the source holds it, and the write-back
    // (a delete) removes exactly the rows that were copied.
    void exactValues_data() {
        QTest::addColumn<QString>("srcKind");
        QTest::addColumn<QString>("dstKind");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("srcType");
        QTest::addColumn<QString>("dstType");
        // Each entry is "literal|name", where the literal goes unquoted into the INSERT.
        QTest::addColumn<QStringList>("rows");  // "SQL literal|name", in insertion order
        QTest::addColumn<QStringList>("expectedDest");
        QTest::addColumn<QStringList>("expectedLeft");
        QTest::addColumn<QString>("skippedKey");
        // The 1.6 row is skipped and named by its key as K='1.6'; row 2 arrives.
        QTest::newRow("sqlite integer holding 1.6") << "sqlite" << "sqlite" << "I" << "INTEGER" << "INTEGER"
                                                    << QStringList({"2|b", "1.6|a"}) << QStringList({"2|b"})
                                                    << QStringList({"a"}) << "K='1.6'";
        QTest::newRow("sqlite integer holding 1.6 to postgresql")
            << "sqlite" << "postgresql" << "I" << "INTEGER" << "bigint" << QStringList({"2|b", "1.6|a"})
            << QStringList({"2|b"}) << QStringList({"a"}) << "K='1.6'";
        // numeric(30,10) read as text keeps its scale, so 12345678901234567000 arrives with ten
        // zeros after the point.
        QTest::newRow("postgresql numeric as text")
            << "postgresql" << "sqlite" << "C" << "numeric(30,10)" << "varchar(40)"
            << QStringList({"12345678901234567890.1234567890|a", "12345678901234567000|b"})
            << QStringList({"12345678901234567890.1234567890|a", "12345678901234567000.0000000000|b"})
            << QStringList() << "";
        // Twenty decimal places are more than a double holds, so row a is skipped; 2.5 arrives.
        QTest::newRow("postgresql numeric too precise for a float")
            << "postgresql" << "sqlite" << "F" << "numeric(30,20)" << "float"
            << QStringList({"0.12345678901234567891|a", "2.5|b"}) << QStringList({"2.5|b"}) << QStringList({"a"})
            << "K='0.12345678901234567891'";
        QTest::newRow("postgresql microseconds")
            << "postgresql" << "sqlite" << "D" << "timestamp" << "datetime"
            << QStringList({"'2024-05-01 09:30:00.123456'|a", "'2024-05-01 09:30:00.123'|b"})
            << QStringList({"2024-05-01 09:30:00.123456|a", "2024-05-01 09:30:00.123|b"}) << QStringList() << "";
        // As the source prints it in its session's zone: offset and fraction kept.
        QTest::newRow("postgresql zone and microseconds")
            << "postgresql" << "sqlite" << "D" << "timestamptz" << "varchar(64)"
            << QStringList({"'2024-05-01 09:30:00.123456+02'|a"}) << QStringList({"as the source prints it"})
            << QStringList() << "";
        QTest::newRow("sqlite microseconds to postgresql")
            << "sqlite" << "postgresql" << "D" << "datetime" << "timestamp"
            << QStringList({"'2024-05-01 09:30:00.123456'|a", "'2024-05-01 09:30:00.123'|b"})
            << QStringList({"2024-05-01 09:30:00.123456|a", "2024-05-01 09:30:00.123|b"}) << QStringList() << "";
        // SQLite date texts in four forms arrive exactly as stored.
        QTest::newRow("sqlite date texts as they are")
            << "sqlite" << "sqlite" << "D" << "datetime" << "datetime"
            << QStringList({"'2024-05-01T09:30:00'|a", "'2024-05-01'|b", "'2024-05-01 09:30:00+02:00'|c",
                            "'2024-05-01 09:30:00.123456'|d"})
            << QStringList({"2024-05-01T09:30:00|a", "2024-05-01|b", "2024-05-01 09:30:00+02:00|c",
                            "2024-05-01 09:30:00.123456|d"})
            << QStringList() << "";
        // NaN and the infinities go where the destination holds them: SQLite
        // would store a NaN as NULL; PostgreSQL holds all three.
        QTest::newRow("postgresql NaN and infinities to sqlite")
            << "postgresql" << "sqlite" << "F" << "double precision" << "real"
            << QStringList({"'Infinity'|a", "'-Infinity'|b", "'NaN'|c", "2.5|d"})
            << QStringList({"Inf|a", "-Inf|b", "2.5|d"}) << QStringList({"c"})
            << "SQLite cannot hold NaN in a floating-point column";
        // 9e999 overflows to infinity when SQLite reads the literal, and PostgreSQL shows it as
        // Infinity.
        QTest::newRow("sqlite infinities to postgresql")
            << "sqlite" << "postgresql" << "F" << "real" << "double precision"
            << QStringList({"9e999|a", "-9e999|b", "2.5|c"}) << QStringList({"Infinity|a", "-Infinity|b", "2.5|c"})
            << QStringList() << "";
        QTest::newRow("postgresql NaN and infinities to postgresql via odbc")
            << "postgresql" << "odbc-postgresql" << "F" << "double precision" << "double precision"
            << QStringList({"'Infinity'|a", "'-Infinity'|b", "'NaN'|c", "2.5|d"})
            << QStringList({"Infinity|a", "-Infinity|b", "NaN|c", "2.5|d"}) << QStringList() << "";
        // A cut statement is never sent: the row stays, named by its key.
        QTest::newRow("sqlite NUL in a text to postgresql")
            << "sqlite" << "postgresql" << "C" << "text" << "text" << QStringList({"char(97, 0, 98)|a", "'plain'|b"})
            << QStringList({"plain|b"}) << QStringList({"a"})
            << "K='a\\0b'; column K: PostgreSQL text cannot hold a NUL byte";
        // A boolean key arrives as 1 or 0 in an int column.
        QTest::newRow("postgresql boolean key") << "postgresql" << "sqlite" << "I" << "boolean" << "int"
                                                << QStringList({"true|a", "false|b"}) << QStringList({"1|a", "0|b"})
                                                << QStringList() << "";
        QTest::newRow("boolean key into postgresql boolean")
            << "sqlite" << "postgresql" << "I" << "boolean" << "boolean" << QStringList({"1|a", "0|b"})
            << QStringList({"true|a", "false|b"}) << QStringList() << "";
    }
    // Copies two-column rows with a key k of the row's letter, deletes the copied rows in the
    // source, and compares both sides.
    void exactValues() {
        QFETCH(QString, srcKind);
        QFETCH(QString, dstKind);
        QFETCH(QString, letter);
        QFETCH(QString, srcType);
        QFETCH(QString, dstType);
        QFETCH(QStringList, rows);
        QFETCH(QStringList, expectedDest);
        QFETCH(QStringList, expectedLeft);
        QFETCH(QString, skippedKey);
        REQUIRE_SITE(sites_, srcKind);
        REQUIRE_SITE(sites_, dstKind);
        QVERIFY(setUp(srcKind, dstKind));
        // Only k's type changes from row to row; name stays varchar(20).
        exTables(QStringLiteral("k %1, name varchar(20)").arg(srcType),
                 QStringLiteral("k %1, name varchar(20)").arg(dstType));
        // The literal goes in unquoted, and the name is quoted here.
        for (const QString& r : rows)
            src_.Exec(QStringLiteral("INSERT INTO ex_src (k, name) VALUES (%1, '%2')")
                          .arg(r.section(u'|', 0, 0), r.section(u'|', 1)));
        // Prints each row as "k|name", with k cast to varchar(64) on the side being read.
        const QString printed = QStringLiteral("SELECT CAST(k AS varchar(64)) || '|' || name AS r FROM %1");
        // The expected text is taken from the source itself, and must show ".123456" followed by
        // an offset sign.
        if (expectedDest == QStringList({"as the source prints it"})) {
            expectedDest = src_.Column(printed.arg(QStringLiteral("ex_src")), QStringLiteral("r"));
            QVERIFY2(expectedDest.value(0).contains(QRegularExpression(QStringLiteral("\\.123456[+-]"))),
                     qPrintable(expectedDest.join(u' ')));
        }
        TTask t;
        // A delete write-back, so the names left in ex_src are exactly the rows that were not
        // copied.
        t.UpdSrc = QStringLiteral("2");
        t.Src = QStringLiteral("ex_src");
        t.Dest = QStringLiteral("ex_dst");
        addTask(t, {{"k", "k", letter, "1"}, {"name", "name", "C", "0"}});
        tick();
        const QStringList skipped = errors().filter(QStringLiteral("a source row was skipped"));
        // At most one skip line, and none where skippedKey is empty.
        QCOMPARE(skipped.size(), skippedKey.isEmpty() ? 0 : 1);
        if (!skippedKey.isEmpty()) QVERIFY2(skipped[0].contains(skippedKey), qPrintable(skipped[0]));
        // Skips must be the only errors.
        QVERIFY2(errors().size() == skipped.size(), qPrintable(errors().join('\n')));
        QCOMPARE(sorted(dst_.Column(printed.arg(QStringLiteral("ex_dst")), QStringLiteral("r"))), sorted(expectedDest));
        QCOMPARE(sorted(src_.Column(QStringLiteral("SELECT name FROM ex_src"), QStringLiteral("name"))), expectedLeft);
    }

    // Parameters are named by position: columns whose names differ only in
    // "$", or that are named like a parameter, get their own values.
    void parameterNamesNeverCollide_data() {
        // Both SQLite and PostgreSQL are tried on each side.
        QTest::addColumn<QString>("srcKind");
        QTest::addColumn<QString>("dstKind");
        QTest::newRow("sqlite") << "sqlite" << "sqlite";
        QTest::newRow("sqlite to postgresql") << "sqlite" << "postgresql";
        QTest::newRow("postgresql to sqlite") << "postgresql" << "sqlite";
    }
    // The column names are chosen to look like each other or like parameters, to check that each
    // keeps its own value.
    void parameterNamesNeverCollide() {
        QFETCH(QString, srcKind);
        QFETCH(QString, dstKind);
        REQUIRE_SITE(sites_, srcKind);
        REQUIRE_SITE(sites_, dstKind);
        QVERIFY(setUp(srcKind, dstKind));
        // x$y and xy differ only by "$", and hvkey1_ and p1 read like parameter names.
        const QString columns = QStringLiteral("id int, x$y varchar(20), xy varchar(20), hvkey1_ varchar(20), p1 varchar(20)");
        exTables(columns, columns);
        // Two rows; row 1 exists in the destination already (see below).
        src_.Exec(QStringLiteral("INSERT INTO ex_src VALUES (1, 'dollar', 'plain', 'own', 'first'), "
                                 "(2, 'dollar2', 'plain2', 'own2', 'first2')"));
        // Row 1 is there already: its columns are updated, row 2's inserted.
        dst_.Exec(QStringLiteral("INSERT INTO ex_dst VALUES (1, 'old', 'old', 'old', 'old')"));
        // A delete write-back, so the source ends empty once both rows land.
        TTask t;
        t.UpdSrc = QStringLiteral("2");
        t.Src = QStringLiteral("ex_src");
        t.Dest = QStringLiteral("ex_dst");
        addTask(t, {{"id", "id", "I", "1"}, {"x$y", "x$y", "C", "0"}, {"xy", "xy", "C", "0"},
                    {"hvkey1_", "hvkey1_", "C", "0"}, {"p1", "p1", "C", "0"}});
        tick();
        // No error, both rows complete, and the source empty.
        QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
        QCOMPARE(dst_.Column(QStringLiteral("SELECT x$y || '|' || xy || '|' || hvkey1_ || '|' || p1 AS r FROM ex_dst "
                                            "ORDER BY id"),
                             QStringLiteral("r")),
                 QStringList({"dollar|plain|own|first", "dollar2|plain2|own2|first2"}));
        QCOMPARE(src_.Count(QStringLiteral("ex_src")), 0);
    }

    // Names from HV_Tasks and HV_Flds are checked by the daemon before any
    // statement is built; a task with a name that is not one is not run.
    void hostileNamesAreRefused_data() {
        QTest::addColumn<QString>("srcKind");
        QTest::addColumn<QString>("dstKind");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("expected");
        // Each change runs in both directions, SQLite to PostgreSQL and back.
        for (const auto& [s, d] : {std::pair{"sqlite", "postgresql"}, std::pair{"postgresql", "sqlite"}}) {
            const QByteArray k = QByteArray(s) + " to " + d;
            // A FldTo that carries a whole statement must be refused as a column name.
            QTest::newRow(k + ", FldTo") << s << d
                                         << "UPDATE HV_Flds SET FldTo='name=1; DROP TABLE victim; --' WHERE FldTo='name'"
                                         << "8\tTask [copy] is not run: \"name=1; DROP TABLE victim; --\" is not a column name";
            // The same check for a key column's FldFrom.
            QTest::newRow(k + ", key FldFrom") << s << d
                                               << "UPDATE HV_Flds SET FldFrom='id; DROP TABLE victim' WHERE FldFrom='id'"
                                               << "8\tTask [copy] is not run: \"id; DROP TABLE victim\" is not a column name";
            // The table names from HV_Tasks are checked too.
            QTest::newRow(k + ", DestName") << s << d << "UPDATE HV_Tasks SET DestName='ts_dst; DROP TABLE victim'"
                                            << "8\tTask [copy] is not run: \"ts_dst; DROP TABLE victim\" is not a table name";
            QTest::newRow(k + ", SrcName") << s << d << "UPDATE HV_Tasks SET SrcName='victim; DROP TABLE victim'"
                                           << "8\tTask [copy] is not run: \"victim; DROP TABLE victim\" is not a table name";
            // One character outside ASCII is enough to refuse the name.
            QTest::newRow(k + ", non-ASCII column") << s << d
                                                    << "UPDATE HV_Flds SET FldTo='n\u00E4me' WHERE FldTo='name'"
                                                    << "8\tTask [copy] is not run: \"n\u00E4me\" holds the character";
            // Reserved words pass the name rule but break every statement
            // that writes them unquoted (all but SQL Server's columns).
            const auto kindName = [](const char* Kind) {
                // Reserved words are reported with the side that writes them: FldTo and DestName
                // with the destination kind, FldFrom with the source kind.
                return QByteArray(Kind) == "sqlite" ? QStringLiteral("SQLite") : QStringLiteral("PostgreSQL");
            };
            QTest::newRow(k + ", reserved FldTo") << s << d << "UPDATE HV_Flds SET FldTo='order' WHERE FldTo='name'"
                                                  << QStringLiteral("8\tTask [copy] is not run: \"order\" is a reserved word of ") + kindName(d);
            QTest::newRow(k + ", reserved FldFrom") << s << d << "UPDATE HV_Flds SET FldFrom='group' WHERE FldFrom='name'"
                                                    << QStringLiteral("8\tTask [copy] is not run: \"group\" is a reserved word of ") + kindName(s);
            QTest::newRow(k + ", reserved DestName") << s << d << "UPDATE HV_Tasks SET DestName='select'"
                                                     << QStringLiteral("8\tTask [copy] is not run: \"select\" is a reserved word of ") + kindName(d);
            // Written on purpose by the administrator, but still one statement.
            QTest::newRow(k + ", UpdSrcStr") << s << d << "UPDATE HV_Tasks SET UpdSrcStr='flag=1; DROP TABLE victim'"
                                             << "7\tSQL Error(ADOQSrc1,StrUpdSrc)";
        }
    }
    // Applies one change to the task, runs a tick, and checks the refusal and that victim still
    // exists on both sites.
    void hostileNamesAreRefused() {
        QFETCH(QString, srcKind);
        QFETCH(QString, dstKind);
        QFETCH(QString, change);
        QFETCH(QString, expected);
        REQUIRE_SITE(sites_, srcKind);
        REQUIRE_SITE(sites_, dstKind);
        QVERIFY(setUp(srcKind, dstKind));
        // A table victim on each site, which the changes try to drop.
        for (TTestSite* s : {&src_, &dst_}) {
            s->Exec(QStringLiteral("DROP TABLE IF EXISTS victim"));
            s->Exec(QStringLiteral("CREATE TABLE victim (id int)"));
        }
        insertRow(src_, "ts_src", 1, "a", "A");
        addTask(TTask{}, {{"id", "id", "I", "1"}, {"code", "code", "C", "1"}, {"name", "name", "C", "0"}});
        // The change runs on the admin database after addTask, so it alters the rows just written.
        f_.Exec(QString::fromUtf8(change.toUtf8()));
        tick();
        const QStringList errs = errors();
        // The expected line must be the first error.
        QVERIFY2(!errs.isEmpty() && errs[0].startsWith(expected), qPrintable(errs.join('\n')));
        QCOMPARE(src_.Count(QStringLiteral("victim")), 0);  // still there
        QCOMPARE(dst_.Count(QStringLiteral("victim")), 0);
        // The row was neither copied nor marked.
        QCOMPARE(sourceRows(), QStringList({"1:a:0"}));
    }

    // The write-back touches only the row it copied: a second row with the
    // same key that could not be copied stays in the source.
    void writeBackKeepsRowsNotCopied_data() {
        QTest::addColumn<QString>("srcKind");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }
    // Two source rows share key (2,b). The destination's CHECK refuses name 'B2', so only B1 can
    // land.
    void writeBackKeepsRowsNotCopied() {
        QFETCH(QString, srcKind);
        REQUIRE_SITE(sites_, srcKind);
        // destExtra puts the CHECK inside the destination's CREATE TABLE.
        QVERIFY(setUp(srcKind, "sqlite", QStringLiteral(", CHECK (name <> 'B2')")));
        insertRow(src_, "ts_src", 2, "b", "B1");
        insertRow(src_, "ts_src", 2, "b", "B2");
        TTask t;
        t.UpdSrc = QStringLiteral("2");
        addTask(t);
        tick();
        // B1 landed, and the update to B2 was refused.
        QCOMPARE(destRows(), QStringList({"2:b:B1"}));
        // Only B1 was deleted by its write-back; B2 stays in the source.
        QCOMPARE(src_.Column(QStringLiteral("SELECT name FROM ts_src"), QStringLiteral("name")), QStringList({"B2"}));
        const QStringList errs = errors();
        QCOMPARE(errs.size(), 1);
        // The one error is from the destination UPDATE, with the driver's message.
        QVERIFY2(errs[0].contains(QLatin1String("StrUpdate)")) && errs[0].contains(QLatin1String("ErrMsg = ")),
                 qPrintable(errs[0]));
    }

    // A destination UPDATE that changed no row is a failure: the source row
    // is not written back.
    void updateOfNoRowIsNoSuccess_data() {
        QTest::addColumn<QString>("dstKind");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }
    // A trigger drops every update without an error; the engine must still see that no row
    // changed.
    void updateOfNoRowIsNoSuccess() {
        QFETCH(QString, dstKind);
        REQUIRE_SITE(sites_, dstKind);
        QVERIFY(setUp("sqlite", dstKind));
        // A trigger that quietly skips every update of the destination.
        if (dst_.IsPostgres()) {
            dst_.Exec(QStringLiteral("CREATE OR REPLACE FUNCTION keep_row() RETURNS trigger AS $$ BEGIN RETURN NULL; "
                                     "END $$ LANGUAGE plpgsql"));
            dst_.Exec(QStringLiteral("CREATE TRIGGER keep BEFORE UPDATE ON ts_dst FOR EACH ROW EXECUTE FUNCTION keep_row()"));
        } else {
            dst_.Exec(QStringLiteral("CREATE TRIGGER keep BEFORE UPDATE ON ts_dst BEGIN SELECT RAISE(IGNORE); END"));
        }
        insertRow(src_, "ts_src", 1, "a", "new");
        // The destination already has key (1,a), so the engine sends an UPDATE, not an INSERT.
        insertRow(dst_, "ts_dst", 1, "a", "old");
        addTask(TTask{});
        tick();
        const QStringList errs = errors();
        QCOMPARE(errs.size(), 1);
        // Reported at level 8 as a failure of the UPDATE, saying no destination row was changed.
        QVERIFY2(errs[0].startsWith(QLatin1String("8\tDatabase: ")) && errs[0].contains(QLatin1String("StrUpdate)")) &&
                     errs[0].contains(QLatin1String("no destination row was changed")),
                 qPrintable(errs[0]));
        // The source row stays unmarked.
        QCOMPARE(sourceRows(), QStringList({"1:a:0"}));
    }

    // A source row changed between its read and its write-back is not
    // deleted: the new value goes across at the next run, nothing is lost.
    // Every column read takes part, also those without "=" (json, xml) or
    // read in another form than the database holds (long text, blobs).
    void rowChangedBeforeWriteBackIsSentNextRun_data() {
        QTest::addColumn<QString>("srcKind");
        // Empty means the column is added with no type, which SQLite allows.
        QTest::addColumn<QString>("type");     // of the source column doc
        QTest::addColumn<QString>("letter");   // FldType of doc
        QTest::addColumn<QString>("before");   // doc of row 2 when read, as SQL
        QTest::addColumn<QString>("after");    // doc of row 2 when written back, as SQL
        QTest::addColumn<QString>("shown");    // how the destination shows doc (SQLite)
        QTest::addColumn<QString>("expected"); // what it shows after the next run
        // 5000 characters; "after" adds a "y", so the length shown after the next run is 5001.
        const QString longText = QString(5000, u'x');
        QTest::newRow("sqlite varchar") << "sqlite" << "varchar(20)" << "C" << "'B1'" << "'B2'" << "doc" << "B2";
        QTest::newRow("sqlite long text, type X") << "sqlite" << "" << "X" << "'" + longText + "'"
                                                 << "'" + longText + "y'" << "length(doc)" << "5001";
        QTest::newRow("sqlite blob, type X") << "sqlite" << "" << "X" << "X'0102'" << "X'0103'" << "hex(doc)" << "0103";
        QTest::newRow("postgresql varchar") << "postgresql" << "varchar(20)" << "C" << "'B1'" << "'B2'" << "doc" << "B2";
        // jsonb with a real change of value.
        QTest::newRow("postgresql jsonb") << "postgresql" << "jsonb" << "X" << "'{\"a\": 1}'" << "'{\"a\": 2}'"
                                          << "doc" << "{\"a\": 2}";
        // json keeps its text as written, so two spaces instead of one already count as a change.
        QTest::newRow("postgresql json") << "postgresql" << "json" << "X" << "'{\"a\": 1}'" << "'{\"a\":  1}'"
                                         << "doc" << "{\"a\":  1}";
        QTest::newRow("postgresql xml") << "postgresql" << "xml" << "X" << "'<a>1</a>'" << "'<a>2</a>'" << "doc"
                                        << "<a>2</a>";
        QTest::newRow("postgresql text, type X") << "postgresql" << "text" << "X" << "'" + longText + "'"
                                                 << "'" + longText + "y'" << "length(doc)" << "5001";
    }
    // A daemon process copies while the test changes row 2 in the source, between the daemon's
    // read and its write-back.
    void rowChangedBeforeWriteBackIsSentNextRun() {
        QFETCH(QString, srcKind);
        QFETCH(QString, type);
        QFETCH(QString, letter);
        QFETCH(QString, before);
        QFETCH(QString, after);
        QFETCH(QString, shown);
        QFETCH(QString, expected);
        REQUIRE_SITE(sites_, srcKind);
        // The destination gets a doc column with no type.
        QVERIFY(setUp(srcKind, "sqlite", QStringLiteral(", doc")));
        // The source gets doc with the row's type.
        src_.Exec(QStringLiteral("ALTER TABLE ts_src ADD COLUMN doc ") + type);
        insertRow(src_, "ts_src", 1, "a", "A1");
        insertRow(src_, "ts_src", 2, "b", "B1");
        // Both rows get the "before" value.
        src_.Exec(QStringLiteral("UPDATE ts_src SET doc = %1").arg(before));
        TTask t;
        t.UpdSrc = QStringLiteral("2");
        // doc is mapped with the row's letter and is not a key.
        addTask(t, {{"id", "id", "I", "1"}, {"code", "code", "C", "1"}, {"doc", "doc", letter, "0"}});
        // Long enough for the change below to land between the two rows.
        f_.Set(QStringLiteral("DelayBetweenRecord"), QStringLiteral("3000"));
        {
            // A separate process, so the test can change the source while the daemon waits between
            // rows.
            QProcess daemon;
            startDaemon(daemon);
            // One row left means row 1 has been copied and deleted, and row 2 has been read.
            QVERIFY(waitFor([&] { return src_.Count(QStringLiteral("ts_src")) == 1; }, 60));
            // A second connection changes row 2 after the daemon read it.
            src_.Exec(QStringLiteral("UPDATE ts_src SET doc = %1 WHERE id = 2").arg(after));
            // Waits for the end of the pass, then stops the daemon with SIGTERM.
            QVERIFY(waitFor([&] { return f_.LogLines().contains(QStringLiteral("0\tService End Executing")); }, 60));
            ::kill(pid_t(daemon.processId()), SIGTERM);
            QVERIFY(daemon.waitForFinished(30000));
        }
        const QStringList warnings = errors();
        // One level-7 warning, which names row 2 by both of its keys.
        QCOMPARE(warnings.size(), 1);
        QVERIFY2(warnings[0].startsWith(QLatin1String("7\tTask [copy]: the source row (key ID='2', CODE='b') changed")),
                 qPrintable(warnings[0]));
        // Row 2 was not deleted.
        QCOMPARE(src_.Count(QStringLiteral("ts_src")), 1);

        // With no delay and the schedule cleared, one more tick carries the changed row.
        f_.Set(QStringLiteral("DelayBetweenRecord"), QStringLiteral("0"));
        f_.Exec(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=NULL"));
        tick();
        // shown reads doc in a form SQLite can print, such as length(doc) or hex(doc).
        QCOMPARE(dst_.Column(QStringLiteral("SELECT CAST(%1 AS text) AS d FROM ts_dst WHERE id = 2").arg(shown),
                             QStringLiteral("d")),
                 QStringList({expected}));
        // Now row 2 is deleted too.
        QCOMPARE(src_.Count(QStringLiteral("ts_src")), 0);
    }

    // Rows with NULL in a key column cannot be found by their key: they
    // stay in the source, and every run says how many, as a failure.
    void rowsWithNullKeyAreCounted_data() {
        QTest::addColumn<QString>("srcKind");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }
    // One NULL id and one NULL code: both rows stay, and the run counts as failed.
    void rowsWithNullKeyAreCounted() {
        QFETCH(QString, srcKind);
        REQUIRE_SITE(sites_, srcKind);
        QVERIFY(setUp(srcKind, "sqlite"));
        insertRow(src_, "ts_src", 1, "a", "A");
        // A NULL in either key column is enough to hold a row back.
        src_.Exec(QStringLiteral("INSERT INTO ts_src (id, code, name) VALUES (NULL, 'b', 'B'), (3, NULL, 'C')"));
        addTask(TTask{}, {{"id", "id", "I", "1"}, {"code", "code", "C", "1"}, {"name", "name", "C", "0"}});
        QProcess daemon;
        // --once runs one pass and exits with its result.
        startDaemon(daemon, {QStringLiteral("--once")});
        QVERIFY(daemon.waitForFinished(60000));
        // Not a plain success: the rows left are a failure of the run.
        QCOMPARE(daemon.exitCode(), 1);
        const QStringList errs = errors();
        // One line counts both rows together.
        QCOMPARE(errs.size(), 1);
        QVERIFY2(errs[0].startsWith(QLatin1String("8\tTask [copy]: 2 source rows have NULL in a key column")),
                 qPrintable(errs[0]));
        QCOMPARE(destRows(), QStringList({"1:a:A"}));
        QCOMPARE(src_.Column(QStringLiteral("SELECT name FROM ts_src WHERE flag = 0 ORDER BY name"),
                             QStringLiteral("name")),
                 QStringList({"B", "C"}));
        TDbQuery runs(&f_.Admin);
        runs.SetSql(QStringLiteral("SELECT RowsSkipped, Outcome FROM HV_TaskRuns WHERE TaskID > 0"));
        runs.Open();
        // RowsSkipped is 2, and Outcome 2 is what runOutcomes prints as "failed".
        QCOMPARE(runs.FieldAsInteger(QStringLiteral("RowsSkipped")), 2);
        QCOMPARE(runs.FieldAsInteger(QStringLiteral("Outcome")), 2);
    }

    // A write-back that sets a key column would give every copied row
    // another key: the daemon refuses the task, whatever the spelling.
    void writeBackAssigningAKeyIsRefused_data() {
        QTest::addColumn<QString>("updSrcStr");
        // An empty column means the task must run.
        QTest::addColumn<QString>("column");  // the key named in the refusal; empty: the task runs
        // A plain key name.
        QTest::newRow("bare") << "id='0'" << "ID";
        // Quoted and in mixed case, it is still named CODE in the refusal.
        QTest::newRow("second of two, quoted") << "flag=1, \"Code\"='x'" << "CODE";
        // Brackets and blanks around the name.
        QTest::newRow("bracketed, blanks") << " [ID] = 5" << "ID";
        // Qualified by the table name.
        QTest::newRow("qualified") << "ts_src.code='z'" << "CODE";
        // Key names inside a quoted value are not assignments.
        QTest::newRow("key name in a value") << "flag=1, name='id=3, code=4'" << "";
        // Key names inside a function call on the right-hand side are not refused.
        QTest::newRow("key name in a function") << "flag=coalesce(id, 1)" << "";
    }
    // Runs the task with each write-back text and checks whether it is refused or run.
    void writeBackAssigningAKeyIsRefused() {
        QFETCH(QString, updSrcStr);
        QFETCH(QString, column);
        QVERIFY(setUp("sqlite", "sqlite"));
        insertRow(src_, "ts_src", 1, "a", "A");
        TTask t;
        t.UpdSrcStr = updSrcStr;
        addTask(t, {{"id", "id", "I", "1"}, {"code", "code", "C", "1"}, {"name", "name", "C", "0"}});
        tick();
        const QStringList errs = errors();
        // An allowed text: no error, and the row is copied.
        if (column.isEmpty()) {
            QVERIFY2(errs.isEmpty(), qPrintable(errs.join('\n')));
            QCOMPARE(destRows(), QStringList({"1:a:A"}));
            return;
        }
        // A refused task: one line naming the key in upper case, nothing copied, nothing marked.
        QCOMPARE(errs.size(), 1);
        QVERIFY2(errs[0].startsWith(QStringLiteral("8\tTask [copy] is not run: the source write-back (UpdSrcStr) "
                                                   "assigns the key column %1")
                                        .arg(column)),
                 qPrintable(errs[0]));
        QVERIFY(destRows().isEmpty());
        QCOMPARE(sourceRows(), QStringList({"1:a:0"}));
    }

    // A refill whose statement fails is undone whole: the destination keeps
    // its rows and nothing is written back.
    void failedRefillIsUndone_data() {
        QTest::addColumn<QString>("dstKind");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }
    // A refill that fails partway through must leave the destination as it was before.
    void failedRefillIsUndone() {
        QFETCH(QString, dstKind);
        REQUIRE_SITE(sites_, dstKind);
        // must is NOT NULL and unmapped, so every INSERT of the refill fails.
        QVERIFY(setUp("sqlite", dstKind, QStringLiteral(", must int NOT NULL")));
        dst_.Exec(QStringLiteral("INSERT INTO ts_dst (id, code, name, must) VALUES (5, 'e', 'E', 1)"));
        insertRow(src_, "ts_src", 1, "a", "A");
        insertRow(src_, "ts_src", 2, "b", "B");
        TTask t;
        // Mode 2 empties the destination first and then inserts.
        t.Mode = 2;
        addTask(t);
        tick();
        // Row 5, which the refill would have deleted, is still there.
        QCOMPARE(destRows(), QStringList({"5:e:E"}));
        QCOMPARE(sourceRows(), QStringList({"1:a:0", "2:b:0"}));
        const QStringList errs = errors();
        // The INSERT failure first, then the line saying the refill was undone.
        QCOMPARE(errs.size(), 2);
        QVERIFY2(errs[0].contains(QLatin1String("StrInsert)")), qPrintable(errs[0]));
        QVERIFY2(errs[1].startsWith(QLatin1String("8\tTask [copy]: the refill was undone")), qPrintable(errs[1]));
    }

    // A refill is one transaction: a daemon killed while it inserts leaves
    // the destination as it was, and the next run refills it whole.
    void killedRefillLeavesDestinationWhole() {
        // Kills the daemon in the middle of a refill and checks that nothing of it stays.
        REQUIRE_SITE(sites_, QStringLiteral("postgresql"));
        QVERIFY(setUp("sqlite", "postgresql"));
        // 300 source rows named 'new i', and 300 destination rows named 'old i'.
        src_.Exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                                 "INSERT INTO ts_src (id, code, name) SELECT i, 'c', 'new ' || i FROM n"));
        dst_.Exec(QStringLiteral("INSERT INTO ts_dst (id, code, name) SELECT i, 'c', 'old ' || i "
                                 "FROM generate_series(1, 300) AS i"));
        // Each insert takes a while, so the kill lands inside the refill.
        dst_.Exec(QStringLiteral("CREATE OR REPLACE FUNCTION slow_row() RETURNS trigger AS $$ BEGIN "
                                 "PERFORM pg_sleep(0.02); RETURN NEW; END $$ LANGUAGE plpgsql"));
        // Each insert waits 0.02 s, so the 300 inserts take at least 6 s.
        dst_.Exec(QStringLiteral("CREATE TRIGGER slow BEFORE INSERT ON ts_dst FOR EACH ROW EXECUTE FUNCTION slow_row()"));
        TTask t;
        t.Mode = 2;
        addTask(t, {{"id", "id", "I", "1"}, {"code", "code", "C", "1"}, {"name", "name", "C", "0"}});
        {
            QProcess daemon;
            startDaemon(daemon);
            // Inside the refill once the daemon's session holds the table.
            QVERIFY(waitFor([&] {
                return dst_.Column(QStringLiteral("SELECT count(*) AS n FROM pg_locks l JOIN pg_class c ON c.oid = "
                                                  "l.relation WHERE c.relname = 'ts_dst' AND l.mode = "
                                                  "'RowExclusiveLock' AND l.pid <> pg_backend_pid()"),
                                   QStringLiteral("n")) != QStringList({"0"});
            }, 60));
            // Half a second more, so some inserts have happened before the kill.
            QTest::qWait(500);
            ::kill(pid_t(daemon.processId()), SIGKILL);
            daemon.waitForFinished();
        }
        // The server rolls the dead session back.
        QVERIFY(waitFor([&] {
            return dst_.Column(QStringLiteral("SELECT count(*) AS n FROM pg_locks l JOIN pg_class c ON c.oid = "
                                              "l.relation WHERE c.relname = 'ts_dst' AND l.pid <> pg_backend_pid()"),
                               QStringLiteral("n")) == QStringList({"0"});
        }, 30));
        // All 300 rows are still the old ones.
        QCOMPARE(dst_.Column(QStringLiteral("SELECT count(*) AS n FROM ts_dst WHERE name LIKE 'old %'"),
                             QStringLiteral("n")),
                 QStringList({"300"}));
        QCOMPARE(dst_.Count(QStringLiteral("ts_dst")), 300);
        // Nothing was marked, so every row goes again at the next run.
        QCOMPARE(src_.Column(QStringLiteral("SELECT count(*) AS n FROM ts_src WHERE flag = 1"), QStringLiteral("n")),
                 QStringList({"0"}));

        // Without the trigger, the next run finishes quickly.
        dst_.Exec(QStringLiteral("DROP TRIGGER slow ON ts_dst"));
        // Resets both the schedule and CurrentStatus of the task before the next tick.
        f_.Exec(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=NULL, CurrentStatus=0"));
        tick();
        QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
        // Every row is now 'new ' followed by its id, with no duplicates.
        QCOMPARE(dst_.Column(QStringLiteral("SELECT count(*) AS n FROM ts_dst WHERE name = 'new ' || id"),
                             QStringLiteral("n")),
                 QStringList({"300"}));
        QCOMPARE(dst_.Count(QStringLiteral("ts_dst")), 300);
        QCOMPARE(src_.Column(QStringLiteral("SELECT count(*) AS n FROM ts_src WHERE flag = 1"), QStringLiteral("n")),
                 QStringList({"300"}));
    }

    // Rows go into the destination in transactions of BatchRows rows, or of
    // one row when BatchMillis is used up at once; each row still arrives
    // once and is marked once.
    void rowsAreCommittedInBatches_data() {
        QTest::addColumn<QString>("batchRows");
        QTest::addColumn<QString>("batchMillis");
        QTest::addColumn<QString>("batchBytes");
        QTest::addColumn<int>("nameLength");
        QTest::addColumn<int>("transactions");
        // 250 rows in batches of 100 make 100 + 100 + 50: three transactions.
        QTest::newRow("batches of 100") << "100" << "600000" << "" << 0 << 3;
        // BatchRows 1 gives one transaction per row: 250.
        QTest::newRow("one row each") << "1" << "600000" << "" << 0 << 250;
        // BatchMillis 0 ends each batch after one row, whatever BatchRows says.
        QTest::newRow("no time for more") << "1000" << "0" << "" << 0 << 250;
        // About 330 bytes a row (texts count twice): 199 rows reach 64 kB,
        // where BatchRows alone would take all 250 at once.
        QTest::newRow("batches of 64 kB") << "1000" << "600000" << "65536" << 150 << 2;
    }
    // Counts the destination transactions through a trigger, then checks that each row arrives and
    // is marked once.
    void rowsAreCommittedInBatches() {
        QFETCH(QString, batchRows);
        QFETCH(QString, batchMillis);
        QFETCH(QString, batchBytes);
        QFETCH(int, nameLength);
        QFETCH(int, transactions);
        REQUIRE_SITE(sites_, QStringLiteral("postgresql"));
        QVERIFY(setUp("sqlite", "postgresql"));
        // zeroblob(n) gives n zero bytes, and hex gives 2n "0" characters, of which substr keeps
        // n. So with nameLength 150, row 7 is named "row 7" followed by 150 zeros.
        src_.Exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 250) "
                                 "INSERT INTO ts_src (id, code, name) SELECT i, 'c', 'row ' || i || "
                                 "substr(hex(zeroblob(%1)), 1, %1) FROM n")
                      .arg(nameLength));
        // BatchBytes is set only in the 64 kB row.
        if (!batchBytes.isEmpty()) f_.Set(QStringLiteral("BatchBytes"), batchBytes);
        // Every inserted row notes the transaction it came in.
        dst_.Exec(QStringLiteral("DROP TABLE IF EXISTS ts_tx"));
        // One row per destination insert, with the id of the transaction that did the insert.
        dst_.Exec(QStringLiteral("CREATE TABLE ts_tx (tx bigint)"));
        dst_.Exec(QStringLiteral("CREATE OR REPLACE FUNCTION note_tx() RETURNS trigger AS $$ BEGIN "
                                 "INSERT INTO ts_tx VALUES (txid_current()); RETURN NEW; END $$ LANGUAGE plpgsql"));
        dst_.Exec(QStringLiteral("CREATE TRIGGER note AFTER INSERT ON ts_dst FOR EACH ROW EXECUTE FUNCTION note_tx()"));
        f_.Set(QStringLiteral("BatchRows"), batchRows);
        f_.Set(QStringLiteral("BatchMillis"), batchMillis);
        addTask(TTask{}, {{"id", "id", "I", "1"}, {"code", "code", "C", "1"}, {"name", "name", "C", "0"}});
        tick();
        QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
        // The number of distinct transaction ids is the number of transactions that inserted rows.
        QCOMPARE(dst_.Column(QStringLiteral("SELECT count(DISTINCT tx) AS n FROM ts_tx"), QStringLiteral("n")),
                 QStringList({QString::number(transactions)}));
        // The name must match the one built in the source, including the nameLength zeros.
        QCOMPARE(dst_.Column(QStringLiteral("SELECT count(*) AS n FROM ts_dst WHERE name = 'row ' || id || "
                                            "repeat('0', %1)")
                                 .arg(nameLength),
                             QStringLiteral("n")),
                 QStringList({"250"}));
        QCOMPARE(src_.Column(QStringLiteral("SELECT count(*) AS n FROM ts_src WHERE flag = 1"), QStringLiteral("n")),
                 QStringList({"250"}));
        // Dropped here, since setUp drops only ts_src and ts_dst.
        dst_.Exec(QStringLiteral("DROP TABLE ts_tx"));
    }

    // The source is read a batch at a time while earlier batches are written
    // back: each row arrives once and is read once, also where SQLite reads
    // each batch anew after the last key read, by a text key that sorts
    // otherwise without regard to case, or by two columns.
    void deletesWhileReadingArriveOnce_data() {
        QTest::addColumn<QString>("srcKind");
        QTest::addColumn<QString>("updSrc");
        // Space-separated; each of id and code is a key when it is named here.
        QTest::addColumn<QString>("keys");  // the key columns, of id, code
        QTest::newRow("sqlite") << "sqlite" << "2" << "id code";
        QTest::newRow("postgresql") << "postgresql" << "2" << "id code";
        QTest::newRow("sqlite, two keys, marked") << "sqlite" << "1" << "id code";
        QTest::newRow("sqlite, a text key without case, marked") << "sqlite" << "1" << "code";
        QTest::newRow("sqlite, a text key without case") << "sqlite" << "2" << "code";
    }
    void deletesWhileReadingArriveOnce() {
        QFETCH(QString, srcKind);
        QFETCH(QString, updSrc);
        QFETCH(QString, keys);
        REQUIRE_SITE(sites_, srcKind);
        QVERIFY(setUp(srcKind, "sqlite"));
        // On SQLite the source code column is recreated with COLLATE NOCASE.
        if (!src_.IsPostgres()) {
            // Upper and lower case alternate: case-blind order is not byte order.
            src_.Exec(QStringLiteral("DROP TABLE ts_src"));
            src_.Exec(tableDdl(src_, QStringLiteral("ts_src"), true).replace(
                QStringLiteral("code varchar(200)"), QStringLiteral("code varchar(200) COLLATE NOCASE")));
        }
        // Codes alternate: 'K1', 'k2', 'K3', and so on. Byte order puts every 'K' before every
        // 'k', so 'K3' comes before 'k2', while case-blind order puts 'k2' first.
        src_.Exec(QStringLiteral("INSERT INTO ts_src (id, code, name) SELECT i, CASE WHEN i % 2 = 0 THEN 'k' ELSE 'K' "
                                 "END || i, 'row ' || i FROM (WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                                 "FROM n WHERE i < 100) SELECT i FROM n) AS s"));
        // 100 rows in batches of 7 give 14 full batches and one of 2.
        f_.Set(QStringLiteral("BatchRows"), QStringLiteral("7"));
        TTask t;
        t.UpdSrc = updSrc;
        // "1" for a column named in keys, "0" for the others.
        const auto key = [&](const char* Name) { return keys.split(u' ').contains(QLatin1String(Name)) ? "1" : "0"; };
        const qint64 task =
            addTask(t, {{"id", "id", "I", key("id")}, {"code", "code", "C", key("code")}, {"name", "name", "C", "0"}});
        tick();
        QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
        // 100 distinct ids, each with the name it had in the source.
        QCOMPARE(dst_.Column(QStringLiteral("SELECT count(DISTINCT id) AS n FROM ts_dst WHERE name = 'row ' || id"),
                             QStringLiteral("n")),
                 QStringList({"100"}));
        QCOMPARE(dst_.Count(QStringLiteral("ts_dst")), 100);
        // A delete empties the source, and a mark keeps all 100 rows.
        QCOMPARE(src_.Count(QStringLiteral("ts_src")), updSrc == u"2" ? 0 : 100);
        TDbQuery q(&f_.Admin);
        q.SetSql(QStringLiteral("SELECT RowsRead, RowsWrittenBack FROM HV_TaskRuns WHERE TaskID=:t"));
        q.ParamLargeInt(QStringLiteral("t"), task);
        q.Open();
        // HV_TaskRuns counts 100 rows read and 100 written back: none twice.
        QCOMPARE(q.FieldAsInteger(QStringLiteral("RowsRead")), 100);
        QCOMPARE(q.FieldAsInteger(QStringLiteral("RowsWrittenBack")), 100);
    }

    // A shop program writes to its rollback-journal SQLite database every
    // 50 ms while the daemon copies it: the daemon's reads end before each
    // batch is applied, so the shop never waits longer than a batch, and a
    // final run leaves the destination equal to the source.
    // The source is the table itself, or a view of its unflagged rows as
    // change tracking makes (marked through its INSTEAD OF trigger).
    void shopWritesWhileTaskRuns_data() {
        QTest::addColumn<bool>("throughView");
        QTest::newRow("table") << false;
        QTest::newRow("view of the changed rows") << true;
    }
    // A second writer uses the source while the daemon runs; the writer must never fail, and a
    // final run must catch up.
    void shopWritesWhileTaskRuns() {
        QFETCH(bool, throughView);
        QVERIFY(setUp("sqlite", "sqlite"));
        QCOMPARE(src_.Column(QStringLiteral("PRAGMA journal_mode=DELETE"), QStringLiteral("journal_mode")),
                 QStringList({"delete"}));
        src_.Exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                                 "INSERT INTO ts_src (id, code, name) SELECT i, 'c', 'row ' || i FROM n"));
        // Batches of 50 rows, so 3000 rows take 60 batches.
        f_.Set(QStringLiteral("BatchRows"), QStringLiteral("50"));
        // A pause after each batch: the task lasts for seconds whatever the machine.
        f_.Set(QStringLiteral("DelayBetweenRecord"), QStringLiteral("1"));
        TTask task;
        // The view shows the unmarked rows. Its INSTEAD OF trigger copies NEW.flag to the table
        // row with the same id and code, so "flag=1" through the view marks the table.
        if (throughView) {
            src_.Exec(QStringLiteral("DROP VIEW IF EXISTS ts_changed"));
            src_.Exec(QStringLiteral("CREATE VIEW ts_changed AS SELECT * FROM ts_src WHERE flag = 0"));
            src_.Exec(QStringLiteral("CREATE TRIGGER ts_changed_mark INSTEAD OF UPDATE ON ts_changed BEGIN "
                                     "UPDATE ts_src SET flag = NEW.flag WHERE id = OLD.id AND code = OLD.code; END"));
            task.Src = QStringLiteral("ts_changed");
        }
        addTask(task, {{"id", "id", "I", "1"}, {"code", "code", "C", "1"}, {"name", "name", "C", "0"}});

        // Shared with the writer thread, so they are atomic.
        std::atomic<int> writes = 0, failures = 0;
        {
            // The writer has its own sqlite3 handle on the source file, apart from src_. At the
            // end of the block, jthread asks it to stop and joins it.
            std::jthread shop([&, file = QFile::encodeName(sites_.SqliteFile(QStringLiteral("src")))](
                                  std::stop_token stop) {
                sqlite3* db = nullptr;
                // A failed open counts as a failure.
                if (sqlite3_open(file.constData(), &db) != SQLITE_OK) ++failures;
                // The shop waits a second for a lock, then its write fails.
                sqlite3_busy_timeout(db, 1000);
                // Odd n inserts a new row with id 100000 + n. Even n resets a row to flag 0 with a
                // new name, n * 7 % 3000 + 1; for example, n = 2 gives row 15.
                for (int n = 1; !stop.stop_requested(); ++n) {
                    // New rows and changed ones, each committed on its own.
                    const QByteArray sql =
                        n % 2 ? QByteArray("INSERT INTO ts_src (id, code, name) VALUES (%1, 'c', 'new')").replace("%1", QByteArray::number(100000 + n))
                              : QByteArray("UPDATE ts_src SET name = 'changed', flag = 0 WHERE id = %1").replace("%1", QByteArray::number(n * 7 % 3000 + 1));
                    // Each statement commits on its own.
                    if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK) ++failures;
                    ++writes;
                    // The writer pauses 50 ms between writes.
                    std::this_thread::sleep_for(std::chrono::milliseconds(50));
                }
                sqlite3_close(db);
            });
            QProcess daemon;
            // --once: a single pass while the writer is running.
            startDaemon(daemon, {QStringLiteral("--once")});
            QVERIFY(daemon.waitForFinished(120000));
        }
        // No write waited past its timeout.
        QCOMPARE(failures.load(), 0);
        // The writer ran the whole time, with more than 10 writes.
        QVERIFY(writes > 10);
        // The daemon's log reports no lock either.
        QVERIFY2(f_.LogLines().filter(QStringLiteral("locked")).isEmpty(),
                 qPrintable(f_.LogLines().filter(QStringLiteral("locked")).join('\n')));
        // A final pass with no writer must reach the source's state.
        f_.Exec(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=NULL"));
        QProcess daemon;
        startDaemon(daemon, {QStringLiteral("--once")});
        QVERIFY(daemon.waitForFinished(120000));
        QCOMPARE(daemon.exitCode(), 0);
        // Every source row, changed or new, arrives with its latest name.
        QCOMPARE(destRows(), src_.Column(QStringLiteral("SELECT id || ':' || code || ':' || name AS r FROM ts_src "
                                                        "ORDER BY id, code"),
                                         QStringLiteral("r")));
    }

    // A daemon killed at any moment and started again converges: a row marked
    // in the source is always in the destination, and in the end all arrive,
    // each once: a kill between a batch's commit and its write-back only
    // sends its rows again.
    void killedDaemonConverges_data() {
        QTest::addColumn<QString>("batchRows");
        QTest::newRow("one row a transaction") << "1";
        QTest::newRow("batches of 50") << "50";
        // Empty leaves BatchRows unset.
        QTest::newRow("default batches") << "";
    }
    // Kills the daemon after 200 marks, starts it again, and checks that marked rows are always in
    // the destination and every row is there once.
    void killedDaemonConverges() {
        QFETCH(QString, batchRows);
        // Set after init's Install, so the value holds for both daemon runs of this test.
        if (!batchRows.isEmpty()) f_.Set(QStringLiteral("BatchRows"), batchRows);
        QVERIFY(setUp("sqlite", "sqlite"));
        src_.Exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                                 "INSERT INTO ts_src (id, code, name) SELECT i, 'c', 'row ' || i FROM n"));
        addTask(TTask{}, {{"id", "id", "I", "1"}, {"code", "code", "C", "1"}, {"name", "name", "C", "0"}});
        // The ids of the source rows marked so far.
        const auto flagged = [&] {
            return src_.Column(QStringLiteral("SELECT id FROM ts_src WHERE flag=1 ORDER BY id"), QStringLiteral("id"));
        };
        // True when every marked id is in the destination with its name: marked implies copied.
        const auto arrivedAllFlagged = [&] {
            const QStringList arrived =
                dst_.Column(QStringLiteral("SELECT id FROM ts_dst WHERE name = 'row ' || id"), QStringLiteral("id"));
            const QSet<QString> have(arrived.begin(), arrived.end());
            for (const QString& id : flagged())
                if (!have.contains(id)) return false;
            return true;
        };
        // Round 0 kills with SIGKILL after 200 marks. Round 1 starts again and stops with SIGTERM
        // once all 1000 are marked. Each round waits at most 90 s.
        for (int round = 0; round < 2; ++round) {
            QProcess daemon;
            startDaemon(daemon);
            QElapsedTimer t;
            t.start();
            const qsizetype target = round == 0 ? 200 : 1000;
            while (flagged().size() < target && t.elapsed() < 90000) QTest::qWait(20);
            if (round == 0) {
                ::kill(pid_t(daemon.processId()), SIGKILL);
                daemon.waitForFinished();
                // Killed after at least 200 marks, and no marked row is missing.
                QVERIFY(flagged().size() >= 200);
                QVERIFY(arrivedAllFlagged());
            } else {
                ::kill(pid_t(daemon.processId()), SIGTERM);
                QVERIFY(daemon.waitForFinished(30000));
                // All 1000 rows are marked and present, and the destination has 1000 rows, so the
                // rows sent again after the kill were not duplicated.
                QCOMPARE(flagged().size(), 1000);
                QVERIFY(arrivedAllFlagged());
                QCOMPARE(dst_.Count(QStringLiteral("ts_dst")), 1000);
            }
        }
    }

    // Batches by sets give what the row-by-row engine gives, also where the
    // database matches keys the client cannot tell apart (a case-blind or a
    // padded key, a number held as text, the same key twice) and where a row
    // fails inside an INSERT of many rows.
    void setBatchesMatchRowByRow_data() {
        QTest::addColumn<QString>("dstKind");
        QTest::addColumn<QString>("codeType");  // the destination's key column "code"
        QTest::addColumn<QString>("nameType");
        QTest::addColumn<int>("mode");
        // A name written as "NULL" is inserted as NULL.
        QTest::addColumn<QStringList>("source");  // "id|code|name"; name "NULL" is NULL
        QTest::addColumn<QStringList>("dest");    // before the run
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("errorCount");
        // False leaves id, a whole number, as the only key.
        QTest::addColumn<bool>("codeIsKey");  // else the whole-number id alone is the key
        const QString text = QStringLiteral("varchar(20)");
        const QStringList mixed = {"1|a|A", "2|b|B", "3|c|C"};
        const QStringList held = {"2|b|old", "5|e|E"};
        // Modes 0 and 1 must give the same destination here.
        for (const int mode : {0, 1})
            QTest::newRow(qPrintable(QStringLiteral("mode %1, some rows held").arg(mode)))
                << "postgresql" << text << text << mode << mixed << held
                << QStringList({"1:a:A", "2:b:B", "3:c:C", "5:e:E"}) << 0 << true;
        QTest::newRow("mode 3, some rows held") << "postgresql" << text << text << 3 << mixed << held
                                                << QStringList({"5:e:E"}) << 0 << true;
        // One key twice in the source: the later row's name wins.
        QTest::newRow("same key twice") << "sqlite" << text << text << 0 << QStringList({"1|a|A1", "1|a|A2", "2|b|B"})
                                        << QStringList() << QStringList({"1:a:A2", "2:b:B"}) << 0 << true;
        // Under NOCASE, the held key 'A' matches the source's 'a'. The row keeps its code 'A' and
        // gets the new name.
        QTest::newRow("case-blind key held") << "sqlite" << "varchar(20) COLLATE NOCASE" << text << 0
                                             << QStringList({"1|a|new", "3|c|C"}) << QStringList({"1|A|old"})
                                             << QStringList({"1:A:new", "3:c:C"}) << 0 << true;
        // Added in key order: SQLite sources are read in key order.
        QTest::newRow("case-blind keys in one batch") << "sqlite" << "varchar(20) COLLATE NOCASE" << text << 0
                                                      << QStringList({"1|A|one", "1|a|two"}) << QStringList()
                                                      << QStringList({"1:A:two"}) << 0 << true;
        // char(10) pads 'a' with blanks, and the key must still match.
        QTest::newRow("padded key held") << "postgresql" << "char(10)" << text << 0
                                         << QStringList({"1|a|new", "3|c|C"}) << QStringList({"1|a|old"})
                                         << QStringList({"1:a:new", "3:c:C"}) << 0 << true;
        // In an integer column, '01' and '1' are both stored as 1, so the two source rows hit one
        // key and 'y' wins.
        QTest::newRow("number held as text") << "sqlite" << "integer" << text << 0 << QStringList({"1|01|x", "1|1|y"})
                                             << QStringList() << QStringList({"1:1:y"}) << 0 << true;
        // Row 2's NULL name breaks the NOT NULL column. The other rows of the same INSERT must
        // still land, with one error.
        for (const QString& kind : {QStringLiteral("sqlite"), QStringLiteral("postgresql")})
            QTest::newRow(qPrintable(QStringLiteral("a row fails in a many-row insert into ") + kind))
                << kind << text << "varchar(20) NOT NULL" << 0 << QStringList({"1|a|A", "2|b|NULL", "3|c|C"})
                << QStringList({"5|e|E"}) << QStringList({"1:a:A", "3:c:C", "5:e:E"}) << 1 << true;
        // With id as the only key, the second row with id 1 replaces the first.
        QTest::newRow("same whole-number key twice")
            << "sqlite" << text << text << 0 << QStringList({"1|a|A1", "1|b|A2", "2|c|B"}) << QStringList()
            << QStringList({"1:b:A2", "2:c:B"}) << 0 << false;
        // 2^53 and 2^53 + 1 are one double, and both rows must still arrive apart.
        QTest::newRow("whole-number keys a double cannot tell apart")
            << "sqlite" << text << text << 0 << QStringList({"9007199254740992|a|x", "9007199254740993|b|y"})
            << QStringList() << QStringList({"9007199254740992:a:x", "9007199254740993:b:y"}) << 0 << false;
        // A destination id of 2.5 is none of the source keys and is left alone.
        QTest::newRow("a fraction held beside whole-number keys")
            << "sqlite" << text << text << 0 << QStringList({"2|b|B", "3|c|C"}) << QStringList({"2.5|x|old"})
            << QStringList({"2:b:B", "2.5:x:old", "3:c:C"}) << 0 << false;
        // Held ids 0 and 8: 0 is replaced, 8 stays.
        QTest::newRow("whole-number keys, some held")
            << "sqlite" << text << text << 0 << QStringList({"-8999999999999999|a|A", "0|b|B", "7|c|C"})
            << QStringList({"0|z|old", "8|y|Y"})
            << QStringList({"-8999999999999999:a:A", "0:b:B", "7:c:C", "8:y:Y"}) << 0 << false;
    }
    // Runs each case with BatchRows 1 and with BatchRows 1000, and requires the same destination,
    // source and errors from both.
    void setBatchesMatchRowByRow() {
        QFETCH(QString, dstKind);
        QFETCH(QString, codeType);
        QFETCH(QString, nameType);
        QFETCH(int, mode);
        QFETCH(QStringList, source);
        QFETCH(QStringList, dest);
        QFETCH(QStringList, expected);
        QFETCH(int, errorCount);
        QFETCH(bool, codeIsKey);
        REQUIRE_SITE(sites_, dstKind);
        // A key with a point is inserted as a literal, so it stays a fraction. Any other key goes
        // through insertRow, with "NULL" as a null name.
        const auto add = [](TTestSite& site, const QString& table, const QString& row) {
            const QString name = row.section(u'|', 2);
            if (row.section(u'|', 0, 0).contains(u'.')) {
                // A fraction where whole numbers are the key.
                site.Exec(QStringLiteral("INSERT INTO %1 (id, code, name) VALUES (%2, '%3', '%4')")
                              .arg(table, row.section(u'|', 0, 0), row.section(u'|', 1, 1), name));
                return;
            }
            insertRow(site, table, row.section(u'|', 0, 0).toLongLong(), row.section(u'|', 1, 1),
                      name == u"NULL" ? QString() : name);
        };
        // BatchRows 1 takes the rows one by one, each with its own count.
        QStringList outcome[2];
        // Each pass starts from a fresh fixture and fresh tables.
        for (const QString& batchRows : {QStringLiteral("1"), QStringLiteral("1000")}) {
            f_.Install();
            f_.ClearLog();
            f_.Set(QStringLiteral("BatchRows"), batchRows);
            QVERIFY(setUp("sqlite", dstKind));
            // The destination is remade with the case's column types.
            dst_.Exec(QStringLiteral("DROP TABLE ts_dst"));
            dst_.Exec(QStringLiteral("CREATE TABLE ts_dst (id bigint, code %1, name %2)").arg(codeType, nameType));
            for (const QString& row : source) add(src_, QStringLiteral("ts_src"), row);
            for (const QString& row : dest) add(dst_, QStringLiteral("ts_dst"), row);
            TTask t;
            t.Mode = mode;
            addTask(t, {{"id", "id", "I", "1"}, {"code", "code", "C", codeIsKey ? "1" : "0"}, {"name", "name", "C", "0"}});
            tick();
            QCOMPARE(destRows(), expected);
            QCOMPARE(errors().size(), errorCount);
            // outcome[0] is BatchRows 1 and outcome[1] is BatchRows 1000; each keeps the
            // destination, the source and the errors.
            outcome[batchRows == u"1" ? 0 : 1] = destRows() + sourceRows() + errors();
        }
        QCOMPARE(outcome[1], outcome[0]);
    }

    // Values go through an INSERT of many rows exactly as through one row
    // each, and the write-back (a delete by every value) finds each row.
    void setBatchesCarryExactValues_data() {
        QTest::addColumn<QString>("srcKind");
        QTest::addColumn<QString>("dstKind");
        QTest::addColumn<QString>("letter");
        QTest::addColumn<QString>("srcType");
        QTest::addColumn<QString>("dstType");
        QTest::addColumn<QString>("printed");     // the destination value of column v as text
        QTest::addColumn<QStringList>("values");  // SQL literals, one row each
        // One row per literal, with ids from 1.
        QTest::addColumn<QStringList>("expected");
        // A NULL is printed as "NULL", so it is not confused with an empty text.
        const QString plain = QStringLiteral("COALESCE(CAST(v AS varchar(60)), 'NULL')");
        QTest::newRow("hostile texts") << "sqlite" << "postgresql" << "C" << "varchar(60)" << "varchar(60)" << plain
                                       << QStringList({"'x'' OR ''1''=''1'", "'''); DROP TABLE ex_dst; --'",
                                                       "':P1 :P2 ?'", "'$1'", "NULL", "''"})
                                       << QStringList({"x' OR '1'='1", "'); DROP TABLE ex_dst; --", ":P1 :P2 ?",
                                                       "$1", "NULL", ""});
        QTest::newRow("numeric(38,10) as text") << "postgresql" << "sqlite" << "C" << "numeric(38,10)" << "varchar(60)"
                                                << plain
                                                << QStringList({"1234567890123456789012345678.1234567890",
                                                                "-0.0000000001", "NULL"})
                                                << QStringList({"1234567890123456789012345678.1234567890",
                                                                "-0.0000000001", "NULL"});
        QTest::newRow("microseconds") << "postgresql" << "sqlite" << "D" << "timestamp" << "datetime" << plain
                                      << QStringList({"'2024-05-01 09:30:00.123456'", "NULL"})
                                      << QStringList({"2024-05-01 09:30:00.123456", "NULL"});
        QTest::newRow("microseconds into postgresql")
            << "sqlite" << "postgresql" << "D" << "datetime" << "timestamp" << plain
            << QStringList({"'2024-05-01 09:30:00.123456'", "NULL"})
            << QStringList({"2024-05-01 09:30:00.123456", "NULL"});
        QTest::newRow("booleans") << "postgresql" << "sqlite" << "I" << "boolean" << "int" << plain
                                  << QStringList({"true", "false", "NULL"}) << QStringList({"1", "0", "NULL"});
        QTest::newRow("booleans into postgresql") << "sqlite" << "postgresql" << "I" << "boolean" << "boolean" << plain
                                                  << QStringList({"1", "0", "NULL"})
                                                  << QStringList({"true", "false", "NULL"});
        // SQLite's hex prints upper case, and PostgreSQL's encode lower case.
        QTest::newRow("bytes") << "postgresql" << "sqlite" << "P" << "bytea" << "blob" << "hex(v)"
                               << QStringList({"decode('00ff2700', 'hex')", "decode('', 'hex')"})
                               << QStringList({"00FF2700", ""});
        QTest::newRow("bytes into postgresql") << "sqlite" << "postgresql" << "P" << "blob" << "bytea"
                                               << "encode(v, 'hex')" << QStringList({"x'00ff2700'", "x''"})
                                               << QStringList({"00ff2700", ""});
        // The largest and smallest 64-bit values.
        QTest::newRow("largest integers") << "sqlite" << "postgresql" << "I" << "bigint" << "bigint" << plain
                                          << QStringList({"9223372036854775807", "-9223372036854775808"})
                                          << QStringList({"9223372036854775807", "-9223372036854775808"});
        // SQLite to SQLite: read, looked up, inserted and written back on the handle itself.
        QTest::newRow("hostile texts, sqlite to sqlite")
            << "sqlite" << "sqlite" << "C" << "varchar(60)" << "varchar(60)" << plain
            << QStringList({"'x'' OR ''1''=''1'", "':P1 :P2 ? ?1 @a $b'", "'a' || char(13, 10) || 'b'", "NULL", "''"})
            << QStringList({"x' OR '1'='1", ":P1 :P2 ? ?1 @a $b", "a\r\nb", "NULL", ""});
        QTest::newRow("largest integers, sqlite to sqlite")
            << "sqlite" << "sqlite" << "I" << "bigint" << "bigint" << plain
            << QStringList({"9223372036854775807", "-9223372036854775808", "NULL"})
            << QStringList({"9223372036854775807", "-9223372036854775808", "NULL"});
        QTest::newRow("floats, sqlite to sqlite") << "sqlite" << "sqlite" << "F" << "real" << "real" << plain
                                                  << QStringList({"0.1", "-2.5", "NULL"})
                                                  << QStringList({"0.1", "-2.5", "NULL"});
        QTest::newRow("microseconds, sqlite to sqlite")
            << "sqlite" << "sqlite" << "D" << "datetime" << "datetime" << plain
            << QStringList({"'2024-05-01 09:30:00.123456'", "NULL"})
            << QStringList({"2024-05-01 09:30:00.123456", "NULL"});
        QTest::newRow("booleans, sqlite to sqlite") << "sqlite" << "sqlite" << "I" << "boolean" << "boolean" << plain
                                                    << QStringList({"1", "0", "NULL"})
                                                    << QStringList({"1", "0", "NULL"});
        QTest::newRow("bytes, sqlite to sqlite") << "sqlite" << "sqlite" << "P" << "blob" << "blob" << "hex(v)"
                                                 << QStringList({"x'00ff2700'", "x''"})
                                                 << QStringList({"00FF2700", ""});
        // Texts that are ASCII, and ones that are not, each stored byte for byte.
        QTest::newRow("texts byte for byte, sqlite to sqlite")
            << "sqlite" << "sqlite" << "C" << "text" << "text" << "typeof(v) || ' ' || hex(v)"
            << QStringList({"'café'", "'a' || char(0) || 'b'", "'😀 '':P1'", "'plain'", "NULL", "''"})
            << QStringList({"text 636166C3A9", "text 610062", "text F09F988020273A5031", "text 706C61696E", "null ",
                            "text "});
    }
    // Copies one value per row through a single INSERT of many rows, then deletes each source row
    // by all its values.
    void setBatchesCarryExactValues() {
        QFETCH(QString, srcKind);
        QFETCH(QString, dstKind);
        QFETCH(QString, letter);
        QFETCH(QString, srcType);
        QFETCH(QString, dstType);
        QFETCH(QString, printed);
        QFETCH(QStringList, values);
        QFETCH(QStringList, expected);
        REQUIRE_SITE(sites_, srcKind);
        REQUIRE_SITE(sites_, dstKind);
        QVERIFY(setUp(srcKind, dstKind));
        exTables(QStringLiteral("id bigint, v %1").arg(srcType), QStringLiteral("id bigint, v %1").arg(dstType));
        // Ids run from 1, and each expected line gets "id|" in front to match the printed form.
        for (qsizetype i = 0; i < values.size(); ++i) {
            src_.Exec(QStringLiteral("INSERT INTO ex_src (id, v) VALUES (%1, %2)").arg(i + 1).arg(values[i]));
            expected[i].prepend(QString::number(i + 1) + u'|');
        }
        TTask t;
        t.UpdSrc = QStringLiteral("2");
        t.Src = QStringLiteral("ex_src");
        t.Dest = QStringLiteral("ex_dst");
        addTask(t, {{"id", "id", "I", "1"}, {"v", "v", letter, "0"}});
        tick();
        QVERIFY2(errors().isEmpty(), qPrintable(errors().join('\n')));
        // Through a set: one statement took every new row.
        QCOMPARE(f_.LogLines().filter(QStringLiteral("Dest ExecSQL: INSERT INTO ex_dst")).size(), 1);
        // Printed in id order, with the row's printing expression.
        QCOMPARE(dst_.Column(QStringLiteral("SELECT CAST(id AS varchar(30)) || '|' || %1 AS r FROM ex_dst ORDER BY id")
                                 .arg(printed),
                             QStringLiteral("r")),
                 expected);
        // Every row was deleted, so the delete found each one by its values.
        QCOMPARE(src_.Count(QStringLiteral("ex_src")), 0);
    }

    // Due tasks that follow each other on the same two connection names
    // connect each site once; other names, a failed task and the end of the
    // pass close them, and the next task connects afresh. A PostgreSQL site
    // notes the server process that wrote or read each row, so a shared
    // connection shows in the database too. A task is "LOCAL>REMOTE"
    // (outward) or "LOCAL<REMOTE" (inward), with "!gone" when its
    // destination table is missing and "!kill" when its destination ends
    // its own server process at the first row.
    void sitesConnectOncePerRowOfTasks_data() {
        QTest::addColumn<QString>("dstKind");
        // Tasks are separated by spaces, for example "L>R L>R!gone L>R".
        QTest::addColumn<QString>("plan");
        QTest::addColumn<QString>("connects");  // the sites connected, in order
        QTest::addColumn<QString>("backends");  // per task: rows by the same letter share a server process; - no rows
        QTest::addColumn<QString>("outcomes");  // per task, in HV_TaskRuns
        for (const char* kind : {"sqlite", "postgresql"}) {
            const QByteArray k(kind);
            // A lone task connects L and R once.
            QTest::newRow(k + ", a lone task") << kind << "L>R" << "L R" << "a" << "ok";
            QTest::newRow(k + ", same names") << kind << "L>R L>R L>R" << "L R" << "a a a" << "ok ok ok";
            // R2 between two L>R tasks makes each task connect afresh, and each task gets its own
            // server process.
            QTest::newRow(k + ", another remote between")
                << kind << "L>R L>R2 L>R" << "L R L R2 L R" << "a b c" << "ok ok ok";
            QTest::newRow(k + ", another local then the same")
                << kind << "L>R L2>R L2>R" << "L R L2 R" << "a b b" << "ok ok ok";
            // A task in the other direction on the same names uses the same connections.
            QTest::newRow(k + ", both directions") << kind << "L>R L<R L>R" << "L R" << "a a a" << "ok ok ok";
            // The failed task closes both connections; the next task connects again with a new
            // server process.
            QTest::newRow(k + ", a failed task between")
                << kind << "L>R L>R!gone L>R" << "L R L R" << "a - b" << "ok failed ok";
            QTest::newRow(k + ", the first task fails")
                << kind << "L>R!gone L>R L<R" << "L R L R" << "- a a" << "failed ok ok";
        }
        // !kill ends the server process at the first insert, so that task fails. The two tasks
        // after it share one new process.
        QTest::newRow("postgresql, the connection lost mid-way")
            << "postgresql" << "L>R L>R!kill L>R L>R" << "L R L R" << "a - b b" << "ok failed ok ok";
    }
    // Runs one --once pass of the planned tasks and compares the connections, the outcomes and the
    // server processes.
    void sitesConnectOncePerRowOfTasks() {
        QFETCH(QString, dstKind);
        QFETCH(QString, plan);
        QFETCH(QString, connects);
        QFETCH(QString, backends);
        QFETCH(QString, outcomes);
        REQUIRE_SITE(sites_, dstKind);
        QVERIFY(setUp("sqlite", dstKind));
        // L2 and R2 lead to the same two sites as L and R.
        f_.AddConnection(0, QStringLiteral("L2"), src_.DBType, src_.LinkStr, src_.DefDB, src_.RealType);
        f_.AddConnection(1, QStringLiteral("R2"), dst_.DBType, dst_.LinkStr, dst_.DefDB, dst_.RealType);
        const QStringList tasks = plan.split(u' ');
        for (int i = 0; i < tasks.size(); ++i) addSiteTask(i, tasks[i]);

        QProcess daemon;
        startDaemon(daemon, {QStringLiteral("--once")});
        QVERIFY(daemon.waitForFinished(120000));
        // The exit code is 1 when any task failed, and 0 otherwise.
        QCOMPARE(daemon.exitCode(), outcomes.contains(QLatin1String("failed")) ? 1 : 0);

        QStringList connected;
        // Connections are logged at level 10 as "Connected to", with the name in parentheses.
        for (const QString& line : f_.LogLines().filter(QRegularExpression(QStringLiteral("^10\tConnected to "))))
            connected << line.section(u'(', 1).section(u')', 0, 0);
        QCOMPARE(connected.join(u' '), connects);
        QCOMPARE(runOutcomes().join(u' '), outcomes);
        QHash<QChar, QString> backendOf;
        QSet<QString> backendsSeen;
        for (int i = 0; i < tasks.size(); ++i) {
            // This task's letter, '-' when no rows were expected.
            const QChar letter = backends.split(u' ')[i].front();
            // Inward tasks write into the source site.
            TTestSite& to = tasks[i].contains(u'<') ? src_ : dst_;
            const QString table = QStringLiteral("sc_d%1").arg(i);
            // A "!gone" task has no destination table to read.
            if (tasks[i].endsWith(QLatin1String("!gone"))) continue;
            const QStringList rows = to.Column(
                QStringLiteral("SELECT id || ':' || code || ':' || name AS r FROM %1 ORDER BY id").arg(table),
                QStringLiteral("r"));
            QCOMPARE(rows, letter == u'-' ? QStringList() : QStringList({"1:a:A", "2:b:B", "3:c:C"}));
            // Only a PostgreSQL destination notes server processes.
            if (letter == u'-' || !dst_.IsPostgres()) continue;
            // All rows of a task came from one server process.
            const QStringList who =
                to.Column(QStringLiteral("SELECT DISTINCT who FROM %1").arg(table), QStringLiteral("who"));
            QCOMPARE(who.size(), 1);
            // The same letter, the same server process; another letter, another one.
            if (!backendOf.contains(letter)) {
                QVERIFY2(!backendsSeen.contains(who[0]), qPrintable(tasks[i]));
                backendOf.insert(letter, who[0]);
                backendsSeen.insert(who[0]);
            }
            QCOMPARE(who[0], backendOf.value(letter));
        }
    }

    // What the daemon asks before a task goes on with the connection the one
    // before left: an open transaction, also a failed one, or a lost
    // connection make it connect afresh.
    void idleConnections_data() {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"sqlite", "postgresql", "odbc-sqlite", "odbc-postgresql"}) QTest::newRow(kind) << kind;
    }
    // Checks IsIdle on a connection opened directly: fresh, in a transaction, after a failure
    // inside it, after a rollback, after the server ended it, and after Close.
    void idleConnections() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        TTestSite site = sites_.Open(kind, QStringLiteral("idle"));
        TDbConnection& c = *site.Conn;
        // A new connection is idle.
        QVERIFY(c.IsIdle());
        QSqlDatabase db = c.Database();
        QVERIFY(db.transaction());
        // An open transaction makes it busy.
        QVERIFY(!c.IsIdle());
        // A failed statement inside the transaction keeps it busy.
        QVERIFY_THROWS_EXCEPTION(TDbError, site.Exec(QStringLiteral("SELECT nosuch FROM nosuchtable")));
        QVERIFY(!c.IsIdle());
        QVERIFY(db.rollback());
        // After the rollback it is idle again.
        QVERIFY(c.IsIdle());
        if (site.IsPostgres()) {
            // Another connection ends this connection's server process.
            const QString pid = site.Column(QStringLiteral("SELECT pg_backend_pid() AS p"), QStringLiteral("p")).value(0);
            TTestSite other = sites_.Open(QStringLiteral("postgresql"), QStringLiteral("other"));
            other.Exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid));
            // Waits up to 10 s for the process to leave pg_stat_activity.
            QTRY_VERIFY_WITH_TIMEOUT(
                other.Column(QStringLiteral("SELECT count(*) AS n FROM pg_stat_activity WHERE pid = %1").arg(pid),
                             QStringLiteral("n")) == QStringList({"0"}),
                10000);
            // The next statement fails, and the lost connection counts as not idle.
            QVERIFY_THROWS_EXCEPTION(TDbError, site.Exec(QStringLiteral("SELECT 1")));
            QVERIFY(!c.IsIdle());
        }
        c.Close();
        // A closed connection is not idle either.
        QVERIFY(!c.IsIdle());
    }

private:
    // Task number I of a plan of sitesConnectOncePerRowOfTasks, with its
    // source table sc_s<I> and its destination table sc_d<I> of three rows.
    void addSiteTask(int I, const QString& Spec) {
        // '<' marks an inward task: the destination site is then the source.
        const bool inward = Spec.contains(u'<');
        // Text after '!' is dropped, then the rest is split at '<' or '>'. "L2>R!gone" gives
        // ["L2", "R"].
        const QStringList names = Spec.section(u'!', 0, 0).split(QRegularExpression(QStringLiteral("[<>]")));
        TTestSite& from = inward ? dst_ : src_;
        TTestSite& to = inward ? src_ : dst_;
        const QString src = QStringLiteral("sc_s%1").arg(I), dest = QStringLiteral("sc_d%1").arg(I);
        // The view is dropped before the tables, because PostgreSQL will not drop a table that a
        // view depends on without CASCADE.
        for (TTestSite* s : {&src_, &dst_}) {
            s->Exec(QStringLiteral("DROP VIEW IF EXISTS sc_v%1").arg(I));
            for (const QString& t : {src, dest}) s->Exec(QStringLiteral("DROP TABLE IF EXISTS %1").arg(t));
        }
        // Every source table holds the same three rows.
        from.Exec(QStringLiteral("CREATE TABLE %1 (id int, code varchar(20), name varchar(20))").arg(src));
        from.Exec(QStringLiteral("INSERT INTO %1 VALUES (1, 'a', 'A'), (2, 'b', 'B'), (3, 'c', 'C')").arg(src));
        QList<QStringList> fields = {{"id", "id", "I", "1"}, {"code", "code", "C", "1"}, {"name", "name", "C", "0"}};
        TTask t;
        t.Name = QStringLiteral("t%1").arg(I);
        t.Seq = I;
        // No write-back, so source rows stay unchanged.
        t.UpdSrc = QStringLiteral("0");
        t.Direction = inward ? 1 : 0;
        t.Local = names.value(0);
        t.Remote = names.value(1);
        t.Src = src;
        t.Dest = dest;
        QString who;
        // Inward from PostgreSQL, the view adds pg_backend_pid() as who, so the process that read
        // each row is carried over as a column.
        if (dst_.IsPostgres() && inward) {
            // What the remote connection reads is marked with its server process.
            from.Exec(QStringLiteral("CREATE VIEW sc_v%1 AS SELECT id, code, name, pg_backend_pid() AS who FROM %2")
                          .arg(I)
                          .arg(src));
            t.Src = QStringLiteral("sc_v%1").arg(I);
            fields.append({"who", "who", "I", "0"});
            who = QStringLiteral(", who bigint");
        } else if (dst_.IsPostgres()) {
            // Outward to PostgreSQL, who defaults to the process doing the insert.
            who = QStringLiteral(", who int DEFAULT pg_backend_pid()");
        }
        addTask(t, fields);
        // The task exists, but its destination table does not.
        if (Spec.endsWith(QLatin1String("!gone"))) return;
        to.Exec(QStringLiteral("CREATE TABLE %1 (id int, code varchar(20), name varchar(20)%2)").arg(dest, who));
        // Only "!kill" gets the trigger.
        if (!Spec.endsWith(QLatin1String("!kill"))) return;
        // The trigger ends its own server process at the first row inserted.
        to.Exec(QStringLiteral("CREATE OR REPLACE FUNCTION sc_end_session() RETURNS trigger AS $$ BEGIN "
                               "PERFORM pg_terminate_backend(pg_backend_pid()); RETURN NEW; END $$ LANGUAGE plpgsql"));
        to.Exec(QStringLiteral("CREATE TRIGGER sc_end BEFORE INSERT ON %1 FOR EACH ROW EXECUTE FUNCTION sc_end_session()")
                    .arg(dest));
    }

    // The outcome of every task run, in the order of the pass.
    QStringList runOutcomes() {
        // Outcome 0, 1 and 2 print as "ok", "warning" and "failed"; any other value prints empty.
        // The runs are in SubIDX order.
        TDbQuery q(&f_.Admin);
        q.SetSql(QStringLiteral("SELECT r.Outcome FROM HV_TaskRuns r JOIN HV_Tasks t ON t.IDX = r.TaskID "
                                "ORDER BY t.SubIDX"));
        q.Open();
        QStringList outcomes;
        for (; !q.Eof(); q.Next())
            outcomes << QStringList({"ok", "warning", "failed"}).value(int(q.FieldAsInteger(QStringLiteral("Outcome"))));
        return outcomes;
    }

    // Sets OrgMode 1, and stores the local code as it is. The signed code is stored through
    // TTool's DesMac and DesCrypt, so a local code that differs from the signed one fails the
    // check at the start of the pass.
    void setOrganisation(const QString& localCode, const QString& signedCode) {
        f_.Set(QStringLiteral("OrgMode"), QStringLiteral("1"));
        const auto add = [&](const QString& key, const QString& value) {
            TDbQuery q(&f_.Admin);
            q.SetSql(QStringLiteral("INSERT INTO HVSysConst (ConstIDStr, ValueStr) VALUES (:k, :v)"));
            q.ParamString(QStringLiteral("k"), key);
            q.ParamString(QStringLiteral("v"), value);
            q.ExecSql();
        };
        add(QStringLiteral("LocalOrgID"), localCode);
        add(QStringLiteral("HVOrgMac"), QString::number(TTool::DesMac(signedCode.toUtf8())));
        add(QStringLiteral("HVOrgSec"), QString::fromLatin1(TTool::DesCrypt(1, signedCode.toUtf8())));
    }
};

// QTEST_GUILESS_MAIN gives a main without a GUI application. The .moc include is needed because
// the Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestTableSync)
#include "tst_table_sync.moc"
