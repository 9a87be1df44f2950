#include "UIniCreator.h"

#include "AdminSchema.h"
#include "HelpPage.h"
#include "Messages.h"
#include "RadioGroup.h"
#include "Tool.h"
#include "AssistantData.h"
#include "WindowTexts.h"
#include "admin/AdminError.h"
#include "admin/BatchTasks.h"
#include "admin/ConnectionParts.h"
#include "admin/ConnectionRecords.h"
#include "admin/LanguageChoice.h"
#include "admin/TaskDump.h"
#include "admin/ScriptWorkbench.h"
#include "admin/TaskRules.h"
#include "admin/WizardTasks.h"
#include "db/DbCatalogue.h"
#include "db/SqlNames.h"
#include "ui_UIniCreator.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QRadioButton>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTreeWidget>

#include <algorithm>
#include <functional>
#include <vector>
#include <QThread>

namespace {

// Texts of the status messages and message boxes, by key. The language file
// may replace each.
const QHash<QString, QString>& messageDefaults() {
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
const char* const kPageDefaults[] = {"Basic Attr", "Databases", "Table",  "Key Columns", "Columns", "Source Rows",
                                     "Field List", "Table",     "View",   "Column",      "Trigger"};
const char* const kButtons[] = {
    "Btn_OtherFldsOK", "Btn_ByAdminDB",       "Btn_BySearch",          "Btn_UpdSrc_Ins",      "BtnBatchCreat",
    "BtnClrSQL",       "BtnCreateSysSP",      "BtnDelete",             "BtnDump",             "BtnExecSQL",
    "BtnExit",         "BtnFieldSelectAll",   "BtnFieldUnSelectAll",   "BtnGenerate",         "BtnGenSQL1",
    "BtnGetLocalDBTabList", "BtnGetRemoteDBTabList", "BtnIndexFinish", "BtnIndexSelectAll", "BtnIndexUnSelectAll",
    "BtnLastStep",     "BtnNewTask",          "BtnNextStep",           "BtnSave2DB",          "BtnSaveSQL",
    "BtnSelectTab",    "BtnTestDest",         "BtnTestSrc"};
const char* const kLabels[] = {
    "lblDate",        "lblDBLocal",       "lblDBRemote",       "lblDestTabName",      "lblFlagFld",     "lblFlagFldValue",
    "lblFldDefVal",   "lblFldDesc",       "lblFldLen",         "lblFldName",          "lblFldType",     "lblMinutes",
    "lblPwdLocal",    "lblPwdRemote",     "lblSelCurTabName",  "lblSelRemoteTabName", "lblSetSrcFldName",
    "lblSetSrcFldVal", "lblSpecTabName",  "lblSrcTabName",     "lblSrvrLocal",        "lblSrvrRemote",
    "lblTabName4Fld", "lblTabName4Trig",  "lblTabName4View",   "lblTaskName",         "lblTaskNotes",   "lblTime",
    "lblTrigName",    "lblTypeLocal",     "lblTypeRemote",     "lblUsrLocal",         "lblUsrRemote",   "lblViewFld",
    "lblViewFldValue", "lblViewName"};
const char* const kCheckBoxes[] = {"CbCopyIden", "CBLocalDBPassTest", "CBRemoteDBPassTest"};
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
const std::pair<const char*, const char*> kStatusLabels[] = {{"stsbarAdminDB", "Admin DB"},
                                                             {"stsbarLocalDB", "Local DB"},
                                                             {"stsbarRemoteDB", "Remote DB"},
                                                             {"stsbarCurDB", "Cur DB"},
                                                             {"stsbarSysInfo", "Sys Info"}};

// The task list: column title, width (0 hides it).
struct TTaskColumn {
    TTextKey Title;
    int Width;
};
const TTaskColumn kTaskColumns[] = {
    {{QStringLiteral("DBGAll_0"), QStringLiteral("ID")}, 0},
    {{QStringLiteral("DBGAll_1"), QStringLiteral("TaskName")}, 80},
    {{QStringLiteral("DBGAll_2"), QStringLiteral("TaskType")}, 60},
    {{QStringLiteral("DBGAll_3"), QStringLiteral("ExecType")}, 60},
    {{QStringLiteral("DBGAll_4"), QStringLiteral("Cycle")}, 60},
    {{QStringLiteral("DBGAll_5"), QStringLiteral("LocalDB")}, 30},
    {{QStringLiteral("DBGAll_6"), QStringLiteral("RemoteDB")}, 30},
    {{QStringLiteral("DBGAll_7"), QStringLiteral("SyncSrc")}, 80},
    {{QStringLiteral("DBGAll_8"), QStringLiteral("SyncDest")}, 80},
    {{QStringLiteral("DBGAll_9"), QStringLiteral("Current Status")}, 30},
    {{QStringLiteral("DBGAll_10"), QStringLiteral("NextDT")}, 120},
    {{QStringLiteral("DBGAll_11"), QStringLiteral("Direct")}, 60},
    {{QStringLiteral("DBGAll_12"), QStringLiteral("OpOnDest")}, 60},
    {{QStringLiteral("DBGAll_13"), QStringLiteral("Index")}, 30},
    {{QStringLiteral("DBGAll_14"), QStringLiteral("OpOnSrc")}, 50},
    {{QStringLiteral("DBGAll_15"), QStringLiteral("SrcUpdate")}, 100},
    {{QStringLiteral("DBGAll_16"), QStringLiteral("TaskNotes")}, 100},
    {{QStringLiteral("DBGAll_17"), QStringLiteral("OrgIDFld")}, 60},
    {{QStringLiteral("DBGAll_18"), QStringLiteral("OrgIDOp")}, 60},
    {{QStringLiteral("DBGAll_19"), QStringLiteral("Override")}, 60},
    {{QStringLiteral("DBGAll_20"), QStringLiteral("IfPaused")}, 60},
};
const TTextKey kFieldTitles[] = {{QStringLiteral("DBGFldIdx_0"), QStringLiteral("Src Field")},
                                 {QStringLiteral("DBGFldIdx_1"), QStringLiteral("Dest Field")},
                                 {QStringLiteral("DBGFldIdx_2"), QStringLiteral("Type")},
                                 {QStringLiteral("DBGFldIdx_3"), QStringLiteral("AsIndex")}};
// The titles of the two column lists.
const TTextKey kIndexListTitles[] = {{QStringLiteral("lsvIndexes_0"), QStringLiteral("Data Field Name")},
                                     {QStringLiteral("lsvIndexes_1"), QStringLiteral("IfNull")},
                                     {QStringLiteral("lsvIndexes_2"), QStringLiteral("Type")},
                                     {QStringLiteral("lsvIndexes_3"), QStringLiteral("Length")}};
const TTextKey kFieldListTitles[] = {{QStringLiteral("lsvFields_0"), QStringLiteral("Data Field Name")},
                                     {QStringLiteral("lsvFields_1"), QStringLiteral("IfNull")},
                                     {QStringLiteral("lsvFields_2"), QStringLiteral("Type")},
                                     {QStringLiteral("lsvFields_3"), QStringLiteral("Length")}};

QList<QVariant> taskRow(const TTaskRecord& T) {
    return {T.Idx,          T.TaskName,  T.ContentType,  T.ExecType,  T.Details,    T.LocalDB,   T.RemoteDB,
            T.SrcName,      T.DestName,  T.CurrentStatus, T.ScheduleDT.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            T.ExecDirect,   T.IfDeleteDest, T.SubIDX,    T.UpdSrc,    T.UpdSrcStr,  T.Notes,     T.OrgIDFld,
            T.OrgIDOp,      T.Override,  T.IfPaused};
}

// The value of a source write-back "Field='value'": without one pair of
// enclosing quotes, doubled quotes single again.
QString writeBackValue(const QString& Text) {
    QString v = Text.trimmed();
    if (v.size() >= 2 && v.startsWith(u'\'') && v.endsWith(u'\'')) v = v.mid(1, v.size() - 2);
    return v.replace(QStringLiteral("''"), QStringLiteral("'"));
}

void fillList(QTreeWidget* List, const QList<TCatalogueColumn>& Columns, const QStringList& Checked) {
    List->clear();
    for (const TCatalogueColumn& c : Columns) {
        auto* item = new QTreeWidgetItem(
            List, {c.Name, c.CanNull ? QStringLiteral("1") : QStringLiteral("0"), c.Type, QString::number(c.Prec)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Checked.contains(c.Name, Qt::CaseInsensitive) ? Qt::Checked : Qt::Unchecked);
    }
}

// The names the workbench proposes: per trigger kind (0 insert and update
// copy, 1 delete copy, 2 flag) and per table purpose (the same order).
const char* const kTriggerPrefixes[] = {"HVTr_IU_", "HVTr_D_", "HVTr_U_"};
const char* const kCopyTablePrefixes[] = {"HVT_IU_", "HVT_D_"};
QString triggerPrefix(int Kind) { return Kind >= 0 && Kind < 3 ? QLatin1String(kTriggerPrefixes[Kind]) : QString(); }
QString copyTablePrefix(int Kind) { return Kind >= 0 && Kind < 2 ? QLatin1String(kCopyTablePrefixes[Kind]) : QString(); }

bool isChecked(QTreeWidget* List, int Row) {
    QTreeWidgetItem* item = List->topLevelItem(Row);
    return item && item->checkState(0) == Qt::Checked;
}

}  // namespace

TFrmIniCreator::TFrmIniCreator(TAssistantData& DM, QWidget* Parent)
    : QDialog(Parent),
      dm_(DM),
      ui_(std::make_unique<Ui::FrmIniCreator>()),
      connections_(DM.Common()),
      taskModel_(new QStandardItemModel(0, int(std::size(kTaskColumns)), this)),
      fieldModel_(new QStandardItemModel(0, int(std::size(kFieldTitles)), this)) {
    ui_->setupUi(this);
    setWindowFlag(Qt::WindowMaximizeButtonHint);
    resize(1000, 720);
    for (int c = 0; c < int(std::size(kTaskColumns)); ++c)
        taskModel_->setHeaderData(c, Qt::Horizontal, kTaskColumns[c].Title.Default);
    ui_->DBGAll->setModel(taskModel_);
    ui_->DBGFldIdx->setModel(fieldModel_);
    for (int i = 0; i < 10; ++i) {
        auto* panel = new QLabel(this);
        panel->setObjectName(QStringLiteral("Panel%1").arg(i));
        if (i % 2 == 0) panel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        else panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        ui_->DBStatusBar->addWidget(panel, i == 9 ? 1 : 0);
        panels_ << panel;
    }
    for (int p : {1, 3, 5}) setPanel(p, kLinkTexts[int(TLink::NotYet)].Default);
    for (QComboBox* type : {ui_->CBSrcType, ui_->CBDestType}) type->addItems(TConnectionParts::Types());
    for (const TTextKey& item : kLanguageItems) ui_->CB_Language->addItem(item.Default);
    ui_->GB_sys_UpdSrc->setVisible(false);
    wb_ = TWorkbenchControls::Build(ui_->GB_TVTFConfig, ui_->PC_TVCT);
    ui_->GB_TVTFConfig->setEnabled(true);
    connectControls();
    language_.Open(dm_.SettingsFolder(), TLanguage::TabwrightSection());
    applyTexts();
    wb_.EdtCNewFldDesc->setText(language_.Text(QStringLiteral("EdtCNewFldDesc"), QStringLiteral("Set to 1 when the row changes")));
    ui_->PC_Top->setCurrentIndex(0);
    ui_->PC_TVCT->setCurrentIndex(0);
}

TFrmIniCreator::~TFrmIniCreator() { dm_.ADOCSql().Close(); }

void TFrmIniCreator::connectControls() {
    using B = QPushButton;
    connect(ui_->BtnNextStep, &B::clicked, this, &TFrmIniCreator::nextStep);
    connect(ui_->BtnLastStep, &B::clicked, this, &TFrmIniCreator::lastStep);
    connect(ui_->Btn_OtherFldsOK, &B::clicked, this, &TFrmIniCreator::nextStep);
    connect(ui_->Btn_UpdSrc_Ins, &B::clicked, this, &TFrmIniCreator::nextStep);
    connect(ui_->BtnExit, &B::clicked, this, &QDialog::accept);
    connect(ui_->Btn_ByAdminDB, &B::clicked, this, &TFrmIniCreator::ByAdminDB);
    connect(ui_->Btn_BySearch, &B::clicked, this, &TFrmIniCreator::BySearch);
    connect(ui_->BtnTestSrc, &B::clicked, this, [this] { testSide(TSide::Local); });
    connect(ui_->BtnTestDest, &B::clicked, this, [this] { testSide(TSide::Remote); });
    connect(ui_->BtnGetLocalDBTabList, &B::clicked, this, [this] { getTabList(TSide::Local); });
    connect(ui_->BtnGetRemoteDBTabList, &B::clicked, this, [this] { getTabList(TSide::Remote); });
    connect(ui_->CBSrcMach, &QComboBox::currentIndexChanged, this, [this] { serverChosen(TSide::Local); });
    connect(ui_->CBDestMach, &QComboBox::currentIndexChanged, this, [this] { serverChosen(TSide::Remote); });
    connect(ui_->DBGAll, &QAbstractItemView::doubleClicked, this, &TFrmIniCreator::loadSelectedTask);
    connect(ui_->BtnNewTask, &B::clicked, this, &TFrmIniCreator::newTask);
    connect(ui_->BtnSelectTab, &B::clicked, this, &TFrmIniCreator::selectTab);
    connect(ui_->BtnIndexSelectAll, &B::clicked, this, [this] { setAllChecked(ui_->lsvIndexes, true); });
    connect(ui_->BtnIndexUnSelectAll, &B::clicked, this, [this] { setAllChecked(ui_->lsvIndexes, false); });
    connect(ui_->BtnFieldSelectAll, &B::clicked, this, [this] { setAllChecked(ui_->lsvFields, true); });
    connect(ui_->BtnFieldUnSelectAll, &B::clicked, this, [this] { setAllChecked(ui_->lsvFields, false); });
    connect(ui_->BtnIndexFinish, &B::clicked, this, &TFrmIniCreator::indexFinish);
    connect(ui_->lsvFields, &QTreeWidget::itemChanged, this,
            [this](QTreeWidgetItem* Item) { keepKeyColumns(ui_->lsvFields->indexOfTopLevelItem(Item)); });
    connect(ui_->RG_sys_UpdSrc, &TRadioGroup::Clicked, this, &TFrmIniCreator::updSrcShown);
    connect(ui_->PC_Top, &QTabWidget::currentChanged, this, [this](int Index) {
        if (Index == ui_->PC_Top->indexOf(ui_->TS_SrcRec)) updSrcShown();
        if (Index == ui_->PC_Top->indexOf(ui_->TS_Tab)) proposeNames();
        if (Index == ui_->PC_Top->indexOf(ui_->TS_DB) && dm_.IsConnected()) setLink(1, TLink::Online);
    });
    // Entering the pages from outside (the task list, the command panel)
    // starts the schedule at the present moment.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget* Old, QWidget* Now) {
        if (Now && ui_->PC_Top->isAncestorOf(Now) && !(Old && ui_->PC_Top->isAncestorOf(Old))) {
            ui_->DtpPlanedDate->setDate(QDate::currentDate());
            ui_->DtpPlanedTime->setTime(QTime::currentTime());
        }
    });
    connect(ui_->BtnGenerate, &B::clicked, this, &TFrmIniCreator::generate);
    connect(ui_->BtnSave2DB, &B::clicked, this, &TFrmIniCreator::save2DB);
    connect(wb_.BtnCreateSysSP, &B::clicked, this, &TFrmIniCreator::installProcedures);
    connect(wb_.BtnGenSQL1, &B::clicked, this, &TFrmIniCreator::generateScripts);
    connect(wb_.BtnExecSQL, &B::clicked, this, &TFrmIniCreator::executeScripts);
    connect(wb_.BtnSaveSQL, &B::clicked, this, &TFrmIniCreator::saveScripts);
    connect(wb_.BtnClrSQL, &B::clicked, this, [this] {
        wb_.mmSQLDrop->clear();
        wb_.mmSQLCreate->clear();
    });
    connect(ui_->PC_TVCT, &QTabWidget::currentChanged, this, &TFrmIniCreator::proposeNames);
    connect(wb_.RGATabUse4, &TRadioGroup::Clicked, this, &TFrmIniCreator::tableUse);
    connect(wb_.RGTrType, &TRadioGroup::Clicked, this, &TFrmIniCreator::triggerKind);
    connect(ui_->BtnDelete, &B::clicked, this, &TFrmIniCreator::deleteTask);
    connect(ui_->BtnDump, &B::clicked, this, &TFrmIniCreator::dumpTasks);
    connect(ui_->BtnBatchCreat, &B::clicked, this, &TFrmIniCreator::batchCreate);
    // F1 opens the same help page as the console's Help.
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
            [this] { HelpPage::Open(dm_.SettingsFolder()); });
    connect(ui_->CB_Language, &QComboBox::textActivated, this,
            [this](const QString& Text) { SwitchLanguage(ui_->CB_Language->findText(Text)); });
}

