// The console's automatic task creation window, driven by object name with
// its questions answered as a user would: it prepares the shop's source on
// SQLite and PostgreSQL and the real daemon then carries a new, a changed and
// a deleted order; a No to a question changes nothing; the options come back
// when the window is opened again.
#include "Tool.h"
#include "TrackShop.h"
#include "UAutoTaskDef.h"
#include "UDM_BM.h"
#include "UHVAdmin.h"
#include "ULogSet.h"
#include "WindowTesting.h"

#include <QCheckBox>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QRadioButton>

#include <functional>

namespace {

const QString kDone = QStringLiteral("操作完成！请查看执行日志（如果有的话）");
const QString kProblems = QStringLiteral("操作完成，但是有问题！请查看执行日志（如果有的话）");
const QString kCancelled = QStringLiteral("操作已取消，未做任何更改。");
const QString kNotRun = QStringLiteral("操作未执行，未做任何更改！");
const QString kRunOldDrop = QStringLiteral("以前的专用脚本已经存在。");
const QString kOverwrite = QStringLiteral("您选择了“保存脚本”。");
const QString kResetTasks = QStringLiteral("您选择了“执行脚本”。");
const QString kTakesMinutes = QStringLiteral("操作将占用几分钟时间，请耐心等候...");

constexpr auto Yes = QMessageBox::Yes;
constexpr auto No = QMessageBox::No;

void type(QWidget& W, const char* Name, const QString& Text) { child<QLineEdit>(W, Name)->setText(Text); }
void tick(QWidget& W, const char* Name, bool On) { child<QAbstractButton>(W, Name)->setChecked(On); }
bool isOn(QWidget& W, const char* Name) { return child<QAbstractButton>(W, Name)->isChecked(); }
QString text(QWidget& W, const char* Name) { return child<QLineEdit>(W, Name)->text(); }

// The first line of each box, for comparing questions by their opening.
QStringList openings(const QList<TBox>& Seen) {
    QStringList o;
    for (const TBox& b : Seen) o << b.Text.section(u'\n', 0, 0);
    return o;
}

}  // namespace

class TestAutoTaskDef : public QObject {
    Q_OBJECT

    TServiceFixture f_;
    TTrackShop shop_;

    QString folder() const { return f_.Path(QStringLiteral("console")); }

    void setUp(const QString& Kind) {
        f_.Install();
        QDir(folder()).removeRecursively();
        QDir().mkpath(folder());
        shop_.SetUp(f_, Kind, Kind);
    }

    QStringList column(const QString& Sql) {
        TDbQuery q(&f_.Admin);
        q.SetSql(Sql);
        QStringList values;
        for (q.Open(); !q.Eof(); q.Next()) values << q.FieldAsString(q.FieldName(0));
        return values;
    }
    QStringList taskNames() { return column(QStringLiteral("SELECT TaskName FROM HV_Tasks ORDER BY TaskName")); }

