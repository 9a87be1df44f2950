#include "Tool.h"

#include "HVCommon.h"

#include <qordes.h>

#include <memory>
#include <mutex>
#include <optional>

namespace {

using QordesPtr = std::unique_ptr<qordes, decltype(&qordes_destroy)>;

// The cipher keys an installation may set in its admin key; an empty value
// keeps the built-in one. Read once per process: stored values depend on
// them, so they never change while a program runs.
struct KeySettings {
    unsigned char cipherKey[16], macKey[16], macIv[8];
    unsigned adjust = 0, addend = 0;
};

bool readFixed(const THVCommon& hv, const char* name, unsigned char* out, int size, QString& error) {
    const QByteArray value = hv.ReadSetting(THVCommon::AdminSubkey(), QLatin1String(name)).toLatin1();
    if (value.isEmpty()) return true;
    bool printable = value.size() == size;
    for (char c : value) printable = printable && c >= 0x20 && c < 0x7f;
    if (!printable) {
        error = QStringLiteral("The setting %1 must be %2 printable characters.").arg(QLatin1String(name)).arg(size);
        return false;
    }
    memcpy(out, value.constData(), size_t(size));
    return true;
}

bool readNumber(const THVCommon& hv, const char* name, unsigned max, unsigned& out, QString& error) {
    const QString value = hv.ReadSetting(THVCommon::AdminSubkey(), QLatin1String(name));
    if (value.isEmpty()) return true;
    bool ok = false;
    const unsigned n = value.toUInt(&ok);
    if (!ok || n > max) {
        error = QStringLiteral("The setting %1 must be a whole number from 0 to %2.").arg(QLatin1String(name)).arg(max);
        return false;
    }
    out = n;
    return true;
}

// Empty when the keys are in force, else why they could not be applied.
QString applyKeySettings() {
    KeySettings k;
    qordes_default_keys(k.cipherKey, k.macKey, k.macIv, &k.adjust, &k.addend);
    const THVCommon hv;
    QString error;
    if (!readFixed(hv, "CipherKey", k.cipherKey, 16, error) || !readFixed(hv, "MacKey", k.macKey, 16, error) ||
        !readFixed(hv, "MacInit", k.macIv, 4, error) || !readNumber(hv, "MacAdjust", 15, k.adjust, error) ||
        !readNumber(hv, "MacAddend", 255, k.addend, error))
        return error;
    qordes_set_keys(k.cipherKey, k.macKey, k.macIv, k.adjust, k.addend);
    return {};
}

void ensureKeys() {
    static std::once_flag once;
    static QString error;
    std::call_once(once, [] { error = applyKeySettings(); });
    // A malformed key must not encipher anything: values stored under it
    // could never be read back.
    if (!error.isEmpty()) throw TCipherError(error.toStdString());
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

QByteArray TTool::DecipherStored(const QByteArray& Stored) {
    if (Stored.isEmpty()) return {};
    const TCipherError notEnciphered("not an enciphered value");
    // A trailing odd character is ignored, as DesCrypt does.
    const QByteArray text = Stored.left(Stored.size() / 2 * 2);
    // Only whole blocks reach the cipher, which would complain about others.
    if (text.isEmpty() || text.size() % 16 != 0 || text.size() > 2 * QORDES_MAX_CIPHER) throw notEnciphered;
    const QByteArray plain = DesCrypt(0, text);
    // The stored form is deterministic: a real one is exactly the enciphered
    // text of what it deciphers to. This checks the length byte, the end mark,
    // the padding and the characters at once.
    if (plain.size() > QORDES_MAX_PLAIN || DesCrypt(1, plain) != text) throw notEnciphered;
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
