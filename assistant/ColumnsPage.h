// TColumnsPage: the Key Columns, Columns and Source Rows pages: the columns
// of the chosen table, which are keys, which are copied, and the source
// write-back. A slice of TFrmIniCreator.
#pragma once

#include "IniCreatorPage.h"

class QTreeWidget;

class TColumnsPage : public TIniCreatorPage {
public:
    using TIniCreatorPage::TIniCreatorPage;

    void selectTab();
    void setAllChecked(QTreeWidget* List, bool Checked);
    void keepKeyColumns(int Row);
    void indexFinish();
    void updSrcShown();

    static bool isChecked(QTreeWidget* List, int Row);

private:
    bool keepingKeys_ = false;
};
