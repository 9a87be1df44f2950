// TZipFile: packs files into a password-protected zip archive (AES-256) and
// unpacks one, flat, into a folder.
#pragma once

#include <QString>

class TZipFile {
public:
    // Packs the regular files directly in a folder that match a pattern into
    // ArchiveFolder + ArchiveName, replacing an existing archive. The folder
    // and the pattern come from SourceFolder + FilePattern split at the last
    // "/". The pattern is a wildcard ("*", "*.txt"; "*.*" means every file) or
    // one file name. Entries are named by file name only; subfolders and
    // symbolic links are not packed. Every entry is AES-256 encrypted.
    //
    // Returns 0 on success, otherwise the libzip error code (ZIP_ER_*, always
    // > 0) of the step that failed; notably ZIP_ER_NOENT when the folder is
    // missing or no file matches, ZIP_ER_INVAL for an empty password. On
    // failure no archive is written and an existing one is left as it was.
    int ZipFiles(const QString& SourceFolder, const QString& Password, const QString& ArchiveName,
                 const QString& ArchiveFolder, const QString& FilePattern);

    // Unpacks every file entry of ArchiveFolder + ArchiveName into
    // TargetFolder under the last component of its name (stored paths are not
    // recreated; directory entries and names ending in "", "." or ".." are
    // skipped), replacing existing files; files keep their stored modification
    // time. Refuses, before writing anything, an
    // archive with any file entry that is not encrypted or that the password
    // does not open. Files appear under their names only once all entries
    // have been read and checked.
    //
    // Returns 0 on success, -1 on any failure (missing, damaged or unencrypted
    // archive, wrong or empty password, target not writable). No temporary
    // file remains after a failure; only a failure while putting the finished
    // files in place can leave the ones already placed.
    int UnzipArchive(const QString& ArchiveFolder, const QString& Password, const QString& TargetFolder,
                     const QString& ArchiveName);

    // Why the last operation failed, for the run log; empty after a success.
    // Never contains the password.
    QString LastError() const { return FLastError; }

private:
    QString FLastError;
};
