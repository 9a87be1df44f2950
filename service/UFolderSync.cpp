// Folder and file tasks: the source is packed into a password-protected
// archive in the daemon's (private) work folder, the archive is copied into
// the destination folder under a private temporary name and unpacked there,
// flat, replacing files of the same name. Every file appears under its name
// only once it is complete, with its mode (the unpacking writes private
// temporaries and renames); the archive copy never gets a name.
#include "UFerrowind.h"

#include "CopyFile.h"
#include "ServiceMessages.h"
#include "Tool.h"
#include "ZipFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kArchive = QStringLiteral("TRNFF.Zip");

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QString withSlash(const QString& Folder) {
    return Folder.endsWith(QLatin1Char('/')) ? Folder : Folder + QLatin1Char('/');
}

// Makes Folder (mode 0700) when it is missing; true when it is a folder we
// can write. Why gets the reason otherwise.
bool usableFolder(const QString& Folder, QString& Why) {
    const QByteArray path = QFile::encodeName(Folder);
    if (!QFileInfo::exists(Folder)) {
        // Made 0700 at once: never, for a moment, a folder others may list.
        const QString parent = QFileInfo(QDir::cleanPath(Folder)).path();
        if (!QDir().mkpath(parent) || (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)) {
            Why = QStringLiteral("%1 cannot be created: %2").arg(Folder, systemError());
            return false;
        }
    }
    if (!QFileInfo(Folder).isDir()) {
        Why = QStringLiteral("%1 is not a folder").arg(Folder);
        return false;
    }
    if (::access(path.constData(), W_OK | X_OK) != 0) {
        Why = QStringLiteral("%1 cannot be written: %2").arg(Folder, systemError());
        return false;
    }
    return true;
}

// Why the destination folder cannot take the archive; empty when it can. A
// missing destination is never created: it is more likely a mistyped path or
// an unmounted share than a folder the administrator wants made.
QString destinationProblem(const QString& Dest) {
    const QByteArray path = QFile::encodeName(Dest);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return QStringLiteral("The destination folder %1 cannot be used: %2.").arg(Dest, systemError());
    if (!S_ISDIR(st.st_mode)) return QStringLiteral("The destination %1 is not a folder.").arg(Dest);
    if (::access(path.constData(), W_OK | X_OK) != 0)
        return QStringLiteral("The destination folder %1 cannot be written: %2.").arg(Dest, systemError());
    return QString();
}

// A folder of our own under the shared temporary folder: made by us, owned by
// us, no link, nobody else may enter it.
bool privateTempFolder(const QString& Folder, QString& Why) {
    const QByteArray path = QFile::encodeName(Folder);
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        Why = QStringLiteral("%1 cannot be created: %2").arg(Folder, systemError());
        return false;
    }
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & 0077) != 0) {
        Why = QStringLiteral("%1 is not a private folder of this user").arg(Folder);
        return false;
    }
    return true;
}

} // namespace

// Where the temporary archive is made: the admin value WorkFolder when set,
// else /var/lib/halvard, else (a daemon not run as root) a private folder
// under the system's temporary folder. Ends in "/"; empty, with the reasons in
// Why, when none can be used.
QString archiveWorkFolder(const THVCommon& Common, QString& Why) {
    const QString configured = Common.AdminValue(QStringLiteral("WorkFolder"), QString());
    if (!configured.isEmpty()) {
        if (usableFolder(configured, Why)) return withSlash(configured);
        Why = QStringLiteral("The work folder %1.").arg(Why);
        return QString();
    }
    QString whySystem, whyTemp;
    const QString system = QStringLiteral("/var/lib/halvard");
    if (usableFolder(system, whySystem)) return system + QLatin1Char('/');
    const QString temp = QDir::tempPath() + QStringLiteral("/halvard-") + QString::number(::geteuid());
    if (privateTempFolder(temp, whyTemp)) return temp + QLatin1Char('/');
    Why = QStringLiteral("No work folder for the archive: %1; %2.").arg(whySystem, whyTemp);
    return QString();
}

