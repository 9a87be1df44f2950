/*
 * Handles the workbench buttons and choices on the table page. Each action that touches a database
 * first asks workbenchTarget for the open local or remote connection, then builds a
 * TScriptWorkbench on it for that one call; its std::exception failures become error boxes.
 * generateScripts reads the arguments of the active object page and fills the drop and create
 * script boxes, from which executeScripts and saveScripts later take the texts back. proposeNames,
 * tableUse and triggerKind fill name boxes from the prefixes below and the table chosen on the
 * form.
 */
#include "WorkbenchPage.h"

#include "Messages.h"
#include "RadioGroup.h"
#include "admin/AdminError.h"
#include "admin/ScriptWorkbench.h"
#include "ui_UIniCreator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>

#include <algorithm>
#include <functional>

namespace {

// The names the workbench proposes: per trigger kind (0 insert and update
// copy, 1 delete copy, 2 flag) and per table purpose (the same order).
const char* const kTriggerPrefixes[] = {"HVTr_IU_", "HVTr_D_", "HVTr_U_"};
const char* const kCopyTablePrefixes[] = {"HVT_IU_", "HVT_D_"};
// An index outside an array gives an empty prefix; kind 2, the flag trigger, has no copy table, so
// copyTablePrefix(2) is empty, which also covers tableUse's third item.
QString triggerPrefix(int Kind) { return Kind >= 0 && Kind < 3 ? QLatin1String(kTriggerPrefixes[Kind]) : QString(); }
QString copyTablePrefix(int Kind) { return Kind >= 0 && Kind < 2 ? QLatin1String(kCopyTablePrefixes[Kind]) : QString(); }

}  // namespace

// The local connection for item 0 of the target choice, else the remote one;
// nullptr (and the status says so) when it is not open.
TDbConnection* TWorkbenchPage::workbenchTarget() {
    // Any target index other than 0 picks the remote side.
    TDbConnection& target = connections_.Connection(wb_.RG_AssDB->ItemIndex() == 0 ? TSide::Local : TSide::Remote);
    if (target.IsOpen()) return &target;
    w_.status(QStringLiteral("msg001"));
    return nullptr;
}

void TWorkbenchPage::installProcedures() {
    TDbConnection* target = workbenchTarget();
    if (!target) return;
    QStringList failed;
    try {
        // Install returns the names that failed; each gets its own error box, and the done status
        // still follows when some failed.
        failed = TScriptWorkbench(*target).Install();
    } catch (const std::exception& e) {
        w_.generalError(QString::fromStdString(e.what()));
        return;
    }
    for (const QString& f : std::as_const(failed)) w_.errorBox(QStringLiteral("msg008"), QStringLiteral("msg045"), f);
    w_.status(QStringLiteral("msg043"));
}

void TWorkbenchPage::generateScripts() {
    TDbConnection* target = workbenchTarget();
    if (!target) return;
    // True only when every given text is non-empty.
    const auto filled = [](std::initializer_list<QString> Texts) {
        return std::all_of(Texts.begin(), Texts.end(), [](const QString& T) { return !T.isEmpty(); });
    };
    const auto flag = [](const QCheckBox* Box) { return Box->isChecked() ? 1 : 0; };
    const TWorkbenchControls& c = wb_;
    // Each case stores the workbench call with copies of its arguments, so a workbench is made
    // only after the inputs are found complete.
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
        // An int column needs a default or NULL allowed: type int, an empty default and the NULL
        // box unchecked count as incomplete, while a varchar column needs neither.
        complete = filled({a.SrcTabName, a.NewFldName, a.NewFldType}) &&
                   (a.NewFldType != QLatin1String("int") || !a.NewFldDef.isEmpty() || a.IfNULL == 1);
        call = [a](const TScriptWorkbench& W) { return W.Column(a); };
        break;
    }
    default: {
        // With no trigger kind chosen, call stays empty and complete stays false, so the
        // incomplete status returns before call could be used.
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
            // Kind 0 gives the insert and update copy trigger, kind 1 the delete copy trigger.
            call = [a, kind](const TScriptWorkbench& W) { return kind == 0 ? W.TriggerIU(a) : W.TriggerD(a); };
        }
    }
    }
    if (!complete) {
        w_.status(QStringLiteral("msg004"));
        return;
    }
    TScripts scripts;
    try {
        scripts = call(TScriptWorkbench(*target));
    } catch (const std::exception& e) {
        w_.generalError(QString::fromStdString(e.what()));
        return;
    }
    // Both boxes are overwritten even when the workbench refused the input.
    c.mmSQLDrop->setPlainText(scripts.Drop);
    c.mmSQLCreate->setPlainText(scripts.Create);
    w_.status(QStringLiteral("msg005"));
    // A refused input gives empty scripts; the reason goes to the status bar.
    if (scripts.ErrNo != 0) w_.setPanel(9, scripts.Error);
}

