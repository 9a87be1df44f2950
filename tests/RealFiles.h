// Helpers for tests on real files: writing one, a full disk, raw names,
// permission bits, whole folders.
#pragma once

#include "Tool.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMap>
#include <QString>
#include <QtTest>

#include <algorithm>
#include <csignal>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// Lowers the file size limit for the life of the object, so a write fails
// half way as on a full disk.
struct FileSizeLimit {
    rlimit saved{};
    void (*savedHandler)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved);
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = saved;
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
    }
};

// The names in a folder as raw bytes, sorted: names that are not UTF-8 too.
inline QList<QByteArray> rawEntries(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    QList<QByteArray> names = TTool::EntryNames(fd);
    if (fd >= 0) ::close(fd);
    std::sort(names.begin(), names.end());
    return names;
}

// Writes Data to Path, making its folder when missing; the test fails when
// the file cannot be written in full.
inline void writeFile(const QString& Path, const QByteArray& Data) {
    QDir().mkpath(QFileInfo(Path).absolutePath());
    QFile f(Path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(Path));
    QCOMPARE(f.write(Data), qint64(Data.size()));
}

// Raw names, for names that are not UTF-8.
inline void writeRaw(const QByteArray& path, const QByteArray& data) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    QCOMPARE(::write(fd, data.constData(), size_t(data.size())), ssize_t(data.size()));
    ::close(fd);
}

inline QByteArray readRaw(const QByteArray& path) {
    QFile f;
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return "<unreadable>";
    return f.readAll();
}

// The permission bits of a file (not following a link); -1 when it is missing.
inline int modeOf(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A folder's content, subfolders too, by raw relative path: "folder" for a
// subfolder (its path ends in "/"), else the file's mode in octal and the
// SHA-1 of its content, so that two trees compare byte for byte and mode for
// mode.
inline void addRawTree(const QByteArray& folder, const QByteArray& prefix, QMap<QByteArray, QByteArray>& tree) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const QList<QByteArray> names = TTool::EntryNames(fd);
    if (fd >= 0) ::close(fd);
    for (const QByteArray& name : names) {
        const QByteArray path = folder + '/' + name;
        struct stat st {};
        if (::lstat(path.constData(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            tree[prefix + name + '/'] = "folder";
            addRawTree(path, prefix + name + '/', tree);
        } else if (S_ISREG(st.st_mode)) {
            tree[prefix + name] = QByteArray::number(st.st_mode & 07777, 8) + ' ' +
                                  QCryptographicHash::hash(readRaw(path), QCryptographicHash::Sha1).toHex();
        } else {
            tree[prefix + name] = "special";
        }
    }
}

inline QMap<QByteArray, QByteArray> rawTree(const QString& folder) {
    QMap<QByteArray, QByteArray> tree;
    addRawTree(QFile::encodeName(folder), QByteArray(), tree);
    return tree;
}
