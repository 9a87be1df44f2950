// TFieldsPage: the Field List page: the staged field rows, the checks before
// a save, and the save of the task with its rows. A slice of TFrmIniCreator.
#pragma once

#include "IniCreatorPage.h"
#include "admin/TaskStore.h"

#include <QDateTime>
#include <QList>

class QStandardItemModel;
class TLanguage;

class TFieldsPage : public TIniCreatorPage {
public:
    explicit TFieldsPage(TFrmIniCreator& Window);

    void applyTexts(const TLanguage& Language);
    void showFields(const QList<TFieldRow>& Rows);
    void generate();
    void save2DB();
    // The first run of the task, as the Basic Attr page gives it.
    QDateTime scheduled() const;

private:
    bool validate();
    TTaskRecord collect() const;

    QStandardItemModel* fieldModel_;
};
