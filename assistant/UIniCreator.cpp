/*
 * Builds the assistant window, wires its controls to the page objects and gives every control its
 * text in the current language. The constructor creates the page objects and the ten status
 * panels; connectControls then routes each button and box to a page method, and only after that is
 * the language read and applyTexts run. Each text is looked up by key in the language file,
 * falling back to messageDefaults or to a default derived from the control's name. The pages reach
 * shared services through this window: text, status, errorBox, generalError, confirmed and the
 * link panels.
 */
#include "UIniCreator.h"

#include "AssistantData.h"
#include "ColumnsPage.h"
#include "ConnectionsPage.h"
#include "FieldsPage.h"
#include "HelpPage.h"
#include "Messages.h"
#include "RadioGroup.h"
#include "TaskListPage.h"
#include "WindowTexts.h"
#include "WorkbenchPage.h"
#include "admin/AdminError.h"
#include "admin/ConnectionParts.h"
#include "admin/LanguageChoice.h"
#include "ui_UIniCreator.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTreeWidget>

#include <vector>

namespace {

// Texts of the status messages and message boxes, by key. The language file
// may replace each.
const QHash<QString, QString>& messageDefaults() {
    // Built once, on the first call, and shared by text() and defaultText(). A key missing here
    // gives an empty default in text() but the key itself in defaultText(); for example RG_DBSrc_1
    // is shown as RG_DBSrc_1 when the language file lacks it.
    static const QHash<QString, QString> texts = {
        {QStringLiteral("msg001"), QStringLiteral("There is no open source connection.")},
        {QStringLiteral("msg002"), QStringLiteral("Search done: choose the servers and test them.")},
        {QStringLiteral("msg003"), QStringLiteral("Save the scripts")},
        {QStringLiteral("msg004"), QStringLiteral("Fill in the boxes the object needs.")},
        {QStringLiteral("msg005"), QStringLiteral("Scripts generated.")},
        {QStringLiteral("msg006"), QStringLiteral("Connection")},
        {QStringLiteral("msg008"), QStringLiteral("Error")},
        {QStringLiteral("msg010"), QStringLiteral("The columns of the table cannot be read.")},
        {QStringLiteral("msg011"), QStringLiteral("Scripts saved.")},
        {QStringLiteral("msg013"), QStringLiteral("Choose what happens at the destination.")},
        {QStringLiteral("msg014"), QStringLiteral("Connect to the admin database first.")},
        {QStringLiteral("msg015"), QStringLiteral("Type a task name.")},
        {QStringLiteral("msg016"), QStringLiteral("There is no remote connection of that name.")},
        {QStringLiteral("msg017"), QStringLiteral("Choose the direction.")},
        {QStringLiteral("msg018"), QStringLiteral("Choose the cycle.")},
        {QStringLiteral("msg019"), QStringLiteral("The minutes must be a whole number.")},
        {QStringLiteral("msg020"), QStringLiteral("Tables listed: choose one.")},
        {QStringLiteral("msg021"), QStringLiteral("Local database connected.")},
        {QStringLiteral("msg022"), QStringLiteral("The local database cannot be opened.")},
        {QStringLiteral("msg023"), QStringLiteral("Admin database connected.")},
        {QStringLiteral("msg024"), QStringLiteral("The admin database is not connected.")},
        {QStringLiteral("msg025"), QStringLiteral("Remote database connected.")},
        {QStringLiteral("msg026"), QStringLiteral("The remote database cannot be opened.")},
        {QStringLiteral("msg027"), QStringLiteral("Type a server name.")},
        {QStringLiteral("msg028"), QStringLiteral("They refill the task tables of another admin database.")},
        {QStringLiteral("msg029"), QStringLiteral("Batch creation")},
        {QStringLiteral("msg030"), QStringLiteral("Connect through the admin database or search for servers first.")},
        {QStringLiteral("msg032"), QStringLiteral("Remote server connected.")},
        {QStringLiteral("msg031"), QStringLiteral("Connect to the admin database and to a source database first.")},
        {QStringLiteral("msg007"), QStringLiteral("Not connected")},
        {QStringLiteral("msg033"), QStringLiteral("Task saved.")},
        {QStringLiteral("msg035"), QStringLiteral("Tasks dumped")},
        {QStringLiteral("msg036"), QStringLiteral("Task deleted.")},
        {QStringLiteral("msg037"), QStringLiteral("HV_Tasks.data.sql and HV_Flds.data.sql were written.")},
        {QStringLiteral("msg038"), QStringLiteral("Delete task")},
        {QStringLiteral("msg039"), QStringLiteral("Create a task for every table of the source database?")},
        {QStringLiteral("msg040"), QStringLiteral("Delete the selected task and its field rows?")},
        {QStringLiteral("msg041"), QStringLiteral("Check at least one key column.")},
        {QStringLiteral("msg042"), QStringLiteral("Saved")},
        {QStringLiteral("msg043"), QStringLiteral("Script procedures installed.")},
        {QStringLiteral("msg044"), QStringLiteral("Choose the remote server.")},
        {QStringLiteral("msg045"), QStringLiteral("This script failed: ")},
        {QStringLiteral("msg046"), QStringLiteral("SQL scripts (*.sql);;All files (*)")},
        {QStringLiteral("msg047"), QStringLiteral("Local server connected.")},
        {QStringLiteral("msg048"), QStringLiteral("The admin database settings cannot be read.")},
        {QStringLiteral("msg049"), QStringLiteral("Created in batch from table ")},
        {QStringLiteral("msg050"), QStringLiteral("")},
        {QStringLiteral("msg051"), QStringLiteral("Batch creation done.")},
        {QStringLiteral("msg052"), QStringLiteral("Batch creation")},
        {QStringLiteral("msg053"), QStringLiteral("The admin database cannot be opened.")},
        {QStringLiteral("msg055"), QStringLiteral("Admin DB")},
        {QStringLiteral("msg056"), QStringLiteral("The admin database is not set.")},
        {QStringLiteral("msg059"), QStringLiteral("Configuration")},
        {QStringLiteral("msg060"), QStringLiteral("Set it with the console or with \"halvard admin set\",")},
        {QStringLiteral("msg061"), QStringLiteral("then connect again.")},
        {QStringLiteral("msg062"), QStringLiteral("Type a user name.")},
        {QStringLiteral("msgSaveFailed"), QStringLiteral("The task was not saved.")},
        {QStringLiteral("msgNoTask"), QStringLiteral("No task is selected in the list.")},
        {QStringLiteral("msgDeleteFailed"), QStringLiteral("The task was not deleted.")},
        {QStringLiteral("msgDumpFailed"), QStringLiteral("The tasks were not dumped.")},
        {QStringLiteral("msgDumpFolder"), QStringLiteral("Folder: %s")},
        {QStringLiteral("msgBatchSkipped"), QStringLiteral("Tables without a task:")},
        {QStringLiteral("msgExecFailed"), QStringLiteral("The scripts were not run; nothing was changed.")},
        {QStringLiteral("msgSaveScriptsFailed"), QStringLiteral("The scripts were not saved.")},
        {QStringLiteral("msgBadName"), QStringLiteral("A name cannot be used.")},
        {QStringLiteral("msgSearching"), QStringLiteral("Searching...")},
        // The workbench's groups and choices.
        {QStringLiteral("GB_DropSQLScript"), QStringLiteral("Drop script")},
        {QStringLiteral("GB_MainSQLScript"), QStringLiteral("Create script")},
        {QStringLiteral("RG_AssDB"), QStringLiteral("Database")},
        {QStringLiteral("RG_AssDB_1"), QStringLiteral("Local")},
        {QStringLiteral("RG_AssDB_2"), QStringLiteral("Remote")},
        {QStringLiteral("RG_IfExecDrop"), QStringLiteral("Drop script on execution")},
        {QStringLiteral("RG_IfExecDrop_1"), QStringLiteral("Run it")},
        {QStringLiteral("RG_IfExecDrop_2"), QStringLiteral("Do not run it")},
        {QStringLiteral("RGATabUse4"), QStringLiteral("Purpose")},
        {QStringLiteral("RGATabUse4_1"), QStringLiteral("Keep inserted and updated rows")},
        {QStringLiteral("RGATabUse4_2"), QStringLiteral("Keep deleted rows")},
        {QStringLiteral("RGATabUse4_3"), QStringLiteral("Other use")},
        {QStringLiteral("RGTrType"), QStringLiteral("Trigger kind")},
        {QStringLiteral("RGTrType_1"), QStringLiteral("On insert and update, copy the row into its table")},
        {QStringLiteral("RGTrType_2"), QStringLiteral("On delete, copy the row into its table")},
        {QStringLiteral("RGTrType_3"), QStringLiteral("On update, set a column of the row")},
        {QStringLiteral("RGTrParam"), QStringLiteral("Trigger")},
        {QStringLiteral("CbCopyIden"), QStringLiteral("Copy the identity column")},
    };
    return texts;
}

// A control's English text: its own where one is written above, else its name.
QString defaultText(const QString& Name) { return messageDefaults().value(Name, Name); }

// Controls whose texts the language file gives, family by family.
const char* const kPages[] = {"TS_BasicAttr", "TS_DB",     "TS_Tab",     "TS_Indexes", "TS_Flds",    "TS_SrcRec",
                              "TS_INI",       "TS2_Table", "TS2_View",   "TS2_Column", "TS2_Trigger"};
// Parallel to kPages: entry i is the tab title of kPages[i] when the language file has none, so
// both arrays must keep the same length and order.
const char* const kPageDefaults[] = {"Basic Attr", "Databases", "Table",  "Key Columns", "Columns", "Source Rows",
                                     "Field List", "Table",     "View",   "Column",      "Trigger"};
// applyTexts derives each button's default from its name: a leading space, then the name without
// Btn_ or Btn. For example Btn_ByAdminDB shows " ByAdminDB" and BtnSave2DB shows " Save2DB".
const char* const kButtons[] = {
    "Btn_OtherFldsOK", "Btn_ByAdminDB",       "Btn_BySearch",          "Btn_UpdSrc_Ins",      "BtnBatchCreat",
    "BtnClrSQL",       "BtnCreateSysSP",      "BtnDelete",             "BtnDump",             "BtnExecSQL",
    "BtnExit",         "BtnFieldSelectAll",   "BtnFieldUnSelectAll",   "BtnGenerate",         "BtnGenSQL1",
    "BtnGetLocalDBTabList", "BtnGetRemoteDBTabList", "BtnIndexFinish", "BtnIndexSelectAll", "BtnIndexUnSelectAll",
    "BtnLastStep",     "BtnNewTask",          "BtnNextStep",           "BtnSave2DB",          "BtnSaveSQL",
    "BtnSelectTab",    "BtnTestDest",         "BtnTestSrc"};
// Defaults come from the name without lbl and without a trailing Local or Remote, so lblSrvrLocal
// and lblSrvrRemote both show " Srvr".
const char* const kLabels[] = {
    "lblDate",        "lblDBLocal",       "lblDBRemote",       "lblDestTabName",      "lblFlagFld",     "lblFlagFldValue",
    "lblFldDefVal",   "lblFldDesc",       "lblFldLen",         "lblFldName",          "lblFldType",     "lblMinutes",
    "lblPwdLocal",    "lblPwdRemote",     "lblSelCurTabName",  "lblSelRemoteTabName", "lblSetSrcFldName",
    "lblSetSrcFldVal", "lblSpecTabName",  "lblSrcTabName",     "lblSrvrLocal",        "lblSrvrRemote",
    "lblTabName4Fld", "lblTabName4Trig",  "lblTabName4View",   "lblTaskName",         "lblTaskNotes",   "lblTime",
    "lblTrigName",    "lblTypeLocal",     "lblTypeRemote",     "lblUsrLocal",         "lblUsrRemote",   "lblViewFld",
    "lblViewFldValue", "lblViewName"};
// Their defaults come from messageDefaults, so CbCopyIden shows its sentence while the other two
// show their own names.
const char* const kCheckBoxes[] = {"CbCopyIden", "CBLocalDBPassTest", "CBRemoteDBPassTest"};
// Group boxes and radio groups alike take their caption from messageDefaults, or else from their
// name.
const char* const kGroups[] = {"GB_DropSQLScript", "GB_ExecDT",        "GB_ExecSycle",   "GB_IndexFldList",
                               "GB_LocalDBSet",    "GB_MainSQLScript", "GB_OtherSyncFlds", "GB_RemoteDBSet",
                               "GB_SelTab",        "GB_sys_UpdSrc",    "GB_TaskList",    "GB_TVTFConfig",
                               "RG_AssDB",         "RG_DBSrc",         "RG_ExecCycle",   "RG_ExecDirect",
                               "RG_IfDeleteDest",  "RG_IfExecDrop",    "RG_sys_UpdSrc",  "RGATabUse4",
                               "RGTrParam",        "RGTrType"};
// Each radio group with the keys of its items.
const std::pair<const char*, std::vector<const char*>> kRadioItems[] = {
    {"RG_AssDB", {"RG_AssDB_1", "RG_AssDB_2"}},
    {"RG_DBSrc", {"RG_DBSrc_1", "RG_DBSrc_2"}},
    {"RG_ExecCycle", {"RG_ExecCycle_1", "RG_ExecCycle_2", "RG_ExecCycle_3"}},
    {"RG_ExecDirect", {"RG_ExecDirect_1", "RG_ExecDirect_2"}},
    {"RG_IfDeleteDest", {"RG_IfDeleteDest_1", "RG_IfDeleteDest_2", "RG_IfDeleteDest_3", "RG_IfDeleteDest_4"}},
    {"RG_IfExecDrop", {"RG_IfExecDrop_1", "RG_IfExecDrop_2"}},
    {"RG_sys_UpdSrc", {"RG_sys_UpdSrc_1", "RG_sys_UpdSrc_2", "RG_sys_UpdSrc_3"}},
    {"RGATabUse4", {"RGATabUse4_1", "RGATabUse4_2", "RGATabUse4_3"}},
    {"RGTrType", {"RGTrType_1", "RGTrType_2", "RGTrType_3"}},
};
// The value panels' texts, by link state.
const TTextKey kLinkTexts[] = {{QStringLiteral("stsbarNotYet"), QStringLiteral("OffLine")},
                               {QStringLiteral("stsbarOnline"), QStringLiteral("Online")},
                               {QStringLiteral("stsbarOffline"), QStringLiteral("Offline")},
                               {QStringLiteral("stsbarUnknown"), QStringLiteral("Unknown")}};
// The language box's fixed items.
const TTextKey kLanguageItems[] = {{QStringLiteral("CB_Language_0"), QStringLiteral("Current Language")},
                                   {QStringLiteral("CB_Language_1"), QStringLiteral("Simplified Chinese")},
                                   {QStringLiteral("CB_Language_2"), QStringLiteral("Traditional Chinese")},
                                   {QStringLiteral("CB_Language_3"), QStringLiteral("English")},
                                   {QStringLiteral("CB_Language_4"), QStringLiteral("User Define")}};
// Entry i captions status panel 2*i: Admin DB on panel 0, Local DB on 2, Remote DB on 4, Cur DB on
// 6 and Sys Info on 8. Each value sits on the odd panel to the right of its caption.
const std::pair<const char*, const char*> kStatusLabels[] = {{"stsbarAdminDB", "Admin DB"},
                                                             {"stsbarLocalDB", "Local DB"},
                                                             {"stsbarRemoteDB", "Remote DB"},
                                                             {"stsbarCurDB", "Cur DB"},
                                                             {"stsbarSysInfo", "Sys Info"}};

// The titles of the two column lists.
const TTextKey kIndexListTitles[] = {{QStringLiteral("lsvIndexes_0"), QStringLiteral("Data Field Name")},
                                     {QStringLiteral("lsvIndexes_1"), QStringLiteral("IfNull")},
                                     {QStringLiteral("lsvIndexes_2"), QStringLiteral("Type")},
                                     {QStringLiteral("lsvIndexes_3"), QStringLiteral("Length")}};
// applyTexts reads entries 0 to 3 of this array and of kIndexListTitles, one for each of the four
// columns of lsvFields and lsvIndexes.
const TTextKey kFieldListTitles[] = {{QStringLiteral("lsvFields_0"), QStringLiteral("Data Field Name")},
                                     {QStringLiteral("lsvFields_1"), QStringLiteral("IfNull")},
                                     {QStringLiteral("lsvFields_2"), QStringLiteral("Type")},
                                     {QStringLiteral("lsvFields_3"), QStringLiteral("Length")}};

}  // namespace

