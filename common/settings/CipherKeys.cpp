/*
 * Decides which password-cipher keys apply, and reads, writes and renews the key file that holds
 * them. InForce takes the key file at FilePath when it exists; otherwise it takes the admin
 * settings, where each empty part keeps the value BuiltIn gets from the qordes library. Both
 * sources go through readKeys, which checks each part's length, characters and range and raises
 * TCipherKeysError naming the source. WriteFile stores keys in the layout ReadFile parses back.
 * Generate changes only the cipher key, so its result still passes SameDigestKeys against its
 * base.
 */
#include "CipherKeys.h"

#include "ReplaceFile.h"
#include "HVCommon.h"
#include "IniFile.h"
#include "Tool.h"

#include <qordes.h>

#include <QFileInfo>
#include <QRandomGenerator>

#include <functional>

#include <sys/stat.h>

namespace {

// The one section that ReadFile looks in and fileText writes.
const QString kSection = QStringLiteral("Keys");

using TLookup = std::function<QString(const QString& Name)>;

// Where the keys were read, for the messages.
QByteArray fixedValue(const TLookup& Lookup, const QString& Where, const char* Name, int Size,
                      const QByteArray& Default) {
    // An absent name and an empty value both take Default. toLatin1 keeps one byte per character
    // for the size check.
    const QByteArray value = Lookup(QLatin1String(Name)).toLatin1();
    if (value.isEmpty()) return Default;
    // The value must be exactly Size characters, each from space (0x20) to tilde (0x7e). For
    // MacInit, "abc" has 3 characters and raises even though each one is printable.
    bool printable = value.size() == Size;
    for (char c : value) printable = printable && c >= 0x20 && c < 0x7f;
    if (!printable)
        throw TCipherKeysError(QStringLiteral("The %1 %2 must be %3 printable characters.")
                               .arg(Where, QLatin1String(Name))
                               .arg(Size)
                               .toStdString());
    return value;
}

unsigned numberValue(const TLookup& Lookup, const QString& Where, const char* Name, unsigned Max, unsigned Default) {
    const QString value = Lookup(QLatin1String(Name));
    if (value.isEmpty()) return Default;
    bool ok = false;
    // toUInt rejects signs, fractions and non-digits. So "-1" or "7.5" raise just as "16" does for
    // MacAdjust, whose Max is 15.
    const unsigned n = value.toUInt(&ok);
    if (!ok || n > Max)
        throw TCipherKeysError(QStringLiteral("The %1 %2 must be a whole number from 0 to %3.")
                               .arg(Where, QLatin1String(Name))
                               .arg(Max)
                               .toStdString());
    return n;
}

// Keys read by name; a part that is missing keeps the built-in value.
TCipherKeys readKeys(const TLookup& Lookup, const QString& Where) {
    // Missing parts fall back one by one, so a source that names only CipherKey keeps the built-in
    // digest keys.
    const TCipherKeys b = CipherKeys::BuiltIn();
    TCipherKeys k;
    k.CipherKey = fixedValue(Lookup, Where, "CipherKey", 16, b.CipherKey);
    k.MacKey = fixedValue(Lookup, Where, "MacKey", 16, b.MacKey);
    k.MacInit = fixedValue(Lookup, Where, "MacInit", 4, b.MacInit);
    k.MacAdjust = numberValue(Lookup, Where, "MacAdjust", 15, b.MacAdjust);
    k.MacAddend = numberValue(Lookup, Where, "MacAddend", 255, b.MacAddend);
    return k;
}

QByteArray fileText(const TCipherKeys& K) {
    // Quoted: the reading rules trim blanks and one pair of quotes.
    const auto line = [](const char* name, const QByteArray& value) {
        // The quotes stop a leading or trailing space, which fixedValue allows, from being trimmed
        // away when the file is read back.
        return QByteArray(name) + "=\"" + value + "\"\n";
    };
    return QByteArray("; The keys of the password cipher. Keep this file private (0600) and apart\n"
                      "; from the settings: every enciphered value depends on it.\n"
                      "[Keys]\n") +
           line("CipherKey", K.CipherKey) + line("MacKey", K.MacKey) + line("MacInit", K.MacInit) +
           line("MacAdjust", QByteArray::number(K.MacAdjust)) + line("MacAddend", QByteArray::number(K.MacAddend));
}

}  // namespace

bool TCipherKeys::SameDigestKeys(const TCipherKeys& Other) const {
    // Compares every part but CipherKey: two key sets that agree here produce the same password
    // digests.
    return MacKey == Other.MacKey && MacInit == Other.MacInit && MacAdjust == Other.MacAdjust &&
           MacAddend == Other.MacAddend;
}

