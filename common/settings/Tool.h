// TTool: small services shared by every program: the settings store,
// the run log line writer, the settings file template, folder emptying and
// path splitting, and the cipher wrappers.
#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <stdexcept>

// Raised when a value cannot be enciphered; nothing has been stored then.
class TCipherError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The cipher keys cannot be put in force: the key file or the key values
// are unreadable, open to others or malformed. Nothing is enciphered then.
class TCipherKeysError : public TCipherError {
public:
    using TCipherError::TCipherError;
};

// A stored text of the enciphered form that does not decipher under the keys
// in force: it was made under other keys (see CipherKeys.h).
class TOtherKeysError : public TCipherError {
public:
    using TCipherError::TCipherError;
};

struct TCipherKeys;

class TTool {
public:
    // ---- settings store (one file standing in for the machine-wide registry key)
    // The store file: $HALVARD_REGISTRY, else /etc/halvard/registry.ini.
    static QString RegistryFilePath();
    // A missing key path or value reads as empty.
    static QString RegReadString(const QString& KeyPath, const QString& Name);
    // 0 on success, -1 on failure; creates the store, the key and the value as needed.
    static int RegWriteString(const QString& KeyPath, const QString& Name, const QString& Text);
    // While one lives on the calling thread, the store is read once, at the
    // first read, and later reads answer from that reading: a daemon's tick
    // sees one state of the settings and does not read the file for every
    // value. A write through RegWriteString drops the reading. Holds nest.
    class TSettingsHold {
    public:
        TSettingsHold();
        ~TSettingsHold();
        TSettingsHold(const TSettingsHold&) = delete;
        TSettingsHold& operator=(const TSettingsHold&) = delete;
    };

    // ---- run log
    // Appends "YYYY-MM-DD HH:MM:SS\t<Number>\t<Text>\r\n" to FilePath; every failure is swallowed.
    static void WriteLogLine(const QString& FilePath, int Number, const QString& Text);

    // ---- files and folders
    // Empties Folder recursively, keeping the folder itself, its hidden
    // subfolders (names starting with ".") with their content, and the entries
    // directly in it named in Keep (raw names). Never follows a symbolic link
    // (the link itself is removed). Failures are skipped.
    static void ClearFolder(const QString& Folder, const QSet<QByteArray>& Keep = {});
    // Splits at the last "/": Folder gets the part up to and including it,
    // FileName the rest; true when the path holds a "/". Without one, FileName
    // is the whole path and Folder is left as it was.
    static bool SplitPath(const QString& Path, QString& Folder, QString& FileName);
    // The names (raw bytes) in the folder open as DirFd, without "." and "..".
    static QList<QByteArray> EntryNames(int DirFd);
    // The names of the settings file of the language choices and of the
    // folder of the language files, both in SettingsFolder().
    static QString SettingsFileName() { return QStringLiteral("Halvard.ini"); }
    static QString LanguageFolderName() { return QStringLiteral("LANGRES"); }
    // The folder of the running executable, without a trailing "/".
    static QString ExecutableFolder();
    // The folder of Halvard.ini and LANGRES: the executable's folder when
    // either lies there (a build tree, a copied installation), else the
    // share/halvard folder of an installed prefix when it exists (the
    // executable in <prefix>/bin), else the executable's folder.
    static QString SettingsFolder();
    // Where the console writes TaskScript/ and its run logs: SettingsFolder,
    // except an installed prefix's share/halvard, which is the package's and
    // not the user's: then the user's data folder (~/.local/share/halvard).
    static QString UserFilesFolder(const QString& SettingsFolder);
    // Where the console finds ferrowind: SettingsFolder (the programs lie
    // together), except an installed share/halvard: then the console's bin/.
    static QString ProgramFolder(const QString& SettingsFolder);
    // True when SettingsFolder is the share/halvard folder of an installed
    // prefix (the package's, read-only to users).
    static bool IsInstalledShare(const QString& SettingsFolder);
    // The folder of the run log when LogFolder is not set, for the program in
    // ProgramFolder: that folder, except an installed program (its settings
    // in share/halvard): /var/log/halvard, which the package makes.
    static QString DefaultLogFolder(const QString& ProgramFolder);

    // ---- cipher
    // Flag 1 enciphers a plain value into its stored text; Flag 0 deciphers a
    // stored text (a trailing odd character is ignored). Values are the
    // single-byte strings of the settings and the admin database.
    // Throws TCipherError for a value over 246 bytes.
    static QByteArray DesCrypt(int Flag, const QByteArray& Text);
    // The plain value of a stored enciphered text; an empty text (a value
    // never set) gives an empty value. Throws TCipherError ("not an
    // enciphered value") for any other text that is not the enciphered form
    // of a value (cut, damaged, typed by hand), and TOtherKeysError for one
    // of that form made under other keys.
    static QByteArray DecipherStored(const QByteArray& Stored);
    // The keys in force are read again at the next use (a daemon at each
    // tick, so that a key change needs no restart).
    static void ReloadKeys();
    // Puts Keys in force for this process from now on (a key change works
    // under the old and the new keys in turn).
    static void UseKeys(const TCipherKeys& Keys);
    // The signed 32-bit digest of Text (at most 255 bytes).
    static std::int32_t DesMac(const QByteArray& Text);
};
