/*
 * Task administration: a grid lists the stored tasks, a panel of boxes edits the current task, and
 * a second grid edits the field rows of a table task. TTaskTableModel holds the records that
 * TTaskStore reads, plus state and error texts from the run history. The grid reads the model's
 * display role, and a QDataWidgetMapper reads its edit role into the panel. Save and Delete write
 * through TTaskStore and then reread the whole list with loadTasks; Pause, Resume and Run Now go
 * through actOnTask, which rereads only the one task. taskId_ (0 for a new task) ties the panel,
 * the field grid and the buttons together; storedFields_ lets settleFields ask about unsaved field
 * rows before they are lost.
 */
#include "UTaskAdmin.h"

#include "AdminSchema.h"
#include "ColumnBoxes.h"
#include "Messages.h"
#include "UDM_BM.h"
#include "WindowTexts.h"
#include "admin/AdminError.h"
#include "admin/ConnectionRecords.h"
#include "admin/TaskNames.h"
#include "admin/TaskRules.h"
#include "admin/RunHistory.h"
#include "admin/TaskStore.h"
#include "ULogView.h"
#include "db/DbError.h"
#include "TaskCheck.h"
#include "ui_UTaskAdmin.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QScopeGuard>
#include <QDataWidgetMapper>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTimer>
#include <QStyle>

#include <numeric>

#include <iterator>

