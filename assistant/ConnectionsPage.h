// TConnectionsPage: the Databases page and the command panel's connect
// buttons: the admin database with its connection records, connections typed
// in or found by a server search, and the table list of the connection opened
// last. A slice of TFrmIniCreator.
#pragma once

#include "IniCreatorPage.h"
#include "db/ServerSearch.h"

class TConnectionsPage : public TIniCreatorPage {
public:
    using TIniCreatorPage::TIniCreatorPage;

    void ByAdminDB();
    void BySearch();
    void testSide(TSide Side);
    void getTabList(TSide Side);
    void serverChosen(TSide Side);

private:
    void loadRemoteRecords();
    void openFromRecord(TSide Side);
    void openTyped(TSide Side);
    void showFound(const QList<TFoundServer>& Found);
    void loadTableList();
};
