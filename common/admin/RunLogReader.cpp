/*
 * Turns run log text into display entries filtered by category, and follows today's log file as it
 * grows. TEntries matches entry heads of time, tab, category number, tab and text, names the
 * category, and attaches other lines to the entry before them; whether the last entry was kept
 * carries into the next call. TFollower buffers unread bytes and hands back text up to the last
 * newline.
 */
#include "RunLogReader.h"

#include "LogSwitches.h"

#include <QRegularExpression>

namespace RunLogReader {

namespace {

const QRegularExpression& entryLine() {
    static const QRegularExpression re(QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)\t(\\d+)\t(.*)$"));
    return re;
}

}  // namespace

QString FileOf(const QString& Folder, const QDate& Day) {
    return Folder + u'/' + Day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".log");
}

QStringList TEntries::Of(const QString& Text, int Keep) {
    QStringList entries;
    for (const QString& line : Text.split(QRegularExpression(QStringLiteral("\r?\n")), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch m = entryLine().match(line);
        if (m.hasMatch()) {
            const int c = m.captured(2).toInt();
            shown_ = wanted_.isEmpty() || wanted_.contains(c);
            if (shown_)
                entries << QStringLiteral("%1  %2  %3").arg(m.captured(1),
                                                            TLogSwitches::CategoryName(c).leftJustified(7),
                                                            m.captured(3));
        } else if (shown_ && !entries.isEmpty()) {
            entries.last() += u'\n' + QStringLiteral("    ") + line;
        } else if (shown_) {
            entries << QStringLiteral("    ") + line;
        }
    }
    // Keep 2 with 5 entries leaves the last 2; Keep 0 leaves none.
    if (Keep >= 0 && entries.size() > Keep) entries = entries.mid(entries.size() - Keep);
    return entries;
}

TFollower::TFollower(const QString& Folder) : folder_(Folder), day_(QDate::currentDate()) {
    file_.setFileName(FileOf(folder_, day_));
    (void)file_.open(QIODevice::ReadOnly);
}

QString TFollower::ReadMore(bool Unfinished) {
    if (!file_.isOpen()) (void)file_.open(QIODevice::ReadOnly);
    if (file_.isOpen()) pending_ += file_.readAll();
    QString complete;
    // With no newline yet, cut is -1 and the partial line stays buffered.
    if (const qsizetype cut = Unfinished ? pending_.size() - 1 : pending_.lastIndexOf('\n'); cut >= 0) {
        complete = QString::fromUtf8(pending_.left(cut + 1));
        pending_.remove(0, cut + 1);
    }
    // The old file was read once more above; its buffer is dropped, and the new file opens at the
    // start of the next call.
    if (QDate::currentDate() != day_) {
        day_ = QDate::currentDate();
        file_.close();
        pending_.clear();
        file_.setFileName(FileOf(folder_, day_));
    }
    return complete;
}

}  // namespace RunLogReader
