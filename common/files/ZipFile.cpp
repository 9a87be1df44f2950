#include "ZipFile.h"

#include "CopyFile.h"
#include "Tool.h"
#include "ZipAesEntry.h"

#include <QFile>
#include <QSet>

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

QString systemError(int e) {
    return QString::fromLocal8Bit(std::strerror(e));
}

QString codeMessage(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const QString s = QString::fromLocal8Bit(zip_error_strerror(&e));
    zip_error_fini(&e);
    return s;
}

// Why a new archive cannot be made at Path: libzip's reason, and for a
// "read-only archive" what lies at Path in the way (libzip writes only over
// a regular file or nothing).
QString createProblem(const QString& Path, int code) {
    QString why = QStringLiteral("Cannot create the archive: ") + codeMessage(code);
    struct stat st {};
    if (code == ZIP_ER_RDONLY && ::lstat(QFile::encodeName(Path).constData(), &st) == 0)
        why += QStringLiteral(" (%1 is in the way: mode %2)").arg(Path, QString::number(st.st_mode, 8));
    return why;
}

int archiveCode(zip_t* za) {
    const int code = zip_error_code_zip(zip_get_error(za));
    return code != ZIP_ER_OK ? code : ZIP_ER_INTERNAL;
}

QString archiveMessage(zip_t* za) {
    return QString::fromLocal8Bit(zip_strerror(za));
}

// The folder a packing reads from, open for the *at() calls.
struct FolderFd {
    int fd = -1;
    int error = 0; // errno of a failed open
    explicit FolderFd(const QByteArray& Path) : fd(::open(Path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd < 0) error = errno;
    }
    ~FolderFd() {
        if (fd >= 0) ::close(fd);
    }
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
};

// A name we write ourselves while working: never content to pack.
bool isTemporaryName(const QByteArray& Name, const QByteArray& ArchiveName) {
    if (TReplaceFile::IsTemporaryName(Name) || Name == ArchiveName) return true;
    // libzip writes "<archive>.XXXXXX" and renames it when the archive is closed.
    return Name.size() == ArchiveName.size() + 7 && Name.startsWith(ArchiveName + '.');
}

QString shown(const QByteArray& Folder, const QByteArray& Name) {
    return QFile::decodeName(Folder + Name);
}

// One file chosen for packing: a libzip source that opens it only when libzip
// reads it, without following a link, and reads that open file to its end.
// A large file is packed beforehand by ZipAesEntry; the source then gives
// libzip that enciphered data, which it stores as it is.
struct PackedFile {
    int dirFd = -1;
    QByteArray folder; // for messages
    QByteArray name;
    struct stat listed {};
    const std::function<void(const QByteArray&, bool)>* onOpen = nullptr;

    int fd = -1;
    struct stat opened {};
    bool isOpen = false;
    qint64 bytesRead = 0;
    zip_error_t error{};
    QString problem; // why the file could not be packed
    QString warning; // it changed while it was read

    int encodedFd = -1; // the enciphered data, in an unnamed file
    ZipAesEntry::TSums sums;
    zip_uint16_t method = ZIP_EM_NONE;
    zip_uint64_t encodedRead = 0;

    bool encoded() const { return encodedFd >= 0; }

    const struct stat& current() const { return isOpen ? opened : listed; }

    zip_int64_t fail(int ZipCode, int Errno, const QString& Why) {
        zip_error_set(&error, ZipCode, Errno);
        problem = Why;
        return -1;
    }

