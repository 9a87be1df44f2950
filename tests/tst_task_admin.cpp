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
#include "admin/TaskRecords.h"
#include "admin/TaskStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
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

void type(QWidget& W, const char* Name, const QString& Text) { child<QLineEdit>(W, Name)->setText(Text); }
void choose(QWidget& W, const char* Name, int Index) { child<QComboBox>(W, Name)->setCurrentIndex(Index); }
void typeIn(QWidget& W, const char* Name, const QString& Text) { child<QComboBox>(W, Name)->setCurrentText(Text); }

// One column of the grid's rows as shown.
QStringList shown(TWheelDBGrid& Grid, int Column) {
    QStringList values;
    for (int r = 0; r < Grid.model()->rowCount(); ++r) values << Grid.model()->index(r, Column).data().toString();
    return values;
}

constexpr int kTaskName = 1, kSubIdx = 13;

}  // namespace

class TestTaskAdmin : public TWindowTestCase {
    Q_OBJECT

    THVCommon hv_;

    TAdminLocation location(const QString& Kind) {
        return TestAdminLocation(Kind, dir_.filePath(QStringLiteral("admin%1.db").arg(run_)), pgDb_);
    }
    // Stores the location of the kind, rebuilds its tables and connects DM.
    void setUpAdmin(const QString& Kind, TDM_BM& DM) { SetUpTestAdmin(location(Kind), DM); }

    static void kinds() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    static int count(TDbConnection& Admin, const QString& Sql) {
        TDbQuery q(&Admin);
        q.SetSql(Sql);
        q.Open();
        return int(q.FieldAsInteger(QStringLiteral("n")));
    }
    static void exec(TDbConnection& Admin, const QString& Sql) {
        TDbQuery q(&Admin);
        q.SetSql(Sql);
        q.ExecSql();
    }

    // A task with Fields field rows, written as halvard writes it.
    static qint64 addTask(TDbConnection& Admin, const QString& Name, int SubIdx = 0, int Fields = 0) {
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
        for (int n = 0; n < Fields; ++n) rows.append({QStringLiteral("c%1").arg(n), QStringLiteral("c%1").arg(n)});
        store.InsertFields(id, rows);
        return id;
    }

    // The task as the batch and automatic task creation write it, with one field row.
    static TTaskWithFields withKey(const TTaskRecord& R) {
        return {R, {{QStringLiteral("ID"), QStringLiteral("ID"), QStringLiteral("I"), 1}}};
    }

