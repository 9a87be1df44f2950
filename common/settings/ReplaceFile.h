// TReplaceFile: the safe way every helper writes a file that readers may be
// looking at (the key file, the files of folder tasks, archives).
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

// An I/O failure while copying or writing a file. The message names the path
// and the system's reason.
class TFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes a file under a temporary name (".hvtmp-<pid>-XXXXXXXX") in the folder
// of Destination and puts it in place with one rename, so nobody ever sees half
// a file under the real name. A symbolic link at Destination is replaced, never
// written through. The temporary is private (0600) while it is written and
// gets its final mode when it is closed, before the rename: an existing
// regular file's permission bits unless SetMode() says otherwise, else those
// a new file gets (0666 less the umask). The temporary file is removed unless Commit()
// succeeded; one left by a killed process is removed by RemoveStale().
class TReplaceFile {
public:
    // Throws TFileError when the temporary file cannot be created, or when
    // Destination is an existing file we may not write.
    explicit TReplaceFile(const QString& Destination);
    // Destination as raw bytes, for names that are not valid UTF-8.
    explicit TReplaceFile(const QByteArray& Destination);
    ~TReplaceFile();
    TReplaceFile(const TReplaceFile&) = delete;
    TReplaceFile& operator=(const TReplaceFile&) = delete;

    void Write(const char* Data, qint64 Length);
    // Sets the modification time (seconds since the epoch) of the new file.
    void SetModificationTime(qint64 Seconds);
    // The permission bits (rwx for user, group and other) the new file gets
    // when it is closed.
    void SetMode(unsigned Mode);
    // Flushes to disk and closes the temporary file; it stays unnamed.
    void Finish();
    // Closes the temporary file without flushing it: for files that
    // CommitAll() makes durable together.
    void Close();
    // Finishes if needed and renames the file over Destination.
    void Commit();
    void Discard();

    // Puts many files in place at once: flushes them (with their file system
    // when there are many), then renames each in order, then flushes each
    // folder once. Cheaper than a flush per file, and as safe: a kill or
    // power loss before a rename leaves the old file, after it the whole new
    // one.
    static void CommitAll(const std::vector<std::unique_ptr<TReplaceFile>>& Files);

    QString Destination() const { return FDestination; }
    // Where the file is written until it is committed; empty once it is
    // committed or discarded. For a file that is read and never named.
    QByteArray TemporaryPath() const { return FTempPath; }

    // True for the names of these temporary files: they are never real content.
    static bool IsTemporaryName(const QByteArray& Name);
    // Removes the temporary files in Folder whose writing process no longer
    // runs (killed or crashed before it could clean up).
    static void RemoveStale(const QString& Folder);

private:
    [[noreturn]] void Fail(const QString& What, int Errno);
    // Flushes the closed temporary file to disk.
    void FlushClosed();

    QString FDestination;   // for messages
    QByteArray FDestPath;
    QByteArray FTempPath;
    int FFd = -1;
    qint64 FWritten = 0;    // bytes written so far
    qint64 FWriteBack = 0;  // bytes already handed to the disk
    unsigned FMode = 0600;  // given to the file when it is closed
    bool FCommitted = false;
};