TFrmIniCreator::TFrmIniCreator(TAssistantData& DM, QWidget* Parent)
    : QDialog(Parent),
      dm_(DM),
      ui_(std::make_unique<Ui::FrmIniCreator>()),
      connections_(DM.Common()) {
    ui_->setupUi(this);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(1000, 720);
    // The pages scroll when the window is small; the task list keeps a few
    // rows below them and takes a quarter of any height added.
    ui_->SplTasks->setStretchFactor(0, 3);
    ui_->SplTasks->setStretchFactor(1, 1);
    // The page objects must exist before connectControls, which passes them as receivers.
    // TTaskListPage's constructor already sets the task grid's headers and widths.
    tasksPage_ = new TTaskListPage(*this);
    fieldsPage_ = new TFieldsPage(*this);
    connectionsPage_ = new TConnectionsPage(*this);
    columnsPage_ = new TColumnsPage(*this);
    workbenchPage_ = new TWorkbenchPage(*this);
    // The ten panels alternate caption and value: even panels are right-aligned captions, odd
    // panels are sunken value fields. Only panel 9 takes the spare width, and it carries the
    // status messages.
    for (int i = 0; i < 10; ++i) {
        auto* panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i));
        if (i % 2 == 0) panel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        else panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        ui_->DBStatusBar->addWidget(panel, i == 9 ? 1 : 0);
        panels_ << panel;
    }
    // Panels 1, 3 and 5 hold the admin, local and remote link values. They start with the default
    // NotYet text because the language has not been read yet.
    for (int p : {1, 3, 5}) setPanel(p, kLinkTexts[int(TLink::NotYet)].Default);
    // Both type boxes offer the same list of connection types.
    for (QComboBox* type : {ui_->CBSrcType, ui_->CBDestType}) type->addItems(TConnectionParts::Types());
    for (const TTextKey& item : kLanguageItems) ui_->CB_Language->addItem(item.Default);
    ui_->GB_sys_UpdSrc->setVisible(false);
    // wb_ must exist before connectControls, which connects its buttons and radio groups.
    wb_ = TWorkbenchControls::Build(ui_->GB_TVTFConfig, ui_->PC_TVCT);
    ui_->GB_TVTFConfig->setEnabled(true);
    connectControls();
    // The language is opened only after the controls exist and are connected, so that applyTexts
    // can find and fill them.
    language_.Open(dm_.SettingsFolder(), TLanguage::TabwrightSection());
    applyTexts();
    // This text is read once here, outside applyTexts.
    wb_.EdtCNewFldDesc->setText(language_.Text(QStringLiteral("EdtCNewFldDesc"), QStringLiteral("Set to 1 when the row changes")));
    // Both tab widgets open on their first page.
    ui_->PC_Top->setCurrentIndex(0);
    ui_->PC_TVCT->setCurrentIndex(0);
}