    zip_int64_t openFile() {
        if (onOpen && *onOpen) (*onOpen)(name, false);
        const QString path = shown(folder, name);
        // O_NONBLOCK: a FIFO put in the file's place must not hang the daemon.
        fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            const int e = errno;
            if (e == ELOOP) return fail(ZIP_ER_OPEN, e, path + QStringLiteral(" became a symbolic link; nothing was packed"));
            return fail(ZIP_ER_OPEN, e, QStringLiteral("Cannot open ") + path + QStringLiteral(": ") + systemError(e));
        }
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            const int e = errno;
            closeFile();
            return fail(ZIP_ER_OPEN, e, path + QStringLiteral(" is no longer a regular file; nothing was packed"));
        }
        isOpen = true;
        bytesRead = 0;
        if (onOpen && *onOpen) (*onOpen)(name, true);
        return 0;
    }

    zip_int64_t readSome(void* Data, zip_uint64_t Length) {
        for (;;) {
            const ssize_t n = ::read(fd, Data, size_t(Length));
            if (n >= 0) {
                bytesRead += n;
                return n;
            }
            const int e = errno;
            if (e != EINTR)
                return fail(ZIP_ER_READ, e, QStringLiteral("Cannot read ") + shown(folder, name) + QStringLiteral(": ") + systemError(e));
        }
    }

    zip_int64_t rewindEncoded() {
        encodedRead = 0;
        return 0;
    }

    zip_int64_t readEncoded(void* Data, zip_uint64_t Length) {
        for (;;) {
            const ssize_t n = ::pread(encodedFd, Data, size_t(Length), off_t(encodedRead));
            if (n >= 0) {
                encodedRead += zip_uint64_t(n);
                return n;
            }
            const int e = errno;
            if (e != EINTR)
                return fail(ZIP_ER_READ, e, QStringLiteral("Cannot read the packed data of ") + shown(folder, name) +
                                                QStringLiteral(": ") + systemError(e));
        }
    }

    void closeFile() {
        if (fd < 0) return;
        struct stat now {};
        // Written to while we read: what we packed may be neither the old nor the new content.
        if (isOpen && ::fstat(fd, &now) == 0 &&
            (now.st_size != bytesRead || now.st_mtim.tv_sec != opened.st_mtim.tv_sec ||
             now.st_mtim.tv_nsec != opened.st_mtim.tv_nsec))
            warning = shown(folder, name) + QStringLiteral(" changed while it was packed; the next run carries it again.");
        ::close(fd);
        fd = -1;
    }

    zip_int64_t fillStat(void* Data, zip_uint64_t Length) {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, Data, Length, &error);
        if (!st) return -1;
        zip_stat_init(st);
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        st->size = zip_uint64_t(current().st_size);
        st->mtime = current().st_mtim.tv_sec;
        if (encoded()) {
            // As stored: libzip neither deflates nor enciphers it again.
            st->valid |= ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
            st->size = sums.Size;
            st->comp_size = sums.Stored;
            st->crc = sums.Crc;
            st->comp_method = ZIP_CM_DEFLATE;
            st->encryption_method = method;
        }
        return sizeof(*st);
    }

    // The permission bits travel as Unix external attributes.
    zip_int64_t fillAttributes(void* Data, zip_uint64_t Length) {
        auto* a = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, Data, Length, &error);
        if (!a) return -1;
        a->valid |= ZIP_FILE_ATTRIBUTES_HOST_SYSTEM | ZIP_FILE_ATTRIBUTES_EXTERNAL_FILE_ATTRIBUTES;
        a->host_system = ZIP_OPSYS_UNIX;
        a->external_file_attributes = zip_uint32_t(S_IFREG | (current().st_mode & 0777)) << 16;
        if (encoded()) {
            // The "fastest deflate" bits, as libzip sets them when it deflates.
            a->valid |= ZIP_FILE_ATTRIBUTES_GENERAL_PURPOSE_BIT_FLAGS;
            a->general_purpose_bit_flags = 0x0004;
            a->general_purpose_bit_mask = 0x0006;
        }
        return 0;
    }

    static zip_int64_t callback(void* User, void* Data, zip_uint64_t Length, zip_source_cmd_t Command) {
        auto* f = static_cast<PackedFile*>(User);
        switch (Command) {
        case ZIP_SOURCE_OPEN: return f->encoded() ? f->rewindEncoded() : f->openFile();
        case ZIP_SOURCE_READ: return f->encoded() ? f->readEncoded(Data, Length) : f->readSome(Data, Length);
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE: f->closeFile(); return 0;
        case ZIP_SOURCE_STAT: return f->fillStat(Data, Length);
        case ZIP_SOURCE_GET_FILE_ATTRIBUTES: return f->fillAttributes(Data, Length);
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&f->error, Data, Length);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS,
                                                  ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
        default: zip_error_set(&f->error, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }

    ~PackedFile() {
        closeFile();
        if (encodedFd >= 0) ::close(encodedFd);
        zip_error_fini(&error);
    }
};

// The last "/"-separated component of a stored name. "\" is an ordinary
// character on this system; flattening alone keeps every entry inside the
// target folder.
QByteArray lastComponent(const QByteArray& Stored) {
    return Stored.mid(Stored.lastIndexOf('/') + 1);
}

struct ZipCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
    void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};
using ArchivePtr = std::unique_ptr<zip_t, ZipCloser>;
using EntryPtr = std::unique_ptr<zip_file_t, ZipCloser>;

bool isEncrypted(const zip_stat_t& St) {
    return (St.valid & ZIP_STAT_ENCRYPTION_METHOD) && St.encryption_method != ZIP_EM_NONE;
}

// A file entry to unpack, as the archive's directory describes it.
struct UnpackEntry {
    zip_uint64_t index;
    QString stored; // for messages
    QByteArray name;
    qint64 mtime; // -1 when the archive does not tell
    int mode;     // -1 when the archive does not tell
    zip_uint64_t size; // as declared: no more is written
};

QString beyondDeclaredSize(const UnpackEntry& Entry) {
    return QStringLiteral("The entry %1 unpacks to more than the %2 bytes it declares").arg(Entry.stored).arg(Entry.size);
}

// Entries stored this large, AES encrypted, deflated or not, are read by
// ZipAesEntry: deciphering in bulk on one core and inflating on another.
// Everything else stays with libzip.
constexpr zip_uint64_t kOwnCodecUnpackFrom = 1024 * 1024;