void TWorkbenchPage::executeScripts() {
    TDbConnection* target = workbenchTarget();
    if (!target) return;
    try {
        // The last argument is true when item 0 of the drop choice is selected.
        TScriptWorkbench(*target).Execute(wb_.mmSQLDrop->toPlainText(), wb_.mmSQLCreate->toPlainText(),
                                          wb_.RG_IfExecDrop->ItemIndex() == 0);
    } catch (const std::exception& e) {
        w_.errorBox(QStringLiteral("msg008"), QStringLiteral("msgExecFailed"), TAdminError::OneLine(QString::fromStdString(e.what())));
    }
}

void TWorkbenchPage::saveScripts() {
    // Offers the settings folder with the remote table's name as the file name.
    QString path = QFileDialog::getSaveFileName(&w_, w_.text(QStringLiteral("msg003")),
                                                QDir(dm_.SettingsFolder()).filePath(ui_->EdtRemoteTabName->text()),
                                                w_.text(QStringLiteral("msg046")));
    if (path.isEmpty()) return;
    // A name without suffix gets .sql: copy becomes copy.sql, while notes.txt stays as it is.
    if (QFileInfo(path).suffix().isEmpty()) path += QStringLiteral(".sql");
    try {
        TScriptWorkbench::Save(path, wb_.mmSQLDrop->toPlainText(), wb_.mmSQLCreate->toPlainText());
    } catch (const std::exception& e) {
        w_.errorBox(QStringLiteral("msg008"), QStringLiteral("msgSaveScriptsFailed"), QString::fromStdString(e.what()));
        return;
    }
    Messages::ShowText(&w_, w_.text(QStringLiteral("msg011")) + u'\n' + path, w_.text(QStringLiteral("msg042")),
                       QMessageBox::Information);
    w_.status(QStringLiteral("msg011"));
}

// Names proposed for the active object page, only into empty boxes.
void TWorkbenchPage::proposeNames() {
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
        // Example: with table Orders the view name becomes HVV_Orders.
        propose(wb_.EdtVViewName, QStringLiteral("HVV_") + table);
        break;
    case 2:
        propose(wb_.EdtCSrcTabName, table);
        // Selects the first type, int, when none is chosen yet.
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
        // Example: kind 1 and table Orders propose trigger HVTr_D_Orders and copy table
        // HVT_D_Orders; kind 2 empties the copy table box, since a flag trigger has none.
        propose(wb_.EdtTrTrName, triggerPrefix(kind) + table);
        if (kind == 2) wb_.EdtTrSpecTN->clear();
        else propose(wb_.EdtTrSpecTN, copyTablePrefix(kind) + table);
    }
    }
}

void TWorkbenchPage::tableUse(int Item) {
    // Overwrites the destination even when filled: item 0 gives HVT_IU_Orders for table Orders,
    // item 2 just Orders.
    wb_.EdtADestTabName->setText(copyTablePrefix(Item) + ui_->CBTabList->currentText());
}

void TWorkbenchPage::triggerKind(int Kind) {
    const QString table = ui_->CBTabList->currentText();
    // Unlike proposeNames, both boxes are replaced whatever they hold.
    wb_.EdtTrTrName->setText(triggerPrefix(Kind) + table);
    wb_.EdtTrSpecTN->setText(Kind == 2 ? QString() : copyTablePrefix(Kind) + table);
    showTriggerControls(Kind != 2);
}

void TWorkbenchPage::showTriggerControls(bool Copy) {
    // True shows the copy table and identity controls and hides the flag field controls; false
    // does the reverse, so exactly one set is visible.
    for (QWidget* w : std::initializer_list<QWidget*>{wb_.lblSpecTabName, wb_.EdtTrSpecTN, wb_.CbCopyIden})
        w->setVisible(Copy);
    for (QWidget* w : std::initializer_list<QWidget*>{wb_.lblFlagFld, wb_.CBTrFlagFldName, wb_.lblFlagFldValue,
                                                       wb_.EdtTrFlagFldVal, wb_.CbTrFlagFldNULL})
        w->setVisible(!Copy);
}
