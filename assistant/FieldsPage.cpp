/*
 * Builds, checks and saves a task with its field rows. generate turns the checked rows of
 * lsvFields into field rows, stages them through TWizardTasks and shows the staged rows in the
 * DBGFldIdx grid. save2DB validates the form, collects a TTaskRecord and refuses bad names and
 * mode pairs. It then saves, reloads the task list and reselects the saved task. The grid's model
 * belongs to the page and gets its titles from applyTexts.
 */
#include "FieldsPage.h"

#include "AdminSchema.h"
#include "ColumnsPage.h"
#include "RadioGroup.h"
#include "TaskListPage.h"
#include "WindowTexts.h"
#include "admin/AdminError.h"
#include "admin/TaskRules.h"
#include "admin/WizardTasks.h"
#include "db/SqlNames.h"
#include "ui_UIniCreator.h"

#include <QStandardItemModel>
#include <QTreeWidget>

namespace {

// Grid header keys with default texts, in column order; their count sets the model's column count.
const TTextKey kFieldTitles[] = {{QStringLiteral("DBGFldIdx_0"), QStringLiteral("Src Field")},
                                 {QStringLiteral("DBGFldIdx_1"), QStringLiteral("Dest Field")},
                                 {QStringLiteral("DBGFldIdx_2"), QStringLiteral("Type")},
                                 {QStringLiteral("DBGFldIdx_3"), QStringLiteral("AsIndex")}};

}  // namespace

TFieldsPage::TFieldsPage(TFrmIniCreator& Window)
    : TIniCreatorPage(Window), fieldModel_(new QStandardItemModel(0, int(std::size(kFieldTitles)), this)) {
    ui_->DBGFldIdx->setModel(fieldModel_);
}

void TFieldsPage::applyTexts(const TLanguage& Language) {
    TWindowTexts fieldGrid(Language);
    for (int c = 0; c < int(std::size(kFieldTitles)); ++c)
        fieldGrid.Step([this, c, &Language] { fieldModel_->setHeaderData(c, Qt::Horizontal, kFieldTitles[c].In(Language)); });
    fieldGrid.Apply();
}

void TFieldsPage::showFields(const QList<TFieldRow>& Rows) {
    // All old rows are removed first, so the grid shows exactly Rows.
    fieldModel_->removeRows(0, fieldModel_->rowCount());
    for (const TFieldRow& f : Rows)
        fieldModel_->appendRow({new QStandardItem(f.From), new QStandardItem(f.To), new QStandardItem(f.Type),
                                new QStandardItem(QString::number(f.AsIndex))});
}

void TFieldsPage::generate() {
    QList<TFieldRow> rows;
    for (int i = 0; i < ui_->lsvFields->topLevelItemCount(); ++i) {
        if (!TColumnsPage::isChecked(ui_->lsvFields, i)) continue;
        const QTreeWidgetItem* item = ui_->lsvFields->topLevelItem(i);
        // The daemon builds its statements from these names.
        const QString problem = SqlNames::NameProblem(item->text(0));
        // The first bad name stops generation before anything is staged.
        if (!problem.isEmpty()) {
            w_.generalError(problem);
            return;
        }
        // Source and destination are both the column name. AsIndex is 1 when row i of lsvIndexes,
        // the same column, is checked.
        rows << TFieldRow{item->text(0), item->text(0), item->text(2), TColumnsPage::isChecked(ui_->lsvIndexes, i) ? 1 : 0};
    }
    try {
        const TWizardTasks wizard(dm_.ADOCSql());
        wizard.Stage(rows);
        // The grid shows what the stage holds, read back after staging.
        showFields(wizard.Staged());
    } catch (const std::exception& e) {
        w_.generalError(QString::fromStdString(e.what()));
    }
}

bool TFieldsPage::validate() {
    // Each failure shows the control's page if one is given, focuses the control, puts the key in
    // the status bar and returns false, so the first failing check wins.
    const auto fail = [this](QWidget* Page, QWidget* Focus, const char* Key) {
        if (Page) w_.showPage(ui_->PC_Top->indexOf(Page));
        Focus->setFocus();
        w_.status(QLatin1String(Key));
        return false;
    };
    if (w_.Link(1) != TFrmIniCreator::TLink::Online) return fail(nullptr, ui_->Btn_ByAdminDB, "msg014");
    if (ui_->EdtTaskName->text().trimmed().isEmpty()) return fail(ui_->TS_BasicAttr, ui_->EdtTaskName, "msg015");
    if (ui_->RG_ExecDirect->ItemIndex() < 0) return fail(ui_->TS_BasicAttr, ui_->RG_ExecDirect, "msg017");
    if (ui_->RG_ExecCycle->ItemIndex() < 0) return fail(ui_->TS_BasicAttr, ui_->RG_ExecCycle, "msg018");
    if (ui_->RG_IfDeleteDest->ItemIndex() < 0) return fail(ui_->TS_BasicAttr, ui_->RG_IfDeleteDest, "msg013");
    bool whole = false;
    // EdtDetails must be a whole number only for the first cycle choice: "10" passes, while "1.5"
    // or an empty text fails.
    ui_->EdtDetails->text().toInt(&whole);
    if (ui_->RG_ExecCycle->ItemIndex() == 0 && !whole) return fail(ui_->TS_BasicAttr, ui_->EdtDetails, "msg019");
    if (ui_->CBDestMach->currentText().trimmed().isEmpty()) return fail(ui_->TS_DB, ui_->CBDestMach, "msg044");
    return true;
}

