// TWorkbenchPage: the script workbench on the Table page: the script
// procedures installed, and the scripts of a table, view, column or trigger
// generated, run or saved. A slice of TFrmIniCreator.
#pragma once

#include "IniCreatorPage.h"

class TWorkbenchPage : public TIniCreatorPage {
public:
    using TIniCreatorPage::TIniCreatorPage;

    void installProcedures();
    void generateScripts();
    void executeScripts();
    void saveScripts();
    void proposeNames();
    void tableUse(int Item);
    void triggerKind(int Kind);

private:
    TDbConnection* workbenchTarget();
    void showTriggerControls(bool Copy);
};
