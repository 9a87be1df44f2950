// TfrmAutoTaskDef: prepares a whole source database for change-based sync
// in one run. The window asks for the options (remembered under "ATD") and
// the confirmations and shows how the run went; the run itself is
// TAutoTaskCreator's, the same as "halvard track prepare". Its texts are
// fixed, not taken from the language file.
#pragma once

#include "admin/AutoTaskCreation.h"

#include <QDialog>
#include <QMessageBox>

#include <memory>

class QButtonGroup;
class TDM_BM;
namespace Ui {
class FrmAutoTaskDef;
}

class TfrmAutoTaskDef : public QDialog {
    Q_OBJECT

public:
    explicit TfrmAutoTaskDef(TDM_BM& DM, QWidget* Parent = nullptr);
    ~TfrmAutoTaskDef() override;

    // Where TaskScript and the run logs are: the program's folder.
    QString Folder() const;

protected:
    void showEvent(QShowEvent* Event) override;

private slots:
    void btnExecuteClick();

private:
    // The connection lists, then the defaults with the remembered options.
    void FormShow();
    TAutoTaskOptions options() const;
    void showOptions(const TAutoTaskOptions& O);
    // The run after its options were saved and checked: false when a
    // question stopped it; a failure raises TAdminError or TDbError.
    // Started is set once every question is answered and the work begins.
    bool run(TAutoTaskCreator& Creator, const TAutoTaskOptions& O, QList<TCreatedTask>& Created, bool& Started);
    // The per-table steps under a progress window whose Stop ends the run
    // between two tables (TAdminError).
    void prepareTables(TAutoTaskCreator& Creator, const TAutoTaskOptions& O, const QStringList& Tables,
                       QList<TCreatedTask>& Created);
    bool ask(const QString& Text, QMessageBox::StandardButton Default);
    // A run that made nothing: declined (Problem empty) or refused.
    void showNotRun(const QString& Problem);
    void showOutcome(bool Done, const QString& Problem, const QList<TCreatedTask>& Created,
                     const QList<TSkippedTable>& Skipped = {});

    TDM_BM& dm_;
    std::unique_ptr<Ui::FrmAutoTaskDef> ui_;
    QButtonGroup* execMode_;
    QButtonGroup* execCycle_;
    QButtonGroup* execDirect_;
    // Item 1: a site's triggers refuse the daemon's write of a row changed
    // there too since the last exchange; item 0: the source's values win.
    QButtonGroup* conflicts_;
    bool sized_ = false;  // opened once as tall as the screen allows
};