TTaskRecord TFieldsPage::collect() const {
    TTaskRecord t;
    t.Idx = w_.tasksPage().currentTask();
    t.TaskName = ui_->EdtTaskName->text().trimmed();
    t.ContentType = AdminSchema::ContentTypes::Table;
    // ExecType counts from 1, the radio index from 0.
    t.ExecType = ui_->RG_ExecCycle->ItemIndex() + 1;
    t.Details = ui_->EdtDetails->text();
    t.ScheduleDT = scheduled();
    t.ExecDirect = ui_->RG_ExecDirect->ItemIndex();
    t.IfDeleteDest = ui_->RG_IfDeleteDest->ItemIndex();
    const QString local = ui_->CBTabList->currentText().trimmed(), remote = ui_->EdtRemoteTabName->text().trimmed();
    // An inward task copies the remote table into the local one; otherwise the copy goes the other
    // way.
    const bool inward = t.ExecDirect == AdminSchema::ExecDirects::Inward;
    t.SrcName = inward ? remote : local;
    t.DestName = inward ? local : remote;
    t.SubIDX = QStringLiteral("1");
    t.LocalDB = ui_->CBSrcMach->currentText();
    t.RemoteDB = ui_->CBDestMach->currentText();
    // No selection, -1, counts as 0.
    t.UpdSrc = qMax(0, ui_->RG_sys_UpdSrc->ItemIndex());
    QString value = ui_->Edt_CB_UpdSrc_Val->text();
    // Write-back 1 gives field='value' with quotes doubled: field Flag and value it's give
    // Flag='it''s'.
    t.UpdSrcStr = t.UpdSrc == 1 ? ui_->CB_UpdSrc_Fld->currentText() + QStringLiteral("='") +
                                      value.replace(u'\'', QStringLiteral("''")) + u'\''
                                : QString();
    t.Notes = ui_->EdtTaskNotes->text();
    return t;
}

void TFieldsPage::save2DB() {
    if (!validate()) return;
    const TTaskRecord task = collect();
    // Table and column names go into the daemon's statements: refuse what
    // it could not use, before anything is written.
    QStringList problems;
    // Problems are gathered so one message lists them all; table names are checked with the second
    // argument true.
    for (const QString& table : {task.SrcName, task.DestName})
        if (const QString p = SqlNames::NameProblem(table, true); !p.isEmpty()) problems << p;
    if (task.UpdSrc == 1)
        if (const QString p = SqlNames::NameProblem(ui_->CB_UpdSrc_Fld->currentText()); !p.isEmpty()) problems << p;
    if (const QString p = TaskRules::ModePairProblem(task.IfDeleteDest, QString::number(task.UpdSrc)); !p.isEmpty())
        problems << p;
    try {
        QStringList keys;
        // Keys come from the staged rows, so the write-back check sees them only after generate
        // has run.
        for (const TFieldRow& f : TWizardTasks(dm_.ADOCSql()).Staged())
            if (f.AsIndex == 1) keys << f.From;
        if (const QString p = TaskRules::WriteBackRefusal(QString::number(task.UpdSrc), task.UpdSrcStr, keys).Text();
            !p.isEmpty())
            problems << p;
    } catch (const TDbError& e) {
        // A failing staging read counts as one more problem and blocks the save.
        problems << e.Description();
    }
    if (!problems.isEmpty()) {
        w_.status(QStringLiteral("msgBadName"));
        w_.generalError(problems.join(u'\n'));
        return;
    }
    try {
        // The value Save returns becomes the current task before the list is reloaded.
        w_.tasksPage().setCurrentTask(TWizardTasks(dm_.ADOCSql()).Save(task));
    } catch (const std::exception& e) {
        w_.status(QStringLiteral("msgSaveFailed"));
        w_.errorBox(QStringLiteral("msg008"), QStringLiteral("msgSaveFailed"), TAdminError::OneLine(QString::fromStdString(e.what())));
        return;
    }
    w_.status(QStringLiteral("msg033"));
    // The save has already succeeded here, so a failing reload is only reported.
    try {
        w_.tasksPage().loadTaskList();
        w_.tasksPage().selectTask(w_.tasksPage().currentTask());
        showFields(TTaskStore(dm_.ADOCSql()).Fields(w_.tasksPage().currentTask()));
    } catch (const std::exception& e) {
        w_.generalError(QString::fromStdString(e.what()));
    }
}

QDateTime TFieldsPage::scheduled() const {
    const QTime time = ui_->DtpPlanedTime->time();
    // Milliseconds of the chosen time are dropped.
    return QDateTime(ui_->DtpPlanedDate->date(), QTime(time.hour(), time.minute(), time.second()));
}