    // A trigger that refuses every Event (INSERT, DELETE) on HV_Tasks.
    static void refuseOnTasks(TDbConnection& Admin, const QString& Kind, const QString& Event) {
        if (Kind == QLatin1String("sqlite")) {
            exec(Admin, QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON HV_Tasks BEGIN "
                                       "SELECT RAISE(ABORT, 'refused by the test'); END")
                            .arg(Event));
            return;
        }
        exec(Admin, QStringLiteral("CREATE OR REPLACE FUNCTION refuse_tasks() RETURNS trigger AS $$ BEGIN "
                                   "RAISE EXCEPTION 'refused by the test'; END $$ LANGUAGE plpgsql"));
        exec(Admin, QStringLiteral("CREATE TRIGGER refuse_%1 BEFORE %1 ON HV_Tasks FOR EACH ROW "
                                   "EXECUTE FUNCTION refuse_tasks()")
                        .arg(Event));
    }

    // The grid row of task Idx made current, as a click does.
    static void pick(TFrmTaskAdmin& W, qint64 Idx) {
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
    void initTestCase() { initCase(); }
    void cleanupTestCase() { cleanupCase(); }
    void init() { initRun(); }

    // The checks before a save: every check runs, the last failing box has
    // the focus, one warning for all, nothing written.
    void validation_data() {
        QTest::addColumn<int>("cycle");  // item of ComboBox2: 0 periodic, 1 daily, 2 once
        QTest::addColumn<QStringList>("typed");  // name, source, destination, cycle value, remote, order, local
        QTest::addColumn<QString>("focus");      // empty: saved
        const QStringList sound = {"orders", "ex_src", "ex_dst", "5", "head", "0", "shop"};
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
        QTest::newRow("daily time not a time") << 1 << sound << "Edit4";
        QTest::newRow("daily time") << 1 << with(3, "2030-01-01 06:30") << "";
        QTest::newRow("once takes any cycle value") << 2 << with(3, "whenever") << "";
        QTest::newRow("blank remote") << 0 << with(4, "  ") << "CB_DB";
        QTest::newRow("order not a number") << 0 << with(5, "1.5") << "EdtSeq";
        QTest::newRow("blank order") << 0 << with(5, "") << "EdtSeq";
        QTest::newRow("order beyond an int") << 0 << with(5, "99999999999") << "EdtSeq";
        QStringList several = with(0, "");
        several[5] = QStringLiteral("x");
        QTest::newRow("several: the last keeps the focus") << 0 << several << "EdtSeq";
    }
    void validation() {
        QFETCH(int, cycle);
        QFETCH(QStringList, typed);
        QFETCH(QString, focus);
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        TFrmTaskAdmin w(dm);
        w.show();
        TBoxAnswerer boxes;
        click(w, "BtnNew");
        choose(w, "ComboBox2", cycle);
        const char* boxNames[] = {"Edit1", "Edit2", "Edit3", "Edit4", "CB_DB", "EdtSeq", "CB_LDB"};
        for (int i = 0; i < 7; ++i)
            if (i == 4 || i == 6)
                typeIn(w, boxNames[i], typed[i]);
            else
                type(w, boxNames[i], typed[i]);
        click(w, "BtnSave");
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
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("via");
        const QList<TInvalidTask> rows = InvalidTasks();
        for (int i = 0; i < rows.size(); ++i) {
            QTest::addRow("store: %s", qPrintable(rows[i].Row)) << i << QStringLiteral("store");
            QTest::addRow("created: %s", qPrintable(rows[i].Row)) << i << QStringLiteral("created");
            if (rows[i].Typeable) QTest::addRow("console: %s", qPrintable(rows[i].Row)) << i << QStringLiteral("console");
        }
    }
    void invalidTasksAreRefused() {
        QFETCH(int, row);
        QFETCH(QString, via);
        const TInvalidTask invalid = InvalidTasks().at(row);
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        const TTaskStore store(dm.ADOCSql());
        const auto tasks = [&] { return count(dm.ADOCSql(), QStringLiteral("SELECT count(*) AS n FROM HV_Tasks")); };
        if (via == QLatin1String("created")) {
            TTaskWithFields sound = withKey(SoundTableTask()), spoiled = withKey(SpoiledTask(invalid));
            sound.Task.TaskName = QStringLiteral("sound");
            QVERIFY_THROWS_EXCEPTION(TaskValidation::TTaskRefused, TTaskRecords(dm.ADOCSql()).Write({sound, spoiled}));
            QVERIFY_THROWS_EXCEPTION(TaskValidation::TTaskRefused, TTaskRecords(dm.ADOCSql()).Insert({spoiled}));
            QCOMPARE(tasks(), 0);
            QCOMPARE(count(dm.ADOCSql(), QStringLiteral("SELECT count(*) AS n FROM HV_Flds")), 0);
            return;
        }
        if (via == QLatin1String("store")) {
            const TTaskRecord spoiled = SpoiledTask(invalid);
            try {
                store.Insert(spoiled);
                QFAIL("stored");
            } catch (const TaskValidation::TTaskRefused& e) {
                QVERIFY2(TaskValidation::Problems(spoiled).contains(invalid.Value), qPrintable(e.Message()));
                QVERIFY2(e.Message().contains(QStringLiteral("nothing was changed")), qPrintable(e.Message()));
            }
            QCOMPARE(tasks(), 0);
            TTaskRecord changed = spoiled;
            changed.Idx = store.Insert(SoundTableTask());
            QVERIFY_THROWS_EXCEPTION(TaskValidation::TTaskRefused, store.Update(changed));
            QCOMPARE(store.Find(QString::number(changed.Idx)).TaskName, SoundTableTask().TaskName);
            QCOMPARE(store.Find(QString::number(changed.Idx)).Details, SoundTableTask().Details);
            return;
        }
        TFrmTaskAdmin w(dm);
        w.show();
        TBoxAnswerer boxes;
        fillSound(w);
        type(w, "Edit2", QStringLiteral("Orders"));
        type(w, "Edit3", QStringLiteral("Orders"));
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
        if (focused->parentWidget() && qobject_cast<const QComboBox*>(focused->parentWidget()))
            focused = focused->parentWidget();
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
        useLanguageFile(QStringLiteral("[HVAdmin]\r\nT_cbxOverride=强制执行 SET Identity_Insert ON\r\n"
                                       "T_RG_HVType_2=文件夹\r\nT_DBGAll_1=任务名\r\nT_DBGFlds_3=关键\r\n"
                                       "[Tabwright]\r\nRG_ExecCycle_3=执行一次\r\n"));
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        TFrmTaskAdmin w(dm);
        QCOMPARE(child<QCheckBox>(w, "cbxOverride")->text(), QStringLiteral("强制执行 SET Identity_Insert ON"));
        QCOMPARE(child<QComboBox>(w, "ComboBox1")->itemText(1), QStringLiteral("文件夹"));
        QCOMPARE(child<QComboBox>(w, "ComboBox1")->itemText(2), QStringLiteral("File"));
        QCOMPARE(child<QComboBox>(w, "ComboBox2")->itemText(2), QStringLiteral("执行一次"));
        QCOMPARE(child<QTableView>(w, "DBGAll")->model()->headerData(1, Qt::Horizontal).toString(),
                 QStringLiteral("任务名"));
        QCOMPARE(child<QTableView>(w, "DBGFlds")->model()->headerData(3, Qt::Horizontal).toString(),
                 QStringLiteral("关键"));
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
        const int orders[] = {9, 10, 2, 100, 30};
        for (int i = 0; i < names.size(); ++i) addTask(dm.ADOCSql(), names[i], orders[i]);
        TFrmTaskAdmin w(dm);
        w.resize(1200, 700);
        w.show();
        auto* grid = child<TWheelDBGrid>(w, "DBGAll");
        QCOMPARE(grid->model()->rowCount(), 5);

        clickTitle(*grid, kTaskName);
        QCOMPARE(shown(*grid, kTaskName), (QStringList{"echo", "delta", "charlie", "bravo", "Alpha"}));
        clickTitle(*grid, kSubIdx);  // a number, not text: 100 after 30
        QCOMPARE(shown(*grid, kTaskName), (QStringList{"charlie", "delta", "Alpha", "echo", "bravo"}));
        clickTitle(*grid, kSubIdx);
        QCOMPARE(shown(*grid, kTaskName), (QStringList{"bravo", "echo", "Alpha", "delta", "charlie"}));

        grid->setCurrentIndex(grid->model()->index(0, kTaskName));
        QCOMPARE(child<QLineEdit>(w, "Edit1")->text(), QStringLiteral("bravo"));
        turnWheel(*grid, 120);  // away from the user on the first row: stays
        QCOMPARE(child<QLineEdit>(w, "Edit1")->text(), QStringLiteral("bravo"));
        turnWheel(*grid, -120);
        QCOMPARE(child<QLineEdit>(w, "Edit1")->text(), QStringLiteral("echo"));
        QCOMPARE(child<QLineEdit>(w, "EdtSeq")->text(), QStringLiteral("30"));
        QCOMPARE(w.TaskId(), TTaskStore(dm.ADOCSql()).Find(QStringLiteral("echo")).Idx);
        for (int i = 0; i < 6; ++i) turnWheel(*grid, -120);  // past the last row: stays on it
        QCOMPARE(child<QLineEdit>(w, "Edit1")->text(), QStringLiteral("charlie"));
        turnWheel(*grid, 120);
        QCOMPARE(child<QLineEdit>(w, "Edit1")->text(), QStringLiteral("delta"));
    }

    // Saving after New inserts, and the task id becomes the inserted row's:
    // a second save changes that task instead of adding another. A saved
    // task shows again as typed, and a save sets the status idle.
    void saveInsertsThenUpdates_data() { kinds(); }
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
        child<QCheckBox>(w, "CheckBox2")->setChecked(true);
        choose(w, "ComboBox3", 2);
        choose(w, "ComboBox4", 1);
        choose(w, "cbxOrgStyle", 4);
        child<QPlainTextEdit>(w, "Memo1")->setPlainText(QStringLiteral("line one\nline two"));
        child<QDateEdit>(w, "DateTimePicker1")->setDate(QDate(2031, 2, 3));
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

        exec(dm.ADOCSql(), QStringLiteral("UPDATE HV_Tasks SET CurrentStatus=1"));
        type(w, "Edit2", QStringLiteral("ex_src2"));
        click(w, "BtnSave");
        QCOMPARE(count(dm.ADOCSql(), QStringLiteral("SELECT count(*) AS n FROM HV_Tasks")), 2);
        const TTaskRecord changed = TTaskStore(dm.ADOCSql()).Find(QStringLiteral("orders"));
        QCOMPARE(changed.SrcName, QStringLiteral("ex_src2"));
        QCOMPARE(changed.CurrentStatus, 0);
        QCOMPARE(changed.Notes, saved.Notes);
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
        QTest::newRow("the key") << "c0 = 0" << true;
        QTest::newRow("the key quoted, after another") << "flag=1, \"C0\"=''" << true;
        QTest::newRow("another column") << "flag=1" << false;
    }
    void writeBackSettingAKeyIsNotSaved() {
        QFETCH(QString, marking);
        QFETCH(bool, refused);
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        const qint64 id = addTask(dm.ADOCSql(), QStringLiteral("t"), 0, 1);
        exec(dm.ADOCSql(), QStringLiteral("UPDATE HV_Flds SET AsIndex=1"));
        TFrmTaskAdmin w(dm);
        w.show();
        TBoxAnswerer boxes;
        pick(w, id);
        choose(w, "ComboBox4", 1);
        type(w, "EdtUpdSrcStr", marking);
        click(w, "BtnSave");
        const TTaskRecord stored = TTaskStore(dm.ADOCSql()).Find(QString::number(id));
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
        exec(dm.ADOCSql(), QStringLiteral("DELETE FROM HV_Tasks"));
        type(w, "Edit2", QStringLiteral("elsewhere"));
        click(w, "BtnSave");
        QCOMPARE(boxes.Seen.size(), 1);
        QCOMPARE(boxes.Seen[0].Icon, QMessageBox::Critical);
        QVERIFY2(boxes.Seen[0].Text.startsWith(QStringLiteral("The task was not saved.")), qPrintable(boxes.Seen[0].Text));
        QVERIFY2(boxes.Seen[0].Text.contains(QString::number(gone)), qPrintable(boxes.Seen[0].Text));

        refuseOnTasks(dm.ADOCSql(), kind, QStringLiteral("INSERT"));
        fillSound(w);
        click(w, "BtnSave");
        QCOMPARE(boxes.Seen.size(), 2);  // no hint after a refused insert
        QCOMPARE(boxes.Seen[1].Icon, QMessageBox::Critical);
        QVERIFY2(boxes.Seen[1].Text.contains(QStringLiteral("refused by the test")), qPrintable(boxes.Seen[1].Text));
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
        boxes.Answer(QMessageBox::No);
        click(w, "BtnDelete");
        QCOMPARE(tasks(), 2);
        QCOMPARE(boxes.Seen[0].Default, QMessageBox::No);
        QCOMPARE(boxes.Seen[0].Text, QStringLiteral("Make sure of deleting the task \"first\"?"));

        boxes.Answer(QMessageBox::Yes);
        click(w, "BtnDelete");
        QCOMPARE(tasks(), 1);
        QCOMPARE(fields(first), 0);
        QCOMPARE(fields(second), 2);
        QCOMPARE(child<TWheelDBGrid>(w, "DBGAll")->model()->rowCount(), 1);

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
        click(w, "BtnFldAdd");
        model->item(1, 0)->setText(QStringLiteral("added"));
        boxes.Answer(QMessageBox::Yes);
        boxes.Answer(QMessageBox::Save);
        click(w, "BtnDelete");
        QCOMPARE(boxes.Texts(), QStringList{"Make sure of deleting the task \"t\"?"});
        QCOMPARE(count(dm.ADOCSql(), QStringLiteral("SELECT count(*) AS n FROM HV_Flds")), 0);
    }

    // The field mapping of the current table task, edited as halvard field
    // set replaces it; a bad column name or type letter and a column mapped
    // twice are refused and the stored mapping stays.
    void fieldMapping_data() {
        QTest::addColumn<QStringList>("rows");  // "FROM=TO:TYPE" with a "*" before a key column
        QTest::addColumn<QString>("refusal");   // empty: stored
        QTest::addColumn<QString>("marking");   // the panel's write-back assignments; empty: none
        QTest::newRow("key and two columns") << QStringList{"*id:I", "name=title", "stamp:D"} << "" << "";
        QTest::newRow("lower type letter") << QStringList{"*id:i"} << "" << "";
        QTest::newRow("no rows") << QStringList{} << "" << "";
        QTest::newRow("unknown type") << QStringList{"*id:Q"} << "the type must be one of" << "";
        QTest::newRow("statement as a name") << QStringList{"*id:I", "x; DROP TABLE HV_Tasks"} << "The fields were not"
                                             << "";
        QTest::newRow("mapped twice") << QStringList{"*id:I", "ID:C"} << "ID" << "";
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
        grid->setCurrentIndex(model->index(0, 0));
        click(w, "BtnFldDelete");
        for (QString row : rows) {
            click(w, "BtnFldAdd");
            const int r = model->rowCount() - 1;
            if (row.startsWith(u'*')) {
                row.remove(0, 1);
                model->item(r, 3)->setCheckState(Qt::Checked);
            }
            const QString pair = row.section(u':', 0, 0);
            model->item(r, 0)->setText(pair.section(u'=', 0, 0));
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
            QCOMPARE(stored.size(), 1);
            QCOMPARE(stored[0].From, QStringLiteral("c0"));
            return;
        }
        QCOMPARE(boxes.Seen.size(), 0);
        QStringList written, expected;
        for (const TFieldRow& f : stored)
            written << QStringLiteral("%1%2=%3:%4").arg(f.AsIndex == 1 ? QStringLiteral("*") : QString(), f.From, f.To, f.Type);
        for (QString row : rows) {
            const bool key = row.startsWith(u'*');
            if (key) row.remove(0, 1);
            const QString pair = row.section(u':', 0, 0), from = pair.section(u'=', 0, 0);
            expected << QStringLiteral("%1%2=%3:%4")
                            .arg(key ? QStringLiteral("*") : QString(), from,
                                 pair.contains(u'=') ? pair.section(u'=', 1) : from,
                                 row.contains(u':') ? row.section(u':', 1).toUpper() : QStringLiteral("C"));
        }
        QCOMPARE(written, expected);
        QCOMPARE(model->rowCount(), rows.size());
    }

    // Field rows typed but not saved are not lost: Save takes them with the
    // task; leaving the task asks whether to save them, drop them or stay.
    void unsavedFieldRows_data() {
        QTest::addColumn<QString>("action");  // "save", "other task", "new", "exit"
        QTest::addColumn<QString>("answer");  // to the question; empty: none is asked
        QTest::addColumn<bool>("stored");     // the typed rows are stored
        QTest::addColumn<bool>("stays");      // the panel stays on the task, its rows still typed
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
        QTest::qWait(50);  // a Cancel takes the grid back after the click

        QCOMPARE(boxes.Seen.size(), answer.isEmpty() ? 0 : 1);
        if (!answer.isEmpty()) {
            QCOMPARE(boxes.Seen[0].Text, QStringLiteral("The fields of task \"t\" are not saved. Save them?"));
            QCOMPARE(boxes.Seen[0].Default, QMessageBox::Save);
        }
        QStringList columns;
        for (const TFieldRow& f : TTaskStore(dm.ADOCSql()).Fields(id)) columns << f.From;
        QCOMPARE(columns, stored ? QStringList({"c0", "added"}) : QStringList{"c0"});
        const bool exit = action == QLatin1String("exit");
        QCOMPARE(w.TaskId(), stays || exit ? id : action == QLatin1String("other task") ? other : 0);
        QCOMPARE(w.isVisible(), stays || !exit);
        if (!stays) return;
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(child<QLineEdit>(w, "Edit2")->text(), QStringLiteral("src_changed"));
        auto* grid = child<TWheelDBGrid>(w, "DBGAll");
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
        const QString shopName = QStringLiteral("shop%1").arg(run_), headName = QStringLiteral("head%1").arg(run_);
        TTestSite shop = sites_.Open(QStringLiteral("sqlite"), shopName);
        TTestSite head = sites_.Open(QStringLiteral("sqlite"), headName);
        shop.Exec(QStringLiteral("CREATE TABLE ex_src (id int, name varchar(20))"));
        shop.Exec(QStringLiteral("INSERT INTO ex_src VALUES (1, 'one'), (2, 'x'' OR ''1''=''1'), (3, NULL)"));
        head.Exec(QStringLiteral("CREATE TABLE ex_dst (id int, name varchar(20))"));
        for (const auto& [recType, name, file] : {std::tuple{AdminSchema::RecTypes::Local, "shop", shopName},
                                                  std::tuple{AdminSchema::RecTypes::Remote, "head", headName}}) {
            TConnectionParts parts;
            parts.Type = QStringLiteral("SQLite");
            parts.Database = sites_.SqliteFile(file);
            TConnectionRecords(dm.ADOCSql()).Save(parts.ToRecord(recType, QLatin1String(name)));
        }
        for (const char* setting : {"DelayAfterAction", "DelayBetweenRecord"})
            hv_.WriteSetting(THVCommon::AdminSubkey(), QLatin1String(setting), QStringLiteral("0"));
        hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("LogFolder"), dir_.filePath(QStringLiteral("logs")));
        hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("WorkFolder"), dir_.filePath(QStringLiteral("work")));

        TFrmTaskAdmin w(dm);
        w.show();
        TBoxAnswerer boxes;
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
        daemon.start(QStringLiteral(HALVARD_FERROWIND), {QStringLiteral("--once")});
        QVERIFY(daemon.waitForFinished(60000));
        QVERIFY2(daemon.exitCode() == 0, daemon.readAllStandardError().constData());
        QCOMPARE(head.Column(QStringLiteral("SELECT id, name FROM ex_dst ORDER BY id"), QStringLiteral("name")),
                 (QStringList{"one", "x' OR '1'='1", "NULL"}));
    }
};

QTEST_MAIN(TestTaskAdmin)
#include "tst_task_admin.moc"
