// The admin console hvadmin: its windows driven by object name on real
// SQLite and PostgreSQL admin databases and a real settings store, modal
// message boxes answered as a user would, and the real program started twice.
#include "AdminSchema.h"
#include "ConsoleAdmin.h"
#include "HVCommon.h"
#include "IniFile.h"
#include "Messages.h"
#include "RealFiles.h"
#include "RunProgram.h"
#include "TestSites.h"
#include "Tool.h"
#include "UDM_BM.h"
#include "UAutoTaskDef.h"
#include "UHVAdmin.h"
#include "ULogSet.h"
#include "SingleInstance.h"
#include "ULogin.h"
#include "UResetPwd.h"
#include "USetDB.h"
#include "USetRemoteDB.h"
#include "WindowTestCase.h"
#include "WindowTesting.h"
#include "admin/AdminSetup.h"
#include "admin/AppPassword.h"
#include "admin/ConnectionParts.h"
#include "admin/ConnectionRecords.h"
#include "admin/StoredSettings.h"
#include "admin/TaskStore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QRadioButton>
#include <QTableView>
#include <QTextBrowser>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Fills the named line edit with setText, so textChanged fires but no keys are pressed. Every
// window test below types through this helper, and child is trusted to find the widget by its
// object name.
void type(QWidget& W, const char* Name, const QString& Text) { child<QLineEdit>(W, Name)->setText(Text); }

using TStates = TLogSwitches::TStates;

// The console's dialog named by its screenshot name.
std::unique_ptr<QDialog> consoleDialog(const QString& Window, TDM_BM& DM) {
    // The test code calls show() or findChildren on the result at once, so each data row's window
    // must be one of these five names. Any other name yields nullptr.
    if (Window == QLatin1String("setdb")) return std::make_unique<TfrmSetDB>(DM);
    // The connection editor opens on record type 0 here; the connections tests pass 0 or 1
    // themselves.
    if (Window == QLatin1String("remotedb")) return std::make_unique<TFrmSetRemoteDB>(DM, 0);
    if (Window == QLatin1String("logset")) return std::make_unique<TFrmLogSet>(DM);
    if (Window == QLatin1String("password")) return std::make_unique<TFrmResetPwd>(DM);
    if (Window == QLatin1String("autotask")) return std::make_unique<TfrmAutoTaskDef>(DM);
    return nullptr;
}

}  // namespace

// Each private slot is a QtTest case, and a slot named with _data supplies its rows. dir_,
// folder_, run_, pgDb_ and sites_ are used here but declared in TWindowTestCase. hv_ reads and
// writes the settings store that the windows under test also use.
class TestConsole : public TWindowTestCase {
    Q_OBJECT

    THVCommon hv_;

    // Names the settings store file through the HALVARD_REGISTRY environment variable.
    // setupKeepsTheWorkingDatabase snapshots its bytes to prove a failed setup wrote nothing.
    QString registry() const { return qEnvironmentVariable("HALVARD_REGISTRY"); }
    // Reads one stored value through hv_, the same path the console uses, so enciphered values
    // come back as stored and not as typed.
    QString setting(const QString& Subkey, const QString& Name) const { return hv_.ReadSetting(Subkey, Name); }

    // The SQLite file name carries run_, so each run and each data row gets a fresh admin file.
    // pgDb_ names the server database used for the postgresql kind.
    TAdminLocation location(const QString& Kind) {
        return TestAdminLocation(Kind, dir_.filePath(QStringLiteral("admin%1.db").arg(run_)), pgDb_);
    }

    // Stores the location of the kind, rebuilds its tables and connects DM.
    void setUpAdmin(const QString& Kind, TDM_BM& DM) { SetUpTestAdmin(location(Kind), DM); }

    // Shared row set for tests that run once per admin kind. Those tests call REQUIRE_SITE first,
    // so a kind whose database is unavailable is handled there and not by a failure here.
    static void kinds() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    // The stored columns of one HV_DBList row, as the database holds them.
    static QStringList rawRecord(TDbConnection& Admin, int RecType, const QString& Name) {
        // Uses bound parameters for type and name, so names holding quotes or semicolons match
        // literally.
        TDbQuery q(&Admin);
        q.SetSql(QStringLiteral("SELECT LinkStr, DefDB, DBType, DBRealType, DBVersion FROM HV_DBList "
                                "WHERE RecType=:T AND RecName=:N"));
        q.ParamInteger(QStringLiteral("T"), RecType);
        q.ParamString(QStringLiteral("N"), Name);
        q.Open();
        // Eof right after Open means no row matched. The empty list lets callers assert a record
        // is absent, and sameRecordAsHalvard checks it to tell a missing row from an equal one.
        if (q.Eof()) return {};
        QStringList v;
        // The order is the same as in the SELECT, so two results compare column by column.
        for (const char* c : {"LinkStr", "DefDB", "DBType", "DBRealType", "DBVersion"})
            v << q.FieldAsString(QLatin1String(c));
        return v;
    }

private slots:
    // The case and run hooks delegate to the base class, and init runs before every row of every
    // test.
    void initTestCase() { initCase(); }
    void cleanupTestCase() { cleanupCase(); }
    void init() { initRun(); }

    // ---- login

    void login_data() {
        // A leading "=" is stripped and the rest is stored as a digest through
        // TAppPassword::Change. Any other non-empty text is written raw, which lets a row store
        // something that is no digest.
        QTest::addColumn<QString>("stored");  // "" none, "=pw" the digest of pw, else the raw value
        QTest::addColumn<QStringList>("attempts");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("boxes");
        const QString retry = QStringLiteral("Password input is not correct. Please Retry.");
        // With nothing stored, the empty password is accepted at the first try, shows no box, and
        // the dialog is accepted.
        QTest::newRow("fresh installation, empty password") << "" << QStringList{""} << true << QStringList{};
        // "x" earns one retry box, then "" is accepted and the dialog hides. The third "" is never
        // typed because the loop stops once the window is hidden.
        QTest::newRow("fresh installation, any other text fails")
            << "" << QStringList{"x", "", ""} << true << QStringList{retry};
        QTest::newRow("two wrong, then right")
            << "=pw" << QStringList{"", "PW", "pw"} << true << QStringList{retry, retry};
        // Two retry boxes come first, then the exit box. The dialog ends rejected after the third
        // wrong attempt.
        QTest::newRow("three wrong end the program")
            << "=pw" << QStringList{"a", "b", "c"} << false
            << QStringList{retry, retry, "Bad Password Retry for 3 times. System Exits."};
        // "12ab" is written raw. The login finds it is no number and refuses at once, even for the
        // empty password.
        QTest::newRow("stored digest not a number")
            << "12ab" << QStringList{""} << false << QStringList{"Bad Application Password."};
    }
    void login() {
        QFETCH(QString, stored);
        QFETCH(QStringList, attempts);
        QFETCH(bool, accepted);
        QFETCH(QStringList, boxes);
        // Password setup goes through hv_ before TFrmLogin is built, so the dialog reads the
        // stored value at construction or when OK is pressed.
        if (stored.startsWith(u'='))
            TAppPassword(hv_).Change(stored.mid(1));
        else if (!stored.isEmpty())
            hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("AppPassword"), stored);