// Closing the window also closes the admin connection ADOCSql.
TFrmIniCreator::~TFrmIniCreator() { dm_.ADOCSql().Close(); }

void TFrmIniCreator::connectControls() {
    using B = QPushButton;
    connect(ui_->BtnNextStep, &B::clicked, this, &TFrmIniCreator::nextStep);
    connect(ui_->BtnLastStep, &B::clicked, this, &TFrmIniCreator::lastStep);
    // The OK and insert buttons of the field and source-row pages also move one page forward, as
    // Next does.
    connect(ui_->Btn_OtherFldsOK, &B::clicked, this, &TFrmIniCreator::nextStep);
    connect(ui_->Btn_UpdSrc_Ins, &B::clicked, this, &TFrmIniCreator::nextStep);
    // Exit accepts the dialog.
    connect(ui_->BtnExit, &B::clicked, this, &QDialog::accept);
    connect(ui_->Btn_ByAdminDB, &B::clicked, connectionsPage_, &TConnectionsPage::ByAdminDB);
    connect(ui_->Btn_BySearch, &B::clicked, connectionsPage_, &TConnectionsPage::BySearch);
    // Each lambda passes its side to the shared connection-page handler.
    connect(ui_->BtnTestSrc, &B::clicked, connectionsPage_, [this] { connectionsPage_->testSide(TSide::Local); });
    connect(ui_->BtnTestDest, &B::clicked, connectionsPage_, [this] { connectionsPage_->testSide(TSide::Remote); });
    connect(ui_->BtnGetLocalDBTabList, &B::clicked, connectionsPage_, [this] { connectionsPage_->getTabList(TSide::Local); });
    connect(ui_->BtnGetRemoteDBTabList, &B::clicked, connectionsPage_, [this] { connectionsPage_->getTabList(TSide::Remote); });
    // These fire on every index change, including the changes loadSelectedTask makes; it blocks
    // them with QSignalBlocker.
    connect(ui_->CBSrcMach, &QComboBox::currentIndexChanged, connectionsPage_, [this] { connectionsPage_->serverChosen(TSide::Local); });
    connect(ui_->CBDestMach, &QComboBox::currentIndexChanged, connectionsPage_, [this] { connectionsPage_->serverChosen(TSide::Remote); });
    // Only a double click loads a task into the pages; selecting a row alone does not.
    connect(ui_->DBGAll, &QAbstractItemView::doubleClicked, tasksPage_, &TTaskListPage::loadSelectedTask);
    connect(ui_->BtnNewTask, &B::clicked, tasksPage_, &TTaskListPage::newTask);
    connect(ui_->BtnSelectTab, &B::clicked, columnsPage_, &TColumnsPage::selectTab);
    connect(ui_->BtnIndexSelectAll, &B::clicked, columnsPage_, [this] { columnsPage_->setAllChecked(ui_->lsvIndexes, true); });
    connect(ui_->BtnIndexUnSelectAll, &B::clicked, columnsPage_, [this] { columnsPage_->setAllChecked(ui_->lsvIndexes, false); });
    connect(ui_->BtnFieldSelectAll, &B::clicked, columnsPage_, [this] { columnsPage_->setAllChecked(ui_->lsvFields, true); });
    connect(ui_->BtnFieldUnSelectAll, &B::clicked, columnsPage_, [this] { columnsPage_->setAllChecked(ui_->lsvFields, false); });
    connect(ui_->BtnIndexFinish, &B::clicked, columnsPage_, &TColumnsPage::indexFinish);
    connect(ui_->lsvFields, &QTreeWidget::itemChanged, columnsPage_,
            [this](QTreeWidgetItem* Item) { columnsPage_->keepKeyColumns(ui_->lsvFields->indexOfTopLevelItem(Item)); });
    connect(ui_->RG_sys_UpdSrc, &TRadioGroup::Clicked, columnsPage_, &TColumnsPage::updSrcShown);
    // Arriving on the source-rows page refreshes the write-back controls, and arriving on the
    // table page makes the workbench propose names. Arriving on the databases page while the admin
    // database is connected shows Online on panel 1, the admin link.
    connect(ui_->PC_Top, &QTabWidget::currentChanged, this, [this](int Index) {
        if (Index == ui_->PC_Top->indexOf(ui_->TS_SrcRec)) columnsPage_->updSrcShown();
        if (Index == ui_->PC_Top->indexOf(ui_->TS_Tab)) workbenchPage_->proposeNames();
        if (Index == ui_->PC_Top->indexOf(ui_->TS_DB) && dm_.IsConnected()) setLink(1, TLink::Online);
    });
    // Entering the pages from outside (the task list, the command panel)
    // starts the schedule at the present moment.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* Old, QWidget* Now) {
        // Focus counts as coming from outside when the previous widget is null or lies outside
        // PC_Top, so moving between controls inside the pages leaves the schedule alone.
        if (Now && ui_->PC_Top->isAncestorOf(Now) && !(Old && ui_->PC_Top->isAncestorOf(Old))) {
            ui_->DtpPlanedDate->setDate(QDate::currentDate());
            ui_->DtpPlanedTime->setTime(QTime::currentTime());
        }
    });
    // Generating and saving the field list go to the fields page.
    connect(ui_->BtnGenerate, &B::clicked, fieldsPage_, &TFieldsPage::generate);
    connect(ui_->BtnSave2DB, &B::clicked, fieldsPage_, &TFieldsPage::save2DB);
    connect(wb_.BtnCreateSysSP, &B::clicked, workbenchPage_, &TWorkbenchPage::installProcedures);
    connect(wb_.BtnGenSQL1, &B::clicked, workbenchPage_, &TWorkbenchPage::generateScripts);
    connect(wb_.BtnExecSQL, &B::clicked, workbenchPage_, &TWorkbenchPage::executeScripts);
    connect(wb_.BtnSaveSQL, &B::clicked, workbenchPage_, &TWorkbenchPage::saveScripts);
    // Empties both script boxes of the workbench.
    connect(wb_.BtnClrSQL, &B::clicked, this, [this] {
        wb_.mmSQLDrop->clear();
        wb_.mmSQLCreate->clear();
    });
    connect(ui_->PC_TVCT, &QTabWidget::currentChanged, workbenchPage_, &TWorkbenchPage::proposeNames);
    connect(wb_.RGATabUse4, &TRadioGroup::Clicked, workbenchPage_, &TWorkbenchPage::tableUse);
    connect(wb_.RGTrType, &TRadioGroup::Clicked, workbenchPage_, &TWorkbenchPage::triggerKind);
    // Delete, dump and batch creation act on the task table as a whole, through the task list
    // page.
    connect(ui_->BtnDelete, &B::clicked, tasksPage_, &TTaskListPage::deleteTask);
    connect(ui_->BtnDump, &B::clicked, tasksPage_, &TTaskListPage::dumpTasks);
    connect(ui_->BtnBatchCreat, &B::clicked, tasksPage_, &TTaskListPage::batchCreate);
    // F1 opens the same help page as the console's Help.
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
            [this] { HelpPage::Open(dm_.SettingsFolder()); });
    // textActivated fires only when the user picks an item, not when applyTexts rebuilds the box.
    // The chosen text is turned back into its index.
    connect(ui_->CB_Language, &QComboBox::textActivated, this,
            [this](const QString& Text) { SwitchLanguage(ui_->CB_Language->findText(Text)); });
}

