// The program's own folders, and the names in a folder.
#include "Tool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <dirent.h>
#include <unistd.h>

// Reads the names through a duplicate of DirFd, so closing the stream never closes the caller's
// descriptor; any failure to open the stream gives an empty list.
QList<QByteArray> TTool::EntryNames(int DirFd) {
    QList<QByteArray> names;
    // A copy of the descriptor for closedir; it shares the read position,
    // hence the rewind.
    const int fd = ::dup(DirFd);
    DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!dir) {
        // fdopendir took no hold of the duplicate when it failed, so it is closed here; on success
        // closedir releases it instead.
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

// Resolves "<exe>/../share/halvard" lexically, e.g. "/usr/bin" gives "/usr/share/halvard", whether
// or not that folder exists.
QString installedShareFolder(const QString& ExecutableFolder) {
    return QDir::cleanPath(ExecutableFolder + QStringLiteral("/../share/halvard"));
}

// A settings file or language folder beside the executable wins over an installed share folder, so
// a build tree or copied installation uses its own files.
QString settingsFolderOf(const QString& ExecutableFolder) {
    if (QFileInfo::exists(ExecutableFolder + u'/' + TTool::SettingsFileName()) ||
        QFileInfo(ExecutableFolder + u'/' + TTool::LanguageFolderName()).isDir())
        return ExecutableFolder;
    const QString shared = installedShareFolder(ExecutableFolder);
    return QFileInfo(shared).isDir() ? shared : ExecutableFolder;
}

}  // namespace

// Both sides are cleaned paths, so "/usr/share/halvard/" and "/usr/bin/../share/halvard" both
// count as the installed share.
bool TTool::IsInstalledShare(const QString& SettingsFolder) {
    return QDir::cleanPath(SettingsFolder) == installedShareFolder(ExecutableFolder());
}

QString TTool::SettingsFolder() { return settingsFolderOf(ExecutableFolder()); }

QString TTool::UserFilesFolder(const QString& SettingsFolder) {
    if (!IsInstalledShare(SettingsFolder)) return SettingsFolder;
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/halvard");
}

QString TTool::ProgramFolder(const QString& SettingsFolder) {
    return IsInstalledShare(SettingsFolder) ? ExecutableFolder() : SettingsFolder;
}

// A folder is its own log folder when settingsFolderOf returns it unchanged; e.g. "/usr/bin"
// without Halvard.ini or LANGRES but with "/usr/share/halvard" gives "/var/log/halvard".
QString TTool::DefaultLogFolder(const QString& ProgramFolder) {
    const QString folder = QDir::cleanPath(ProgramFolder);
    return settingsFolderOf(folder) == folder ? folder : QStringLiteral("/var/log/halvard");
}

// Before a QCoreApplication exists, the path comes from the resolved /proc/self/exe link instead.
QString TTool::ExecutableFolder() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
}
