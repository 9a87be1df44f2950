// The settings store and the run log line writer.
//
// The machine-wide settings live in one INI file: each registry key path is
// a section ("[\SOFTWARE\tolvik\Utilities\Marrowby\Admin]"), each value a key.
// Writers take a lock file around their read-modify-write and replace the
// file in one rename, so a reader never sees half a file; readers compare the
// file's bytes on every read, so a change by another process is seen at once
// (within a TSettingsHold: at the hold's first read).
#include "IniFile.h"
#include "Tool.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <fcntl.h>
#include <unistd.h>

#include <optional>

namespace {

// The reading of the store shared by the holds alive on this thread.
struct THeldStore {
    int holds = 0;
    std::optional<TIniFile> file;
};
thread_local THeldStore heldStore;

QString sectionOf(QString keyPath) {
    while (keyPath.endsWith(QLatin1Char('\\'))) keyPath.chop(1);
    return keyPath;
}

// Creates the store with mode 0600 before it is first written; later saves
// keep the mode of the file they replace.
bool ensureStoreFile(const QString& path) {
    if (QFileInfo::exists(path)) return true;
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    return QFileInfo::exists(path);
}

} // namespace

QString TTool::RegistryFilePath() {
    const QString env = qEnvironmentVariable("HALVARD_REGISTRY");
    return env.isEmpty() ? QStringLiteral("/etc/halvard/registry.ini") : env;
}

TTool::TSettingsHold::TSettingsHold() { ++heldStore.holds; }

TTool::TSettingsHold::~TSettingsHold() {
    if (--heldStore.holds == 0) heldStore.file.reset();
}

QString TTool::RegReadString(const QString& KeyPath, const QString& Name) {
    const QString path = RegistryFilePath();
    if (heldStore.holds == 0) return TIniFile(path).ReadString(sectionOf(KeyPath), Name, QString());
    if (!heldStore.file || heldStore.file->FileName() != path) {
        heldStore.file.emplace(path);
        heldStore.file->KeepFirstReading();
    }
    return heldStore.file->ReadString(sectionOf(KeyPath), Name, QString());
}

int TTool::RegWriteString(const QString& KeyPath, const QString& Name, const QString& Text) {
    heldStore.file.reset();
    const QString path = RegistryFilePath();
    if (!ensureStoreFile(path)) return -1;
    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(10000)) return -1;
    // Quoted, so blanks at the ends of a value survive the reading rules.
    TIniFile store(path);
    return store.WriteString(sectionOf(KeyPath), Name, QLatin1Char('"') + Text + QLatin1Char('"')) ? 0 : -1;
}

void TTool::WriteLogLine(const QString& FilePath, int Number, const QString& Text) {
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
                         QLatin1Char('\t') + QString::number(Number) + QLatin1Char('\t') + Text +
                         QStringLiteral("\r\n");
    QFile file(FilePath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) return;
    // One write per line, so lines of two programs sharing the file never interleave.
    file.write(line.toUtf8());
}
