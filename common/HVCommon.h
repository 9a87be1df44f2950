// THVCommon: the one place that reads and writes the installation settings,
// ensures the settings file, writes the run log and (in the daemon) opens
// database connections and checks the organisation identity.
#pragma once

#include <QString>

#include <array>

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
    static QString SettingsFileName() { return QStringLiteral("Halvard.ini"); }

    // Writes "Halvard.ini" beside the executable when it is missing.
    void EnsureSettingsFile() const;

    // ---- run log
    // True when "Log<n>" (n from 1 to 11) of the log switch key is exactly "1".
    bool IsLogSwitchOn(int n) const;
    void LoadLogSwitches();
    // Writes a line of the given category (0..10) when its switch is on.
    void WriteLog(int Category, const QString& Text) const;

    // The password of the folder and file archives: the admin value
    // ArchivePassword (stored enciphered), else the installation default.
    QString ArchivePassword() const;

    static QString DropProcedureSql(const QString& Name);

private:
    // The folder of the dated log files: the admin value LogFolder, else the
    // executable's folder.
    QString ReadLogFolder() const;

    std::array<bool, 11> logSwitches_{};
    QString logFolder_;
};
