#include "ZipFile.h"

#include "CopyFile.h"
#include "Tool.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <zip.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

QString codeMessage(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const QString s = QString::fromLocal8Bit(zip_error_strerror(&e));
    zip_error_fini(&e);
    return s;
}

int archiveCode(zip_t* za) {
    const int code = zip_error_code_zip(zip_get_error(za));
    return code != ZIP_ER_OK ? code : ZIP_ER_INTERNAL;
}

QString archiveMessage(zip_t* za) {
    return QString::fromLocal8Bit(zip_strerror(za));
}

// The regular files directly in Folder whose names match Pattern.
QStringList matchingFiles(const QString& Folder, const QString& Pattern) {
    const QDir dir(Folder);
    if (Pattern.contains(QLatin1Char('*')) || Pattern.contains(QLatin1Char('?'))) {
        // "*.*" stands for every file, names without a dot included.
        const QString filter = Pattern == QLatin1String("*.*") ? QStringLiteral("*") : Pattern;
        return dir.entryList({filter}, QDir::Files | QDir::NoSymLinks | QDir::Hidden | QDir::CaseSensitive,
                             QDir::Name);
    }
    const QFileInfo file(dir.filePath(Pattern));
    if (!Pattern.isEmpty() && file.isFile() && !file.isSymLink()) return {Pattern};
    return {};
}

// The last component of a stored name; both separators count, so no stored
// path can lead out of the target folder.
QString lastComponent(const QString& Stored) {
    const qsizetype cut = std::max(Stored.lastIndexOf(QLatin1Char('/')), Stored.lastIndexOf(QLatin1Char('\\')));
    return Stored.mid(cut + 1);
}

struct ZipCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
    void operator()(zip_file_t* zf) const { zip_fclose(zf); }
};
using ArchivePtr = std::unique_ptr<zip_t, ZipCloser>;
using EntryPtr = std::unique_ptr<zip_file_t, ZipCloser>;

} // namespace

