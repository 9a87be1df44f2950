/*
 * Fills the task list grid from the admin database's task table and carries out the actions that
 * work on that table as a whole. loadTaskList copies the stored records into tasks_ and appends
 * one model row per record in the same order, so a source row of the grid is also an index into
 * tasks_. loadSelectedTask, selectTask and deleteTask rely on that match. The Idx of a loaded task
 * is kept in currentTask_, which newTask and deleteTask reset to 0. Deleting and batch creation
 * reload the list afterwards, and every action reports through the owning window's status panel,
 * message boxes and texts.
 */
#include "TaskListPage.h"

#include "AdminSchema.h"
#include "ColumnsPage.h"
#include "FieldsPage.h"
#include "Messages.h"
#include "RadioGroup.h"
#include "Tool.h"
#include "WindowTexts.h"
#include "admin/AdminError.h"
#include "admin/BatchTasks.h"
#include "admin/TaskDump.h"
#include "ui_UIniCreator.h"

#include <QDir>
#include <QHeaderView>
#include <QMessageBox>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

namespace {

// The task list: column title, width (0 hides it).
struct TTaskColumn {
    // Title.Default is the header text before any language is applied; applyTexts replaces it with
    // Title.In(Language).
    TTextKey Title;
    // Pixel width applied only by the constructor, so a reload never resets a column the user
    // resized.
    int Width;
};
// One entry per model column, in the order taskRow produces its values. The hidden ID column stays
// in the model, so the task name is column 1, the column selectTask and loadTaskList make current.
const TTaskColumn kTaskColumns[] = {
    {{QStringLiteral("DBGAll_0"), QStringLiteral("ID")}, 0},
    {{QStringLiteral("DBGAll_1"), QStringLiteral("TaskName")}, 120},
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

// Returns one value per kTaskColumns entry, in that order, so moving a value here moves it under
// another title. The schedule becomes text in year-month-day hour:minute:second form, while the
// other values keep their own types.
QList<QVariant> taskRow(const TTaskRecord& T) {
    return {T.Idx,          T.TaskName,  T.ContentType,  T.ExecType,  T.Details,    T.LocalDB,   T.RemoteDB,
            T.SrcName,      T.DestName,  T.CurrentStatus, T.ScheduleDT.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            T.ExecDirect,   T.IfDeleteDest, T.SubIDX,    T.UpdSrc,    T.UpdSrcStr,  T.Notes,     T.OrgIDFld,
            T.OrgIDOp,      T.Override,  T.IfPaused};
}

// The value of a source write-back "Field='value'": without one pair of
// enclosing quotes, doubled quotes single again.
QString writeBackValue(const QString& Text) {
    // Example: " 'it''s' " trims to 'it''s', loses its outer quotes to it''s and ends as it's.
    QString v = Text.trimmed();
    // Only a text that both starts and ends with a quote loses them; a lone ' is shorter than 2
    // and stays as it is.
    if (v.size() >= 2 && v.startsWith(u'\'') && v.endsWith(u'\'')) v = v.mid(1, v.size() - 2);
    return v.replace(QStringLiteral("''"), QStringLiteral("'"));
}


}  // namespace

// Builds an empty model with one column per kTaskColumns entry, created with this page as its
// parent.
TTaskListPage::TTaskListPage(TFrmIniCreator& Window)
    : TIniCreatorPage(Window), taskModel_(new QStandardItemModel(0, int(std::size(kTaskColumns)), this)) {
    for (int c = 0; c < int(std::size(kTaskColumns)); ++c) {
        taskModel_->setHeaderData(c, Qt::Horizontal, kTaskColumns[c].Title.Default);
        taskModel_->setHeaderData(c, Qt::Horizontal, Qt::AlignCenter, Qt::TextAlignmentRole);
    }
    ui_->DBGAll->setModel(taskModel_);
    // The widths are set once: a column the user widens or narrows keeps its
    // width when the list is loaded again.
    for (int c = 0; c < int(std::size(kTaskColumns)); ++c) {
        // Hidden columns stay in the model; applyTexts skips them when it widens columns.
        if (kTaskColumns[c].Width == 0) ui_->DBGAll->hideColumn(c);
        else ui_->DBGAll->setColumnWidth(c, kTaskColumns[c].Width);
    }
}

// The task list's titles, also while it is empty.
void TTaskListPage::applyTexts(const TLanguage& Language) {
    // Each header change is queued as a step, and Apply runs the queued steps together.
    TWindowTexts grids(Language);
    for (int c = 0; c < int(std::size(kTaskColumns)); ++c)
        grids.Step([this, c, &Language] { taskModel_->setHeaderData(c, Qt::Horizontal, kTaskColumns[c].Title.In(Language)); });
    grids.Apply();
    // No title is cut: a column narrower than its title is widened to it.
    const QHeaderView* header = ui_->DBGAll->horizontalHeader();
    // Example: the Index column starts at 30 pixels; if its translated title needs 45 it becomes
    // 45, while a column the user widened to 200 stays at 200.
    for (int c = 0; c < int(std::size(kTaskColumns)); ++c)
        if (!ui_->DBGAll->isColumnHidden(c))
            ui_->DBGAll->setColumnWidth(c, qMax(ui_->DBGAll->columnWidth(c), header->sectionSizeHint(c)));
}

// Scans tasks_ for Idx; the position found is also the model row, because loadTaskList appends
// rows in tasks_ order. Column 1 is used because column 0 is hidden. The index is mapped through
// the view's sort proxy so that the matching shown row becomes current. With no match nothing
// changes, and when several tasks share an Idx the last match wins.
void TTaskListPage::selectTask(qint64 Idx) {
    for (int r = 0; r < tasks_.size(); ++r)
        if (tasks_[r].Idx == Idx) {
            const QModelIndex shown = qobject_cast<QSortFilterProxyModel*>(ui_->DBGAll->model())
                                          ->mapFromSource(taskModel_->index(r, 1));
            ui_->DBGAll->setCurrentIndex(shown);
        }
}

void TTaskListPage::loadTaskList() {
    // List runs before anything is cleared, so when it throws, tasks_ and the grid keep the
    // previous list and the exception reaches the caller.
    tasks_ = TTaskStore(dm_.ADOCSql()).List();
    taskModel_->removeRows(0, taskModel_->rowCount());
    for (const TTaskRecord& t : std::as_const(tasks_)) {
        QList<QStandardItem*> row;
        for (const QVariant& v : taskRow(t)) {
            auto* item = new QStandardItem;
            // Values go into the display role unconverted, so numbers stay numbers for the view.
            item->setData(v, Qt::DisplayRole);
            row << item;
        }
        taskModel_->appendRow(row);
    }
    // The titles and widths stay as they are.
    if (!tasks_.isEmpty()) ui_->DBGAll->setCurrentIndex(ui_->DBGAll->model()->index(0, 1));
}

// Copies the task at the grid's current source row into the pages. An out-of-range row, such as
// when no row is selected, leaves everything unchanged. The stored ExecType counts from 1 while
// the radio group counts from 0, the inverse of the ItemIndex() + 1 in batchCreate.
void TTaskListPage::loadSelectedTask() {
    const int row = ui_->DBGAll->CurrentSourceRow();
    if (row < 0 || row >= tasks_.size()) return;
    const TTaskRecord& t = tasks_[row];
    currentTask_ = t.Idx;
    ui_->EdtTaskName->setText(t.TaskName);
    ui_->RG_ExecCycle->SetItemIndex(t.ExecType - 1);
    ui_->RG_ExecDirect->SetItemIndex(t.ExecDirect);
    // The details and the schedule are filled only when the cycle group reports a valid item after
    // the line above; otherwise the boxes keep their previous values.
    if (ui_->RG_ExecCycle->ItemIndex() >= 0) {
        // A daily task shows 1440 in the details box, whatever its stored Details holds.
        ui_->EdtDetails->setText(t.ExecType == AdminSchema::ExecTypes::Daily ? QStringLiteral("1440") : t.Details);
        ui_->DtpPlanedDate->setDate(t.ScheduleDT.date());
        ui_->DtpPlanedTime->setTime(t.ScheduleDT.time());
    }
    ui_->RG_IfDeleteDest->SetItemIndex(t.IfDeleteDest);
    // The table box always names the local table and the edit names the remote one. For an inward
    // task the source is remote, so DestName is local; for any other direction SrcName is local.
    const bool inward = t.ExecDirect == AdminSchema::ExecDirects::Inward;
    const QString localTable = inward ? t.DestName : t.SrcName;
    // A name missing from the box is added first so that setCurrentText can select it.
    if (ui_->CBTabList->findText(localTable, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        ui_->CBTabList->addItem(localTable);
    ui_->CBTabList->setCurrentText(localTable);
    ui_->EdtRemoteTabName->setText(inward ? t.SrcName : t.DestName);
    for (auto [box, name] : {std::pair{ui_->CBSrcMach, t.LocalDB}, std::pair{ui_->CBDestMach, t.RemoteDB}}) {
        // Blocks currentIndexChanged, which connectControls wires to serverChosen, so loading a
        // task does not run the server-change handling.
        const QSignalBlocker block(box);
        if (box->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0) box->addItem(name);
        box->setCurrentText(name);
    }
    ui_->RG_sys_UpdSrc->SetItemIndex(t.UpdSrc);
    // A write-back of the form Field=value is split at its first '='. Example: Flag='it''s' gives
    // field Flag and value it's. Without an '=' the whole text is the field and the value stays
    // empty. When UpdSrc is not 1, or the text has two characters or fewer, both boxes are
    // cleared.
    if (t.UpdSrc == 1 && t.UpdSrcStr.size() > 2) {
        const qsizetype eq = t.UpdSrcStr.indexOf(u'=');
        ui_->CB_UpdSrc_Fld->setCurrentText(t.UpdSrcStr.left(eq).trimmed());
        ui_->Edt_CB_UpdSrc_Val->setText(eq < 0 ? QString() : writeBackValue(t.UpdSrcStr.mid(eq + 1)));
    } else {
        ui_->CB_UpdSrc_Fld->setCurrentText(QString());
        ui_->Edt_CB_UpdSrc_Val->clear();
    }
    // Called after the write-back choice and its boxes are set, so the columns page works with the
    // new values.
    w_.columnsPage().updSrcShown();
    ui_->EdtTaskNotes->setText(t.Notes);
}

// Clears the pages for a task not yet stored; currentTask_ 0 marks it as new. The remote table
// name starts as the first listed local table, or as empty when the box has no items, and the
// schedule starts at the present moment.
void TTaskListPage::newTask() {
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
    w_.columnsPage().updSrcShown();
    w_.fieldsPage().showFields({});
}

// ---- the task table as a whole

void TTaskListPage::deleteTask() {
    // The confirmation is asked first; without an admin connection the method then returns with no
    // message.
    if (!w_.confirmed(QStringLiteral("msg038"), QStringLiteral("msg040")) || !dm_.IsConnected()) return;
    const int row = ui_->DBGAll->CurrentSourceRow();
    try {
        // A missing selection is raised as an error so that it is reported through the same status
        // text and box as a failed delete.
        if (row < 0 || row >= tasks_.size()) throw TAdminError(w_.text(QStringLiteral("msgNoTask")));
        TTaskStore(dm_.ADOCSql()).Delete(tasks_[row].Idx);
    } catch (const std::exception& e) {
        w_.status(QStringLiteral("msgDeleteFailed"));
        w_.errorBox(QStringLiteral("msg008"), QStringLiteral("msgDeleteFailed"), TAdminError::OneLine(QString::fromStdString(e.what())));
        return;
    }
    // The stored task is gone, so currentTask_ 0 marks the pages as holding a new task.
    currentTask_ = 0;
    w_.status(QStringLiteral("msg036"));
    // A reload failure is reported on its own; the delete has already taken place.
    try {
        loadTaskList();
    } catch (const std::exception& e) {
        w_.generalError(QString::fromStdString(e.what()));
    }
}

// The two dump files in the user's files folder, each replaced.
void TTaskListPage::dumpTasks() {
    // Without the admin connection only the status panel reports the problem.
    if (!dm_.IsConnected()) {
        w_.status(QStringLiteral("msg014"));
        return;
    }
    const QString folder = TTool::UserFilesFolder(dm_.SettingsFolder());
    try {
        // Both files are written from one read, so they describe the same set of tasks; if the
        // second write fails, the first file has already been replaced.
        const QList<TTaskWithFields> tasks = TTaskDump(dm_.ADOCSql()).Read();
        TTaskDump::WriteFile(QDir(folder).filePath(TTaskDump::TasksFile), TTaskDump::TasksText(tasks));
        TTaskDump::WriteFile(QDir(folder).filePath(TTaskDump::FieldsFile), TTaskDump::FieldsText(tasks));
    } catch (const std::exception& e) {
        w_.status(QStringLiteral("msgDumpFailed"));
        w_.errorBox(QStringLiteral("msg008"), QStringLiteral("msgDumpFailed"), TAdminError::OneLine(QString::fromStdString(e.what())));
        return;
    }
    w_.status(QStringLiteral("msg035"));
    // Three texts joined by CR LF, with the folder filling the placeholder of msgDumpFolder.
    Messages::ShowText(&w_, w_.text(QStringLiteral("msg037")) + QStringLiteral("\r\n") +
                                 TLanguage::FillPlaceholders(w_.text(QStringLiteral("msgDumpFolder")), {folder}) +
                                 QStringLiteral("\r\n") + w_.text(QStringLiteral("msg028")),
                       w_.text(QStringLiteral("msg035")), QMessageBox::NoIcon);
}

void TTaskListPage::batchCreate() {
    if (!w_.confirmed(QStringLiteral("msg029"), QStringLiteral("msg039"))) return;
    // The source is the remote connection only when it is open and the workbench's database choice
    // is its second item, Remote. In every other case the local connection is used, whether it is
    // open or not.
    TDbConnection& remote = connections_.Connection(TSide::Remote);
    TDbConnection& source = remote.IsOpen() && wb_.RG_AssDB->ItemIndex() == 1 ? remote : connections_.Connection(TSide::Local);
    TDbConnection* current = connections_.Current();
    // The admin connection, the current connection and the chosen source must all be open before
    // anything is written.
    if (!dm_.IsConnected() || !current || !current->IsOpen() || !source.IsOpen()) {
        Messages::ShowText(&w_, w_.text(QStringLiteral("msg031")), w_.text(QStringLiteral("msg007")), QMessageBox::NoIcon);
        return;
    }
    TBatchSettings settings;
    settings.ExecType = ui_->RG_ExecCycle->ItemIndex() + 1;
    settings.Details = ui_->EdtDetails->text();
    settings.ScheduleDT = w_.fieldsPage().scheduled();
    settings.ExecDirect = ui_->RG_ExecDirect->ItemIndex();
    settings.IfDeleteDest = ui_->RG_IfDeleteDest->ItemIndex();
    settings.LocalDB = ui_->CBSrcMach->currentText();
    settings.RemoteDB = ui_->CBDestMach->currentText();
    settings.NotesBefore = w_.text(QStringLiteral("msg049"));
    settings.NotesAfter = w_.text(QStringLiteral("msg050"));
    // The failures of the creation and of the reload are collected instead of ending the method at
    // once. The list is therefore reloaded even after a failed creation, and shows any tasks
    // created before the failure.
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
    // One error box shows both messages; the summary appears only when neither step failed.
    if (!failure.trimmed().isEmpty()) {
        w_.generalError(failure.trimmed());
        return;
    }
    QString body = w_.text(QStringLiteral("msg051"));
    // Tables the creator skipped are listed one per line below the msgBatchSkipped text.
    if (!outcome.Skipped.isEmpty()) body += u'\n' + w_.text(QStringLiteral("msgBatchSkipped")) + u'\n' + outcome.Skipped.join(u'\n');
    Messages::ShowText(&w_, body, w_.text(QStringLiteral("msg052")), QMessageBox::Information);
}
