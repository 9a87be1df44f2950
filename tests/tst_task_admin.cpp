// The console's task window TFrmTaskAdmin on real SQLite and PostgreSQL admin
// databases: the checks before a save, the grid's order and wheel, tasks and
// field rows written and deleted through the window, failures of the
// database shown, and a task added here run by the real daemon.
#include "AdminSchema.h"
#include "ConsoleAdmin.h"
#include "HVCommon.h"
#include "TestSites.h"
#include "UDM_BM.h"
#include "UTaskAdmin.h"
#include "GridTesting.h"
#include "InvalidTasks.h"
#include "WindowTestCase.h"
#include "WindowTesting.h"
#include "admin/AdminSetup.h"
#include "admin/ConnectionParts.h"
#include "admin/ConnectionRecords.h"
#include "admin/RunHistory.h"
#include "admin/TaskRecords.h"
#include "admin/WizardTasks.h"
#include "admin/TaskStore.h"
#include "ULogView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QPushButton>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimeEdit>
#include <QWheelEvent>
#include <QtTest>

namespace {

// Each of the three helpers finds a named child of W and sets it directly rather than by
// keystrokes: type replaces a line edit's text, choose picks a combo box item by its index, and
// typeIn sets an editable combo box's text, so a connection name can be entered even when the list
// does not hold it.
void type(QWidget& W, const char* Name, const QString& Text) { child<QLineEdit>(W, Name)->setText(Text); }
void choose(QWidget& W, const char* Name, int Index) { child<QComboBox>(W, Name)->setCurrentIndex(Index); }
void typeIn(QWidget& W, const char* Name, const QString& Text) { child<QComboBox>(W, Name)->setCurrentText(Text); }

// One column of the grid's rows as shown.
QStringList shown(TWheelDBGrid& Grid, int Column) {
    // Reads the display text of Column for each model row in the model's row order. The order
    // checks in gridOrderAndWheel therefore rely on a title click reordering the model's rows, not
    // only the view's.
    QStringList values;
    for (int r = 0; r < Grid.model()->rowCount(); ++r) values << Grid.model()->index(r, Column).data().toString();
    return values;
}

// Logical column numbers of DBGAll's model. Column 0 holds the task id, which cell and pick match
// against. The header may show a column at another visual position, as stateColumn checks for
// kState.
constexpr int kTaskName = 1, kContentType = 2, kScheduleDT = 10, kExecDirect = 11, kSubIdx = 13, kIfPaused = 20,
              kState = 21, kLastError = 22;

// The grid's text in Column on the row of task Idx.
QString cell(TWheelDBGrid& Grid, qint64 Idx, int Column) {
    // A linear search over all rows that compares column 0 as a 64-bit integer. When no row
    // matches, "(no row)" is returned, so a QCOMPARE fails and shows a readable value instead of
    // reading an invalid index.
    for (int r = 0; r < Grid.model()->rowCount(); ++r)
        if (Grid.model()->index(r, 0).data().toLongLong() == Idx) return Grid.model()->index(r, Column).data().toString();
    return QStringLiteral("(no row)");
}

// What "halvard task show --json" says of task Idx being paused: "true",
// "false", else what went wrong.
QString halvardSaysPaused(qint64 Idx) {
    // HALVARD_CLI is the command-line program's path, fixed when the test is built; the call
    // blocks until the program ends.
    QProcess cli;
    cli.start(QStringLiteral(HALVARD_CLI),
              {QStringLiteral("task"), QStringLiteral("show"), QString::number(Idx), QStringLiteral("--json")});
    // Gives up after 60000 ms. On a timeout or a nonzero exit the program's error output is
    // returned, so a comparison with "true" or "false" fails and shows that message.
    if (!cli.waitForFinished(60000) || cli.exitCode() != 0) return QString::fromUtf8(cli.readAllStandardError());
    const QByteArray out = cli.readAllStandardOutput();
    // Reads standard output as one JSON object and takes its "paused" member; output that is not
    // JSON gives an undefined value rather than an error.
    const QJsonValue paused = QJsonDocument::fromJson(out).object().value(QStringLiteral("paused"));
    // QVariant turns a bool into "true" or "false"; any other value returns the raw output, so the
    // failing comparison shows what the program printed.
    return paused.isBool() ? QVariant(paused.toBool()).toString() : QString::fromUtf8(out);
}

}  // namespace

// Each slot that touches the database builds its own admin database through setUpAdmin and a fresh
// TDM_BM, so no slot sees tasks another slot wrote. hv_ writes the admin settings that the log
// window and the daemon read, such as LogFolder.
class TestTaskAdmin : public TWindowTestCase {
    Q_OBJECT

    THVCommon hv_;

    // For SQLite the admin database is a file in dir_ whose name carries run_; for example, run_ 3
    // gives "admin3.db". The PostgreSQL kind uses pgDb_ instead.
    TAdminLocation location(const QString& Kind) {
        return TestAdminLocation(Kind, dir_.filePath(QStringLiteral("admin%1.db").arg(run_)), pgDb_);
    }
    // Stores the location of the kind, rebuilds its tables and connects DM.
    void setUpAdmin(const QString& Kind, TDM_BM& DM) { SetUpTestAdmin(location(Kind), DM); }

    // The shared data slot for tests that run once on each admin database kind. The row names are
    // the kind strings, and the test bodies pass them to REQUIRE_SITE and setUpAdmin.
    static void kinds() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    // Two SQLite sites of this run, stored as the connections "shop" (its
    // ex_src holding Rows) and "head" (an empty ex_dst); gives the head site.
    TTestSite exampleSites(TDM_BM& DM, const QString& Shop, const QString& Head, const QString& Rows) {
        // The site names carry run_, so "cshop" in run 7 becomes "cshop7" and its file is separate
        // from every other run's. The connection names stored in the admin database are always
        // "shop" and "head", the names that addTask and fillSound refer to.
        const QString shopName = Shop + QString::number(run_), headName = Head + QString::number(run_);
        TTestSite shop = sites_.Open(QStringLiteral("sqlite"), shopName);
        TTestSite head = sites_.Open(QStringLiteral("sqlite"), headName);
        shop.Exec(QStringLiteral("CREATE TABLE ex_src (id int, name varchar(20))"));
        // Rows is appended verbatim after VALUES, so callers pass a SQL values list such as "(1,
        // 'one'), (2, 'two')".
        shop.Exec(QStringLiteral("INSERT INTO ex_src VALUES ") + Rows);
        head.Exec(QStringLiteral("CREATE TABLE ex_dst (id int, name varchar(20))"));
        // Two passes, one per site: shop is stored with the Local record type and head with the
        // Remote record type, each under its fixed connection name.
        for (const auto& [recType, name, file] : {std::tuple{AdminSchema::RecTypes::Local, "shop", shopName},
                                                  std::tuple{AdminSchema::RecTypes::Remote, "head", headName}}) {
            TConnectionParts parts;
            parts.Type = QStringLiteral("SQLite");
            // The connection points at the site's SQLite file, so a program reading the admin
            // database reaches the same tables the test created.
            parts.Database = sites_.SqliteFile(file);
            // The connection record goes into the admin database through DM's connection, where
            // the window's connection lists and the daemon look for it.
            TConnectionRecords(DM.ADOCSql()).Save(parts.ToRecord(recType, QLatin1String(name)));
        }
        return head;
    }

    // The query must name its single result column n, as every caller's "count(*) AS n" does. Only
    // the current row after Open is read.
    static int count(TDbConnection& Admin, const QString& Sql) {
        TDbQuery q(&Admin);
        q.SetSql(Sql);
        q.Open();
        return int(q.FieldAsInteger(QStringLiteral("n")));
    }
    // Runs a statement that returns no rows, such as a trigger definition or a bulk UPDATE or
    // DELETE.
    static void exec(TDbConnection& Admin, const QString& Sql) {
        TDbQuery q(&Admin);
        q.SetSql(Sql);
        q.ExecSql();
    }

    // A task with Fields field rows, written as halvard writes it.
    static qint64 addTask(TDbConnection& Admin, const QString& Name, int SubIdx = 0, int Fields = 0) {
        // The task goes in through TTaskStore, the same path the store-based tests use. Details
        // "5" is the cycle value that the panel shows in Edit4. The source and destination names
        // carry the task name, and the fixed ScheduleDT is what stateColumn and pauseResumeRunNow
        // compare against.
        TTaskRecord r;
        r.TaskName = Name;
        r.Details = QStringLiteral("5");
        r.SrcName = QStringLiteral("src_") + Name;
        r.DestName = QStringLiteral("dst_") + Name;
        r.RemoteDB = QStringLiteral("head");
        r.LocalDB = QStringLiteral("shop");
        r.SubIDX = QString::number(SubIdx);
        r.ScheduleDT = QDateTime(QDate(2030, 1, 1), QTime(8, 0));
        const TTaskStore store(Admin);
        const qint64 id = store.Insert(r);
        QList<TFieldRow> rows;
        // The field rows are named c0, c1 and so on, each mapped to itself. For example, Fields 3
        // gives c0, c1 and c2. With Fields 0 the list is empty but InsertFields is still called.
        for (int n = 0; n < Fields; ++n) rows.append({QStringLiteral("c%1").arg(n), QStringLiteral("c%1").arg(n)});
        store.InsertFields(id, rows);
        return id;
    }

    // The task as the batch and automatic task creation write it, with one field row.
    static TTaskWithFields withKey(const TTaskRecord& R) {
        // One field row: ID mapped to ID, type letter I, and 1 in the fourth member, which
        // fieldMapping reads as AsIndex, the key flag.
        return {R, {{QStringLiteral("ID"), QStringLiteral("ID"), QStringLiteral("I"), 1}}};
    }

