// TTool: small services shared by every program.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>

// Raised when a value cannot be enciphered; nothing has been stored then.
class TCipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TTool {
public:
    // Flag 1 enciphers a plain value into its stored text; Flag 0 deciphers a
    // stored text (a trailing odd character is ignored). Values are the
    // single-byte strings of the settings and the admin database.
    // Throws TCipherError for a value over 246 bytes.
    static QByteArray DesCrypt(int Flag, const QByteArray& Text);
    // The signed 32-bit digest of Text (at most 255 bytes).
    static std::int32_t DesMac(const QByteArray& Text);
};
