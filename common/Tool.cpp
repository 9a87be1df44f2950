#include "Tool.h"

#include <qordes.h>

#include <memory>

namespace {

using QordesPtr = std::unique_ptr<qordes, decltype(&qordes_destroy)>;

QordesPtr newCipher(const QByteArray& text) {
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
