// THVCommon: the one place that reads and writes the installation settings,
// ensures the settings file, writes the run log and (in the daemon) opens
// database connections and checks the organisation identity.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <exception>

// Run log categories (the switch of category n is "Log" + (n + 1)).
enum TLogCategory {
    LogBeginEnd = 0,
    LogDbAdmin = 1,
    LogDbRuntime = 2,
    LogFolderAdmin = 3,
    LogFolderRuntime = 4,
    LogFileAdmin = 5,
    LogFileRuntime = 6,
    LogWarning = 7,
    LogError = 8,
    LogFault = 9,
    LogDebug = 10,
};

class TDbConnection;

// Where the admin database is, as the admin key says (deciphered).
struct TAdminLocation {
    QString Type;  // DBType; empty reads as "SQL Server"
    QString Server, Database, User, Password;

    // SQL Server and PostgreSQL need a server; an SQLite database is a file path.
    bool IsConfigured() const;
    // The kinds an admin database may be.
    bool IsSupportedType() const;
};

class THVCommon {
public:
    // ---- settings (the admin key, the log switch key, the automatic task key)
    QString ReadSetting(const QString& Subkey, const QString& Name) const;
    int WriteSetting(const QString& Subkey, const QString& Name, const QString& Text) const;
    // An admin value, or Default when it is empty.
    QString AdminValue(const QString& Name, const QString& Default) const;

    static QString AdminSubkey() { return QStringLiteral("Admin"); }
    static QString LogSetSubkey() { return QStringLiteral("LogSet"); }
    static QString AtdSubkey() { return QStringLiteral("ATD"); }
    static QString SettingsRootPath() { return QStringLiteral("\\SOFTWARE\\tolvik\\Utilities\\Marrowby\\"); }

    // Writes "Halvard.ini" beside the executable when it is missing.
    void EnsureSettingsFile() const;

    // ---- run log
    // True when "Log<n>" (n from 1 to 11) of the log switch key is exactly "1".
    bool IsLogSwitchOn(int n) const;
    void LoadLogSwitches();
    // Writes a line of the given category (0..10) when its switch is on.
    // With the echo on, every error and fault line and every Notice also goes
    // to stderr, switch or no switch: under systemd that is the journal.
    void WriteLog(int Category, const QString& Text, bool Notice = false) const;
    void SetEchoToStderr(bool On) { echo_ = On; }

    // The password of the folder and file archives: the admin value
    // ArchivePassword (stored enciphered); unset, a random one, stored
    // enciphered as ArchivePassword for the next calls.
    // Raises TCipherError when the stored value is not an enciphered value.
    QString ArchivePassword() const;

    // ---- database connections (common/admin/HVCommonDb.cpp: the admin library,
    // which links the database layer). Each closes the connection,
    // sets its provider, connection string and default database in this
    // order, bounds the attempt by LoginTimeout() and opens it; any failure
    // gives false and leaves the error on the connection.
    bool ConnectSqlServer(class TDbConnection& Connection, const QString& ConnectionString,
                          const QString& DefaultDatabase) const;
    // Provider "MSDAORA.1" when RealType, upper-cased, is "ORACLE", else "MSDASQL.1".
    bool ConnectOdbc(class TDbConnection& Connection, const QString& ConnectionString, const QString& RealType,
                     const QString& DefaultDatabase) const;
    bool ConnectPostgreSql(class TDbConnection& Connection, const QString& ConnectionString,
                           const QString& DefaultDatabase) const;
    bool ConnectSqlite(class TDbConnection& Connection, const QString& ConnectionString,
                       const QString& DefaultDatabase) const;
    // The admin value LoginTimeout in seconds (its default and range: AdminSettings).
    int LoginTimeout() const;
    // Opens Connection on the admin database that the admin key names (DBType,
    // MachineName, DBName, DBUser, DBPassword; for "SQLite" DBName is the file
    // path). False, with the reason in Error, when the settings are missing,
    // the type is not supported or the connection fails.
    bool ConnectAdminDatabase(class TDbConnection& Connection, QString* Error = nullptr) const;
    // The admin database location; raises TCipherError when the cipher keys
    // are malformed or a value is not an enciphered value. With Unreadable,
    // such values read as empty and their names are listed there instead.
    TAdminLocation ReadAdminLocation(QStringList* Unreadable = nullptr) const;
    // Opens Connection on a configured location of a supported type.
    bool ConnectAdminLocation(TDbConnection& Connection, const TAdminLocation& Location) const;

    // True when Code has the digest Digest and the enciphered form Enciphered.
    bool CheckOrgIdentity(qint32 Digest, const QString& Enciphered, const QString& Code) const;

    // SQL Server's statement that drops the procedure Name when it exists
    // (HVCommonDb.cpp, with the database part).
    static QString DropProcedureSql(const QString& Name);
    // "The stored value <Name> is not an enciphered value; ..." for a stored
    // secret that cannot be deciphered; for one made under other keys
    // (Error is a TOtherKeysError) it says so and names the keys in force.
    static QString NotEncipheredText(const QString& Name, const std::exception& Error);
    // Which keys are in force: the key file's path, or "the built-in keys or
    // those of the settings" when there is no key file.
    static QString KeysInForceText();

    // The folder of the dated log files: the admin value LogFolder, else
    // TTool::DefaultLogFolder of the executable's folder.
    QString ReadLogFolder() const;

private:

    std::array<bool, 11> logSwitches_{};
    QString logFolder_;
    bool echo_ = false;
};