// ---- texts

QString TFrmIniCreator::text(const QString& Key) const { return language_.Text(Key, messageDefaults().value(Key)); }

// Runs the text families in a fixed order: window, tab titles, buttons, labels with the column
// lists, groups, status bar, then title and font again, and last the task list and fields pages.
void TFrmIniCreator::applyTexts() {
    // Each family under its own guard: a failure ends that family only.
    TWindowTexts(language_).Window(this, QStringLiteral("FrmIniCreator"), QStringLiteral("Halvard Tabwright")).Apply();

    // A page's tab widget is its grandparent, because a QTabWidget keeps its pages inside an
    // internal stacked widget. A page that is not found, or not in a tab widget, is skipped.
    TWindowTexts pages(language_);
    for (size_t i = 0; i < std::size(kPages); ++i) {
        QWidget* page = findChild<QWidget*>(QLatin1String(kPages[i]));
        auto* tabs = page ? qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget()) : nullptr;
        if (!tabs) continue;
        const QString key = QLatin1String(kPages[i]), def = QLatin1String(kPageDefaults[i]);
        // Key and default are captured by value because the step runs later, in Apply, after the
        // loop variables are gone.
        pages.Step([this, tabs, page, key, def] { tabs->setTabText(tabs->indexOf(page), language_.Text(key, def)); });
    }
    pages.Apply();

    // A control not found by name is skipped, so a name listed above but absent from the form adds
    // no step.
    const auto byName = [this](TWindowTexts& Texts, const char* Name, const QString& Default) {
        if (QObject* control = findChild<QObject*>(QLatin1String(Name)))
            Texts.Text(control, QLatin1String(Name), Default);
    };
    TWindowTexts buttons(language_);
    for (const char* name : kButtons) {
        const QString n = QLatin1String(name);
        // Example: BtnNextStep gives " NextStep", since only names starting with Btn_ drop four
        // characters.
        byName(buttons, name, u' ' + (n.startsWith(QLatin1String("Btn_")) ? n.mid(4) : n.mid(3)));
    }
    buttons.Apply();

    TWindowTexts labels(language_);
    for (const char* name : kLabels) {
        QString def = QLatin1String(name).mid(3);
        for (const char* side : {"Local", "Remote"})
            if (def.endsWith(QLatin1String(side)) && def != QLatin1String(side)) def.chop(int(qstrlen(side)));
        if (def == QLatin1String("DestTabName")) def = QStringLiteral("DescTabName");
        byName(labels, name, u' ' + def);
    }
    for (const char* name : kCheckBoxes) byName(labels, name, defaultText(QLatin1String(name)));
    // Each of the four header titles of both lists is set as its own step.
    for (const auto& [list, titles] : {std::pair(ui_->lsvIndexes, kIndexListTitles),
                                       std::pair(ui_->lsvFields, kFieldListTitles)})
        for (int c = 0; c < 4; ++c)
            labels.Step([this, list, c, title = titles[c]] { list->headerItem()->setText(c, title.In(language_)); });
    labels.Apply();
    // No title of the two lists is cut; a wider column keeps its width.
    for (QTreeWidget* list : {ui_->lsvIndexes, ui_->lsvFields})
        for (int c = 0; c < list->columnCount(); ++c)
            list->setColumnWidth(c, qMax(list->columnWidth(c), list->header()->sectionSizeHint(c)));

    TWindowTexts groups(language_);
    for (const char* name : kGroups) byName(groups, name, defaultText(QLatin1String(name)));
    // SetItems replaces a radio group's items as a whole. Each item takes its language text, else
    // its messageDefaults text, else its key. Groups missing from the form are skipped.
    for (const auto& [name, itemKeys] : kRadioItems) {
        auto* group = findChild<TRadioGroup*>(QLatin1String(name));
        if (!group) continue;
        // The key vector is copied into the step, since the step runs later, inside Apply.
        groups.Step([this, group, keys = itemKeys] {
            QStringList items;
            for (const char* key : keys) items << language_.Text(QLatin1String(key), defaultText(QLatin1String(key)));
            group->SetItems(items);
        });
    }
    groups.Apply();

    TWindowTexts statusLabels(language_);
    // Captions go to the even panels 0 to 8 in kStatusLabels order.
    for (int i = 0; i < 5; ++i) {
        const QString key = QLatin1String(kStatusLabels[i].first), def = QLatin1String(kStatusLabels[i].second);
        statusLabels.Step([this, i, key, def] { panels_[2 * i]->setText(language_.Text(key, def)); });
    }
    // The three link panels are redrawn through setLink with the state Link(p) returns, so their
    // texts follow the new language.
    for (int p : {1, 3, 5}) statusLabels.Step([this, p] { setLink(p, Link(p)); });
    statusLabels.Step([this] {
        // Signals are blocked while the box is emptied and refilled; refilling leaves the first
        // item, Current Language, selected.
        const QSignalBlocker block(ui_->CB_Language);
        ui_->CB_Language->clear();
        for (const TTextKey& item : kLanguageItems) ui_->CB_Language->addItem(item.In(language_));
    });
    statusLabels.Apply();

    // The title is set again here, and the window takes the font the language file gives for
    // FrmIniCreator.
    TWindowTexts again(language_);
    again.Step([this] { setWindowTitle(language_.Text(QStringLiteral("FrmIniCreator"), QStringLiteral("Halvard Tabwright"))); });
    again.Step([this] {
        QFont f = font();
        f.setFamily(language_.FontName(QStringLiteral("FrmIniCreator")));
        setFont(f);
    });
    again.Apply();

    // The task list and fields page titles come last and use the same language.
    tasksPage_->applyTexts(language_);
    fieldsPage_->applyTexts(language_);
}

