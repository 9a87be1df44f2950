/*
 * Closes any open admin connection, rereads the settings' admin location and reports Connected,
 * NotSet, Unreadable when reading throws, or Failed when connecting fails.
 */
#include "AssistantData.h"

#include "admin/AdminError.h"
#include "admin/AdminSetup.h"

TAssistantData::TAdminOutcome TAssistantData::ConnectAdmin() {
    ADOCSql_.Close();
    TAdminLocation location;
    try {
        location = TAdminSetup(common_).Location();
    } catch (const TAdminError&) {
        return TAdminOutcome::Unreadable;
    }
    if (!location.IsConfigured()) return TAdminOutcome::NotSet;
    return common_.ConnectAdminLocation(ADOCSql_, location) ? TAdminOutcome::Connected : TAdminOutcome::Failed;
}
