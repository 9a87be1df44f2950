// Reading the run log the daemon writes, one file a day in the log folder,
// as "halvard log tail" and the console's log window show it: each entry on
// a line of its own with its category named, kept or left out by category,
// and followed as it grows.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QFile>
#include <QList>
#include <QString>
#include <QStringList>

namespace RunLogReader {

// The run log of Day in Folder.
QString FileOf(const QString& Folder, const QDate& Day);

// The entries of run log text as shown: "time  category  text"; a line
// without an entry's head continues the entry before it, indented.
class TEntries {
public:
    // Wanted: the categories kept (0 to 10); all when empty.
    explicit TEntries(const QList<int>& Wanted) : wanted_(Wanted) {}
    // The shown entries of Text, at most the last Keep (all for -1). The
    // category of the last entry carries over to the next call.
    QStringList Of(const QString& Text, int Keep);

private:
    QList<int> wanted_;
    bool shown_ = true;
};

// The complete lines added to the run log of today since the last read,
// going on in the next day's file once the date changes.
class TFollower {
public:
    explicit TFollower(const QString& Folder);
    // False when today's file is not there (yet).
    bool Exists() const { return file_.isOpen(); }
    QString FileName() const { return file_.fileName(); }
    // What was added since the last call (the whole file on the first),
    // complete lines only unless Unfinished: then a last line still being
    // written too.
    QString ReadMore(bool Unfinished = false);

private:
    QString folder_;
    QDate day_;
    QFile file_;
    QByteArray pending_;
};

}  // namespace RunLogReader