    // A trigger that refuses every Event (INSERT, DELETE) on HV_Tasks.
    static void refuseOnTasks(TDbConnection& Admin, const QString& Kind, const QString& Event) {
        // SQLite's RAISE(ABORT, ...) inside a BEFORE trigger makes the statement fail with that
        // text, which the tests then look for in the window's box. Event goes into both the
        // trigger's name and its timing, so "INSERT" gives refuse_INSERT, BEFORE INSERT.
        if (Kind == QLatin1String("sqlite")) {
            exec(Admin, QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON HV_Tasks BEGIN "
                                       "SELECT RAISE(ABORT, 'refused by the test'); END")
                            .arg(Event));
            return;
        }
        // A PostgreSQL trigger needs a function. CREATE OR REPLACE lets the INSERT and DELETE
        // triggers share one function even when both are created in the same database.
        exec(Admin, QStringLiteral("CREATE OR REPLACE FUNCTION refuse_tasks() RETURNS trigger AS $$ BEGIN "
                                   "RAISE EXCEPTION 'refused by the test'; END $$ LANGUAGE plpgsql"));
        exec(Admin, QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON HV_Tasks FOR EACH ROW "
                                   "EXECUTE FUNCTION refuse_tasks()")
                        .arg(Event));
    }

    // The grid row of task Idx made current, as a click does.
    static void pick(TFrmTaskAdmin& W, qint64 Idx) {
        // Makes the row current the way a click does, on the name column. QFAIL inside a helper
        // returns only from the helper, so the calling test goes on and later checks fail as well.
        auto* grid = child<TWheelDBGrid>(W, "DBGAll");
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, 0).data().toLongLong() == Idx) {
                grid->setCurrentIndex(grid->model()->index(r, kTaskName));
                return;
            }
        QFAIL("no such row");
    }

    // A panel a save accepts.
    static void fillSound(TFrmTaskAdmin& W) {
        // Starts with New so that no earlier task's values remain. The values then pass every
        // check that validation exercises; they are the same as its "sound periodic task" row. The
        // connection names are typed as text, so they need not be in the lists.
        click(W, "BtnNew");
        type(W, "Edit1", QStringLiteral("orders"));
        type(W, "Edit2", QStringLiteral("ex_src"));
        type(W, "Edit3", QStringLiteral("ex_dst"));
        type(W, "Edit4", QStringLiteral("5"));
        typeIn(W, "CB_DB", QStringLiteral("head"));
        typeIn(W, "CB_LDB", QStringLiteral("shop"));
        type(W, "EdtSeq", QStringLiteral("0"));
    }

