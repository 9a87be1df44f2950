// TFrmIniCreator: the assistant's main window. Its pages walk through a table
// task (basic settings, connections, table, key columns, columns, source
// rows, field list); the command panel connects and moves between pages; the
// task list below loads a saved task; the status bar shows the connections.
#pragma once

#include "Language.h"
#include "SourceConnections.h"
#include "WorkbenchControls.h"
#include "admin/TaskStore.h"
#include "db/ServerSearch.h"

#include <QDateTime>
#include <QDialog>
#include <QHash>

#include <memory>

class QLabel;
class QStandardItemModel;
class QTreeWidget;
class TAssistantData;
namespace Ui {
class FrmIniCreator;
}

class TFrmIniCreator : public QDialog {
    Q_OBJECT

public:
    explicit TFrmIniCreator(TAssistantData& DM, QWidget* Parent = nullptr);
    ~TFrmIniCreator() override;

    // Value panels 1, 3, 5, 7 and 9 and the label panels between them.
    QString PanelText(int Panel) const;
    qint64 CurrentTask() const { return currentTask_; }
    // The language box's choice: an item index; -1 for a text typed into it.
    void SwitchLanguage(int Item);

    // What value panels 1, 3 and 5 say of their connection; the texts follow
    // the language.
    enum class TLink { NotYet, Online, Offline, Unknown };
    TLink Link(int Panel) const { return links_.value(Panel, TLink::NotYet); }

private:
    void connectControls();
    void applyTexts();
    void setPanel(int Panel, const QString& Text);
    void setLink(int Panel, TLink Link);
    void status(const QString& Key);
    QString text(const QString& Key) const;
    void errorBox(const QString& CaptionKey, const QString& TextKey, const QString& Detail = {});
    void generalError(const QString& Detail);

    // ---- wizard navigation
    void nextStep();
    void lastStep();
    void showPage(int Index);

    // ---- connections
    void ByAdminDB();
    void loadRemoteRecords();
    void openFromRecord(TSide Side);
    void BySearch();
    void testSide(TSide Side);
    void openTyped(TSide Side);
    void getTabList(TSide Side);
    void loadTableList();
    void serverChosen(TSide Side);

    // ---- the wizard
    void loadTaskList();
    void loadSelectedTask();
    void newTask();
    void selectTab();
    void indexFinish();
    void keepKeyColumns(int Row);
    void updSrcShown();
    void generate();
    void save2DB();
    bool validate();
    TTaskRecord collect() const;
    QDateTime scheduled() const;
    bool confirmed(const QString& CaptionKey, const QString& TextKey);

    // ---- the task table as a whole
    void deleteTask();
    void dumpTasks();
    void batchCreate();
    void showFields(const QList<TFieldRow>& Rows);
    void setAllChecked(QTreeWidget* List, bool Checked);

    // ---- the script workbench
    TDbConnection* workbenchTarget();
    void installProcedures();
    void generateScripts();
    void executeScripts();
    void saveScripts();
    void proposeNames();
    void tableUse(int Item);
    void triggerKind(int Kind);
    void showTriggerControls(bool Copy);

    TAssistantData& dm_;
    std::unique_ptr<Ui::FrmIniCreator> ui_;
    TLanguage language_;
    TSourceConnections connections_;
    QList<QLabel*> panels_;
    QHash<int, TLink> links_;
    TWorkbenchControls wb_;
    QList<TTaskRecord> tasks_;
    QStandardItemModel* taskModel_;
    QStandardItemModel* fieldModel_;
    qint64 currentTask_ = 0;
    bool keepingKeys_ = false;
};
