// The configuration assistant tabwright: its main window driven by object
// name against real SQLite and PostgreSQL admin and site databases, a task
// defined page by page and then run by the real daemon, a saved task loaded,
// changed and saved again, and the server search against a browser service
// answering on a loopback port and the ODBC data sources of test files.
#include "AdminSchema.h"
#include "InvalidTasks.h"
#include "HVCommon.h"
#include "IniFile.h"
#include "RunProgram.h"
#include "RadioGroup.h"
#include "TestAdminLocation.h"
#include "TestSites.h"
#include "AssistantData.h"
#include "UIniCreator.h"
#include "WindowTestCase.h"
#include "WindowTesting.h"
#include "admin/AdminSetup.h"
#include "admin/ConnectionParts.h"
#include "admin/ConnectionRecords.h"
#include "admin/BatchTasks.h"
#include "admin/TaskDump.h"
#include "admin/TaskStore.h"
#include "Tool.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QHeaderView>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QUdpSocket>
#include <QtTest>

namespace {

void type(QWidget& W, const char* Name, const QString& Text) { child<QLineEdit>(W, Name)->setText(Text); }

void choose(QWidget& W, const char* Group, int Item) { child<TRadioGroup>(W, Group)->Item(Item)->click(); }

// The server search runs off the window's thread: the window takes input
// again once the servers are listed.
void search(QWidget& W) {
    click(W, "Btn_BySearch");
    QTRY_VERIFY_WITH_TIMEOUT(W.isEnabled(), 60000);
}

// Checks the rows of a column list whose names are given, unchecks the others.
void checkOnly(QWidget& W, const char* List, const QStringList& Names) {
    auto* list = child<QTreeWidget>(W, List);
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        list->topLevelItem(i)->setCheckState(0, Names.contains(list->topLevelItem(i)->text(0)) ? Qt::Checked
                                                                                               : Qt::Unchecked);
}

QStringList checkedRows(QWidget& W, const char* List) {
    auto* list = child<QTreeWidget>(W, List);
    QStringList names;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->checkState(0) == Qt::Checked) names << list->topLevelItem(i)->text(0);
    return names;
}

QStringList items(QWidget& W, const char* Box) {
    auto* box = child<QComboBox>(W, Box);
    QStringList texts;
    for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
    return texts;
}

// Double-clicks the task of that name in the task list, as a user loads it.
void loadTask(QWidget& W, const QString& Name) {
    QVERIFY(QTest::qWaitForWindowExposed(&W));
    auto* grid = child<QTableView>(W, "DBGAll");
    for (int r = 0; r < grid->model()->rowCount(); ++r) {
        const QModelIndex cell = grid->model()->index(r, 1);
        if (cell.data().toString() != Name) continue;
        grid->setCurrentIndex(cell);
        grid->scrollTo(cell);
        // A user's double-click begins with a click that makes the row current.
        const QPoint at = grid->visualRect(cell).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        return;
    }
    QFAIL(qPrintable(QStringLiteral("no task %1 in the list").arg(Name)));
}

QStringList fieldRows(TDbConnection& Admin, qint64 TaskId) {
    QStringList rows;
    for (const TFieldRow& f : TTaskStore(Admin).Fields(TaskId))
        rows << QStringLiteral("%1|%2|%3|%4").arg(f.From, f.To, f.Type).arg(f.AsIndex);
    return rows;
}

// A browser service on a loopback port: every request for all instances is
// answered with Records.
class TFakeBrowser : public QObject {
public:
    explicit TFakeBrowser(const QByteArray& Records) : records_(Records) {
        socket_.bind(QHostAddress::LocalHost, 0);
        connect(&socket_, &QUdpSocket::readyRead, this, [this] {
            while (socket_.hasPendingDatagrams()) {
                QHostAddress from;
                quint16 port = 0;
                QByteArray request(int(socket_.pendingDatagramSize()), '\0');
                socket_.readDatagram(request.data(), request.size(), &from, &port);
                ++Requests;
                if (request.isEmpty() || request.at(0) != 0x03) continue;
                QByteArray answer(1, char(0x05));
                answer.append(char(records_.size() & 0xff)).append(char(records_.size() >> 8)).append(records_);
                socket_.writeDatagram(answer, from, port);
            }
        });
    }
    quint16 Port() const { return socket_.localPort(); }
    int Requests = 0;

private:
    QByteArray records_;
    QUdpSocket socket_;
};

// The main window on the admin database of the settings, connected as the
// user's first click does; every message box is answered and remembered.
struct TOpenWindow {
    TAssistantData Dm;
    TBoxAnswerer Answerer;
    TFrmIniCreator W;
    explicit TOpenWindow(const QString& Folder) : Dm(Folder), W(Dm) {
        W.show();
        click(W, "Btn_ByAdminDB");
    }
};

// The addresses the desktop was asked to open.
class TUrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> Opened;
public slots:
    void open(const QUrl& Url) { Opened << Url; }
};

}  // namespace

class TestAssistant : public TWindowTestCase {
    Q_OBJECT

    THVCommon hv_;

    QString registry() const { return qEnvironmentVariable("HALVARD_REGISTRY"); }

    static void kinds() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    TAdminLocation location(const QString& Kind, const QString& File) const {
        return TestAdminLocation(Kind, dir_.filePath(File + QStringLiteral("%1.db").arg(run_)), pgDb_);
    }

    TConnectionParts parts(const QString& Kind, const QString& File) const {
        const TAdminLocation l = location(Kind, File);
        TConnectionParts p;
        p.Type = l.Type;
        p.Server = l.Server;
        p.Database = l.Database;
        p.User = l.User;
        p.Password = l.Password;
        return p;
    }

    // The admin database of the kind with its tables, stored in this test's
    // settings, and the daemon's folders.
    void setUpAdmin(const QString& Kind) {
        const TAdminLocation l = location(Kind, QStringLiteral("admin"));
        const TAdminSetup setup(hv_);
        setup.Rebuild(l, TAdminSetup::DefaultOwner(l.Type));
        setup.Save(l, TAdminSetup::DefaultOwner(l.Type));
        for (const auto& [name, value] : {std::pair{"LogFolder", dir_.filePath(QStringLiteral("logs%1").arg(run_))},
                                          std::pair{"WorkFolder", dir_.filePath(QStringLiteral("work%1").arg(run_))},
                                          std::pair{"DelayAfterAction", QStringLiteral("0")},
                                          std::pair{"DelayBetweenRecord", QStringLiteral("0")}})
            QCOMPARE(hv_.WriteSetting(THVCommon::AdminSubkey(), QLatin1String(name), value), 0);
    }

