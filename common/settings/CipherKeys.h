// The keys of the password cipher: which are in force, and the key file
// that holds an installation's own.
//
// The keys in force are those of the key file when there is one, else the
// values CipherKey, MacKey, MacInit, MacAdjust and MacAddend of the admin key
// (installations that set them by hand before there was a key file), else
// the built-in ones. The key file lives apart from the values it protects:
// $HALVARD_KEYFILE, else "cipher.keys" beside the settings store. It must be
// private to its owner (0600). "halvard crypt rekey" writes it.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

struct TCipherKeys {
    QByteArray CipherKey;  // 16 printable characters
    QByteArray MacKey;     // 16 printable characters
    QByteArray MacInit;    // 4 printable characters
    unsigned MacAdjust = 0;  // 0 to 15
    unsigned MacAddend = 0;  // 0 to 255

    bool operator==(const TCipherKeys&) const = default;
    // The digest keys (every part but the cipher key) are the same.
    bool SameDigestKeys(const TCipherKeys& Other) const;
};

namespace CipherKeys {

// The names of the keys, in the key file and among the admin values.
QStringList Names();

QString FilePath();
// Where a key change keeps the new keys until every value is enciphered
// under them: the key file's path with ".new".
QString PendingPath();

TCipherKeys BuiltIn();
// The keys in force (see above); raises TCipherError saying what is wrong
// with the key file or the values.
TCipherKeys InForce();
// The keys of a key file; raises TCipherError when it cannot be read, is
// open to other users or holds malformed keys.
TCipherKeys ReadFile(const QString& Path);
// Writes Keys to Path, created 0600 and synced; raises TCipherError.
void WriteFile(const QString& Path, const TCipherKeys& Keys);
// Base with a new random cipher key. The digest keys stay: the stored
// password digests cannot be computed anew without the passwords.
TCipherKeys Generate(const TCipherKeys& Base);

}  // namespace CipherKeys
