// The settings store and the run log line writer.
//
// The machine-wide settings live in one INI file: each registry key path is
// a section ("[\SOFTWARE\tolvik\Utilities\Marrowby\Admin]"), each value a key.
// Writers hold a kernel lock on "<store>.lock" around their read-modify-write
// (released by the kernel when a writer dies, so a killed writer never locks
// out the next one) and replace the
// file in one rename, so a reader never sees half a file; readers compare the
// file's bytes on every read, so a change by another process is seen at once
// (within a TSettingsHold: at the hold's first read).
#include "IniFile.h"
#include "Tool.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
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

// The writers' lock on the store: an flock on a lock file that stays in place.
class TStoreLock {
public:
    explicit TStoreLock(const QString& storePath) {
        fd_ = ::open(QFile::encodeName(storePath + QStringLiteral(".lock")).constData(),
                     O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) return;
        for (int waited = 0; waited < 10000; waited += 10) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                held_ = true;
                return;
            }
            QThread::msleep(10);
        }
    }
    ~TStoreLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    TStoreLock(const TStoreLock&) = delete;
    TStoreLock& operator=(const TStoreLock&) = delete;
    bool Held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};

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
    const TStoreLock lock(path);
    if (!lock.Held()) return -1;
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
