#include "Tool.h"

#include "CipherKeys.h"

#include <qordes.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

namespace {

using QordesPtr = std::unique_ptr<qordes, decltype(&qordes_destroy)>;

void applyKeys(const TCipherKeys& K) {
    unsigned char iv[8] = {};
    memcpy(iv, K.MacInit.constData(), 4);
    qordes_set_keys(reinterpret_cast<const unsigned char*>(K.CipherKey.constData()),
                    reinterpret_cast<const unsigned char*>(K.MacKey.constData()), iv, K.MacAdjust, K.MacAddend);
}

// Empty when the keys are in force, else why they could not be applied.
QString applyKeySettings() {
    try {
        applyKeys(CipherKeys::InForce());
        return {};
    } catch (const TCipherError& e) {
        return QString::fromUtf8(e.what());
    }
}

// The keys are read at the first use and again on ReloadKeys. Values
// depend on them, so they change only between a program's steps.
std::mutex gKeysLoad;
bool gKeysLoaded = false;
QString gKeysError;

void ensureKeys() {
    const std::lock_guard lock(gKeysLoad);
    if (!gKeysLoaded) {
        gKeysError = applyKeySettings();
        gKeysLoaded = true;
    }
    // A malformed key must not encipher anything: values stored under it
    // could never be read back.
    if (!gKeysError.isEmpty()) throw TCipherKeysError(gKeysError.toStdString());
}

QordesPtr newCipher(const QByteArray& text) {
    ensureKeys();
    QordesPtr q(qordes_create(), &qordes_destroy);
    if (!q) throw TCipherError("The cipher could not be created.");
    qordes_set_source(q.get(), reinterpret_cast<const unsigned char*>(text.constData()), size_t(text.size()));
    return q;
}

} // namespace

QByteArray TTool::DesCrypt(int Flag, const QByteArray& Text) {
    if (Flag != 0 && Text.size() > QORDES_MAX_PLAIN)
        throw TCipherError(QStringLiteral("The value is %1 bytes long; at most %2 bytes can be enciphered.")
                               .arg(Text.size())
                               .arg(int(QORDES_MAX_PLAIN))
                               .toStdString());
    const qsizetype srclen = Flag != 0 ? Text.size() : Text.size() / 2;
    QordesPtr q = newCipher(Text);
    qordes_set_flg(q.get(), Flag);
    // Deciphering more than the cipher can hold is not a stored value; it
    // reads as empty, like any other text that is not one.
    qordes_set_srclen(q.get(), int16_t(std::min<qsizetype>(srclen, INT16_MAX)));
    if (qordes_execute_des(q.get()) != QORDES_OK) return {};
    size_t len = 0;
    const unsigned char* dest = qordes_get_dest(q.get(), &len);
    return QByteArray(reinterpret_cast<const char*>(dest), qsizetype(len));
}

void TTool::ReloadKeys() {
    const std::lock_guard lock(gKeysLoad);
    gKeysLoaded = false;
}

void TTool::UseKeys(const TCipherKeys& Keys) {
    ensureKeys();
    applyKeys(Keys);
}

QByteArray TTool::DecipherStored(const QByteArray& Stored) {
    if (Stored.isEmpty()) return {};
    const TCipherError notEnciphered("not an enciphered value");
    const TOtherKeysError otherKeys("not an enciphered value under the cipher keys in force (damaged, or made under "
                                    "other keys)");
    // A trailing odd character is ignored, as DesCrypt does.
    const QByteArray text = Stored.left(Stored.size() / 2 * 2);
    // Only whole blocks reach the cipher, which would complain about others.
    if (text.isEmpty() || text.size() % 16 != 0 || text.size() > 2 * QORDES_MAX_CIPHER) throw notEnciphered;
    const QByteArray plain = DesCrypt(0, text);
    // The stored form is deterministic: a real one is exactly the enciphered
    // text of what it deciphers to. This checks the length byte, the end mark,
    // the padding and the characters at once.
    if (plain.size() > QORDES_MAX_PLAIN || DesCrypt(1, plain) != text) {
        // Every stored text is made of the sixteen characters "0" to "?";
        // one of that form that does not decipher was made under other keys.
        const bool storedForm =
            std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '?'; });
        if (storedForm) throw otherKeys;
        throw notEnciphered;
    }
    return plain;
}

std::int32_t TTool::DesMac(const QByteArray& Text) {
    if (Text.size() > QORDES_MAX_MAC)
        throw TCipherError(QStringLiteral("The value is %1 bytes long; a digest takes at most %2 bytes.")
                               .arg(Text.size())
                               .arg(int(QORDES_MAX_MAC))
                               .toStdString());
    QordesPtr q = newCipher(Text);
    qordes_set_srclen(q.get(), int16_t(Text.size()));
    return qordes_execute_mac(q.get());
}