    QString runLog() const {
        QFile f(folder() + QStringLiteral("/HvAtc") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                QStringLiteral(".log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // One tick of the real daemon as its own process; the rows it sent. Its
    // failure lines go to Errors, but for the refused tasks of the table
    // without a key.
    int daemonOnce(QStringList& Errors) {
        f_.ClearLog();
        f_.Exec(QStringLiteral("UPDATE HV_Tasks SET ScheduleDT=NULL"));
        QProcess p;
        p.start(QStringLiteral(HALVARD_FERROWIND), {QStringLiteral("--once")});
        if (!p.waitForFinished(120000)) return -1;
        Errors << f_.LogLines().filter(QRegularExpression(QStringLiteral("^[789]\t(?!.*No Primary Key)")));
        return int(f_.LogLines().filter(QStringLiteral("Dest ExecSQL: ")).size());
    }

    // Opens the window on the console's admin connection, lets Set change
    // its controls, clicks Run and answers its boxes with Answers (then with
    // each box's default button).
    QList<TBox> execute(const std::function<void(QWidget&)>& Set, const QList<QMessageBox::StandardButton>& Answers) {
        TDM_BM dm(folder());
        dm.DataModuleCreate();
        if (!dm.IsConnected()) qFatal("the console does not reach its admin database");
        TfrmAutoTaskDef dialog(dm);
        dialog.show();
        if (Set) Set(dialog);
        TBoxAnswerer answerer;
        for (QMessageBox::StandardButton b : Answers) answerer.Answer(b);
        click(dialog, "btnExecute");
        return answerer.Seen;
    }

private slots:
    void initTestCase() {
        shop_.Init();
        qputenv("XDG_RUNTIME_DIR", f_.Dir.path().toUtf8());
    }
    void cleanupTestCase() { shop_.Cleanup(); }

    // Auto Task Creating opens the window modally over the main window.
    void openedFromTheMenu() {
        setUp(QStringLiteral("sqlite"));
        TDM_BM dm(folder());
        dm.DataModuleCreate();
        TFrmAdmin admin(dm);
        admin.show();
        QString opened;
        QTimer::singleShot(100, &admin, [&opened] {
            if (auto* w = qobject_cast<TfrmAutoTaskDef*>(QApplication::activeModalWidget())) {
                opened = child<QComboBox>(*w, "CBSrcMach")->currentText();
                click(*w, "btnExit");
            }
        });
        admin.findChild<QAction*>(QStringLiteral("mnu24"))->trigger();
        QCOMPARE(opened, QStringLiteral("L"));
    }

    // The window prepares the source; the real daemon then carries only what
    // changed, and the table without a key is named in the closing box.
    void prepareAndFollow_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("mode");  // the radio button of the mode
        QTest::newRow("sqlite, column mode") << "sqlite" << "rgExecMode1";
        QTest::newRow("sqlite, table mode") << "sqlite" << "rgExecMode0";
        QTest::newRow("postgresql, column mode") << "postgresql" << "rgExecMode1";
        QTest::newRow("postgresql, table mode") << "postgresql" << "rgExecMode0";
    }
    void prepareAndFollow() {
        QFETCH(QString, kind);
        QFETCH(QString, mode);
        REQUIRE_SITE(shop_.Sites, kind);
        setUp(kind);
        const QByteArray modeName = mode.toLatin1();
        const QList<TBox> seen =
            execute([&](QWidget& W) { tick(W, modeName.constData(), true); }, {Yes, No, Yes});
        // No drop script yet: overwrite (Yes), keep the tasks (No), go on (default Yes).
        QCOMPARE(openings(seen), QStringList({kOverwrite, kResetTasks, kTakesMinutes, kDone}));
        // The question names the folder the scripts are written to.
        const QString scripts = QDir::cleanPath(TTool::UserFilesFolder(folder()) + QStringLiteral("/TaskScript"));
        QVERIFY2(seen[0].Text.contains(QStringLiteral("脚本位置：") + scripts), qPrintable(seen[0].Text));
        QVERIFY(QFileInfo(scripts + QStringLiteral("/CreateAll.SQL")).isFile());
        QCOMPARE(seen[0].Default, No);
        QCOMPARE(seen[1].Default, No);
        QCOMPARE(seen[2].Default, Yes);
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(seen[i].Caption, QStringLiteral("操作提示"));
            QCOMPARE(seen[i].Icon, QMessageBox::Question);
        }
        QCOMPARE(seen[3].Caption, QStringLiteral("系统提示"));
        QCOMPARE(seen[3].Icon, QMessageBox::Information);
        QVERIFY2(seen[3].Text.contains(QLatin1String("HVTskD_A_Notes_")) ||
                     seen[3].Text.contains(QLatin1String("HVTskD_A_notes_")),
                 qPrintable(seen[3].Text));
        QCOMPARE(taskNames().filter(QStringLiteral("HVTsk")).size(), 6);
        QVERIFY(runLog().contains(QLatin1String("\t10\tCreate DelTab for Orders\r\n"), Qt::CaseInsensitive));
        QVERIFY(QFile::exists(folder() + QStringLiteral("/TaskScript/CreateAll.SQL")));

        QStringList errors;
        QCOMPARE(daemonOnce(errors), 0);
        shop_.Src.Exec(QStringLiteral("INSERT INTO Orders (ID, Name, Amount) VALUES (3, 'three', 30)"));
        shop_.Src.Exec(QStringLiteral("UPDATE Orders SET Name = 'TWO' WHERE ID = 2"));
        shop_.Src.Exec(QStringLiteral("DELETE FROM Orders WHERE ID = 1"));
        QCOMPARE(daemonOnce(errors), 3);
        QCOMPARE(shop_.Orders(), QStringList({"2:TWO", "3:three"}));
        QCOMPARE(shop_.Customers(), QStringList({"C1:Ann"}));
        QCOMPARE(daemonOnce(errors), 0);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
    }

    // The conflict rule reaches the source's triggers through the same
    // preparation as "halvard track prepare --conflicts": by default a
    // write of the daemon over a change of the shop not sent yet goes
    // through and is recorded as a conflict; with "stop" it is refused and
    // the shop keeps its value.
    void conflictRule_data() {
        QTest::addColumn<QString>("button");  // empty: the default
        QTest::addColumn<bool>("refused");
        QTest::newRow("source wins, the default") << "" << false;
        QTest::newRow("stop") << "rgConflicts1" << true;
    }
    void conflictRule() {
        QFETCH(QString, button);
        QFETCH(bool, refused);
        setUp(QStringLiteral("sqlite"));
        const QByteArray name = button.toLatin1();
        const QList<TBox> seen = execute(
            [&](QWidget& W) {
                if (!name.isEmpty()) tick(W, name.constData(), true);
            },
            {Yes, No, Yes});
        QCOMPARE(openings(seen).last(), kDone);
        QCOMPARE(f_.Common.ReadSetting(THVCommon::AtdSubkey(), QStringLiteral("StopOnConflict")),
                 refused ? QStringLiteral("1") : QStringLiteral("0"));
        shop_.Src.Exec(QStringLiteral("UPDATE Orders SET Name = 'ours' WHERE ID = 2"));
        // The daemon's mark on SQLite: a row in HVWriting while it writes.
        shop_.Src.Exec(QStringLiteral("INSERT INTO HVWriting (Pid) VALUES (1)"));
        QString error;
        try {
            shop_.Src.Exec(QStringLiteral("UPDATE Orders SET Name = 'theirs' WHERE ID = 2"));
        } catch (const TDbError& e) {
            error = e.Description();
        }
        QVERIFY2(error.contains(QLatin1String("Halvard conflict:")) == refused, qPrintable(error));
        QCOMPARE(shop_.SourceOrders().contains(QStringLiteral("2:ours")), refused);
        QCOMPARE(shop_.Src.Count(QStringLiteral("HVConflicts")), refused ? 0 : 1);
    }

    // A table whose tasks could not run (a reserved word as its name) gets
    // nothing; every other table is prepared, and the closing box warns and
    // names the table with the reason.
    void skippedTableNamed() {
        setUp(QStringLiteral("sqlite"));
        shop_.Src.Exec(QStringLiteral("CREATE TABLE \"order\" (ID integer PRIMARY KEY, Name varchar(20))"));
        const QList<TBox> seen = execute({}, {Yes, No, Yes});
        QCOMPARE(openings(seen), QStringList({kOverwrite, kResetTasks, kTakesMinutes, kProblems}));
        QCOMPARE(seen[3].Icon, QMessageBox::Warning);
        QVERIFY2(seen[3].Text.contains(QLatin1String("order: its name \"order\" is a reserved word of SQLite")),
                 qPrintable(seen[3].Text));
        QCOMPARE(taskNames().filter(QStringLiteral("HVTsk")).size(), 6);
        QVERIFY(!shop_.SourceTables().contains(QLatin1String("hvtd_a_order_")));
    }

    // Every question comes before anything is done: a No to any of them
    // leaves the source, the tasks and the script files as they were, and
    // Yes to the reset empties the task tables, tasks made by hand too.
    void confirmations_data() {
        QTest::addColumn<QList<QMessageBox::StandardButton>>("answers");
        QTest::addColumn<QStringList>("asked");
        QTest::addColumn<bool>("done");
        QTest::addColumn<bool>("handTaskKept");
        QTest::newRow("drop script: No; overwrite: No")
            << QList<QMessageBox::StandardButton>{No, No} << QStringList{kRunOldDrop, kOverwrite} << false << true;
        QTest::newRow("reset: Yes; go on: No")
            << QList<QMessageBox::StandardButton>{No, Yes, Yes, No}
            << QStringList{kRunOldDrop, kOverwrite, kResetTasks, kTakesMinutes} << false << true;
        QTest::newRow("reset: Yes; go on: Yes")
            << QList<QMessageBox::StandardButton>{Yes, Yes, Yes, Yes}
            << QStringList{kRunOldDrop, kOverwrite, kResetTasks, kTakesMinutes} << true << false;
        QTest::newRow("reset: No; go on: Yes")
            << QList<QMessageBox::StandardButton>{No, Yes, No, Yes}
            << QStringList{kRunOldDrop, kOverwrite, kResetTasks, kTakesMinutes} << true << true;
    }
    void confirmations() {
        QFETCH(QList<QMessageBox::StandardButton>, answers);
        QFETCH(QStringList, asked);
        QFETCH(bool, done);
        QFETCH(bool, handTaskKept);
        setUp(QStringLiteral("sqlite"));
        // An object of an earlier run and the drop script that removes it.
        shop_.Src.Exec(QStringLiteral("CREATE TABLE HVTD_A_Gone_ (ID int)"));
        QDir().mkpath(folder() + QStringLiteral("/TaskScript"));
        QFile drop(folder() + QStringLiteral("/TaskScript/DropAll.SQL"));
        QVERIFY(drop.open(QIODevice::WriteOnly));
        drop.write("DROP TABLE IF EXISTS HVTD_A_Gone_;\r\n\r\n");
        drop.close();
        f_.AddTask(QStringLiteral("by hand"), 1, 1, QStringLiteral("1"), QVariant());
        const QStringList tablesBefore = shop_.SourceTables();

        const QList<TBox> seen = execute({}, answers);
        QCOMPARE(openings(seen), asked + QStringList{done ? kDone : kCancelled});
        QCOMPARE(seen.last().Icon, QMessageBox::Information);
        // Each question says what its No does.
        for (const TBox& b : seen)
            if (b.Text.startsWith(kOverwrite))
                QCOMPARE(b.Text.section(u'\n', -1), QStringLiteral("是否继续？按“是”继续，按“否”停止，不做任何更改。"));
        QCOMPARE(taskNames().contains(QStringLiteral("by hand")), handTaskKept);
        if (!done) {
            QCOMPARE(shop_.SourceTables(), tablesBefore);
            QCOMPARE(taskNames(), QStringList{"by hand"});
            QVERIFY(drop.open(QIODevice::ReadOnly));
            QCOMPARE(drop.readAll(), QByteArray("DROP TABLE IF EXISTS HVTD_A_Gone_;\r\n\r\n"));
            drop.close();
            return;
        }
        QCOMPARE(shop_.SourceTables().contains(QStringLiteral("hvtd_a_gone_")), answers.first() == No);
        QCOMPARE(taskNames().filter(QStringLiteral("HVTsk")).size(), 6);
        if (!handTaskKept)
            QVERIFY(runLog().contains(QStringLiteral("\t10\t操作：重建HV_Tasks表；数据库：管理库。发起：删除原有的同步任务数据。\r\n")));
    }

    // Stop in the progress window ends the run between two tables: the
    // tables before are prepared, the others are not touched.
    void stopBetweenTables() {
        setUp(QStringLiteral("sqlite"));
        QTimer stopper;
        QObject::connect(&stopper, &QTimer::timeout, [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = w->findChild<QProgressDialog*>(QStringLiteral("progress")))
                    if (p->labelText().endsWith(QLatin1String("(2/3)"))) p->cancel();
        });
        stopper.start(0);
        const QList<TBox> seen = execute({}, {Yes, No, Yes});
        QCOMPARE(openings(seen), QStringList({kOverwrite, kResetTasks, kTakesMinutes, kProblems}));
        QVERIFY2(seen.last().Text.contains(QStringLiteral("在表 ")), qPrintable(seen.last().Text));
        const QStringList made = shop_.SourceTables().filter(QStringLiteral("hvtd_"));
        QCOMPARE(made.size(), 1);
        QCOMPARE(taskNames().size(), 2);
    }