void TFrmIniCreator::SwitchLanguage(int Item) {
    // Item 0 is the Current Language entry and changes nothing.
    if (Item == 0) return;
    using LanguageChoice::TItem;
    // Items 1 to 4 map to the language choices in kLanguageItems order. Any other value, such as
    // -1 when findText does not find the text, maps to SChinese.
    const TItem item = Item >= 1 && Item <= 4 ? TItem(Item) : TItem::SChinese;
    try {
        // A TAdminError from the switch leaves the window's texts as they are; any other exception
        // propagates to the caller.
        LanguageChoice::Switch(dm_.SettingsFolder(), TLanguage::TabwrightSection(), item);
    } catch (const TAdminError&) {
        return;  // the window keeps its language
    }
    // The language is read again from the settings folder before the texts are applied again.
    language_.Open(dm_.SettingsFolder(), TLanguage::TabwrightSection());
    applyTexts();
}

// ---- status bar and messages

void TFrmIniCreator::setPanel(int Panel, const QString& Text) { panels_[Panel]->setText(Text); }

// Remembers the state so that applyTexts can redraw it later, then shows its text. Link is an
// index into kLinkTexts, so its value must lie within that table's four entries.
void TFrmIniCreator::setLink(int Panel, TLink Link) {
    links_[Panel] = Link;
    setPanel(Panel, kLinkTexts[int(Link)].In(language_));
}