    // A site connection of the kind, its record saved, its tables made anew.
    std::unique_ptr<TDbConnection> site(const QString& Kind, TDbConnection& Admin, int RecType, const QString& Name,
                                        const QString& File, const QStringList& Statements) {
        const TConnectionRecord record = parts(Kind, File).ToRecord(RecType, Name);
        TConnectionRecords(Admin).Save(record);
        auto c = std::make_unique<TDbConnection>();
        c->SetProvider(record.DBType);
        c->SetConnectionString(record.LinkStr);
        c->SetDefaultDatabase(record.DefDB);
        c->SetCreateMissing(true);
        c->Open();
        for (const QString& s : Statements) {
            TDbQuery q(c.get());
            q.SetSql(s);
            q.ExecSql();
        }
        return c;
    }

    static QStringList column(TDbConnection& C, const QString& Sql) {
        TDbQuery q(&C);
        q.SetSql(Sql);
        QStringList values;
        for (q.Open(); !q.Eof(); q.Next()) {
            QStringList row;
            for (int i = 0; i < q.FieldCount(); ++i)
                row << (q.FieldIsNull(q.FieldName(i)) ? QStringLiteral("NULL") : q.FieldAsString(q.FieldName(i)));
            values << row.join(u'|');
        }
        return values;
    }

    // Two sites: the shop's orders and the head office's empty copy, each
    // under a record; the remote one's name carries a quote.
    struct TSites {
        std::unique_ptr<TDbConnection> Shop, Head;
    };
    TSites twoSites(const QString& Kind) {
        TDbConnection admin;
        TAdminSetup(hv_).Open(admin);
        return twoSites(Kind, admin);
    }
    TSites twoSites(const QString& Kind, TDbConnection& Admin) {
        TSites s;
        s.Shop = site(Kind, Admin, 0, QStringLiteral("shop"), QStringLiteral("shop"),
                      {QStringLiteral("DROP TABLE IF EXISTS orders"),
                       QStringLiteral("CREATE TABLE orders (id int NOT NULL, shop varchar(10) NOT NULL, "
                                      "name varchar(50), qty int, note varchar(20), PRIMARY KEY (id, shop))"),
                       QStringLiteral("INSERT INTO orders VALUES (1, 'a', 'one', 5, 'x'), (2, 'a', 'two', 7, 'y')")});
        s.Head = site(Kind, Admin, 1, QStringLiteral("head's office"), QStringLiteral("head"),
                      {QStringLiteral("DROP TABLE IF EXISTS head_orders"),
                       QStringLiteral("CREATE TABLE head_orders (id int, shop varchar(10), name varchar(50), "
                                      "qty int, note varchar(20))")});
        return s;
    }

    int runDaemon() {
        return RunProgram(QStringLiteral(HALVARD_FERROWIND), {QStringLiteral("--once")}, TestEnvironment(registry())).Code;
    }

    // The real halvard command on this test's settings; its exit code.
    int halvard(const QStringList& Args, QString* Err = nullptr) {
        const TRun r = RunHalvard(Args, TestEnvironment(registry()));
        if (Err) *Err = r.Err;
        return r.Code;
    }

    // A second task, named with a quote, with two field rows of its own.
    static qint64 otherTask(TDbConnection& Admin) {
        const TTaskStore store(Admin);
        TTaskRecord other = SoundTableTask();
        other.TaskName = QStringLiteral("O'Brien's copy");
        other.ExecType = AdminSchema::ExecTypes::Once;  // takes any cycle value
        other.Details = QStringLiteral("it's 5");
        other.SrcName = QStringLiteral("orders");
        other.DestName = QStringLiteral("head_orders");
        const qint64 idx = store.Insert(other);
        store.InsertFields(idx, {{QStringLiteral("id"), QStringLiteral("id"), QStringLiteral("I"), 1},
                                 {QStringLiteral("name"), QStringLiteral("name"), QStringLiteral("C"), 0}});
        return idx;
    }

    static void selectTask(TFrmIniCreator& W, const QString& Name) {
        auto* grid = child<QTableView>(W, "DBGAll");
        for (int r = 0; r < grid->model()->rowCount(); ++r)
            if (grid->model()->index(r, 1).data().toString() == Name) grid->setCurrentIndex(grid->model()->index(r, 1));
    }

    // Defines the task of the shop's orders page by page and saves it.
    void defineTask(TFrmIniCreator& W, const QString& Name) {
        click(W, "BtnNewTask");
        type(W, "EdtTaskName", Name);
        type(W, "EdtDetails", QStringLiteral("60"));
        // Due at once.
        child<QDateEdit>(W, "DtpPlanedDate")->setDate(QDate::currentDate().addDays(-1));
        child<QComboBox>(W, "CBTabList")->setCurrentText(QStringLiteral("orders"));
        type(W, "EdtRemoteTabName", QStringLiteral("head_orders"));
        click(W, "BtnSelectTab");
        QCOMPARE(items(W, "CB_UpdSrc_Fld"), QStringList({"id", "shop", "name", "qty", "note"}));
        // No flag column of tracking: no column is proposed, never the key.
        QCOMPARE(child<QComboBox>(W, "CB_UpdSrc_Fld")->currentText(), QString());
        child<QTabWidget>(W, "PC_Top")->setCurrentIndex(3);
        checkOnly(W, "lsvIndexes", {"id", "shop"});
        click(W, "BtnIndexFinish");
        QCOMPARE(child<QTabWidget>(W, "PC_Top")->currentWidget()->objectName(), QStringLiteral("TS_Flds"));
        // Key columns stay checked among the columns to copy.
        click(W, "BtnFieldUnSelectAll");
        QCOMPARE(checkedRows(W, "lsvFields"), QStringList({"id", "shop"}));
        checkOnly(W, "lsvFields", {"name", "qty"});
        QCOMPARE(checkedRows(W, "lsvFields"), QStringList({"id", "shop", "name", "qty"}));
        click(W, "BtnGenerate");
        QCOMPARE(child<QTableView>(W, "DBGFldIdx")->model()->rowCount(), 4);
        click(W, "BtnSave2DB");
    }

private slots:
    void initTestCase() { initCase(); }
    void cleanupTestCase() { cleanupCase(); }
    void init() { initRun(); }

