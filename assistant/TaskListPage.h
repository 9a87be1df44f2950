// TTaskListPage: the task list under the pages and what acts on the task
// table as a whole: a listed task loaded into the pages, a new one, deleting,
// dumping and batch creation. A slice of TFrmIniCreator.
#pragma once

#include "IniCreatorPage.h"
#include "admin/TaskStore.h"

#include <QList>

class QStandardItemModel;
class TLanguage;

class TTaskListPage : public TIniCreatorPage {
public:
    explicit TTaskListPage(TFrmIniCreator& Window);

    void applyTexts(const TLanguage& Language);
    void loadTaskList();
    void loadSelectedTask();
    void newTask();
    void deleteTask();
    void dumpTasks();
    void batchCreate();

    const QList<TTaskRecord>& tasks() const { return tasks_; }
    // The task the pages show; 0 for a new one.
    qint64 currentTask() const { return currentTask_; }
    void setCurrentTask(qint64 Idx) { currentTask_ = Idx; }
    // The listed task Idx becomes the list's current row.
    void selectTask(qint64 Idx);

private:
    QList<TTaskRecord> tasks_;
    QStandardItemModel* taskModel_;
    qint64 currentTask_ = 0;
};