bool unpackedByOwnCodec(const zip_stat_t& St) {
    return ZipAesEntry::KeyLength(St.encryption_method) > 0 && (St.valid & ZIP_STAT_COMP_METHOD) &&
           (St.comp_method == ZIP_CM_DEFLATE || St.comp_method == ZIP_CM_STORE) && (St.valid & ZIP_STAT_COMP_SIZE) &&
           St.comp_size >= kOwnCodecUnpackFrom;
}

QString readWithLibzip(zip_t* Archive, const UnpackEntry& Entry, const QByteArray& Password, QByteArray& Buffer,
                       TReplaceFile& Out) {
    // Opening the entry checks the password and derives its key, once.
    EntryPtr zf(zip_fopen_index_encrypted(Archive, Entry.index, 0, Password.constData()));
    if (!zf) return QStringLiteral("Cannot open the entry ") + Entry.stored + QStringLiteral(": ") + archiveMessage(Archive);
    zip_uint64_t written = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(zf.get(), Buffer.data(), zip_uint64_t(Buffer.size()));
        if (n < 0)
            return QStringLiteral("Cannot read the entry ") + Entry.stored + QStringLiteral(": ") +
                   QString::fromLocal8Bit(zip_file_strerror(zf.get()));
        if (n == 0) return QString();
        written += zip_uint64_t(n);
        if (written > Entry.size) return beyondDeclaredSize(Entry);
        Out.Write(Buffer.constData(), n);
    }
}

QString readWithOwnCodec(zip_t* Archive, const UnpackEntry& Entry, const zip_stat_t& St, const QByteArray& Password,
                         TReplaceFile& Out) {
    // The entry's bytes as stored: salt to authentication code.
    EntryPtr zf(zip_fopen_index(Archive, Entry.index, ZIP_FL_ENCRYPTED));
    if (!zf) return QStringLiteral("Cannot open the entry ") + Entry.stored + QStringLiteral(": ") + archiveMessage(Archive);
    // Some writers store no CRC with AES (0); the authentication code covers the data then.
    std::optional<quint32> crc;
    if ((St.valid & ZIP_STAT_CRC) && St.crc != 0) crc = St.crc;
    zip_uint64_t written = 0;
    QString problem = ZipAesEntry::Unpack(
        [&](char* Data, qint64 Length) { return qint64(zip_fread(zf.get(), Data, zip_uint64_t(Length))); }, St.comp_size,
        St.encryption_method, St.comp_method, Password, crc, [&](const char* Data, qint64 Length) {
            written += zip_uint64_t(Length);
            if (written > Entry.size) throw TFileError(beyondDeclaredSize(Entry).toStdString());
            Out.Write(Data, Length);
        });
    if (problem.isEmpty() && (St.valid & ZIP_STAT_SIZE) && written != St.size)
        problem = QStringLiteral("the entry is damaged (its size differs)");
    if (problem.isEmpty()) return problem;
    return (problem == ZipAesEntry::WrongPassword() ? QStringLiteral("Cannot open the entry ") : QStringLiteral("Cannot read the entry ")) +
           Entry.stored + QStringLiteral(": ") + problem;
}

// Writes one entry under a temporary name in Target, closed but not yet
// flushed, into Out. Returns why it failed; empty on success.
QString unpackEntry(zip_t* Archive, const UnpackEntry& Entry, const QByteArray& Password, const QByteArray& Target,
                    QByteArray& Buffer, std::unique_ptr<TReplaceFile>& Out) {
    // Each reader has its own handle on the archive: the entry must be the
    // encrypted one that was checked on the first.
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(Archive, Entry.index, 0, &st) != 0 || !isEncrypted(st))
        return QStringLiteral("The entry ") + Entry.stored + QStringLiteral(" is not encrypted");
    try {
        auto out = std::make_unique<TReplaceFile>(Target + Entry.name);
        const QString problem = unpackedByOwnCodec(st) ? readWithOwnCodec(Archive, Entry, st, Password, *out)
                                                       : readWithLibzip(Archive, Entry, Password, Buffer, *out);
        if (!problem.isEmpty()) return problem;
        // Unpacked files keep the time they were last changed at the source,
        // and its permission bits.
        if (Entry.mtime >= 0) out->SetModificationTime(Entry.mtime);
        if (Entry.mode >= 0) out->SetMode(unsigned(Entry.mode));
        out->Close();
        Out = std::move(out);
    } catch (const TFileError& e) {
        return QString::fromStdString(e.what());
    }
    return QString();
}

