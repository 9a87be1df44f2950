#include "ReplaceFile.h"

#include "Tool.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int e) {
    return QString::fromLocal8Bit(std::strerror(e));
}

// Some file systems cannot sync; that is no reason to fail the write.
bool flushed(int Result) {
    return Result == 0 || errno == EINVAL || errno == EROFS;
}

// The folder part of a path, "./" for a bare name.
QByteArray folderOf(const QByteArray& Path) {
    const QByteArray folder = Path.left(Path.lastIndexOf('/') + 1);
    return folder.isEmpty() ? QByteArrayLiteral("./") : folder;
}

// Opens Path and flushes it to disk (Whole: its whole file system). Returns
// 0, or the errno of the failure.
int flushPath(const QByteArray& Path, int OpenFlags, bool Whole) {
    const int fd = ::open(Path.constData(), OpenFlags | O_CLOEXEC);
    const bool ok = fd >= 0 && flushed(Whole ? ::syncfs(fd) : ::fsync(fd));
    const int e = ok ? 0 : errno;
    if (fd >= 0) ::close(fd);
    return e;
}

// Flushes the folder's entries (Files false) or its whole file system (Files
// true); throws TFileError naming Why on failure.
void flushFolder(const QByteArray& Folder, bool Files, const QString& Why) {
    if (const int e = flushPath(Folder, O_RDONLY | O_DIRECTORY, Files))
        throw TFileError((Why + ": " + systemError(e)).toStdString());
}

const QByteArray kTempPrefix = QByteArrayLiteral(".hvtmp-");

QByteArray randomSuffix() {
    static const char chars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray s(8, Qt::Uninitialized);
    for (char& c : s) c = chars[QRandomGenerator::global()->bounded(int(sizeof chars - 1))];
    return s;
}

// The process's umask, read without changing it (umask() would, for every
// thread, for a moment). Unknown: the private one.
mode_t currentUmask() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok) return mode_t(mask & 0777);
            }
    return 0077;
}

} // namespace

TReplaceFile::TReplaceFile(const QString& Destination) : TReplaceFile(QFile::encodeName(Destination)) {}

TReplaceFile::TReplaceFile(const QByteArray& Destination)
    : FDestination(QFile::decodeName(Destination)), FDestPath(Destination) {
    const QByteArray& dest = FDestPath;
    struct stat st {};
    if (::lstat(dest.constData(), &st) == 0 && S_ISREG(st.st_mode)) {
        // A file we could not overwrite in place is not replaced behind its back.
        if (::access(dest.constData(), W_OK) != 0) {
            const int e = errno;
            Fail("Cannot replace " + FDestination, e);
        }
        FMode = st.st_mode & 0777;
    } else {
        FMode = 0666 & ~currentUmask();
    }
    const QByteArray folder = dest.left(dest.lastIndexOf('/') + 1);
    // The writer's pid in the name tells a later run whether the file is stale.
    const QByteArray prefix = folder + kTempPrefix + QByteArray::number(qint64(::getpid())) + '-';
    for (int attempt = 0; attempt < 100 && FFd < 0; ++attempt) {
        FTempPath = prefix + randomSuffix();
        // Private while it is written, whatever the file becomes: Close() gives
        // it its mode before it gets its name.
        FFd = ::open(FTempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (FFd < 0 && errno != EEXIST) {
            const int e = errno;
            FTempPath.clear();
            Fail("Cannot create a temporary file for " + FDestination, e);
        }
    }
    if (FFd < 0) {
        FTempPath.clear();
        Fail("Cannot create a temporary file for " + FDestination, EEXIST);
    }
}

TReplaceFile::~TReplaceFile() {
    Discard();
}

void TReplaceFile::Fail(const QString& What, int Errno) {
    Discard();
    throw TFileError((What + ": " + systemError(Errno)).toStdString());
}

void TReplaceFile::Write(const char* Data, qint64 Length) {
    while (Length > 0) {
        const ssize_t n = ::write(FFd, Data, size_t(Length));
        if (n < 0) {
            const int e = errno;
            if (e == EINTR) continue;
            Fail("Cannot write " + FDestination, e);
        }
        Data += n;
        Length -= n;
        FWritten += n;
    }
    // A large file starts on its way to the disk while the rest is written,
    // so the flush at the end waits for little. Only a hint: errors show at
    // the flush.
    constexpr qint64 kWriteBackStep = 8 * 1024 * 1024;
    if (FWritten - FWriteBack >= kWriteBackStep) {
        (void)::sync_file_range(FFd, FWriteBack, FWritten - FWriteBack, SYNC_FILE_RANGE_WRITE);
        FWriteBack = FWritten;
    }
}

void TReplaceFile::SetModificationTime(qint64 Seconds) {
    if (FFd < 0) return;
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(Seconds), 0}};
    (void)::futimens(FFd, times);
}