namespace {

// True when Path is Folder or lies inside it (both existing).
bool isInside(const QString& Path, const QString& Folder) {
    const QString path = QFileInfo(Path).canonicalFilePath();
    const QString folder = QFileInfo(Folder).canonicalFilePath();
    if (path.isEmpty() || folder.isEmpty()) return false;
    return path == folder || path.startsWith(withSlash(folder));
}

// A folder that exists, can be read and holds no file that would be packed:
// its mirror is an empty folder.
bool isEmptyFolder(const QString& Folder) {
    const QDir dir(Folder);
    return dir.exists() && dir.isReadable() && dir.entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks).isEmpty();
}

// What a task got to, and why it stopped; what packing left out.
struct TSyncResult {
    enum Stage { Done, NotPacked, NotCopied, NotUnpacked } Stage = Done;
    QString Why;
    QStringList Warnings = {};
};

// Copies the work folder's archive beside Dest's files as a private
// temporary that never gets a name (Dest + "TRNFF.Zip" is where it is
// written); throws TFileError. Null when the archive is gone.
std::unique_ptr<TReplaceFile> privateCopy(const QString& Archive, const QString& Dest) {
    if (!QFileInfo(Archive).isFile()) return nullptr;
    // A copy that an earlier version left there, readable by anybody.
    QFile::remove(Dest + kArchive);
    auto copy = std::make_unique<TReplaceFile>(Dest + kArchive);
    copy->SetMode(0600);
    TcopyFile from;
    from.Forigin = Archive;
    from.CopyInto(*copy);
    copy->Finish();
    return copy;
}

// The archive in the work folder is packed; copies it into Dest privately,
// unpacks it into Dest and removes the copy whatever happens, and the
// archive when it is unpacked (the work folder is private; a failed one
// stays there). An override removes what the archive does not hold only
// once every file of it is in place, so a failed unpack leaves the old
// mirror as it was.
TSyncResult deliverArchive(const QString& Work, const QString& Password, const QString& Dest, bool Override,
                           const QString& SourceFolder) {
    if (Override) {
        // Emptying a folder that holds the source or the archive would destroy
        // what it is filled from.
        for (const QString& inner : {SourceFolder, Work})
            if (isInside(inner, Dest))
                return {TSyncResult::NotCopied,
                        QStringLiteral("The destination folder %1 holds %2; it is not emptied.").arg(Dest, inner)};
    }

    const QString archive = Work + kArchive;
    std::unique_ptr<TReplaceFile> copy;
    try {
        copy = privateCopy(archive, Dest);
    } catch (const TFileError& e) {
        return {TSyncResult::NotCopied, QString::fromStdString(e.what())};
    }
    if (!copy) return {TSyncResult::NotCopied, QStringLiteral("The archive %1 vanished before it was copied.").arg(archive)};

    QString folder, name;
    TTool::SplitPath(QFile::decodeName(copy->TemporaryPath()), folder, name);
    TZipFile zip;
    const bool done = zip.UnzipArchive(folder, Password, Dest, name) == 0;
    copy->Discard();
    if (!done)
        return {TSyncResult::NotUnpacked,
                zip.LastError().replace(folder + name, QStringLiteral("the copy of %1 in %2").arg(archive, Dest)),
                zip.Warnings()};
    QFile::remove(archive);
    if (Override) {
        const QList<QByteArray> unpacked = zip.UnpackedNames();
        TTool::ClearFolder(Dest, QSet<QByteArray>(unpacked.begin(), unpacked.end()));
    }
    return {TSyncResult::Done, QString(), zip.Warnings()};
}

