// TZipFile: packs files into a password-protected zip archive (AES) and
// unpacks one, flat, into a folder.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class TZipFile {
public:
    // Packs the regular files directly in a folder that match a pattern into
    // ArchiveFolder + ArchiveName, replacing an existing archive. The folder
    // and the pattern come from SourceFolder + FilePattern split at the last
    // "/". The pattern is a wildcard ("*", "*.txt"; "*.*" means every file) or
    // one file name. Entries are named by file name only, byte for byte (names
    // that are not UTF-8 too), and carry the files' permission bits. Every
    // entry is AES encrypted (see SetStrength). Subfolders, temporary files (of TReplaceFile,
    // and ArchiveName with libzip's temporaries) are not packed; symbolic links
    // are not packed either, each with a warning.
    //
    // Each file is opened once, without following a link, and packed from
    // that open file to its end. A file that is no longer a regular file when
    // it is opened fails the packing; one that changed while it was read gets
    // a warning. A large file is deflated on every core and enciphered by
    // ZipAesEntry first, into an unnamed file beside the archive. Many files,
    // or large ones, are packed in parts on a core each and joined into the
    // one archive, in name order; ArchiveName + ".parts" beside the archive
    // holds the parts meanwhile.
    //
    // Returns 0 on success, otherwise the libzip error code (ZIP_ER_*, always
    // > 0) of the step that failed; notably ZIP_ER_NOENT when the folder is
    // missing or no file matches (or the one file named is a link),
    // ZIP_ER_INVAL for an empty password. On failure no archive is written and
    // an existing one is left as it was.
    int ZipFiles(const QString& SourceFolder, const QString& Password, const QString& ArchiveName,
                 const QString& ArchiveFolder, const QString& FilePattern);

    // Unpacks every file entry of ArchiveFolder + ArchiveName into
    // TargetFolder under the last "/"-separated component of its stored name,
    // taken byte for byte ("\" is an ordinary character; stored paths are not
    // recreated; directory entries and names ending in "", "." or ".." are
    // skipped), replacing existing files; files keep their stored modification
    // time and, when the archive holds them, their permission bits. Each name
    // taken from a longer stored path, and each one skipped, gets a warning.
    // Refuses, before writing anything, an archive with any file entry that
    // is not encrypted, two entries for one name, or entries that declare
    // more bytes than the target's file system has free (less a twentieth
    // of its size, at most 1 GiB); before putting any file in place, one
    // with an entry that the password does not open or that unpacks to more
    // than it declares (writing stops there).
    // Each entry is opened once (one key derivation), by one of a reader per
    // core; a large AES entry is deciphered and inflated by ZipAesEntry. Files appear under their names only once all entries have been
    // read and checked; they are flushed to disk together, not one by one.
    //
    // Returns 0 on success, -1 on any failure (missing, damaged or unencrypted
    // archive, wrong or empty password, target not writable). No temporary
    // file remains after a failure; only a failure while putting the finished
    // files in place can leave the ones already placed.
    int UnzipArchive(const QString& ArchiveFolder, const QString& Password, const QString& TargetFolder,
                     const QString& ArchiveName);

    // The cipher of the entries ZipFiles writes: AES-256 unless set. AES-128
    // derives its key in half the time, for archives that live only while a
    // task delivers them; UnzipArchive reads either.
    enum class TStrength { Aes256, Aes128 };
    void SetStrength(TStrength Strength) { FStrength = Strength; }

    // Why the last operation failed, for the run log; empty after a success.
    // Never contains the password.
    QString LastError() const { return FLastError; }
    // What the last packing left out or found changed, or the last
    // unpacking renamed or skipped, one line each.
    QStringList Warnings() const { return FWarnings; }
    // The names (raw) the last successful unpacking put in place.
    QList<QByteArray> UnpackedNames() const { return FUnpacked; }

    // Removes libzip's temporaries of ArchiveName ("<name>.XXXXXX") and its
    // parts folder in Folder, left when a packing process was killed.
    static void RemoveStale(const QString& Folder, const QString& ArchiveName);

    // Called with each file's name just before it is opened for packing
    // (Opened false) and just after (true); lets a test change the file at
    // exactly those moments. Called from the packing threads when the files
    // are packed in parts.
    std::function<void(const QByteArray& Name, bool Opened)> OnOpen;

private:
    TStrength FStrength = TStrength::Aes256;
    QString FLastError;
    QStringList FWarnings;
    QList<QByteArray> FUnpacked;
};
