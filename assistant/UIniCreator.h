// TFrmIniCreator: the assistant's main window. Its pages walk through a table
// task (basic settings, connections, table, key columns, columns, source
// rows, field list); the command panel connects and moves between pages; the
// task list below loads a saved task; the status bar shows the connections.
// The window holds the texts, the status bar and the navigation; each page's
// work is a class of its own (ConnectionsPage, TaskListPage, ColumnsPage,
// FieldsPage, WorkbenchPage).
#pragma once

#include "Language.h"
#include "SourceConnections.h"
#include "WorkbenchControls.h"

#include <QDialog>
#include <QHash>

#include <memory>

class QLabel;
class TAssistantData;
class TColumnsPage;
class TConnectionsPage;
class TFieldsPage;
class TTaskListPage;
class TWorkbenchPage;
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
    qint64 CurrentTask() const;
    // The language box's choice: an item index; -1 for a text typed into it.
    void SwitchLanguage(int Item);

    // What value panels 1, 3 and 5 say of their connection; the texts follow
    // the language.
    enum class TLink { NotYet, Online, Offline, Unknown };
    TLink Link(int Panel) const { return links_.value(Panel, TLink::NotYet); }

    // ---- for its pages
    Ui::FrmIniCreator& form() { return *ui_; }
    TAssistantData& data() { return dm_; }
    TSourceConnections& connections() { return connections_; }
    TWorkbenchControls& workbenchControls() { return wb_; }
    const TLanguage& language() const { return language_; }
    TTaskListPage& tasksPage() { return *tasksPage_; }
    TColumnsPage& columnsPage() { return *columnsPage_; }
    TFieldsPage& fieldsPage() { return *fieldsPage_; }

    void setPanel(int Panel, const QString& Text);
    QLabel* panel(int Panel) { return panels_[Panel]; }
    void setLink(int Panel, TLink Link);
    void status(const QString& Key);
    QString text(const QString& Key) const;
    void errorBox(const QString& CaptionKey, const QString& TextKey, const QString& Detail = {});
    void generalError(const QString& Detail);
    bool confirmed(const QString& CaptionKey, const QString& TextKey);
    void nextStep();
    void showPage(int Index);

private:
    void connectControls();
    void applyTexts();
    void lastStep();

    TAssistantData& dm_;
    std::unique_ptr<Ui::FrmIniCreator> ui_;
    TLanguage language_;
    TSourceConnections connections_;
    QList<QLabel*> panels_;
    QHash<int, TLink> links_;
    TWorkbenchControls wb_;
    // The pages: children of the window, made after its controls.
    TConnectionsPage* connectionsPage_ = nullptr;
    TTaskListPage* tasksPage_ = nullptr;
    TColumnsPage* columnsPage_ = nullptr;
    TFieldsPage* fieldsPage_ = nullptr;
    TWorkbenchPage* workbenchPage_ = nullptr;
};