// Packs the files of SourceFolder that match Pattern into the work folder's
// archive, then delivers it. Only folder tasks override.
TSyncResult packAndDeliver(const THVCommon& Common, const QString& SourceFolder, const QString& Pattern,
                           const QString& Dest, bool Override) {
    // Nothing is packed for a destination that cannot take it.
    if (Dest.isEmpty()) return {TSyncResult::NotCopied, QStringLiteral("No destination folder is set.")};
    if (const QString problem = destinationProblem(Dest); !problem.isEmpty()) return {TSyncResult::NotCopied, problem};
    QString why;
    const QString work = archiveWorkFolder(Common, why);
    if (work.isEmpty()) return {TSyncResult::NotPacked, why};
    QString password;
    try {
        password = Common.ArchivePassword();
    } catch (const TCipherError&) {
        return {TSyncResult::NotPacked, QStringLiteral("The archive password setting cannot be deciphered.")};
    }
    // What a killed run left behind is no content: remove it before it can
    // be mistaken for some.
    TReplaceFile::RemoveStale(Dest);
    // Without a trailing "/" the archive copy is written beside the folder.
    if (!Dest.endsWith(QLatin1Char('/'))) TReplaceFile::RemoveStale(QFileInfo(Dest).path());
    TZipFile::RemoveStale(work, kArchive);
    QFile::remove(work + kArchive);
    TZipFile zip;
    // The archive lives only while it is delivered: the faster cipher will do.
    zip.SetStrength(TZipFile::TStrength::Aes128);
    if (zip.ZipFiles(SourceFolder, password, kArchive, work, Pattern) != 0 || !QFileInfo::exists(work + kArchive)) {
        // An empty source folder has an empty mirror; any other failure
        // leaves the destination as it is.
        if (Override && isEmptyFolder(SourceFolder) && !isInside(SourceFolder, Dest) && !isInside(work, Dest))
            TTool::ClearFolder(Dest);
        return {TSyncResult::NotPacked, zip.LastError(), zip.Warnings()};
    }
    TSyncResult result = deliverArchive(work, password, Dest, Override, SourceFolder);
    result.Warnings = zip.Warnings() + result.Warnings;
    return result;
}

} // namespace

void TVelmoorFerrowind::RunFolderTask(const QString& Source, const QString& Dest, bool Override) {
    Log("msg055", {Source, Dest});
    try {
        // Only a folder is a source: "/data/in" must not pack the files beside
        // it named "in*", nor an empty one those of the working directory.
        const QFileInfo source(Source);
        const TSyncResult r =
            source.isDir()    ? packAndDeliver(common_, withSlash(Source), QStringLiteral("*"), Dest, Override)
            : source.exists() ? TSyncResult{TSyncResult::NotPacked, QStringLiteral("The source %1 is not a folder.").arg(Source)}
                              : TSyncResult{TSyncResult::NotPacked, QStringLiteral("The source folder %1 does not exist.").arg(Source)};
        for (const QString& warning : r.Warnings) LogText(LogWarning, warning);
        if (r.Stage == TSyncResult::NotPacked || r.Stage == TSyncResult::NotCopied) Log("msg056", {Source, Dest});
        if (r.Stage == TSyncResult::NotUnpacked) Log("msg057", {Dest});
        if (r.Stage != TSyncResult::Done) LogText(LogError, r.Why);
    } catch (const std::exception& e) {
        LogText(LogError, QStringLiteral("The folder task from %1 to %2 failed: %3").arg(Source, Dest, QString::fromUtf8(e.what())));
    } catch (...) {
        LogText(LogError, QStringLiteral("The folder task from %1 to %2 failed.").arg(Source, Dest));
    }
}

void TVelmoorFerrowind::RunFileTask(const QString& Source, const QString& Dest) {
    Log("msg058", {Source, Dest});
    try {
        QString folder, name;
        TTool::SplitPath(Source, folder, name);
        const TSyncResult r = packAndDeliver(common_, folder, name, Dest, false);
        for (const QString& warning : r.Warnings) LogText(LogWarning, warning);
        if (r.Stage == TSyncResult::NotPacked || r.Stage == TSyncResult::NotCopied) Log("msg059", {Source, Dest});
        if (r.Stage == TSyncResult::NotUnpacked)
            LogText(LogError, QStringLiteral("File Synchronizing Error when Unziping Zip file to '") + Dest + QStringLiteral("'."));
        if (r.Stage != TSyncResult::Done) LogText(LogError, r.Why);
    } catch (const std::exception& e) {
        LogText(LogError, QStringLiteral("The file task from %1 to %2 failed: %3").arg(Source, Dest, QString::fromUtf8(e.what())));
    } catch (...) {
        LogText(LogError, QStringLiteral("The file task from %1 to %2 failed.").arg(Source, Dest));
    }
}