namespace {

using TaskValidation::TValue;

// Each text is a language key and its default; the %s places are filled from the values each call
// passes, in order.
const TTextKey kAskDelete{QStringLiteral("T_Msg002"), QStringLiteral("Make sure of deleting the task \"%s\"?")};
const TTextKey kPrompt{QStringLiteral("T_Msg009"), QStringLiteral("System prompt")};
const TTextKey kInvalid{QStringLiteral("T_Msg011"), QStringLiteral("Some input value(s) invalid. Modify it and retry.")};
const TTextKey kValidCheck{QStringLiteral("T_Msg019"), QStringLiteral("Valid Check")};
// Shown once a new table task has been inserted, since its field rows can only be saved under a
// stored id.
const TTextKey kManageFields{
    QStringLiteral("T_Msg021"),
    QStringLiteral("Now add the task's fields under Fields: Add Field for each column to copy, tick Key on the key "
                   "columns, then Save Fields.")};
const TTextKey kNextStep{QStringLiteral("T_Msg029"), QStringLiteral("Following step prompt")};
// The %s takes the id of the other task that already has the name.
const TTextKey kNameTaken{QStringLiteral("T_Msg023"),
                          QStringLiteral("Task %s already has this name; task names are unique.")};
// The failure texts are shown through showFailure, followed by the database's or the admin error's
// detail on one line.
const TTextKey kSaveFailed{QStringLiteral("T_Msg031"), QStringLiteral("The task was not saved.")};
const TTextKey kDeleteFailed{QStringLiteral("T_Msg033"),
                             QStringLiteral("The task was not deleted; it and its fields are unchanged.")};
const TTextKey kFieldsFailed{QStringLiteral("T_Msg035"), QStringLiteral("The fields were not saved.")};
const TTextKey kDbError{QStringLiteral("T_Msg039"), QStringLiteral("DB Error")};
const TTextKey kNotChanged{QStringLiteral("T_Msg041"), QStringLiteral("The task was not changed.")};
const TTextKey kRunSoon{QStringLiteral("T_Msg043"),
                        QStringLiteral("Task \"%s\" is due now; the service runs it at its next tick.")};
// First the count of rows reread after the save, then the task's name.
const TTextKey kFieldsSaved{QStringLiteral("T_Msg045"), QStringLiteral("%s field row(s) of task \"%s\" saved.")};
const TTextKey kCheckCaption{QStringLiteral("T_Msg047"), QStringLiteral("Task check")};
const TTextKey kCheckPassed{QStringLiteral("T_Msg049"), QStringLiteral("Task \"%s\": no problem found.")};
// First the task's name, then the number of problems; each problem follows on a line of its own.
const TTextKey kCheckProblems{QStringLiteral("T_Msg051"), QStringLiteral("Task \"%s\" has %s problem(s):")};
const TTextKey kRowsToRead{QStringLiteral("T_Msg053"), QStringLiteral("Rows the next run would read: %s")};
// Asked by settleFields before typed field rows would be dropped.
const TTextKey kFieldsNotSaved{QStringLiteral("T_Msg037"),
                               QStringLiteral("The fields of task \"%s\" are not saved. Save them?")};

// The grid's columns: the task query's fields, with their titles and widths
// (0: hidden).
struct TColumn {
    // The header text of the column, taken from the language.
    TTextKey Title;
    // The width the column starts at, and the least width fitColumns gives it, in pixels.
    int Width;
};
// Entry n describes model column n, so this order must match the cases of TTaskTableModel::data
// and the Col constants below.
const TColumn kColumns[] = {
    {{QStringLiteral("T_DBGAll_0"), QStringLiteral("ID")}, 0},
    {{QStringLiteral("T_DBGAll_1"), QStringLiteral("TaskName")}, 80},
    {{QStringLiteral("T_DBGAll_2"), QStringLiteral("TaskType")}, 60},
    {{QStringLiteral("T_DBGAll_3"), QStringLiteral("ExecType")}, 60},
    {{QStringLiteral("T_DBGAll_4"), QStringLiteral("Cycle")}, 60},
    {{QStringLiteral("T_DBGAll_5"), QStringLiteral("LocalDB")}, 0},
    {{QStringLiteral("T_DBGAll_6"), QStringLiteral("RemoteDB")}, 0},
    {{QStringLiteral("T_DBGAll_7"), QStringLiteral("SyncSrc")}, 80},
    {{QStringLiteral("T_DBGAll_8"), QStringLiteral("SyncDest")}, 80},
    {{QStringLiteral("T_DBGAll_9"), QStringLiteral("Current Status")}, 0},
    {{QStringLiteral("T_DBGAll_10"), QStringLiteral("NextDT")}, 120},
    {{QStringLiteral("T_DBGAll_11"), QStringLiteral("Direct")}, 60},
    {{QStringLiteral("T_DBGAll_12"), QStringLiteral("OpOnDest")}, 60},
    {{QStringLiteral("T_DBGAll_13"), QStringLiteral("Index")}, 30},
    {{QStringLiteral("T_DBGAll_14"), QStringLiteral("OpOnSrc")}, 50},
    {{QStringLiteral("T_DBGAll_15"), QStringLiteral("SrcUpdate")}, 100},
    {{QStringLiteral("T_DBGAll_16"), QStringLiteral("TaskNotes")}, 100},
    {{QStringLiteral("T_DBGAll_17"), QStringLiteral("OrgIDFld")}, 50},
    {{QStringLiteral("T_DBGAll_18"), QStringLiteral("OrgIDOp")}, 50},
    {{QStringLiteral("T_DBGAll_19"), QStringLiteral("Override")}, 50},
    {{QStringLiteral("T_DBGAll_20"), QStringLiteral("IfPaused")}, 50},
    {{QStringLiteral("T_DBGAll_21"), QStringLiteral("State")}, 110},
    {{QStringLiteral("T_DBGAll_22"), QStringLiteral("Last Error")}, 200},
};
// 23, the number of entries in kColumns.
const int kColumnCount = int(std::size(kColumns));
// Only the columns the code names get a constant; columns 4 to 9, 13 and 15 to 17 are reached by
// number in data() and in the panel's mapping.
enum : int {
    ColIdx = 0,
    ColTaskName = 1,
    ColContentType = 2,
    ColExecType = 3,
    ColScheduleDT = 10,
    ColExecDirect = 11,
    ColIfDeleteDest = 12,
    ColUpdSrc = 14,
    ColOrgIDOp = 18,
    ColOverride = 19,
    ColIfPaused = 20,
    ColState = 21,
    ColLastError = 22
};
// Where the grid shows the columns of a task's runs: after its name.
const int kRunColumns[] = {ColState, ColScheduleDT, ColLastError};

// The headers of the field grid's four columns, in FldFrom to FldKey order.
const TTextKey kFieldTitles[] = {{QStringLiteral("T_DBGFlds_0"), QStringLiteral("From")},
                                 {QStringLiteral("T_DBGFlds_1"), QStringLiteral("To")},
                                 {QStringLiteral("T_DBGFlds_2"), QStringLiteral("Type")},
                                 {QStringLiteral("T_DBGFlds_3"), QStringLiteral("Key")}};

// The items of ComboBox1; item i stands for content type code i + 1, as panelRecord and data()
// both count it.
const TTextKey kContentTypes[] = {{QStringLiteral("T_RG_HVType_1"), QStringLiteral("DB Table")},
                                  {QStringLiteral("T_RG_HVType_2"), QStringLiteral("Folder")},
                                  {QStringLiteral("T_RG_HVType_3"), QStringLiteral("File")}};

// Lists the console shares with the assistant, in code order.
const QList<TTextKey> kExecCycles = {{QStringLiteral("RG_ExecCycle_1"), QStringLiteral("Periodic (minutes)")},
                                     {QStringLiteral("RG_ExecCycle_2"), QStringLiteral("Daily at a time")},
                                     {QStringLiteral("RG_ExecCycle_3"), QStringLiteral("Once")}};
// The items of ComboBox3; the item index is the IfDeleteDest code itself, from 0.
const QList<TTextKey> kDestModes = {
    {QStringLiteral("RG_IfDeleteDest_1"), QStringLiteral("Insert new rows, update existing ones")},
    {QStringLiteral("RG_IfDeleteDest_2"), QStringLiteral("Insert new rows, delete and re-insert existing ones")},
    {QStringLiteral("RG_IfDeleteDest_3"), QStringLiteral("Empty the destination, then insert")},
    {QStringLiteral("RG_IfDeleteDest_4"), QStringLiteral("Delete the rows the source holds")}};
// The items of ComboBox4; the item index is the UpdSrc code itself, from 0.
const QList<TTextKey> kSourceModes = {{QStringLiteral("RG_sys_UpdSrc_1"), QStringLiteral("No operation")},
                                      {QStringLiteral("RG_sys_UpdSrc_2"), QStringLiteral("Update them with UpdateSQL")},
                                      {QStringLiteral("RG_sys_UpdSrc_3"), QStringLiteral("Delete them")}};

// The texts of the organisation filter codes 0 to 4, in code order.
const TTextKey kOrgStyles[] = {{QStringLiteral("T_OrgStyle_0"), QStringLiteral("None")},
                               {QStringLiteral("T_OrgStyle_1"), QStringLiteral("Same organisation")},
                               {QStringLiteral("T_OrgStyle_2"), QStringLiteral("Subordinates")},
                               {QStringLiteral("T_OrgStyle_3"), QStringLiteral("Superiors")},
                               {QStringLiteral("T_OrgStyle_4"), QStringLiteral("Subordinates and superiors")}};

// The words of a task's state (RunHistory::StateParts), in that order.
const TTextKey kStateWords[] = {{QStringLiteral("T_State_Running"), QStringLiteral("running")},
                                {QStringLiteral("T_State_Paused"), QStringLiteral("paused")},
                                {QStringLiteral("T_State_NeverRun"), QStringLiteral("never run")},
                                {QStringLiteral("T_State_Failing"), QStringLiteral("failing (%s)")},
                                {QStringLiteral("T_State_Ok"), QStringLiteral("ok")},
                                {QStringLiteral("T_State_Warning"), QStringLiteral("warning")},
                                {QStringLiteral("T_State_Failed"), QStringLiteral("failed")},
                                {QStringLiteral("T_State_Outcome"), QStringLiteral("outcome %s")}};
// ExecDirect 0 and 1; Override and IfPaused 0 and 1.
const TTextKey kDirections[] = {{QStringLiteral("T_Direct_0"), QStringLiteral("Local to remote")},
                                {QStringLiteral("T_Direct_1"), QStringLiteral("Remote to local")}};
// Index 0 is No and 1 is Yes, so codes 0 and 1 of Override and IfPaused pick their words directly.
const TTextKey kNoYes[] = {{QStringLiteral("T_Word_No"), QStringLiteral("No")},
                           {QStringLiteral("T_Word_Yes"), QStringLiteral("Yes")}};

// The columns of the field grid, which typedFields reads into the members of a TFieldRow.
enum : int { FldFrom = 0, FldTo = 1, FldType = 2, FldKey = 3 };

// A code as the index of its item in a list of Count items starting at code
// First; -1 (no item) for a code the list has no item for.
int itemOf(int Code, int First, int Count) {
    // For example, Code 2, First 1 and Count 3 give index 1; Code 0 gives -1 and Code 4 gives 3,
    // which is out of range and so also -1. A -1 makes a mapped combo box show no item.
    const int index = Code - First;
    return index >= 0 && index < Count ? index : -1;
}

// The key column of a field row: a tick, not a text.
QStandardItem* keyItem(bool Key) {
    // Made not editable so that only the tick can change; typedFields reads the check state, never
    // a text.
    auto* item = new QStandardItem;
    item->setEditable(false);
    item->setCheckable(true);
    item->setCheckState(Key ? Qt::Checked : Qt::Unchecked);
    return item;
}

// The notes as the memo shows them: lines without the stored CR LF ends.
QString memoText(QString Notes) {
    // The trailing CR LF is chopped first so the memo does not end in an empty line: "a\r\nb\r\n"
    // becomes "a\nb". panelRecord turns the text back through TTaskStore::NotesText.
    if (Notes.endsWith(QLatin1String("\r\n"))) Notes.chop(2);
    return Notes.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

}  // namespace

// The tasks as the grid shows them (display role: the stored values) and as
// the panel edits them (edit role: item indexes, ticks, memo text).
class TTaskTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // A full reset, so the grid and the mapper drop every old row. The run texts set by SetRuns
    // beforehand become visible through this reset.
    void SetTasks(QList<TTaskRecord> Tasks) {
        beginResetModel();
        tasks_ = std::move(Tasks);
        endResetModel();
    }
    // Row is a model row; QList::at requires it to be in range.
    const TTaskRecord& Task(int Row) const { return tasks_.at(Row); }
    // The stored name of task Id; empty when it is not listed.
    QString Name(qint64 Id) const {
        // A linear search over the listed records; the result only feeds message texts.
        for (const TTaskRecord& r : tasks_)
            if (r.Idx == Id) return r.TaskName;
        return {};
    }
    // The words of a code column: Words[i] for code First + i.
    void SetCodeWords(int Column, int First, const QStringList& Words) { codeWords_[Column] = {First, Words}; }
    // What the run history says of each task, by task id.
    void SetRuns(QHash<qint64, QString> States, QHash<qint64, QString> Errors) {
        // No signal is sent; loadTasks calls this before SetTasks, whose reset makes the grid read
        // the new texts.
        states_ = std::move(States);
        errors_ = std::move(Errors);
    }
    // Task R (already listed) as read again: the grid shows its state and
    // next run anew, and the panel keeps what is typed in it.
    void Refresh(const TTaskRecord& R, const QString& State, const QString& Error) {
        // Only the record whose Idx matches is replaced, and dataChanged is sent for the four
        // columns a pause, resume or run-now can change.
        for (int row = 0; row < tasks_.size(); ++row) {
            if (tasks_.at(row).Idx != R.Idx) continue;
            tasks_[row] = R;
            states_[R.Idx] = State;
            errors_[R.Idx] = Error;
            // Of these columns, only ColScheduleDT is mapped to a panel box (DateTimePicker1), so
            // the mapper rewrites that one picker and every other box keeps what was typed.
            for (const int column : {ColScheduleDT, ColIfPaused, ColState, ColLastError})
                emit dataChanged(index(row, column), index(row, column));
        }
    }
    // The header of all 23 columns is redrawn, including columns that are hidden.
    void SetTitles(const QStringList& Titles) {
        titles_ = Titles;
        emit headerDataChanged(Qt::Horizontal, 0, kColumnCount - 1);
    }

