// File copy, folder emptying, path splitting and password archives, on real
// files and real zip archives.
#include "CopyFile.h"
#include "Language.h"
#include "RealFiles.h"
#include "Tool.h"
#include "ZipFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <zip.h>
#include <zlib.h>

#include <memory>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Every archive the tests pack or build uses this one password. The message checks assert that
// LastError never contains it, so any message quoting it fails them.
const QString Password = QStringLiteral("rTkw5172");

using Files = QMap<QString, QByteArray>; // name -> content

// Returns size bytes drawn from a generator seeded with seed. The same seed always gives the same
// content, so a row can rebuild its expected data, and bounded(256) makes each byte 0 to 255.
QByteArray randomBytes(qint64 size, quint32 seed) {
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char& c : data) c = char(gen.bounded(256));
    return data;
}

// On failure QVERIFY2 and QCOMPARE return from this helper only, not from the calling test. The
// failure is still recorded, so the test ends failed.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(data), qint64(data.size()));
}

// Sets only the modification time. The first timespec uses UTIME_OMIT to leave the access time
// alone, and the second gives the seconds with zero nanoseconds. AT_SYMLINK_NOFOLLOW changes a
// link itself rather than its target.
void setModified(const QString& path, qint64 seconds) {
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(seconds), 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A file that cannot be opened reads as the marker "<unreadable>". A missing file therefore
// compares unequal to any expected content, and the failure message shows why.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Every entry of a folder, hidden ones included, sorted.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Temporary files carry names starting with ".hvtmp-". The checks that a failed copy or unpack
// leaves nothing behind rely on that prefix, and so does replaceFileModes when it looks for the
// file being written.
QStringList leftovers(const QString& folder) {
    return entries(folder).filter(QRegularExpression(QStringLiteral("^\\.hvtmp-")));
}

// One entry for makeArchive. A name ending in '/' becomes a folder entry and its data is ignored;
// encrypted false stores the entry without a password.
struct TestEntry {
    QByteArray name;
    QByteArray data;
    bool encrypted = true;
};

// Builds an archive directly with libzip, so tests can hold entries our own
// packing would never write.
void makeArchive(const QString& path, const QList<TestEntry>& list, const QByteArray& password = Password.toUtf8()) {
    int err = 0;
    // ZIP_TRUNCATE replaces whatever file is at path, so a row can rebuild an archive over an
    // older one.
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    QVERIFY(za);
    for (const TestEntry& e : list) {
        if (e.name.endsWith('/')) {
            QVERIFY(zip_dir_add(za, e.name.constData(), 0) >= 0);
            continue;
        }
        // The buffers stay alive in list until zip_close.
        zip_source_t* src = zip_source_buffer(za, e.data.constData(), zip_uint64_t(e.data.size()), 0);
        QVERIFY(src);
        const zip_int64_t index = zip_file_add(za, e.name.constData(), src, 0);
        QVERIFY2(index >= 0, zip_strerror(za));
        // Encryption is set per entry after the entry is added, always AES-256, whatever strength
        // the program's own packing would choose. The password may differ from Password, as the
        // wrong-password row of unzipFailure uses.
        if (e.encrypted) QCOMPARE(zip_file_set_encryption(za, zip_uint64_t(index), ZIP_EM_AES_256, password.constData()), 0);
    }
    // libzip writes nothing before zip_close. A failing source or encryption setting therefore
    // shows up here, with libzip's message as the failure text.
    QVERIFY2(zip_close(za) == 0, zip_strerror(za));
}

// Files like photos: random bytes that do not compress, up to 70 kB each.
Files photos(int count) {
    Files files;
    for (int i = 1; i <= count; ++i)
        files.insert(QStringLiteral("p%1.jpg").arg(i, 3, 10, QLatin1Char('0')), randomBytes(qint64(i) * 7919 % 70000, quint32(i)));
    return files;
}

// Entry name -> encryption method, as libzip reads the archive.
QMap<QString, int> archiveEntries(const QString& path) {
    QMap<QString, int> result;
    int err = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &err);
    // An archive that cannot be opened gives an empty map, so a caller comparing keys sees a
    // mismatch rather than stopping.
    if (!za) return result;
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, zip_uint64_t(i), 0, &st);
        result.insert(QString::fromUtf8(st.name), st.encryption_method);
    }
    // zip_discard closes without writing, so reading leaves the file as it was.
    zip_discard(za);
    return result;
}

// PBKDF2-HMAC-SHA1 as OpenSSL's provider computes it: not the function
// libzip calls, which this program defines itself.
QByteArray providerPbkdf2(QByteArray Password, QByteArray Salt, unsigned Rounds, int Length) {
    // out holds Length bytes. On any failure the function returns an empty array, which
    // keyDerivation catches by comparing its size with length.
    QByteArray out(Length, Qt::Uninitialized);
    // A null library context and null properties take PBKDF2 from OpenSSL's default context.
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "PBKDF2", nullptr);
    EVP_KDF_CTX* ctx = kdf ? EVP_KDF_CTX_new(kdf) : nullptr;
    int legacy = 1; // no lower bounds on salt and key length, as for archives
    char digest[] = "SHA1";
    // The params point into Password, Salt, Rounds, legacy and digest, all locals or by-value
    // parameters that live through the derive call. A size of 0 for the digest string makes
    // OpenSSL take its length from the terminating NUL.
    const OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, Password.data(), size_t(Password.size())),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, Salt.data(), size_t(Salt.size())),
        OSSL_PARAM_construct_uint(OSSL_KDF_PARAM_ITER, &Rounds),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &legacy), OSSL_PARAM_construct_end()};
    // The derive runs only when the fetch and the context both succeeded; EVP_KDF_derive returns 1
    // on success.
    const bool ok = ctx && EVP_KDF_derive(ctx, reinterpret_cast<unsigned char*>(out.data()), size_t(Length), params) == 1;
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
    return ok ? out : QByteArray();
}

// A large file's content: "text" compresses well, "random" not at all,
// "mixed" is half of each.
QByteArray largeContent(const QString& kind, qint64 size, quint32 seed) {
    // kind sets how many leading bytes are random: all of them for "random", half (rounded down)
    // for "mixed", none otherwise. For "mixed" with 12,345,678 bytes that is 6,172,839 random
    // bytes followed by 6,172,839 bytes of text.
    const qint64 random = kind == "random" ? size : kind == "mixed" ? size / 2 : 0;
    QByteArray data = randomBytes(random, seed);
    // Reserving the whole size up front avoids regrowing during the byte-by-byte append below.
    data.reserve(size);
    // The text is one 17-character line repeated. Indexing by i % 17 continues the pattern from
    // wherever the random part ended; for example i=17 and i=34 both give 'p'.
    for (qint64 i = random; i < size; ++i) data += "price;item;12.50\n"[i % 17];
    return data;
}

quint32 crcOf(const QByteArray& data) {
    // crc32 from zlib, started at 0, gives the standard CRC-32 that zip entries store, which is
    // compared with libzip's st.crc. uInt holds the sizes used here, at most about 12 MB.
    return quint32(crc32(0, reinterpret_cast<const Bytef*>(data.constData()), uInt(data.size())));
}

// The one entry of an archive as libzip reads and deciphers it itself.
QByteArray libzipContent(const QString& archive, const QByteArray& password) {
    int err = 0;
    // ZIP_CHECKCONS makes libzip check the archive's consistency on open, so a malformed central
    // directory already fails here and gives "<cannot open>".
    zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (!za) return "<cannot open>";
    QByteArray data;
    // Only entry 0 is read, the single entry the callers' archives hold. Any failure to open it,
    // not only a wrong password, gives "<wrong password>".
    if (zip_file_t* zf = zip_fopen_index_encrypted(za, 0, 0, password.constData())) {
        // Reads in 1 MiB pieces. zip_fread returns the count read, 0 at the end and a negative
        // value on error; an error replaces everything read so far with "<read failed>".
        QByteArray buffer(1 << 20, Qt::Uninitialized);
        zip_int64_t n;
        while ((n = zip_fread(zf, buffer.data(), zip_uint64_t(buffer.size()))) > 0) data += buffer.left(n);
        if (n < 0) data = "<read failed>";
        zip_fclose(zf);
    } else {
        data = "<wrong password>";
    }
    zip_discard(za);
    return data;
}

// Debian's 7zip ships 7zz; some releases add 7z.
QString sevenZip() {
    // 7z is preferred and 7zz is the fallback. An empty result means neither is on PATH, and
    // callers QSKIP.
    const QString z = QStandardPaths::findExecutable(QStringLiteral("7z"));
    return z.isEmpty() ? QStandardPaths::findExecutable(QStringLiteral("7zz")) : z;
}

// Runs 7z with args, in workingFolder when one is given, so relative names added to an archive
// stay bare file names. Waits without a time limit and returns true only for a normal exit with
// code 0; on failure it logs the command letter args.first() and both output streams.
bool runSevenZip(const QStringList& args, const QString& workingFolder = QString()) {
    QProcess p;
    if (!workingFolder.isEmpty()) p.setWorkingDirectory(workingFolder);
    p.start(sevenZip(), args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << "7z" << args.first() << "failed:" << p.readAllStandardOutput() << p.readAllStandardError();
        return false;
    }
    return true;
}

// Where the stored data of an archive's last entry ends: the central
// directory follows it (the end record tells where that starts).
qint64 endOfLastEntryData(const QByteArray& archive) {
    // The archive is taken to have no trailing comment, so the end-of-central-directory record is
    // exactly the last 22 bytes. With a comment the signature is not found and the result is -1.
    const QByteArray end = archive.right(22);
    if (!end.startsWith("PK\x05\x06")) return -1;
    quint32 offset = 0;
    // Bytes 16 to 19 of the end record hold the central directory's offset, little-endian, and the
    // loop takes the highest byte first. Bytes 10 27 00 00 (hex) build 0x00002710 = 10000.
    for (int i = 3; i >= 0; --i) offset = offset << 8 | quint8(end[16 + i]);
    return offset;
}

