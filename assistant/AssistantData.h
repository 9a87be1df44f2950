// TAssistantData: the assistant's data module. Nothing is connected at start; the
// admin database connection ADOCSql is opened when the user asks for it.
#pragma once

#include "HVCommon.h"
#include "db/DbConnection.h"

#include <QString>

class TAssistantData {
public:
    explicit TAssistantData(const QString& SettingsFolder) : settingsFolder_(SettingsFolder) {}

    QString SettingsFolder() const { return settingsFolder_; }
    const THVCommon& Common() const { return common_; }
    TDbConnection& ADOCSql() { return ADOCSql_; }
    bool IsConnected() const { return ADOCSql_.IsOpen(); }

    enum class TAdminOutcome { Connected, NotSet, Unreadable, Failed };
    // (Re)connects to the admin database the settings store names, with
    // freshly read settings; a failed connection leaves its reason on ADOCSql.
    TAdminOutcome ConnectAdmin();

private:
    QString settingsFolder_;
    THVCommon common_;
    TDbConnection ADOCSql_;
};