    // A flat table: only the invisible root has rows and columns.
    int rowCount(const QModelIndex& Parent = {}) const override { return Parent.isValid() ? 0 : int(tasks_.size()); }
    int columnCount(const QModelIndex& Parent = {}) const override { return Parent.isValid() ? 0 : kColumnCount; }
    // Only horizontal display titles are given; before SetTitles, no section has a title.
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override {
        if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole || Section >= titles_.size()) return {};
        return titles_.at(Section);
    }
    // Two readers use this: the grid asks for DisplayRole and the mapper asks for EditRole, so
    // each column returns its panel form or its grid form.
    QVariant data(const QModelIndex& Index, int Role) const override {
        // A text a column may cut is whole in its tooltip.
        if (Role == Qt::ToolTipRole && (Index.column() == 15 || Index.column() == 16 || Index.column() == ColLastError))
            return data(Index, Qt::DisplayRole);
        // Any role other than display, edit and the three tooltips returns nothing.
        if (!Index.isValid() || (Role != Qt::DisplayRole && Role != Qt::EditRole)) return {};
        const TTaskRecord& r = tasks_.at(Index.row());
        // QDataWidgetMapper reads the edit role, so panel is true only for the boxes.
        const bool panel = Role == Qt::EditRole;
        // The panel takes the item of a code; the grid shows the code's word.
        const auto item = [this, panel, &Index](int Code, int First, int Count) {
            // For example, ExecType 2 gives the panel itemOf(2, 1, 3) = 1, the second combo item;
            // the grid gets word(3, 2), the second word of ComboBox2's list.
            return panel ? QVariant(itemOf(Code, First, Count)) : word(Index.column(), Code);
        };
        switch (Index.column()) {
        case 0: return r.Idx;
        case 1: return r.TaskName;
        case 2: return item(r.ContentType, 1, 3);
        case 3: return item(r.ExecType, 1, 3);
        case 4: return r.Details;
        case 5: return r.LocalDB;
        case 6: return r.RemoteDB;
        case 7: return r.SrcName;
        case 8: return r.DestName;
        case 9: return r.CurrentStatus;
        // The panel's picker takes the QDateTime itself; an invalid moment shows as an empty cell.
        case 10:
            // As text that sorts in time order.
            return panel ? QVariant(r.ScheduleDT)
                         : QVariant(r.ScheduleDT.isValid() ? r.ScheduleDT.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                                           : QString());
        // The panel's check box is ticked only for Outward; the grid shows the kDirections word
        // for the code.
        case 11: return panel ? QVariant(r.ExecDirect == AdminSchema::ExecDirects::Outward) : word(11, r.ExecDirect);
        // The destination mode codes run from 0 to 3, matching ComboBox3's four items.
        case 12: return item(r.IfDeleteDest, 0, 4);
        // Sorted as a number; shown in its box as text.
        case 13: return panel ? QVariant(r.SubIDX) : (r.SubIDX.isNull() ? QVariant() : QVariant(r.SubIDX.toInt()));
        case 14: return item(r.UpdSrc, 0, 3);
        case 15: return r.UpdSrcStr;
        // The memo gets LF-separated lines; the grid and its tooltip show the stored text.
        case 16: return panel ? memoText(r.Notes) : r.Notes;
        case 17: return r.OrgIDFld;
        case 18: return item(r.OrgIDOp, 0, 5);
        // The tick is set only when Override is 1; the grid shows No or Yes.
        case 19: return panel ? QVariant(r.Override == 1) : word(19, r.Override);
        // There is no panel box for IfPaused, so both roles give the word.
        case 20: return word(20, r.IfPaused);
        // QHash::value gives an empty string for a task with no run-history entry.
        case 21: return states_.value(r.Idx);
        case 22: return errors_.value(r.Idx);
        default: return {};
        }
    }

private:
    // A code as its word; a code without one as the number stored.
    QVariant word(int Column, int Code) const {
        // codeWords_ is filled by applyTexts; a column without words shows its raw code.
        const auto it = codeWords_.constFind(Column);
        if (it == codeWords_.constEnd()) return Code;
        const int i = Code - it->first;
        // For example, with IfDeleteDest words {0, four words}, code 3 gives the fourth word and
        // code 7 gives the number 7.
        return i >= 0 && i < it->second.size() ? QVariant(it->second.at(i)) : QVariant(Code);
    }

    // One record per grid row, in the order TTaskStore::List returned them.
    QList<TTaskRecord> tasks_;
    QStringList titles_;
    // Column mapped to the code of its first word and the word list.
    QHash<int, std::pair<int, QStringList>> codeWords_;
    // Keyed by task id, not by row, so Refresh can set one task's texts without regard to its row.
    QHash<qint64, QString> states_, errors_;
};