// Unpacks Entries into Files (one slot each, in order) with a reader per
// core: deriving the keys and inflating cost more than writing. Each reader
// takes the next entry not yet taken, on its own handle of the archive.
// Returns why the first failing entry failed; empty on success.
QString unpackAll(zip_t* Archive, const QString& ArchivePath, const std::vector<UnpackEntry>& Entries,
                  const QByteArray& Password, const QByteArray& Target, std::vector<std::unique_ptr<TReplaceFile>>& Files) {
    std::vector<QString> problems(Entries.size());
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&](zip_t* Handle) {
        QByteArray buffer(TcopyFile::BlockSize, Qt::Uninitialized);
        for (size_t i = next++; i < Entries.size() && !failed; i = next++) {
            problems[i] = unpackEntry(Handle, Entries[i], Password, Target, buffer, Files[i]);
            if (!problems[i].isEmpty()) failed = true;
        }
    };
    const size_t readers = std::min<size_t>({std::max(1u, std::thread::hardware_concurrency()), 4, Entries.size()});
    std::vector<ArchivePtr> handles;
    for (size_t r = 1; r < readers; ++r) {
        int err = ZIP_ER_OK;
        ArchivePtr handle(zip_open(QFile::encodeName(ArchivePath).constData(), ZIP_RDONLY, &err));
        if (!handle) break; // fewer readers will do
        handles.push_back(std::move(handle));
    }
    std::vector<std::thread> threads;
    for (const ArchivePtr& handle : handles) threads.emplace_back(work, handle.get());
    work(Archive);
    for (std::thread& t : threads) t.join();
    for (const QString& problem : problems)
        if (!problem.isEmpty()) return problem;
    return QString();
}

bool isWildcard(const QByteArray& Pattern) {
    return Pattern.contains('*') || Pattern.contains('?') || Pattern.contains('[');
}

