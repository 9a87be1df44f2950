// Folder emptying, path splitting and the program's own folder.
#include "Tool.h"

#include "HVCommon.h"
#include "Language.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Empties the folder open as DirFd (and closes it), except its hidden
// subfolders and the names in Keep. Every step works relative to an open
// folder and opens subfolders with O_NOFOLLOW, so a link, even one swapped in
// while we work, is only ever unlinked, never entered.
void clearOpenFolder(int DirFd, const QSet<QByteArray>& Keep = {}) {
    // Read the names first: removing entries while reading may make readdir
    // skip or repeat names.
    const QList<QByteArray> names = TTool::EntryNames(DirFd);
    for (const QByteArray& name : names) {
        if (Keep.contains(name)) continue;
        struct stat st {};
        if (::fstatat(DirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            (void)::unlinkat(DirFd, name.constData(), 0);
            continue;
        }
        // Hidden folders belong to whoever keeps state there, not to the mirror.
        if (name.startsWith('.')) continue;
        const int sub = ::openat(DirFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        clearOpenFolder(sub);
        (void)::unlinkat(DirFd, name.constData(), AT_REMOVEDIR);
        // Long clears must not starve the program's timers.
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
    }
    ::close(DirFd);
}

} // namespace

void TTool::ClearFolder(const QString& Folder, const QSet<QByteArray>& Keep) {
    // An empty path or the root folder is never a folder anybody means to empty.
    if (Folder.isEmpty() || QFileInfo(Folder).canonicalFilePath() == QLatin1String("/")) return;
    const int fd = ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) clearOpenFolder(fd, Keep);
}

bool TTool::SplitPath(const QString& Path, QString& Folder, QString& FileName) {
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) {
        FileName = Path;
        return false;
    }
    Folder = Path.left(slash + 1);
    FileName = Path.mid(slash + 1);
    return true;
}

QList<QByteArray> TTool::EntryNames(int DirFd) {
    QList<QByteArray> names;
    // A copy of the descriptor for closedir; it shares the read position,
    // hence the rewind.
    const int fd = ::dup(DirFd);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        if (fd >= 0) ::close(fd);
        return names;
    }
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") names << name;
    }
    ::closedir(dir);
    return names;
}

namespace {

QString installedShareFolder(const QString& ExecutableFolder) {
    return QDir::cleanPath(ExecutableFolder + QStringLiteral("/../share/halvard"));
}

QString settingsFolderOf(const QString& ExecutableFolder) {
    if (QFileInfo::exists(ExecutableFolder + u'/' + THVCommon::SettingsFileName()) ||
        QFileInfo(ExecutableFolder + u'/' + TLanguage::LanguageFolderName()).isDir())
        return ExecutableFolder;
    const QString shared = installedShareFolder(ExecutableFolder);
    return QFileInfo(shared).isDir() ? shared : ExecutableFolder;
}

bool isInstalledShare(const QString& SettingsFolder) {
    return QDir::cleanPath(SettingsFolder) == installedShareFolder(TTool::ExecutableFolder());
}

}  // namespace

QString TTool::SettingsFolder() { return settingsFolderOf(ExecutableFolder()); }

QString TTool::UserFilesFolder(const QString& SettingsFolder) {
    if (!isInstalledShare(SettingsFolder)) return SettingsFolder;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/halvard");
}

QString TTool::ProgramFolder(const QString& SettingsFolder) {
    return isInstalledShare(SettingsFolder) ? ExecutableFolder() : SettingsFolder;
}

QString TTool::LanguageChoiceFile(const QString& SettingsFolder, const QString& Section) {
    const QString name = THVCommon::SettingsFileName();
    if (!isInstalledShare(SettingsFolder)) return SettingsFolder + u'/' + name;
    if (Section.compare(TLanguage::HalvardSrvcSection(), Qt::CaseInsensitive) == 0)
        return QFileInfo(RegistryFilePath()).absolutePath() + u'/' + name;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/halvard/") + name;
}

QString TTool::DefaultLogFolder(const QString& ProgramFolder) {
    const QString folder = QDir::cleanPath(ProgramFolder);
    return settingsFolderOf(folder) == folder ? folder : QStringLiteral("/var/log/halvard");
}

QString TTool::ExecutableFolder() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
}