// The model, mapper and field model are children of the dialog, so Qt deletes them with it; ui_ is
// owned through unique_ptr.
TFrmTaskAdmin::TFrmTaskAdmin(TDM_BM& DM, QWidget* Parent)
    : QDialog(Parent),
      dm_(DM),
      ui_(std::make_unique<Ui::FrmTaskAdmin>()),
      tasks_(new TTaskTableModel(this)),
      panel_(new QDataWidgetMapper(this)),
      fields_(new QStandardItemModel(0, 4, this)) {
    // Every step below uses widgets that setupUi creates.
    ui_->setupUi(this);
    // Enter in a box must not press a button (New would empty the panel).
    for (QPushButton* button : findChildren<QPushButton*>()) button->setAutoDefault(false);
    for (QWidget* box : findChildren<QWidget*>())
        if (qobject_cast<QLineEdit*>(box) || qobject_cast<QComboBox*>(box) || qobject_cast<QPlainTextEdit*>(box))
            box->setAttribute(Qt::WA_InputMethodEnabled, false);
    // Each box takes what its column holds.
    namespace Tasks = AdminSchema::HV_Tasks;
    for (const auto& [box, column] : {std::pair<QWidget*, QString>{ui_->Edit1, Tasks::TaskName},
                                      {ui_->Edit4, Tasks::Details},
                                      {ui_->Edit2, Tasks::SrcName},
                                      {ui_->Edit3, Tasks::DestName},
                                      {ui_->EdtUpdSrcStr, Tasks::UpdSrcStr},
                                      {ui_->CB_LDB, Tasks::LocalDB},
                                      {ui_->CB_DB, Tasks::RemoteDB},
                                      {ui_->cbxOrgFld, Tasks::OrgIDFld}})
        ColumnBoxes::Limit(box, Tasks::Table, column);
    // The grid shows tasks_ directly; widths come from kColumns, and each width of 0 hides its
    // column.
    ui_->DBGAll->setModel(tasks_);
    ui_->DBGAll->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    for (int n = 0; n < kColumnCount; ++n) {
        ui_->DBGAll->setColumnWidth(n, kColumns[n].Width);
        ui_->DBGAll->setColumnHidden(n, kColumns[n].Width == 0);
    }
    ui_->DBGAll->setWordWrap(false);
    // Only the header's visual order changes, and model column numbers stay as they are.
    // visualIndex is read anew each time because earlier moves shift positions: State moves to
    // place 2, then NextDT to 3, then Last Error to 4.
    for (int visual = 0; visual < int(std::size(kRunColumns)); ++visual)
        ui_->DBGAll->horizontalHeader()->moveSection(
            ui_->DBGAll->horizontalHeader()->visualIndex(kRunColumns[visual]), ColTaskName + 1 + visual);
    // A new field model has four columns and no rows until loadFields or Add Field fills it.
    ui_->DBGFlds->setModel(fields_);
    // Widths for From, To, Type and Key, also summed for the grid's least width below.
    const int fieldWidths[] = {100, 100, 40, 40};
    for (int n = 0; n < 4; ++n) ui_->DBGFlds->setColumnWidth(n, fieldWidths[n]);
    // Every field column stays in sight however small the window gets.
    ui_->DBGFlds->setMinimumWidth(std::accumulate(std::begin(fieldWidths), std::end(fieldWidths), 0) +
                                  2 * ui_->DBGFlds->frameWidth() +
                                  ui_->DBGFlds->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // A width the user gives a column stays through every re-read.
    for (QTableView* grid : {static_cast<QTableView*>(ui_->DBGAll), ui_->DBGFlds})
        grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Widths changed while fitting_ is set come from fitColumns itself, so they are not recorded
    // as the user's.
    connect(ui_->DBGAll->horizontalHeader(), &QHeaderView::sectionResized, this, [this](int Column) {
        if (!fitting_) userWidths_.insert(Column);
    });
    // The operation lists show their longest item whole.
    for (QComboBox* box : {ui_->ComboBox3, ui_->ComboBox4}) box->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    // The language must be open before applyTexts reads any text from it.
    language_.Open(dm_.SettingsFolder(), TLanguage::HVAdminSection());
    // The combo lists are filled here, before the mapper or BtnNewClick sets their current
    // indexes.
    applyTexts();

    // The panel reads the grid's sorted rows, so it shows the current row.
    panel_->setModel(ui_->DBGAll->model());
    // Edits in the panel are never written back into the model; Save builds the record from the
    // boxes with panelRecord.
    panel_->setSubmitPolicy(QDataWidgetMapper::ManualSubmit);
    struct TMapping {
        QWidget* Control;
        int Column;
        const char* Property;
    };
    // Column numbers follow data(): columns 0, 9, 20, 21 and 22 have no box. Each property is the
    // one the mapper reads and writes on that control.
    const TMapping mapping[] = {
        {ui_->Edit1, 1, "text"},           {ui_->ComboBox1, 2, "currentIndex"},  {ui_->ComboBox2, 3, "currentIndex"},
        {ui_->Edit4, 4, "text"},           {ui_->CB_LDB, 5, "currentText"},      {ui_->CB_DB, 6, "currentText"},
        {ui_->Edit2, 7, "text"},           {ui_->Edit3, 8, "text"},              {ui_->DateTimePicker1, 10, "dateTime"},
        {ui_->CheckBox2, 11, "checked"},   {ui_->ComboBox3, 12, "currentIndex"}, {ui_->EdtSeq, 13, "text"},
        {ui_->ComboBox4, 14, "currentIndex"}, {ui_->EdtUpdSrcStr, 15, "text"},   {ui_->Memo1, 16, "plainText"},
        {ui_->cbxOrgFld, 17, "currentText"},  {ui_->cbxOrgStyle, 18, "currentIndex"},
        {ui_->cbxOverride, 19, "checked"}};
    for (const TMapping& m : mapping) panel_->addMapping(m.Control, m.Column, m.Property);
    // Moving the grid's current row is what loads a task into the panel.
    connect(ui_->DBGAll->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TFrmTaskAdmin::currentTaskChanged);

    // Unsaved field rows are settled first; Cancel, or a failed save, leaves the panel on its
    // task.
    connect(ui_->BtnNew, &QPushButton::clicked, this, [this] {
        if (settleFields()) BtnNewClick();
    });
    connect(ui_->BtnSave, &QPushButton::clicked, this, &TFrmTaskAdmin::BtnSaveClick);
    connect(ui_->BtnDelete, &QPushButton::clicked, this, &TFrmTaskAdmin::BtnDeleteClick);
    connect(ui_->BtnExit, &QPushButton::clicked, this, &QWidget::close);
    connect(ui_->BtnPause, &QPushButton::clicked, this, &TFrmTaskAdmin::BtnPauseClick);
    connect(ui_->BtnResume, &QPushButton::clicked, this, &TFrmTaskAdmin::BtnResumeClick);
    connect(ui_->BtnRunNow, &QPushButton::clicked, this, &TFrmTaskAdmin::BtnRunNowClick);
    connect(ui_->BtnCheck, &QPushButton::clicked, this, &TFrmTaskAdmin::BtnCheckClick);
    connect(ui_->BtnLog, &QPushButton::clicked, this, &TFrmTaskAdmin::BtnLogClick);
    connect(ui_->BtnFldAdd, &QPushButton::clicked, this, &TFrmTaskAdmin::BtnFldAddClick);
    connect(ui_->BtnFldDelete, &QPushButton::clicked, this, &TFrmTaskAdmin::BtnFldDeleteClick);
    connect(ui_->BtnFldSave, &QPushButton::clicked, this, &TFrmTaskAdmin::BtnFldSaveClick);
    // The dialog starts on an empty new task; the tasks themselves are read on the first show.
    BtnNewClick();
}

// Defined here because destroying the unique_ptr needs the complete Ui type.
TFrmTaskAdmin::~TFrmTaskAdmin() = default;

// Sets every caption from the language and refills the lists. The step that gives the grid its
// code words reads the combo boxes the earlier steps fill, so it must stay after them.
void TFrmTaskAdmin::applyTexts() {
    // Lists shared with the assistant: their texts are read from its section.
    const auto items = [this](QComboBox* Box, const QList<TTextKey>& Items) {
        return [this, Box, Items] {
            Box->clear();
            for (const TTextKey& item : Items)
                Box->addItem(language_.SectionText(TLanguage::TabwrightSection(), item.Key, item.Default));
        };
    };
    TWindowTexts texts(language_);
    texts.Window(this, QStringLiteral("FrmTaskAdmin"), QStringLiteral("Task Admin"))
        .Text(ui_->GroupBox9, QStringLiteral("T_gb1"), QStringLiteral("Tasks List"))
        .Text(ui_->GroupBox10, QStringLiteral("T_gb2"), QStringLiteral("Details"))
        .Text(ui_->GroupBox1, QStringLiteral("T_gb3"), QStringLiteral("Operation On Destination"))
        .Text(ui_->GroupBox2, QStringLiteral("T_gb4"), QStringLiteral("Operation On Source when done"))
        .Text(ui_->GroupBox3, QStringLiteral("T_gb5"), QStringLiteral("Task Notes"))
        .Text(ui_->Label1, QStringLiteral("T_lbl1"), QStringLiteral("Task Name"))
        .Text(ui_->Label2, QStringLiteral("T_lbl2"), QStringLiteral("Halvard Type"))
        .Text(ui_->Label3, QStringLiteral("T_lbl3"), QStringLiteral("Cycle Type"))
        .Text(ui_->Label5, QStringLiteral("T_lbl4"), QStringLiteral("Schedule DT"))
        .Text(ui_->Label10, QStringLiteral("T_lbl5"), QStringLiteral("Exec Direction"))
        .Text(ui_->Label6, QStringLiteral("T_lbl6"), QStringLiteral("Src Tab Name"))
        .Text(ui_->Label7, QStringLiteral("T_lbl7"), QStringLiteral("Dest Tab Name"))
        .Text(ui_->Label8, QStringLiteral("T_lbl8"), QStringLiteral("Cycle Value"))
        .Text(ui_->lblRemoteDB, QStringLiteral("T_lbl9"), QStringLiteral("Remote DB"))
        .Text(ui_->Label4, QStringLiteral("T_lbl10"), QStringLiteral("Exec Order"))
        .Text(ui_->Label9, QStringLiteral("T_lbl11"), QStringLiteral("UpdateSQL"))
        .Text(ui_->lblLocalDB, QStringLiteral("T_lbl12"), QStringLiteral("Local DB"))
        .Text(ui_->Label12, QStringLiteral("T_lbl13"), QStringLiteral("Override"))
        .Text(ui_->Label13, QStringLiteral("T_lbl14"), QStringLiteral("Org Field"))
        .Text(ui_->Label14, QStringLiteral("T_lbl15"), QStringLiteral("Org Filter Mode"))
        .Text(ui_->CheckBox2, QStringLiteral("T_CBDirect"), QStringLiteral("From Local To Remote"))
        .Text(ui_->cbxOverride, QStringLiteral("T_cbxOverride"), QStringLiteral("Set Identity_Insert ON"))
        .Text(ui_->BtnNew, QStringLiteral("T_BtnNew"), QStringLiteral("&New"))
        .Text(ui_->BtnDelete, QStringLiteral("T_BtnDelete"), QStringLiteral("&Delete"))
        .Text(ui_->BtnSave, QStringLiteral("T_BtnSave"), QStringLiteral("&Save"))
        .Text(ui_->BtnExit, QStringLiteral("T_BtnExit"), QStringLiteral("E&xit"))
        .Step([this] {
            // The content types come from this window's own section, not the shared one.
            ui_->ComboBox1->clear();
            for (const TTextKey& item : kContentTypes) ui_->ComboBox1->addItem(item.In(language_));
        })
        .Step(items(ui_->ComboBox2, kExecCycles))
        .Step(items(ui_->ComboBox3, kDestModes))
        .Step(items(ui_->ComboBox4, kSourceModes))
        .Step([this] {
            ui_->cbxOrgStyle->clear();
            for (const TTextKey& key : kOrgStyles) ui_->cbxOrgStyle->addItem(key.In(language_));
        })
        .Step([this] {
            // The header titles for all 23 columns, hidden ones included.
            QStringList titles;
            for (const TColumn& column : kColumns) titles << column.Title.In(language_);
            tasks_->SetTitles(titles);
        })
        .Step([this] {
            // The grid words a code as its panel list does.
            const auto words = [](const QComboBox* Box) {
                QStringList w;
                for (int i = 0; i < Box->count(); ++i) w << Box->itemText(i);
                return w;
            };
            const auto keyed = [this](const auto& Keys) {
                QStringList w;
                for (const TTextKey& key : Keys) w << key.In(language_);
                return w;
            };
            // The first codes match data(): content and cycle types start at 1, the other lists at
            // 0.
            tasks_->SetCodeWords(ColContentType, 1, words(ui_->ComboBox1));
            tasks_->SetCodeWords(ColExecType, 1, words(ui_->ComboBox2));
            tasks_->SetCodeWords(ColIfDeleteDest, 0, words(ui_->ComboBox3));
            tasks_->SetCodeWords(ColUpdSrc, 0, words(ui_->ComboBox4));
            tasks_->SetCodeWords(ColOrgIDOp, 0, words(ui_->cbxOrgStyle));
            tasks_->SetCodeWords(ColExecDirect, 0, keyed(kDirections));
            tasks_->SetCodeWords(ColOverride, 0, keyed(kNoYes));
            tasks_->SetCodeWords(ColIfPaused, 0, keyed(kNoYes));
        })
        .Text(ui_->BtnPause, QStringLiteral("T_BtnPause"), QStringLiteral("&Pause"))
        .Text(ui_->BtnResume, QStringLiteral("T_BtnResume"), QStringLiteral("Res&ume"))
        .Text(ui_->BtnRunNow, QStringLiteral("T_BtnRunNow"), QStringLiteral("&Run Now"))
        .Text(ui_->BtnCheck, QStringLiteral("T_BtnCheck"), QStringLiteral("&Check"))
        .Text(ui_->BtnLog, QStringLiteral("T_BtnLog"), QStringLiteral("Run &Log"))
        .Text(ui_->GBFlds, QStringLiteral("T_gb6"), QStringLiteral("Fields"))
        .Text(ui_->BtnFldAdd, QStringLiteral("T_BtnFldAdd"), QStringLiteral("Add Field"))
        .Text(ui_->BtnFldDelete, QStringLiteral("T_BtnFldDelete"), QStringLiteral("Remove Field"))
        .Text(ui_->BtnFldSave, QStringLiteral("T_BtnFldSave"), QStringLiteral("Save Fields"))
        .Step([this] {
            // The field grid's headers are set after the field model exists (built in the
            // initialiser list).
            QStringList titles;
            for (const TTextKey& title : kFieldTitles) titles << title.In(language_);
            fields_->setHorizontalHeaderLabels(titles);
        })
        .Apply();
}

// Only the first show reads the database, after the dialog is built; later shows change nothing.
void TFrmTaskAdmin::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    if (shown_) return;
    shown_ = true;
    // The panel scrolls in a short window; it is as wide as its texts need,
    // and the grid takes the rest of the width.
    ui_->PanelScroll->setFixedWidth(ui_->PanelBody->sizeHint().width() +
                                    ui_->PanelScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    // The connection lists are filled before the tasks, so each mapped box already has its items
    // when the first task is shown.
    fillConnections();
    loadTasks(0);
}

// Each list starts with an empty item, and names that are empty after trimming are left out.
void TFrmTaskAdmin::fillConnections() {
    const TConnectionRecords records(dm_.ADOCSql());
    for (const auto& [box, recType] : {std::pair{ui_->CB_DB, AdminSchema::RecTypes::Remote},
                                       std::pair{ui_->CB_LDB, AdminSchema::RecTypes::Local}}) {
        box->clear();
        box->addItem(QString());
        // A failure reading one list leaves that box holding only the empty item; the other box is
        // still filled.
        try {
            for (const TConnectionRecord& r : records.List(recType))
                if (!r.RecName.trimmed().isEmpty()) box->addItem(r.RecName);
        } catch (const TDbError&) {
            // An unreadable list leaves the name to be typed.
        }
    }
}

// Turns the parts RunHistory gives into words joined by ", ". kStateWords is indexed by the
// TStateWord value, so their orders must match. For example, Failing with Failures 3 becomes
// "failing (3)".
QString TFrmTaskAdmin::stateText(const TTaskRecord& R, const QHash<qint64, TTaskState>& States) const {
    const auto known = States.constFind(R.Idx);
    const RunHistory::TStateParts parts =
        RunHistory::StateParts(R.CurrentStatus, R.IfPaused, known == States.constEnd() ? nullptr : &known.value());
    QStringList words;
    for (const RunHistory::TStateWord w : parts.Words) {
        const TTextKey& key = kStateWords[int(w)];
        if (w == RunHistory::TStateWord::Failing)
            words << language_.Format(key.Key, key.Default, {QString::number(parts.Failures)});
        else if (w == RunHistory::TStateWord::OtherOutcome)
            words << language_.Format(key.Key, key.Default, {QString::number(parts.Outcome)});
        else
            words << key.In(language_);
    }
    return words.join(QStringLiteral(", "));
}

QHash<qint64, TTaskState> TFrmTaskAdmin::runStates() {
    try {
        // The state of every task that has a run-history entry, keyed by task id.
        return RunHistory::States(dm_.ADOCSql());
    } catch (const TDbError&) {
        return {};  // an admin database made before the run history: every task "never run"
    }
}

// Current is the id to select once the list is read; 0, or an id no longer listed, selects the
// first row.
void TFrmTaskAdmin::loadTasks(qint64 Current) {
    try {
        const QList<TTaskRecord> tasks = TTaskStore(dm_.ADOCSql()).List();
        const QHash<qint64, TTaskState> states = runStates();
        QHash<qint64, QString> stateTexts, errors;
        for (const TTaskRecord& r : tasks) {
            stateTexts[r.Idx] = stateText(r, states);
            // An error text exists only for a task with a run-history entry, and it is put on one
            // line for the grid.
            if (const auto known = states.constFind(r.Idx); known != states.constEnd())
                errors[r.Idx] = TAdminError::OneLine(known->Last.ErrorText);
        }
        // The texts go in before the reset in SetTasks, so the first paint already shows them.
        tasks_->SetRuns(stateTexts, errors);
        tasks_->SetTasks(tasks);
    } catch (const TDbError& e) {
        showFailure(kDbError, e.Info().Description);
        return;
    }
    // Column widths are fitted to the new values before a row is selected.
    fitColumns();
    const QAbstractItemModel* shown = ui_->DBGAll->model();
    // For example, with three rows and Current 0, row 0 is chosen; with no rows, row stays -1 and
    // the panel becomes a new task.
    int row = shown->rowCount() > 0 ? 0 : -1;
    for (int r = 0; r < shown->rowCount(); ++r)
        if (shown->index(r, ColIdx).data().toLongLong() == Current) row = r;
    if (row < 0) {
        BtnNewClick();
        return;
    }
    // Setting the current index on the name column sends currentRowChanged, and currentTaskChanged
    // then fills the panel.
    ui_->DBGAll->setCurrentIndex(shown->index(row, ColTaskName));
}

// staying_ is set while stayOnTask moves the grid back, so that move does not reload the panel.
void TFrmTaskAdmin::currentTaskChanged(const QModelIndex& Current) {
    if (!Current.isValid() || staying_) return;
    // The question about unsaved field rows comes only when the row belongs to another task. On
    // Cancel, or a failed save, the grid is moved back later.
    if (Current.siblingAtColumn(ColIdx).data().toLongLong() != taskId_ && !settleFields()) {
        // After the click that moved the grid has ended.
        QTimer::singleShot(0, this, &TFrmTaskAdmin::stayOnTask);
        return;
    }
    // The mapper copies the row's edit-role values into the boxes.
    panel_->setCurrentModelIndex(Current);
    // Both pickers show the one stored moment.
    ui_->DateTimePicker2->setDateTime(ui_->DateTimePicker1->dateTime());
    // taskId_ changes only after the panel is filled, and loadFields below uses it.
    taskId_ = Current.siblingAtColumn(ColIdx).data().toLongLong();
    ui_->BtnDelete->setEnabled(true);
    enableTaskButtons();
    // loadFields reads ComboBox1's index, which the mapper has just set.
    loadFields();
}

// Clears the grid and storedFields_, then reads the rows only for a stored task whose type is
// Table. ComboBox1 index 0 is code 1, hence the + 1.
void TFrmTaskAdmin::loadFields() {
    fields_->removeRows(0, fields_->rowCount());
    storedFields_.clear();
    const bool table = taskId_ > 0 && ui_->ComboBox1->currentIndex() + 1 == AdminSchema::ContentTypes::Table;
    ui_->GBFlds->setEnabled(table);
    if (!table) return;
    try {
        // Rows come back in the store's form, and fieldsChanged compares typed rows against them.
        storedFields_ = TTaskStore(dm_.ADOCSql()).Fields(taskId_);
    } catch (const TDbError& e) {
        showFailure(kDbError, e.Info().Description);
        return;
    }
    // The Key tick is set where AsIndex is 1.
    for (const TFieldRow& f : storedFields_)
        fields_->appendRow(
            {new QStandardItem(f.From), new QStandardItem(f.To), new QStandardItem(f.Type), keyItem(f.AsIndex == 1)});
}

// taskId_ becomes 0 first, so enableTaskButtons finds no stored task and loadFields disables the
// field group.
void TFrmTaskAdmin::BtnNewClick() {
    taskId_ = 0;
    // The grid highlights no task while the panel holds a new one; a click
    // on any row shows that task again.
    ui_->DBGAll->selectionModel()->clear();
    ui_->BtnDelete->setEnabled(false);
    enableTaskButtons();
    for (QLineEdit* box : {ui_->Edit1, ui_->Edit2, ui_->Edit3, ui_->Edit4}) box->clear();
    ui_->cbxOrgFld->setCurrentText(QString());
    for (QComboBox* box : {ui_->ComboBox1, ui_->ComboBox2, ui_->ComboBox3, ui_->ComboBox4, ui_->CB_LDB, ui_->CB_DB,
                           ui_->cbxOrgStyle})
        box->setCurrentIndex(0);
    ui_->CheckBox2->setChecked(false);
    ui_->cbxOverride->setChecked(false);
    // Both pickers get the same moment, since panelRecord takes its date from one and its time
    // from the other.
    const QDateTime now = QDateTime::currentDateTime();
    ui_->DateTimePicker1->setDateTime(now);
    ui_->DateTimePicker2->setDateTime(now);
    // The default write-back condition for a new task.
    ui_->EdtUpdSrcStr->setText(QStringLiteral("iTransFlag='1'"));
    // With taskId_ 0, this clears the field rows and disables the group.
    loadFields();
}

// Why the write-back of R may not go with the field rows Fields; empty when it may.
QString TFrmTaskAdmin::keyAssignment(const TTaskRecord& R, const QList<TFieldRow>& Fields) {
    QStringList keys;
    for (const TFieldRow& f : Fields)
        if (f.AsIndex == 1) keys << f.From;
    return TaskRules::WriteBackRefusal(QString::number(R.UpdSrc), R.UpdSrcStr, keys).Text();
}

// The box that holds each value validation can refuse; mode-pair refusals point at the destination
// mode list.
QWidget* TFrmTaskAdmin::controlOf(TValue Value) const {
    switch (Value) {
    case TValue::TaskName: return ui_->Edit1;
    case TValue::SrcName: return ui_->Edit2;
    case TValue::DestName: return ui_->Edit3;
    case TValue::Details: return ui_->Edit4;
    case TValue::RemoteDB: return ui_->CB_DB;
    case TValue::SubIDX: return ui_->EdtSeq;
    case TValue::LocalDB: return ui_->CB_LDB;
    case TValue::UpdSrcStr: return ui_->EdtUpdSrcStr;
    case TValue::Notes: return ui_->Memo1;
    case TValue::OrgIDFld: return ui_->cbxOrgFld;
    case TValue::Modes: return ui_->ComboBox3;
    }
    // Reached only for a value outside the enum's listed members.
    return nullptr;
}

// StoredFields asks for the write-back rule to be checked against the field rows stored in the
// database; BtnSaveClick passes false when the typed rows will be saved and checked instead.
bool TFrmTaskAdmin::validate(bool StoredFields) {
    // Built from the boxes as they stand, before the Details box may be replaced below.
    const TTaskRecord r = panelRecord();
    const QList<TaskValidation::TRefusal> refusals = TaskValidation::Refusals(r);
    // A daily time that is no time is replaced by now, to be corrected.
    if (TaskValidation::Problems(r).contains(TValue::Details) && r.ExecType == AdminSchema::ExecTypes::Daily)
        ui_->Edit4->setText(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    // Only BadName and ModePair refusals add their detail; the rest get only the general text.
    if (!refusals.isEmpty()) {
        // A name the daemon cannot write and the mode pair have words of their own.
        QStringList words;
        for (const TaskValidation::TRefusal& refusal : refusals)
            if (refusal.Reason == TaskValidation::TReason::BadName || refusal.Reason == TaskValidation::TReason::ModePair)
                words << refusal.Detail;
        if (words.isEmpty())
            Messages::Show(this, language_, kInvalid, kValidCheck, QMessageBox::Warning);
        else
            Messages::ShowText(this, kInvalid.In(language_) + u'\n' + words.join(u'\n'), kValidCheck.In(language_),
                               QMessageBox::Warning);
        // The box took the focus; it goes to the last box to correct.
        controlOf(refusals.last().Value)->setFocus();
        return false;
    }
    // Tasks are found by name, and the daemon could not run this pair.
    QString refusal;
    try {
        // r.Idx is passed so that a task keeps its own name; a new task passes 0.
        if (const qint64 other = TaskNames::OtherTaskNamed(dm_.ADOCSql(), r.TaskName, r.Idx); other != 0)
            refusal = language_.Format(kNameTaken.Key, kNameTaken.Default, {QString::number(other)});
    } catch (const TDbError& e) {
        showFailure(kSaveFailed, e.Info().Description);
        return false;
    }
    // Only a stored table task can have stored field rows to check.
    if (refusal.isEmpty() && StoredFields && r.ContentType == AdminSchema::ContentTypes::Table && r.Idx > 0) {
        try {
            refusal = keyAssignment(r, TTaskStore(dm_.ADOCSql()).Fields(r.Idx));
        } catch (const TDbError& e) {
            showFailure(kSaveFailed, e.Info().Description);
            return false;
        }
    }
    // No duplicate name and no write-back refusal: the task may be saved.
    if (refusal.isEmpty()) return true;
    Messages::ShowText(this, kInvalid.In(language_) + u'\n' + refusal, kValidCheck.In(language_),
                       QMessageBox::Warning);
    return false;
}

// The combo types are item index + 1. The moment takes its date from DateTimePicker1 and its time
// from DateTimePicker2 with the milliseconds dropped, so 10:15:30.500 is stored as 10:15:30.
TTaskRecord TFrmTaskAdmin::panelRecord() const {
    TTaskRecord r;
    r.Idx = taskId_;
    r.TaskName = ui_->Edit1->text().trimmed();
    r.ContentType = ui_->ComboBox1->currentIndex() + 1;
    r.ExecType = ui_->ComboBox2->currentIndex() + 1;
    r.Details = ui_->Edit4->text();
    const QTime time = ui_->DateTimePicker2->time();
    r.ScheduleDT = QDateTime(ui_->DateTimePicker1->date(), QTime(time.hour(), time.minute(), time.second()));
    r.ExecDirect = ui_->CheckBox2->isChecked() ? AdminSchema::ExecDirects::Outward : AdminSchema::ExecDirects::Inward;
    r.IfDeleteDest = ui_->ComboBox3->currentIndex();
    r.SrcName = ui_->Edit2->text().trimmed();
    r.DestName = ui_->Edit3->text().trimmed();
    // Kept as typed text; data() turns it into a number for sorting.
    r.SubIDX = ui_->EdtSeq->text();
    r.RemoteDB = ui_->CB_DB->currentText();
    r.UpdSrc = ui_->ComboBox4->currentIndex();
    r.UpdSrcStr = ui_->EdtUpdSrcStr->text();
    // Turns the memo's lines back into the stored notes form.
    r.Notes = TTaskStore::NotesText(ui_->Memo1->toPlainText());
    r.LocalDB = ui_->CB_LDB->currentText();
    r.Override = ui_->cbxOverride->isChecked() ? 1 : 0;
    r.OrgIDFld = ui_->cbxOrgFld->currentText();
    r.OrgIDOp = ui_->cbxOrgStyle->currentIndex();
    return r;
}

void TFrmTaskAdmin::BtnSaveClick() {
    // Field rows typed and not saved go with the task.
    const bool withFields = fieldsChanged();
    const QList<TFieldRow> rows = typedFields();
    // Typed rows that differ from the stored ones are checked by checkFields; otherwise validate
    // checks the stored rows.
    if (!validate(!withFields) || (withFields && !checkFields(rows))) return;
    // Read again, because validate may have replaced the Details text.
    const TTaskRecord r = panelRecord();
    const TTaskStore store(dm_.ADOCSql());
    try {
        // The new task is the panel's from now on: a second save updates it.
        if (r.Idx <= 0)
            taskId_ = store.Insert(r);
        else if (withFields)
            store.UpdateWithFields(r, rows);
        else
            store.Update(r);
    } catch (const TDbError& e) {
        showFailure(kSaveFailed, e.Info().Description);
        return;
    } catch (const TAdminError& e) {
        showFailure(kSaveFailed, e.Message());
        return;
    }
    // The list is reread and the saved task reselected; after an insert, taskId_ holds the new id.
    loadTasks(taskId_);
    // Only a new table task gets this hint, because it has no field rows yet.
    if (r.Idx <= 0 && r.ContentType == AdminSchema::ContentTypes::Table)
        Messages::Show(this, language_, kManageFields, kNextStep, QMessageBox::Information);
}

void TFrmTaskAdmin::BtnDeleteClick() {
    // The task of the panel, not the row the grid still highlights after New.
    const qint64 id = taskId_;
    // A new task not yet saved has nothing to delete.
    if (id <= 0) return;
    // Deleting needs Yes, and No is the default button.
    if (Messages::Show(this, language_, kAskDelete, kPrompt, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                       QMessageBox::No, {tasks_->Name(id)}) != QMessageBox::Yes)
        return;
    try {
        TTaskStore(dm_.ADOCSql()).Delete(id);
    } catch (const TDbError& e) {
        showFailure(kDeleteFailed, e.Info().Description);
        return;
    }
    BtnNewClick();  // field rows typed for the deleted task go with it
    // This selects the first remaining task, if any; taskId_ is already 0, so no field question is
    // asked.
    loadTasks(0);
}

// Fits each shown column that the user has not resized: a column whose Width is 80 and whose
// content needs 40 gets 80; one needing 300 gets 260; one needing 150 gets 150.
void TFrmTaskAdmin::fitColumns() {
    // No wider than this by itself: a longer text is whole in its tooltip.
    constexpr int kWidest = 260;
    // While set, the sectionResized handler does not record these widths as the user's.
    fitting_ = true;
    QHeaderView* header = ui_->DBGAll->horizontalHeader();
    for (int n = 0; n < kColumnCount; ++n) {
        // Hidden columns and columns the user has sized are left alone.
        if (kColumns[n].Width == 0 || userWidths_.contains(n)) continue;
        ui_->DBGAll->resizeColumnToContents(n);  // the title's width and the values'
        ui_->DBGAll->setColumnWidth(n, qBound(kColumns[n].Width, header->sectionSize(n), kWidest));
    }
    fitting_ = false;
}

// The listed record of the panel's task, or null for a new task or an id the list no longer holds.
const TTaskRecord* TFrmTaskAdmin::storedTask() const {
    for (int row = 0; row < tasks_->rowCount(); ++row)
        if (tasks_->Task(row).Idx == taskId_ && taskId_ > 0) return &tasks_->Task(row);
    return nullptr;
}

// These buttons act only on a stored task; Pause and Resume exclude each other by its IfPaused.
void TFrmTaskAdmin::enableTaskButtons() {
    const TTaskRecord* task = storedTask();
    // AdminSchema::Paused is the IfPaused value of a paused task.
    const bool paused = task && task->IfPaused == AdminSchema::Paused;
    ui_->BtnPause->setEnabled(task && !paused);
    ui_->BtnResume->setEnabled(task && paused);
    // A paused task is not run: it is resumed first.
    ui_->BtnRunNow->setEnabled(task && !paused);
    ui_->BtnCheck->setEnabled(task != nullptr);
}

// Runs Act on the panel's stored task, then rereads that task and its run state into the grid. It
// returns false for a new task, or after showing a failure.
bool TFrmTaskAdmin::actOnTask(const std::function<void(const TTaskStore&, qint64)>& Act) {
    const qint64 id = taskId_;
    if (id <= 0) return false;
    const TTaskStore store(dm_.ADOCSql());
    try {
        Act(store, id);
        // The task is found by its id passed as text.
        const TTaskRecord r = store.Find(QString::number(id));
        const QHash<qint64, TTaskState> states = runStates();
        const auto known = states.constFind(id);
        // A task with no run-history entry gets an empty error text.
        tasks_->Refresh(r, stateText(r, states),
                        known == states.constEnd() ? QString() : TAdminError::OneLine(known->Last.ErrorText));
        // The date picker took the stored moment; the time picker shows the same one.
        ui_->DateTimePicker2->setDateTime(ui_->DateTimePicker1->dateTime());
        enableTaskButtons();
        return true;
    } catch (const TDbError& e) {
        showFailure(kNotChanged, e.Info().Description);
    } catch (const TAdminError& e) {
        showFailure(kNotChanged, e.Message());
    }
    // After a failure, the buttons are set again from the listed record, which has not changed.
    enableTaskButtons();
    return false;
}

void TFrmTaskAdmin::BtnPauseClick() {
    actOnTask([](const TTaskStore& Store, qint64 Id) { Store.SetPaused(Id, true); });
}

void TFrmTaskAdmin::BtnResumeClick() {
    actOnTask([](const TTaskStore& Store, qint64 Id) { Store.SetPaused(Id, false); });
}

void TFrmTaskAdmin::BtnRunNowClick() {
    // The due message appears only once MakeDue has succeeded.
    if (!actOnTask([](const TTaskStore& Store, qint64 Id) { Store.MakeDue(Id); })) return;
    if (const TTaskRecord* task = storedTask())
        Messages::Show(this, language_, kRunSoon, kPrompt, QMessageBox::Information, QMessageBox::Ok,
                       QMessageBox::NoButton, {task->TaskName});
}

// The stored record is checked, not the panel, so unsaved edits are not part of the check.
void TFrmTaskAdmin::BtnCheckClick() {
    const TTaskRecord* task = storedTask();
    if (!task) return;
    // The stored task is checked, as the service would run it.
    TTaskCheck check;
    try {
        // The wait cursor stays up while the check runs; the scope guard restores it even when
        // CheckTask throws.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        const auto restore = qScopeGuard([] { QApplication::restoreOverrideCursor(); });
        check = CheckTask(dm_.Common(), dm_.ADOCSql(), task->Idx);
    } catch (const TDbError& e) {
        showFailure(kDbError, e.Info().Description);
        return;
    }
    QStringList lines;
    if (check.Problems.isEmpty())
        lines << language_.Format(kCheckPassed.Key, kCheckPassed.Default, {task->TaskName});
    else
        lines << language_.Format(kCheckProblems.Key, kCheckProblems.Default,
                                  {task->TaskName, QString::number(check.Problems.size())});
    // Each problem is put on one line under the heading line.
    for (const QString& problem : check.Problems) lines << QStringLiteral("- ") + TAdminError::OneLine(problem);
    // The row count line is added only when RowsToRead is not negative.
    if (check.RowsToRead >= 0)
        lines << language_.Format(kRowsToRead.Key, kRowsToRead.Default, {QString::number(check.RowsToRead)});
    Messages::ShowText(this, lines.join(u'\n'), kCheckCaption.In(language_),
                       check.Problems.isEmpty() ? QMessageBox::Information : QMessageBox::Warning);
}

// The log window is built once, with this dialog as its parent; later clicks show it again and
// bring it to the front.
void TFrmTaskAdmin::BtnLogClick() {
    if (!log_) log_ = new TFrmRunLog(dm_, this);
    log_->show();
    log_->raise();
}

void TFrmTaskAdmin::BtnFldAddClick() {
    // A new row starts with an empty From and To, type C and no Key tick; the editor opens on its
    // From cell.
    fields_->appendRow({new QStandardItem, new QStandardItem, new QStandardItem(QStringLiteral("C")), keyItem(false)});
    const QModelIndex from = fields_->index(fields_->rowCount() - 1, FldFrom);
    ui_->DBGFlds->setCurrentIndex(from);
    ui_->DBGFlds->edit(from);
}

// Only the grid row is removed; the stored rows change when fields or the task are saved.
void TFrmTaskAdmin::BtnFldDeleteClick() {
    const QModelIndex current = ui_->DBGFlds->currentIndex();
    if (current.isValid()) fields_->removeRow(current.row());
}

// A new task has no id to store rows under. After a save, the rows are reread so the grid shows
// them as stored.
void TFrmTaskAdmin::BtnFldSaveClick() {
    if (taskId_ <= 0 || !saveFields()) return;
    loadFields();
    Messages::Show(this, language_, kFieldsSaved, kPrompt, QMessageBox::Information, QMessageBox::Ok,
                   QMessageBox::NoButton, {QString::number(storedFields_.size()), tasks_->Name(taskId_)});
}

// Every row holds four items (loadFields and Add Field both append four), so item() is never null
// here. " Code ", "" and "c" become Code, Code and C.
QList<TFieldRow> TFrmTaskAdmin::typedFields() const {
    QList<TFieldRow> rows;
    for (int r = 0; r < fields_->rowCount(); ++r) {
        TFieldRow f;
        f.From = fields_->item(r, FldFrom)->text().trimmed();
        f.To = fields_->item(r, FldTo)->text().trimmed();
        if (f.To.isEmpty()) f.To = f.From;
        f.Type = fields_->item(r, FldType)->text().trimmed().toUpper();
        f.AsIndex = fields_->item(r, FldKey)->checkState() == Qt::Checked ? 1 : 0;
        rows.append(f);
    }
    return rows;
}

// Typed rows count as changed only for a stored task whose field group is enabled; they are
// compared in typedFields' trimmed form, so changes in spacing alone do not count.
bool TFrmTaskAdmin::fieldsChanged() const {
    return taskId_ > 0 && ui_->GBFlds->isEnabled() && typedFields() != storedFields_;
}

// Checks stop at the first failure: each row's own problem (that row is selected), then a column
// mapped twice, then the write-back rule with the rows ticked as Key.
bool TFrmTaskAdmin::checkFields(const QList<TFieldRow>& Rows) {
    const auto refuse = [this](const QString& Why) {
        Messages::ShowText(this, kFieldsFailed.In(language_) + u'\n' + Why, kValidCheck.In(language_),
                           QMessageBox::Warning);
        return false;
    };
    for (int r = 0; r < Rows.size(); ++r)
        if (const QString problem = TaskValidation::FieldProblem(Rows.at(r)); !problem.isEmpty()) {
            ui_->DBGFlds->setCurrentIndex(fields_->index(r, FldFrom));
            return refuse(Rows.at(r).From + QStringLiteral(": ") + problem);
        }
    if (const QString twice = TaskValidation::TwiceMapped(Rows); !twice.isEmpty()) return refuse(twice);
    if (const QString refusal = keyAssignment(panelRecord(), Rows); !refusal.isEmpty()) return refuse(refusal);
    return true;
}

// The stored rows of the task are replaced by all typed rows; storedFields_ then matches them, so
// fieldsChanged turns false.
bool TFrmTaskAdmin::saveFields() {
    const QList<TFieldRow> rows = typedFields();
    if (!checkFields(rows)) return false;
    try {
        TTaskStore(dm_.ADOCSql()).ReplaceFields(taskId_, rows);
    } catch (const TDbError& e) {
        showFailure(kFieldsFailed, e.Info().Description);
        return false;
    }
    storedFields_ = rows;
    return true;
}

// Returns whether the caller may go on: Save goes on only if the rows were saved, Discard goes on
// and drops them, and any other answer stops.
bool TFrmTaskAdmin::settleFields() {
    if (!fieldsChanged()) return true;
    const QMessageBox::StandardButton answer =
        Messages::Show(this, language_, kFieldsNotSaved, kPrompt, QMessageBox::Question,
                       QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save,
                       {tasks_->Name(taskId_)});
    if (answer == QMessageBox::Save) return saveFields();
    return answer == QMessageBox::Discard;
}

// Selects the panel's task's row again with staying_ set, so currentTaskChanged ignores the move;
// if the task is no longer listed, nothing moves.
void TFrmTaskAdmin::stayOnTask() {
    const QAbstractItemModel* shown = ui_->DBGAll->model();
    for (int r = 0; r < shown->rowCount(); ++r)
        if (shown->index(r, ColIdx).data().toLongLong() == taskId_) {
            staying_ = true;
            ui_->DBGAll->setCurrentIndex(shown->index(r, ColTaskName));
            staying_ = false;
            return;
        }
}

// Escape and closing the window reach this through QDialog, as does Exit through close(); the
// dialog stays open while unsaved field rows are not settled.
void TFrmTaskAdmin::reject() {
    if (settleFields()) QDialog::reject();
}

// Every failure shows under the DB Error caption, with its detail put on one line.
void TFrmTaskAdmin::showFailure(const TTextKey& Text, const QString& Detail) {
    Messages::ShowText(this, Text.In(language_) + u'\n' + TAdminError::OneLine(Detail), kDbError.In(language_),
                       QMessageBox::Critical);
}