// The regular files of the open folder that match Pattern (a wildcard, or
// one name). Links are left out with a warning each; subfolders, other
// special files and our own temporaries (the archive too, should it be
// written into the folder it packs) silently.
std::vector<std::unique_ptr<PackedFile>> chooseFiles(int DirFd, const QByteArray& Folder, const QByteArray& Pattern,
                                                     const QByteArray& ArchiveName, QStringList& Warnings) {
    QList<QByteArray> names;
    if (isWildcard(Pattern)) {
        // "*.*" stands for every file, names without a dot included.
        const QByteArray filter = Pattern == "*.*" ? QByteArrayLiteral("*") : Pattern;
        for (const QByteArray& name : TTool::EntryNames(DirFd))
            if (::fnmatch(filter.constData(), name.constData(), 0) == 0) names << name;
    } else if (!Pattern.isEmpty()) {
        names << Pattern;
    }
    std::sort(names.begin(), names.end());

    std::vector<std::unique_ptr<PackedFile>> files;
    for (const QByteArray& name : names) {
        if (isTemporaryName(name, ArchiveName)) continue;
        auto file = std::make_unique<PackedFile>();
        if (::fstatat(DirFd, name.constData(), &file->listed, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(file->listed.st_mode)) {
            Warnings << shown(Folder, name) + QStringLiteral(" is a symbolic link; it is not packed.");
            continue;
        }
        if (!S_ISREG(file->listed.st_mode)) continue;
        file->dirFd = DirFd;
        file->folder = Folder;
        file->name = name;
        files.push_back(std::move(file));
    }
    return files;
}

using FileList = std::vector<std::unique_ptr<PackedFile>>;

// How a name goes into the archive: byte for byte; only a valid UTF-8 name
// is marked as such.
zip_flags_t nameEncoding(const QByteArray& Name) {
    return QUtf8StringView(Name).isValidUtf8() ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
}

// Packs Files [First, Last) into a new archive at Path, replacing it. libzip
// writes a temporary file beside the archive and renames it over the archive
// in zip_close, so a reader never sees half an archive; the files are opened
// and read only then, one at a time. Returns 0 or the libzip error code, with
// the reason in Why.
int packRange(const QString& Path, FileList::const_iterator First, FileList::const_iterator Last,
              const QByteArray& Password, zip_uint16_t Method,
              const std::function<void(const QByteArray&, bool)>* OnOpen, QString& Why) {
    int err = ZIP_ER_OK;
    ArchivePtr za(zip_open(QFile::encodeName(Path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err));
    if (!za) {
        Why = createProblem(Path, err);
        return err;
    }
    for (auto file = First; file != Last; ++file) {
        PackedFile& f = **file;
        f.onOpen = OnOpen;
        zip_error_init(&f.error);
        zip_source_t* src = zip_source_function(za.get(), &PackedFile::callback, &f);
        const zip_int64_t index = src ? zip_file_add(za.get(), f.name.constData(), src, nameEncoding(f.name)) : -1;
        if (src && index < 0) zip_source_free(src);
        // The fastest deflate level: these archives live for seconds, so
        // packing time counts more than their size.
        // An entry packed before gets no password: it is stored as it is.
        if (index < 0 || zip_set_file_compression(za.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 1) != 0 ||
            zip_file_set_encryption(za.get(), zip_uint64_t(index), Method, f.encoded() ? nullptr : Password.constData()) != 0) {
            Why = QStringLiteral("Cannot pack ") + shown(f.folder, f.name) + QStringLiteral(": ") + archiveMessage(za.get());
            return archiveCode(za.get());
        }
    }
    if (zip_close(za.get()) != 0) {
        Why = QStringLiteral("Cannot write the archive: ") + archiveMessage(za.get());
        for (auto file = First; file != Last; ++file)
            if (!(*file)->problem.isEmpty()) {
                Why = (*file)->problem;
                break;
            }
        return archiveCode(za.get());
    }
    (void)za.release(); // zip_close freed it
    return 0;
}

// libzip stores no CRC for an AES entry of fewer bytes (the header holds 0,
// so that it cannot give so short a content away) and reads none back.
constexpr zip_uint64_t kAesWithoutCrcBelow = 20;

// An entry of a part archive, copied as it is stored. libzip will not write
// an entry whose source tells no CRC: it reports an "Internal error" for the
// whole archive. For an entry whose header holds none by design this source
// tells the 0 that libzip writes there anyway; the rest comes from the entry.
struct CopiedEntry {
    zip_source_t* stored; // zip_source_zip of the entry, enciphered; ours
    zip_error_t error{};

    explicit CopiedEntry(zip_source_t* Stored) : stored(Stored) { zip_error_init(&error); }
    ~CopiedEntry() {
        zip_source_free(stored);
        zip_error_fini(&error);
    }
    CopiedEntry(const CopiedEntry&) = delete;
    CopiedEntry& operator=(const CopiedEntry&) = delete;

    // Passes on the result of a call on the stored entry, keeping its error.
    zip_int64_t passed(zip_int64_t Result) {
        if (Result < 0) {
            const zip_error_t* e = zip_source_error(stored);
            zip_error_set(&error, zip_error_code_zip(e), zip_error_code_system(e));
        }
        return Result;
    }

    zip_int64_t fillStat(void* Data, zip_uint64_t Length) {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, Data, Length, &error);
        if (!st || passed(zip_source_stat(stored, st)) < 0) return -1;
        const bool withoutCrc = ZipAesEntry::KeyLength(st->encryption_method) > 0 && (st->valid & ZIP_STAT_SIZE) &&
                                st->size < kAesWithoutCrcBelow;
        if (withoutCrc && !(st->valid & ZIP_STAT_CRC)) {
            st->valid |= ZIP_STAT_CRC;
            st->crc = 0;
        }
        return sizeof(*st);
    }

    zip_int64_t fillAttributes(void* Data, zip_uint64_t Length) {
        auto* a = ZIP_SOURCE_GET_ARGS(zip_file_attributes_t, Data, Length, &error);
        return a ? passed(zip_source_get_file_attributes(stored, a)) : -1;
    }

    static zip_int64_t callback(void* User, void* Data, zip_uint64_t Length, zip_source_cmd_t Command) {
        auto* c = static_cast<CopiedEntry*>(User);
        switch (Command) {
        case ZIP_SOURCE_OPEN: return c->passed(zip_source_open(c->stored));
        case ZIP_SOURCE_READ: return c->passed(zip_source_read(c->stored, Data, Length));
        case ZIP_SOURCE_CLOSE: return c->passed(zip_source_close(c->stored));
        case ZIP_SOURCE_STAT: return c->fillStat(Data, Length);
        case ZIP_SOURCE_GET_FILE_ATTRIBUTES: return c->fillAttributes(Data, Length);
        case ZIP_SOURCE_ERROR: return zip_error_to_data(&c->error, Data, Length);
        case ZIP_SOURCE_FREE: delete c; return 0;
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS,
                                                  ZIP_SOURCE_GET_FILE_ATTRIBUTES, -1);
        default: zip_error_set(&c->error, ZIP_ER_OPNOTSUPP, 0); return -1;
        }
    }
};

// A source for entry Index of From as it is stored, for an archive Into;
// null when it cannot be made.
zip_source_t* copiedEntry(zip_t* Into, zip_t* From, zip_uint64_t Index) {
    zip_source_t* stored = zip_source_zip(Into, From, Index, ZIP_FL_ENCRYPTED, 0, 0);
    if (!stored) return nullptr;
    auto* entry = new CopiedEntry(stored);
    zip_source_t* src = zip_source_function(Into, &CopiedEntry::callback, entry);
    if (!src) delete entry;
    return src;
}

