// Folder emptying, path splitting and the program's own folder.
#include "Tool.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Empties the folder open as DirFd (and closes it). Every step works relative
// to an open folder and opens subfolders with O_NOFOLLOW, so a link, even one
// swapped in while we work, is only ever unlinked, never entered.
void clearOpenFolder(int DirFd) {
    DIR* dir = ::fdopendir(DirFd);
    if (!dir) {
        ::close(DirFd);
        return;
    }
    // Read the names first: removing entries while reading may make readdir
    // skip or repeat names.
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    const int fd = ::dirfd(dir);
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(st.st_mode)) {
            (void)::unlinkat(fd, name.c_str(), 0);
            continue;
        }
        const int sub = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) continue;
        clearOpenFolder(sub);
        (void)::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
        // Long clears must not starve the program's timers.
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
    }
    ::closedir(dir);
}

} // namespace

void TTool::ClearFolder(const QString& Folder) {
    // An empty path or the root folder is never a folder anybody means to empty.
    if (Folder.isEmpty() || QFileInfo(Folder).canonicalFilePath() == QLatin1String("/")) return;
    const int fd = ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) clearOpenFolder(fd);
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

QString TTool::ExecutableFolder() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath()).path();
}
