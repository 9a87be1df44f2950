/*
 * Lets the user prepare a whole source database for change-based sync in one run. On each
 * non-spontaneous show the dialog fills the two connection lists and restores the remembered
 * options. btnExecuteClick reads the widgets into a TAutoTaskOptions, stores and checks it, and
 * calls run(). run() asks every confirmation before anything changes, then drops old objects,
 * resets tasks or empties scripts as chosen. prepareTables then prepares the tables one at a time
 * under a progress window. A TAdminError or TDbError becomes a problem text, and the started flag
 * decides whether showNotRun or showOutcome reports the run.
 */
#include "UAutoTaskDef.h"

#include "AdminSchema.h"
#include "Messages.h"
#include "Tool.h"
#include "UDM_BM.h"
#include "admin/AdminError.h"
#include "db/DbError.h"
#include "ui_UAutoTaskDef.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QCheckBox>
#include <QDir>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QRadioButton>
#include <QShowEvent>

namespace {

// kNotice captions warnings and outcome boxes; kQuestion captions every yes/no box that ask()
// shows.
const QString kNotice = QStringLiteral("系统提示");
const QString kQuestion = QStringLiteral("操作提示");
// Shown when neither "write SQL" nor "execute SQL" is checked; btnExecuteClick then returns before
// the options are stored.
const QString kChooseOne = QStringLiteral("记录SQL脚本，执行SQL，两者至少选一个！");
// Asked only when the drop script file already exists; Yes is the default button.
const QString kRunOldDrop = QStringLiteral("以前的专用脚本已经存在。\n"
                                           "一般情况下，需要执行其中的删除脚本，删除已经存在的专用Objects。\n"
                                           "是否执行？");
// %1 is the script folder with native separators; asked only when scripts are written, with No as
// the default.
const QString kOverwrite = QStringLiteral("您选择了“保存脚本”。\n"
                                          "继续执行将覆盖原有脚本。\n"
                                          "脚本位置：%1 文件夹。\n"
                                          "请根据必要对原有脚本进行备份。\n"
                                          "是否继续？按“是”继续，按“否”停止，不做任何更改。");
// Asked only when the scripts are executed; No is the default, so Enter keeps the existing task
// data.
const QString kResetTasks = QStringLiteral("您选择了“执行脚本”。\n"
                                           "您可以选择保留，或删除原有的同步任务数据。\n"
                                           "如选择删除，请根据必要对原库进行备份。\n"
                                           "是否删除？删除，请按“是”。");
// The last question; a No here still returns before Started is set.
const QString kTakesMinutes = QStringLiteral("操作将占用几分钟时间，请耐心等候...\n是否继续？");
// kDone is used when run() finished and no table was skipped; kProblems covers every other started
// run.
const QString kDone = QStringLiteral("操作完成！请查看执行日志（如果有的话）");
const QString kProblems = QStringLiteral("操作完成，但是有问题！请查看执行日志（如果有的话）");
// Before the first step nothing was made: the run was declined or refused.
const QString kCancelled = QStringLiteral("操作已取消，未做任何更改。");
// A blank line and the problem text follow it when a check or an early step threw.
const QString kNotRun = QStringLiteral("操作未执行，未做任何更改！");
// The window speaks Chinese only, as its other texts do.
const QString kStopped = QStringLiteral("在表 %1 之前停止；此前的表已经处理完毕。");
// %1 is the comma-joined names of the created tasks whose HasKey is false.
const QString kUnkeyed = QStringLiteral("以下同步任务没有关键字段（设置之前不会执行）：%1");
// The tables that got nothing (names the daemon cannot write), with the reasons.
const QString kSkipped = QStringLiteral("以下表已跳过（未生成任何对象和任务）：");

// Button ids are list positions, so the first item is 0; checkedId() gives -1 while none is
// checked. The group's parent is the dialog, which deletes it.
QButtonGroup* radioGroup(QWidget* Parent, const QList<QRadioButton*>& Items) {
    auto* group = new QButtonGroup(Parent);
    for (int i = 0; i < Items.size(); ++i) group->addButton(Items.at(i), i);
    return group;
}

// A remembered index that no item has leaves the group as it is.
void check(QButtonGroup* Group, int Id) {
    // button() returns null for an id the group lacks, e.g. -1, or 2 in a two-item group.
    if (QAbstractButton* b = Group->button(Id)) b->setChecked(true);
}

}  // namespace