// Makes the one entry of an archive declare Size bytes, in its local header
// and in the central directory alike, as a forged archive would.
void setDeclaredSize(const QString& path, quint32 size) {
    // Works only on an archive with one entry whose local header starts the file. The QVERIFY
    // checks both header signatures and that the central directory was found.
    QByteArray bytes = readFile(path);
    const qint64 central = endOfLastEntryData(bytes);
    QVERIFY(bytes.startsWith("PK\x03\x04") && central > 0 && bytes.mid(central, 4) == "PK\x01\x02");
    // Offset 22 of the local header and offset 24 of the central directory header both hold the
    // uncompressed size. Each gets size little-endian, so 1000 (0x3E8) is written as E8 03 00 00;
    // the compressed size and the CRC are left as they were.
    for (const qint64 at : {qint64(22), central + 24})
        for (int i = 0; i < 4; ++i) bytes[at + i] = char(size >> (8 * i));
    writeFile(path, bytes);
}

// A small file system of its own (tmpfs) at a folder, while the object lives.
struct SmallFileSystem {
    // Kept as bytes for the mount calls, which take a C string.
    QByteArray folder;
    // Records whether the mount worked, so callers can skip the test and the destructor unmounts
    // only a mount it made.
    bool mounted = false;
    SmallFileSystem(const QString& Folder, const char* Size) : folder(QFile::encodeName(Folder)) {
        // A mount point must exist before mount can use it. Size becomes a tmpfs option, e.g.
        // "16m" for 16 MiB, and mounting needs root.
        QDir().mkpath(Folder);
        mounted = ::mount("tmpfs", folder.constData(), "tmpfs", 0, (QByteArray("size=") + Size).constData()) == 0;
    }
    ~SmallFileSystem() {
        // MNT_DETACH unmounts lazily, so it succeeds even while a file inside is still open.
        // Everything written there goes away with the mount.
        if (mounted) ::umount2(folder.constData(), MNT_DETACH);
    }
};

} // namespace

// QTest calls init before each test function and each of its data rows, and cleanup after. Every
// row therefore works in a fresh temporary folder, and path() names a file inside it.
class TestFiles : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> FTmp;
    // FTmp exists only between init and cleanup, so path() may be called only from inside a test.
    QString path(const QString& name) const { return FTmp->filePath(name); }