    // Neither recording nor executing: a warning, nothing else.
    void recordOrExecute() {
        setUp(QStringLiteral("sqlite"));
        const QList<TBox> seen = execute(
            [](QWidget& W) {
                tick(W, "cbxWrSQL", false);
                tick(W, "cbxExecSQL", false);
            },
            {});
        QCOMPARE(seen.size(), 1);
        QCOMPARE(seen[0].Text, QStringLiteral("记录SQL脚本，执行SQL，两者至少选一个！"));
        QCOMPARE(seen[0].Icon, QMessageBox::Warning);
        QVERIFY(f_.Common.ReadSetting(THVCommon::AtdSubkey(), QStringLiteral("Prefix")).isEmpty());
        QCOMPARE(taskNames(), QStringList());
    }

    // The options are remembered when Run is clicked, even when the run
    // stops at once, and the window shows them when it is opened again; the
    // lists remember positions.
    void rememberedOptions() {
        setUp(QStringLiteral("sqlite"));
        f_.AddConnection(0, QStringLiteral("K"), shop_.Src.DBType, shop_.Src.LinkStr);
        {
            TDM_BM dm(folder());
            dm.DataModuleCreate();
            TfrmAutoTaskDef fresh(dm);
            fresh.show();
            // The defaults; the lists in name order, the first chosen.
            QCOMPARE(child<QComboBox>(fresh, "CBSrcMach")->currentText(), QStringLiteral("K"));
            QCOMPARE(child<QComboBox>(fresh, "CBDestMach")->currentText(), QStringLiteral("R"));
            QVERIFY(isOn(fresh, "rgExecMode1") && isOn(fresh, "RG_ExecCycle0") && isOn(fresh, "RG_ExecDirect0"));
            QVERIFY(isOn(fresh, "rgConflicts0") && !isOn(fresh, "rgConflicts1"));
            QVERIFY(isOn(fresh, "cbxWrLog") && isOn(fresh, "cbxWrSQL") && isOn(fresh, "cbxExecSQL"));
            QVERIFY(isOn(fresh, "cbxSynced") && isOn(fresh, "cbxFolderOverride"));
            QVERIFY(!isOn(fresh, "cbxSQLSetIdentityInsertOn"));
            QCOMPARE(text(fresh, "EdtDetails"), QStringLiteral("1"));
            QCOMPARE(text(fresh, "edtPrefix"), QStringLiteral("A"));
            QCOMPARE(text(fresh, "edtPostfix"), QString());
        }
        const QList<TBox> seen = execute(
            [](QWidget& W) {
                child<QComboBox>(W, "CBSrcMach")->setCurrentIndex(1);
                tick(W, "rgExecMode0", true);
                tick(W, "rgConflicts1", true);
                tick(W, "RG_ExecCycle2", true);
                tick(W, "cbxWrLog", false);
                tick(W, "cbxSynced", false);
                tick(W, "cbxFolderOverride", false);
                tick(W, "cbxSQLSetIdentityInsertOn", true);
                type(W, "EdtDetails", QStringLiteral("15"));
                type(W, "edtPrefix", QStringLiteral("X"));
                type(W, "edtPostfix", QStringLiteral("1"));
            },
            {No});
        QCOMPARE(openings(seen), QStringList({kOverwrite, kCancelled}));
        QCOMPARE(f_.Common.ReadSetting(THVCommon::AtdSubkey(), QStringLiteral("SrcMach")), QStringLiteral("1"));

        TDM_BM dm(folder());
        dm.DataModuleCreate();
        TfrmAutoTaskDef again(dm);
        again.show();
        QCOMPARE(child<QComboBox>(again, "CBSrcMach")->currentText(), QStringLiteral("L"));
        QVERIFY(isOn(again, "rgExecMode0") && isOn(again, "RG_ExecCycle2") && isOn(again, "RG_ExecDirect0"));
        QVERIFY(isOn(again, "rgConflicts1") && !isOn(again, "rgConflicts0"));
        QVERIFY(!isOn(again, "cbxWrLog") && !isOn(again, "cbxSynced") && !isOn(again, "cbxFolderOverride"));
        QVERIFY(isOn(again, "cbxSQLSetIdentityInsertOn") && isOn(again, "cbxWrSQL") && isOn(again, "cbxExecSQL"));
        QCOMPARE(text(again, "EdtDetails"), QStringLiteral("15"));
        QCOMPARE(text(again, "edtPrefix"), QStringLiteral("X"));
        QCOMPARE(text(again, "edtPostfix"), QStringLiteral("1"));
    }