namespace CipherKeys {

QStringList Names() {
    return {QStringLiteral("CipherKey"), QStringLiteral("MacKey"), QStringLiteral("MacInit"),
            QStringLiteral("MacAdjust"), QStringLiteral("MacAddend")};
}

QString FilePath() {
    // A non-empty HALVARD_KEYFILE replaces the default place beside the settings store.
    const QString env = qEnvironmentVariable("HALVARD_KEYFILE");
    if (!env.isEmpty()) return env;
    return QFileInfo(TTool::RegistryFilePath()).absolutePath() + QStringLiteral("/cipher.keys");
}

// For example, "/x/cipher.keys" gives "/x/cipher.keys.new".
QString PendingPath() { return FilePath() + QStringLiteral(".new"); }

TCipherKeys BuiltIn() {
    unsigned char cipher[16], mac[16], iv[8];
    TCipherKeys k;
    // Only the first 4 of the 8 bytes written to iv become MacInit, which matches the 4-character
    // size readKeys requires.
    qordes_default_keys(cipher, mac, iv, &k.MacAdjust, &k.MacAddend);
    k.CipherKey = QByteArray(reinterpret_cast<const char*>(cipher), 16);
    k.MacKey = QByteArray(reinterpret_cast<const char*>(mac), 16);
    k.MacInit = QByteArray(reinterpret_cast<const char*>(iv), 4);
    return k;
}

TCipherKeys ReadFile(const QString& Path) {
    struct stat st{};
    // stat follows symbolic links, so the checks below apply to the file a link points to.
    if (::stat(QFile::encodeName(Path).constData(), &st) != 0)
        throw TCipherKeysError(QStringLiteral("The key file %1 cannot be read: %2.")
                               .arg(Path, QString::fromLocal8Bit(strerror(errno)))
                               .toStdString());
    if (!S_ISREG(st.st_mode)) throw TCipherKeysError(QStringLiteral("The key file %1 is not a file.").arg(Path).toStdString());
    // Any group or other permission bit refuses the file. Mode 0644 is reported as "mode 0644";
    // 0600 and 0400 pass.
    if ((st.st_mode & 077) != 0)
        throw TCipherKeysError(QStringLiteral("The key file %1 is open to other users (mode %2); make it private: "
                                          "chmod 600 %1")
                               .arg(Path, QString::number(st.st_mode & 07777, 8).rightJustified(4, u'0'))
                               .toStdString());
    const TIniFile file(Path);
    // The section must hold a CipherKey line; the other parts may be left to the built-in values.
    if (!file.Value(kSection, QStringLiteral("CipherKey")))
        throw TCipherKeysError(
            QStringLiteral("The key file %1 cannot be read or holds no CipherKey.").arg(Path).toStdString());
    return readKeys([&](const QString& name) { return file.ReadString(kSection, name, QString()); },
                    QStringLiteral("key file %1:").arg(Path));
}

TCipherKeys InForce() {
    const QString path = FilePath();
    // Once a key file exists, its errors raise here instead of falling back to the admin values.
    if (QFileInfo::exists(path)) return ReadFile(path);
    // Only the constants of the store's key paths are taken from HVCommon.h.
    const QString admin = THVCommon::SettingsRootPath() + THVCommon::AdminSubkey();
    // The admin values are read under the same names as in the key file.
    return readKeys([&](const QString& name) { return TTool::RegReadString(admin, name); },
                    QStringLiteral("setting"));
}

void WriteFile(const QString& Path, const TCipherKeys& Keys) {
    // Private from its first byte, and whole or not there: a kill while it
    // is written leaves no half a key file.
    try {
        TReplaceFile file(Path);
        const QByteArray text = fileText(Keys);
        file.Write(text.constData(), text.size());
        file.SetMode(0600);
        file.Commit();
    } catch (const TFileError& e) {
        // A TFileError from any step is rewrapped, so callers handle only TCipherKeysError.
        throw TCipherKeysError(
            QStringLiteral("The key file %1 cannot be written: %2").arg(Path, QString::fromUtf8(e.what())).toStdString());
    }
}

TCipherKeys Generate(const TCipherKeys& Base) {
    TCipherKeys k = Base;
    // Makes the key 16 bytes even when Base holds a shorter or empty one, before every byte is
    // overwritten.
    k.CipherKey.resize(16);
    QRandomGenerator* random = QRandomGenerator::system();
    // Repeats in the rare case that the 16 draws reproduce Base.CipherKey, so the result always
    // differs from it.
    do {
        // bounded excludes its upper limit, so each character is one of the 94 from '!' to '~'.
        for (char& c : k.CipherKey)
            c = char(random->bounded(0x21, 0x7f));  // printable, no blank
    } while (k.CipherKey == Base.CipherKey);
    return k;
}

}  // namespace CipherKeys