// QList::value returns a null pointer for an index outside panels_, so such an index gives an
// empty text.
QString TFrmIniCreator::PanelText(int Panel) const { return panels_.value(Panel) ? panels_[Panel]->text() : QString(); }

// Status messages always go to panel 9, the stretched one.
void TFrmIniCreator::status(const QString& Key) { setPanel(9, text(Key)); }

// The detail, when given, goes on its own line below the keyed text.
void TFrmIniCreator::errorBox(const QString& CaptionKey, const QString& TextKey, const QString& Detail) {
    QString body = text(TextKey);
    if (!Detail.isEmpty()) body += u'\n' + Detail;
    Messages::ShowText(this, body, text(CaptionKey), QMessageBox::Critical);
}

void TFrmIniCreator::generalError(const QString& Detail) {
    // The detail is reduced to one line by TAdminError::OneLine and shown under the window title
    // as caption.
    Messages::ShowText(this, TAdminError::OneLine(Detail), windowTitle(), QMessageBox::Critical);
}

// ---- navigation

void TFrmIniCreator::nextStep() {
    // Stops at the last page, as lastStep stops at the first.
    if (ui_->PC_Top->currentIndex() < ui_->PC_Top->count() - 1) showPage(ui_->PC_Top->currentIndex() + 1);
}

void TFrmIniCreator::lastStep() {
    if (ui_->PC_Top->currentIndex() > 0) showPage(ui_->PC_Top->currentIndex() - 1);
}

void TFrmIniCreator::showPage(int Index) { ui_->PC_Top->setCurrentIndex(Index); }

// No is the default button, and any answer other than Yes counts as no.
bool TFrmIniCreator::confirmed(const QString& CaptionKey, const QString& TextKey) {
    return Messages::ShowText(this, text(TextKey), text(CaptionKey), QMessageBox::Question,
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// Delegates to the task list page, which tracks the task the pages show.
qint64 TFrmIniCreator::CurrentTask() const { return tasksPage_->currentTask(); }