// Joins the part archives into a new archive at Path, each entry as it is
// stored: nothing is inflated or deciphered again, no key derived again.
int joinParts(const QString& Path, const QStringList& Parts, QString& Why) {
    std::vector<ArchivePtr> parts; // read from until the archive is closed
    int err = ZIP_ER_OK;
    ArchivePtr za(zip_open(QFile::encodeName(Path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err));
    if (!za) {
        Why = createProblem(Path, err);
        return err;
    }
    for (const QString& part : Parts) {
        parts.emplace_back(zip_open(QFile::encodeName(part).constData(), ZIP_RDONLY, &err));
        zip_t* from = parts.back().get();
        if (!from) {
            Why = QStringLiteral("Cannot read the packed part ") + part + QStringLiteral(": ") + codeMessage(err);
            return err;
        }
        const zip_int64_t count = zip_get_num_entries(from, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t st;
            zip_stat_init(&st);
            const char* name = zip_get_name(from, zip_uint64_t(i), ZIP_FL_ENC_RAW);
            zip_source_t* src = name && zip_stat_index(from, zip_uint64_t(i), 0, &st) == 0
                                    ? copiedEntry(za.get(), from, zip_uint64_t(i))
                                    : nullptr;
            const zip_int64_t index = src ? zip_file_add(za.get(), name, src, nameEncoding(name)) : -1;
            if (src && index < 0) zip_source_free(src);
            // The method of what is copied, and no password: the entry
            // stays as it was enciphered.
            if (index < 0 || zip_file_set_encryption(za.get(), zip_uint64_t(index), st.encryption_method, nullptr) != 0) {
                Why = QStringLiteral("Cannot join the packed parts: ") + archiveMessage(za.get());
                return archiveCode(za.get());
            }
        }
    }
    if (zip_close(za.get()) != 0) {
        Why = QStringLiteral("Cannot write the archive: ") + archiveMessage(za.get());
        return archiveCode(za.get());
    }
    (void)za.release(); // zip_close freed it
    return 0;
}

// Where the parts of an archive are packed: a folder beside it, removed
// with what is in it (parts and libzip's temporaries of them).
QString partsFolder(const QString& ArchivePath) {
    return ArchivePath + QStringLiteral(".parts");
}

void removePartsFolder(const QString& Folder) {
    const QByteArray path = QFile::encodeName(Folder);
    // A link in its place is not ours to follow.
    const FolderFd parts(path);
    struct stat st {};
    if (parts.fd < 0 || ::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    for (const QByteArray& name : TTool::EntryNames(parts.fd)) (void)::unlinkat(parts.fd, name.constData(), 0);
    (void)::rmdir(path.constData());
}

// Files this large are packed by ZipAesEntry, deflated on every core, before
// libzip writes the archive; a run of smaller ones fills a core by itself.
constexpr qint64 kOwnCodecPackFrom = 8 * 1024 * 1024;

// Packs a large file into an unnamed file in Folder, which goes with the
// process whatever happens. Returns 0 or the libzip error code, with the
// reason in Why; a folder that cannot hold unnamed files leaves it to libzip.
int encodeFile(PackedFile& F, const QString& Folder, const QByteArray& Password, zip_uint16_t Method,
               const std::function<void(const QByteArray&, bool)>* OnOpen, QString& Why) {
    const int fd = ::open(QFile::encodeName(Folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return 0;
    F.onOpen = OnOpen;
    QString problem;
    if (F.openFile() == 0) {
        problem = ZipAesEntry::Pack([&](char* Data, qint64 Length) { return qint64(F.readSome(Data, zip_uint64_t(Length))); },
                                    fd, Password, Method, F.sums);
        F.closeFile();
    }
    if (!F.problem.isEmpty() || !problem.isEmpty()) {
        ::close(fd);
        Why = !F.problem.isEmpty() ? F.problem : QStringLiteral("Cannot pack ") + shown(F.folder, F.name) + QStringLiteral(": ") + problem;
        return !F.problem.isEmpty() ? zip_error_code_zip(&F.error) : ZIP_ER_WRITE;
    }
    F.encodedFd = fd;
    F.method = Method;
    return 0;
}

// The folder of an archive's path, for unnamed files beside it.
QString folderOf(const QString& Path) {
    const qsizetype slash = Path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QStringLiteral(".") : Path.left(slash + 1);
}

// A file's weight in packing: its bytes plus what deriving its key costs, in
// bytes of deflate; a file packed already costs only its key.
qint64 packWeight(const PackedFile& F) {
    constexpr qint64 kKeyWeight = 64 * 1024;
    return (F.encoded() ? 0 : qint64(F.listed.st_size)) + kKeyWeight;
}

// Where Files are cut into parts packed on a core each: consecutive runs of
// about equal weight, from Files.begin() to Files.end(). A run is never
// empty, even when the last file outweighs the others: libzip writes no
// archive at all for a part without entries.
std::vector<FileList::const_iterator> partBounds(const FileList& Files) {
    constexpr qint64 kPartWeight = 4 * 1024 * 1024;
    qint64 total = 0;
    for (const auto& f : Files) total += packWeight(*f);
    const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const size_t partCount = std::min({cores, size_t(4), Files.size(), size_t(total / kPartWeight) + 1});
    std::vector<FileList::const_iterator> bounds{Files.begin()};
    qint64 sum = 0;
    for (size_t i = 0; i + 1 < Files.size(); ++i) {
        sum += packWeight(*Files[i]);
        if (bounds.size() < partCount && sum >= total * qint64(bounds.size()) / qint64(partCount))
            bounds.push_back(Files.begin() + qsizetype(i + 1));
    }
    bounds.push_back(Files.end());
    return bounds;
}

// Packs Files into the archive at Path. Large files are packed first, one
// by one on every core; then many files, or large ones, are packed in parts
// on a core each (key derivation, deflate and the cipher are the cost) and
// the parts are joined; the entries keep the order of Files.
int packFiles(const QString& Path, const FileList& Files, const QByteArray& Password, zip_uint16_t Method,
              const std::function<void(const QByteArray&, bool)>* OnOpen, QString& Why) {
    for (const auto& f : Files)
        if (f->listed.st_size >= kOwnCodecPackFrom)
            if (const int code = encodeFile(*f, folderOf(Path), Password, Method, OnOpen, Why)) return code;
    const std::vector<FileList::const_iterator> bounds = partBounds(Files);
    if (bounds.size() < 3) return packRange(Path, Files.begin(), Files.end(), Password, Method, OnOpen, Why);

    const QString folder = partsFolder(Path);
    removePartsFolder(folder);
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0) {
        Why = QStringLiteral("Cannot create ") + folder + QStringLiteral(": ") + systemError(errno);
        return ZIP_ER_TMPOPEN;
    }
    const size_t used = bounds.size() - 1;
    QStringList parts;
    std::vector<int> codes(used, 0);
    std::vector<QString> whys(used);
    std::vector<std::thread> threads;
    for (size_t p = 0; p < used; ++p) {
        parts << folder + QStringLiteral("/%1.zip").arg(p);
        threads.emplace_back([&, p, part = parts.back()] {
            codes[p] = packRange(part, bounds[p], bounds[p + 1], Password, Method, OnOpen, whys[p]);
        });
    }
    for (std::thread& t : threads) t.join();
    int code = 0;
    for (size_t p = 0; p < used && code == 0; ++p)
        if (codes[p] != 0) {
            code = codes[p];
            Why = whys[p];
        }
    if (code == 0) code = joinParts(Path, parts, Why);
    removePartsFolder(folder);
    return code;
}

// Room kept free on the target's file system beyond what an archive unpacks
// to: a twentieth of its size, at most 1 GiB.
quint64 freeMargin(const struct statvfs& Fs) {
    return std::min<quint64>(quint64(Fs.f_blocks) * Fs.f_frsize / 20, quint64(1) << 30);
}

// Why Target cannot take Bytes more; empty when it can, or when its file
// system cannot be asked (writing will tell).
QString roomProblem(const QByteArray& Target, quint64 Bytes) {
    struct statvfs fs {};
    if (::statvfs(Target.isEmpty() ? "." : Target.constData(), &fs) != 0) return QString();
    const quint64 free = quint64(fs.f_bavail) * fs.f_frsize;
    const quint64 margin = freeMargin(fs);
    if (free >= margin && Bytes <= free - margin) return QString();
    return QStringLiteral("The archive unpacks to %1 bytes; %2 has %3 bytes free, of which %4 are kept free")
        .arg(Bytes)
        .arg(QFile::decodeName(Target))
        .arg(free)
        .arg(margin);
}

} // namespace

int TZipFile::ZipFiles(const QString& SourceFolder, const QString& Password, const QString& ArchiveName,
                       const QString& ArchiveFolder, const QString& FilePattern) {
    FLastError.clear();
    FWarnings.clear();
    const QString archivePath = ArchiveFolder + ArchiveName;
    auto fail = [&](int code, const QString& why) {
        FLastError = why + QStringLiteral("; ") + archivePath + QStringLiteral(" was not written.");
        return code;
    };
    if (Password.isEmpty()) return fail(ZIP_ER_INVAL, QStringLiteral("No archive password is set"));

    QString folder;
    QString pattern;
    TTool::SplitPath(SourceFolder + FilePattern, folder, pattern);
    const QString dir = folder.isEmpty() ? QStringLiteral("./") : folder;
    const FolderFd source(QFile::encodeName(dir));
    if (source.fd < 0) return fail(ZIP_ER_NOENT, QStringLiteral("The folder ") + dir + QStringLiteral(" cannot be read: ") + systemError(source.error));

    const QByteArray rawFolder = QFile::encodeName(dir);
    const QByteArray rawPattern = QFile::encodeName(pattern);
    std::vector<std::unique_ptr<PackedFile>> files =
        chooseFiles(source.fd, rawFolder, rawPattern, QFile::encodeName(ArchiveName), FWarnings);
    if (files.empty()) {
        // The one file a task names is a link: say so rather than "no match".
        if (!isWildcard(rawPattern) && !FWarnings.isEmpty()) return fail(ZIP_ER_NOENT, FWarnings.takeFirst().chopped(1));
        return fail(ZIP_ER_NOENT, QStringLiteral("No file in ") + dir + QStringLiteral(" matches ") + pattern);
    }

    QString why;
    const int code = packFiles(archivePath, files, Password.toUtf8(),
                               FStrength == TStrength::Aes128 ? ZIP_EM_AES_128 : ZIP_EM_AES_256, &OnOpen, why);
    if (code != 0) return fail(code, why);
    for (const auto& file : files)
        if (!file->warning.isEmpty()) FWarnings << file->warning;
    return 0;
}

void TZipFile::RemoveStale(const QString& Folder, const QString& ArchiveName) {
    const FolderFd folder(QFile::encodeName(Folder));
    if (folder.fd < 0) return;
    const QByteArray archive = QFile::encodeName(ArchiveName);
    std::vector<QByteArray> stale;
    for (const QByteArray& name : TTool::EntryNames(folder.fd))
        if (name != archive && isTemporaryName(name, archive) && !TReplaceFile::IsTemporaryName(name)) stale.push_back(name);
    for (const QByteArray& name : stale) (void)::unlinkat(folder.fd, name.constData(), 0);
    removePartsFolder(partsFolder(Folder + ArchiveName));
}

int TZipFile::UnzipArchive(const QString& ArchiveFolder, const QString& Password, const QString& TargetFolder,
                           const QString& ArchiveName) {
    FLastError.clear();
    FWarnings.clear();
    FUnpacked.clear();
    const QString archivePath = ArchiveFolder + ArchiveName;
    auto fail = [&](const QString& why) {
        FLastError = why + QStringLiteral("; ") + archivePath + QStringLiteral(" was not unpacked.");
        return -1;
    };
    if (Password.isEmpty()) return fail(QStringLiteral("No archive password is set"));

    int err = ZIP_ER_OK;
    ArchivePtr za(zip_open(QFile::encodeName(archivePath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
    if (!za) return fail(QStringLiteral("Cannot open the archive: ") + codeMessage(err));
    const QByteArray password = Password.toUtf8();

    // Check every entry before writing anything: an archive that is not
    // entirely ours (unencrypted, or another password) is not unpacked at all.
    // The password is checked where each entry is opened to be read: opening
    // derives the key, which costs more than reading a small file.
    std::vector<UnpackEntry> entries;
    QSet<QByteArray> names;
    quint64 declared = 0;
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // The stored bytes, not libzip's reading of them: a name that is not
        // UTF-8 must arrive as it left.
        const char* raw = zip_get_name(za.get(), zip_uint64_t(i), ZIP_FL_ENC_RAW);
        if (!raw || zip_stat_index(za.get(), zip_uint64_t(i), 0, &st) != 0)
            return fail(QStringLiteral("Cannot read the archive: ") + archiveMessage(za.get()));
        const QByteArray storedRaw(raw);
        const QString stored = QFile::decodeName(storedRaw);
        const QByteArray name = lastComponent(storedRaw);
        if (storedRaw.endsWith('/')) continue;
        if (name == "." || name == "..") {
            FWarnings << QStringLiteral("The entry %1 names no file; it is not unpacked.").arg(stored);
            continue;
        }
        if (name != storedRaw)
            FWarnings << QStringLiteral("The entry %1 is unpacked as %2.").arg(stored, QFile::decodeName(name));
        // Two entries for one file: which one should win is anybody's guess.
        if (names.contains(name))
            return fail(QStringLiteral("The archive holds more than one entry for %1").arg(QFile::decodeName(name)));
        names.insert(name);
        if (!isEncrypted(st))
            return fail(QStringLiteral("The entry ") + stored + QStringLiteral(" is not encrypted"));
        if (!(st.valid & ZIP_STAT_SIZE)) return fail(QStringLiteral("The entry %1 does not declare its size").arg(stored));
        declared = st.size > std::numeric_limits<quint64>::max() - declared ? std::numeric_limits<quint64>::max()
                                                                            : declared + st.size;
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        const bool unixMode = zip_file_get_external_attributes(za.get(), zip_uint64_t(i), 0, &system, &attributes) == 0 &&
                              system == ZIP_OPSYS_UNIX && (attributes >> 16) != 0;
        entries.push_back({zip_uint64_t(i), stored, name, (st.valid & ZIP_STAT_MTIME) ? qint64(st.mtime) : -1,
                           unixMode ? int((attributes >> 16) & 0777) : -1, st.size});
    }

    QByteArray target = QFile::encodeName(TargetFolder);
    if (!target.isEmpty() && !target.endsWith('/')) target += '/';
    if (const QString problem = roomProblem(target, declared); !problem.isEmpty()) return fail(problem);
    // Every file is written under a temporary name first and all are put in
    // place only after the whole archive has been read and verified; a
    // failure discards the temporaries.
    std::vector<std::unique_ptr<TReplaceFile>> files(entries.size());
    const QString problem = unpackAll(za.get(), archivePath, entries, password, target, files);
    if (!problem.isEmpty()) return fail(problem);
    try {
        TReplaceFile::CommitAll(files);
    } catch (const TFileError& e) {
        return fail(QString::fromStdString(e.what()));
    }
    for (const UnpackEntry& entry : entries) FUnpacked << entry.name;
    return 0;
}