        // The answerer is made before any box can appear. It records every modal box and answers
        // it, and Texts() lists the box texts in the order shown.
        TBoxAnswerer answerer;
        TFrmLogin login(hv_, folder_, TLanguage::HVAdminSection());
        login.show();
        for (const QString& attempt : attempts) {
            // After acceptance, or after the third failure, the dialog hides; typing into it then
            // would test nothing.
            if (!login.isVisible()) break;
            type(login, "EdtPwd", attempt);
            click(login, "BtnOK");
        }
        QCOMPARE(answerer.Texts(), boxes);
        // Retry, exit and bad-digest boxes alike must carry the critical icon.
        for (const TBox& b : answerer.Seen)
            QCOMPARE(b.Icon, QMessageBox::Critical);
        // The result is compared even for rows that end rejected. It is the only way this test
        // tells a closed-after-failure window from an accepted one.
        QCOMPARE(login.result() == QDialog::Accepted, accepted);
        QVERIFY(!login.isVisible());
        // The first start writes the settings file beside the texts.
        QVERIFY(QFile::exists(folder_ + QStringLiteral("/Halvard.ini")));
    }

    // ---- the data module's messages

    void dataModuleMessages_data() {
        // dbType is saved as the stored admin type before the data module starts. An empty value
        // leaves the store untouched.
        QTest::addColumn<QString>("dbType");  // empty: nothing stored
        QTest::addColumn<QString>("text");    // the box's first line; empty: no box
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("icon");
        QTest::newRow("nothing stored") << "" << "Admin DB Configuration Data Not Set." << "Configuration Error"
                                        << int(QMessageBox::Information);
        // An odbc admin location is not opened, yet no box appears. The module only stays
        // unconnected.
        QTest::newRow("a type the console cannot open") << "odbc" << "" << "" << 0;
        QTest::newRow("SQLite file missing")
            << "SQLite" << "Pls check your Admin DB Config Data, or make sure of the DB Available."
            << "DB Connection Error" << int(QMessageBox::Critical);
    }
    void dataModuleMessages() {
        QFETCH(QString, dbType);
        QFETCH(QString, text);
        QFETCH(QString, caption);
        QFETCH(int, icon);
        // The location points at missing.db inside the test folder. The final check proves that
        // trying to open it does not create the file.
        if (!dbType.isEmpty())
            TAdminSetup(hv_).Save({dbType, QStringLiteral("h"), dir_.filePath(QStringLiteral("missing.db")), {}, {}},
                                  QString());
        TBoxAnswerer answerer;
        TDM_BM dm(folder_);
        // DataModuleCreate is where the stored location is read and the connection attempted, so
        // every box in this test comes from this call.
        dm.DataModuleCreate();
        QVERIFY(!dm.IsConnected());
        QCOMPARE(answerer.Seen.size(), text.isEmpty() ? 0 : 1);
        if (text.isEmpty()) return;
        // Only the part before the first line break is compared, so later lines of the box, such
        // as driver text, may vary.
        QCOMPARE(answerer.Seen[0].Text.split(u'\n').first(), text);
        QCOMPARE(answerer.Seen[0].Caption, caption);
        QCOMPARE(int(answerer.Seen[0].Icon), icon);
        QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("missing.db"))));
    }

    // ---- main window: menu and language switch

    void menuLanguageSwitch() {
        // Both sections choose S_CHINESE.ini, so the console starts in Chinese and the daemon's
        // choice can be watched separately.
        writeFile(folder_ + QStringLiteral("/Halvard.ini"),
                  "[HVAdmin]\r\nLanguageFile=S_CHINESE.ini\r\n[HalvardSrvc]\r\nLanguageFile=S_CHINESE.ini\r\n");
        // The Chinese file has texts only for the title, mnu1, mnu43 and GroupBox1. Everything
        // else falls back to the built-in English texts.
        writeFile(folder_ + QStringLiteral("/LANGRES/S_CHINESE.ini"),
                  QStringLiteral("[HVAdmin]\r\nFrmHVAdmin=管理控制台\r\nM_mnu1=基本控制\r\nM_mnu43=英文\r\n"
                                 "L_GB1=日志开关\r\n")
                      .toUtf8());
        // English.ini gives no text for mnu43, so after the switch that item shows its built-in
        // text, "English".
        writeFile(folder_ + QStringLiteral("/LANGRES/English.ini"),
                  "[HVAdmin]\r\nFrmHVAdmin=Console EN\r\nM_mnu1=Basics\r\nL_GB1=Log switches\r\n");
        // A font size that is not a number stops the texts after it.
        writeFile(folder_ + QStringLiteral("/LANGRES/UserDefLang.ini"),
                  "[HVAdmin]\r\nFrmHVAdmin=Mine\r\nFrmHVAdmin_FontSize=big\r\nM_mnu1=Never\r\n");
        // A data module without a connected admin database is enough here, since the menu and
        // language code only touches the settings file.
        TDM_BM dm(folder_);
        TFrmAdmin admin(dm);
        QMenu* mnu1 = child<QMenu>(admin, "mnu1");
        QCOMPARE(admin.windowTitle(), QStringLiteral("管理控制台"));
        QCOMPARE(mnu1->title(), QStringLiteral("基本控制"));
        QCOMPARE(child<QAction>(admin, "mnu43")->text(), QStringLiteral("英文"));
        // mnu12 has no entry in the Chinese file and keeps its built-in English caption.
        QCOMPARE(child<QAction>(admin, "mnu12")->text(), QStringLiteral("Admin DB Config"));

        // A new TIniFile is made on each call so every read sees what the console just wrote to
        // disk.
        const auto languageOf = [this](const char* Section) {
            return TIniFile(folder_ + QStringLiteral("/Halvard.ini"))
                .ReadString(QLatin1String(Section), QStringLiteral("LanguageFile"), QString());
        };
        // QPointer turns null when the window it points at is deleted. That is how the test proves
        // the switch rebuilt the log switch window instead of relabelling it.
        const QPointer<TFrmLogSet> oldLogSet = admin.LogSet();
        // mnu43 switches the console to English. Only the HVAdmin section changes; HalvardSrvc
        // must keep S_CHINESE.ini.
        child<QAction>(admin, "mnu43")->trigger();
        QCOMPARE(languageOf("HVAdmin"), QStringLiteral("English.ini"));
        QCOMPARE(languageOf("HalvardSrvc"), QStringLiteral("S_CHINESE.ini"));
        QCOMPARE(admin.windowTitle(), QStringLiteral("Console EN"));
        QCOMPARE(mnu1->title(), QStringLiteral("Basics"));
        QCOMPARE(child<QAction>(admin, "mnu43")->text(), QStringLiteral("English"));
        // The log switch window is made anew and shows the new language.
        QVERIFY(oldLogSet.isNull());
        QVERIFY(admin.LogSet());
        admin.LogSet()->show();
        QCOMPARE(child<QGroupBox>(*admin.LogSet(), "GroupBox1")->title(), QStringLiteral("Log switches"));
        // The window is hidden again so it does not stay open across the remaining menu actions.
        admin.LogSet()->hide();

        // The daemon's language changes only the settings file.
        child<QAction>(admin, "mnu51")->trigger();
        // The daemon's choice is written as "S_Chinese.ini", a different case from the file
        // written above. The comparison is exact, and mnu1 keeps "Basics" because the console's
        // own language did not change.
        QCOMPARE(languageOf("HalvardSrvc"), QStringLiteral("S_Chinese.ini"));
        QCOMPARE(languageOf("HVAdmin"), QStringLiteral("English.ini"));
        QCOMPARE(mnu1->title(), QStringLiteral("Basics"));

        // mnu44 selects UserDefLang.ini. The title becomes "Mine", but mnu1 stays "Basics" because
        // the non-numeric font size stops reading before M_mnu1=Never.
        child<QAction>(admin, "mnu44")->trigger();
        QCOMPARE(languageOf("HVAdmin"), QStringLiteral("UserDefLang.ini"));
        QCOMPARE(admin.windowTitle(), QStringLiteral("Mine"));
        QCOMPARE(mnu1->title(), QStringLiteral("Basics"));
    }

    // The menu and "halvard language set" write the same settings file.
    void languageSwitchSameAsHalvard_data() {
        // item is a menu action's object name; cliArgs are the "halvard language set" options
        // meant to make the same choice.
        QTest::addColumn<QString>("item");
        QTest::addColumn<QStringList>("cliArgs");
        QTest::newRow("console English") << "mnu43" << QStringList{"--console", "english"};
        QTest::newRow("service Traditional Chinese") << "mnu52" << QStringList{"--service", "tchinese"};
        QTest::newRow("service User Define") << "mnu54" << QStringList{"--service", "user"};
    }
    void languageSwitchSameAsHalvard() {
        QFETCH(QString, item);
        QFETCH(QStringList, cliArgs);
        // A per-run folder for the command-line program, separate from folder_ that the console
        // writes.
        const QString byCli = dir_.filePath(QStringLiteral("cli%1").arg(run_));
        QDir().mkpath(byCli);
        // Both folders start from one template with the same three sections, so any byte
        // difference afterwards comes from the language change alone.
        for (const QString& folder : {folder_, byCli})
            TLanguage::WriteSettingsTemplate(folder + QStringLiteral("/Halvard.ini"),
                                         {QStringLiteral("Tabwright"), QStringLiteral("HalvardSrvc"),
                                          QStringLiteral("HVAdmin")});
        TDM_BM dm(folder_);
        TFrmAdmin admin(dm);
        child<QAction>(admin, qPrintable(item))->trigger();

        // Runs the real halvard program with the test environment. A non-zero exit fails with its
        // error output as the message.
        const TRun r = RunHalvard(QStringList{"language", "set", "--folder", byCli} + cliArgs, TestEnvironment());
        QVERIFY2(r.Code == 0, qPrintable(r.Err));
        const auto bytes = [](const QString& Folder) {
            QFile f(Folder + QStringLiteral("/Halvard.ini"));
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        // The non-empty check keeps two unreadable files, both read as empty arrays, from passing
        // as equal.
        QVERIFY(!bytes(byCli).isEmpty());
        QCOMPARE(bytes(byCli), bytes(folder_));
    }

    // Installed, the settings come from share/halvard, which users cannot
    // write: the console's choice goes to the user's configuration folder,
    // the daemon's beside the settings store.
    void languageSwitchOfInstalledConsole() {
        // The install layout's shared folder beside the executable. The last check asserts it does
        // not exist, so nothing the console did created it.
        const QString shared = TTool::ExecutableFolder() + QStringLiteral("/../share/halvard");
        const QString config = dir_.filePath(QStringLiteral("config%1").arg(run_));
        const QString store = dir_.filePath(QStringLiteral("etc%1").arg(run_));
        // HALVARD_REGISTRY is saved before it is redirected to a per-run store, and restored after
        // the console is gone.
        const QByteArray registry = qgetenv("HALVARD_REGISTRY");
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        qputenv("HALVARD_REGISTRY", (store + QStringLiteral("/registry.ini")).toUtf8());
        {
            // The scope destroys the window and data module before the environment is restored, so
            // every write happens under the redirected XDG_CONFIG_HOME and store.
            TDM_BM dm(shared);
            TFrmAdmin admin(dm);
            // mnu42 sets the console's language and mnu52 the daemon's; the checks below expect
            // T_Chinese.ini from both.
            child<QAction>(admin, "mnu42")->trigger();
            child<QAction>(admin, "mnu52")->trigger();
        }
        qunsetenv("XDG_CONFIG_HOME");
        qputenv("HALVARD_REGISTRY", registry);
        const auto choice = [](const QString& File, const char* Section) {
            return TIniFile(File).ReadString(QString::fromLatin1(Section), QStringLiteral("LanguageFile"), QString());
        };
        // The console's choice lands in XDG_CONFIG_HOME/halvard/Halvard.ini.
        QCOMPARE(choice(config + QStringLiteral("/halvard/Halvard.ini"), "HVAdmin"), QStringLiteral("T_Chinese.ini"));
        // That user file holds no HalvardSrvc choice, because the daemon's choice goes beside the
        // store.
        QCOMPARE(choice(config + QStringLiteral("/halvard/Halvard.ini"), "HalvardSrvc"), QString());
        QCOMPARE(choice(store + QStringLiteral("/Halvard.ini"), "HalvardSrvc"), QStringLiteral("T_Chinese.ini"));
        QVERIFY(!QFileInfo::exists(shared));
    }

    void menuItemsAndShortcuts_data() {
        QTest::addColumn<QString>("item");
        QTest::addColumn<QString>("shortcut");
        QTest::addColumn<bool>("enabled");
        // Each tuple is an object name, its expected shortcut, and whether it must be enabled;
        // every row here expects enabled.
        const QList<std::tuple<const char*, const char*, bool>> items = {
            {"mnu12", "Shift+F2", true},       {"mnu13", "Shift+F3", true},       {"mnu15", "Shift+F4", true},
            {"mnu41", "Ctrl+Shift+F1", true},  {"mnu44", "Ctrl+Shift+F4", true},  {"mnu18", "Ctrl+X", true},
            {"mnu21", "F2", true},             {"mnu22", "F3", true},             {"mnu23", "F4", true},
            {"mnu24", "F5", true},             {"mnu25", "F6", true},             {"mnu51", "Ctrl+Shift+F5", true},
            {"mnu54", "Ctrl+Shift+F8", true},  {"mnu31", "F1", true},             {"mnu32", "Ctrl+A", true}};
        // The object name doubles as the row name, so a failure names the menu item directly.
        for (const auto& [item, shortcut, enabled] : items)
            QTest::newRow(item) << QString::fromLatin1(item) << QString::fromLatin1(shortcut) << enabled;
    }
    void menuItemsAndShortcuts() {
        QFETCH(QString, item);
        QFETCH(QString, shortcut);
        QFETCH(bool, enabled);
        TDM_BM dm(folder_);
        TFrmAdmin admin(dm);
        QAction* action = admin.findChild<QAction*>(item);
        QVERIFY(action);
        // QKeySequence parses the portable text such as "Ctrl+Shift+F1", so the comparison does
        // not depend on how the action's shortcut was built.
        QCOMPARE(action->shortcut(), QKeySequence(shortcut));
        QCOMPARE(action->isEnabled(), enabled);
    }

    // F1 without a desktop to open the page with shows it in a window of
    // the console, pictures found beside it; without the page, a box names it.
    void helpWithoutADesktop_data() {
        QTest::addColumn<bool>("page");
        QTest::newRow("page installed") << true;
        QTest::newRow("page missing") << false;
    }
    void helpWithoutADesktop() {
        QFETCH(bool, page);
        // Only the "page installed" row writes Halvard.html. Its picture path is relative, and the
        // picture itself is not written.
        if (page) {
            QFile html(folder_ + QStringLiteral("/Halvard.html"));
            QVERIFY(html.open(QIODevice::WriteOnly));
            html.write("<html><body><h1>Halvard administration</h1><p>Tasks are run by the service.</p>"
                       "<img src=\"Halvard-help/tasks.png\"></body></html>");
        }
        TDM_BM dm(folder_);
        TFrmAdmin admin(dm);
        admin.show();
        // The answerer starts after the window is shown; a missing page must produce exactly one
        // box.
        TBoxAnswerer answerer;
        admin.findChild<QAction*>(QStringLiteral("mnu31"))->trigger();
        // The help window is looked up as a child of the console by object name. In the
        // missing-page row it must not exist at all.
        auto* help = admin.findChild<QDialog*>(QStringLiteral("FrmHelp"));
        if (!page) {
            QVERIFY(!help);
            QCOMPARE(answerer.Seen.size(), 1);
            QCOMPARE(answerer.Seen[0].Icon, QMessageBox::Warning);
            // The warning must hold the full path of the expected page so a user knows where it
            // was looked for.
            QVERIFY2(answerer.Seen[0].Text.contains(folder_ + QStringLiteral("/Halvard.html")),
                     qPrintable(answerer.Seen[0].Text));
            return;
        }
        QVERIFY(help && help->isVisible());
        QVERIFY(answerer.Seen.isEmpty());
        QCOMPARE(help->windowTitle(), QStringLiteral("Help"));
        // Only the plain text is checked, so the test passes whether or not the picture loaded.
        auto* browser = help->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
        QVERIFY2(browser->toPlainText().contains(QLatin1String("Tasks are run by the service.")),
                 qPrintable(browser->toPlainText()));
        help->close();
        // QTRY_VERIFY spins the event loop until the deferred deletion has run and the child is
        // gone.
        QTRY_VERIFY(!admin.findChild<QDialog*>(QStringLiteral("FrmHelp")));  // deleted on close
    }

    // The console's dialogs fit the screen and show every text whole, in
    // English and in Chinese.
    void dialogsShowTheirTextsWhole_data() {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("window");
        // Three language files times five windows give fifteen rows, each named "language,
        // window".
        for (const char* language : {"English.ini", "S_CHINESE.ini", "T_CHINESE.ini"})
            for (const char* window : {"setdb", "remotedb", "logset", "password", "autotask"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(language), QLatin1String(window))))
                    << QString::fromLatin1(language) << QString::fromLatin1(window);
    }
    void dialogsShowTheirTextsWhole() {
        QFETCH(QString, language);
        QFETCH(QString, window);
        useShippedLanguage(QStringLiteral(HALVARD_LANGRES_DIR), language);
        TDM_BM dm(folder_);
        // A working SQLite admin database lets each dialog load its data before its layout is
        // measured.
        setUpAdmin(QStringLiteral("sqlite"), dm);
        const std::unique_ptr<QDialog> dialog = consoleDialog(window, dm);
        dialog->show();
        // Sizes and text fits are only final once the window is exposed, so nothing is measured
        // before that.
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        // On the screen whole (the test's screen is 800x600).
        QVERIFY2(dialog->height() <= dialog->screen()->availableGeometry().height(),
                 qPrintable(QString::number(dialog->height())));
        // CutTexts lists every text the dialog does not show whole; the failure message joins them
        // with "; ".
        const QStringList cut = CutTexts(*dialog);
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
    }

    // A box is as wide as its caption needs, however short its message.
    void boxesShowTheirWholeCaption() {
        // A caption far longer than the one-word message, so a box sized only for its message
        // would be too narrow.
        const QString caption = QStringLiteral("Following step prompt of the task administration");
        int width = 0;
        // ShowText runs a modal loop and blocks this test, so a timer firing every 20 ms inside
        // that loop finds the box.
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&width] {
            // The lambda measures the box's width, then accepts it so ShowText can return.
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()); box && box->isVisible()) {
                width = box->width();
                box->accept();
            }
        });
        poll.start();
        Messages::ShowText(nullptr, QStringLiteral("Done."), caption, QMessageBox::Information);
        // The width is compared with the caption's advance in the title bar font Qt reports for
        // the QMdiSubWindowTitleBar class.
        QVERIFY(width >= QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(caption));
    }

    // ---- admin database setup

    void setupSetGetAndRebuild_data() { kinds(); }
    void setupSetGetAndRebuild() {
        QFETCH(QString, kind);
        REQUIRE_SITE(sites_, kind);
        const TAdminLocation l = location(kind);
        // The owner the setup dialog proposes for this admin type; typed into DBLogin and expected
        // back from Get.
        const QString owner = TAdminSetup::DefaultOwner(l.Type);
        TDM_BM dm(folder_);
        TBoxAnswerer answerer;
        // The exact rebuild warning, line breaks and spacing included; compared whole below.
        const QString warning = QStringLiteral("You Selected REBUILD Admin Data.\n\n"
                                               "This Selection may cause loss of Admin Data(if exist).\n"
                                               "If you have configed Admin Data, BACKUP the DB first, \n"
                                               "    or you can dump task data in <Halvard Tabwright>.\n\n"
                                               "Continue or Not?");
        // Each call builds a fresh setup dialog and types the whole location. The answer is queued
        // before BtnSet because the warning box is modal.
        const auto set = [&](QMessageBox::StandardButton Answer) {
            TfrmSetDB dialog(dm);
            child<QComboBox>(dialog, "DBType")->setCurrentText(l.Type);
            type(dialog, "MachineName", l.Server);
            type(dialog, "DBName", l.Database);
            type(dialog, "DBUser", l.User);
            type(dialog, "DBPassword", l.Password);
            type(dialog, "DBLogin", owner);
            answerer.Answer(Answer);
            click(dialog, "BtnSet");
        };

        // Yes: the four tables are made and the console connects to them.
        set(QMessageBox::Yes);
        // Yes gives two boxes: the warning, whose default button must be No, then the saved
        // notice.
        QCOMPARE(answerer.Seen.size(), 2);
        QCOMPARE(answerer.Seen[0].Text, warning);
        QCOMPARE(answerer.Seen[0].Caption, QStringLiteral("Acknowledging Operation"));
        QCOMPARE(answerer.Seen[0].Icon, QMessageBox::Question);
        QCOMPARE(answerer.Seen[0].Default, QMessageBox::No);
        QCOMPARE(answerer.Seen[1].Text, QStringLiteral("Admin DB Info Saved."));
        QCOMPARE(answerer.Seen[1].Icon, QMessageBox::Information);
        QVERIFY(dm.IsConnected());
        // Stored enciphered, read back as typed.
        const QString stored = setting(THVCommon::AdminSubkey(), QStringLiteral("DBName"));
        // The stored database name must differ from the typed one, yet Decipher with the value
        // name "DBName" returns the typed text.
        QVERIFY(stored != l.Database);
        QCOMPARE(StoredSettings::Decipher(QStringLiteral("DBName"), stored), l.Database);
        QCOMPARE(setting(THVCommon::AdminSubkey(), QStringLiteral("DBType")), l.Type);

        // A marker row in HV_DBList; whether it survives shows whether a later Set rebuilt the
        // tables.
        TConnectionRecords(dm.ADOCSql())
            .Save({0, QStringLiteral("kept"), QStringLiteral("Data Source=/k.db"), {}, QStringLiteral("SQLite"),
                   QStringLiteral("SQLite"), QStringLiteral("1")});
        // No: nothing rebuilt, the console stays connected.
        answerer.Seen.clear();
        set(QMessageBox::No);
        // Answering No shows only the warning, with no saved notice, and the marker row stays.
        QCOMPARE(answerer.Texts(), QStringList{warning});
        QVERIFY(dm.IsConnected());
        QVERIFY(TConnectionRecords(dm.ADOCSql()).Exists(0, QStringLiteral("kept")));
        // Yes again empties the tables.
        set(QMessageBox::Yes);
        QVERIFY(dm.IsConnected());
        // The second Yes rebuilds the tables, which removes the marker row, and the console stays
        // connected.
        QVERIFY(!TConnectionRecords(dm.ADOCSql()).Exists(0, QStringLiteral("kept")));

        // Get shows what is stored.
        TfrmSetDB dialog(dm);
        // Every text box is overwritten first, so Get has to replace all five from the store for
        // the checks to pass.
        for (const char* box : {"MachineName", "DBName", "DBUser", "DBPassword", "DBLogin"})
            type(dialog, box, QStringLiteral("changed"));
        click(dialog, "BtnGet");
        QCOMPARE(child<QComboBox>(dialog, "DBType")->currentText(), l.Type);
        QCOMPARE(child<QLineEdit>(dialog, "MachineName")->text(), l.Server);
        QCOMPARE(child<QLineEdit>(dialog, "DBName")->text(), l.Database);
        QCOMPARE(child<QLineEdit>(dialog, "DBUser")->text(), l.User);
        QCOMPARE(child<QLineEdit>(dialog, "DBPassword")->text(), l.Password);
        QCOMPARE(child<QLineEdit>(dialog, "DBLogin")->text(), owner);

        // Without the rebuild box: saved, no question.
        answerer.Seen.clear();
        // With the rebuild box unticked, Set saves at once and asks nothing. The new owner is
        // stored even though no tables are touched.
        child<QCheckBox>(dialog, "CBCreateDB")->setChecked(false);
        type(dialog, "DBLogin", QStringLiteral("other"));
        click(dialog, "BtnSet");
        QVERIFY(answerer.Seen.isEmpty());
        QCOMPARE(TAdminSetup(hv_).StoredOwner(), QStringLiteral("other"));
        QVERIFY(dm.IsConnected());
    }

    // A new location that does not work, or a rebuild answered No, leaves
    // the stored location and the console's connection as they were.
    void setupKeepsTheWorkingDatabase_data() {
        // Columns of setupKeepsTheWorkingDatabase_data; each row describes one bad location and
        // what the user does with it.
        QTest::addColumn<QString>("kind");     // of the new location
        QTest::addColumn<QString>("shape");    // what is wrong with it
        QTest::addColumn<bool>("rebuild");     // the rebuild box
        QTest::addColumn<QString>("answer");   // to the rebuild warning
        QTest::addColumn<QString>("error");    // in the last box; empty: the warning is the only box
        // The rows expect a rebuild Yes to show the warning then one critical box holding the
        // error; No to show the warning alone; and an unticked rebuild to show only the error box.
        QTest::newRow("rebuild in a missing folder") << "sqlite" << "missing folder" << true << "Yes" << "does not exist";
        QTest::newRow("rebuild of a file that is no database")
            << "sqlite" << "not a database" << true << "Yes" << "not a database";
        QTest::newRow("rebuild with a wrong password") << "postgresql" << "wrong password" << true << "Yes"
                                                       << "password authentication failed";
        QTest::newRow("rebuild with an owner that is no name")
            << "sqlite" << "new file, bad owner" << true << "Yes" << "is not valid";
        QTest::newRow("rebuild answered No") << "sqlite" << "new file" << true << "No" << "";
        QTest::newRow("a file that does not exist") << "sqlite" << "new file" << false << "" << "does not exist";
        QTest::newRow("a database without admin tables") << "sqlite" << "empty database" << false << "" << "HV_DBList";
        QTest::newRow("a server database without admin tables")
            << "postgresql" << "no admin tables" << false << "" << "HV_DBList";
    }
    void setupKeepsTheWorkingDatabase() {
        QFETCH(QString, kind);
        QFETCH(QString, shape);
        QFETCH(bool, rebuild);
        QFETCH(QString, answer);
        QFETCH(QString, error);
        REQUIRE_SITE(sites_, kind);
        TDM_BM dm(folder_);
        // The console starts on a working SQLite admin database holding the marker row "kept".
        // Every row must leave both untouched.
        setUpAdmin(QStringLiteral("sqlite"), dm);
        TConnectionRecords(dm.ADOCSql())
            .Save({0, QStringLiteral("kept"), QStringLiteral("Data Source=/k.db"), {}, QStringLiteral("SQLite"),
                   QStringLiteral("SQLite"), QStringLiteral("1")});
        // Snapshot of the settings store's bytes before the attempt, compared byte for byte at the
        // end.
        QFile registryFile(registry());
        QVERIFY(registryFile.open(QIODevice::ReadOnly));
        const QByteArray stored = registryFile.readAll();
        registryFile.close();

        TAdminLocation l = location(kind);
        // A per-run path for the new SQLite location. Its folder is made for every shape but
        // "missing folder".
        const QString other = dir_.filePath(QStringLiteral("other%1/admin.db").arg(run_));
        if (shape != QLatin1String("missing folder")) QDir().mkpath(QFileInfo(other).absolutePath());
        // Only SQLite locations move to the other path; the postgresql rows keep the server
        // database and differ by password or tables.
        if (kind == QLatin1String("sqlite")) l.Database = other;
        // 4096 bytes of 'x' form a file SQLite cannot open as a database.
        if (shape == QLatin1String("not a database")) writeFile(other, QByteArray(4096, 'x'));
        // An empty file opens as a database with no tables, so the expected error names HV_DBList.
        if (shape == QLatin1String("empty database")) writeFile(other, QByteArray());
        if (shape == QLatin1String("wrong password")) l.Password += QStringLiteral("-wrong");
        // Drops every admin table in the server database through a direct connection, leaving a
        // reachable database without them.
        if (shape == QLatin1String("no admin tables")) {
            TDbConnection pg;
            QVERIFY(hv_.ConnectAdminLocation(pg, l));
            for (const QString& table : AdminSchema::AllAdminTables()) {
                TDbQuery drop(&pg);
                drop.SetSql(QStringLiteral("DROP TABLE IF EXISTS ") + table);
                drop.ExecSql();
            }
        }

        TBoxAnswerer answerer;
        TfrmSetDB dialog(dm);
        child<QComboBox>(dialog, "DBType")->setCurrentText(l.Type);
        type(dialog, "MachineName", l.Server);
        type(dialog, "DBName", l.Database);
        type(dialog, "DBUser", l.User);
        type(dialog, "DBPassword", l.Password);
        // "no name;" is typed as the owner for the bad-owner row; every other row types the
        // default owner for its type.
        type(dialog, "DBLogin", shape.endsWith(QLatin1String("bad owner")) ? QStringLiteral("no name;")
                                                                           : TAdminSetup::DefaultOwner(l.Type));
        child<QCheckBox>(dialog, "CBCreateDB")->setChecked(rebuild);
        // Rows without a rebuild show no question, so they queue no answer.
        if (!answer.isEmpty()) answerer.Answer(answer == QLatin1String("Yes") ? QMessageBox::Yes : QMessageBox::No);
        click(dialog, "BtnSet");

        if (rebuild) QVERIFY(!answerer.Seen.isEmpty() && answerer.Seen[0].Text.startsWith("You Selected REBUILD"));
        // The expected count is one for the warning plus one for the error. For example, a rebuild
        // answered Yes that fails gives 1 + 1 = 2, and a rebuild answered No gives 1 + 0 = 1.
        QCOMPARE(answerer.Seen.size(), (rebuild ? 1 : 0) + (error.isEmpty() ? 0 : 1));
        if (!error.isEmpty()) {
            QVERIFY2(answerer.Seen.last().Text.contains(error), qPrintable(answerer.Seen.last().Text));
            // Every failure box must also say that nothing was changed, which the store and
            // connection checks below then confirm.
            QVERIFY2(answerer.Seen.last().Text.contains(QLatin1String("nothing was changed")),
                     qPrintable(answerer.Seen.last().Text));
            QCOMPARE(answerer.Seen.last().Icon, QMessageBox::Critical);
        }
        QVERIFY(registryFile.open(QIODevice::ReadOnly));
        // The settings store holds exactly the bytes it held before the click.
        QCOMPARE(registryFile.readAll(), stored);
        QVERIFY(dm.IsConnected());
        QVERIFY(TConnectionRecords(dm.ADOCSql()).Exists(0, QStringLiteral("kept")));
        // For the "new file" shapes, the attempt must not have left a database file behind.
        if (shape.startsWith(QLatin1String("new file"))) QVERIFY(!QFileInfo::exists(other));
    }

    // Enter in a box presses the button a user expects of the window and no
    // other: New emptied every box of the connection editor, Get overwrote
    // what was typed in the admin setup, Read undid the ticked switches.
    void enterPressesOnlyTheExpectedButton_data() {
        QTest::addColumn<QString>("window");
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("expected");
        // Each row names a window, the box that has focus, and the single button Enter must press.
        QTest::newRow("admin setup, database") << "setdb" << "DBName" << "BtnSet";
        QTest::newRow("admin setup, password") << "setdb" << "DBPassword" << "BtnSet";
        QTest::newRow("connection editor, name") << "remotedb" << "RecName" << "BtnSave";
        QTest::newRow("connection editor, password") << "remotedb" << "DBPassword" << "BtnSave";
        QTest::newRow("log switches") << "logset" << "CheckBox3" << "BtnPut";
    }
    void enterPressesOnlyTheExpectedButton() {
        QFETCH(QString, window);
        QFETCH(QString, box);
        QFETCH(QString, expected);
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        const std::unique_ptr<QDialog> dialog = consoleDialog(window, dm);
        QStringList pressed;
        // Records every button click by object name, so a second button pressed by Enter would
        // show up in the list.
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            connect(button, &QPushButton::clicked, dialog.get(), [&pressed, button] { pressed << button->objectName(); });
        TBoxAnswerer answerer;  // every question answered with its default (No)
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QWidget* target = child<QWidget>(*dialog, box.toLatin1().constData());
        // Only line edits get text; CheckBox3 is focused as it is.
        if (auto* edit = qobject_cast<QLineEdit*>(target)) edit->setText(QStringLiteral("typed"));
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);
        // The list must hold exactly the expected button, once.
        QCOMPARE(pressed, QStringList{expected});
        // The typed text must survive, so no button that empties or reloads the boxes ran.
        if (auto* edit = qobject_cast<QLineEdit*>(target)) QCOMPARE(edit->text(), QStringLiteral("typed"));
    }

    void setupTypeBoxOffersTheAdminTypes() {
        TDM_BM dm(folder_);
        TfrmSetDB dialog(dm);
        QComboBox* box = child<QComboBox>(dialog, "DBType");
        QStringList items;
        for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
        // The offered types and their order; SQL Server is first and preselected.
        QCOMPARE(items, (QStringList{"SQL Server", "PostgreSQL", "SQLite"}));
        QCOMPARE(box->currentText(), QStringLiteral("SQL Server"));
    }

    // ---- connection list

    void connections_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("recType");
        // Two kinds times record types 0 and 1 give four rows.
        for (const char* kind : {"sqlite", "postgresql"})
            for (int recType : {0, 1})
                QTest::newRow(qPrintable(QStringLiteral("%1, record type %2").arg(QLatin1String(kind)).arg(recType)))
                    << QString::fromLatin1(kind) << recType;
    }
    void connections() {
        QFETCH(QString, kind);
        QFETCH(int, recType);
        REQUIRE_SITE(sites_, kind);
        TDM_BM dm(folder_);
        setUpAdmin(kind, dm);
        TBoxAnswerer answerer;
        // The name holds a quote, a semicolon and SQL text. The final query on HV_Tasks only
        // succeeds if that table still exists.
        const QString name = QStringLiteral("shop'; DROP TABLE HV_Tasks;--");
        const TConnectionRecords records(dm.ADOCSql());

        TFrmSetRemoteDB dialog(dm, recType);
        QCOMPARE(dialog.RecType(), recType);
        // New empties the boxes before the connection is typed.
        click(dialog, "BtnNew");
        type(dialog, "RecName", name);
        child<QComboBox>(dialog, "DBType")->setCurrentText(QStringLiteral("PostgreSQL"));
        // The server box carries the port after a comma; the same text must come back when the
        // record is shown again.
        type(dialog, "MachineName", QStringLiteral("db1,5433"));
        type(dialog, "DBName", QStringLiteral("sales"));
        type(dialog, "DBUser", QStringLiteral("sync"));
        type(dialog, "DBPassword", QStringLiteral("p;w'"));
        click(dialog, "BtnSave");
        QCOMPARE(answerer.Texts(), QStringList{"Remote DB Info Saved."});
        QCOMPARE(answerer.Seen[0].Caption, QStringLiteral("Information"));
        // The expected connection string is built from the same parts through
        // TConnectionString::PostgreSql with the password first.
        const QString link = TConnectionString::PostgreSql(QStringLiteral("p;w'"), QStringLiteral("sync"),
                                                           QStringLiteral("sales"), QStringLiteral("db1,5433"));
        QCOMPARE(records.Read(recType, name)->LinkStr, link);
        // 1 - recType flips 0 and 1, so this looks in the other list, which must not hold the
        // name.
        QVERIFY(!records.Read(1 - recType, name));
        QVERIFY(records.List(recType).size() == 1);
        // The other list is empty and shows nothing of this one.
        QTableView* grid = child<QTableView>(dialog, "DBGrid1");
        // rgDBDest1 selects record type 0 and rgDBDest2 type 1, as the RecType checks on either
        // side show.
        child<QRadioButton>(dialog, recType == 0 ? "rgDBDest2" : "rgDBDest1")->click();
        QCOMPARE(dialog.RecType(), 1 - recType);
        QCOMPARE(grid->model()->rowCount(), 0);
        QCOMPARE(child<QLineEdit>(dialog, "RecName")->text(), QString());
        QCOMPARE(child<QLineEdit>(dialog, "MachineName")->text(), QString());
        child<QRadioButton>(dialog, recType == 0 ? "rgDBDest1" : "rgDBDest2")->click();
        QCOMPARE(grid->model()->rowCount(), 1);
        QCOMPARE(child<QLineEdit>(dialog, "RecName")->text(), name);

        // Shown again: every part but the password; saving it again keeps
        // the stored connection string exactly.
        const QStringList before = rawRecord(dm.ADOCSql(), recType, name);
        // A fresh editor loads the first record of the type. The password box stays empty while
        // every other part is shown.
        TFrmSetRemoteDB again(dm, recType);
        QCOMPARE(child<QLineEdit>(again, "RecName")->text(), name);
        QCOMPARE(child<QLineEdit>(again, "MachineName")->text(), QStringLiteral("db1,5433"));
        QCOMPARE(child<QLineEdit>(again, "DBName")->text(), QStringLiteral("sales"));
        QCOMPARE(child<QLineEdit>(again, "DBUser")->text(), QStringLiteral("sync"));
        QCOMPARE(child<QLineEdit>(again, "DBPassword")->text(), QString());
        // Saving with an empty password box must leave all five stored columns exactly as before.
        click(again, "BtnSave");
        QCOMPARE(rawRecord(dm.ADOCSql(), recType, name), before);

        // A changed part is an update of the same row; the password stays.
        type(again, "DBName", QStringLiteral("sales2"));
        click(again, "BtnSave");
        // The changed database name reaches the string, and the stored password "p;w'" is kept
        // though its box was empty.
        QCOMPARE(records.Read(recType, name)->LinkStr,
                 TConnectionString::PostgreSql(QStringLiteral("p;w'"), QStringLiteral("sync"), QStringLiteral("sales2"),
                                               QStringLiteral("db1,5433")));
        QCOMPARE(records.List(recType).size(), 1);

        // Delete asks, No as the default; No keeps the row.
        answerer.Seen.clear();
        // No is queued first; the question's default must also be No, and the row must survive.
        answerer.Answer(QMessageBox::No);
        click(again, "BtnDelete");
        QCOMPARE(answerer.Seen.size(), 1);
        QCOMPARE(answerer.Seen[0].Text, QStringLiteral("Make sure of deleting %1?").arg(name));
        QCOMPARE(answerer.Seen[0].Caption, QStringLiteral("Delete prompt"));
        QCOMPARE(answerer.Seen[0].Default, QMessageBox::No);
        QVERIFY(records.Exists(recType, name));
        // Yes deletes the row, and the grid empties with it.
        answerer.Answer(QMessageBox::Yes);
        click(again, "BtnDelete");
        QVERIFY(!records.Exists(recType, name));
        QCOMPARE(child<QTableView>(again, "DBGrid1")->model()->rowCount(), 0);
        // count(*) needs no result check; Open only succeeds if HV_Tasks still exists.
        TDbQuery tasks(&dm.ADOCSql());
        tasks.SetSql(QStringLiteral("SELECT count(*) AS n FROM HV_Tasks"));
        tasks.Open();  // the hostile name was never SQL text
    }

    // A connection that tasks still name is kept, and the box names them.
    void connectionNamedByTasksIsKept_data() { connections_data(); }
    void connectionNamedByTasksIsKept() {
        QFETCH(QString, kind);
        QFETCH(int, recType);
        REQUIRE_SITE(sites_, kind);
        TDM_BM dm(folder_);
        setUpAdmin(kind, dm);
        const TConnectionRecords records(dm.ADOCSql());
        // The record both this test's tasks and its delete attempts are about.
        records.Save({recType, QStringLiteral("shop"), QStringLiteral("Data Source=/s.db"), {}, QStringLiteral("SQLite"),
                      QStringLiteral("SQLite"), QStringLiteral("1")});
        const TTaskStore store(dm.ADOCSql());
        QList<qint64> naming;
        for (const char* name : {"orders", "stock", "unrelated"}) {
            TTaskRecord t;
            // Every task gets the same placeholder table names, details and "elsewhere"
            // connections; only the field naming "shop" differs.
            t.TaskName = QLatin1String(name);
            t.SrcName = t.DestName = QStringLiteral("t");
            t.Details = QStringLiteral("5");
            t.LocalDB = t.RemoteDB = QStringLiteral("elsewhere");
            // The third names a connection of the same name of the other kind.
            const bool other = t.TaskName == QLatin1String("unrelated");
            ((recType == 0) != other ? t.LocalDB : t.RemoteDB) = QStringLiteral("shop");
            // For record type 0, orders and stock name shop in LocalDB and unrelated in RemoteDB;
            // for type 1 the fields swap. So only the first two tasks refer to this record.
            const qint64 id = store.Insert(t);
            // Ids of the tasks that block the delete; they are removed later to release it.
            if (!other) naming << id;
        }
        TBoxAnswerer answerer;
        TFrmSetRemoteDB dialog(dm, recType);
        QCOMPARE(child<QLineEdit>(dialog, "RecName")->text(), QStringLiteral("shop"));
        click(dialog, "BtnDelete");
        QCOMPARE(answerer.Seen.size(), 1);
        // The box lists the blocking task names quoted and comma-separated, in insertion order.
        QVERIFY2(answerer.Seen[0].Text.contains(QLatin1String("\"orders\", \"stock\"")), qPrintable(answerer.Seen[0].Text));
        QVERIFY2(!answerer.Seen[0].Text.contains(QLatin1String("unrelated")), qPrintable(answerer.Seen[0].Text));
        QCOMPARE(answerer.Seen[0].Icon, QMessageBox::Warning);
        QVERIFY(records.Exists(recType, QStringLiteral("shop")));
        // The refused delete leaves the grid showing the record.
        QCOMPARE(child<QTableView>(dialog, "DBGrid1")->model()->rowCount(), 1);

        // Once no task names it, it is deleted after the question.
        for (qint64 id : naming) store.Delete(id);
        answerer.Seen.clear();
        answerer.Answer(QMessageBox::Yes);
        click(dialog, "BtnDelete");
        // With no task naming it, only the ordinary delete question appears, and Yes removes the
        // record.
        QCOMPARE(answerer.Texts(), QStringList{"Make sure of deleting shop?"});
        QVERIFY(!records.Exists(recType, QStringLiteral("shop")));
    }

    // Test connects with the connection as the boxes show it, as "halvard
    // conn test" does with the stored record: a stored password is used when
    // the box is left empty; a failure is shown with the driver's words.
    void connectionTest_data() {
        QTest::addColumn<QString>("kind");
        // An empty value keeps the stored database; anything else is typed over it before Test.
        QTest::addColumn<QString>("database");  // typed over the stored one; empty: kept
        QTest::addColumn<bool>("works");
        QTest::newRow("sqlite") << "sqlite" << "" << true;
        QTest::newRow("sqlite, folder missing") << "sqlite" << "/nonexistent/folder/x.db" << false;
        QTest::newRow("postgresql, stored password") << "postgresql" << "" << true;
        QTest::newRow("postgresql, no such database") << "postgresql" << "no_such_database" << false;
    }
    void connectionTest() {
        QFETCH(QString, kind);
        QFETCH(QString, database);
        QFETCH(bool, works);
        REQUIRE_SITE(sites_, kind);
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        // Opens a per-run test database of the row's kind. Its connection string and parts seed
        // the stored record.
        const TTestSite site = sites_.Open(kind, QStringLiteral("tested%1").arg(run_));
        TConnectionRecord stored{AdminSchema::RecTypes::Remote, QStringLiteral("head"), site.LinkStr, site.DefDB,
                                 site.DBType, site.RealType, QString()};
        // SQLite is stored from parts, the way the command-line program stores it, not from the
        // site's own string.
        if (kind == QLatin1String("sqlite")) {  // as "halvard conn set" stores it
            TConnectionParts parts;
            parts.Type = QStringLiteral("SQLite");
            parts.Database = sites_.SqliteFile(QStringLiteral("tested%1").arg(run_));
            stored = parts.ToRecord(AdminSchema::RecTypes::Remote, QStringLiteral("head"));
        }
        TConnectionRecords(dm.ADOCSql()).Save(stored);
        TBoxAnswerer answerer;
        TFrmSetRemoteDB dialog(dm, AdminSchema::RecTypes::Remote);
        QCOMPARE(child<QLineEdit>(dialog, "RecName")->text(), QStringLiteral("head"));
        // The editor never shows a stored password, so Test has to fall back to the stored one.
        QVERIFY(child<QLineEdit>(dialog, "DBPassword")->text().isEmpty());
        if (!database.isEmpty()) type(dialog, "DBName", database);
        click(dialog, "BtnTest");
        // Exactly one box; on failure the message lists every box text joined by "|".
        QVERIFY2(answerer.Seen.size() == 1, qPrintable(answerer.Texts().join(u'|')));
        QVERIFY2(answerer.Seen[0].Caption == QStringLiteral("Connection test"), qPrintable(answerer.Seen[0].Text));
        // A working connection gives an information box, and a failed one a warning, each starting
        // with a fixed phrase.
        QCOMPARE(answerer.Seen[0].Icon, works ? QMessageBox::Information : QMessageBox::Warning);
        QVERIFY2(answerer.Seen[0].Text.startsWith(works ? QLatin1String("The connection works")
                                                        : QLatin1String("The connection failed")),
                 qPrintable(answerer.Seen[0].Text));
        // Testing stores nothing.
        QCOMPARE(TConnectionRecords(dm.ADOCSql()).Read(AdminSchema::RecTypes::Remote, QStringLiteral("head"))->DefDB,
                 stored.DefDB);
    }

    // A control character in a stored value can only be a mistake (it would
    // split a line of "conn list" and of the run log); a password may hold one.
    void connectionWithControlCharacters_data() {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("refused");  // what the box names; empty: saved
        QTest::newRow("name with a line break") << "RecName" << "shop\nEVIL" << "the connection name";
        QTest::newRow("name with a tab") << "RecName" << "shop\t1" << "the connection name";
        // U+0085 is a C1 control character, so it is refused like the C0 ones.
        QTest::newRow("name with a C1 character") << "RecName" << QStringLiteral("shop\u0085") << "the connection name";
        QTest::newRow("database with CR LF") << "DBName" << "sales\r\n" << "the connection string";
        QTest::newRow("server with a line break") << "MachineName" << "db1\nx" << "the connection string";
        // DEL (0x7F) counts as a control character too.
        QTest::newRow("user with DEL") << "DBUser" << "sy\x7Fnc" << "the connection string";
        // The only row expected to save: a password may hold a tab.
        QTest::newRow("password with a tab") << "DBPassword" << "p\tw" << "";
    }
    void connectionWithControlCharacters() {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        QFETCH(QString, refused);
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        TBoxAnswerer answerer;
        // Record type 1, with a complete PostgreSQL connection typed before the row's box is
        // overwritten.
        TFrmSetRemoteDB dialog(dm, 1);
        child<QComboBox>(dialog, "DBType")->setCurrentText(QStringLiteral("PostgreSQL"));
        type(dialog, "RecName", QStringLiteral("shop"));
        type(dialog, "MachineName", QStringLiteral("db1"));
        type(dialog, "DBName", QStringLiteral("sales"));
        type(dialog, "DBUser", QStringLiteral("sync"));
        type(dialog, box.toLatin1().constData(), typed);
        click(dialog, "BtnSave");
        QCOMPARE(answerer.Seen.size(), 1);
        // Reads the type 1 list after Save; a refusal must leave it empty.
        const QList<TConnectionRecord> stored = TConnectionRecords(dm.ADOCSql()).List(1);
        if (refused.isEmpty()) {
            QCOMPARE(answerer.Seen[0].Text, QStringLiteral("Remote DB Info Saved."));
            QCOMPARE(stored.size(), 1);
            return;
        }
        // The box starts with the part it names, "the connection name" or "the connection string",
        // then " holds a control character".
        QVERIFY2(answerer.Seen[0].Text.startsWith(refused + QStringLiteral(" holds a control character")),
                 qPrintable(answerer.Seen[0].Text));
        QCOMPARE(answerer.Seen[0].Icon, QMessageBox::Critical);
        QVERIFY(stored.isEmpty());
    }

    void failingSaveIsReported() {
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        TBoxAnswerer answerer;
        TFrmSetRemoteDB dialog(dm, 0);
        type(dialog, "RecName", QStringLiteral("c1"));
        // SQL Server with no server box filled, which the editor must reject before touching the
        // table.
        child<QComboBox>(dialog, "DBType")->setCurrentText(QStringLiteral("SQL Server"));
        // A missing server is refused before anything is written.
        click(dialog, "BtnSave");
        QCOMPARE(answerer.Seen.size(), 1);
        QVERIFY2(answerer.Seen[0].Text.contains(QLatin1String("needs a server")), qPrintable(answerer.Seen[0].Text));
        QCOMPARE(answerer.Seen[0].Icon, QMessageBox::Critical);

        // Dropping HV_DBList makes the next insert fail in the database itself.
        TDbQuery drop(&dm.ADOCSql());
        drop.SetSql(QStringLiteral("DROP TABLE HV_DBList"));
        drop.ExecSql();
        answerer.Seen.clear();
        // A server is now given, so the first check passes and the save reaches the dropped table.
        type(dialog, "MachineName", QStringLiteral("h"));
        click(dialog, "BtnSave");
        QCOMPARE(answerer.Seen.size(), 1);
        // The database failure is reported with a fixed opening sentence under the "DB Error"
        // caption.
        QVERIFY2(answerer.Seen[0].Text.startsWith(
                     QLatin1String("Error when Inserting or Updating Remote DB Conn Info into table HV_DBList")),
                 qPrintable(answerer.Seen[0].Text));
        QCOMPARE(answerer.Seen[0].Caption, QStringLiteral("DB Error"));
        QCOMPARE(answerer.Seen[0].Icon, QMessageBox::Critical);
    }

    // The console and "halvard conn set" store the same bytes.
    void sameRecordAsHalvard_data() {
        QTest::addColumn<QString>("dbType");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QStringList>("cliArgs");
        // The backslash instance name is passed through unchanged by both paths.
        QTest::newRow("SQL Server") << "SQL Server" << "db1\\inst" << "sales" << "sa" << "p;w"
                                    << QStringList{"--server", "db1\\inst", "--database", "sales", "--user", "sa"};
        // The window takes host and port as "h,5433"; the program takes them as --server and
        // --port. Both must store the same record.
        QTest::newRow("PostgreSQL") << "PostgreSQL" << "h,5433" << "d" << "u" << "pw"
                                    << QStringList{"--server", "h", "--port", "5433", "--database", "d", "--user", "u"};
        // For odbc the server box holds the DSN, which the program takes as --dsn.
        QTest::newRow("odbc") << "odbc" << "ora1" << "" << "scott" << "tiger"
                              << QStringList{"--dsn", "ora1", "--user", "scott"};
        // SQLite needs only the file path, typed into the database box.
        QTest::newRow("SQLite") << "SQLite" << "" << dir_.filePath(QStringLiteral("site.db")) << "" << ""
                                << QStringList{"--database", dir_.filePath(QStringLiteral("site.db"))};
    }
    void sameRecordAsHalvard() {
        QFETCH(QString, dbType);
        QFETCH(QString, server);
        QFETCH(QString, database);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QStringList, cliArgs);
        TDM_BM dm(folder_);
        setUpAdmin(QStringLiteral("sqlite"), dm);
        TBoxAnswerer answerer;
        TFrmSetRemoteDB dialog(dm, 1);
        type(dialog, "RecName", QStringLiteral("window"));
        child<QComboBox>(dialog, "DBType")->setCurrentText(dbType);
        type(dialog, "MachineName", server);
        type(dialog, "DBName", database);
        type(dialog, "DBUser", user);
        type(dialog, "DBPassword", password);
        click(dialog, "BtnSave");
        QCOMPARE(answerer.Texts(), QStringList{"Remote DB Info Saved."});

        // Saves the same connection as a remote record named "cli" next to the window's "window"
        // record.
        QStringList args = QStringList{"conn", "set", "--remote", "--name", "cli", "--type", dbType} + cliArgs;
        // The password goes through standard input only when there is one; the input line is
        // always supplied.
        if (!password.isEmpty()) args << QStringLiteral("--password-stdin");
        const TRun r = RunHalvard(args, TestEnvironment(), password.toUtf8() + '\n');
        QVERIFY2(r.Code == 0, qPrintable(r.Err));

        const QStringList byWindow = rawRecord(dm.ADOCSql(), 1, QStringLiteral("window"));
        QVERIFY(!byWindow.isEmpty());
        // All five stored columns of the two records must be identical.
        QCOMPARE(rawRecord(dm.ADOCSql(), 1, QStringLiteral("cli")), byWindow);
    }

    // ---- log switches

    void logSwitchQuickSets_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("stored");
        // Each value lists Log1 to Log11, one character per switch; "(Current Set)" keeps the
        // stored pattern.
        QTest::newRow("(Current Set) changes nothing") << 0 << "10110000101";
        QTest::newRow("Set All when testing") << 1 << "11111111111";
        QTest::newRow("Optimized when running") << 2 << "00000001110";
        QTest::newRow("Set None") << 3 << "00000000000";
    }
    void logSwitchQuickSets() {
        QFETCH(int, item);
        QFETCH(QString, stored);
        // Seeds Log1 to Log11 from the pattern one character each: Log1 gets "1", Log2 "0", Log3
        // "1", and so on.
        for (int n = 1; n <= 11; ++n)
            hv_.WriteSetting(THVCommon::LogSetSubkey(), QStringLiteral("Log%1").arg(n),
                             QStringLiteral("10110000101").mid(n - 1, 1));
        TDM_BM dm(folder_);
        TFrmLogSet window(dm);
        window.show();
        TBoxAnswerer answerer;
        QComboBox* quick = child<QComboBox>(window, "cbxQuickSet");
        QCOMPARE(quick->count(), 4);
        // setCurrentIndex does not emit activated, which only user interaction does, so the signal
        // the window reacts to is emitted by hand.
        quick->setCurrentIndex(item);
        emit quick->activated(item);
        // BtnPut writes the eleven switches as the boxes now show them.
        click(window, "BtnPut");
        QString values;
        for (int n = 1; n <= 11; ++n)
            values += setting(THVCommon::LogSetSubkey(), QStringLiteral("Log%1").arg(n));
        QCOMPARE(values, stored);
        // Exit only hides the window, which is checked next.
        click(window, "BtnExit");
        QVERIFY(!window.isVisible());
    }

    void logSwitchesOnAFreshInstallation() {
        TDM_BM dm(folder_);
        TFrmLogSet window(dm);
        TBoxAnswerer answerer;
        // With nothing stored, all eleven boxes start unticked.
        for (int n = 1; n <= 11; ++n)
            QVERIFY(!child<QCheckBox>(window, qPrintable(QStringLiteral("CheckBox%1").arg(n)))->isChecked());
        click(window, "BtnPut");
        // Write says it wrote.
        QCOMPARE(answerer.Seen.size(), 1);
        QCOMPARE(answerer.Seen[0].Icon, QMessageBox::Information);
        QVERIFY2(answerer.Seen[0].Text.startsWith(QLatin1String("The log switches are written")),
                 qPrintable(answerer.Seen[0].Text));
        // Writing from a fresh installation stores "0" for every switch.
        for (int n = 1; n <= 11; ++n)
            QCOMPARE(setting(THVCommon::LogSetSubkey(), QStringLiteral("Log%1").arg(n)), QStringLiteral("0"));
        // Read shows what another program stored since.
        hv_.WriteSetting(THVCommon::LogSetSubkey(), QStringLiteral("Log9"), QStringLiteral("1"));
        // Get reloads from the store, ticking CheckBox9 for the value written behind the window's
        // back.
        click(window, "BtnGet");
        QVERIFY(child<QCheckBox>(window, "CheckBox9")->isChecked());
    }

    // ---- password change

    void passwordChange_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QStringList>("olds");
        QTest::addColumn<QString>("newPassword");
        QTest::addColumn<QString>("again");
        QTest::addColumn<QStringList>("boxes");
        // The dialog's result code, or -1 when the dialog is still open after the last attempt.
        QTest::addColumn<int>("result");  // -1 still open
        QTest::addColumn<QString>("inForce");
        const QString bad = QStringLiteral("You've provided a bad Password. Retry.");
        // With nothing stored, the empty old password is accepted and n1 takes force.
        QTest::newRow("fresh installation") << "" << QStringList{""} << "n1" << "n1"
                                            << QStringList{"Password Changed."} << int(QDialog::Accepted) << "n1";
        QTest::newRow("empty new password") << "=old" << QStringList{"old"} << "" << ""
                                            << QStringList{"Password Changed."} << int(QDialog::Accepted) << "";
        // "Abc" and "abc" differ, so the mismatch box appears and the dialog stays open; inForce
        // is not checked against anything here beyond the store left as it was.
        QTest::newRow("repetition differs in case")
            << "" << QStringList{""} << "Abc" << "abc" << QStringList{"Input Error, [New Pwd]<>[ReEnter]. Retry."} << -1
            << "";
        QTest::newRow("two wrong, then right")
            << "=old" << QStringList{"x", "y", "old"} << "n2" << "n2" << QStringList{bad, bad, "Password Changed."}
            << int(QDialog::Accepted) << "n2";
        // Three wrong old passwords close the dialog rejected, and "old" stays in force.
        QTest::newRow("three wrong close it") << "=old" << QStringList{"x", "y", "z"} << "n3" << "n3"
                                              << QStringList{bad, bad, "Bad Password 3 times. Exit."}
                                              << int(QDialog::Rejected) << "old";
        // "zz" is no digest; the dialog reports it and closes. The in-force check is skipped for
        // this row.
        QTest::newRow("stored digest not a number")
            << "zz" << QStringList{""} << "n4" << "n4" << QStringList{"Invalid Password in RegTable. Exit."}
            << int(QDialog::Rejected) << "";
    }
    void passwordChange() {
        QFETCH(QString, stored);
        QFETCH(QStringList, olds);
        QFETCH(QString, newPassword);
        QFETCH(QString, again);
        QFETCH(QStringList, boxes);
        QFETCH(int, result);
        QFETCH(QString, inForce);
        const TAppPassword password(hv_);
        if (stored.startsWith(u'='))
            password.Change(stored.mid(1));
        else if (!stored.isEmpty())
            hv_.WriteSetting(THVCommon::AdminSubkey(), QStringLiteral("AppPassword"), stored);
        TDM_BM dm(folder_);
        TBoxAnswerer answerer;
        TFrmResetPwd dialog(dm);
        dialog.show();
        // The new password and its repetition are typed once. Only the old password is retyped
        // before each OK.
        type(dialog, "eU_NewPwd", newPassword);
        type(dialog, "eU_CheckPwd", again);
        for (const QString& old : olds) {
            type(dialog, "eU_IniPwd", old);
            click(dialog, "BtnOK");
        }
        QCOMPARE(answerer.Texts(), boxes);
        // The last box is information only when the change succeeded, and critical otherwise.
        QCOMPARE(answerer.Seen.last().Icon,
                 boxes.last() == QLatin1String("Password Changed.") ? QMessageBox::Information : QMessageBox::Critical);
        // A still-visible dialog maps to -1, matching the rows that expect it open.
        QCOMPARE(dialog.isVisible() ? -1 : dialog.result(), result);
        // ExpectedDigest is read back from the store. The "zz" row stores no digest, so the check
        // is skipped there.
        if (stored != QLatin1String("zz"))
            QVERIFY(TAppPassword::Matches(inForce, *password.ExpectedDigest()));
    }

    // ---- one console per user

    void secondConsoleRaisesTheFirst() {
        // Its own settings store (an SQLite admin database, so no box) and
        // its own folder for the console's socket.
        const TAdminLocation l = location(QStringLiteral("sqlite"));
        // Rebuilds and stores an SQLite admin location, so the started console connects without
        // showing a box.
        TAdminSetup(hv_).Rebuild(l, QString());
        TAdminSetup(hv_).Save(l, QString());
        const QString sockets = dir_.filePath(QStringLiteral("sockets%1").arg(run_));
        QDir().mkpath(sockets);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // TMPDIR points at a per-run folder and XDG_RUNTIME_DIR is removed, so the socket goes
        // under TMPDIR in hvadmin-<uid>.
        env.insert(QStringLiteral("TMPDIR"), sockets);
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        // The offscreen platform lets the real console start without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const auto start = [&](QProcess& P) {
            P.setProcessEnvironment(env);
            P.start(QStringLiteral(HALVARD_HVADMIN), {});
            QVERIFY(P.waitForStarted());
        };
        QProcess first;
        start(first);
        const QString socket = QDir(sockets).filePath(QStringLiteral("hvadmin-%1/hvadmin-TFrmAdmin").arg(::getuid()));
        // The socket's appearance shows the first console is ready to listen; waits up to 30
        // seconds.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(socket), 30000);

        QProcess second;
        start(second);
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // The second console must exit normally with code 0 after writing the already-running
        // message to standard error, while the first keeps running.
        QVERIFY2(second.readAllStandardError().contains("Halvard Admin Console Already Run."), "no message");
        QCOMPARE(first.state(), QProcess::Running);

        // A console that was killed leaves its socket behind; the next one
        // starts anyway.
        first.kill();
        QVERIFY(first.waitForFinished(30000));
        // Killing the first console leaves its socket file behind.
        QVERIFY(QFileInfo::exists(socket));
        QProcess third;
        start(third);
        // After one second the third console must still run, so the leftover socket did not make
        // it exit as a second instance.
        QTest::qWait(1000);
        QCOMPARE(third.state(), QProcess::Running);
        // The third console is stopped so it does not outlive the test.
        third.kill();
        third.waitForFinished(30000);
    }

    // Where the console's socket lives: only in a folder no other user can
    // enter, so that no one else can take its name first.
    void socketFolder_data() {
        // "private" is mode 0700, "open" 0777, "other's" owned by another user, and "link" a
        // symbolic link to a private folder.
        QTest::addColumn<QString>("runtime");   // "private", "open", "other's", "" for unset
        QTest::addColumn<QString>("fallback");  // the temporary folder's hvadmin-<uid> before: "", "private", "open", "other's", "link"
        QTest::addColumn<QString>("expected");  // "runtime", "fallback" or "" (none: no socket)
        QTest::newRow("runtime folder") << "private" << "" << "runtime";
        QTest::newRow("runtime folder unset") << "" << "" << "fallback";
        QTest::newRow("runtime folder open to others") << "open" << "" << "fallback";
        QTest::newRow("runtime folder of another user") << "other's" << "" << "fallback";
        QTest::newRow("own folder from an earlier run") << "" << "private" << "fallback";
        QTest::newRow("own folder open to others") << "" << "open" << "";
        QTest::newRow("own folder taken by another user") << "" << "other's" << "";
        QTest::newRow("own folder is a link") << "" << "link" << "";
    }
    void socketFolder() {
        QFETCH(QString, runtime);
        QFETCH(QString, fallback);
        QFETCH(QString, expected);
        // Giving a folder away needs chown, which only root may call, so those rows are skipped
        // otherwise.
        if (::getuid() != 0 && (runtime == QLatin1String("other's") || fallback == QLatin1String("other's")))
            QSKIP("needs root to give a folder to another user");
        const QString base = dir_.filePath(QStringLiteral("sockets-%1").arg(run_));
        const QString runtimeDir = base + QStringLiteral("/runtime");
        const QString tmp = base + QStringLiteral("/tmp");
        // The fallback folder the console would use under the temporary folder: hvadmin- followed
        // by the test's user id.
        const QString own = tmp + QStringLiteral("/hvadmin-%1").arg(::getuid());
        QVERIFY(QDir().mkpath(tmp));
        // Builds a folder of the given kind; an empty kind makes nothing. "other's" is chowned to
        // uid and gid 65534, which differ from root's 0.
        const auto make = [](const QString& Path, const QString& Kind) {
            if (Kind.isEmpty()) return true;
            if (Kind == QLatin1String("link"))
                return QDir().mkpath(Path + QStringLiteral(".real")) &&
                       ::chmod(QFile::encodeName(Path + QStringLiteral(".real")).constData(), 0700) == 0 &&
                       QFile::link(Path + QStringLiteral(".real"), Path);
            const QByteArray p = QFile::encodeName(Path);
            return QDir().mkpath(Path) && ::chmod(p.constData(), Kind == QLatin1String("open") ? 0777 : 0700) == 0 &&
                   (Kind != QLatin1String("other's") || ::chown(p.constData(), 65534, 65534) == 0);
        };
        QVERIFY(make(runtimeDir, runtime) && make(own, fallback));
        // Both variables are saved and restored after the check, so later tests see the original
        // environment.
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR"), savedTmp = qgetenv("TMPDIR");
        runtime.isEmpty() ? qunsetenv("XDG_RUNTIME_DIR") : qputenv("XDG_RUNTIME_DIR", runtimeDir.toUtf8());
        qputenv("TMPDIR", tmp.toUtf8());
        // Read under the row's environment. An empty result means no folder is fit for the socket.
        const QString folder = TSingleInstance::SocketFolder();
        bool raised = true;
        QString name;
        {
            // The scope destroys the instance, and with it its server, before the environment is
            // restored.
            TSingleInstance first(QStringLiteral("TFrmAdmin"));
            // RaiseOther returns false when no other console answers. Every row expects that,
            // since nothing else listens.
            raised = first.RaiseOther();
            name = first.ServerName();
            // When a server name is given, its socket file must exist on disk.
            if (!name.isEmpty()) QVERIFY(QFileInfo::exists(name));
        }
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
        savedTmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", savedTmp);
        QVERIFY(!raised);  // nobody else listens: this one starts
        // Maps the row's expectation to a path: the runtime folder, the own fallback folder, or
        // empty for none.
        const QString want = expected == QLatin1String("runtime") ? runtimeDir
                             : expected == QLatin1String("fallback") ? own
                                                                      : QString();
        QCOMPARE(folder, want);
        // The socket is named hvadmin-TFrmAdmin inside the chosen folder, and there is no name
        // when there is no folder.
        QCOMPARE(name, want.isEmpty() ? QString() : want + QStringLiteral("/hvadmin-TFrmAdmin"));
        if (expected == QLatin1String("fallback")) {
            struct stat st {};
            // lstat looks at the path itself, not a link target, and the fallback folder must be
            // mode 0700 with no other bits set.
            QCOMPARE(::lstat(QFile::encodeName(own).constData(), &st), 0);
            QCOMPARE(st.st_mode & 07777, mode_t(0700));
        }
    }
};

// QTEST_MAIN creates the application object and runs every private slot, together with its data
// rows, in order.
QTEST_MAIN(TestConsole)
#include "tst_console.moc"
