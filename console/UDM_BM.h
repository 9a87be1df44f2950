// TDM_BM: the console's data module. It holds the admin database connection
// ADOCSql for every window, the settings object and the folder of
// "Halvard.ini" and LANGRES (the program's folder unless a test moves it).
#pragma once

#include "HVCommon.h"
#include "Language.h"
#include "db/DbConnection.h"

#include <QString>

class QWidget;

class TDM_BM {
public:
    explicit TDM_BM(const QString& SettingsFolder);

    QString SettingsFolder() const { return settingsFolder_; }
    const THVCommon& Common() const { return common_; }
    TDbConnection& ADOCSql() { return ADOCSql_; }
    bool IsConnected() const { return ADOCSql_.IsOpen(); }

    // (Re)connects to the admin database the settings name. Missing or
    // unreadable settings and a failed connection are shown in a message box
    // over Parent; the console then goes on unconnected. A type the console
    // cannot open is skipped silently.
    void DataModuleCreate(QWidget* Parent = nullptr);

private:
    QString settingsFolder_;
    THVCommon common_;
    TLanguage language_;
    TDbConnection ADOCSql_;
};