private slots:
    void init() {
        FTmp = std::make_unique<QTemporaryDir>();
        QVERIFY(FTmp->isValid());
    }
    void cleanup() {
        // QDir cannot name what is not UTF-8: such files go by their bytes.
        TTool::ClearFolder(FTmp->path());
        FTmp.reset();
    }

    // ---- TcopyFile

    void copyContent_data() {
        // The sizes are 0, 1 and values around 64000, which the row names call a block; 128001
        // leaves one byte past two whole blocks.
        QTest::addColumn<qint64>("size");
        QTest::newRow("empty") << qint64(0);
        QTest::newRow("one byte") << qint64(1);
        QTest::newRow("one block") << qint64(64000);
        QTest::newRow("two blocks") << qint64(128000);
        QTest::newRow("two blocks and a byte") << qint64(128001);
    }
    void copyContent() {
        QFETCH(qint64, size);
        // The seed size+1 gives each row different content, including the empty row.
        const QByteArray data = randomBytes(size, quint32(size) + 1);
        writeFile(path("origin"), data);
        QVERIFY(QDir().mkdir(path("out")));
        // The destination already holds 48 bytes, more than the empty and one-byte copies. A copy
        // that did not truncate would leave a tail and fail the content check.
        writeFile(path("out/copy"), "older and longer content than some of the copies");

        TcopyFile copy;
        copy.Forigin = path("origin");
        copy.Fdestination = path("out/copy");
        copy.CopyFile();
        // Result 0 means success here; copyMissingOrigin expects 2.
        QCOMPARE(copy.Result(), 0);
        QCOMPARE(readFile(path("out/copy")), data);
        QCOMPARE(readFile(path("origin")), data);
        // "copy" must be the only entry in out, so no temporary file is left beside the
        // destination.
        QCOMPARE(entries(path("out")), QStringList{"copy"});
    }

    void copyMissingOrigin_data() {
        QTest::addColumn<QString>("origin");
        // A missing file and a folder are both refused with Result 2.
        QTest::newRow("no such file") << "nothing-here";
        QTest::newRow("a folder") << "folder";
    }
    void copyMissingOrigin() {
        QFETCH(QString, origin);
        // The folder exists in every row, so the "no such file" row differs only in the origin
        // name.
        QVERIFY(QDir().mkdir(path("folder")));
        TcopyFile copy;
        copy.Forigin = path(origin);
        copy.Fdestination = path("copy");
        copy.CopyFile();
        QCOMPARE(copy.Result(), 2);
        // Nothing is created at the destination when the origin cannot be copied.
        QVERIFY(!QFileInfo::exists(path("copy")));
    }

    void copyReplace_data() {
        QTest::addColumn<bool>("warning");
        QTest::addColumn<int>("answer"); // -1 no callback, 0 No, 1 Yes
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("replaced");
        // The columns are Warning, the callback's answer, whether the question was asked, and
        // whether "copy" ends up with the new content. With Warning off nothing is asked and the
        // file is replaced, even with a callback set. With Warning on but no callback, the old
        // file is kept without asking.
        QTest::newRow("warning off") << false << -1 << false << true;
        QTest::newRow("warning off, callback set") << false << 0 << false << true;
        QTest::newRow("no callback") << true << -1 << false << false;
        QTest::newRow("answer no") << true << 0 << true << false;
        QTest::newRow("answer yes") << true << 1 << true << true;
    }
    void copyReplace() {
        QFETCH(bool, warning);
        QFETCH(int, answer);
        QFETCH(bool, asked);
        QFETCH(bool, replaced);
        writeFile(path("origin"), "new");
        writeFile(path("copy"), "old");

        TcopyFile copy;
        copy.Forigin = path("origin");
        copy.Fdestination = path("copy");
        copy.Warning = warning;
        QStringList questions;
        // For answer -1 AskReplace stays unset. Otherwise the lambda records each question and
        // answers yes only for 1.
        if (answer >= 0)
            copy.AskReplace = [&](const QString& q) {
                questions << q;
                return answer == 1;
            };
        copy.CopyFile();
        // Declining the replacement still gives Result 0, not a failure.
        QCOMPARE(copy.Result(), 0);
        // The question text is compared exactly, including the space before "?".
        QCOMPARE(questions, asked ? QStringList{"Replace existing file " + path("copy") + " ?"} : QStringList{});
        QCOMPARE(readFile(path("copy")), replaced ? QByteArray("new") : QByteArray("old"));
    }

    // The destination is a link to a file outside out. The copy must replace the link entry with a
    // real file and leave the link's target as it was.
    void copyReplacesLinkNotItsTarget() {
        writeFile(path("origin"), "new");
        writeFile(path("outside"), "precious");
        QVERIFY(QDir().mkdir(path("out")));
        QVERIFY(QFile::link(path("outside"), path("out/copy")));
        TcopyFile copy;
        copy.Forigin = path("origin");
        copy.Fdestination = path("out/copy");
        copy.CopyFile();
        QCOMPARE(readFile(path("outside")), QByteArray("precious"));
        QVERIFY(!QFileInfo(path("out/copy")).isSymLink());
        QCOMPARE(readFile(path("out/copy")), QByteArray("new"));
    }

    // A file is private while it is written, whatever it becomes, and has
    // its final mode before it has its name.
    void replaceFileModes_data() {
        QTest::addColumn<int>("umask");
        QTest::addColumn<int>("oldMode"); // of the file it replaces; -1 none
        QTest::addColumn<int>("setMode"); // -1: not set
        QTest::addColumn<int>("finalMode");
        // Expected final modes. A new file gets 0666 less the umask: 022 gives 0644, 077 gives
        // 0600, 0 gives 0666. A replaced file keeps the old file's mode, 0664 despite umask 022,
        // and SetMode overrides both.
        QTest::newRow("new file, umask 022") << 022 << -1 << -1 << 0644;
        QTest::newRow("new file, umask 077") << 077 << -1 << -1 << 0600;
        QTest::newRow("new file, umask 0") << 0 << -1 << -1 << 0666;
        QTest::newRow("replaces a shared file") << 022 << 0664 << -1 << 0664;
        QTest::newRow("set shared over a private file") << 077 << 0600 << 0644 << 0644;
        QTest::newRow("set private over a shared file") << 022 << 0644 << 0600 << 0600;
        QTest::newRow("set executable") << 022 << -1 << 0755 << 0755;
    }
    void replaceFileModes() {
        QFETCH(int, umask);
        QFETCH(int, oldMode);
        QFETCH(int, setMode);
        QFETCH(int, finalMode);
        QVERIFY(QDir().mkdir(path("out")));
        if (oldMode >= 0) {
            writeFile(path("out/f"), "old");
            QCOMPARE(::chmod(QFile::encodeName(path("out/f")).constData(), mode_t(oldMode)), 0);
        }
        // ::umask returns the previous mask, so the initializer both sets the row's umask and
        // saves the old one. The destructor puts the saved mask back when the function returns,
        // including an early return from a failed QCOMPARE.
        struct RestoreUmask {
            mode_t saved;
            ~RestoreUmask() { ::umask(saved); }
        } restore{::umask(mode_t(umask))};
        // Both start at -1, so a mode that is never read fails the 0600 checks.
        int whileWritten = -1, beforeClose = -1;
        {
            // The block ends TReplaceFile's life right after Commit, so the checks below see the
            // file as the destructor leaves it.
            TReplaceFile out(path("out/f"));
            out.Write("new", 3);
            const QStringList temporaries = leftovers(path("out"));
            // Exactly one temporary exists while writing, and its name is needed to read its mode.
            QCOMPARE(temporaries.size(), 1);
            whileWritten = modeOf(path("out/" + temporaries.first()));
            if (setMode >= 0) out.SetMode(unsigned(setMode));
            beforeClose = modeOf(path("out/" + temporaries.first()));
            // Close gives the temporary its final mode while it still has its temporary name.
            out.Close();
            QCOMPARE(modeOf(path("out/" + temporaries.first())), finalMode);
            // Commit gives the temporary the name f, replacing any old file.
            out.Commit();
        }
        QCOMPARE(whileWritten, 0600);
        QCOMPARE(beforeClose, 0600);
        QCOMPARE(modeOf(path("out/f")), finalMode);
        QCOMPARE(readFile(path("out/f")), QByteArray("new"));
    }

    void copyFailure_data() {
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("reason");
        // Each row expects the message to contain the destination path and the system's error
        // text. The cases are a missing folder, a file where the folder should be, a folder
        // without write permission, and a size limit that stops the write part way.
        QTest::newRow("folder missing") << "missing/copy" << "No such file or directory";
        QTest::newRow("folder is a file") << "plain/copy" << "Not a directory";
        QTest::newRow("folder read-only") << "readonly/copy" << "Permission denied";
        QTest::newRow("write fails half way") << "out/copy" << "File too large";
    }
    void copyFailure() {
        QFETCH(QString, destination);
        QFETCH(QString, reason);
        // Folder permissions do not stop root, so as root that row cannot fail the way it expects.
        if (destination.startsWith("readonly") && ::geteuid() == 0) QSKIP("root writes into read-only folders");
        // 128001 bytes exceed the 100000-byte limit set for the out row, so that write fails after
        // some data has gone out.
        const QByteArray data = randomBytes(128001, 7);
        writeFile(path("origin"), data);
        writeFile(path("plain"), "a file");
        QVERIFY(QDir().mkdir(path("out")));
        writeFile(path("out/copy"), "old");
        QVERIFY(QDir().mkdir(path("readonly")));
        // readonly keeps read and search permission for its owner, but not write.
        QVERIFY(QFile::setPermissions(path("readonly"), QFile::ReadOwner | QFile::ExeOwner));

        TcopyFile copy;
        copy.Forigin = path("origin");
        copy.Fdestination = path(destination);
        QString message;
        {
            // Only the out row gets a FileSizeLimit. It lives only in this block, so the reads and
            // writes after it are not limited.
            std::unique_ptr<FileSizeLimit> limit;
            if (destination.startsWith("out")) limit = std::make_unique<FileSizeLimit>(100000);
            // The failure arrives as a TFileError exception, so its what() text is checked rather
            // than Result.
            try {
                copy.CopyFile();
            } catch (const TFileError& e) {
                message = QString::fromStdString(e.what());
            }
        }
        // Write permission comes back so that cleanup can empty the folder.
        QFile::setPermissions(path("readonly"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY2(message.contains(path(destination)), qPrintable(message));
        QVERIFY2(message.contains(reason), qPrintable(message));
        QCOMPARE(readFile(path("origin")), data);
        // out/copy keeps "old" in every row; in the out row, the failed copy must not have
        // replaced it.
        QCOMPARE(readFile(path("out/copy")), QByteArray("old"));
        QCOMPARE(leftovers(path("out")), QStringList());
        QCOMPARE(leftovers(path("readonly")), QStringList());
    }

    void copyBeyondTwoGiB() {
        // Sparse origin, so only the copy costs disk space; opt-in because
        // writing 2 GiB takes longer than the suite should.
        if (qEnvironmentVariableIsEmpty("HALVARD_LARGE_FILES")) QSKIP("set HALVARD_LARGE_FILES=1 to copy a 2 GiB + 1 byte file");
        // 2^31+1 = 2147483649 bytes, two more than the largest signed 32-bit value, so a 32-bit
        // size or offset would overflow.
        const qint64 size = (qint64(1) << 31) + 1;
        QFile origin(path("big"));
        QVERIFY(origin.open(QIODevice::WriteOnly));
        // resize extends the file without writing data. The 'Z' at the last offset gives one real
        // byte to check at the very end.
        QVERIFY(origin.resize(size));
        QVERIFY(origin.seek(size - 1));
        QVERIFY(origin.putChar('Z'));
        origin.close();
        TcopyFile copy;
        copy.Forigin = path("big");
        copy.Fdestination = path("big.copy");
        copy.CopyFile();
        QFile result(path("big.copy"));
        // Checking the size and the last byte shows that the whole length was copied, not only the
        // first 2 GiB.
        QCOMPARE(result.size(), size);
        QVERIFY(result.open(QIODevice::ReadOnly));
        QVERIFY(result.seek(size - 1));
        QCOMPARE(result.read(1), QByteArray("Z"));
    }

    // ---- ClearFolder, SplitPath, ExecutableFolder

    void clearFolder_data() {
        QTest::addColumn<QString>("suffix");
        // The folder must be cleared the same way with and without a trailing '/'.
        QTest::newRow("with /") << "/";
        QTest::newRow("without /") << "";
    }
    void clearFolder() {
        QFETCH(QString, suffix);
        QDir tmp(FTmp->path());
        QVERIFY(tmp.mkpath("outside/dir"));
        writeFile(path("outside/dir/keep.txt"), "outside");
        writeFile(path("outside/file.txt"), "outside file");
        QVERIFY(tmp.mkpath("clear/sub/deeper"));
        QVERIFY(tmp.mkpath("clear/.hiddendir/inner"));
        writeFile(path("clear/a.txt"), "a");
        writeFile(path("clear/.dotfile"), "hidden");
        writeFile(path("clear/sub/b.txt"), "b");
        writeFile(path("clear/sub/deeper/c.txt"), "c");
        writeFile(path("clear/.hiddendir/inner/d.txt"), "d");
        QVERIFY(tmp.mkpath("clear/sub/.state"));
        writeFile(path("clear/sub/.state/e.txt"), "e");
        // These links point to a folder, to a file, to a folder from deeper down, and to nothing
        // at all. All of them must be removed without their targets being touched.
        QVERIFY(QFile::link(path("outside/dir"), path("clear/linkdir")));
        QVERIFY(QFile::link(path("outside/file.txt"), path("clear/linkfile")));
        QVERIFY(QFile::link(path("outside/dir"), path("clear/sub/deeper/linkdir")));
        QVERIFY(QFile::link(path("nowhere"), path("clear/broken")));

        TTool::ClearFolder(path("clear") + suffix);

        // The folder itself stays; only its content is cleared.
        QVERIFY(QFileInfo(path("clear")).isDir());
        // Hidden subfolders keep their content, so their parents stay too.
        QCOMPARE(entries(path("clear")), (QStringList{".hiddendir", "sub"}));
        // The hidden file .dotfile goes like any other file; only hidden folders are kept. deeper
        // goes together with c.txt and its link, while .state and its file stay.
        QCOMPARE(entries(path("clear/sub")), QStringList{".state"});
        QCOMPARE(readFile(path("clear/.hiddendir/inner/d.txt")), QByteArray("d"));
        QCOMPARE(readFile(path("clear/sub/.state/e.txt")), QByteArray("e"));
        // outside still holds both of its entries, so no link was followed while deleting.
        QCOMPARE(entries(path("outside")), (QStringList{"dir", "file.txt"}));
        QCOMPARE(readFile(path("outside/dir/keep.txt")), QByteArray("outside"));
        QCOMPARE(readFile(path("outside/file.txt")), QByteArray("outside file"));
    }

    void clearFolderMissing() {
        // A missing folder and an empty path both return quietly and create nothing.
        TTool::ClearFolder(path("missing"));
        TTool::ClearFolder(QString());
        QVERIFY(!QFileInfo::exists(path("missing")));
    }

    void splitPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("result");
        // "unset" is what the caller put in the folder before the call.
        QTest::newRow("absolute") << "/data/a.txt" << "/data/" << "a.txt" << true;
        // The folder part keeps its trailing '/', and the name is whatever follows the last '/'.
        QTest::newRow("nested") << "x/y/z.tar.gz" << "x/y/" << "z.tar.gz" << true;
        QTest::newRow("in root") << "/a.txt" << "/" << "a.txt" << true;
        QTest::newRow("folder only") << "/data/" << "/data/" << "" << true;
        // Without any '/' the call returns false and leaves folder as the caller set it, but it
        // still puts the whole path in name.
        QTest::newRow("name only") << "a.txt" << "unset" << "a.txt" << false;
        QTest::newRow("empty") << "" << "unset" << "" << false;
        // This path contains no '/', so it is treated like a bare name.
        QTest::newRow("backslashes are no separator") << "C:\\data\\a.txt" << "unset" << "C:\\data\\a.txt" << false;
    }
    void splitPath() {
        QFETCH(QString, path);
        QString folder = "unset";
        QString name = "unset";
        // QTEST compares each value with the current row's column of that name.
        QTEST(TTool::SplitPath(path, folder, name), "result");
        QTEST(folder, "folder");
        QTEST(name, "name");
    }

    void executableFolder() {
        const QString folder = TTool::ExecutableFolder();
        // The expected folder is that of /proc/self/exe with links resolved, and it has no
        // trailing '/'.
        QCOMPARE(folder, QFileInfo(QFileInfo("/proc/self/exe").canonicalFilePath()).path());
        QVERIFY(!folder.endsWith('/'));
    }

    // The console's scripts and run logs stay in a folder of its own beside
    // the program, but never go into an installed share/halvard.
    void userFilesFolder_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<bool>("userData");
        // exe is read while the rows are built, so the rows use the real program folder.
        const QString exe = TTool::ExecutableFolder();
        QTest::newRow("beside the program") << exe << false;
        QTest::newRow("another folder") << QStringLiteral("/srv/console") << false;
        // The path keeps its ".." and is not canonical; it must still count as an installed
        // share/halvard, with or without a trailing '/'.
        QTest::newRow("installed share/halvard") << exe + QStringLiteral("/../share/halvard") << true;
        QTest::newRow("installed, trailing /") << exe + QStringLiteral("/../share/halvard/") << true;
    }
    void userFilesFolder() {
        QFETCH(QString, settings);
        QFETCH(bool, userData);
        // XDG_DATA_HOME points into the temporary folder, so the user-data case resolves below it.
        // It is unset right after the call, so later rows see no override.
        qputenv("XDG_DATA_HOME", path("data").toUtf8());
        const QString folder = TTool::UserFilesFolder(settings);
        qunsetenv("XDG_DATA_HOME");
        // For user data the folder is data/halvard below XDG_DATA_HOME; otherwise it is the
        // settings folder itself.
        QCOMPARE(folder, userData ? path("data/halvard") : settings);
        // ferrowind lies beside the console, which is not share/halvard.
        QCOMPARE(TTool::ProgramFolder(settings), userData ? TTool::ExecutableFolder() : settings);
    }

    // A language choice is written where its program can: beside the
    // settings, or, for an installed share/halvard (the package's), in the
    // user's configuration folder, the daemon's beside the settings store.
    void languageChoiceFile_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("file");
        const QString exe = TTool::ExecutableFolder();
        const QString shared = exe + QStringLiteral("/../share/halvard");
        // Each row gives a settings folder, a section name and the expected file; relative
        // expectations are completed with path() in the test.
        QTest::newRow("beside, console") << exe << "HVAdmin" << exe + QStringLiteral("/Halvard.ini");
        QTest::newRow("beside, daemon") << exe << "HalvardSrvc" << exe + QStringLiteral("/Halvard.ini");
        QTest::newRow("another folder") << QStringLiteral("/srv/console") << "Tabwright"
                                        << QStringLiteral("/srv/console/Halvard.ini");
        // Relative: below the test's own folder.
        QTest::newRow("installed, console") << shared << "HVAdmin" << "config/halvard/Halvard.ini";
        QTest::newRow("installed, assistant") << shared + u'/' << "Tabwright" << "config/halvard/Halvard.ini";
        QTest::newRow("installed, daemon") << shared << "HalvardSrvc" << "etc/Halvard.ini";
        // The daemon's section name is matched without regard to case.
        QTest::newRow("installed, daemon, any case") << shared << "halvardsrvc" << "etc/Halvard.ini";
    }
    void languageChoiceFile() {
        QFETCH(QString, settings);
        QFETCH(QString, section);
        QFETCH(QString, file);
        // The previous HALVARD_REGISTRY is saved and put back after the call. XDG_CONFIG_HOME and
        // HALVARD_REGISTRY point into the temporary folder, so both installed cases land below it.
        const QByteArray registry = qgetenv("HALVARD_REGISTRY");
        qputenv("XDG_CONFIG_HOME", path("config").toUtf8());
        qputenv("HALVARD_REGISTRY", path("etc/registry.ini").toUtf8());
        const QString found = TLanguage::LanguageChoiceFile(settings, section);
        qunsetenv("XDG_CONFIG_HOME");
        qputenv("HALVARD_REGISTRY", registry);
        // An absolute expectation is used as it is; a relative one is taken below the temporary
        // folder.
        QCOMPARE(found, file.startsWith(u'/') ? file : path(file));
    }

    // The run log goes beside a program, but never into an installed bin/.
    void defaultLogFolder_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("made");
        QTest::addColumn<QString>("folder");  // relative: below the test's own folder
        // An entry in made that ends in '/' is a folder to create; any other is an empty file.
        QTest::newRow("alone") << "p/bin" << QStringList() << "p/bin";
        // Installed means that p/share/halvard exists beside p/bin.
        QTest::newRow("installed") << "p/bin" << QStringList{"p/share/halvard/"} << "/var/log/halvard";
        QTest::newRow("installed, trailing /") << "p/bin/" << QStringList{"p/share/halvard/"} << "/var/log/halvard";
        // A Halvard.ini, or a LANGRES folder, beside the program keeps the log beside it even in
        // the installed layout.
        QTest::newRow("copied installation, Halvard.ini beside")
            << "p/bin" << QStringList{"p/share/halvard/", "p/bin/Halvard.ini"} << "p/bin";
        QTest::newRow("LANGRES beside") << "p/bin" << QStringList{"p/share/halvard/", "p/bin/LANGRES/"} << "p/bin";
    }
    void defaultLogFolder() {
        QFETCH(QString, program);
        QFETCH(QStringList, made);
        QFETCH(QString, folder);
        // p/bin exists in every row; the rows only add the layout around it.
        QDir().mkpath(path("p/bin"));
        for (const QString& m : made) {
            if (m.endsWith(u'/')) QVERIFY(QDir().mkpath(path(m)));
            else QVERIFY(QFile(path(m)).open(QIODevice::WriteOnly));
        }
        QCOMPARE(TTool::DefaultLogFolder(path(program)), folder.startsWith(u'/') ? folder : path(folder));
    }

    // ---- TZipFile

    void zipRoundTrip_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QStringList>("packed");
        QTest::addColumn<bool>("aes128");
        QTest::addColumn<Files>("extra"); // added to the source
        // The six source files, listed in byte order, in which ".hidden" and "B.TXT" come before
        // "a.txt".
        const QStringList all{".hidden", "B.TXT", "a.txt", "b.bin", "empty.dat", "noext"};
        // "*" and "*.*" both pack every file, including noext and .hidden.
        QTest::newRow("*") << "*" << all << false << Files();
        QTest::newRow("*.*") << "*.*" << all << false << Files();
        // "*.txt" matches a.txt but not B.TXT, so matching is case-sensitive. link.txt matches as
        // well, but it is never packed.
        QTest::newRow("*.txt") << "*.txt" << QStringList{"a.txt"} << false << Files();
        QTest::newRow("one file") << "b.bin" << QStringList{"b.bin"} << false << Files();
        // The strength folder tasks use for their own short-lived archive.
        QTest::newRow("* with AES-128") << "*" << all << true << Files();
        // Enough to be packed in parts and joined: the files under 20 bytes
        // become AES entries that carry no CRC, the heaviest file may come
        // last in name order.
        const Files many = photos(96), heavyLast{{"zz.bin", randomBytes(6'000'000, 7)}};
        // The expected names are the six base files plus the extra ones, in key order.
        QTest::newRow("* with 96 incompressible files") << "*" << (QStringList(all) << many.keys()) << true << many;
        QTest::newRow("* with the heaviest file last") << "*" << (QStringList(all) << "zz.bin") << true << heavyLast;
    }
    void zipRoundTrip() {
        QFETCH(QString, pattern);
        QFETCH(QStringList, packed);
        QFETCH(bool, aes128);
        QFETCH(Files, extra);
        QDir tmp(FTmp->path());
        QVERIFY(tmp.mkpath("src/sub"));
        QVERIFY(tmp.mkpath("arch"));
        QVERIFY(tmp.mkpath("dest"));
        // a.txt's CR LF must come back unchanged, and empty.dat checks an entry of zero bytes.
        QMap<QString, QByteArray> source{{"a.txt", "alpha\r\n"},
                                         {"B.TXT", "upper"},
                                         {"b.bin", randomBytes(200000, 3)},
                                         {"empty.dat", ""},
                                         {".hidden", "dot"},
                                         {"noext", "no extension"}};
        // QMap::insert(map) adds the extra files, replacing any file with the same name.
        source.insert(extra);
        // An even number of seconds: zip archives store times in 2-second steps.
        const qint64 modified = QDateTime(QDate(2020, 5, 6), QTime(7, 8, 10)).toSecsSinceEpoch();
        for (auto it = source.begin(); it != source.end(); ++it) {
            writeFile(path("src/" + it.key()), it.value());
            setModified(path("src/" + it.key()), modified);
        }
        // sub/inner.txt and link.txt are in the source but are never packed. The folder is not
        // entered, and the link is skipped with a warning.
        writeFile(path("src/sub/inner.txt"), "in a subfolder");
        writeFile(path("outside.txt"), "outside");
        QVERIFY(QFile::link(path("outside.txt"), path("src/link.txt")));
        // A file that is not a zip already has the archive's name, and packing must replace it.
        writeFile(path("arch/TRNFF.Zip"), "an old archive, not even a zip");
        // The unpack overwrites dest/a.txt only when a.txt was packed; keep.txt is never touched.
        writeFile(path("dest/a.txt"), "old content of a.txt");
        writeFile(path("dest/keep.txt"), "not in the archive");

        TZipFile zip;
        // Without SetStrength the method is AES-256, as the check below shows for rows without
        // aes128.
        if (aes128) zip.SetStrength(TZipFile::TStrength::Aes128);
        QCOMPARE(zip.ZipFiles(path("src/"), Password, "TRNFF.Zip", path("arch/"), pattern), 0);
        QCOMPARE(zip.LastError(), QString());
        const QStringList linkWarning{path("src/link.txt") + " is a symbolic link; it is not packed."};
        // The link warning appears whenever the pattern contains '*', since link.txt then matches;
        // an exact name like b.bin never reaches the link.
        QCOMPARE(zip.Warnings(), pattern.contains('*') ? linkWarning : QStringList());
        const QMap<QString, int> stored = archiveEntries(path("arch/TRNFF.Zip"));
        QCOMPARE(stored.keys(), packed);
        for (int method : stored) QCOMPARE(method, int(aes128 ? ZIP_EM_AES_128 : ZIP_EM_AES_256));
        // arch holds only the archive afterwards, with no parts folder or temporary.
        QCOMPARE(entries(path("arch")), QStringList{"TRNFF.Zip"});

        QCOMPARE(zip.UnzipArchive(path("arch/"), Password, path("dest"), "TRNFF.Zip"), 0);
        QCOMPARE(zip.LastError(), QString());
        QStringList expected = packed;
        expected << "keep.txt";
        // a.txt is expected in dest in every row, either unpacked or the old one.
        if (!expected.contains("a.txt")) expected << "a.txt";
        expected.sort();
        QCOMPARE(entries(path("dest")), expected);
        for (const QString& name : packed) {
            QCOMPARE(readFile(path("dest/" + name)), source.value(name));
            // Each unpacked file gets back the source's modification time.
            QCOMPARE(QFileInfo(path("dest/" + name)).lastModified().toSecsSinceEpoch(), modified);
        }
        if (!packed.contains("a.txt")) QCOMPARE(readFile(path("dest/a.txt")), QByteArray("old content of a.txt"));
        QCOMPARE(readFile(path("dest/keep.txt")), QByteArray("not in the archive"));
    }

    // The key derivation of archive entries, defined here in place of
    // OpenSSL's: the published test vectors, and the archives' own shapes
    // (AES-128 and AES-256 keys, salts of 8 and 16 bytes) against OpenSSL's
    // provider, so that our archives stay readable elsewhere.
    void keyDerivation_data() {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<int>("rounds");
        QTest::addColumn<int>("length");
        QTest::addColumn<QByteArray>("expected"); // hex; empty: what the provider derives
        QTest::newRow("1 round") << QByteArray("password") << QByteArray("salt") << 1 << 20
                                 << QByteArray("0c60c80f961f0e71f3a9b524af6012062fe037a6");
        QTest::newRow("2 rounds") << QByteArray("password") << QByteArray("salt") << 2 << 20
                                  << QByteArray("ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957");
        QTest::newRow("4096 rounds") << QByteArray("password") << QByteArray("salt") << 4096 << 20
                                     << QByteArray("4b007901b765489abead49d926f721d065a429c1");
        QTest::newRow("two blocks") << QByteArray("passwordPASSWORDpassword")
                                    << QByteArray("saltSALTsaltSALTsaltSALTsaltSALTsalt") << 4096 << 25
                                    << QByteArray("3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038");
        // The explicit sizes, 9 and 5, keep the embedded NUL bytes that a plain C string would cut
        // off.
        QTest::newRow("NUL bytes") << QByteArray("pass\0word", 9) << QByteArray("sa\0lt", 5) << 4096 << 16
                                   << QByteArray("56fa6aa75548099dcc37d7f03425e0c3");
        // The lengths follow the AES zip entry format. An AES-128 entry needs two 16-byte keys
        // plus a 2-byte password check, 34 bytes; an AES-256 entry needs two 32-byte keys plus 2,
        // 66 bytes. Both use 1000 rounds, with salts of 8 and 16 bytes.
        QTest::newRow("AES-128 entry") << Password.toUtf8() << randomBytes(8, 1) << 1000 << 34 << QByteArray();
        QTest::newRow("AES-256 entry") << Password.toUtf8() << randomBytes(16, 2) << 1000 << 66 << QByteArray();
        // A 100-byte password is longer than SHA-1's 64-byte block, so HMAC must hash the password
        // first.
        QTest::newRow("password longer than a block") << randomBytes(100, 3) << randomBytes(16, 4) << 1000 << 66 << QByteArray();
        // An empty password must still derive a key rather than fail.
        QTest::newRow("empty password") << QByteArray() << randomBytes(8, 5) << 1000 << 34 << QByteArray();
    }
    void keyDerivation() {
        QFETCH(QByteArray, password);
        QFETCH(QByteArray, salt);
        QFETCH(int, rounds);
        QFETCH(int, length);
        QFETCH(QByteArray, expected);
        // Rows without a hex value compare with what OpenSSL's provider derives from the same
        // input.
        const QByteArray want = expected.isEmpty() ? providerPbkdf2(password, salt, unsigned(rounds), length)
                                                   : QByteArray::fromHex(expected);
        // This check also catches a provider failure, which returns an empty array.
        QCOMPARE(want.size(), length);
        QByteArray key(length, Qt::Uninitialized);
        QCOMPARE(PKCS5_PBKDF2_HMAC_SHA1(password.constData(), int(password.size()),
                                        reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                                        rounds, length, reinterpret_cast<unsigned char*>(key.data())),
                 1);
        // Comparing hex strings makes a mismatch readable in the failure message.
        QCOMPARE(key.toHex(), want.toHex());
    }

    // Many files are packed in parts on several cores and joined: every entry
    // arrives in name order, enciphered, and unpacks to its content, time and
    // mode. A parts folder left by a killed packing is removed first.
    void manyFilesRoundTrip() {
        QDir tmp(FTmp->path());
        QVERIFY(tmp.mkpath("src"));
        QVERIFY(tmp.mkpath("dest"));
        // This parts folder, named after the archive plus ".parts" and holding a stray 0.zip, is
        // what a killed packing leaves; RemoveStale must delete it.
        QVERIFY(tmp.mkpath("arch/TRNFF.Zip.parts"));
        writeFile(path("arch/TRNFF.Zip.parts/0.zip"), "left by a killed run");
        const qint64 modified = QDateTime(QDate(2021, 2, 3), QTime(4, 5, 6)).toSecsSinceEpoch();
        QStringList names;
        // 300 files, f000 to f299, of 1000 + 37*i bytes, so 1000 up to 12063. Odd-numbered files
        // get mode 0640; even ones keep whatever mode the umask gives.
        for (int i = 0; i < 300; ++i) {
            names << QStringLiteral("f%1.bin").arg(i, 3, 10, QLatin1Char('0'));
            writeFile(path("src/" + names.last()), randomBytes(1000 + 37 * i, quint32(i)));
            setModified(path("src/" + names.last()), modified);
            if (i % 2) QCOMPARE(::chmod(QFile::encodeName(path("src/" + names.last())).constData(), 0640), 0);
        }
        TZipFile::RemoveStale(path("arch/"), "TRNFF.Zip");
        // Nothing is left in arch after RemoveStale, not even the parts folder.
        QCOMPARE(entries(path("arch")), QStringList());

        TZipFile zip;
        zip.SetStrength(TZipFile::TStrength::Aes128);
        QCOMPARE(zip.ZipFiles(path("src/"), Password, "TRNFF.Zip", path("arch/"), "*"), 0);
        QCOMPARE(entries(path("arch")), QStringList{"TRNFF.Zip"});
        int err = 0;
        // ZIP_CHECKCONS checks the consistency of the joined archive as libzip reads it.
        zip_t* za = zip_open(QFile::encodeName(path("arch/TRNFF.Zip")).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
        QVERIFY(za);
        QStringList stored;
        for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i) {
            zip_stat_t st;
            QCOMPARE(zip_stat_index(za, zip_uint64_t(i), 0, &st), 0);
            stored << QString::fromUtf8(st.name);
            QCOMPARE(int(st.encryption_method), int(ZIP_EM_AES_128));
        }
        zip_discard(za);
        // The stored order must equal the name order, which the zero-padding makes number order as
        // well.
        QCOMPARE(stored, names);

        QCOMPARE(zip.UnzipArchive(path("arch/"), Password, path("dest"), "TRNFF.Zip"), 0);
        QCOMPARE(entries(path("dest")), names);
        for (const QString& name : names) {
            QCOMPARE(readFile(path("dest/" + name)), readFile(path("src/" + name)));
            QCOMPARE(QFileInfo(path("dest/" + name)).lastModified().toSecsSinceEpoch(), modified);
            // Modes are compared with the source's, covering both 0640 and the modes the umask
            // gives.
            QCOMPARE(modeOf(path("dest/" + name)), modeOf(path("src/" + name)));
        }
    }

    // Large files are packed and unpacked by the program's own codec; the
    // archive must read the same in libzip and in 7z, and what 7z and libzip
    // write must unpack. Sizes around the chunk of 1 MiB each core deflates.
    void largeEntryRoundTrip_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("aes128");
        // 8 << 20 = 8,388,608 bytes, exactly eight 1 MiB chunks. The next row adds one byte,
        // leaving a last chunk of 1 byte.
        QTest::newRow("text, ends on a chunk boundary") << "text" << qint64(8 << 20) << true;
        QTest::newRow("text, a byte after a boundary") << "text" << qint64((8 << 20) + 1) << false;
        // 9,000,000 random bytes, which deflate cannot shrink.
        QTest::newRow("incompressible") << "random" << qint64(9'000'000) << false;
        QTest::newRow("mixed, AES-128") << "mixed" << qint64(12'345'678) << true;
    }
    void largeEntryRoundTrip() {
        QFETCH(QString, kind);
        QFETCH(qint64, size);
        QFETCH(bool, aes128);
        QDir tmp(FTmp->path());
        // peer receives 7z's extraction.
        QVERIFY(tmp.mkpath("src") && tmp.mkpath("arch") && tmp.mkpath("dest") && tmp.mkpath("peer"));
        const QByteArray data = largeContent(kind, size, 31);
        writeFile(path("src/big.dat"), data);
        const qint64 modified = QDateTime(QDate(2022, 3, 4), QTime(5, 6, 8)).toSecsSinceEpoch();
        setModified(path("src/big.dat"), modified);
        QCOMPARE(::chmod(QFile::encodeName(path("src/big.dat")).constData(), 0640), 0);
        // The unpack must replace the old dest/big.dat.
        writeFile(path("dest/big.dat"), "old");

        TZipFile zip;
        if (aes128) zip.SetStrength(TZipFile::TStrength::Aes128);
        QCOMPARE(zip.ZipFiles(path("src/"), Password, "TRNFF.Zip", path("arch/"), "*"), 0);
        QCOMPARE(zip.LastError(), QString());
        QCOMPARE(zip.Warnings(), QStringList());
        QCOMPARE(entries(path("arch")), QStringList{"TRNFF.Zip"});
        const QString archive = path("arch/TRNFF.Zip");
        // Exactly one entry, big.dat, with the method the chosen strength selects.
        QCOMPARE(archiveEntries(archive), (QMap<QString, int>{{"big.dat", aes128 ? ZIP_EM_AES_128 : ZIP_EM_AES_256}}));
        {
            int err = 0;
            zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
            QVERIFY(za);
            zip_stat_t st;
            QCOMPARE(zip_stat_index(za, 0, 0, &st), 0);
            zip_discard(za);
            // As libzip reads it, the entry must be deflated, declare the full size and carry the
            // CRC-32 of the content.
            QCOMPARE(int(st.comp_method), int(ZIP_CM_DEFLATE));
            QCOMPARE(st.size, zip_uint64_t(size));
            QCOMPARE(quint32(st.crc), crcOf(data));
        }
        // libzip's own reading, and our own.
        QVERIFY(libzipContent(archive, Password.toUtf8()) == data);
        QCOMPARE(zip.UnzipArchive(path("arch/"), Password, path("dest"), "TRNFF.Zip"), 0);
        QCOMPARE(zip.LastError(), QString());
        QVERIFY(readFile(path("dest/big.dat")) == data);
        QCOMPARE(QFileInfo(path("dest/big.dat")).lastModified().toSecsSinceEpoch(), modified);
        QCOMPARE(modeOf(path("dest/big.dat")), 0640);
        // A successful unpack leaves no temporaries in dest.
        QCOMPARE(leftovers(path("dest")), QStringList());

        // The skip comes after all the libzip and own-codec checks, so a missing 7z costs only the
        // 7z check.
        if (sevenZip().isEmpty()) QSKIP("7z is not installed (Debian package 7zip)");
        // x extracts, -p gives the password, -y answers yes to every prompt, -bd hides the
        // progress indicator and -o names the output folder.
        QVERIFY(runSevenZip({"x", "-p" + Password, "-y", "-bd", "-o" + path("peer"), archive}));
        QVERIFY(readFile(path("peer/big.dat")) == data);
    }

    // Large entries other writers make: libzip with each strength, deflated
    // or stored, and 7z.
    void largeEntryFromOtherWriters_data() {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<int>("method");
        QTest::addColumn<bool>("deflate");
        QTest::newRow("libzip, AES-128, deflate") << "libzip" << int(ZIP_EM_AES_128) << true;
        // Only libzip writes AES-192 here; the 7z rows use 128 or 256.
        QTest::newRow("libzip, AES-192, stored") << "libzip" << int(ZIP_EM_AES_192) << false;
        QTest::newRow("libzip, AES-256, deflate") << "libzip" << int(ZIP_EM_AES_256) << true;
        QTest::newRow("7z, AES-256, deflate") << "7z" << int(ZIP_EM_AES_256) << true;
        QTest::newRow("7z, AES-128, stored") << "7z" << int(ZIP_EM_AES_128) << false;
    }
    void largeEntryFromOtherWriters() {
        QFETCH(QString, writer);
        QFETCH(int, method);
        QFETCH(bool, deflate);
        QDir tmp(FTmp->path());
        QVERIFY(tmp.mkpath("src") && tmp.mkpath("arch") && tmp.mkpath("dest"));
        const QByteArray data = largeContent("mixed", 5'000'000, 41);
        const QString archive = path("arch/TRNFF.Zip");
        if (writer == "libzip") {
            int err = 0;
            zip_t* za = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err);
            QVERIFY(za);
            // The last argument 0 leaves the buffer to the test, and data outlives zip_close.
            zip_source_t* src = zip_source_buffer(za, data.constData(), zip_uint64_t(data.size()), 0);
            const zip_int64_t index = src ? zip_file_add(za, "big.dat", src, 0) : -1;
            QVERIFY(index >= 0);
            // ZIP_CM_STORE keeps the entry uncompressed; the deflate rows use ZIP_CM_DEFLATE at
            // its default level (flags 0).
            QCOMPARE(zip_set_file_compression(za, zip_uint64_t(index), deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0), 0);
            QCOMPARE(zip_file_set_encryption(za, zip_uint64_t(index), zip_uint16_t(method), Password.toUtf8().constData()), 0);
            QVERIFY2(zip_close(za) == 0, zip_strerror(za));
        } else {
            if (sevenZip().isEmpty()) QSKIP("7z is not installed (Debian package 7zip)");
            writeFile(path("src/big.dat"), data);
            // 7z runs inside src, so the entry is named just big.dat. -mx=1 deflates at the
            // fastest level, -mx=0 stores, and -mem chooses the AES strength.
            QVERIFY(runSevenZip({"a", "-tzip", deflate ? "-mx=1" : "-mx=0",
                                 method == ZIP_EM_AES_128 ? "-mem=AES128" : "-mem=AES256", "-p" + Password, "-bd", archive,
                                 "big.dat"},
                                path("src")));
        }
        // This confirms that the writer used the requested method before the unpack is tried.
        QCOMPARE(archiveEntries(archive), (QMap<QString, int>{{"big.dat", method}}));
        TZipFile zip;
        // A TZipFile with no strength set unpacks every one of these strengths and methods.
        QCOMPARE(zip.UnzipArchive(path("arch/"), Password, path("dest"), "TRNFF.Zip"), 0);
        QCOMPARE(zip.LastError(), QString());
        QVERIFY(readFile(path("dest/big.dat")) == data);
    }

    // A large entry that the password does not open, or whose stored bytes
    // were changed (cipher text, authentication code), puts nothing in
    // place.
    void largeEntryRefused_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("wrong password") << "wrong password" << "Wrong password provided";
        QTest::newRow("cipher text changed") << "cipher text" << "authentication code does not match";
        QTest::newRow("authentication code changed") << "code" << "authentication code does not match";
    }
    void largeEntryRefused() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QDir tmp(FTmp->path());
        QVERIFY(tmp.mkpath("src") && tmp.mkpath("arch") && tmp.mkpath("dest"));
        // 9,000,000 mixed bytes, so big.dat fills most of the archive.
        writeFile(path("src/big.dat"), largeContent("mixed", 9'000'000, 51));
        writeFile(path("src/a.txt"), "small, packed before big.dat");
        writeFile(path("dest/big.dat"), "old big");
        writeFile(path("dest/a.txt"), "old a");
        TZipFile zip;
        QCOMPARE(zip.ZipFiles(path("src/"), Password, "TRNFF.Zip", path("arch/"), "*"), 0);
        const QString archive = path("arch/TRNFF.Zip");
        QByteArray bytes = readFile(archive);
        // end is where the last entry's data stops, just before the central directory. A value
        // above 4,000,000 shows that the last entry is big.dat and not a.txt.
        const qint64 end = endOfLastEntryData(bytes);
        QVERIFY(end > 4'000'000);
        // end / 2 falls inside big.dat's stored bytes, which fill most of the archive. Flipping
        // the lowest bit changes its cipher text.
        if (kind == "cipher text") bytes[end / 2] = char(bytes[end / 2] ^ 0x01);
        // In an AES entry the authentication code is the last part of the stored data, so end - 1
        // lies in it.
        if (kind == "code") bytes[end - 1] = char(bytes[end - 1] ^ 0x80);
        writeFile(archive, bytes);

        // Every row expects -1; only the wrong-password row unpacks with "another".
        QCOMPARE(zip.UnzipArchive(path("arch/"), kind == "wrong password" ? "another" : Password, path("dest"), "TRNFF.Zip"), -1);
        QVERIFY2(zip.LastError().contains(message), qPrintable(zip.LastError()));
        QVERIFY2(!zip.LastError().contains(Password), qPrintable(zip.LastError()));
        // Neither file in dest is replaced, not even a.txt, whose own entry is intact: the whole
        // unpack is refused.
        QCOMPARE(entries(path("dest")), (QStringList{"a.txt", "big.dat"}));
        QCOMPARE(readFile(path("dest/big.dat")), QByteArray("old big"));
        QCOMPARE(readFile(path("dest/a.txt")), QByteArray("old a"));
    }

    // The disk fills while a large file is packed, or while it is unpacked:
    // the old archive, and the old file, stay as they were.
    void largeEntryOnFullDisk_data() {
        QTest::addColumn<bool>("packing");
        QTest::newRow("packing") << true;
        QTest::newRow("unpacking") << false;
    }
    void largeEntryOnFullDisk() {
        QFETCH(bool, packing);
        QDir tmp(FTmp->path());
        QVERIFY(tmp.mkpath("src") && tmp.mkpath("arch") && tmp.mkpath("dest"));
        // 9,000,000 random bytes, which no packing can fit under the 2,000,000-byte limit.
        const QByteArray data = largeContent("random", 9'000'000, 71);
        writeFile(path("src/big.dat"), data);
        writeFile(path("dest/big.dat"), "old big");
        TZipFile zip;
        // For unpacking, the archive is packed first, without a limit. For packing, a placeholder
        // stands where the archive goes and must survive.
        if (!packing) QCOMPARE(zip.ZipFiles(path("src/"), Password, "TRNFF.Zip", path("arch/"), "*"), 0);
        else writeFile(path("arch/TRNFF.Zip"), "the old archive");
        // The archive's bytes are read before the failing call so they can be compared after it.
        const QByteArray archive = readFile(path("arch/TRNFF.Zip"));
        {
            // The limit lives only in this block, so the checks after it read and write freely.
            const FileSizeLimit limit(2'000'000);
            if (packing) QVERIFY(zip.ZipFiles(path("src/"), Password, "TRNFF.Zip", path("arch/"), "*") != 0);
            else QCOMPARE(zip.UnzipArchive(path("arch/"), Password, path("dest"), "TRNFF.Zip"), -1);
        }
        QVERIFY(!zip.LastError().isEmpty());
        // arch holds only the archive, unchanged byte for byte; no parts folder or temporary
        // remains.
        QCOMPARE(entries(path("arch")), QStringList{"TRNFF.Zip"});
        QVERIFY(readFile(path("arch/TRNFF.Zip")) == archive);
        QCOMPARE(entries(path("dest")), QStringList{"big.dat"});
        QCOMPARE(readFile(path("dest/big.dat")), QByteArray("old big"));
    }

    void zipFailure_data() {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("archiveFolder");
        QTest::addColumn<int>("code");
        // The columns are source folder, pattern, password, archive folder, and the code ZipFiles
        // must return.
        QTest::newRow("source folder missing") << "missing/" << "*" << Password << "arch/" << int(ZIP_ER_NOENT);
        QTest::newRow("nothing matches") << "src/" << "*.doc" << Password << "arch/" << int(ZIP_ER_NOENT);
        // "sub" names only a folder, and folders are not packed, so nothing matches.
        QTest::newRow("only a subfolder") << "src/" << "sub" << Password << "arch/" << int(ZIP_ER_NOENT);
        // An empty password is refused with ZIP_ER_INVAL rather than packing without encryption.
        QTest::newRow("empty password") << "src/" << "*" << "" << "arch/" << int(ZIP_ER_INVAL);
        // A missing archive folder gives ZIP_ER_TMPOPEN, and the folder must not be created.
        QTest::newRow("archive folder missing") << "src/" << "*" << Password << "nofolder/" << int(ZIP_ER_TMPOPEN);
    }
    void zipFailure() {
        QFETCH(QString, folder);
        QFETCH(QString, pattern);
        QFETCH(QString, password);
        QFETCH(QString, archiveFolder);
        QFETCH(int, code);
        QDir tmp(FTmp->path());
        QVERIFY(tmp.mkpath("src/sub"));
        QVERIFY(tmp.mkpath("arch"));
        writeFile(path("src/a.txt"), "a");
        // Every row starts with a previous archive in arch, and each failure must leave it as it
        // was.
        writeFile(path("arch/TRNFF.Zip"), "previous archive");

        TZipFile zip;
        QCOMPARE(zip.ZipFiles(path(folder), password, "TRNFF.Zip", path(archiveFolder), pattern), code);
        QVERIFY(!zip.LastError().isEmpty());
        QVERIFY(!zip.LastError().contains(Password));
        QCOMPARE(readFile(path("arch/TRNFF.Zip")), QByteArray("previous archive"));
        QCOMPARE(entries(path("arch")), QStringList{"TRNFF.Zip"});
        QVERIFY(!QFileInfo::exists(path("nofolder")));
    }

    void unzipFailure_data() {
        QTest::addColumn<QString>("kind");
        // Each kind names one way the unpack must fail, and the row is named after it.
        for (const char* kind : {"wrong password", "packed without password", "one entry not encrypted", "empty password",
                                 "missing archive", "truncated", "garbage", "damaged data", "target missing", "target is a file"})
            QTest::newRow(kind) << QString::fromLatin1(kind);
    }
    void unzipFailure() {
        QFETCH(QString, kind);
        QDir tmp(FTmp->path());
        QVERIFY(tmp.mkpath("arch"));
        QVERIFY(tmp.mkpath("dest"));
        writeFile(path("dest/a.txt"), "old");
        const QString archive = path("arch/TRNFF.Zip");
        const QByteArray big = randomBytes(100000, 11);
        // Both entries are encrypted by default. b.bin's 100000 random bytes make up most of the
        // archive.
        QList<TestEntry> list{{"a.txt", "new a"}, {"b.bin", big}};
        if (kind == "packed without password") list = {{"a.txt", "new a", false}, {"b.bin", big, false}};
        if (kind == "one entry not encrypted") list = {{"a.txt", "new a"}, {"b.bin", big, false}};
        // The wrong-password row packs with "another" and unpacks with Password. The
        // missing-archive row writes no archive at all.
        if (kind != "missing archive") makeArchive(archive, list, kind == "wrong password" ? "another" : Password.toUtf8());
        // For the missing archive, bytes is "<unreadable>", and none of the branches below use it.
        QByteArray bytes = readFile(archive);
        // Keeping only the first half loses the central directory at the end of the file.
        if (kind == "truncated") writeFile(archive, bytes.left(bytes.size() / 2));
        if (kind == "garbage") writeFile(archive, randomBytes(5000, 5));
        if (kind == "damaged data") {
            // Inverts 16 bytes at the middle of the file, which falls within b.bin's stored data.
            for (qsizetype i = bytes.size() / 2; i < bytes.size() / 2 + 16; ++i) bytes[i] = char(~bytes[i]);
            writeFile(archive, bytes);
        }
        QString target = path("dest");
        if (kind == "target missing") target = path("nowhere");
        // The target given here is a file, not a folder.
        if (kind == "target is a file") target = path("dest/a.txt");

        TZipFile zip;
        // The empty-password row passes a null QString.
        QCOMPARE(zip.UnzipArchive(path("arch/"), kind == "empty password" ? QString() : Password, target, "TRNFF.Zip"), -1);
        QVERIFY(!zip.LastError().isEmpty());
        QVERIFY2(!zip.LastError().contains(Password), qPrintable(zip.LastError()));
        // Neither password may appear in the message.
        QVERIFY2(!zip.LastError().contains("another"), qPrintable(zip.LastError()));
        // dest keeps only the old a.txt in every row, even though a.txt is the archive's first
        // entry: nothing is put in place.
        QCOMPARE(entries(path("dest")), QStringList{"a.txt"});
        QCOMPARE(readFile(path("dest/a.txt")), QByteArray("old"));
        // A missing target folder is not created.
        QVERIFY(!QFileInfo::exists(path("nowhere")));
    }

    void unzipFlattensStoredPaths() {
        QDir tmp(FTmp->path());
        QVERIFY(tmp.mkpath("work/arch"));
        QVERIFY(tmp.mkpath("work/dest"));
        writeFile(path("outside.txt"), "precious");
        // dest/x is a link to outside.txt. The entry sub/x flattens to x and must replace the
        // link.
        QVERIFY(QFile::link(path("outside.txt"), path("work/dest/x")));
        // A random absolute name under /tmp, so a write through it would be noticed and cannot
        // meet an old file. absName drops the leading "/tmp/", 5 characters, so
        // "/tmp/halvard-abs-7" becomes "halvard-abs-7".
        const QByteArray absolute = "/tmp/halvard-abs-" + QByteArray::number(QRandomGenerator::global()->generate());
        const QByteArray absName = absolute.mid(5);
        // The entries are a step up to a parent, an absolute path, a nested name, a name with
        // backslashes that is kept as it is, a folder entry, and two names that end in no file.
        makeArchive(path("work/arch/a.zip"), {{"../evil", "evil"},
                                              {absolute, "abs"},
                                              {"sub/x", "x"},
                                              {"..\\back", "back"},
                                              {"dir/", ""},
                                              {"a/..", "dots"},
                                              {".", "dot"}});

        TZipFile zip;
        // The target folder is given with a trailing '/'.
        QCOMPARE(zip.UnzipArchive(path("work/arch/"), Password, path("work/dest/"), "a.zip"), 0);
        // Every name taken from a path, and every one left out, is told.
        QCOMPARE(zip.Warnings(), (QStringList{"The entry ../evil is unpacked as evil.",
                                              "The entry " + QString::fromUtf8(absolute) + " is unpacked as " +
                                                  QString::fromUtf8(absName) + ".",
                                              "The entry sub/x is unpacked as x.",
                                              "The entry a/.. names no file; it is not unpacked.",
                                              "The entry . names no file; it is not unpacked."}));
        // The folder entry "dir/" gives no file and no warning.
        QStringList expected{"evil", QString::fromUtf8(absName), "x", "..\\back"};
        expected.sort();
        QCOMPARE(entries(path("work/dest")), expected);
        QCOMPARE(readFile(path("work/dest/evil")), QByteArray("evil"));
        QCOMPARE(readFile(path("work/dest/" + QString::fromUtf8(absName))), QByteArray("abs"));
        QCOMPARE(readFile(path("work/dest/..\\back")), QByteArray("back"));
        // A link in the target is replaced, not written through.
        QVERIFY(!QFileInfo(path("work/dest/x")).isSymLink());
        QCOMPARE(readFile(path("work/dest/x")), QByteArray("x"));
        QCOMPARE(readFile(path("outside.txt")), QByteArray("precious"));
        // Nothing was written outside dest, so work still holds only its two folders.
        QCOMPARE(entries(path("work")), (QStringList{"arch", "dest"}));
        QCOMPARE(entries(path("work/arch")), QStringList{"a.zip"});
        QVERIFY(!QFileInfo::exists(QString::fromUtf8(absolute)));
    }

    // An archive that is not what our packing writes (a stale or planted
    // one) is refused before any file is put in place: two entries for one
    // name, or an entry that unpacks to more than it declares (a zip bomb
    // with a forged size, taken by libzip or by our own codec).
    void unzipRefusesHostileArchive_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("one name twice after flattening") << "twice" << "more than one entry for a.txt";
        // Both bombs declare 1000 bytes. The small one is 10,000,000 zeros, which deflate to very
        // little. The large one is 2,000,000 random bytes, which stay about that size when stored.
        QTest::newRow("more than declared, small entry") << "small bomb" << "unpacks to more than the 1000 bytes it declares";
        QTest::newRow("more than declared, large entry") << "large bomb" << "unpacks to more than the 1000 bytes it declares";
    }
    void unzipRefusesHostileArchive() {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        QDir tmp(FTmp->path());
        QVERIFY(tmp.mkpath("arch") && tmp.mkpath("dest"));
        writeFile(path("dest/a.txt"), "old");
        const QString archive = path("arch/TRNFF.Zip");
        const QByteArray zeros(10'000'000, '\0');
        const QByteArray noise = randomBytes(2'000'000, 3);
        // sub/a.txt flattens to a.txt, giving two entries for one name.
        if (kind == "twice") makeArchive(archive, {{"a.txt", "new"}, {"sub/a.txt", "other"}});
        if (kind.endsWith("bomb")) {
            makeArchive(archive, {{"a.txt", kind == "small bomb" ? zeros : noise}});
            // setDeclaredSize needs an archive of one entry, which this is.
            setDeclaredSize(archive, 1000);
        }

        TZipFile zip;
        QCOMPARE(zip.UnzipArchive(path("arch/"), Password, path("dest"), "TRNFF.Zip"), -1);
        QVERIFY2(zip.LastError().contains(message), qPrintable(zip.LastError()));
        QVERIFY(!zip.LastError().contains(Password));
        QCOMPARE(entries(path("dest")), QStringList{"a.txt"});
        QCOMPARE(readFile(path("dest/a.txt")), QByteArray("old"));
    }

    // An archive that declares more than the target's file system has free,
    // less what is kept free, is refused before anything is written: a
    // 1 GiB zip bomb of a few MB unpacks nowhere near a 16 MiB file system.
    void unzipNeedsRoom_data() {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("result");
        // 8 MiB fits in the 16 MiB file system. 16 MiB does not, once the space kept free is
        // counted, and 1 GiB is far beyond it.
        QTest::newRow("fits") << qint64(8 << 20) << 0;
        QTest::newRow("beyond free space") << qint64(16 << 20) << -1;
        QTest::newRow("1 GiB zip bomb") << (qint64(1) << 30) << -1;
    }
    void unzipNeedsRoom() {
        QFETCH(qint64, size);
        QFETCH(int, result);
        // Mounting tmpfs needs root.
        if (::geteuid() != 0) QSKIP("needs root to mount a small file system (tmpfs)");
        QDir tmp(FTmp->path());
        QVERIFY(tmp.mkpath("src") && tmp.mkpath("arch"));
        // Sparse: zeros that cost no disk.
        QFile zeros(path("src/zeros.bin"));
        // resize makes a sparse file of zeros.
        QVERIFY(zeros.open(QIODevice::WriteOnly) && zeros.resize(size));
        zeros.close();
        TZipFile zip;
        QCOMPARE(zip.ZipFiles(path("src/"), Password, "TRNFF.Zip", path("arch/"), "*"), 0);
        // A bomb: far smaller than what it unpacks to.
        QVERIFY(QFileInfo(path("arch/TRNFF.Zip")).size() < size / 100);

        // small lives until the function returns, including through the skips and failures below.
        // It therefore unmounts before cleanup clears the temporary folder.
        const SmallFileSystem small(path("small"), "16m");
        if (!small.mounted) QSKIP("tmpfs cannot be mounted here");
        // This old file in the small file system must stay when the unpack is refused.
        writeFile(path("small/a.txt"), "old");
        QCOMPARE(zip.UnzipArchive(path("arch/"), Password, path("small"), "TRNFF.Zip"), result);
        if (result == 0) {
            QCOMPARE(QFileInfo(path("small/zeros.bin")).size(), size);
            return;
        }
        // The message reports the declared total, e.g. "The archive unpacks to 16777216 bytes" for
        // the 16 MiB row.
        QVERIFY2(zip.LastError().contains(QStringLiteral("The archive unpacks to %1 bytes").arg(size)), qPrintable(zip.LastError()));
        QCOMPARE(entries(path("small")), QStringList{"a.txt"});
        QCOMPARE(readFile(path("small/a.txt")), QByteArray("old"));
    }

    // ---- what packing carries, and what it leaves out

    void namesTravelByteForByte_data() {
        QTest::addColumn<QByteArray>("name");
        QTest::newRow("backslash") << QByteArray("z\\a.txt");
        QTest::newRow("backslashes leading up") << QByteArray("..\\..\\a.txt");
        QTest::newRow("leading backslash") << QByteArray("\\a.txt");
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9.txt");
        QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9.txt");
    }
    void namesTravelByteForByte() {
        QFETCH(QByteArray, name);
        QDir tmp(FTmp->path());
        QVERIFY(tmp.mkpath("src") && tmp.mkpath("arch") && tmp.mkpath("dest"));
        // Paths are built as bytes with encodeName, so names that are not UTF-8 reach the file
        // system unchanged. writeRaw, readRaw and rawEntries all take bytes.
        const QByteArray src = QFile::encodeName(path("src/"));
        const QByteArray dest = QFile::encodeName(path("dest/"));
        writeRaw(src + "a.txt", "plain a");
        writeRaw(src + name, "the other file");

        TZipFile zip;
        QCOMPARE(zip.ZipFiles(path("src/"), Password, "TRNFF.Zip", path("arch/"), "*"), 0);
        // Odd names give no warning.
        QCOMPARE(zip.Warnings(), QStringList());
        QCOMPARE(zip.UnzipArchive(path("arch/"), Password, path("dest"), "TRNFF.Zip"), 0);
        QList<QByteArray> expected{"a.txt", name};
        std::sort(expected.begin(), expected.end());
        QCOMPARE(rawEntries(path("dest")), expected);
        // UnpackedNames reports names byte for byte, in no set order, hence the sort.
        QList<QByteArray> unpacked = zip.UnpackedNames();
        std::sort(unpacked.begin(), unpacked.end());
        QCOMPARE(unpacked, expected);
        QCOMPARE(readRaw(dest + "a.txt"), QByteArray("plain a"));
        QCOMPARE(readRaw(dest + name), QByteArray("the other file"));
        // Nothing appeared beside the three folders, so no backslash name was taken as a path
        // leading up.
        QCOMPARE(entries(FTmp->path()), (QStringList{"arch", "dest", "src"}));
    }

    void modesTravel_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("oldMode"); // of a file it replaces; -1 none
        // The unpacked file must end up with exactly the packed mode, whatever mode the file it
        // replaced had.
        QTest::newRow("private file") << 0600 << -1;
        QTest::newRow("script") << 0750 << -1;
        QTest::newRow("read-only") << 0444 << -1;
        QTest::newRow("everybody") << 0777 << -1;
        QTest::newRow("private file replaces a shared one") << 0600 << 0644;
        QTest::newRow("shared file replaces a private one") << 0644 << 0600;
    }
    void modesTravel() {
        QFETCH(int, mode);
        QFETCH(int, oldMode);
        QDir tmp(FTmp->path());
        QVERIFY(tmp.mkpath("src") && tmp.mkpath("arch") && tmp.mkpath("dest"));
        writeFile(path("src/f"), "content");
        QCOMPARE(::chmod(QFile::encodeName(path("src/f")).constData(), mode_t(mode)), 0);
        if (oldMode >= 0) {
            writeFile(path("dest/f"), "old");
            QCOMPARE(::chmod(QFile::encodeName(path("dest/f")).constData(), mode_t(oldMode)), 0);
        }
        TZipFile zip;
        // The pattern "f" packs exactly that one file.
        QCOMPARE(zip.ZipFiles(path("src/"), Password, "TRNFF.Zip", path("arch/"), "f"), 0);
        QCOMPARE(zip.UnzipArchive(path("arch/"), Password, path("dest"), "TRNFF.Zip"), 0);
        QCOMPARE(readFile(path("dest/f")), QByteArray("content"));
        QCOMPARE(modeOf(path("dest/f")), mode);
    }

    void oneFileThatIsALink() {
        QDir tmp(FTmp->path());
        QVERIFY(tmp.mkpath("src") && tmp.mkpath("arch"));
        writeFile(path("secret.txt"), "secret");
        QVERIFY(QFile::link(path("secret.txt"), path("src/a.txt")));
        TZipFile zip;
        // A pattern naming only a link finds nothing to pack. It returns ZIP_ER_NOENT with a
        // message starting with the link's path, and no archive is created.
        QCOMPARE(zip.ZipFiles(path("src/"), Password, "TRNFF.Zip", path("arch/"), "a.txt"), int(ZIP_ER_NOENT));
        QVERIFY2(zip.LastError().startsWith(path("src/a.txt") + " is a symbolic link"), qPrintable(zip.LastError()));
        QCOMPARE(entries(path("arch")), QStringList());
    }

    // A link to a file the source's owner cannot read is put in place of a
    // source file just before packing opens it, or just after: the link is
    // never followed.
    // Large files take the program's own codec: the same rules hold there.
    void linkSwappedInWhilePacking_data() {
        QTest::addColumn<bool>("afterOpen");
        QTest::addColumn<qint64>("size");
        QTest::newRow("before the file is opened") << false << qint64(1);
        QTest::newRow("after the file is opened") << true << qint64(1);
        QTest::newRow("large, before the file is opened") << false << qint64(9'000'000);
        QTest::newRow("large, after the file is opened") << true << qint64(9'000'000);
    }
    void linkSwappedInWhilePacking() {
        QFETCH(bool, afterOpen);
        QFETCH(qint64, size);
        QDir tmp(FTmp->path());
        QVERIFY(tmp.mkpath("src") && tmp.mkpath("arch") && tmp.mkpath("dest"));
        writeFile(path("secret.txt"), "secret");
        // secret.txt is readable by its owner only.
        QVERIFY(QFile::setPermissions(path("secret.txt"), QFile::ReadOwner | QFile::WriteOwner));
        // A 1-byte file takes the ordinary path, and 9,000,000 mixed bytes take the large-file
        // codec.
        const QByteArray b = size == 1 ? QByteArray("b") : largeContent("mixed", size, 61);
        writeFile(path("src/a.txt"), "a");
        writeFile(path("src/b.txt"), b);
        TZipFile zip;
        QList<QByteArray> opened;
        // OnOpen is called for each file with isOpen false just before it is opened and true just
        // after. The lambda records each opened name and, for b.txt at the moment the row chooses,
        // swaps the file for a link to secret.txt. A failed QVERIFY here returns only from the
        // lambda but still fails the test.
        zip.OnOpen = [&](const QByteArray& name, bool isOpen) {
            if (isOpen) opened << name;
            if (name != "b.txt" || isOpen != afterOpen) return;
            QVERIFY(QFile::remove(path("src/b.txt")));
            QVERIFY(QFile::link(path("secret.txt"), path("src/b.txt")));
        };
        const int code = zip.ZipFiles(path("src/"), Password, "TRNFF.Zip", path("arch/"), "*");
        // A large file is packed before the others.
        const QList<QByteArray> order = size == 1 ? QList<QByteArray>{"a.txt", "b.txt"} : QList<QByteArray>{"b.txt", "a.txt"};
        if (!afterOpen) {
            // Refused when it is opened: nothing is packed, and the link is named.
            QVERIFY(code != 0);
            // These are the names opened before b.txt: ["a.txt"] in the small rows, and none in
            // the large rows, where b.txt comes first.
            QCOMPARE(opened, order.first(order.indexOf("b.txt")));
            QVERIFY2(zip.LastError().contains(path("src/b.txt") + " became a symbolic link"), qPrintable(zip.LastError()));
            // A refused packing leaves no archive.
            QCOMPARE(entries(path("arch")), QStringList());
            return;
        }
        // Packed from the file that was opened.
        QCOMPARE(code, 0);
        QCOMPARE(opened, order);
        QCOMPARE(zip.UnzipArchive(path("arch/"), Password, path("dest"), "TRNFF.Zip"), 0);
        // The unpacked b.txt holds the original content, not the secret.
        QVERIFY(readFile(path("dest/b.txt")) == b);
    }

    // A file grows after it was chosen: packing reads it to its end. When it
    // grows after it was opened, all of it is still read, and the change is
    // reported, since what was packed may mix old and new content.
    void fileGrowingWhilePacked_data() {
        QTest::addColumn<bool>("afterOpen");
        QTest::addColumn<qint64>("size");
        QTest::newRow("before the file is opened") << false << qint64(100000);
        QTest::newRow("after the file is opened") << true << qint64(100000);
        QTest::newRow("large, before the file is opened") << false << qint64(9'000'000);
        QTest::newRow("large, after the file is opened") << true << qint64(9'000'000);
    }
    void fileGrowingWhilePacked() {
        QFETCH(bool, afterOpen);
        QFETCH(qint64, size);
        QDir tmp(FTmp->path());
        QVERIFY(tmp.mkpath("src") && tmp.mkpath("arch") && tmp.mkpath("dest"));
        // 100000 or 9,000,000 random bytes, so the large rows take the large-file codec.
        const QByteArray first = largeContent("random", size, 21);
        // OnOpen appends these 70000 bytes.
        const QByteArray more = randomBytes(70000, 22);
        writeFile(path("src/log.txt"), first);
        // A modification time the append surely changes.
        setModified(path("src/log.txt"), 1000000000);
        TZipFile zip;
        // Only one file is packed, so the name is not checked. The append runs once, before or
        // after the open as the row chooses.
        zip.OnOpen = [&](const QByteArray&, bool isOpen) {
            if (isOpen != afterOpen) return;
            QFile f(path("src/log.txt"));
            QVERIFY(f.open(QIODevice::Append));
            QCOMPARE(f.write(more), qint64(more.size()));
        };
        // Both rows succeed, and the unpacked file holds all of first + more.
        QCOMPARE(zip.ZipFiles(path("src/"), Password, "TRNFF.Zip", path("arch/"), "*"), 0);
        // Only a change made after the file was opened is reported.
        QCOMPARE(zip.Warnings(), afterOpen ? QStringList{path("src/log.txt") + " changed while it was packed; the next run carries it again."}
                                           : QStringList());
        QCOMPARE(zip.UnzipArchive(path("arch/"), Password, path("dest"), "TRNFF.Zip"), 0);
        QCOMPARE(readFile(path("dest/log.txt")), first + more);
    }

    void temporariesAreNotPacked() {
        QDir tmp(FTmp->path());
        QVERIFY(tmp.mkpath("src") && tmp.mkpath("arch"));
        // The source holds a real file, two names with the temporary prefix, a file with the
        // archive's own name, and one with the archive name plus a dot and six characters. Only
        // a.txt may be packed.
        for (const char* name : {"a.txt", ".hvtmp-1-abcdefgh", ".hvtmp-abcdefgh", "TRNFF.Zip", "TRNFF.Zip.Ab12Cd"})
            writeFile(path("src/") + name, "x");
        TZipFile zip;
        QCOMPARE(zip.ZipFiles(path("src/"), Password, "TRNFF.Zip", path("arch/"), "*"), 0);
        QCOMPARE(archiveEntries(path("arch/TRNFF.Zip")).keys(), QStringList{"a.txt"});
    }
};

// QTEST_GUILESS_MAIN runs every private slot under a QCoreApplication, with no GUI. The moc
// include is needed because Q_OBJECT is declared in this .cpp.
QTEST_GUILESS_MAIN(TestFiles)
#include "tst_files.moc"
