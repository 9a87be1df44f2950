// TFrmTaskAdmin: every task of HV_Tasks in a sortable grid, a details panel
// beside it that edits the current task, and the field mapping of a table
// task. The panel maps over the grid's own model, so it always shows the row
// the grid stands on; every read and write goes through TTaskStore.
#pragma once

#include "Language.h"
#include "admin/RunHistory.h"
#include "admin/TaskValidation.h"

#include <QDialog>
#include <QHash>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>

class QDataWidgetMapper;
class QStandardItemModel;
class TDM_BM;
class TFrmRunLog;
class TTaskStore;
class TTaskTableModel;
struct TFieldRow;
struct TTaskRecord;
struct TTextKey;
namespace Ui {
class FrmTaskAdmin;
}

class TFrmTaskAdmin : public QDialog {
    Q_OBJECT

public:
    explicit TFrmTaskAdmin(TDM_BM& DM, QWidget* Parent = nullptr);
    ~TFrmTaskAdmin() override;

    // The task a save writes: 0 while the panel holds a new one.
    qint64 TaskId() const { return taskId_; }

    // Closing asks first about field rows not saved.
    void reject() override;

protected:
    void showEvent(QShowEvent* Event) override;

private slots:
    void BtnNewClick();
    void BtnSaveClick();
    void BtnDeleteClick();
    void BtnFldAddClick();
    void BtnFldDeleteClick();
    void BtnFldSaveClick();
    void BtnPauseClick();
    void BtnResumeClick();
    void BtnRunNowClick();
    void BtnCheckClick();
    void BtnLogClick();

private:
    void applyTexts();
    void fillConnections();
    // Re-reads the tasks; the row of task Current (else the first) becomes
    // current and fills the panel.
    void loadTasks(qint64 Current);
    void currentTaskChanged(const QModelIndex& Current);
    void loadFields();
    // The field rows as the grid shows them, as a save would store them.
    QList<TFieldRow> typedFields() const;
    bool fieldsChanged() const;
    // Shows why Rows cannot be stored with the panel's task; false then.
    bool checkFields(const QList<TFieldRow>& Rows);
    bool saveFields();
    // Before the panel leaves its task: field rows not saved are saved,
    // dropped or kept as the user answers; false to stay on the task.
    bool settleFields();
    // The grid's current row back on the panel's task, without refilling it.
    void stayOnTask();
    // The panel's checks; a failure is shown and its control gets the focus.
    // StoredFields: the write-back is checked against the stored field rows.
    bool validate(bool StoredFields);
    QWidget* controlOf(TaskValidation::TValue Value) const;
    TTaskRecord panelRecord() const;
    static QString keyAssignment(const TTaskRecord& R, const QList<TFieldRow>& Fields);
    void showFailure(const TTextKey& Text, const QString& Detail);
    // The run history of every task; none before the admin database keeps one.
    QHash<qint64, TTaskState> runStates();
    // The state of task R in words of the language file.
    QString stateText(const TTaskRecord& R, const QHash<qint64, TTaskState>& States) const;
    // The panel's task as listed; null while the panel holds a new one.
    const TTaskRecord* storedTask() const;
    void enableTaskButtons();
    // Each shown column of the task grid as wide as its title and values
    // need, but for those the user gave a width.
    void fitColumns();
    // Act on the panel's stored task, then shows its state anew; the panel
    // keeps what is typed in it.
    // Acts on the task of the panel and shows it anew; false (said in a box) when it failed.
    bool actOnTask(const std::function<void(const TTaskStore&, qint64)>& Act);

    TDM_BM& dm_;
    TLanguage language_;
    std::unique_ptr<Ui::FrmTaskAdmin> ui_;
    TTaskTableModel* tasks_;
    QDataWidgetMapper* panel_;
    QStandardItemModel* fields_;
    qint64 taskId_ = 0;
    QList<TFieldRow> storedFields_;
    bool staying_ = false;
    bool shown_ = false;
    QPointer<TFrmRunLog> log_;
    QSet<int> userWidths_;
    bool fitting_ = false;
};