// ---- texts

QString TFrmIniCreator::text(const QString& Key) const { return language_.Text(Key, messageDefaults().value(Key)); }

void TFrmIniCreator::applyTexts() {
    // Each family under its own guard: a failure ends that family only.
    TWindowTexts(language_).Window(this, QStringLiteral("FrmIniCreator"), QStringLiteral("Halvard Tabwright")).Apply();

    TWindowTexts pages(language_);
    for (size_t i = 0; i < std::size(kPages); ++i) {
        QWidget* page = findChild<QWidget*>(QLatin1String(kPages[i]));
        auto* tabs = page ? qobject_cast<QTabWidget*>(page->parentWidget()->parentWidget()) : nullptr;
        if (!tabs) continue;
        const QString key = QLatin1String(kPages[i]), def = QLatin1String(kPageDefaults[i]);
        pages.Step([this, tabs, page, key, def] { tabs->setTabText(tabs->indexOf(page), language_.Text(key, def)); });
    }
    pages.Apply();

    const auto byName = [this](TWindowTexts& Texts, const char* Name, const QString& Default) {
        if (QObject* control = findChild<QObject*>(QLatin1String(Name)))
            Texts.Text(control, QLatin1String(Name), Default);
    };
    TWindowTexts buttons(language_);
    for (const char* name : kButtons) {
        const QString n = QLatin1String(name);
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
    for (const auto& [list, titles] : {std::pair(ui_->lsvIndexes, kIndexListTitles),
                                       std::pair(ui_->lsvFields, kFieldListTitles)})
        for (int c = 0; c < 4; ++c)
            labels.Step([this, list, c, title = titles[c]] { list->headerItem()->setText(c, title.In(language_)); });
    labels.Apply();

    TWindowTexts groups(language_);
    for (const char* name : kGroups) byName(groups, name, defaultText(QLatin1String(name)));
    for (const auto& [name, itemKeys] : kRadioItems) {
        auto* group = findChild<TRadioGroup*>(QLatin1String(name));
        if (!group) continue;
        groups.Step([this, group, keys = itemKeys] {
            QStringList items;
            for (const char* key : keys) items << language_.Text(QLatin1String(key), defaultText(QLatin1String(key)));
            group->SetItems(items);
        });
    }
    groups.Apply();

    TWindowTexts statusLabels(language_);
    for (int i = 0; i < 5; ++i) {
        const QString key = QLatin1String(kStatusLabels[i].first), def = QLatin1String(kStatusLabels[i].second);
        statusLabels.Step([this, i, key, def] { panels_[2 * i]->setText(language_.Text(key, def)); });
    }
    for (int p : {1, 3, 5}) statusLabels.Step([this, p] { setLink(p, Link(p)); });
    statusLabels.Step([this] {
        const QSignalBlocker block(ui_->CB_Language);
        ui_->CB_Language->clear();
        for (const TTextKey& item : kLanguageItems) ui_->CB_Language->addItem(item.In(language_));
    });
    statusLabels.Apply();

    TWindowTexts again(language_);
    again.Step([this] { setWindowTitle(language_.Text(QStringLiteral("FrmIniCreator"), QStringLiteral("Halvard Tabwright"))); });
    again.Step([this] {
        QFont f = font();
        f.setFamily(language_.FontName(QStringLiteral("FrmIniCreator")));
        setFont(f);
    });
    again.Apply();

    // The task list's titles, also while it is empty.
    TWindowTexts grids(language_);
    for (int c = 0; c < int(std::size(kTaskColumns)); ++c)
        grids.Step([this, c] { taskModel_->setHeaderData(c, Qt::Horizontal, kTaskColumns[c].Title.In(language_)); });
    grids.Apply();
    TWindowTexts fieldGrid(language_);
    for (int c = 0; c < int(std::size(kFieldTitles)); ++c)
        fieldGrid.Step([this, c] { fieldModel_->setHeaderData(c, Qt::Horizontal, kFieldTitles[c].In(language_)); });
    fieldGrid.Apply();
}

void TFrmIniCreator::SwitchLanguage(int Item) {
    if (Item == 0) return;
    using LanguageChoice::TItem;
    const TItem item = Item >= 1 && Item <= 4 ? TItem(Item) : TItem::SChinese;
    try {
        LanguageChoice::Switch(dm_.SettingsFolder(), TLanguage::TabwrightSection(), item);
    } catch (const TAdminError&) {
        return;  // the window keeps its language
    }
    language_.Open(dm_.SettingsFolder(), TLanguage::TabwrightSection());
    applyTexts();
}

// ---- status bar and messages

void TFrmIniCreator::setPanel(int Panel, const QString& Text) { panels_[Panel]->setText(Text); }

void TFrmIniCreator::setLink(int Panel, TLink Link) {
    links_[Panel] = Link;
    setPanel(Panel, kLinkTexts[int(Link)].In(language_));
}

QString TFrmIniCreator::PanelText(int Panel) const { return panels_.value(Panel) ? panels_[Panel]->text() : QString(); }

void TFrmIniCreator::status(const QString& Key) { setPanel(9, text(Key)); }

void TFrmIniCreator::errorBox(const QString& CaptionKey, const QString& TextKey, const QString& Detail) {
    QString body = text(TextKey);
    if (!Detail.isEmpty()) body += u'\n' + Detail;
    Messages::ShowText(this, body, text(CaptionKey), QMessageBox::Critical);
}

void TFrmIniCreator::generalError(const QString& Detail) {
    Messages::ShowText(this, TAdminError::OneLine(Detail), windowTitle(), QMessageBox::Critical);
}

// ---- navigation

void TFrmIniCreator::nextStep() {
    if (ui_->PC_Top->currentIndex() < ui_->PC_Top->count() - 1) showPage(ui_->PC_Top->currentIndex() + 1);
}

void TFrmIniCreator::lastStep() {
    if (ui_->PC_Top->currentIndex() > 0) showPage(ui_->PC_Top->currentIndex() - 1);
}

void TFrmIniCreator::showPage(int Index) { ui_->PC_Top->setCurrentIndex(Index); }

// ---- connections

void TFrmIniCreator::ByAdminDB() {
    using O = TAssistantData::TAdminOutcome;
    const O outcome = dm_.ConnectAdmin();
    if (outcome != O::Connected) {
        if (outcome == O::Failed)
            errorBox(QStringLiteral("msg055"), QStringLiteral("msg053"),
                     TAdminError::OneLine(dm_.ADOCSql().FirstError().Description));
        else
            Messages::ShowText(this,
                               QStringList{text(outcome == O::NotSet ? QStringLiteral("msg056") : QStringLiteral("msg048")),
                                           text(QStringLiteral("msg060")), text(QStringLiteral("msg061"))}
                                   .join(u'\n'),
                               text(QStringLiteral("msg059")), QMessageBox::Critical);
        setLink(1, TLink::Offline);
        status(QStringLiteral("msg024"));
        return;
    }
    ui_->RG_DBSrc->SetItemIndex(0);
    setLink(1, TLink::Online);
    status(QStringLiteral("msg023"));
    try {
        loadRemoteRecords();
        openFromRecord(TSide::Local);
        loadTaskList();
    } catch (const std::exception& e) {
        generalError(QString::fromStdString(e.what()));
    }
    showPage(ui_->PC_Top->indexOf(ui_->TS_DB));
}

void TFrmIniCreator::loadRemoteRecords() {
    QList<TConnectionRecord> records = TConnectionRecords(dm_.ADOCSql()).List(1);
    std::sort(records.begin(), records.end(), [](const TConnectionRecord& A, const TConnectionRecord& B) {
        return A.RecName.compare(B.RecName, Qt::CaseInsensitive) < 0;
    });
    const QSignalBlocker block(ui_->CBDestMach);
    ui_->CBDestMach->clear();
    for (const TConnectionRecord& r : records)
        if (!r.RecName.trimmed().isEmpty()) ui_->CBDestMach->addItem(r.RecName, QStringList{r.DBType, r.DBRealType});
    if (ui_->CBDestMach->count() == 0) return;
    ui_->CBDestMach->setCurrentIndex(0);
    ui_->CBDestDB->clear();
    ui_->CBDestDB->addItem(QStringLiteral("---"));
}

void TFrmIniCreator::openFromRecord(TSide Side) {
    const bool local = Side == TSide::Local;
    const int panel = local ? 3 : 5;
    QComboBox* server = local ? ui_->CBSrcMach : ui_->CBDestMach;
    TConnectionRecord record;
    const auto outcome = connections_.OpenFromRecord(dm_.ADOCSql(), Side, server->currentText(), record);
    const QString recName = record.RecName;
    if (outcome == TSourceConnections::TOutcome::NoRecord) {
        setLink(panel, TLink::Unknown);
        status(local ? QStringLiteral("msg001") : QStringLiteral("msg016"));
        return;
    }
    {
        const QSignalBlocker block(server);
        server->clear();
        server->addItem(recName, QStringList{record.DBType, record.DBRealType});
    }
    serverChosen(Side);
    QComboBox* db = local ? ui_->CBSrcDB : ui_->CBDestDB;
    db->clear();
    db->addItem(QStringLiteral("---"));
    (local ? ui_->EdtSrcUsr : ui_->EdtDestUsr)->clear();
    (local ? ui_->EdtSrcPwd : ui_->EdtDestPwd)->clear();
    QCheckBox* passed = local ? ui_->CBLocalDBPassTest : ui_->CBRemoteDBPassTest;
    const bool opened = outcome == TSourceConnections::TOutcome::Opened;
    setLink(panel, opened ? TLink::Online : TLink::Offline);
    setPanel(7, opened ? recName : QString());
    passed->setChecked(opened);
    if (!opened) {
        status(local ? QStringLiteral("msg022") : QStringLiteral("msg026"));
        panels_[9]->setToolTip(connections_.FailureText(Side));
        return;
    }
    status(local ? QStringLiteral("msg021") : QStringLiteral("msg025"));
    loadTableList();
}

void TFrmIniCreator::BySearch() {
    setPanel(9, text(QStringLiteral("msgSearching")));
    ui_->CBSrcMach->clear();
    ui_->CBDestMach->clear();
    const QString hosts = dm_.Common().AdminValue(QStringLiteral("BrowserHosts"), ServerSearch::DefaultHosts());
    // The search waits for answers: off the window's thread, which stays drawn.
    QList<TFoundServer> found;
    QThread* search = QThread::create([&found, hosts] { found = ServerSearch::Search(hosts, 1500); });
    QEventLoop wait;
    connect(search, &QThread::finished, &wait, &QEventLoop::quit);
    setEnabled(false);
    search->start();
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    search->wait();
    delete search;
    setEnabled(true);
    for (QComboBox* box : {ui_->CBSrcMach, ui_->CBDestMach}) {
        const QSignalBlocker block(box);
        for (const TFoundServer& s : found) box->addItem(s.Name, QStringList{s.Type, s.RealType});
        if (box->count() > 0) box->setCurrentIndex(0);
    }
    serverChosen(TSide::Local);
    serverChosen(TSide::Remote);
    setLink(5, TLink::Online);
    ui_->RG_DBSrc->SetItemIndex(1);
    status(QStringLiteral("msg002"));
    showPage(ui_->PC_Top->indexOf(ui_->TS_DB));
}

// A server found by the search brings its connection type.
void TFrmIniCreator::serverChosen(TSide Side) {
    QComboBox* server = Side == TSide::Local ? ui_->CBSrcMach : ui_->CBDestMach;
    const QStringList kind = server->currentData().toStringList();
    if (!kind.isEmpty()) (Side == TSide::Local ? ui_->CBSrcType : ui_->CBDestType)->setCurrentText(kind.first());
}

void TFrmIniCreator::testSide(TSide Side) {
    switch (ui_->RG_DBSrc->ItemIndex()) {
        case 0:
            try {
                openFromRecord(Side);
            } catch (const std::exception& e) {
                generalError(QString::fromStdString(e.what()));
            }
            return;
        case 1: openTyped(Side); return;
        default: errorBox(QStringLiteral("msg006"), QStringLiteral("msg030"));
    }
}

void TFrmIniCreator::openTyped(TSide Side) {
    const bool local = Side == TSide::Local;
    QComboBox* server = local ? ui_->CBSrcMach : ui_->CBDestMach;
    QComboBox* type = local ? ui_->CBSrcType : ui_->CBDestType;
    QComboBox* db = local ? ui_->CBSrcDB : ui_->CBDestDB;
    const QString user = (local ? ui_->EdtSrcUsr : ui_->EdtDestUsr)->text();
    const QString password = (local ? ui_->EdtSrcPwd : ui_->EdtDestPwd)->text();
    // A file or a data source needs no user; every server does.
    const QString kindOf = type->currentText();
    if (kindOf != AdminSchema::DBTypes::Sqlite && kindOf != AdminSchema::DBTypes::Odbc && user.trimmed().isEmpty()) {
        errorBox(QStringLiteral("msg008"), QStringLiteral("msg062"));
        return;
    }
    db->clear();
    const int panel = local ? 3 : 5;
    bool opened = false;
    if (server->currentText().trimmed().isEmpty()) {
        status(QStringLiteral("msg027"));
    } else {
        const QStringList kind = server->itemData(server->findText(server->currentText())).toStringList();
        const QString realType = kind.size() > 1 && kind.first() == type->currentText() ? kind.at(1) : QString();
        try {
            opened = connections_.OpenTyped(Side, type->currentText(), server->currentText(), user, password, realType);
        } catch (const TAdminError& e) {
            connections_.Connection(Side).SetFirstError({QStringLiteral("-1"), e.Message()});
        }
    }
    if (!opened) {
        setLink(panel, TLink::Offline);
        status(local ? QStringLiteral("msg022") : QStringLiteral("msg026"));
        panels_[9]->setToolTip(connections_.FailureText(Side));
        return;
    }
    setLink(panel, TLink::Online);
    if (local) setPanel(7, server->currentText());
    status(local ? QStringLiteral("msg047") : QStringLiteral("msg032"));
    QStringList names;
    try {
        names = DbCatalogue::Databases(*connections_.Current());
    } catch (const TDbError&) {
        // The list ends where it failed.
    }
    db->addItems(names);
    if (!names.isEmpty()) db->setCurrentIndex(0);
    (local ? ui_->CBLocalDBPassTest : ui_->CBRemoteDBPassTest)->setChecked(!names.isEmpty());
}

void TFrmIniCreator::getTabList(TSide Side) {
    if (ui_->RG_DBSrc->ItemIndex() == 1) {
        try {
            connections_.ReopenCurrentOn((Side == TSide::Local ? ui_->CBSrcDB : ui_->CBDestDB)->currentText());
        } catch (const TDbError& e) {
            generalError(e.Description());
            return;
        }
    }
    QString failure;
    try {
        loadTableList();
    } catch (const std::exception& e) {
        failure = QString::fromStdString(e.what());
    }
    if (ui_->CBTabList->count() > 0) ui_->CBTabList->setCurrentIndex(0);
    nextStep();
    status(QStringLiteral("msg020"));
    if (!failure.isEmpty()) generalError(failure);
}

void TFrmIniCreator::loadTableList() {
    ui_->CBTabList->clear();
    TDbConnection* current = connections_.Current();
    if (!current) throw TDbError(QStringLiteral("-1"), text(QStringLiteral("msg001")));
    ui_->CBTabList->addItems(DbCatalogue::TablesAndViews(*current));
    if (ui_->CBTabList->count() > 0) ui_->CBTabList->setCurrentIndex(0);
}

// ---- the task list

void TFrmIniCreator::loadTaskList() {
    tasks_ = TTaskStore(dm_.ADOCSql()).List();
    taskModel_->removeRows(0, taskModel_->rowCount());
    for (const TTaskRecord& t : std::as_const(tasks_)) {
        QList<QStandardItem*> row;
        for (const QVariant& v : taskRow(t)) {
            auto* item = new QStandardItem;
            item->setData(v, Qt::DisplayRole);
            row << item;
        }
        taskModel_->appendRow(row);
    }
    for (int c = 0; c < int(std::size(kTaskColumns)); ++c) {
        taskModel_->setHeaderData(c, Qt::Horizontal, Qt::AlignCenter, Qt::TextAlignmentRole);
        if (kTaskColumns[c].Width == 0) ui_->DBGAll->hideColumn(c);
        else ui_->DBGAll->setColumnWidth(c, kTaskColumns[c].Width);
    }
    // The titles stay as the texts set them.
    if (!tasks_.isEmpty()) ui_->DBGAll->setCurrentIndex(ui_->DBGAll->model()->index(0, 1));
}

void TFrmIniCreator::loadSelectedTask() {
    const int row = ui_->DBGAll->CurrentSourceRow();
    if (row < 0 || row >= tasks_.size()) return;
    const TTaskRecord& t = tasks_[row];
    currentTask_ = t.Idx;
    ui_->EdtTaskName->setText(t.TaskName);
    ui_->RG_ExecCycle->SetItemIndex(t.ExecType - 1);
    ui_->RG_ExecDirect->SetItemIndex(t.ExecDirect);
    if (ui_->RG_ExecCycle->ItemIndex() >= 0) {
        ui_->EdtDetails->setText(t.ExecType == AdminSchema::ExecTypes::Daily ? QStringLiteral("1440") : t.Details);
        ui_->DtpPlanedDate->setDate(t.ScheduleDT.date());
        ui_->DtpPlanedTime->setTime(t.ScheduleDT.time());
    }
    ui_->RG_IfDeleteDest->SetItemIndex(t.IfDeleteDest);
    const bool inward = t.ExecDirect == AdminSchema::ExecDirects::Inward;
    const QString localTable = inward ? t.DestName : t.SrcName;
    if (ui_->CBTabList->findText(localTable, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        ui_->CBTabList->addItem(localTable);
    ui_->CBTabList->setCurrentText(localTable);
    ui_->EdtRemoteTabName->setText(inward ? t.SrcName : t.DestName);
    for (auto [box, name] : {std::pair{ui_->CBSrcMach, t.LocalDB}, std::pair{ui_->CBDestMach, t.RemoteDB}}) {
        const QSignalBlocker block(box);
        if (box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) box->addItem(name);
        box->setCurrentText(name);
    }
    ui_->RG_sys_UpdSrc->SetItemIndex(t.UpdSrc);
    if (t.UpdSrc == 1 && t.UpdSrcStr.size() > 2) {
        const qsizetype eq = t.UpdSrcStr.indexOf(u'=');
        ui_->CB_UpdSrc_Fld->setCurrentText(t.UpdSrcStr.left(eq).trimmed());
        ui_->Edt_CB_UpdSrc_Val->setText(eq < 0 ? QString() : writeBackValue(t.UpdSrcStr.mid(eq + 1)));
    } else {
        ui_->CB_UpdSrc_Fld->setCurrentText(QString());
        ui_->Edt_CB_UpdSrc_Val->clear();
    }
    updSrcShown();
    ui_->EdtTaskNotes->setText(t.Notes);
}

void TFrmIniCreator::newTask() {
    currentTask_ = 0;
    ui_->EdtTaskName->clear();
    ui_->EdtTaskNotes->clear();
    ui_->RG_ExecCycle->SetItemIndex(0);
    ui_->RG_ExecDirect->SetItemIndex(0);
    ui_->RG_IfDeleteDest->SetItemIndex(0);
    ui_->EdtDetails->clear();
    ui_->DtpPlanedDate->setDate(QDate::currentDate());
    ui_->DtpPlanedTime->setTime(QTime::currentTime());
    if (ui_->CBTabList->count() > 0) ui_->CBTabList->setCurrentIndex(0);
    ui_->EdtRemoteTabName->setText(ui_->CBTabList->currentText());
    ui_->lsvIndexes->clear();
    ui_->lsvFields->clear();
    ui_->RG_sys_UpdSrc->SetItemIndex(0);
    ui_->CB_UpdSrc_Fld->clear();
    ui_->Edt_CB_UpdSrc_Val->clear();
    updSrcShown();
    fieldModel_->removeRows(0, fieldModel_->rowCount());
}

// ---- columns

void TFrmIniCreator::selectTab() {
    TDbConnection* current = connections_.Current();
    if (!current || !current->IsOpen()) {
        status(QStringLiteral("msg001"));
        return;
    }
    // The columns of the task selected in the list start checked.
    QStringList keys, mapped;
    const int row = ui_->DBGAll->CurrentSourceRow();
    if (dm_.IsConnected() && row >= 0 && row < tasks_.size()) {
        try {
            const QList<TFieldRow> rows = TTaskStore(dm_.ADOCSql()).Fields(tasks_[row].Idx);
            for (const TFieldRow& f : rows) {
                mapped << f.From;
                if (f.AsIndex == 1) keys << f.From;
            }
            showFields(rows);
        } catch (const TDbError& e) {
            generalError(e.Description());
            return;
        }
    }
    try {
        const QList<TCatalogueColumn> columns = DbCatalogue::Columns(*current, ui_->CBTabList->currentText());
        fillList(ui_->lsvIndexes, columns, keys);
        {
            const QSignalBlocker block(ui_->lsvFields);
            fillList(ui_->lsvFields, columns, mapped);
        }
        ui_->CB_UpdSrc_Fld->clear();
        wb_.CBVFldName->clear();
        wb_.CBVFldName->addItem(QString());
        wb_.CBTrFlagFldName->clear();
        QStringList names;
        for (const TCatalogueColumn& c : columns) {
            names << c.Name;
            for (QComboBox* box : {ui_->CB_UpdSrc_Fld, wb_.CBVFldName, wb_.CBTrFlagFldName}) box->addItem(c.Name);
        }
        // Marking a row must never overwrite its key: the tracking flag
        // column or nothing, not the first column.
        const QString flag = TWizardTasks::DefaultFlagColumn(names);
        for (QComboBox* box : {ui_->CB_UpdSrc_Fld, wb_.CBTrFlagFldName}) {
            box->setCurrentIndex(box->findText(flag));
            if (box->isEditable()) box->setEditText(flag);
        }
    } catch (const TDbError& e) {
        errorBox(QStringLiteral("msg008"), QStringLiteral("msg010"), TAdminError::OneLine(e.Description()));
        status(QStringLiteral("msg010"));
    }
}

void TFrmIniCreator::setAllChecked(QTreeWidget* List, bool Checked) {
    for (int i = 0; i < List->topLevelItemCount(); ++i)
        List->topLevelItem(i)->setCheckState(0, Checked ? Qt::Checked : Qt::Unchecked);
}

// A key column is always copied: it cannot be unchecked among the columns.
void TFrmIniCreator::keepKeyColumns(int Row) {
    if (keepingKeys_ || !isChecked(ui_->lsvIndexes, Row) || isChecked(ui_->lsvFields, Row)) return;
    keepingKeys_ = true;
    ui_->lsvFields->topLevelItem(Row)->setCheckState(0, Qt::Checked);
    keepingKeys_ = false;
}

void TFrmIniCreator::indexFinish() {
    bool any = false;
    for (int i = 0; i < ui_->lsvIndexes->topLevelItemCount(); ++i) {
        if (!isChecked(ui_->lsvIndexes, i)) continue;
        any = true;
        if (QTreeWidgetItem* f = ui_->lsvFields->topLevelItem(i)) f->setCheckState(0, Qt::Checked);
    }
    if (any)
        nextStep();
    else
        status(QStringLiteral("msg041"));
}

void TFrmIniCreator::updSrcShown() { ui_->GB_sys_UpdSrc->setVisible(ui_->RG_sys_UpdSrc->ItemIndex() == 1); }

// ---- field rows and saving

void TFrmIniCreator::showFields(const QList<TFieldRow>& Rows) {
    fieldModel_->removeRows(0, fieldModel_->rowCount());
    for (const TFieldRow& f : Rows)
        fieldModel_->appendRow({new QStandardItem(f.From), new QStandardItem(f.To), new QStandardItem(f.Type),
                                new QStandardItem(QString::number(f.AsIndex))});
}

void TFrmIniCreator::generate() {
    QList<TFieldRow> rows;
    for (int i = 0; i < ui_->lsvFields->topLevelItemCount(); ++i) {
        if (!isChecked(ui_->lsvFields, i)) continue;
        const QTreeWidgetItem* item = ui_->lsvFields->topLevelItem(i);
        // The daemon builds its statements from these names.
        const QString problem = SqlNames::NameProblem(item->text(0));
        if (!problem.isEmpty()) {
            generalError(problem);
            return;
        }
        rows << TFieldRow{item->text(0), item->text(0), item->text(2), isChecked(ui_->lsvIndexes, i) ? 1 : 0};
    }
    try {
        const TWizardTasks wizard(dm_.ADOCSql());
        wizard.Stage(rows);
        showFields(wizard.Staged());
    } catch (const std::exception& e) {
        generalError(QString::fromStdString(e.what()));
    }
}

bool TFrmIniCreator::validate() {
    const auto fail = [this](QWidget* Page, QWidget* Focus, const char* Key) {
        if (Page) showPage(ui_->PC_Top->indexOf(Page));
        Focus->setFocus();
        status(QLatin1String(Key));
        return false;
    };
    if (Link(1) != TLink::Online) return fail(nullptr, ui_->Btn_ByAdminDB, "msg014");
    if (ui_->EdtTaskName->text().trimmed().isEmpty()) return fail(ui_->TS_BasicAttr, ui_->EdtTaskName, "msg015");
    if (ui_->RG_ExecDirect->ItemIndex() < 0) return fail(ui_->TS_BasicAttr, ui_->RG_ExecDirect, "msg017");
    if (ui_->RG_ExecCycle->ItemIndex() < 0) return fail(ui_->TS_BasicAttr, ui_->RG_ExecCycle, "msg018");
    if (ui_->RG_IfDeleteDest->ItemIndex() < 0) return fail(ui_->TS_BasicAttr, ui_->RG_IfDeleteDest, "msg013");
    bool whole = false;
    ui_->EdtDetails->text().toInt(&whole);
    if (ui_->RG_ExecCycle->ItemIndex() == 0 && !whole) return fail(ui_->TS_BasicAttr, ui_->EdtDetails, "msg019");
    if (ui_->CBDestMach->currentText().trimmed().isEmpty()) return fail(ui_->TS_DB, ui_->CBDestMach, "msg044");
    return true;
}

TTaskRecord TFrmIniCreator::collect() const {
    TTaskRecord t;
    t.Idx = currentTask_;
    t.TaskName = ui_->EdtTaskName->text().trimmed();
    t.ContentType = AdminSchema::ContentTypes::Table;
    t.ExecType = ui_->RG_ExecCycle->ItemIndex() + 1;
    t.Details = ui_->EdtDetails->text();
    t.ScheduleDT = scheduled();
    t.ExecDirect = ui_->RG_ExecDirect->ItemIndex();
    t.IfDeleteDest = ui_->RG_IfDeleteDest->ItemIndex();
    const QString local = ui_->CBTabList->currentText().trimmed(), remote = ui_->EdtRemoteTabName->text().trimmed();
    const bool inward = t.ExecDirect == AdminSchema::ExecDirects::Inward;
    t.SrcName = inward ? remote : local;
    t.DestName = inward ? local : remote;
    t.SubIDX = QStringLiteral("1");
    t.LocalDB = ui_->CBSrcMach->currentText();
    t.RemoteDB = ui_->CBDestMach->currentText();
    t.UpdSrc = qMax(0, ui_->RG_sys_UpdSrc->ItemIndex());
    QString value = ui_->Edt_CB_UpdSrc_Val->text();
    t.UpdSrcStr = t.UpdSrc == 1 ? ui_->CB_UpdSrc_Fld->currentText() + QStringLiteral("='") +
                                      value.replace(u'\'', QStringLiteral("''")) + u'\''
                                : QString();
    t.Notes = ui_->EdtTaskNotes->text();
    return t;
}

void TFrmIniCreator::save2DB() {
    if (!validate()) return;
    const TTaskRecord task = collect();
    // Table and column names go into the daemon's statements: refuse what
    // it could not use, before anything is written.
    QStringList problems;
    for (const QString& table : {task.SrcName, task.DestName})
        if (const QString p = SqlNames::NameProblem(table, true); !p.isEmpty()) problems << p;
    if (task.UpdSrc == 1)
        if (const QString p = SqlNames::NameProblem(ui_->CB_UpdSrc_Fld->currentText()); !p.isEmpty()) problems << p;
    if (const QString p = TaskRules::ModePairProblem(task.IfDeleteDest, QString::number(task.UpdSrc)); !p.isEmpty())
        problems << p;
    try {
        QStringList keys;
        for (const TFieldRow& f : TWizardTasks(dm_.ADOCSql()).Staged())
            if (f.AsIndex == 1) keys << f.From;
        if (const QString p = TaskRules::WriteBackRefusal(QString::number(task.UpdSrc), task.UpdSrcStr, keys).Text();
            !p.isEmpty())
            problems << p;
    } catch (const TDbError& e) {
        problems << e.Description();
    }
    if (!problems.isEmpty()) {
        status(QStringLiteral("msgBadName"));
        generalError(problems.join(u'\n'));
        return;
    }
    try {
        currentTask_ = TWizardTasks(dm_.ADOCSql()).Save(task);
    } catch (const std::exception& e) {
        status(QStringLiteral("msgSaveFailed"));
        errorBox(QStringLiteral("msg008"), QStringLiteral("msgSaveFailed"), TAdminError::OneLine(QString::fromStdString(e.what())));
        return;
    }
    status(QStringLiteral("msg033"));
    try {
        loadTaskList();
        for (int r = 0; r < tasks_.size(); ++r)
            if (tasks_[r].Idx == currentTask_) {
                const QModelIndex shown = qobject_cast<QSortFilterProxyModel*>(ui_->DBGAll->model())
                                              ->mapFromSource(taskModel_->index(r, 1));
                ui_->DBGAll->setCurrentIndex(shown);
            }
        showFields(TTaskStore(dm_.ADOCSql()).Fields(currentTask_));
    } catch (const std::exception& e) {
        generalError(QString::fromStdString(e.what()));
    }
}

QDateTime TFrmIniCreator::scheduled() const {
    const QTime time = ui_->DtpPlanedTime->time();
    return QDateTime(ui_->DtpPlanedDate->date(), QTime(time.hour(), time.minute(), time.second()));
}

bool TFrmIniCreator::confirmed(const QString& CaptionKey, const QString& TextKey) {
    return Messages::ShowText(this, text(TextKey), text(CaptionKey), QMessageBox::Question,
                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// ---- the task table as a whole

void TFrmIniCreator::deleteTask() {
    if (!confirmed(QStringLiteral("msg038"), QStringLiteral("msg040")) || !dm_.IsConnected()) return;
    const int row = ui_->DBGAll->CurrentSourceRow();
    try {
        if (row < 0 || row >= tasks_.size()) throw TAdminError(text(QStringLiteral("msgNoTask")));
        TTaskStore(dm_.ADOCSql()).Delete(tasks_[row].Idx);
    } catch (const std::exception& e) {
        status(QStringLiteral("msgDeleteFailed"));
        errorBox(QStringLiteral("msg008"), QStringLiteral("msgDeleteFailed"), TAdminError::OneLine(QString::fromStdString(e.what())));
        return;
    }
    currentTask_ = 0;
    status(QStringLiteral("msg036"));
    try {
        loadTaskList();
    } catch (const std::exception& e) {
        generalError(QString::fromStdString(e.what()));
    }
}

// The two dump files in the user's files folder, each replaced.
void TFrmIniCreator::dumpTasks() {
    if (!dm_.IsConnected()) {
        status(QStringLiteral("msg014"));
        return;
    }
    const QString folder = TTool::UserFilesFolder(dm_.SettingsFolder());
    try {
        const QList<TDumpedTask> tasks = TTaskDump(dm_.ADOCSql()).Read();
        TTaskDump::WriteFile(QDir(folder).filePath(TTaskDump::TasksFile), TTaskDump::TasksText(tasks));
        TTaskDump::WriteFile(QDir(folder).filePath(TTaskDump::FieldsFile), TTaskDump::FieldsText(tasks));
    } catch (const std::exception& e) {
        status(QStringLiteral("msgDumpFailed"));
        errorBox(QStringLiteral("msg008"), QStringLiteral("msgDumpFailed"), TAdminError::OneLine(QString::fromStdString(e.what())));
        return;
    }
    status(QStringLiteral("msg035"));
    Messages::ShowText(this, text(QStringLiteral("msg037")) + QStringLiteral("\r\n") +
                                 TLanguage::FillPlaceholders(text(QStringLiteral("msgDumpFolder")), {folder}) +
                                 QStringLiteral("\r\n") + text(QStringLiteral("msg028")),
                       text(QStringLiteral("msg035")), QMessageBox::NoIcon);
}

void TFrmIniCreator::batchCreate() {
    if (!confirmed(QStringLiteral("msg029"), QStringLiteral("msg039"))) return;
    TDbConnection& remote = connections_.Connection(TSide::Remote);
    TDbConnection& source = remote.IsOpen() && wb_.RG_AssDB->ItemIndex() == 1 ? remote : connections_.Connection(TSide::Local);
    TDbConnection* current = connections_.Current();
    if (!dm_.IsConnected() || !current || !current->IsOpen() || !source.IsOpen()) {
        Messages::ShowText(this, text(QStringLiteral("msg031")), text(QStringLiteral("msg007")), QMessageBox::NoIcon);
        return;
    }
    TBatchSettings settings;
    settings.ExecType = ui_->RG_ExecCycle->ItemIndex() + 1;
    settings.Details = ui_->EdtDetails->text();
    settings.ScheduleDT = scheduled();
    settings.ExecDirect = ui_->RG_ExecDirect->ItemIndex();
    settings.IfDeleteDest = ui_->RG_IfDeleteDest->ItemIndex();
    settings.LocalDB = ui_->CBSrcMach->currentText();
    settings.RemoteDB = ui_->CBDestMach->currentText();
    settings.NotesBefore = text(QStringLiteral("msg049"));
    settings.NotesAfter = text(QStringLiteral("msg050"));
    QString failure;
    TBatchOutcome outcome;
    try {
        outcome = TBatchTaskCreator(dm_.ADOCSql(), source).Create(settings);
    } catch (const std::exception& e) {
        failure = QString::fromStdString(e.what());
    }
    try {
        loadTaskList();
    } catch (const std::exception& e) {
        failure += u'\n' + QString::fromStdString(e.what());
    }
    if (!failure.trimmed().isEmpty()) {
        generalError(failure.trimmed());
        return;
    }
    QString body = text(QStringLiteral("msg051"));
    if (!outcome.Skipped.isEmpty()) body += u'\n' + text(QStringLiteral("msgBatchSkipped")) + u'\n' + outcome.Skipped.join(u'\n');
    Messages::ShowText(this, body, text(QStringLiteral("msg052")), QMessageBox::Information);
}

// ---- the script workbench

// The local connection for item 0 of the target choice, else the remote one;
// nullptr (and the status says so) when it is not open.
TDbConnection* TFrmIniCreator::workbenchTarget() {
    TDbConnection& target = connections_.Connection(wb_.RG_AssDB->ItemIndex() == 0 ? TSide::Local : TSide::Remote);
    if (target.IsOpen()) return &target;
    status(QStringLiteral("msg001"));
    return nullptr;
}

void TFrmIniCreator::installProcedures() {
    TDbConnection* target = workbenchTarget();
    if (!target) return;
    QStringList failed;
    try {
        failed = TScriptWorkbench(*target).Install();
    } catch (const std::exception& e) {
        generalError(QString::fromStdString(e.what()));
        return;
    }
    for (const QString& f : std::as_const(failed)) errorBox(QStringLiteral("msg008"), QStringLiteral("msg045"), f);
    status(QStringLiteral("msg043"));
}

void TFrmIniCreator::generateScripts() {
    TDbConnection* target = workbenchTarget();
    if (!target) return;
    const auto filled = [](std::initializer_list<QString> Texts) {
        return std::all_of(Texts.begin(), Texts.end(), [](const QString& T) { return !T.isEmpty(); });
    };
    const auto flag = [](const QCheckBox* Box) { return Box->isChecked() ? 1 : 0; };
    const TWorkbenchControls& c = wb_;
    std::function<TScripts(const TScriptWorkbench&)> call;
    bool complete = false;
    switch (ui_->PC_TVCT->currentIndex()) {
    case 0: {
        const TCreateTabArgs a{c.EdtASrcTabName->text(), c.EdtADestTabName->text()};
        complete = filled({a.SrcTabName, a.DestTabName});
        call = [a](const TScriptWorkbench& W) { return W.Table(a); };
        break;
    }
    case 1: {
        const TCreateViewArgs a{c.EdtVTabName->text(), c.EdtVViewName->text(), c.CBVFldName->currentText(),
                                c.EdtVFldVal->text(), flag(c.CboVIfNull)};
        complete = filled({a.TabName, a.ViewName});
        call = [a](const TScriptWorkbench& W) { return W.View(a); };
        break;
    }
    case 2: {
        const TAddColumnArgs a{c.EdtCSrcTabName->text(), c.EdtCNewFldName->text(), c.CBCNewFldType->currentText(),
                               c.EdtCNewFldLength->text(), flag(c.CBoCIfNULL), c.EdtCNewFldDef->text(),
                               c.EdtCNewFldDesc->text()};
        complete = filled({a.SrcTabName, a.NewFldName, a.NewFldType}) &&
                   (a.NewFldType != QLatin1String("int") || !a.NewFldDef.isEmpty() || a.IfNULL == 1);
        call = [a](const TScriptWorkbench& W) { return W.Column(a); };
        break;
    }
    default: {
        const int kind = c.RGTrType->ItemIndex();
        if (kind == 2) {
            const TFlagTriggerArgs a{c.EdtTrTabName->text(), c.EdtTrTrName->text(), c.CBTrFlagFldName->currentText(),
                                     c.EdtTrFlagFldVal->text(), flag(c.CbTrFlagFldNULL)};
            complete = filled({a.SrcTabName, a.TriggerName, a.FlagFldName});
            call = [a](const TScriptWorkbench& W) { return W.TriggerU(a); };
        } else if (kind >= 0) {
            const TCopyTriggerArgs a{c.EdtTrTabName->text(), c.EdtTrTrName->text(), c.EdtTrSpecTN->text(),
                                     flag(c.CbCopyIden)};
            complete = filled({a.SrcTabName, a.TriggerName, a.CopyTabName});
            call = [a, kind](const TScriptWorkbench& W) { return kind == 0 ? W.TriggerIU(a) : W.TriggerD(a); };
        }
    }
    }
    if (!complete) {
        status(QStringLiteral("msg004"));
        return;
    }
    TScripts scripts;
    try {
        scripts = call(TScriptWorkbench(*target));
    } catch (const std::exception& e) {
        generalError(QString::fromStdString(e.what()));
        return;
    }
    c.mmSQLDrop->setPlainText(scripts.Drop);
    c.mmSQLCreate->setPlainText(scripts.Create);
    status(QStringLiteral("msg005"));
    // A refused input gives empty scripts; the reason goes to the status bar.
    if (scripts.ErrNo != 0) setPanel(9, scripts.Error);
}

void TFrmIniCreator::executeScripts() {
    TDbConnection* target = workbenchTarget();
    if (!target) return;
    try {
        TScriptWorkbench(*target).Execute(wb_.mmSQLDrop->toPlainText(), wb_.mmSQLCreate->toPlainText(),
                                          wb_.RG_IfExecDrop->ItemIndex() == 0);
    } catch (const std::exception& e) {
        errorBox(QStringLiteral("msg008"), QStringLiteral("msgExecFailed"), TAdminError::OneLine(QString::fromStdString(e.what())));
    }
}

void TFrmIniCreator::saveScripts() {
    QString path = QFileDialog::getSaveFileName(this, text(QStringLiteral("msg003")),
                                                QDir(dm_.SettingsFolder()).filePath(ui_->EdtRemoteTabName->text()),
                                                text(QStringLiteral("msg046")));
    if (path.isEmpty()) return;
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".sql");
    try {
        TScriptWorkbench::Save(path, wb_.mmSQLDrop->toPlainText(), wb_.mmSQLCreate->toPlainText());
    } catch (const std::exception& e) {
        errorBox(QStringLiteral("msg008"), QStringLiteral("msgSaveScriptsFailed"), QString::fromStdString(e.what()));
        return;
    }
    Messages::ShowText(this, text(QStringLiteral("msg011")) + u'\n' + path, text(QStringLiteral("msg042")),
                       QMessageBox::Information);
    status(QStringLiteral("msg011"));
}

// Names proposed for the active object page, only into empty boxes.
void TFrmIniCreator::proposeNames() {
    const QString table = ui_->CBTabList->currentText();
    const auto propose = [](QLineEdit* Box, const QString& Name) {
        if (Box->text().isEmpty()) Box->setText(Name);
    };
    switch (ui_->PC_TVCT->currentIndex()) {
    case 0:
        propose(wb_.EdtASrcTabName, table);
        propose(wb_.EdtADestTabName, ui_->EdtRemoteTabName->text());
        break;
    case 1:
        propose(wb_.EdtVTabName, table);
        propose(wb_.EdtVViewName, QStringLiteral("HVV_") + table);
        break;
    case 2:
        propose(wb_.EdtCSrcTabName, table);
        if (wb_.CBCNewFldType->currentIndex() < 0) wb_.CBCNewFldType->setCurrentIndex(0);
        break;
    default: {
        propose(wb_.EdtTrTabName, table);
        // No kind chosen yet: the delete trigger, which copies the key of
        // each deleted row.
        if (wb_.RGTrType->ItemIndex() < 0) {
            wb_.RGTrType->SetItemIndex(1);
            showTriggerControls(true);
        }
        const int kind = wb_.RGTrType->ItemIndex();
        if (kind < 0) break;
        propose(wb_.EdtTrTrName, triggerPrefix(kind) + table);
        if (kind == 2) wb_.EdtTrSpecTN->clear();
        else propose(wb_.EdtTrSpecTN, copyTablePrefix(kind) + table);
    }
    }
}

void TFrmIniCreator::tableUse(int Item) {
    wb_.EdtADestTabName->setText(copyTablePrefix(Item) + ui_->CBTabList->currentText());
}

void TFrmIniCreator::triggerKind(int Kind) {
    const QString table = ui_->CBTabList->currentText();
    wb_.EdtTrTrName->setText(triggerPrefix(Kind) + table);
    wb_.EdtTrSpecTN->setText(Kind == 2 ? QString() : copyTablePrefix(Kind) + table);
    showTriggerControls(Kind != 2);
}

void TFrmIniCreator::showTriggerControls(bool Copy) {
    for (QWidget* w : std::initializer_list<QWidget*>{wb_.lblSpecTabName, wb_.EdtTrSpecTN, wb_.CbCopyIden})
        w->setVisible(Copy);
    for (QWidget* w : std::initializer_list<QWidget*>{wb_.lblFlagFld, wb_.CBTrFlagFldName, wb_.lblFlagFldValue,
                                                       wb_.EdtTrFlagFldVal, wb_.CbTrFlagFldNULL})
        w->setVisible(!Copy);
}