    // F1 opens the help page beside the programs, as the console's Help does.
    void f1OpensTheHelpPage() {
        TUrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
        TAssistantData dm(folder_);
        TFrmIniCreator w(dm);
        w.show();
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QTest::keyClick(&w, Qt::Key_F1);
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        QCOMPARE(catcher.Opened, QList<QUrl>{QUrl::fromLocalFile(QDir(folder_).absoluteFilePath(QStringLiteral("Halvard.html")))});
    }

    // A task defined page by page is saved under its own number with its
    // field rows, and the real daemon then copies the rows.
    void definedTaskIsRunByTheDaemon_data() { kinds(); }
    void definedTaskIsRunByTheDaemon() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        setUpAdmin(kind);
        TAssistantData dm(folder_);
        TBoxAnswerer answerer;
        TFrmIniCreator w(dm);
        w.show();
        QCOMPARE(w.PanelText(1), QStringLiteral("OffLine"));
        click(w, "Btn_ByAdminDB");
        QVERIFY2(answerer.Seen.isEmpty(), qPrintable(answerer.Texts().join(u'\n')));
        QCOMPARE(w.Link(1), TFrmIniCreator::TLink::Online);
        const TSites sites = twoSites(kind, dm.ADOCSql());
        // The records were made after connecting: connect again to read them.
        click(w, "Btn_ByAdminDB");
        QCOMPARE(w.Link(3), TFrmIniCreator::TLink::Online);
        QCOMPARE(w.PanelText(7), QStringLiteral("shop"));
        QCOMPARE(child<QComboBox>(w, "CBSrcType")->currentText(), parts(kind, QStringLiteral("shop")).Type);
        QCOMPARE(items(w, "CBDestMach"), QStringList({"head's office"}));
        // The remote record is found by its name, quote and all.
        click(w, "BtnTestDest");
        QCOMPARE(w.Link(5), TFrmIniCreator::TLink::Online);
        QVERIFY(child<QCheckBox>(w, "CBRemoteDBPassTest")->isChecked());
        QVERIFY(items(w, "CBTabList").contains(QStringLiteral("head_orders")));
        click(w, "BtnTestSrc");
        QVERIFY(items(w, "CBTabList").contains(QStringLiteral("orders")));

        // A staged set of another wizard is replaced, not added to.
        TTaskStore(dm.ADOCSql()).InsertFields(0, {{QStringLiteral("stale"), QStringLiteral("stale")}});
        defineTask(w, QStringLiteral("  copy orders  "));
        QCOMPARE(w.PanelText(9), QStringLiteral("Task saved."));
        const TTaskRecord saved = TTaskStore(dm.ADOCSql()).Find(QStringLiteral("copy orders"));
        QCOMPARE(w.CurrentTask(), saved.Idx);
        QCOMPARE(saved.SrcName, QStringLiteral("orders"));
        QCOMPARE(saved.DestName, QStringLiteral("head_orders"));
        QCOMPARE(saved.LocalDB, QStringLiteral("shop"));
        QCOMPARE(saved.RemoteDB, QStringLiteral("head's office"));
        QCOMPARE(saved.ExecType, AdminSchema::ExecTypes::Periodic);
        QCOMPARE(saved.SubIDX, QStringLiteral("1"));
        QCOMPARE(fieldRows(dm.ADOCSql(), saved.Idx),
                 QStringList({"id|id|I|1", "shop|shop|C|1", "name|name|C|0", "qty|qty|I|0"}));
        QVERIFY(fieldRows(dm.ADOCSql(), 0).isEmpty());

