/*
 * Reads and writes installation settings under one store root, writes the run log and deciphers
 * the secrets kept among the admin values. ReadSetting and WriteSetting put SettingsRootPath in
 * front of a subkey. LoadLogSwitches caches the eleven log switches and the log folder for
 * WriteLog. Before it runs, every switch is off and WriteLog reads the folder setting again on
 * each call. Enciphered values go through TTool::DecipherStored, and a TCipherError becomes a
 * message from NotEncipheredText that names the value and, for keys that do not match, the keys in
 * force.
 */
#include "HVCommon.h"

#include "CipherKeys.h"
#include "Language.h"
#include "Tool.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <unistd.h>

namespace {

// One line on stderr, in one write so that lines never interleave. Under
// systemd (JOURNAL_STREAM set) a priority prefix lets the journal tell errors
// from notices.
void writeStderrLine(bool Failure, const QString& Text) {
    QByteArray line = Text.toUtf8();
    // The CRLF pair is replaced first so it becomes one space, not two. Embedded line breaks would
    // otherwise split one message into several journal records.
    line.replace("\r\n", " ").replace('\n', ' ').replace('\r', ' ');
    // "<3>" and "<5>" are the syslog priorities err and notice, which the journal reads from the
    // start of a stream line.
    if (qEnvironmentVariableIsSet("JOURNAL_STREAM")) line.prepend(Failure ? "<3>" : "<5>");
    line.append('\n');
    // The result is not checked, so a failed echo never stops the caller.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
}

// A password for an installation that has none: 24 letters and digits,
// about 140 bits.
QString randomPassword() {
    static const char chars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString password;
    // sizeof chars - 1 leaves out the terminating NUL, so bounded(62) picks one of the 62 letters
    // and digits. 24 draws give about 24 × 5.95 ≈ 143 bits.
    for (int i = 0; i < 24; ++i) password += QLatin1Char(chars[QRandomGenerator::system()->bounded(int(sizeof chars - 1))]);
    return password;
}

// An enciphered admin value; one that is not an enciphered value is listed
// in Unreadable and reads as empty, or raises TCipherError naming it.
QString decipher(const THVCommon& common, const char* name, QStringList* unreadable) {
    const QString stored = common.ReadSetting(THVCommon::AdminSubkey(), QLatin1String(name));
    try {
        return QString::fromUtf8(TTool::DecipherStored(stored.toLatin1()));
    } catch (const TCipherError& e) {
        // With no list, the first bad value aborts the whole read. With a list, every bad name is
        // collected and the other values are still read.
        if (!unreadable) throw TCipherError(THVCommon::NotEncipheredText(QLatin1String(name), e).toStdString());
        unreadable->append(QLatin1String(name));
        return {};
    }
}

} // namespace

QString THVCommon::ReadSetting(const QString& Subkey, const QString& Name) const {
    // For example, Subkey "Admin" reads from SettingsRootPath() followed by "Admin".
    return TTool::RegReadString(SettingsRootPath() + Subkey, Name);
}

int THVCommon::WriteSetting(const QString& Subkey, const QString& Name, const QString& Text) const {
    return TTool::RegWriteString(SettingsRootPath() + Subkey, Name, Text);
}

QString THVCommon::AdminValue(const QString& Name, const QString& Default) const {
    const QString value = ReadSetting(AdminSubkey(), Name);
    return value.isEmpty() ? Default : value;
}

void THVCommon::EnsureSettingsFile() const {
    TLanguage::WriteSettingsTemplate(TTool::SettingsFolder() + QLatin1Char('/') + TTool::SettingsFileName(),
                                 {TLanguage::TabwrightSection(), TLanguage::HalvardSrvcSection(), TLanguage::HVAdminSection()});
}

bool THVCommon::IsLogSwitchOn(int n) const {
    // Only the exact text "1" turns the switch on, so "01" or "true" leave it off.
    return ReadSetting(LogSetSubkey(), QStringLiteral("Log") + QString::number(n)) == QLatin1String("1");
}

void THVCommon::LoadLogSwitches() {
    // Switch n is stored at index n-1. So category 0 (LogBeginEnd) follows "Log1" and category 10
    // (LogDebug) follows "Log11".
    for (int n = 1; n <= int(logSwitches_.size()); ++n) logSwitches_[size_t(n - 1)] = IsLogSwitchOn(n);
    // Cached so that WriteLog does not read the setting for each line.
    logFolder_ = ReadLogFolder();
}