// The button groups turn each radio set into one integer for options() and showOptions().
TfrmAutoTaskDef::TfrmAutoTaskDef(TDM_BM& DM, QWidget* Parent)
    : QDialog(Parent), dm_(DM), ui_(std::make_unique<Ui::FrmAutoTaskDef>()) {
    ui_->setupUi(this);
    execMode_ = radioGroup(this, {ui_->rgExecMode0, ui_->rgExecMode1});
    conflicts_ = radioGroup(this, {ui_->rgConflicts0, ui_->rgConflicts1});
    execCycle_ = radioGroup(this, {ui_->RG_ExecCycle0, ui_->RG_ExecCycle1, ui_->RG_ExecCycle2});
    execDirect_ = radioGroup(this, {ui_->RG_ExecDirect0, ui_->RG_ExecDirect1});
    // Input methods are off for the details, prefix and postfix boxes, so typed keys go in
    // directly without composition.
    for (QLineEdit* box : {ui_->EdtDetails, ui_->edtPrefix, ui_->edtPostfix})
        box->setAttribute(Qt::WA_InputMethodEnabled, false);
    connect(ui_->btnExecute, &QPushButton::clicked, this, &TfrmAutoTaskDef::btnExecuteClick);
    // Exit rejects the dialog, leaving it without a run.
    connect(ui_->btnExit, &QPushButton::clicked, this, &QDialog::reject);
    // The options scroll on a short screen and are never cut at the side.
    ui_->BodyScroll->setMinimumWidth(ui_->Body->sizeHint().width() +
                                     style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

TfrmAutoTaskDef::~TfrmAutoTaskDef() = default;

QString TfrmAutoTaskDef::Folder() const { return TTool::UserFilesFolder(dm_.SettingsFolder()); }

// Spontaneous shows come from the window system, e.g. restoring from minimised; these neither
// resize nor refill the lists.
void TfrmAutoTaskDef::showEvent(QShowEvent* Event) {
    if (!Event->spontaneous() && !sized_) {
        // As tall as the options need, up to the screen less a title bar.
        constexpr int kTitleBar = 40;
        const QMargins margins = layout()->contentsMargins();
        // For example, body 700, spacing 6, button 30 and margins 9+9 give 754. With 768 available
        // it becomes min(754, 728) = 728, and the scroll area takes the rest.
        const int wanted = ui_->Body->sizeHint().height() + layout()->spacing() + ui_->btnExecute->sizeHint().height() +
                           margins.top() + margins.bottom();
        resize(width(), qMin(wanted, screen()->availableGeometry().height() - kTitleBar));
        sized_ = true;
    }
    QDialog::showEvent(Event);
    // FormShow runs after the base show on every exec(), so the lists reflect the connections as
    // they are now.
    if (!Event->spontaneous()) FormShow();
}

// The lists are filled before showOptions, so remembered indexes can be checked against their
// counts.
void TfrmAutoTaskDef::FormShow() {
    const auto fill = [this](QComboBox* List, int RecType) {
        List->clear();
        try {
            // The connection names come from the admin connection, filtered by record type.
            List->addItems(TAutoTaskCreator::ConnectionNames(dm_.ADOCSql(), RecType));
        } catch (const TDbError&) {
            // Unconnected: the lists stay empty and a run says which is missing.
        }
    };
    fill(ui_->CBSrcMach, AdminSchema::RecTypes::Local);
    fill(ui_->CBDestMach, AdminSchema::RecTypes::Remote);
    showOptions(TAutoTaskOptions::Remembered(dm_.Common()));
    for (QComboBox* list : {ui_->CBSrcMach, ui_->CBDestMach})
        if (list->count() > 0 && list->currentIndex() < 0) list->setCurrentIndex(0);
}

void TfrmAutoTaskDef::showOptions(const TAutoTaskOptions& O) {
    // An index at or past the count sets -1 (no selection). For example, DestMach 3 with two
    // entries gives -1, and FormShow then picks entry 0.
    ui_->CBDestMach->setCurrentIndex(O.DestMach < ui_->CBDestMach->count() ? O.DestMach : -1);
    ui_->CBSrcMach->setCurrentIndex(O.SrcMach < ui_->CBSrcMach->count() ? O.SrcMach : -1);
    ui_->cbxFolderOverride->setChecked(O.FolderOverride);
    ui_->cbxSQLSetIdentityInsertOn->setChecked(O.SQLSetIdentityInsertOn);
    ui_->cbxWrLog->setChecked(O.WrLog);
    ui_->cbxWrSQL->setChecked(O.WrSQL);
    ui_->cbxExecSQL->setChecked(O.ExecSQL);
    ui_->cbxSynced->setChecked(O.Synced);
    ui_->EdtDetails->setText(O.Details);
    ui_->edtPostfix->setText(O.Postfix);
    ui_->edtPrefix->setText(O.Prefix);
    check(execCycle_, O.ExecCycle);
    check(execDirect_, O.ExecDirect);
    check(execMode_, O.ExecMode);
    // The conflict choice is stored as a bool, so it always maps to id 0 or 1; both exist, so it
    // needs no fallback.
    check(conflicts_, O.StopOnConflict ? 1 : 0);
    // A remembered index that no item has leaves the default.
    if (!execCycle_->checkedButton()) check(execCycle_, TAutoTaskOptions().ExecCycle);
    if (!execDirect_->checkedButton()) check(execDirect_, TAutoTaskOptions().ExecDirect);
    if (!execMode_->checkedButton()) check(execMode_, TAutoTaskOptions().ExecMode);
}

// Both the index and the text of each list are taken: the index restores the selection next time,
// and the text names the connection.
TAutoTaskOptions TfrmAutoTaskDef::options() const {
    TAutoTaskOptions o;
    o.DestMach = ui_->CBDestMach->currentIndex();
    o.SrcMach = ui_->CBSrcMach->currentIndex();
    o.LocalName = ui_->CBSrcMach->currentText();
    o.RemoteName = ui_->CBDestMach->currentText();
    o.FolderOverride = ui_->cbxFolderOverride->isChecked();
    o.SQLSetIdentityInsertOn = ui_->cbxSQLSetIdentityInsertOn->isChecked();
    o.WrLog = ui_->cbxWrLog->isChecked();
    o.WrSQL = ui_->cbxWrSQL->isChecked();
    o.ExecSQL = ui_->cbxExecSQL->isChecked();
    o.Synced = ui_->cbxSynced->isChecked();
    o.Details = ui_->EdtDetails->text();
    o.Postfix = ui_->edtPostfix->text();
    o.Prefix = ui_->edtPrefix->text();
    o.ExecCycle = execCycle_->checkedId();
    o.ExecDirect = execDirect_->checkedId();
    o.ExecMode = execMode_->checkedId();
    // A group with nothing checked gives -1, which reads as false here.
    o.StopOnConflict = conflicts_->checkedId() == 1;
    return o;
}

// True only for Yes; closing the box counts as No. Default sets the button Enter presses.
bool TfrmAutoTaskDef::ask(const QString& Text, QMessageBox::StandardButton Default) {
    return Messages::ShowText(this, Text, kQuestion, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                              Default) == QMessageBox::Yes;
}

void TfrmAutoTaskDef::btnExecuteClick() {
    const TAutoTaskOptions o = options();
    if (!o.WrSQL && !o.ExecSQL) {
        Messages::ShowText(this, kChooseOne, kNotice, QMessageBox::Warning);
        return;
    }
    bool started = false, done = false;
    QString problem;
    QList<TCreatedTask> created;
    // The creator is built outside the try, so its Skipped() list can still be reported after a
    // failure.
    TAutoTaskCreator creator(dm_.ADOCSql(), dm_.Common(), Folder());
    try {
        // Options are stored before Check, so even refused options come back on the next open.
        o.Remember(dm_.Common());
        TAutoTaskCreator::Check(o);
        // done is true only when run() returns normally; a throw leaves it false and the catch
        // fills problem.
        done = run(creator, o, created, started);
    } catch (const TAdminError& e) {
        problem = e.Message();
    } catch (const TDbError& e) {
        problem = TAdminError::OneLine(e.Description());
    }
    // Not started means either a question got No (problem empty) or a throw came before every
    // question was answered.
    if (!started) {
        showNotRun(problem);
        return;
    }
    // A throw after Started, such as Stop or a failing step, arrives here with done false and a
    // problem text.
    showOutcome(done && creator.Skipped().isEmpty(), problem, created, creator.Skipped());
}

void TfrmAutoTaskDef::showNotRun(const QString& Problem) {
    if (Problem.isEmpty()) {
        Messages::ShowText(this, kCancelled, kNotice, QMessageBox::Information);
        return;
    }
    Messages::ShowText(this, kNotRun + QStringLiteral("\n\n") + Problem, kNotice, QMessageBox::Warning);
}

bool TfrmAutoTaskDef::run(TAutoTaskCreator& C, const TAutoTaskOptions& O, QList<TCreatedTask>& Created,
                          bool& Started) {
    // These steps change nothing in the database, so a throw here still ends in showNotRun.
    C.MakeScriptFolder();
    C.OpenSource(O);
    C.SourceTables(); // a source that cannot list its tables fails before any question
    // Every question comes before anything is done, so that a No changes nothing.
    const bool dropOld = QFile::exists(C.DropScriptFile()) && ask(kRunOldDrop, QMessageBox::Yes);
    // The scripts' folder as it is: the user's files folder when installed.
    if (O.WrSQL && !ask(kOverwrite.arg(QDir::toNativeSeparators(C.ScriptFolder())), QMessageBox::No)) return false;
    // The reset answer is only recorded here; the reset itself waits until every question is
    // answered.
    const bool reset = O.ExecSQL && ask(kResetTasks, QMessageBox::No);
    if (O.ExecSQL && !ask(kTakesMinutes, QMessageBox::Yes)) return false;
    // Set after the last question and before the first change; from here on, a throw is reported
    // by showOutcome.
    Started = true;
    if (dropOld) {
        try {
            C.RunDropScript();
        } catch (const TAdminError&) {
            // Logged; pending changes keep the objects, which preparing again
            // brings up to date.
        }
    }
    // Task tables are reset after the drop and before any table is prepared.
    if (reset) C.ResetTaskTables();
    // Existing scripts are emptied only when scripts are written, so a run that only executes
    // keeps them.
    if (O.WrSQL) C.EmptyScriptFiles();
    // Listed again: the drop script may have removed some.
    prepareTables(C, O, C.SourceTables(), Created);
    return true;
}

// Tables already prepared stay in Created when a later table throws, so the outcome still lists
// their unkeyed tasks.
void TfrmAutoTaskDef::prepareTables(TAutoTaskCreator& C, const TAutoTaskOptions& O, const QStringList& Tables,
                                    QList<TCreatedTask>& Created) {
    QProgressDialog progress(this);
    progress.setObjectName(QStringLiteral("progress"));
    progress.setWindowTitle(windowTitle());
    progress.setCancelButtonText(QStringLiteral("停止"));
    // The range has one step per table; the final setValue to the maximum ends the progress
    // window.
    progress.setRange(0, int(Tables.size()));
    // A minimum duration of zero shows the window at once instead of after a delay.
    progress.setMinimumDuration(0);
    // Window-modal: it blocks this dialog while processEvents still delivers the Stop click.
    progress.setWindowModality(Qt::WindowModal);
    for (int i = 0; i < Tables.size(); ++i) {
        // For example, the third of ten tables named Orders shows "Orders (3/10)".
        progress.setLabelText(QStringLiteral("%1 (%2/%3)").arg(Tables.at(i)).arg(i + 1).arg(Tables.size()));
        progress.setValue(i);
        QCoreApplication::processEvents(); // Stop is seen between two tables
        // The check comes before Prepare, so kStopped names the first table left unprepared.
        if (progress.wasCanceled())
            throw TAdminError(kStopped.arg(Tables.at(i)));
        // Each call gets a one-table list, so Stop can end the run between tables.
        Created += C.Prepare(O, {Tables.at(i)});
    }
    progress.setValue(int(Tables.size()));
}

// The lines are the headline, then optionally a blank line and the problem, then the skipped
// heading with one "table: reason" line each, then the unkeyed task names.
void TfrmAutoTaskDef::showOutcome(bool Done, const QString& Problem, const QList<TCreatedTask>& Created,
                                  const QList<TSkippedTable>& Skipped) {
    QStringList lines = {Done ? kDone : kProblems};
    if (!Problem.isEmpty()) lines << QString() << Problem;
    if (!Skipped.isEmpty()) lines << QString() << kSkipped;
    for (const TSkippedTable& s : Skipped) lines << s.Table + QStringLiteral(": ") + s.Reason;
    QStringList unkeyed;
    for (const TCreatedTask& c : Created)
        if (!c.HasKey) unkeyed << c.Name;
    if (!unkeyed.isEmpty())
        lines << QString()
              << kUnkeyed.arg(unkeyed.join(QStringLiteral(", ")));
    // The icon is Information only when Done; otherwise it is a warning.
    Messages::ShowText(this, lines.join(u'\n'), kNotice, Done ? QMessageBox::Information : QMessageBox::Warning);
}