        QCOMPARE(runDaemon(), 0);
        QCOMPARE(column(*sites.Head, QStringLiteral("SELECT id, shop, name, qty, note FROM head_orders ORDER BY id")),
                 QStringList({"1|a|one|5|NULL", "2|a|two|7|NULL"}));
        QVERIFY2(answerer.Seen.isEmpty(), qPrintable(answerer.Texts().join(u'\n')));
    }

    // A saved task is loaded from the list, changed and saved again: the same
    // task, its field rows replaced, another task's rows and the columns the
    // wizard does not edit untouched.
    void savedTaskIsLoadedChangedAndSaved_data() { kinds(); }
    void savedTaskIsLoadedChangedAndSaved() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        setUpAdmin(kind);
        const TSites sites = twoSites(kind);
        TOpenWindow open(folder_);
        TFrmIniCreator& w = open.W;
        TAssistantData& dm = open.Dm;
        const TTaskStore store(dm.ADOCSql());
        TTaskRecord other = SoundTableTask();
        other.TaskName = QStringLiteral("other");
        const qint64 otherIdx = store.Insert(other);
        store.InsertFields(otherIdx, {{QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("I"), 1}});
        defineTask(w, QStringLiteral("copy orders"));
        const qint64 idx = w.CurrentTask();
        QVERIFY(idx > 0 && idx != otherIdx);
        // Set elsewhere; the wizard keeps it.
        TDbQuery org(&dm.ADOCSql());
        org.SetSql(QStringLiteral("UPDATE HV_Tasks SET OrgIDFld='org', OrgIDOp=2 WHERE IDX=:IDX"));
        org.ParamLargeInt(QStringLiteral("IDX"), idx);
        org.ExecSql();

        // A fresh window loads the task from the list.
        TFrmIniCreator again(dm);
        again.show();
        click(again, "Btn_ByAdminDB");
        loadTask(again, QStringLiteral("copy orders"));
        QCOMPARE(again.CurrentTask(), idx);
        QCOMPARE(child<QLineEdit>(again, "EdtTaskName")->text(), QStringLiteral("copy orders"));
        QCOMPARE(child<QLineEdit>(again, "EdtDetails")->text(), QStringLiteral("60"));
        QCOMPARE(child<QComboBox>(again, "CBTabList")->currentText(), QStringLiteral("orders"));
        QCOMPARE(child<QLineEdit>(again, "EdtRemoteTabName")->text(), QStringLiteral("head_orders"));
        QCOMPARE(child<TRadioGroup>(again, "RG_ExecDirect")->ItemIndex(), 0);

        // The columns start checked as the task maps them.
        click(again, "BtnSelectTab");
        QCOMPARE(checkedRows(again, "lsvIndexes"), QStringList({"id", "shop"}));
        QCOMPARE(checkedRows(again, "lsvFields"), QStringList({"id", "shop", "name", "qty"}));
        checkOnly(again, "lsvFields", {"note"});
        choose(again, "RG_ExecCycle", 1);
        type(again, "EdtDetails", QStringLiteral("not a number"));
        choose(again, "RG_sys_UpdSrc", 1);
        QVERIFY(!child<QWidget>(again, "GB_sys_UpdSrc")->isHidden());
        // A write-back that sets a key column is refused, nothing is saved.
        // A refused save: its panel text, one box that says why, nothing stored.
        const auto refusedSave = [&](const QString& Panel, const QString& Why) {
            click(again, "BtnGenerate");
            click(again, "BtnSave2DB");
            QCOMPARE(again.PanelText(9), Panel);
            QCOMPARE(open.Answerer.Seen.size(), 1);
            QVERIFY2(open.Answerer.Seen[0].Text.contains(Why), qPrintable(open.Answerer.Seen[0].Text));
            open.Answerer.Seen.clear();
            QCOMPARE(store.Find(QString::number(idx)).TaskName, QStringLiteral("copy orders"));
        };
        child<QComboBox>(again, "CB_UpdSrc_Fld")->setCurrentText(QStringLiteral("ID"));
        refusedSave(QStringLiteral("A name cannot be used."), QStringLiteral("assigns the key column id"));
        child<QComboBox>(again, "CB_UpdSrc_Fld")->setCurrentText(QStringLiteral("note"));
        type(again, "Edt_CB_UpdSrc_Val", QStringLiteral("it's sent"));
        type(again, "EdtTaskName", QStringLiteral("copy orders daily"));
        // A daily task whose time is no time is refused by the task store,
        // as the console and halvard refuse it.
        refusedSave(QStringLiteral("The task was not saved."), QStringLiteral("Details is not a date and time"));
        type(again, "EdtDetails", QStringLiteral("2030-01-01 06:30"));
        click(again, "BtnGenerate");
        click(again, "BtnSave2DB");
        QCOMPARE(again.PanelText(9), QStringLiteral("Task saved."));
        QCOMPARE(again.CurrentTask(), idx);

        const TTaskRecord changed = store.Find(QString::number(idx));
        QCOMPARE(changed.TaskName, QStringLiteral("copy orders daily"));
        QCOMPARE(changed.ExecType, AdminSchema::ExecTypes::Daily);
        QCOMPARE(changed.Details, QStringLiteral("2030-01-01 06:30"));
        QCOMPARE(changed.UpdSrc, 1);
        QCOMPARE(changed.UpdSrcStr, QStringLiteral("note='it''s sent'"));
        QCOMPARE(changed.OrgIDFld, QStringLiteral("org"));
        QCOMPARE(changed.OrgIDOp, 2);
        QCOMPARE(fieldRows(dm.ADOCSql(), idx), QStringList({"id|id|I|1", "shop|shop|C|1", "note|note|C|0"}));
        QCOMPARE(fieldRows(dm.ADOCSql(), otherIdx), QStringList({"x|x|I|1"}));
        QCOMPARE(store.List().size(), 2);

        // Loaded again, the daily task shows 1440 minutes and the value unquoted.
        TFrmIniCreator third(dm);
        third.show();
        click(third, "Btn_ByAdminDB");
        loadTask(third, QStringLiteral("copy orders daily"));
        QCOMPARE(third.CurrentTask(), idx);
        QCOMPARE(child<QLineEdit>(third, "EdtDetails")->text(), QStringLiteral("1440"));
        QCOMPARE(child<QComboBox>(third, "CB_UpdSrc_Fld")->currentText(), QStringLiteral("note"));
        QCOMPARE(child<QLineEdit>(third, "Edt_CB_UpdSrc_Val")->text(), QStringLiteral("it's sent"));
        QVERIFY2(open.Answerer.Seen.isEmpty(), qPrintable(open.Answerer.Texts().join(u'\n')));
    }

    // A task deleted elsewhere while loaded: the save fails as a whole, the
    // staged rows wait for the next save and no task appears in its place.
    void saveOfADeletedTaskWritesNothing() {
        setUpAdmin(QStringLiteral("sqlite"));
        const TSites sites = twoSites(QStringLiteral("sqlite"));
        TOpenWindow open(folder_);
        TFrmIniCreator& w = open.W;
        defineTask(w, QStringLiteral("copy orders"));
        const qint64 idx = w.CurrentTask();
        const TTaskStore store(open.Dm.ADOCSql());
        store.Delete(idx);
        click(w, "BtnGenerate");
        click(w, "BtnSave2DB");
        QCOMPARE(w.PanelText(9), QStringLiteral("The task was not saved."));
        QCOMPARE(open.Answerer.Seen.size(), 1);
        QVERIFY2(open.Answerer.Seen[0].Text.contains(QStringLiteral("no task number")),
                 qPrintable(open.Answerer.Seen[0].Text));
        QVERIFY(store.List().isEmpty());
        QCOMPARE(fieldRows(open.Dm.ADOCSql(), 0).size(), 4);
        QCOMPARE(fieldRows(open.Dm.ADOCSql(), idx).size(), 0);
    }

    // Saves that fail a check write nothing and say why.
    void refusedSaves_data() {
        QTest::addColumn<QString>("case_");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("message");
        QTest::newRow("periodic with minutes that are no number") << "abc" << "TS_BasicAttr"
                                                                 << "The minutes must be a whole number.";
        QTest::newRow("no direction chosen") << "fresh" << "TS_BasicAttr" << "Choose the direction.";
        QTest::newRow("a table name that is no name") << "table" << "TS_Tab" << "A name cannot be used.";
        QTest::newRow("the name of another task") << "twice" << "TS_Tab" << "The task was not saved.";
    }
    void refusedSaves() {
        QFETCH(QString, case_);
        QFETCH(QString, page);
        QFETCH(QString, message);
        setUpAdmin(QStringLiteral("sqlite"));
        const TSites sites = twoSites(QStringLiteral("sqlite"));
        TOpenWindow open(folder_);
        TFrmIniCreator& w = open.W;
        TAssistantData& dm = open.Dm;
        const TTaskStore store(dm.ADOCSql());
        TTaskRecord first = SoundTableTask();
        first.TaskName = QStringLiteral("taken");
        store.Insert(first);
        if (case_ != QLatin1String("fresh")) click(w, "BtnNewTask");
        type(w, "EdtTaskName", case_ == QLatin1String("twice") ? QStringLiteral(" taken ") : QStringLiteral("t"));
        type(w, "EdtDetails", case_ == QLatin1String("abc") ? QStringLiteral("abc") : QStringLiteral("5"));
        child<QComboBox>(w, "CBTabList")->setCurrentText(QStringLiteral("orders"));
        child<QTabWidget>(w, "PC_Top")->setCurrentIndex(2);
        type(w, "EdtRemoteTabName",
             case_ == QLatin1String("table") ? QStringLiteral("x; DROP TABLE orders") : QStringLiteral("head_orders"));
        click(w, "BtnSave2DB");
        QCOMPARE(w.PanelText(9), message);
        QCOMPARE(child<QTabWidget>(w, "PC_Top")->currentWidget()->objectName(), page);
        QCOMPARE(store.List().size(), 1);
        QCOMPARE(w.CurrentTask(), qint64(0));
    }

    // The admin settings name nothing, or a server that is down: one box
    // each, the admin panel offline, the pages usable.
    void adminDatabaseUnavailable_data() {
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("caption");
        QTest::newRow("nothing stored") << false << "Configuration";
        QTest::newRow("server down") << true << "Admin DB";
    }
    void adminDatabaseUnavailable() {
        QFETCH(bool, stored);
        QFETCH(QString, caption);
        if (stored)
            TAdminSetup(hv_).Save({QStringLiteral("PostgreSQL"), QStringLiteral("127.0.0.1,1"), QStringLiteral("x"),
                                   QStringLiteral("u"), QStringLiteral("p")},
                                  QString());
        TOpenWindow open(folder_);
        TFrmIniCreator& w = open.W;
        QCOMPARE(open.Answerer.Seen.size(), 1);
        QCOMPARE(open.Answerer.Seen[0].Caption, caption);
        QCOMPARE(w.Link(1), TFrmIniCreator::TLink::Offline);
        QCOMPARE(w.PanelText(9), QStringLiteral("The admin database is not connected."));
        // Nothing to save to.
        type(w, "EdtTaskName", QStringLiteral("t"));
        click(w, "BtnSave2DB");
        QCOMPARE(w.PanelText(9), QStringLiteral("Connect to the admin database first."));
    }

    // Typed credentials: a PostgreSQL server lists its databases, the chosen
    // one lists its tables; an SQLite file is its own database.
    void typedConnection_data() { kinds(); }
    void typedConnection() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        setUpAdmin(kind);
        const TSites sites = twoSites(kind);
        TOpenWindow open(folder_);
        TFrmIniCreator& w = open.W;
        // Searching makes the server boxes hold servers, not records.
        qputenv("ODBCSYSINI", dir_.path().toUtf8());
        hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("BrowserHosts"), QStringLiteral("127.0.0.1:9"));
        search(w);
        QCOMPARE(child<TRadioGroup>(w, "RG_DBSrc")->ItemIndex(), 1);
        const TConnectionParts p = parts(kind, QStringLiteral("shop"));
        child<QComboBox>(w, "CBSrcMach")->setCurrentText(kind == QLatin1String("sqlite") ? p.Database : p.Server);
        child<QComboBox>(w, "CBSrcType")->setCurrentText(p.Type);
        type(w, "EdtSrcUsr", p.User);
        type(w, "EdtSrcPwd", p.Password);
        click(w, "BtnTestSrc");
        QCOMPARE(w.Link(3), TFrmIniCreator::TLink::Online);
        const QString database = kind == QLatin1String("sqlite") ? QStringLiteral("main") : pgDb_;
        QVERIFY2(items(w, "CBSrcDB").contains(database), qPrintable(items(w, "CBSrcDB").join(u',')));
        QVERIFY(child<QCheckBox>(w, "CBLocalDBPassTest")->isChecked());
        child<QComboBox>(w, "CBSrcDB")->setCurrentText(database);
        click(w, "BtnGetLocalDBTabList");
        QVERIFY(items(w, "CBTabList").contains(QStringLiteral("orders")));
        QCOMPARE(w.PanelText(9), QStringLiteral("Tables listed: choose one."));

        // A wrong password: the side is offline, no box.
        type(w, "EdtSrcPwd", QStringLiteral("wrong;pw'"));
        if (kind == QLatin1String("sqlite")) child<QComboBox>(w, "CBSrcMach")->setCurrentText(dir_.filePath("none.db"));
        click(w, "BtnTestSrc");
        QCOMPARE(w.Link(3), TFrmIniCreator::TLink::Offline);
        QCOMPARE(w.PanelText(9), QStringLiteral("The local database cannot be opened."));
        click(w, "BtnSelectTab");
        QCOMPARE(w.PanelText(9), QStringLiteral("There is no open source connection."));
        QVERIFY(!QFile::exists(dir_.filePath("none.db")));
        QVERIFY2(open.Answerer.Seen.isEmpty(), qPrintable(open.Answerer.Texts().join(u'\n')));
    }

    // The search lists the instances a browser service names ("(local)" as
    // this computer) and the data sources of the user and system odbc.ini.
    void serverSearch() {
        TFakeBrowser browser(QByteArrayLiteral(
            "ServerName;(local);InstanceName;SHOP;IsClustered;No;Version;15.0.2000.5;tcp;1433;;"
            "ServerName;DB7;InstanceName;MSSQLSERVER;IsClustered;No;Version;15.0.2000.5;tcp;1433;;"));
        QFile system(dir_.filePath(QStringLiteral("odbc.ini")));
        QVERIFY(system.open(QIODevice::WriteOnly));
        system.write("[hv_system]\nDriver=PostgreSQL Unicode\nServername=127.0.0.1\nDatabase=x\n");
        system.close();
        qputenv("ODBCSYSINI", dir_.path().toUtf8());
        hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("BrowserHosts"),
                         QStringLiteral("127.0.0.1:%1").arg(browser.Port()));
        TAssistantData dm(folder_);
        TBoxAnswerer answerer;
        TFrmIniCreator w(dm);
        w.show();
        search(w);
        QVERIFY(browser.Requests > 0);
        const QStringList expected = {QSysInfo::machineHostName() + QStringLiteral("\\SHOP"), QStringLiteral("DB7"),
                                      QStringLiteral("hv_pg"), QStringLiteral("hv_sqlite"), QStringLiteral("hv_system")};
        QCOMPARE(items(w, "CBSrcMach"), expected);
        QCOMPARE(items(w, "CBDestMach"), expected);
        QCOMPARE(child<TRadioGroup>(w, "RG_DBSrc")->ItemIndex(), 1);
        QCOMPARE(w.Link(5), TFrmIniCreator::TLink::Online);
        QCOMPARE(child<QTabWidget>(w, "PC_Top")->currentWidget()->objectName(), QStringLiteral("TS_DB"));
        // A data source brings its type.
        child<QComboBox>(w, "CBDestMach")->setCurrentIndex(3);
        QCOMPARE(child<QComboBox>(w, "CBDestType")->currentText(), QStringLiteral("odbc"));
        QCOMPARE(child<QComboBox>(w, "CBSrcType")->currentText(), QStringLiteral("SQL Server"));
        QVERIFY2(answerer.Seen.isEmpty(), qPrintable(answerer.Texts().join(u'\n')));
    }

    // No instance answers: this computer's name stands for them, before the
    // data sources.
    void serverSearchFindsNothing() {
        hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("BrowserHosts"), QStringLiteral("127.0.0.1:9"));
        TAssistantData dm(folder_);
        TFrmIniCreator w(dm);
        w.show();
        search(w);
        const QStringList found = items(w, "CBSrcMach");
        QCOMPARE(found.first(), QSysInfo::machineHostName());
        QVERIFY(found.size() > 1);
        for (const QString& dsn : found.mid(1)) QVERIFY2(dsn.startsWith(QStringLiteral("hv_")), qPrintable(dsn));
        QCOMPARE(child<QComboBox>(w, "CBSrcType")->currentText(), QStringLiteral("SQL Server"));
    }

    // Without a language file every control shows its name; choosing
    // English writes the choice and leaves the radio groups unselected.
    // Deleting asks first (No is the default and deletes nothing); Yes
    // removes the selected task with its field rows and no other.
    void deleteRemovesTaskAndFieldRows_data() { kinds(); }
    void deleteRemovesTaskAndFieldRows() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        setUpAdmin(kind);
        const TSites sites = twoSites(kind);
        TOpenWindow open(folder_);
        TFrmIniCreator& w = open.W;
        const TTaskStore store(open.Dm.ADOCSql());
        const qint64 other = otherTask(open.Dm.ADOCSql());
        defineTask(w, QStringLiteral("copy orders"));
        const qint64 idx = w.CurrentTask();
        QCOMPARE(fieldRows(open.Dm.ADOCSql(), idx).size(), 4);

        selectTask(w, QStringLiteral("copy orders"));
        click(w, "BtnDelete");
        QCOMPARE(open.Answerer.Seen.size(), 1);
        QCOMPARE(open.Answerer.Seen[0].Default, QMessageBox::No);
        QCOMPARE(open.Answerer.Seen[0].Caption, QStringLiteral("Delete task"));
        QCOMPARE(store.List().size(), 2);

        open.Answerer.Answer(QMessageBox::Yes);
        click(w, "BtnDelete");
        QCOMPARE(w.PanelText(9), QStringLiteral("Task deleted."));
        QCOMPARE(w.CurrentTask(), 0);
        QCOMPARE(store.List().size(), 1);
        QCOMPARE(store.List().first().Idx, other);
        QCOMPARE(fieldRows(open.Dm.ADOCSql(), idx), QStringList());
        QCOMPARE(fieldRows(open.Dm.ADOCSql(), other), QStringList({"id|id|I|1", "name|name|C|0"}));
        QCOMPARE(child<QTableView>(w, "DBGAll")->model()->rowCount(), 1);
    }

    // Deleting from an empty list says so and does not claim a deletion.
    void deleteWithoutTask() {
        setUpAdmin(QStringLiteral("sqlite"));
        TOpenWindow open(folder_);
        open.Answerer.Answer(QMessageBox::Yes);
        click(open.W, "BtnDelete");
        QCOMPARE(open.W.PanelText(9), QStringLiteral("The task was not deleted."));
        QVERIFY2(open.Answerer.Seen.last().Text.contains(QStringLiteral("No task is selected")),
                 qPrintable(open.Answerer.Texts().join(u'\n')));
    }

    // The window's dump, loaded by the real halvard command into a fresh
    // admin database, gives the same dump again, byte for byte.
    void dumpIsImportedByHalvard_data() { kinds(); }
    void dumpIsImportedByHalvard() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        setUpAdmin(kind);
        const TSites sites = twoSites(kind);
        QString tasksText, fieldsText;
        {
            TOpenWindow open(folder_);
            otherTask(open.Dm.ADOCSql());
            defineTask(open.W, QStringLiteral("copy orders"));
            click(open.W, "BtnDump");
            QCOMPARE(open.W.PanelText(9), QStringLiteral("Tasks dumped"));
            QCOMPARE(open.Answerer.Seen.size(), 1);
            QCOMPARE(open.Answerer.Seen[0].Icon, QMessageBox::NoIcon);
            const QList<TTaskWithFields> tasks = TTaskDump(open.Dm.ADOCSql()).Read();
            tasksText = TTaskDump::TasksText(tasks);
            fieldsText = TTaskDump::FieldsText(tasks);
        }
        const QString tasksFile = QDir(folder_).filePath(TTaskDump::TasksFile);
        const QString fieldsFile = QDir(folder_).filePath(TTaskDump::FieldsFile);
        for (const auto& [path, text] : {std::pair{tasksFile, tasksText}, std::pair{fieldsFile, fieldsText}}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromUtf8(f.readAll()), text);
        }
        QVERIFY(tasksText.contains(QStringLiteral("'O''Brien''s copy'")));

        setUpAdmin(kind);
        QString err;
        QCOMPARE(halvard({QStringLiteral("task"), QStringLiteral("import"), QStringLiteral("--file"), tasksFile,
                          QStringLiteral("--file"), fieldsFile}, &err), 0);
        TDbConnection admin;
        TAdminSetup(hv_).Open(admin);
        const QList<TTaskWithFields> again = TTaskDump(admin).Read();
        QCOMPARE(again.size(), 2);
        QCOMPARE(TTaskDump::TasksText(again), tasksText);
        QCOMPARE(TTaskDump::FieldsText(again), fieldsText);
    }

    // Installed, the settings come from share/halvard, which users cannot
    // write: the dump goes to the user's files folder (made when missing),
    // and the message names it.
    void dumpOfInstalledGoesToUserFiles() {
        setUpAdmin(QStringLiteral("sqlite"));
        const QString shared = TTool::ExecutableFolder() + QStringLiteral("/../share/halvard");
        const QString data = dir_.filePath(QStringLiteral("data%1").arg(run_));
        qputenv("XDG_DATA_HOME", data.toUtf8());
        {
            TOpenWindow open(shared);
            otherTask(open.Dm.ADOCSql());
            click(open.W, "BtnDump");
            QCOMPARE(open.W.PanelText(9), QStringLiteral("Tasks dumped"));
            QCOMPARE(open.Answerer.Seen.size(), 1);
            QVERIFY2(open.Answerer.Seen[0].Text.contains(QStringLiteral("Folder: ") + data + QStringLiteral("/halvard")),
                     qPrintable(open.Answerer.Seen[0].Text));
        }
        qunsetenv("XDG_DATA_HOME");
        for (const QString& name : {TTaskDump::TasksFile, TTaskDump::FieldsFile}) {
            QVERIFY2(QFileInfo(data + QStringLiteral("/halvard/") + name).size() > 0, qPrintable(name));
            QVERIFY(!QFileInfo::exists(QDir(shared).filePath(name)));
        }
    }

    // Batch creation asks first, then makes a task for every table of the
    // local database with page 0's schedule; a second batch adds nothing.
    void batchCreation_data() { kinds(); }
    void batchCreation() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        setUpAdmin(kind);
        TSites sites = twoSites(kind);
        for (const QString& s : {QStringLiteral("DROP TABLE IF EXISTS batch_a"),
                                 QStringLiteral("CREATE TABLE batch_a (k int NOT NULL PRIMARY KEY, t varchar(9), n int)")}) {
            TDbQuery q(sites.Shop.get());
            q.SetSql(s);
            q.ExecSql();
        }
        TOpenWindow open(folder_);
        TFrmIniCreator& w = open.W;
        const TTaskStore store(open.Dm.ADOCSql());
        const int before = store.List().size();
        click(w, "BtnBatchCreat");
        QCOMPARE(open.Answerer.Seen.size(), 1);
        QCOMPARE(open.Answerer.Seen[0].Default, QMessageBox::No);
        QCOMPARE(store.List().size(), before);

        choose(w, "RG_ExecCycle", 0);
        type(w, "EdtDetails", QStringLiteral("15"));
        choose(w, "RG_ExecDirect", 0);
        choose(w, "RG_IfDeleteDest", 2);
        open.Answerer.Answer(QMessageBox::Yes);
        click(w, "BtnBatchCreat");
        QCOMPARE(open.Answerer.Seen.size(), 3);
        QCOMPARE(open.Answerer.Seen[2].Caption, QStringLiteral("Batch creation"));
        const QStringList tables = TBatchTaskCreator(open.Dm.ADOCSql(), *sites.Shop).Tables();
        for (const QString& table : {QStringLiteral("batch_a"), QStringLiteral("orders")}) {
            const TTaskRecord t = store.Find(QStringLiteral("DBTsk_") + table);
            QCOMPARE(t.SrcName, table);
            QCOMPARE(t.SubIDX, QString::number(tables.indexOf(table) + 1));
            QCOMPARE(t.ExecType, 1);
            QCOMPARE(t.Details, QStringLiteral("15"));
            QCOMPARE(t.IfDeleteDest, 2);
            QCOMPARE(t.LocalDB, QStringLiteral("shop"));
            QCOMPARE(t.Notes, QStringLiteral("[Created in batch from table ") + table + u']');
        }
        QCOMPARE(fieldRows(open.Dm.ADOCSql(), store.Find(QStringLiteral("DBTsk_batch_a")).Idx),
                 QStringList({"k|k|I|1", "t|t|C|0", "n|n|I|0"}));
        const int after = store.List().size();
        QCOMPARE(child<QTableView>(w, "DBGAll")->model()->rowCount(), after);

        open.Answerer.Answer(QMessageBox::Yes);
        click(w, "BtnBatchCreat");
        QCOMPARE(store.List().size(), after);
    }

    // The workbench makes a delete-copy table and its trigger on the local
    // database: a row deleted afterwards is found in the copy.
    void workbenchObjectsWorkOnTheDatabase_data() { kinds(); }
    void workbenchObjectsWorkOnTheDatabase() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        setUpAdmin(kind);
        const TSites sites = twoSites(kind);
        TOpenWindow open(folder_);
        TFrmIniCreator& w = open.W;
        child<QComboBox>(w, "CBTabList")->setCurrentText(QStringLiteral("orders"));
        child<QTabWidget>(w, "PC_Top")->setCurrentWidget(child<QWidget>(w, "TS_Tab"));
        QCOMPARE(child<QLineEdit>(w, "EdtASrcTabName")->text(), QStringLiteral("orders"));
        // No target chosen means the remote database, which is not open.
        click(w, "BtnGenSQL1");
        QCOMPARE(w.PanelText(9), QStringLiteral("There is no open source connection."));
        QCOMPARE(child<QPlainTextEdit>(w, "mmSQLCreate")->toPlainText(), QString());

        choose(w, "RG_AssDB", 0);
        choose(w, "RG_IfExecDrop", 0);
        choose(w, "RGATabUse4", 1);
        QCOMPARE(child<QLineEdit>(w, "EdtADestTabName")->text(), QStringLiteral("HVT_D_orders"));
        click(w, "BtnGenSQL1");
        QCOMPARE(w.PanelText(9), QStringLiteral("Scripts generated."));
        QVERIFY(!child<QPlainTextEdit>(w, "mmSQLCreate")->toPlainText().isEmpty());
        click(w, "BtnExecSQL");

        child<QTabWidget>(w, "PC_TVCT")->setCurrentWidget(child<QWidget>(w, "TS2_Trigger"));
        // The trigger page starts with the delete trigger, which copies the key.
        QCOMPARE(child<TRadioGroup>(w, "RGTrType")->ItemIndex(), 1);
        QVERIFY(child<QWidget>(w, "CBTrFlagFldName")->isHidden());
        QCOMPARE(child<QComboBox>(w, "CBTrFlagFldName")->currentText(), QString());
        choose(w, "RGTrType", 2);
        choose(w, "RGTrType", 1);
        QCOMPARE(child<QLineEdit>(w, "EdtTrTrName")->text(), QStringLiteral("HVTr_D_orders"));
        QCOMPARE(child<QLineEdit>(w, "EdtTrSpecTN")->text(), QStringLiteral("HVT_D_orders"));
        click(w, "BtnGenSQL1");
        click(w, "BtnExecSQL");
        QVERIFY2(open.Answerer.Seen.isEmpty(), qPrintable(open.Answerer.Texts().join(u'\n')));
        TDbQuery del(sites.Shop.get());
        del.SetSql(QStringLiteral("DELETE FROM orders WHERE id = 2"));
        del.ExecSql();
        QCOMPARE(column(*sites.Shop, QStringLiteral("SELECT id, name FROM HVT_D_orders")), QStringList({"2|two"}));

        // An int column that is NOT NULL without a default is refused before any call.
        child<QTabWidget>(w, "PC_TVCT")->setCurrentWidget(child<QWidget>(w, "TS2_Column"));
        QCOMPARE(child<QComboBox>(w, "CBCNewFldType")->currentText(), QStringLiteral("int"));
        const QString before = child<QPlainTextEdit>(w, "mmSQLCreate")->toPlainText();
        click(w, "BtnGenSQL1");
        QCOMPARE(w.PanelText(9), QStringLiteral("Fill in the boxes the object needs."));
        QCOMPARE(child<QPlainTextEdit>(w, "mmSQLCreate")->toPlainText(), before);
    }

    void texts() {
        TAssistantData dm(folder_);
        TFrmIniCreator w(dm);
        QCOMPARE(child<QPushButton>(w, "BtnDump")->text(), QStringLiteral(" Dump"));
        QCOMPARE(child<QPushButton>(w, "Btn_ByAdminDB")->text(), QStringLiteral(" ByAdminDB"));
        QCOMPARE(child<QLabel>(w, "lblSrvrRemote")->text(), QStringLiteral(" Srvr"));
        QCOMPARE(child<QLabel>(w, "lblSelRemoteTabName")->text(), QStringLiteral(" SelRemoteTabName"));
        QCOMPARE(child<TRadioGroup>(w, "RG_ExecCycle")->Item(0)->text(), QStringLiteral("RG_ExecCycle_1"));
        QCOMPARE(w.PanelText(0), QStringLiteral("Admin DB"));
        QCOMPARE(w.PanelText(8), QStringLiteral("Sys Info"));
        QCOMPARE(child<QTabWidget>(w, "PC_Top")->tabText(0), QStringLiteral("Basic Attr"));

        QDir().mkpath(folder_ + QStringLiteral("/LANGRES"));
        QFile english(folder_ + QStringLiteral("/LANGRES/English.ini"));
        QVERIFY(english.open(QIODevice::WriteOnly));
        english.write("[Tabwright]\nBtnDump=Dump tasks\nRG_ExecCycle_1=Every n minutes\nFrmIniCreator_FontSize=x\n");
        english.close();
        choose(w, "RG_ExecCycle", 0);
        w.SwitchLanguage(0);
        QCOMPARE(child<TRadioGroup>(w, "RG_ExecCycle")->ItemIndex(), 0);
        w.SwitchLanguage(3);
        QVERIFY(TIniFile(folder_ + QStringLiteral("/Halvard.ini")).ReadString(QStringLiteral("Tabwright"),
                QStringLiteral("LanguageFile"), {}) == QLatin1String("English.ini"));
        // A bad font size ends the window family alone.
        QCOMPARE(child<QPushButton>(w, "BtnDump")->text(), QStringLiteral("Dump tasks"));
        QCOMPARE(child<TRadioGroup>(w, "RG_ExecCycle")->Item(0)->text(), QStringLiteral("Every n minutes"));
        QCOMPARE(child<TRadioGroup>(w, "RG_ExecCycle")->ItemIndex(), -1);
    }

    // Texts the program sets itself follow the language too: the language
    // box, the connection states and the titles of the still empty task list.
    void ownTextsFollowTheLanguage() {
        useLanguageFile(QStringLiteral("[Tabwright]\r\nCB_Language_0=当前语言\r\nCB_Language_3=英语\r\n"
                                       "stsbarNotYet=未连接\r\nDBGAll_1=任务名\r\n"));
        TAssistantData dm(folder_);
        TFrmIniCreator w(dm);
        QCOMPARE(items(w, "CB_Language"),
                 QStringList({"当前语言", "Simplified Chinese", "Traditional Chinese", "英语", "User Define"}));
        QCOMPARE(child<QComboBox>(w, "CB_Language")->currentIndex(), 0);
        QCOMPARE(w.PanelText(1), QStringLiteral("未连接"));
        QCOMPARE(w.PanelText(5), QStringLiteral("未连接"));
        QAbstractItemModel* tasks = child<QTableView>(w, "DBGAll")->model();
        QCOMPARE(tasks->rowCount(), 0);
        QCOMPARE(tasks->headerData(1, Qt::Horizontal).toString(), QStringLiteral("任务名"));
        QCOMPARE(tasks->headerData(2, Qt::Horizontal).toString(), QStringLiteral("TaskType"));
        // Another language (no such file: the defaults) re-labels them.
        w.SwitchLanguage(3);
        QCOMPARE(w.PanelText(1), QStringLiteral("OffLine"));
        QCOMPARE(items(w, "CB_Language").first(), QStringLiteral("Current Language"));
        QCOMPARE(tasks->headerData(1, Qt::Horizontal).toString(), QStringLiteral("TaskName"));
    }

    // On a 1024x768 screen the window fits with room for the desktop's bars
    // (the table page scrolls), the task list shows two rows or more, no title
    // of the task list or the column lists is cut, and a column the user
    // resized keeps its width when the list is loaded again.
    void fitsSmallScreens() {
        setUpAdmin(QStringLiteral("sqlite"));
        TOpenWindow open(folder_);
        TFrmIniCreator& w = open.W;
        const QSize smallest = w.minimumSizeHint().expandedTo(w.minimumSize());
        QVERIFY2(smallest.width() <= 1024 && smallest.height() <= 700,
                 qPrintable(QStringLiteral("%1x%2").arg(smallest.width()).arg(smallest.height())));
        w.resize(1000, 700);
        w.layout()->activate();
        auto* grid = child<QTableView>(w, "DBGAll");
        QCoreApplication::processEvents();
        QVERIFY2(grid->viewport()->height() >= 2 * grid->verticalHeader()->defaultSectionSize(),
                 qPrintable(QString::number(grid->viewport()->height())));
        const auto titleFits = [](QAbstractItemView* View, QHeaderView* Header) {
            for (int c = 0; c < Header->count(); ++c)
                if (!Header->isSectionHidden(c))
                    QVERIFY2(Header->sectionSize(c) >= Header->sectionSizeHint(c),
                             qPrintable(View->objectName() + u' ' +
                                        View->model()->headerData(c, Qt::Horizontal).toString()));
        };
        titleFits(grid, grid->horizontalHeader());
        for (const char* name : {"lsvIndexes", "lsvFields"}) {
            auto* list = child<QTreeWidget>(w, name);
            titleFits(list, list->header());
        }
        grid->setColumnWidth(1, 345);
        click(w, "Btn_ByAdminDB");  // lists the tasks again
        QCOMPARE(grid->columnWidth(1), 345);
    }
};

QTEST_MAIN(TestAssistant)
#include "tst_assistant.moc"
