/*
 * Keeps settings and their enciphered values. Write changes several settings under one subkey, and
 * when one write fails it writes back the earlier ones before raising. Encipher and Decipher turn
 * the cipher errors into TAdminError messages that name the value, and DecipherSetting reads an
 * admin-key setting through Decipher.
 */
#include "StoredSettings.h"

#include "AdminError.h"
#include "HVCommon.h"
#include "Tool.h"

namespace StoredSettings {

void Write(const THVCommon& Common, const QString& Subkey, const QList<QPair<QString, QString>>& Values,
           const QString& Failure) {
    // The old value of each setting already written, in write order; with Values a, b, c and c
    // failing, b and then a get their old values back.
    QList<QPair<QString, QString>> replaced;
    for (const auto& [name, value] : Values) {
        const QString old = Common.ReadSetting(Subkey, name);
        if (Common.WriteSetting(Subkey, name, value) != 0) {
            for (auto it = replaced.crbegin(); it != replaced.crend(); ++it)
                Common.WriteSetting(Subkey, it->first, it->second);
            throw TAdminError(QStringLiteral("%1 (the settings store %2 cannot be written); nothing was changed")
                                  .arg(Failure, TTool::RegistryFilePath()));
        }
        replaced.append({name, old});
    }
}

QString Encipher(const QString& What, const QString& Plain) {
    try {
        return QString::fromLatin1(TTool::DesCrypt(1, Plain.toUtf8()));
    } catch (const TCipherError& e) {
        throw TAdminError(
            QStringLiteral("%1 cannot be stored: %2 Nothing was changed.").arg(What, QString::fromUtf8(e.what())));
    }
}

QString Decipher(const QString& What, const QString& Stored) {
    try {
        return QString::fromUtf8(TTool::DecipherStored(Stored.toLatin1()));
    } catch (const TCipherKeysError& e) {
        throw TAdminError(QString::fromUtf8(e.what()));
    } catch (const TOtherKeysError&) {
        throw TAdminError(QStringLiteral("%1 is not an enciphered value under the cipher keys in force (%2): it is "
                                         "damaged or was made under other keys")
                              .arg(What, THVCommon::KeysInForceText()));
    } catch (const TCipherError&) {
        throw TAdminError(QStringLiteral("%1 is not an enciphered value").arg(What));
    }
}

QString DecipherSetting(const THVCommon& Common, const QString& Name) {
    return Decipher(QStringLiteral("the stored value %1").arg(Name), Common.ReadSetting(THVCommon::AdminSubkey(), Name));
}

}  // namespace StoredSettings