void TReplaceFile::SetMode(unsigned Mode) {
    FMode = mode_t(Mode & 0777);
}

void TReplaceFile::Finish() {
    if (FFd < 0) return;
    if (!flushed(::fsync(FFd))) {
        const int e = errno;
        Fail("Cannot write " + FDestination, e);
    }
    Close();
}

void TReplaceFile::Close() {
    if (FFd < 0) return;
    const int fd = FFd;
    FFd = -1;
    if (::fchmod(fd, FMode) != 0) {
        const int e = errno;
        ::close(fd);
        Fail("Cannot set the permissions of " + FDestination, e);
    }
    if (::close(fd) != 0) {
        const int e = errno;
        Fail("Cannot write " + FDestination, e);
    }
}

void TReplaceFile::CommitAll(const std::vector<std::unique_ptr<TReplaceFile>>& Files) {
    QList<QByteArray> folders;
    for (const auto& file : Files) {
        file->Close();
        const QByteArray folder = folderOf(file->FDestPath);
        if (!folders.contains(folder)) folders << folder;
    }
    // A few files are flushed one by one: a flush of the whole file system
    // would also write out what other programs have written. Many are
    // flushed with their file system, once (a second syncfs() of the same
    // one finds nothing left to write): one journal commit, not one a file.
    constexpr size_t kFlushEach = 16;
    if (Files.size() <= kFlushEach) {
        for (const auto& file : Files) file->FlushClosed();
    } else {
        for (const QByteArray& folder : folders)
            flushFolder(folder, true, "Cannot write the files in " + QFile::decodeName(folder));
    }
    for (const auto& file : Files) file->Commit();
    for (const QByteArray& folder : folders) flushFolder(folder, false, "Cannot keep the new names in " + QFile::decodeName(folder));
}

void TReplaceFile::FlushClosed() {
    if (const int e = flushPath(FTempPath, O_RDONLY | O_NOFOLLOW, false)) Fail("Cannot write " + FDestination, e);
}

void TReplaceFile::Commit() {
    Finish();
    if (::rename(FTempPath.constData(), FDestPath.constData()) != 0) {
        const int e = errno;
        Fail("Cannot put " + FDestination + " in place", e);
    }
    FCommitted = true;
}

void TReplaceFile::Discard() {
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (!FCommitted && !FTempPath.isEmpty()) ::unlink(FTempPath.constData());
    FTempPath.clear();
}

bool TReplaceFile::IsTemporaryName(const QByteArray& Name) {
    return Name.startsWith(kTempPrefix);
}

void TReplaceFile::RemoveStale(const QString& Folder) {
    const int dirFd = ::open(QFile::encodeName(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return;
    for (const QByteArray& name : TTool::EntryNames(dirFd)) {
        if (!IsTemporaryName(name)) continue;
        // ".hvtmp-<pid>-XXXXXXXX"; other names are not ours to judge.
        const QByteArray rest = name.mid(kTempPrefix.size());
        const qsizetype dash = rest.indexOf('-');
        bool isNumber = false;
        const qint64 pid = rest.left(dash).toLongLong(&isNumber);
        if (dash <= 0 || !isNumber || pid <= 0) continue;
        if (::kill(pid_t(pid), 0) != 0 && errno == ESRCH) (void)::unlinkat(dirFd, name.constData(), 0);
    }
    ::close(dirFd);
}
