// A failure of an administration step, in words an administrator can act on.
// halvard prints it as its one failure line; a window shows it in a box.
#pragma once

#include <QString>

#include <stdexcept>

class TAdminError : public std::runtime_error {
public:
    explicit TAdminError(const QString& Message) : std::runtime_error(Message.toStdString()), message_(Message) {}
    QString Message() const { return message_; }

    // A database or store message as one line: its line breaks become blanks.
    static QString OneLine(const QString& Text) {
        QString s = Text;
        s.replace(QLatin1String("\r\n"), QLatin1String(" "));
        s.replace(u'\n', u' ');
        s.replace(u'\r', u' ');
        return s.trimmed();
    }

private:
    QString message_;
};