private slots:
    // initCase, cleanupCase and initRun belong to the base class; QtTest calls init before each
    // slot and the case slots once around all of them.
    void initTestCase() { initCase(); }
    void cleanupTestCase() { cleanupCase(); }
    void init() { initRun(); }

    // The checks before a save: every check runs, the last failing box has
    // the focus, one warning for all, nothing written.
    void validation_data() {
        // The cycle is chosen by index before the boxes are filled, because the check on Edit4
        // depends on it: minutes for periodic, a time for daily, and anything for once.
        QTest::addColumn<int>("cycle");  // item of ComboBox2: 0 periodic, 1 daily, 2 once
        QTest::addColumn<QStringList>("typed");  // name, source, destination, cycle value, remote, order, local
        QTest::addColumn<QString>("focus");      // empty: saved
        // Values in box order: name, source, destination, cycle value, remote, order, local. The
        // order matches boxNames in validation.
        const QStringList sound = {"orders", "ex_src", "ex_dst", "5", "head", "0", "shop"};
        // Copies the sound list and replaces one entry, so each row breaks exactly the box it
        // names.
        const auto with = [&](int Box, const QString& Text) {
            QStringList t = sound;
            t[Box] = Text;
            return t;
        };
        QTest::newRow("sound periodic task") << 0 << sound << "";
        QTest::newRow("blank name") << 0 << with(0, "") << "Edit1";
        QTest::newRow("name of blanks") << 0 << with(0, "   ") << "Edit1";
        QTest::newRow("blank source") << 0 << with(1, " ") << "Edit2";
        QTest::newRow("blank destination") << 0 << with(2, "") << "Edit3";
        QTest::newRow("periodic minutes not a number") << 0 << with(3, "five") << "Edit4";
        QTest::newRow("periodic minutes with a fraction") << 0 << with(3, "1.5") << "Edit4";
        QTest::newRow("periodic minutes below zero") << 0 << with(3, "-5") << "Edit4";
        QTest::newRow("table task without a local connection") << 0 << with(6, "") << "CB_LDB";
        // Daily with the sound value "5" in Edit4: five is a valid minute count but not a time, so
        // Edit4 gets the focus.
        QTest::newRow("daily time not a time") << 1 << sound << "Edit4";
        QTest::newRow("daily time") << 1 << with(3, "2030-01-01 06:30") << "";
        QTest::newRow("once takes any cycle value") << 2 << with(3, "whenever") << "";
        QTest::newRow("blank remote") << 0 << with(4, "  ") << "CB_DB";
        QTest::newRow("order not a number") << 0 << with(5, "1.5") << "EdtSeq";
        QTest::newRow("blank order") << 0 << with(5, "") << "EdtSeq";
        // 99999999999 is larger than the largest 32-bit int, 2147483647, so the order is refused
        // even though it is all digits.
        QTest::newRow("order beyond an int") << 0 << with(5, "99999999999") << "EdtSeq";
        // A blank name (Edit1) and an order of "x" (EdtSeq). One warning covers both, and the
        // focus ends on EdtSeq, the later of the two boxes to be checked.
        QStringList several = with(0, "");
        several[5] = QStringLiteral("x");
        QTest::newRow("several: the last keeps the focus") << 0 << several << "EdtSeq";
    }
    // Runs one row of validation_data on a fresh SQLite admin database; all rows share the same
    // assertions.
    void validation() {
        QFETCH(int, cycle);
        QFETCH(QStringList, typed);
        QFETCH(QString, focus);
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        TFrmTaskAdmin w(dm);
        w.show();
        // The TBoxAnswerer collects each message box the window raises while it exists, with its
        // icon, text, caption and default button; answers are set with Answer before the click
        // that raises a box.
        TBoxAnswerer boxes;
        click(w, "BtnNew");
        choose(w, "ComboBox2", cycle);
        const char* boxNames[] = {"Edit1", "Edit2", "Edit3", "Edit4", "CB_DB", "EdtSeq", "CB_LDB"};
        // Entries 4 and 6 are the editable combo boxes CB_DB and CB_LDB, so they take text through
        // typeIn; the rest are line edits.
        for (int i = 0; i < 7; ++i)
            if (i == 4 || i == 6)
                typeIn(w, boxNames[i], typed[i]);
            else
                type(w, boxNames[i], typed[i]);
        click(w, "BtnSave");
        // Whatever the outcome of the save, the table is counted, because a refused save must
        // leave it empty.
        const int saved = count(dm.ADOCSql(), QStringLiteral("SELECT count(*) AS n FROM HV_Tasks"));
        if (focus.isEmpty()) {
            QCOMPARE(saved, 1);
            QCOMPARE(boxes.Seen.size(), 1);  // the hint after a new table task
            QCOMPARE(boxes.Seen[0].Icon, QMessageBox::Information);
            return;
        }
        QCOMPARE(saved, 0);
        QCOMPARE(boxes.Seen.size(), 1);
        QCOMPARE(boxes.Seen[0].Icon, QMessageBox::Warning);
        QCOMPARE(boxes.Seen[0].Text, QStringLiteral("Some input value(s) invalid. Modify it and retry."));
        QCOMPARE(boxes.Seen[0].Caption, QStringLiteral("Valid Check"));
        // A failing save must leave the focus on a box; a null focusWidget fails here instead of
        // at the dereference below.
        QVERIFY(w.focusWidget());
        const QWidget* focused = w.focusWidget();
        // An editable combo box gives the focus to its line edit.
        if (focused->parentWidget() && qobject_cast<const QComboBox*>(focused->parentWidget()))
            focused = focused->parentWidget();
        QCOMPARE(focused->objectName(), focus);
        // A daily time that is no time is replaced by now, to be corrected.
        if (cycle == 1)
            QVERIFY(QDateTime::fromString(child<QLineEdit>(w, "Edit4")->text(), QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                        .isValid());
    }

    // The one table of invalid tasks: the task store refuses each on insert
    // and on update, the batch and automatic creation's writes (a sound task
    // beside it in the same write) and the console's window on save, the
    // last box to correct focused; nothing is written.
    void invalidTasksAreRefused_data() {
        // Each invalid task from InvalidTasks gets one row per path: the store, the batch write,
        // the assistant, and, only where Typeable is set, the console window.
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("via");
        const QList<TInvalidTask> rows = InvalidTasks();
        for (int i = 0; i < rows.size(); ++i) {
            QTest::addRow("store: %s", qPrintable(rows[i].Row)) << i << QStringLiteral("store");
            QTest::addRow("created: %s", qPrintable(rows[i].Row)) << i << QStringLiteral("created");
            QTest::addRow("assistant: %s", qPrintable(rows[i].Row)) << i << QStringLiteral("assistant");
            if (rows[i].Typeable) QTest::addRow("console: %s", qPrintable(rows[i].Row)) << i << QStringLiteral("console");
        }
    }
    void invalidTasksAreRefused() {
        QFETCH(int, row);
        QFETCH(QString, via);
        // row indexes the list afresh, so the data slot and the test body must see InvalidTasks in
        // the same order.
        const TInvalidTask invalid = InvalidTasks().at(row);
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        const TTaskStore store(dm.ADOCSql());
        const auto tasks = [&] { return count(dm.ADOCSql(), QStringLiteral("SELECT count(*) AS n FROM HV_Tasks")); };
        if (via == QLatin1String("created")) {
            // The sound task is renamed to "sound" so that it differs from the spoiled one in
            // name. Both carry one key field row through withKey.
            TTaskWithFields sound = withKey(SoundTableTask()), spoiled = withKey(SpoiledTask(invalid));
            sound.Task.TaskName = QStringLiteral("sound");
            // The write holds a sound task beside the spoiled one and must throw. The counts below
            // then show that the sound task was not written either, and neither were any field
            // rows.
            QVERIFY_THROWS_EXCEPTION(TaskValidation::TTaskRefused, TTaskRecords(dm.ADOCSql()).Write({sound, spoiled}));
            QVERIFY_THROWS_EXCEPTION(TaskValidation::TTaskRefused, TTaskRecords(dm.ADOCSql()).Insert({spoiled}));
            QCOMPARE(tasks(), 0);
            QCOMPARE(count(dm.ADOCSql(), QStringLiteral("SELECT count(*) AS n FROM HV_Flds")), 0);
            return;
        }
        if (via == QLatin1String("assistant")) {
            // The assistant's save, a new task and a change of a stored one.
            const TTaskRecord spoiled = SpoiledTask(invalid);
            // The assistant's save of a new spoiled task throws and stores nothing.
            QVERIFY_THROWS_EXCEPTION(TaskValidation::TTaskRefused, TWizardTasks(dm.ADOCSql()).Save(spoiled));
            QCOMPARE(tasks(), 0);
            // A change keeps the stored organisation filter: the assistant has no box for it.
            if (invalid.Changes.first().first == QLatin1String("org-field")) return;
            TTaskRecord changed = spoiled;
            // The spoiled record takes the Idx of a stored sound task, so Save is a change to an
            // existing row; afterwards that row's Details must still be the sound value.
            changed.Idx = store.Insert(SoundTableTask());
            QVERIFY_THROWS_EXCEPTION(TaskValidation::TTaskRefused, TWizardTasks(dm.ADOCSql()).Save(changed));
            QCOMPARE(store.Find(QString::number(changed.Idx)).Details, SoundTableTask().Details);
            return;
        }
        if (via == QLatin1String("store")) {
            const TTaskRecord spoiled = SpoiledTask(invalid);
            // Insert must throw TTaskRefused. If it returns, QFAIL ends the test with "stored".
            try {
                store.Insert(spoiled);
                QFAIL("stored");
            } catch (const TaskValidation::TTaskRefused& e) {
                // The refusal must list the value the row spoils, and its message must say that
                // nothing was changed.
                QVERIFY2(TaskValidation::Problems(spoiled).contains(invalid.Value), qPrintable(e.Message()));
                QVERIFY2(e.Message().contains(QStringLiteral("nothing was changed")), qPrintable(e.Message()));
            }
            QCOMPARE(tasks(), 0);
            TTaskRecord changed = spoiled;
            // The update path is checked on a stored sound task: the refused Update leaves its
            // name and details as first stored.
            changed.Idx = store.Insert(SoundTableTask());
            QVERIFY_THROWS_EXCEPTION(TaskValidation::TTaskRefused, store.Update(changed));
            QCOMPARE(store.Find(QString::number(changed.Idx)).TaskName, SoundTableTask().TaskName);
            QCOMPARE(store.Find(QString::number(changed.Idx)).Details, SoundTableTask().Details);
            return;
        }
        // The console path: the panel is filled with a sound task and then receives the row's
        // changes.
        TFrmTaskAdmin w(dm);
        w.show();
        TBoxAnswerer boxes;
        fillSound(w);
        type(w, "Edit2", QStringLiteral("Orders"));
        type(w, "Edit3", QStringLiteral("Orders"));
        // Each change key maps to one control. "cycle" ignores its value and picks daily (index
        // 1). For "on-dest" and "on-source" the value is a combo box index, such as "2" giving
        // index 2.
        for (const auto& [field, value] : invalid.Changes) {
            if (field == QLatin1String("name")) type(w, "Edit1", value);
            if (field == QLatin1String("cycle")) choose(w, "ComboBox2", 1);
            if (field == QLatin1String("details")) type(w, "Edit4", value);
            if (field == QLatin1String("local")) typeIn(w, "CB_LDB", value);
            if (field == QLatin1String("remote")) typeIn(w, "CB_DB", value);
            if (field == QLatin1String("source")) type(w, "Edit2", value);
            if (field == QLatin1String("seq")) type(w, "EdtSeq", value);
            if (field == QLatin1String("on-dest")) choose(w, "ComboBox3", value.toInt());
            if (field == QLatin1String("on-source")) choose(w, "ComboBox4", value.toInt());
            if (field == QLatin1String("org-field")) typeIn(w, "cbxOrgFld", value);
        }
        click(w, "BtnSave");
        QCOMPARE(tasks(), 0);
        QCOMPARE(boxes.Seen.size(), 1);
        QCOMPARE(boxes.Seen[0].Icon, QMessageBox::Warning);
        QVERIFY(w.focusWidget());
        const QWidget* focused = w.focusWidget();
        // The editable combo box hands the focus to its inner line edit, so the check steps up to
        // the combo box to compare names.
        if (focused->parentWidget() && qobject_cast<const QComboBox*>(focused->parentWidget()))
            focused = focused->parentWidget();
        // Maps the problem's TValue to the box that should hold the focus. A value missing from
        // this map gives an empty string, so the comparison fails.
        const QString focus = QMap<TaskValidation::TValue, QString>{
            {TaskValidation::TValue::TaskName, "Edit1"},  {TaskValidation::TValue::Details, "Edit4"},
            {TaskValidation::TValue::LocalDB, "CB_LDB"},  {TaskValidation::TValue::RemoteDB, "CB_DB"},
            {TaskValidation::TValue::SrcName, "Edit2"},   {TaskValidation::TValue::SubIDX, "EdtSeq"},
            {TaskValidation::TValue::Modes, "ComboBox3"}, {TaskValidation::TValue::OrgIDFld, "cbxOrgFld"}}
                                  .value(invalid.Value);
        QCOMPARE(focused->objectName(), focus);
    }

    // Every text of the window follows the language file, the lists shared
    // with the assistant from its section.
    void textsFromTheLanguageFile() {
        // An INI-style language file with CRLF line ends and two sections. HVAdmin keys are named
        // after the controls. The lists shared with the assistant come from the Tabwright section.
        useLanguageFile(QStringLiteral("[HVAdmin]\r\nT_cbxOverride=强制执行 SET Identity_Insert ON\r\n"
                                       "T_RG_HVType_2=文件夹\r\nT_DBGAll_1=任务名\r\nT_DBGFlds_3=关键\r\n"
                                       "T_State_NeverRun=从未运行\r\nT_Word_No=否\r\n"
                                       "[Tabwright]\r\nRG_ExecCycle_3=执行一次\r\n"));
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        TFrmTaskAdmin w(dm);
        QCOMPARE(child<QCheckBox>(w, "cbxOverride")->text(), QStringLiteral("强制执行 SET Identity_Insert ON"));
        // Combo box keys count from 1: T_RG_HVType_2 becomes item 1 and RG_ExecCycle_3 becomes
        // item 2. Header keys such as T_DBGAll_1 use the column number as it is.
        QCOMPARE(child<QComboBox>(w, "ComboBox1")->itemText(1), QStringLiteral("文件夹"));
        // Item 2 has no key in this file, so it keeps its built-in English text.
        QCOMPARE(child<QComboBox>(w, "ComboBox1")->itemText(2), QStringLiteral("File"));
        QCOMPARE(child<QComboBox>(w, "ComboBox2")->itemText(2), QStringLiteral("执行一次"));
        QCOMPARE(child<QTableView>(w, "DBGAll")->model()->headerData(1, Qt::Horizontal).toString(),
                 QStringLiteral("任务名"));
        QCOMPARE(child<QTableView>(w, "DBGFlds")->model()->headerData(3, Qt::Horizontal).toString(),
                 QStringLiteral("关键"));
        // The grid words states and codes in the language file's words.
        const qint64 id = addTask(dm.ADOCSql(), QStringLiteral("t"));
        w.show();
        auto* grid = child<TWheelDBGrid>(w, "DBGAll");
        QCOMPARE(cell(*grid, id, kState), QStringLiteral("从未运行"));
        QCOMPARE(cell(*grid, id, kIfPaused), QStringLiteral("否"));
    }

    // The grid words each task's state from the run history the daemon
    // writes, shows its last error, and a code's meaning instead of the code.
    void stateColumn_data() {
        QTest::addColumn<QString>("kind");
        // One letter per run, oldest first. The state wording counts the failures since the last
        // ok; for example, "off" gives "failing (2)".
        QTest::addColumn<QString>("runs");  // outcomes, oldest first: o ok, w warning, f failed
        QTest::addColumn<bool>("paused");
        QTest::addColumn<bool>("running");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("error");
        for (const char* kind : {"sqlite", "postgresql"}) {
            const auto row = [kind](const char* Name) -> QTestData& {
                return QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(kind), QLatin1String(Name))))
                       << QString::fromLatin1(kind);
            };
            row("no run") << "" << false << false << "never run" << "";
            row("ok after failures") << "ffo" << false << false << "ok" << "";
            // The last error is the text of the newest run that did not succeed, here run 3.
            row("failing twice after ok") << "off" << false << false << "failing (2)" << "run 3 failed";
            row("warning") << "w" << false << false << "warning" << "run 1 warned";
            row("paused, no run") << "" << true << false << "paused, never run" << "";
            // Paused and running combine with the failure count in a fixed order: running, then
            // paused, then failing.
            row("running and paused") << "of" << true << true << "running, paused, failing (1)" << "run 2 failed";
        }
    }
    // Every row runs on both kinds, so the state wording must come out the same from SQLite and
    // from PostgreSQL.
    void stateColumn() {
        QFETCH(QString, kind);
        QFETCH(QString, runs);
        QFETCH(bool, paused);
        QFETCH(bool, running);
        QFETCH(QString, state);
        QFETCH(QString, error);
        REQUIRE_SITE(sites_, kind);
        TDM_BM dm(folder_);
        setUpAdmin(kind, dm);
        // A second task with no runs shows that runs are counted per task: it must stay "never
        // run".
        const qint64 other = addTask(dm.ADOCSql(), QStringLiteral("other"));
        const qint64 id = addTask(dm.ADOCSql(), QStringLiteral("t"));
        const QDateTime start(QDate(2026, 3, 1), QTime(8, 0));
        for (int n = 0; n < runs.size(); ++n) {
            TTaskRun run;
            run.TaskId = id;
            // The runs start one minute apart, so ordering them by start time gives the order of
            // the string.
            run.Start = start.addSecs(60 * n);
            run.End = run.Start.addSecs(5);
            const char outcome = runs.at(n).toLatin1();
            run.Outcome = outcome == 'o'   ? AdminSchema::RunOutcomes::Ok
                          : outcome == 'w' ? AdminSchema::RunOutcomes::Warning
                                           : AdminSchema::RunOutcomes::Failed;
            // The error text carries the run's one-based number and its outcome; for example, n 2
            // with 'f' gives "run 3 failed". Ok runs get no text.
            if (outcome != 'o') run.ErrorText = QStringLiteral("run %1 %2").arg(n + 1).arg(outcome == 'w' ? "warned" : "failed");
            RunHistory::Record(dm.ADOCSql(), run);
        }
        if (paused) TTaskStore(dm.ADOCSql()).SetPaused(id, true);
        // CurrentStatus 1 is what this test sets for a running task; saveInsertsThenUpdates
        // expects a save to set it back to 0.
        if (running) exec(dm.ADOCSql(), QStringLiteral("UPDATE HV_Tasks SET CurrentStatus=1 WHERE IDX=%1").arg(id));
        TFrmTaskAdmin w(dm);
        w.show();
        auto* grid = child<TWheelDBGrid>(w, "DBGAll");
        QCOMPARE(cell(*grid, id, kState), state);
        QCOMPARE(cell(*grid, id, kLastError), error);
        QCOMPARE(cell(*grid, other, kState), QStringLiteral("never run"));
        QCOMPARE(cell(*grid, id, kScheduleDT), QStringLiteral("2030-01-01 08:00:00"));
        QCOMPARE(cell(*grid, id, kContentType), QStringLiteral("DB Table"));
        QCOMPARE(cell(*grid, id, kExecDirect), QStringLiteral("Remote to local"));
        QCOMPARE(cell(*grid, id, kIfPaused), paused ? QStringLiteral("Yes") : QStringLiteral("No"));
        // The state stands beside the name, where the window shows it at its smallest.
        QCOMPARE(grid->horizontalHeader()->visualIndex(kState), grid->horizontalHeader()->visualIndex(kTaskName) + 1);
    }

    // Pause, Resume and Run Now act on the panel's task as "halvard task
    // pause|resume|run" do; the grid shows the new state at once and the
    // panel keeps what is typed in it.
    void pauseResumeRunNow_data() { kinds(); }
    // Runs on both admin kinds. The task picked is the second of two, so the checks also show that
    // the other task stays untouched.
    void pauseResumeRunNow() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        TDM_BM dm(folder_);
        setUpAdmin(kind, dm);
        addTask(dm.ADOCSql(), QStringLiteral("first"));
        const qint64 id = addTask(dm.ADOCSql(), QStringLiteral("second"));
        TFrmTaskAdmin w(dm);
        w.show();
        TBoxAnswerer boxes;
        auto* grid = child<TWheelDBGrid>(w, "DBGAll");
        pick(w, id);
        // Edit4 is changed but not saved. The checks after each button show that acting on the
        // task does not reload the panel over what is typed.
        type(w, "Edit4", QStringLiteral("17"));  // typed, not saved
        const auto enabled = [&w](const char* Name) { return child<QPushButton>(w, Name)->isEnabled(); };
        QVERIFY(enabled("BtnPause") && !enabled("BtnResume") && enabled("BtnRunNow"));

        click(w, "BtnPause");
        // Pause is checked three ways: in the stored IfPaused, in what the command-line program
        // reports for the same admin database, and in the grid's state text.
        QCOMPARE(TTaskStore(dm.ADOCSql()).Find(QString::number(id)).IfPaused, AdminSchema::Paused);
        QCOMPARE(halvardSaysPaused(id), QStringLiteral("true"));
        QCOMPARE(cell(*grid, id, kState), QStringLiteral("paused, never run"));
        QVERIFY(!enabled("BtnPause") && enabled("BtnResume") && !enabled("BtnRunNow"));
        QCOMPARE(child<QLineEdit>(w, "Edit4")->text(), QStringLiteral("17"));
        QCOMPARE(w.TaskId(), id);

        click(w, "BtnResume");
        QCOMPARE(TTaskStore(dm.ADOCSql()).Find(QString::number(id)).IfPaused, 0);
        QCOMPARE(halvardSaysPaused(id), QStringLiteral("false"));
        QCOMPARE(cell(*grid, id, kState), QStringLiteral("never run"));
        QVERIFY(boxes.Seen.isEmpty());

        // Due now (it was due in 2030); the other task is left as it was.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
        click(w, "BtnRunNow");
        const QDateTime due = TTaskStore(dm.ADOCSql()).Find(QString::number(id)).ScheduleDT;
        QVERIFY2(due >= before && due <= QDateTime::currentDateTime(), qPrintable(due.toString(Qt::ISODate)));
        QCOMPARE(TTaskStore(dm.ADOCSql()).Find(QStringLiteral("first")).ScheduleDT,
                 QDateTime(QDate(2030, 1, 1), QTime(8, 0)));
        // The grid shows the new schedule at once, in the same "yyyy-MM-dd HH:mm:ss" format.
        QCOMPARE(cell(*grid, id, kScheduleDT), due.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // Both pickers show the new moment, so a save keeps it.
        QCOMPARE(child<QDateEdit>(w, "DateTimePicker1")->date(), due.date());
        QCOMPARE(child<QTimeEdit>(w, "DateTimePicker2")->time(), due.time());
        QCOMPARE(boxes.Seen.size(), 1);
        QCOMPARE(boxes.Seen[0].Text, QStringLiteral("Task \"second\" is due now; the service runs it at its next tick."));
        QCOMPARE(child<QLineEdit>(w, "Edit4")->text(), QStringLiteral("17"));

        // Paused meanwhile by another program, unseen by the window: Run Now
        // is refused and says why, and nothing is made due.
        QProcess cli;
        // The command-line program runs with this process's environment plus HALVARD_APP_PASSWORD
        // set empty.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HALVARD_APP_PASSWORD"), QString());
        cli.setProcessEnvironment(env);
        cli.start(QStringLiteral(HALVARD_CLI), {QStringLiteral("task"), QStringLiteral("pause"), QString::number(id)});
        QVERIFY(cli.waitForFinished(60000));
        QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());
        // The window has not seen the pause, so Run Now is still enabled. Its refusal therefore
        // comes from reading the stored state at the moment of the click.
        QVERIFY(enabled("BtnRunNow"));
        click(w, "BtnRunNow");
        // The schedule keeps the moment set by the earlier Run Now, and a second box explains the
        // refusal.
        QCOMPARE(TTaskStore(dm.ADOCSql()).Find(QString::number(id)).ScheduleDT, due);
        QCOMPARE(boxes.Seen.size(), 2);
        QVERIFY2(boxes.Seen[1].Text.contains(QStringLiteral("is paused; resume it first")), qPrintable(boxes.Seen[1].Text));

        // New leaves no task to act on.
        click(w, "BtnNew");
        // After New the panel has no stored task, so all four buttons are disabled, Check among
        // them.
        QVERIFY(!enabled("BtnPause") && !enabled("BtnResume") && !enabled("BtnRunNow") && !enabled("BtnCheck"));
    }

    // Check runs the checks of "halvard task check" on the panel's stored
    // task and shows the same problems; nothing is changed.
    void checkShowsWhatHalvardFinds_data() {
        QTest::addColumn<QString>("kind");
        // Naming a table that is missing from the shop site gives a task that Check must report as
        // having problems.
        QTest::addColumn<QString>("source");  // the source table the task names
        QTest::addColumn<bool>("sound");
        for (const char* kind : {"sqlite", "postgresql"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, tables there").arg(QLatin1String(kind))))
                << QString::fromLatin1(kind) << "ex_src" << true;
            QTest::newRow(qPrintable(QStringLiteral("%1, source missing").arg(QLatin1String(kind))))
                << QString::fromLatin1(kind) << "no_such_table" << false;
        }
    }
    // The window's Check and "halvard task check" are run on the same stored task, and their
    // problem lists must match line for line.
    void checkShowsWhatHalvardFinds() {
        QFETCH(QString, kind);
        QFETCH(QString, source);
        QFETCH(bool, sound);
        REQUIRE_SITE(sites_, kind);
        TDM_BM dm(folder_);
        setUpAdmin(kind, dm);
        // The site names differ from addedTaskRuns' names, but the connections are stored as
        // "shop" and "head" as always. The two rows in ex_src are what "Rows the next run would
        // read: 2" counts.
        TTestSite head =
            exampleSites(dm, QStringLiteral("cshop"), QStringLiteral("chead"), QStringLiteral("(1, 'one'), (2, 'two')"));
        TTaskRecord r;
        r.TaskName = QStringLiteral("checked");
        r.Details = QStringLiteral("5");
        r.SrcName = source;
        r.DestName = QStringLiteral("ex_dst");
        r.LocalDB = QStringLiteral("shop");
        r.RemoteDB = QStringLiteral("head");
        // The direction is Outward, so rows would be read from the local shop site's ex_src.
        r.ExecDirect = AdminSchema::ExecDirects::Outward;
        r.ScheduleDT = QDateTime(QDate(2030, 1, 1), QTime(8, 0));
        const TTaskStore store(dm.ADOCSql());
        const qint64 id = store.Insert(r);
        // The id column is a key of type I; name carries no type or key and falls back to the
        // defaults.
        store.InsertFields(id, {{QStringLiteral("id"), QStringLiteral("id"), QStringLiteral("I"), 1},
                                {QStringLiteral("name"), QStringLiteral("name")}});

        TFrmTaskAdmin w(dm);
        w.show();
        TBoxAnswerer boxes;
        pick(w, id);
        click(w, "BtnCheck");
        QCOMPARE(boxes.Seen.size(), 1);
        const TBox box = boxes.Seen[0];
        QCOMPARE(box.Caption, QStringLiteral("Task check"));
        QCOMPARE(box.Icon, sound ? QMessageBox::Information : QMessageBox::Warning);

        QProcess cli;
        cli.start(QStringLiteral(HALVARD_CLI), {QStringLiteral("task"), QStringLiteral("check"), QString::number(id)});
        QVERIFY(cli.waitForFinished(60000));
        // The command-line program exits with 0 when it finds no problem and with 1 when it finds
        // some; the test expects exactly these two codes.
        QCOMPARE(cli.exitCode(), sound ? 0 : 1);
        QStringList halvardProblems, windowProblems;
        for (const QString& line : QString::fromUtf8(cli.readAllStandardOutput()).split(u'\n'))
            if (line.startsWith(QLatin1String("  PROBLEM: "))) halvardProblems << line.mid(11);
        for (const QString& line : box.Text.split(u'\n'))
            if (line.startsWith(QLatin1String("- "))) windowProblems << line.mid(2);
        QCOMPARE(windowProblems, halvardProblems);
        QCOMPARE(windowProblems.isEmpty(), sound);
        if (sound) {
            QCOMPARE(box.Text, QStringLiteral("Task \"checked\": no problem found.\nRows the next run would read: 2"));
        } else {
            QVERIFY2(box.Text.startsWith(QStringLiteral("Task \"checked\" has %1 problem(s):").arg(halvardProblems.size())),
                     qPrintable(box.Text));
        }
        // Checking changes nothing.
        QCOMPARE(store.Find(QString::number(id)).ScheduleDT, r.ScheduleDT);
        // Check must not copy any rows: ex_dst on the head site stays empty, and the schedule
        // stays as it was inserted.
        QCOMPARE(head.Column(QStringLiteral("SELECT count(*) AS n FROM ex_dst"), QStringLiteral("n")), QStringList{"0"});
    }

    // The log window follows today's run log as another process appends
    // to it, with every category or one; a line still being written waits.
    void logWindowFollowsTheRunLog() {
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        // Each run gets its own log folder, and LogFolder points the window at it. The day's file
        // is named after today's date in yyyy-MM-dd form.
        const QString logs = dir_.filePath(QStringLiteral("logs%1").arg(run_));
        QDir().mkpath(logs);
        hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("LogFolder"), logs);
        const QString file = logs + QDate::currentDate().toString(QStringLiteral("/yyyy-MM-dd")) + QStringLiteral(".log");
        const QString day = QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"));
        // The text is handed to sh as $1 and the file as $2; the "sh" argument before them becomes
        // $0. printf '%s' adds no newline, so a call can leave the last line unfinished.
        const auto append = [&](const QString& Text) {
            QProcess writer;  // another process, as the daemon is
            writer.start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("printf '%s' \"$1\" >> \"$2\""),
                                                QStringLiteral("sh"), Text, file});
            QVERIFY(writer.waitForFinished(30000));
        };
        // Each log line holds a date and time, a tab, a category number, a tab, and the message.
        // These two lines are in categories 0 and 8.
        append(day + QStringLiteral(" 08:00:00\t0\ttick begins\n") + day + QStringLiteral(" 08:00:01\t8\tfirst error\n"));

        TFrmTaskAdmin w(dm);
        w.show();
        click(w, "BtnLog");
        auto* log = w.findChild<TFrmRunLog*>();
        QVERIFY(log && log->isVisible());
        auto* memo = child<QPlainTextEdit>(*log, "MemoLog");
        QVERIFY2(memo->toPlainText().contains(QLatin1String("tick begins")), qPrintable(memo->toPlainText()));
        QVERIFY(memo->toPlainText().contains(QLatin1String("first error")));

        append(day + QStringLiteral(" 08:01:00\t8\tlater error\n"));
        // QTRY_VERIFY_WITH_TIMEOUT keeps retrying for up to 30000 ms, so the window's polling of
        // the file has time to pick up the append.
        QTRY_VERIFY_WITH_TIMEOUT(memo->toPlainText().contains(QLatin1String("later error")), 30000);

        // Switch 9 is category 8: only its entries, the earlier ones included.
        child<QComboBox>(*log, "cbxCategory")->setCurrentIndex(9);
        QVERIFY(!memo->toPlainText().contains(QLatin1String("tick begins")));
        QVERIFY(memo->toPlainText().contains(QLatin1String("first error")));
        // "half" is written without a newline. The window must hold it back until the next append
        // completes the line as "half written". "next tick" is category 0, so the filter hides it.
        append(day + QStringLiteral(" 08:02:00\t0\tnext tick\n") + day + QStringLiteral(" 08:02:01\t8\thalf"));
        append(QStringLiteral(" written\n") + day + QStringLiteral(" 08:03:00\t8\tlast error\n"));
        QTRY_VERIFY_WITH_TIMEOUT(memo->toPlainText().contains(QLatin1String("last error")), 30000);
        QVERIFY2(memo->toPlainText().contains(QLatin1String("half written")), qPrintable(memo->toPlainText()));
        QVERIFY(!memo->toPlainText().contains(QLatin1String("next tick")));
    }

    // A box takes no more characters than its column holds, as the schema
    // defines it: what is typed beyond is not taken.
    void boxesHoldTheirColumn_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("column");
        for (const auto& [box, column] : {std::pair{"Edit1", "TaskName"}, {"Edit4", "Details"}, {"Edit2", "SrcName"},
                                          {"Edit3", "DestName"}, {"EdtUpdSrcStr", "UpdSrcStr"}, {"CB_LDB", "LocalDB"},
                                          {"CB_DB", "RemoteDB"}, {"cbxOrgFld", "OrgIDFld"}})
            QTest::newRow(box) << QString::fromLatin1(box) << QString::fromLatin1(column);
    }
    void boxesHoldTheirColumn() {
        QFETCH(QString, box);
        QFETCH(QString, column);
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        TFrmTaskAdmin w(dm);
        w.show();
        // The box is looked up by name. For a combo box the length limit sits on its inner line
        // edit.
        QWidget* control = child<QWidget>(w, box.toLatin1().constData());
        QLineEdit* edit = qobject_cast<QLineEdit*>(control);
        if (auto* combo = qobject_cast<QComboBox*>(control)) edit = combo->lineEdit();
        QVERIFY(edit);
        // The width comes from AdminSchema for the HV_Tasks column; a width of 0 would mean the
        // column is unknown there, which the test refuses.
        const int width = AdminSchema::ColumnWidth(AdminSchema::HV_Tasks::Table, column);
        QVERIFY(width > 0);
        edit->clear();
        // Typed key by key, so the box's own limit applies. For example, a column width of 50
        // types 55 characters and keeps 50.
        QTest::keyClicks(edit, QString(width + 5, u'x'));
        QCOMPARE(edit->text().size(), width);
    }

    // On a screen of 1366x768 or 1024x768 (less a title bar and a panel)
    // the window fits, in English and in Chinese, and shows every text whole:
    // titles, list items, labels, buttons, the four field columns.
    void fitsSmallScreens_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QSize>("screen");
        for (const char* language : {"English.ini", "S_CHINESE.ini"})
            for (const QSize screen : {QSize(1366, 768), QSize(1024, 768)})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2x%3").arg(QLatin1String(language)).arg(screen.width()).arg(screen.height())))
                    << QString::fromLatin1(language) << screen;
    }
    void fitsSmallScreens() {
        QFETCH(QString, language);
        QFETCH(QSize, screen);
        useShippedLanguage(QStringLiteral(HALVARD_LANGRES_DIR), language);
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        // A long task name, two field rows and a failed run with an error text fill the grid's
        // wider columns before the layout is measured.
        const qint64 id = addTask(dm.ADOCSql(), QStringLiteral("nightly_stock_of_every_shop"), 0, 2);
        TTaskRun failed;
        failed.TaskId = id;
        failed.Start = failed.End = QDateTime::currentDateTime();
        failed.Outcome = AdminSchema::RunOutcomes::Failed;
        failed.ErrorText = QStringLiteral("the source table is missing");
        RunHistory::Record(dm.ADOCSql(), failed);
        TFrmTaskAdmin w(dm);
        // 60 pixels are kept for a title bar and a panel, so 1366x768 gives a window of 1366x708.
        const QSize room = screen - QSize(0, 60);
        w.resize(room);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // The window must take exactly the room given; a larger minimum size would make it bigger
        // than the room.
        QCOMPARE(w.size(), room);
        // CutTexts lists the texts it finds cut short. Any entry fails the test and is printed.
        const QStringList cut = CutTexts(w);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
        auto* fields = child<QTableView>(w, "DBGFlds");
        int columns = 0;
        // The first four columns of the field grid must fit the viewport together, so none of them
        // needs a horizontal scroll.
        for (int c = 0; c < 4; ++c) columns += fields->columnWidth(c);
        QVERIFY2(columns <= fields->viewport()->width(), qPrintable(QString::number(fields->viewport()->width())));
    }

    // A column the user widens keeps its width when the grid is read again;
    // the others fit their values anew.
    void columnWidthsStay() {
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        const qint64 id = addTask(dm.ADOCSql(), QStringLiteral("t"));
        TFrmTaskAdmin w(dm);
        w.show();
        TBoxAnswerer boxes;
        auto* grid = child<TWheelDBGrid>(w, "DBGAll");
        QHeaderView* header = grid->horizontalHeader();
        // The name column must be resizable by the user, or the resize below would not stand for a
        // drag.
        QCOMPARE(header->sectionResizeMode(kTaskName), QHeaderView::Interactive);
        header->resizeSection(kTaskName, 333);  // as a drag of the title's edge does
        // The state column's width before the pause, for comparison after the grid is read again
        // with a longer state.
        const int stateWidth = header->sectionSize(kState);
        pick(w, id);
        click(w, "BtnPause");  // the state gets longer: "paused, never run"
        // fillSound clicks New and fills a sound panel, so the save below inserts a task, and the
        // grid is read again.
        fillSound(w);
        click(w, "BtnSave");   // the grid is read again
        QCOMPARE(header->sectionSize(kTaskName), 333);
        QVERIFY(header->sectionSize(kState) > stateWidth);
    }

    // A title click sorts descending, the next (any title) ascending; the
    // wheel moves one task and the panel follows.
    void gridOrderAndWheel_data() { kinds(); }
    void gridOrderAndWheel() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        TDM_BM dm(folder_);
        setUpAdmin(kind, dm);
        const QStringList names = {"delta", "Alpha", "charlie", "bravo", "echo"};
        // Each task's order value goes to SubIdx, set up so that a numeric sort and a text sort
        // differ: as text, "100" would come before "2".
        const int orders[] = {9, 10, 2, 100, 30};
        for (int i = 0; i < names.size(); ++i) addTask(dm.ADOCSql(), names[i], orders[i]);
        TFrmTaskAdmin w(dm);
        w.resize(1200, 700);
        w.show();
        auto* grid = child<TWheelDBGrid>(w, "DBGAll");
        QCOMPARE(grid->model()->rowCount(), 5);

        // The first click sorts names descending: echo, delta, charlie, bravo, Alpha.
        clickTitle(*grid, kTaskName);
        QCOMPARE(shown(*grid, kTaskName), (QStringList{"echo", "delta", "charlie", "bravo", "Alpha"}));
        // The next click, even on a new title, sorts ascending. By order number: charlie 2, delta
        // 9, Alpha 10, echo 30, bravo 100.
        clickTitle(*grid, kSubIdx);  // a number, not text: 100 after 30
        QCOMPARE(shown(*grid, kTaskName), (QStringList{"charlie", "delta", "Alpha", "echo", "bravo"}));
        // A second click on the same title turns it to descending: bravo 100 first and charlie 2
        // last.
        clickTitle(*grid, kSubIdx);
        QCOMPARE(shown(*grid, kTaskName), (QStringList{"bravo", "echo", "Alpha", "delta", "charlie"}));

        grid->setCurrentIndex(grid->model()->index(0, kTaskName));
        QCOMPARE(child<QLineEdit>(w, "Edit1")->text(), QStringLiteral("bravo"));
        // A positive delta turns away from the user. On the first row there is no row above, so
        // the panel stays on bravo.
        turnWheel(*grid, 120);  // away from the user on the first row: stays
        QCOMPARE(child<QLineEdit>(w, "Edit1")->text(), QStringLiteral("bravo"));
        turnWheel(*grid, -120);
        QCOMPARE(child<QLineEdit>(w, "Edit1")->text(), QStringLiteral("echo"));
        QCOMPARE(child<QLineEdit>(w, "EdtSeq")->text(), QStringLiteral("30"));
        QCOMPARE(w.TaskId(), TTaskStore(dm.ADOCSql()).Find(QStringLiteral("echo")).Idx);
        // From echo in row 1, the six turns reach the last row, charlie in row 4, after three; the
        // other three change nothing.
        for (int i = 0; i < 6; ++i) turnWheel(*grid, -120);  // past the last row: stays on it
        QCOMPARE(child<QLineEdit>(w, "Edit1")->text(), QStringLiteral("charlie"));
        turnWheel(*grid, 120);
        QCOMPARE(child<QLineEdit>(w, "Edit1")->text(), QStringLiteral("delta"));
    }

    // Saving after New inserts, and the task id becomes the inserted row's:
    // a second save changes that task instead of adding another. A saved
    // task shows again as typed, and a save sets the status idle.
    void saveInsertsThenUpdates_data() { kinds(); }
    // Runs on both kinds. "older" gives the table a second row, so a second save that inserted
    // would show as a count of 3.
    void saveInsertsThenUpdates() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        TDM_BM dm(folder_);
        setUpAdmin(kind, dm);
        addTask(dm.ADOCSql(), QStringLiteral("older"));
        TFrmTaskAdmin w(dm);
        w.show();
        TBoxAnswerer boxes;
        fillSound(w);
        // Each control is stored as a number: CheckBox2 ticked stores ExecDirect 0, and the three
        // combo boxes store their item indexes 2, 1 and 4.
        child<QCheckBox>(w, "CheckBox2")->setChecked(true);
        choose(w, "ComboBox3", 2);
        choose(w, "ComboBox4", 1);
        choose(w, "cbxOrgStyle", 4);
        // The notes are stored with CRLF after every line, a trailing one included, so "line
        // one\nline two" becomes "line one\r\nline two\r\n"; the panel shows them back without the
        // trailing break.
        child<QPlainTextEdit>(w, "Memo1")->setPlainText(QStringLiteral("line one\nline two"));
        child<QDateEdit>(w, "DateTimePicker1")->setDate(QDate(2031, 2, 3));
        // 700 milliseconds are set on purpose: the stored schedule and the one shown again keep
        // whole seconds, 4:05:06.
        child<QTimeEdit>(w, "DateTimePicker2")->setTime(QTime(4, 5, 6, 700));
        click(w, "BtnSave");
        const TTaskRecord saved = TTaskStore(dm.ADOCSql()).Find(QStringLiteral("orders"));
        QCOMPARE(w.TaskId(), saved.Idx);
        QCOMPARE(saved.ExecDirect, 0);
        QCOMPARE(saved.IfDeleteDest, 2);
        QCOMPARE(saved.UpdSrc, 1);
        QCOMPARE(saved.OrgIDOp, 4);
        QCOMPARE(saved.Notes, QStringLiteral("line one\r\nline two\r\n"));
        QCOMPARE(saved.ScheduleDT, QDateTime(QDate(2031, 2, 3), QTime(4, 5, 6)));
        QCOMPARE(boxes.Texts(),
                 QStringList{"Now add the task's fields under Fields: Add Field for each column to copy, tick Key on "
                             "the key columns, then Save Fields."});

        // Every task is marked running first, so the check below shows that a save puts the status
        // back to 0.
        exec(dm.ADOCSql(), QStringLiteral("UPDATE HV_Tasks SET CurrentStatus=1"));
        type(w, "Edit2", QStringLiteral("ex_src2"));
        click(w, "BtnSave");
        // Still two tasks: the second save changed the row whose id the window took from the
        // insert.
        QCOMPARE(count(dm.ADOCSql(), QStringLiteral("SELECT count(*) AS n FROM HV_Tasks")), 2);
        const TTaskRecord changed = TTaskStore(dm.ADOCSql()).Find(QStringLiteral("orders"));
        QCOMPARE(changed.SrcName, QStringLiteral("ex_src2"));
        QCOMPARE(changed.CurrentStatus, 0);
        QCOMPARE(changed.Notes, saved.Notes);
        // The one box is the hint from the first save; a change raises no box.
        QCOMPARE(boxes.Seen.size(), 1);  // no hint after a change

        // Picking the other task and back shows the saved one as stored.
        pick(w, TTaskStore(dm.ADOCSql()).Find(QStringLiteral("older")).Idx);
        QCOMPARE(child<QLineEdit>(w, "Edit1")->text(), QStringLiteral("older"));
        pick(w, saved.Idx);
        QCOMPARE(child<QPlainTextEdit>(w, "Memo1")->toPlainText(), QStringLiteral("line one\nline two"));
        QVERIFY(child<QCheckBox>(w, "CheckBox2")->isChecked());
        QCOMPARE(child<QComboBox>(w, "cbxOrgStyle")->currentIndex(), 4);
        QCOMPARE(child<QTimeEdit>(w, "DateTimePicker2")->time(), QTime(4, 5, 6));
    }

    // A task whose write-back would set one of its key columns is not
    // saved; marking another column is.
    void writeBackSettingAKeyIsNotSaved_data() {
        QTest::addColumn<QString>("marking");
        QTest::addColumn<bool>("refused");
        // A write-back that assigns the key column c0 is refused. The second row shows the refusal
        // holds after another assignment, and for the name quoted and in other case.
        QTest::newRow("the key") << "c0 = 0" << true;
        QTest::newRow("the key quoted, after another") << "flag=1, \"C0\"=''" << true;
        QTest::newRow("another column") << "flag=1" << false;
    }
    void writeBackSettingAKeyIsNotSaved() {
        QFETCH(QString, marking);
        QFETCH(bool, refused);
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        // One field row, c0, which the UPDATE below makes a key.
        const qint64 id = addTask(dm.ADOCSql(), QStringLiteral("t"), 0, 1);
        exec(dm.ADOCSql(), QStringLiteral("UPDATE HV_Flds SET AsIndex=1"));
        TFrmTaskAdmin w(dm);
        w.show();
        TBoxAnswerer boxes;
        pick(w, id);
        // Item 1 of ComboBox4 turns the write-back on, which is the mode in which EdtUpdSrcStr is
        // checked.
        choose(w, "ComboBox4", 1);
        type(w, "EdtUpdSrcStr", marking);
        click(w, "BtnSave");
        const TTaskRecord stored = TTaskStore(dm.ADOCSql()).Find(QString::number(id));
        // A refused save leaves the stored write-back text as it was before the save,
        // "iTransFlag='1'"; an accepted one stores the marking as typed.
        QCOMPARE(stored.UpdSrcStr, refused ? QStringLiteral("iTransFlag='1'") : marking);
        QCOMPARE(boxes.Seen.size(), refused ? 1 : 0);
        if (refused)
            QVERIFY2(boxes.Seen[0].Text.contains(QLatin1String("assigns the key column c0")),
                     qPrintable(boxes.Seen[0].Text));
    }

    // A save the database refuses is shown in a box, and a task deleted
    // meanwhile is not reported saved.
    void failedSaveIsShown_data() { kinds(); }
    void failedSaveIsShown() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        TDM_BM dm(folder_);
        setUpAdmin(kind, dm);
        const qint64 gone = addTask(dm.ADOCSql(), QStringLiteral("gone"));
        TFrmTaskAdmin w(dm);
        w.show();
        TBoxAnswerer boxes;
        pick(w, gone);
        // The task is deleted behind the window's back. The window still holds its id, so the save
        // changes no row and must say so, naming that id.
        exec(dm.ADOCSql(), QStringLiteral("DELETE FROM HV_Tasks"));
        type(w, "Edit2", QStringLiteral("elsewhere"));
        click(w, "BtnSave");
        QCOMPARE(boxes.Seen.size(), 1);
        QCOMPARE(boxes.Seen[0].Icon, QMessageBox::Critical);
        QVERIFY2(boxes.Seen[0].Text.startsWith(QStringLiteral("The task was not saved.")), qPrintable(boxes.Seen[0].Text));
        QVERIFY2(boxes.Seen[0].Text.contains(QString::number(gone)), qPrintable(boxes.Seen[0].Text));

        // The trigger makes every insert fail, so the next save after New is refused by the
        // database itself.
        refuseOnTasks(dm.ADOCSql(), kind, QStringLiteral("INSERT"));
        fillSound(w);
        click(w, "BtnSave");
        QCOMPARE(boxes.Seen.size(), 2);  // no hint after a refused insert
        QCOMPARE(boxes.Seen[1].Icon, QMessageBox::Critical);
        QVERIFY2(boxes.Seen[1].Text.contains(QStringLiteral("refused by the test")), qPrintable(boxes.Seen[1].Text));
        // A refused insert leaves the window without a task id, so a later save would insert again
        // and not change another row.
        QCOMPARE(w.TaskId(), qint64(0));
        QCOMPARE(count(dm.ADOCSql(), QStringLiteral("SELECT count(*) AS n FROM HV_Tasks")), 0);
    }

    // Delete takes the task and its field rows together; when the task row
    // cannot be deleted, its field rows stay too.
    void deleteTakesFieldsAlong_data() { kinds(); }
    void deleteTakesFieldsAlong() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        TDM_BM dm(folder_);
        setUpAdmin(kind, dm);
        // Three field rows for the first task and two for the second, so the counts show which
        // task's rows a delete removed.
        const qint64 first = addTask(dm.ADOCSql(), QStringLiteral("first"), 0, 3);
        const qint64 second = addTask(dm.ADOCSql(), QStringLiteral("second"), 0, 2);
        TFrmTaskAdmin w(dm);
        w.show();
        TBoxAnswerer boxes;
        const auto fields = [&](qint64 Id) {
            return count(dm.ADOCSql(), QStringLiteral("SELECT count(*) AS n FROM HV_Flds WHERE TaskID=%1").arg(Id));
        };
        const auto tasks = [&] { return count(dm.ADOCSql(), QStringLiteral("SELECT count(*) AS n FROM HV_Tasks")); };

        pick(w, first);
        // Answering No keeps everything. The question's default button is No, so pressing Enter
        // would not delete.
        boxes.Answer(QMessageBox::No);
        click(w, "BtnDelete");
        QCOMPARE(tasks(), 2);
        QCOMPARE(boxes.Seen[0].Default, QMessageBox::No);
        QCOMPARE(boxes.Seen[0].Text, QStringLiteral("Make sure of deleting the task \"first\"?"));

        boxes.Answer(QMessageBox::Yes);
        click(w, "BtnDelete");
        QCOMPARE(tasks(), 1);
        QCOMPARE(fields(first), 0);
        // Only the deleted task's field rows go; the second task keeps its two.
        QCOMPARE(fields(second), 2);
        QCOMPARE(child<TWheelDBGrid>(w, "DBGAll")->model()->rowCount(), 1);

        // Task rows can no longer be deleted. The second task's field rows must stay too, so the
        // task and its field rows are removed together or not at all.
        refuseOnTasks(dm.ADOCSql(), kind, QStringLiteral("DELETE"));
        pick(w, second);
        boxes.Answer(QMessageBox::Yes);
        click(w, "BtnDelete");
        QCOMPARE(tasks(), 1);
        QCOMPARE(fields(second), 2);
        QCOMPARE(boxes.Seen.last().Icon, QMessageBox::Critical);
        QVERIFY2(boxes.Seen.last().Text.contains(QStringLiteral("refused by the test")),
                 qPrintable(boxes.Seen.last().Text));
    }

    // Delete acts on the task of the panel and names it: after New, the row
    // the grid still highlights is not deleted.
    void deleteActsOnThePanelsTask() {
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        // After New the grid still highlights the first task, but the panel has no stored task, so
        // Delete raises no question and removes nothing.
        const qint64 first = addTask(dm.ADOCSql(), QStringLiteral("first"));
        addTask(dm.ADOCSql(), QStringLiteral("second"));
        TFrmTaskAdmin w(dm);
        w.show();
        TBoxAnswerer boxes;
        const auto names = [&] {
            QStringList n;
            for (const TTaskRecord& r : TTaskStore(dm.ADOCSql()).List()) n << r.TaskName;
            return n;
        };
        pick(w, first);
        click(w, "BtnNew");
        boxes.Answer(QMessageBox::Yes);
        click(w, "BtnDelete");
        QCOMPARE(names(), (QStringList{"first", "second"}));
        QVERIFY(boxes.Seen.isEmpty());

        // A name typed but not saved is not the task's name.
        pick(w, first);
        // The box names the stored name "first", not the typed "renamed", and it is that stored
        // task that goes.
        type(w, "Edit1", QStringLiteral("renamed"));
        boxes.Answer(QMessageBox::Yes);
        click(w, "BtnDelete");
        QCOMPARE(boxes.Texts(), QStringList{"Make sure of deleting the task \"first\"?"});
        QCOMPARE(names(), QStringList{"second"});
    }

    // Field rows typed for a task that is then deleted go with it: no
    // question about them, no field rows left without their task.
    void deletedTaskTakesTypedFieldRows() {
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        const qint64 id = addTask(dm.ADOCSql(), QStringLiteral("t"), 0, 1);
        addTask(dm.ADOCSql(), QStringLiteral("u"));
        TFrmTaskAdmin w(dm);
        w.show();
        TBoxAnswerer boxes;
        pick(w, id);
        auto* model = qobject_cast<QStandardItemModel*>(child<QTableView>(w, "DBGFlds")->model());
        // Row 0 holds the stored c0, so the added row is row 1. It is typed but not saved.
        click(w, "BtnFldAdd");
        model->item(1, 0)->setText(QStringLiteral("added"));
        // Two answers are set, but the only box shown is the delete question: deleting the task
        // raises no question about its unsaved field rows.
        boxes.Answer(QMessageBox::Yes);
        boxes.Answer(QMessageBox::Save);
        click(w, "BtnDelete");
        QCOMPARE(boxes.Texts(), QStringList{"Make sure of deleting the task \"t\"?"});
        // No field rows are left at all: t loses c0 and the typed row, and u never had any.
        QCOMPARE(count(dm.ADOCSql(), QStringLiteral("SELECT count(*) AS n FROM HV_Flds")), 0);
    }

    // The field mapping of the current table task, edited as halvard field
    // set replaces it; a bad column name or type letter and a column mapped
    // twice are refused and the stored mapping stays.
    void fieldMapping_data() {
        QTest::addColumn<QStringList>("rows");  // "FROM=TO:TYPE" with a "*" before a key column
        QTest::addColumn<QString>("refusal");   // empty: stored
        QTest::addColumn<QString>("marking");   // the panel's write-back assignments; empty: none
        // "name=title" maps name to title with the default type C. "stamp:D" maps stamp to itself
        // with type D. The star marks id as the key.
        QTest::newRow("key and two columns") << QStringList{"*id:I", "name=title", "stamp:D"} << "" << "";
        // A lower-case type letter is accepted and stored in upper case, as I.
        QTest::newRow("lower type letter") << QStringList{"*id:i"} << "" << "";
        QTest::newRow("no rows") << QStringList{} << "" << "";
        QTest::newRow("unknown type") << QStringList{"*id:Q"} << "the type must be one of" << "";
        QTest::newRow("statement as a name") << QStringList{"*id:I", "x; DROP TABLE HV_Tasks"} << "The fields were not"
                                             << "";
        // id and ID are refused as the same column mapped twice, and the refusal names ID.
        QTest::newRow("mapped twice") << QStringList{"*id:I", "ID:C"} << "ID" << "";
        // Assigning [ID] in the write-back counts as setting the key column id, whatever the
        // brackets and the case.
        QTest::newRow("write-back sets the key") << QStringList{"*id:I", "flag:I"} << "assigns the key column id"
                                                 << "flag=0, [ID] = 0";
        QTest::newRow("write-back sets a column") << QStringList{"*id:I", "flag:I"} << "" << "flag=0";
    }
    void fieldMapping() {
        QFETCH(QStringList, rows);
        QFETCH(QString, refusal);
        QFETCH(QString, marking);
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        const qint64 id = addTask(dm.ADOCSql(), QStringLiteral("t"), 0, 1);
        TFrmTaskAdmin w(dm);
        w.show();
        TBoxAnswerer boxes;
        pick(w, id);
        auto* grid = child<QTableView>(w, "DBGFlds");
        auto* model = qobject_cast<QStandardItemModel*>(grid->model());
        QCOMPARE(model->rowCount(), 1);
        // Enter in a box presses no button (here: Add Field).
        QTest::keyClick(child<QLineEdit>(w, "Edit1"), Qt::Key_Return);
        QCOMPARE(model->rowCount(), 1);
        // The stored c0 row is removed first, so the grid holds only the data row's rows before
        // Save Fields.
        grid->setCurrentIndex(model->index(0, 0));
        click(w, "BtnFldDelete");
        for (QString row : rows) {
            click(w, "BtnFldAdd");
            const int r = model->rowCount() - 1;
            if (row.startsWith(u'*')) {
                row.remove(0, 1);
                // Column 3 holds the key check box. Columns 0, 1 and 2 take the source name, the
                // target name and the type letter.
                model->item(r, 3)->setCheckState(Qt::Checked);
            }
            const QString pair = row.section(u':', 0, 0);
            model->item(r, 0)->setText(pair.section(u'=', 0, 0));
            // Without '=' the target is left blank; the expected list below has it stored as the
            // source name.
            model->item(r, 1)->setText(pair.contains(u'=') ? pair.section(u'=', 1) : QString());
            if (row.contains(u':')) model->item(r, 2)->setText(row.section(u':', 1));
        }
        if (!marking.isEmpty()) {
            choose(w, "ComboBox4", 1);
            type(w, "EdtUpdSrcStr", marking);
        }
        click(w, "BtnFldSave");
        const QList<TFieldRow> stored = TTaskStore(dm.ADOCSql()).Fields(id);
        if (!refusal.isEmpty()) {
            QCOMPARE(boxes.Seen.size(), 1);
            QCOMPARE(boxes.Seen[0].Icon, QMessageBox::Warning);
            QVERIFY2(boxes.Seen[0].Text.contains(refusal), qPrintable(boxes.Seen[0].Text));
            // A refusal keeps the stored mapping: still the one row c0 that addTask wrote.
            QCOMPARE(stored.size(), 1);
            QCOMPARE(stored[0].From, QStringLiteral("c0"));
            return;
        }
        // Save Fields says what it stored.
        QCOMPARE(boxes.Seen.size(), 1);
        QCOMPARE(boxes.Seen[0].Icon, QMessageBox::Information);
        QCOMPARE(boxes.Seen[0].Text, QStringLiteral("%1 field row(s) of task \"t\" saved.").arg(rows.size()));
        QStringList written, expected;
        for (const TFieldRow& f : stored)
            written << QStringLiteral("%1%2=%3:%4").arg(f.AsIndex == 1 ? QStringLiteral("*") : QString(), f.From, f.To, f.Type);
        for (QString row : rows) {
            const bool key = row.startsWith(u'*');
            if (key) row.remove(0, 1);
            const QString pair = row.section(u':', 0, 0), from = pair.section(u'=', 0, 0);
            // Where the data gave none, the target defaults to the source name and the type to
            // "C", upper-cased. For example, "name" alone becomes "name=name:C".
            expected << QStringLiteral("%1%2=%3:%4")
                            .arg(key ? QStringLiteral("*") : QString(), from,
                                 pair.contains(u'=') ? pair.section(u'=', 1) : from,
                                 row.contains(u':') ? row.section(u':', 1).toUpper() : QStringLiteral("C"));
        }
        QCOMPARE(written, expected);
        // The grid keeps the rows it saved rather than being cleared.
        QCOMPARE(model->rowCount(), rows.size());
    }

    // Field rows typed but not saved are not lost: Save takes them with the
    // task; leaving the task asks whether to save them, drop them or stay.
    void unsavedFieldRows_data() {
        QTest::addColumn<QString>("action");  // "save", "other task", "new", "exit"
        QTest::addColumn<QString>("answer");  // to the question; empty: none is asked
        QTest::addColumn<bool>("stored");     // the typed rows are stored
        QTest::addColumn<bool>("stays");      // the panel stays on the task, its rows still typed
        // Save takes the typed rows with the task and raises no question.
        QTest::newRow("Save takes them with the task") << "save" << "" << true << true;
        QTest::newRow("another task, Save") << "other task" << "Save" << true << false;
        QTest::newRow("another task, Discard") << "other task" << "Discard" << false << false;
        QTest::newRow("another task, Cancel") << "other task" << "Cancel" << false << true;
        QTest::newRow("New, Cancel") << "new" << "Cancel" << false << true;
        QTest::newRow("New, Save") << "new" << "Save" << true << false;
        QTest::newRow("Exit, Save") << "exit" << "Save" << true << false;
        QTest::newRow("Exit, Cancel") << "exit" << "Cancel" << false << true;
    }
    void unsavedFieldRows() {
        QFETCH(QString, action);
        QFETCH(QString, answer);
        QFETCH(bool, stored);
        QFETCH(bool, stays);
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        const qint64 id = addTask(dm.ADOCSql(), QStringLiteral("t"), 0, 1);
        const qint64 other = addTask(dm.ADOCSql(), QStringLiteral("u"));
        TFrmTaskAdmin w(dm);
        w.show();
        TBoxAnswerer boxes;
        pick(w, id);
        auto* model = qobject_cast<QStandardItemModel*>(child<QTableView>(w, "DBGFlds")->model());
        // The added row is row 1, after the stored c0. Edit2 is changed as well, so a Cancel must
        // also keep the panel's typed text.
        click(w, "BtnFldAdd");
        model->item(1, 0)->setText(QStringLiteral("added"));
        type(w, "Edit2", QStringLiteral("src_changed"));
        const QMap<QString, QMessageBox::StandardButton> answers = {
            {"Save", QMessageBox::Save}, {"Discard", QMessageBox::Discard}, {"Cancel", QMessageBox::Cancel}};
        if (!answer.isEmpty()) boxes.Answer(answers.value(answer));

        if (action == QLatin1String("save")) click(w, "BtnSave");
        if (action == QLatin1String("other task")) pick(w, other);
        if (action == QLatin1String("new")) click(w, "BtnNew");
        if (action == QLatin1String("exit")) click(w, "BtnExit");
        // A Cancel moves the grid back only after the click has been handled, so the test waits 50
        // ms before reading where the grid is.
        QTest::qWait(50);  // a Cancel takes the grid back after the click

        QCOMPARE(boxes.Seen.size(), answer.isEmpty() ? 0 : 1);
        if (!answer.isEmpty()) {
            QCOMPARE(boxes.Seen[0].Text, QStringLiteral("The fields of task \"t\" are not saved. Save them?"));
            QCOMPARE(boxes.Seen[0].Default, QMessageBox::Save);
        }
        QStringList columns;
        for (const TFieldRow& f : TTaskStore(dm.ADOCSql()).Fields(id)) columns << f.From;
        // Stored means c0 followed by "added"; otherwise only c0 remains.
        QCOMPARE(columns, stored ? QStringList({"c0", "added"}) : QStringList{"c0"});
        const bool exit = action == QLatin1String("exit");
        // The window's task: the same one after a Cancel or an exit, the other task after moving
        // to it, and 0 after New. For example, "New, Save" gives 0.
        QCOMPARE(w.TaskId(), stays || exit ? id : action == QLatin1String("other task") ? other : 0);
        // Only an exit that is not cancelled hides the window; "Exit, Save" leaves it hidden.
        QCOMPARE(w.isVisible(), stays || !exit);
        if (!stays) return;
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(child<QLineEdit>(w, "Edit2")->text(), QStringLiteral("src_changed"));
        auto* grid = child<TWheelDBGrid>(w, "DBGAll");
        // After a Cancel the grid's current row is the task again, so the panel and the grid
        // agree.
        QCOMPARE(grid->currentIndex().siblingAtColumn(0).data().toLongLong(), id);
        QVERIFY(w.isVisible());
    }

    // A table task added in the window, with its fields, is run by the real
    // daemon at its next tick, and its rows arrive.
    void addedTaskRuns_data() { kinds(); }
    void addedTaskRuns() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        TDM_BM dm(folder_);
        setUpAdmin(kind, dm);
        // In the SQL literal each doubled quote stands for one quote, so the second name is stored
        // and expected with single quotes. The third row's name is NULL, and the expected column
        // gives the text "NULL" for it.
        TTestSite head = exampleSites(dm, QStringLiteral("shop"), QStringLiteral("head"),
                                      QStringLiteral("(1, 'one'), (2, 'x'' OR ''1''=''1'), (3, NULL)"));
        // These settings are written before the daemon starts, so the run below reads them,
        // together with a log folder and a work folder inside dir_.
        for (const char* setting : {"DelayAfterAction", "DelayBetweenRecord"})
            hv_.WriteSetting(THVCommon::AdminSubkey(), QLatin1String(setting), QStringLiteral("0"));
        hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("LogFolder"), dir_.filePath(QStringLiteral("logs")));
        hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("WorkFolder"), dir_.filePath(QStringLiteral("work")));

        TFrmTaskAdmin w(dm);
        w.show();
        TBoxAnswerer boxes;
        // The stored connections appear at item 1 of each list, which is the index that choose
        // picks below.
        QCOMPARE(child<QComboBox>(w, "CB_LDB")->findText(QStringLiteral("shop")), 1);
        QCOMPARE(child<QComboBox>(w, "CB_DB")->findText(QStringLiteral("head")), 1);
        fillSound(w);
        choose(w, "CB_LDB", 1);
        choose(w, "CB_DB", 1);
        child<QCheckBox>(w, "CheckBox2")->setChecked(true);  // shop to head
        // Due a minute ago, so the next tick runs it.
        const QDateTime due = QDateTime::currentDateTime().addSecs(-60);
        child<QDateEdit>(w, "DateTimePicker1")->setDate(due.date());
        child<QTimeEdit>(w, "DateTimePicker2")->setTime(due.time());
        click(w, "BtnSave");
        QVERIFY(w.TaskId() > 0);
        // The field group is enabled only once the save has given the task an id.
        QVERIFY(child<QWidget>(w, "GBFlds")->isEnabled());
        auto* model = qobject_cast<QStandardItemModel*>(child<QTableView>(w, "DBGFlds")->model());
        click(w, "BtnFldAdd");
        model->item(0, 0)->setText(QStringLiteral("id"));
        model->item(0, 2)->setText(QStringLiteral("I"));
        model->item(0, 3)->setCheckState(Qt::Checked);
        click(w, "BtnFldAdd");
        model->item(1, 0)->setText(QStringLiteral("name"));
        click(w, "BtnFldSave");
        QCOMPARE(TTaskStore(dm.ADOCSql()).Fields(w.TaskId()).size(), 2);

        QProcess daemon;
        // The daemon is started with --once and waited for up to 60 s. A nonzero exit fails the
        // test and shows its error output.
        daemon.start(QStringLiteral(HALVARD_FERROWIND), {QStringLiteral("--once")});
        QVERIFY(daemon.waitForFinished(60000));
        QVERIFY2(daemon.exitCode() == 0, daemon.readAllStandardError().constData());
        // Read ordered by id, so the names must arrive in the order 1, 2, 3, unchanged.
        QCOMPARE(head.Column(QStringLiteral("SELECT id, name FROM ex_dst ORDER BY id"), QStringLiteral("name")),
                 (QStringList{"one", "x' OR '1'='1", "NULL"}));
    }
};

// QTEST_MAIN builds the application and runs every private slot, each _data slot supplying the
// rows for the test of the same name.
QTEST_MAIN(TestTaskAdmin)
#include "tst_task_admin.moc"