    // A cycle value that is no whole number, or a prefix that is no name
    // part, stops the run before anything is made, and says why.
    void badOptions_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("reason");
        QTest::newRow("cycle value") << "EdtDetails" << "1x" << "is not a whole number";
        QTest::newRow("cycle value of letters") << "EdtDetails" << "abc" << "is not a whole number";
        QTest::newRow("prefix") << "edtPrefix" << "X; DROP TABLE Orders" << "cannot be part of a name";
    }
    void badOptions() {
        QFETCH(QString, box);
        QFETCH(QString, value);
        QFETCH(QString, reason);
        setUp(QStringLiteral("sqlite"));
        const QByteArray name = box.toLatin1();
        const QList<TBox> seen = execute([&](QWidget& W) { type(W, name.constData(), value); }, {});
        // Nothing ran: the box does not say it was done.
        QCOMPARE(openings(seen), QStringList{kNotRun});
        QCOMPARE(seen[0].Icon, QMessageBox::Warning);
        QVERIFY2(seen[0].Text.contains(reason), qPrintable(seen[0].Text));
        QCOMPARE(shop_.SourceTables(), QStringList({"customers", "notes", "orders"}));
        QCOMPARE(taskNames(), QStringList());
    }
};

QTEST_MAIN(TestAutoTaskDef)
#include "tst_auto_task_def.moc"