void THVCommon::WriteLog(int Category, const QString& Text, bool Notice) const {
    const bool failure = Category == LogError || Category == LogFault;
    // The echo is decided before the switch check, so an error line reaches stderr even when its
    // switch is off or its category is out of range.
    if (echo_ && (Notice || failure)) writeStderrLine(failure, Text);
    // Categories outside 0..10 are never written to a file.
    if (Category < 0 || Category >= int(logSwitches_.size()) || !logSwitches_[size_t(Category)]) return;
    // The cache is empty until LoadLogSwitches has run; until then the setting is read again on
    // each call.
    const QString folder = logFolder_.isEmpty() ? ReadLogFolder() : logFolder_;
    // Writes one file per day in that folder, named yyyy-MM-dd.log after the current date.
    TTool::WriteLogLine(folder + QLatin1Char('/') + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")) +
                            QStringLiteral(".log"),
                        Category, Text);
}

QString THVCommon::ReadLogFolder() const {
    QString folder = ReadSetting(AdminSubkey(), QStringLiteral("LogFolder"));
    // An empty setting falls back to the executable's default folder. Otherwise trailing slashes
    // are cut but a lone "/" stays, so "/srv/log//" becomes "/srv/log".
    if (folder.isEmpty()) return TTool::DefaultLogFolder(TTool::ExecutableFolder());
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
    return folder;
}

QString THVCommon::ArchivePassword() const {
    const QString stored = ReadSetting(AdminSubkey(), QStringLiteral("ArchivePassword"));
    if (stored.isEmpty()) {
        // An archive never leaves one run of one daemon, so a password of
        // its own serves as well as a known one, and is kept for the next
        // runs. Should the store be read-only, this run still uses it.
        const QString password = randomPassword();
        (void)WriteSetting(AdminSubkey(), QStringLiteral("ArchivePassword"),
                           QString::fromLatin1(TTool::DesCrypt(1, password.toUtf8())));
        return password;
    }
    try {
        // Uses the same decipher path as the admin location values, but a failure always raises
        // because there is no list to collect it.
        return QString::fromUtf8(TTool::DecipherStored(stored.toLatin1()));
    } catch (const TCipherError& e) {
        throw TCipherError(NotEncipheredText(QStringLiteral("ArchivePassword"), e).toStdString());
    }
}

bool THVCommon::CheckOrgIdentity(qint32 Digest, const QString& Enciphered, const QString& Code) const {
    try {
        const QByteArray code = Code.toUtf8();
        // The digest is compared first, and && skips the encipherment when the digest already
        // differs.
        return TTool::DesMac(code) == Digest && QString::fromLatin1(TTool::DesCrypt(1, code)) == Enciphered;
    } catch (const TCipherError&) {
        return false;  // a code too long to encipher matches nothing stored
    }
}

QString THVCommon::NotEncipheredText(const QString& Name, const std::exception& Error) {
    // Key-file and key-setting errors already describe the problem, so their text passes through
    // unchanged.
    if (dynamic_cast<const TCipherKeysError*>(&Error)) return QString::fromUtf8(Error.what());
    if (dynamic_cast<const TOtherKeysError*>(&Error))
        return QStringLiteral("The stored value %1 is not an enciphered value under the cipher keys in force (%2): "
                              "it is damaged or was made under other keys. If a key change did not finish, run "
                              "\"halvard crypt rekey\" to finish it; else enter the value again.")
            .arg(Name, KeysInForceText());
    // Any other failure, such as a value that is not in enciphered form at all.
    return QStringLiteral("The stored value %1 is not an enciphered value; enter it again.").arg(Name);
}

QString THVCommon::KeysInForceText() {
    const QString path = CipherKeys::FilePath();
    // Tests existence the same way InForce does, so the text names the source InForce uses.
    return QFileInfo::exists(path) ? QStringLiteral("the key file %1").arg(path)
                                   : QStringLiteral("the built-in keys or those of the settings; no key file %1").arg(path);
}

bool TAdminLocation::IsConfigured() const {
    // An empty Type is not "SQLite", so it needs a Server, which matches the "SQL Server" default
    // that ReadAdminLocation applies.
    return Type == QLatin1String("SQLite") ? !Database.isEmpty() : !Server.isEmpty();
}

bool TAdminLocation::IsSupportedType() const {
    // The matches are exact and case-sensitive, so "sqlite" is not supported.
    return Type == QLatin1String("SQL Server") || Type == QLatin1String("PostgreSQL") ||
           Type == QLatin1String("SQLite");
}

TAdminLocation THVCommon::ReadAdminLocation(QStringList* Unreadable) const {
    TAdminLocation l;
    l.Type = AdminValue(QStringLiteral("DBType"), QStringLiteral("SQL Server"));
    // The four values are read in this order. Without Unreadable, a bad MachineName raises before
    // DBName is read.
    l.Server = decipher(*this, "MachineName", Unreadable);
    l.Database = decipher(*this, "DBName", Unreadable);
    l.User = decipher(*this, "DBUser", Unreadable);
    l.Password = decipher(*this, "DBPassword", Unreadable);
    return l;
}
