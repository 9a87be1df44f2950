// Writes to the settings store that are all or nothing, and the enciphered
// form of the values kept there and in the admin database.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

class THVCommon;

namespace StoredSettings {

// Writes Values under Subkey in order; on a failure writes back the values
// already replaced and raises TAdminError with Failure.
void Write(const THVCommon& Common, const QString& Subkey, const QList<QPair<QString, QString>>& Values,
           const QString& Failure);
// The stored (enciphered) text of a value; raises TAdminError naming What
// when it cannot be enciphered.
QString Encipher(const QString& What, const QString& Plain);
// The plain value of a stored text; raises TAdminError "<What> is not an
// enciphered value" for a damaged one. An empty text is the empty value.
QString Decipher(const QString& What, const QString& Stored);
// The plain value of an enciphered value of the admin key.
QString DecipherSetting(const THVCommon& Common, const QString& Name);

}  // namespace StoredSettings