int TZipFile::ZipFiles(const QString& SourceFolder, const QString& Password, const QString& ArchiveName,
                       const QString& ArchiveFolder, const QString& FilePattern) {
    FLastError.clear();
    const QString archivePath = ArchiveFolder + ArchiveName;
    auto fail = [&](int code, const QString& why) {
        FLastError = why + QStringLiteral("; ") + archivePath + QStringLiteral(" was not written.");
        return code;
    };
    if (Password.isEmpty()) return fail(ZIP_ER_INVAL, QStringLiteral("No archive password is set"));

    QString folder;
    QString pattern;
    TTool::SplitPath(SourceFolder + FilePattern, folder, pattern);
    const QString dir = folder.isEmpty() ? QStringLiteral(".") : folder;
    if (!QFileInfo(dir).isDir()) return fail(ZIP_ER_NOENT, QStringLiteral("The folder ") + dir + QStringLiteral(" does not exist"));

    QStringList names = matchingFiles(dir, pattern);
    // An archive written into the folder it packs is never packed into itself.
    const QString self = QFileInfo(archivePath).canonicalFilePath();
    if (!self.isEmpty())
        names.removeIf([&](const QString& n) { return QFileInfo(QDir(dir).filePath(n)).canonicalFilePath() == self; });
    if (names.isEmpty())
        return fail(ZIP_ER_NOENT, QStringLiteral("No file in ") + dir + QStringLiteral(" matches ") + pattern);

    // libzip writes a temporary file beside the archive and renames it over
    // the archive in zip_close, so a reader never sees half an archive.
    int err = ZIP_ER_OK;
    ArchivePtr za(zip_open(QFile::encodeName(archivePath).constData(), ZIP_CREATE | ZIP_TRUNCATE, &err));
    if (!za) return fail(err, QStringLiteral("Cannot create the archive: ") + codeMessage(err));
    const QByteArray password = Password.toUtf8();
    for (const QString& name : names) {
        const QString path = QDir(dir).filePath(name);
        // Streamed from disk when the archive is closed, not loaded here.
        zip_source_t* source = zip_source_file(za.get(), QFile::encodeName(path).constData(), 0, -1);
        const zip_int64_t index = source ? zip_file_add(za.get(), name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (source && index < 0) zip_source_free(source);
        // The fastest deflate level: these archives live for seconds, so
        // packing time counts more than their size.
        if (index < 0 || zip_set_file_compression(za.get(), zip_uint64_t(index), ZIP_CM_DEFLATE, 1) != 0 ||
            zip_file_set_encryption(za.get(), zip_uint64_t(index), ZIP_EM_AES_256, password.constData()) != 0)
            return fail(archiveCode(za.get()), QStringLiteral("Cannot pack ") + path + QStringLiteral(": ") + archiveMessage(za.get()));
    }
    if (zip_close(za.get()) != 0)
        return fail(archiveCode(za.get()), QStringLiteral("Cannot write the archive: ") + archiveMessage(za.get()));
    (void)za.release(); // zip_close freed it
    return 0;
}

int TZipFile::UnzipArchive(const QString& ArchiveFolder, const QString& Password, const QString& TargetFolder,
                           const QString& ArchiveName) {
    FLastError.clear();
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
    struct Entry {
        zip_uint64_t index;
        QString stored;
        QString name;
        qint64 mtime; // -1 when the archive does not tell
    };
    std::vector<Entry> entries;
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(za.get(), zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
            return fail(QStringLiteral("Cannot read the archive: ") + archiveMessage(za.get()));
        const QString stored = QString::fromUtf8(st.name);
        const QString name = lastComponent(stored);
        if (stored.endsWith(QLatin1Char('/')) || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        if (!(st.valid & ZIP_STAT_ENCRYPTION_METHOD) || st.encryption_method == ZIP_EM_NONE)
            return fail(QStringLiteral("The entry ") + stored + QStringLiteral(" is not encrypted"));
        if (!EntryPtr(zip_fopen_index_encrypted(za.get(), zip_uint64_t(i), 0, password.constData())))
            return fail(QStringLiteral("Cannot open the entry ") + stored + QStringLiteral(": ") + archiveMessage(za.get()));
        entries.push_back({zip_uint64_t(i), stored, name, (st.valid & ZIP_STAT_MTIME) ? qint64(st.mtime) : -1});
    }

    const QString target =
        TargetFolder.isEmpty() || TargetFolder.endsWith(QLatin1Char('/')) ? TargetFolder : TargetFolder + QLatin1Char('/');
    // Every file is written under a temporary name first and all are put in
    // place only after the whole archive has been read and verified.
    std::vector<std::unique_ptr<TReplaceFile>> files;
    QByteArray buffer(TcopyFile::BlockSize, Qt::Uninitialized);
    try {
        for (const Entry& entry : entries) {
            EntryPtr zf(zip_fopen_index_encrypted(za.get(), entry.index, 0, password.constData()));
            if (!zf) return fail(QStringLiteral("Cannot open the entry ") + entry.stored + QStringLiteral(": ") + archiveMessage(za.get()));
            auto out = std::make_unique<TReplaceFile>(target + entry.name);
            for (;;) {
                const zip_int64_t n = zip_fread(zf.get(), buffer.data(), zip_uint64_t(buffer.size()));
                if (n < 0)
                    return fail(QStringLiteral("Cannot read the entry ") + entry.stored + QStringLiteral(": ") +
                                QString::fromLocal8Bit(zip_file_strerror(zf.get())));
                if (n == 0) break;
                out->Write(buffer.constData(), n);
            }
            // Unpacked files keep the time they were last changed at the source.
            if (entry.mtime >= 0) out->SetModificationTime(entry.mtime);
            out->Finish();
            files.push_back(std::move(out));
        }
        for (const auto& file : files) file->Commit();
    } catch (const TFileError& e) {
        return fail(QString::fromStdString(e.what()));
    }
    return 0;
}
