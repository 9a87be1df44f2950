// Folder emptying and path splitting.
#include "Tool.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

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
