/*
 * Fills two check lists with the chosen table's columns and keeps them consistent. selectTab reads
 * the columns of the table named in CBTabList from the current source connection. It puts them
 * into lsvIndexes for keys and lsvFields for copied columns, pre-checking what the selected task
 * already maps, and refills the write-back column boxes. Both lists get the same rows in the same
 * order, so row i names one column in each; keepKeyColumns and indexFinish rely on that.
 */
#include "ColumnsPage.h"

#include "FieldsPage.h"
#include "RadioGroup.h"
#include "TaskListPage.h"
#include "admin/AdminError.h"
#include "admin/WizardTasks.h"
#include "db/DbCatalogue.h"
#include "ui_UIniCreator.h"

#include <QComboBox>
#include <QTreeWidget>

namespace {

// Each column becomes a checkable row of name, nullability as 1 or 0, type and precision. It is
// checked when Checked holds its name in any case.
void fillList(QTreeWidget* List, const QList<TCatalogueColumn>& Columns, const QStringList& Checked) {
    List->clear();
    for (const TCatalogueColumn& c : Columns) {
        auto* item = new QTreeWidgetItem(
            List, {c.Name, c.CanNull ? QStringLiteral("1") : QStringLiteral("0"), c.Type, QString::number(c.Prec)});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Checked.contains(c.Name, Qt::CaseInsensitive) ? Qt::Checked : Qt::Unchecked);
    }
}

}  // namespace

bool TColumnsPage::isChecked(QTreeWidget* List, int Row) {
    QTreeWidgetItem* item = List->topLevelItem(Row);
    // A row that does not exist reads as unchecked.
    return item && item->checkState(0) == Qt::Checked;
}

void TColumnsPage::selectTab() {
    TDbConnection* current = connections_.Current();
    if (!current || !current->IsOpen()) {
        w_.status(QStringLiteral("msg001"));
        return;
    }
    // The columns of the task selected in the list start checked.
    QStringList keys, mapped;
    const int row = ui_->DBGAll->CurrentSourceRow();
    // Task fields are read only while the admin database is open and the grid row lies inside the
    // loaded task list; otherwise both lists start unchecked. Fields with AsIndex 1 are also
    // pre-checked as keys.
    if (dm_.IsConnected() && row >= 0 && row < w_.tasksPage().tasks().size()) {
        try {
            const QList<TFieldRow> rows = TTaskStore(dm_.ADOCSql()).Fields(w_.tasksPage().tasks()[row].Idx);
            for (const TFieldRow& f : rows) {
                mapped << f.From;
                if (f.AsIndex == 1) keys << f.From;
            }
            w_.fieldsPage().showFields(rows);
        } catch (const TDbError& e) {
            w_.generalError(e.Description());
            return;
        }
    }
    try {
        const QList<TCatalogueColumn> columns = DbCatalogue::Columns(*current, ui_->CBTabList->currentText());
        fillList(ui_->lsvIndexes, columns, keys);
        {
            // lsvFields emits no signals while it is refilled, so its item-change listeners see
            // only later edits.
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
            // findText gives -1 when flag is empty or not a column, which leaves the box
            // unselected.
            box->setCurrentIndex(box->findText(flag));
            if (box->isEditable()) box->setEditText(flag);
        }
    } catch (const TDbError& e) {
        w_.errorBox(QStringLiteral("msg008"), QStringLiteral("msg010"), TAdminError::OneLine(e.Description()));
        w_.status(QStringLiteral("msg010"));
    }
}

void TColumnsPage::setAllChecked(QTreeWidget* List, bool Checked) {
    for (int i = 0; i < List->topLevelItemCount(); ++i)
        List->topLevelItem(i)->setCheckState(0, Checked ? Qt::Checked : Qt::Unchecked);
}

// A key column is always copied: it cannot be unchecked among the columns.
void TColumnsPage::keepKeyColumns(int Row) {
    // keepingKeys_ makes this method ignore the change it makes itself. Otherwise only a checked
    // key whose column is unchecked gets rechecked.
    if (keepingKeys_ || !isChecked(ui_->lsvIndexes, Row) || isChecked(ui_->lsvFields, Row)) return;
    keepingKeys_ = true;
    ui_->lsvFields->topLevelItem(Row)->setCheckState(0, Qt::Checked);
    keepingKeys_ = false;
}

void TColumnsPage::indexFinish() {
    bool any = false;
    for (int i = 0; i < ui_->lsvIndexes->topLevelItemCount(); ++i) {
        if (!isChecked(ui_->lsvIndexes, i)) continue;
        any = true;
        if (QTreeWidgetItem* f = ui_->lsvFields->topLevelItem(i)) f->setCheckState(0, Qt::Checked);
    }
    // The step advances only when at least one key is checked.
    if (any)
        w_.nextStep();
    else
        w_.status(QStringLiteral("msg041"));
}

void TColumnsPage::updSrcShown() { ui_->GB_sys_UpdSrc->setVisible(ui_->RG_sys_UpdSrc->ItemIndex() == 1); }
