// The error of a failed database operation: a number and a description, as
// the first entry of a connection's error list gives them.
#pragma once

#include <QString>

#include <stdexcept>

struct TDbErrorInfo {
    // Text, because PostgreSQL numbers its errors with five-character codes.
    QString Number;
    QString Description;

    bool IsEmpty() const { return Number.isEmpty() && Description.isEmpty(); }
};

// A description as one line, for the one-line entries of the run log. With
// FirstLineOnly (PostgreSQL) the position hints after the message are left out.
inline QString DbErrorDescription(const QString& Text, bool FirstLineOnly) {
    const QString text = Text.trimmed();
    return (FirstLineOnly ? text.section(u'\n', 0, 0) : text).simplified();
}

// Raised by every database operation that fails.
class TDbError : public std::runtime_error {
public:
    explicit TDbError(TDbErrorInfo Info) : std::runtime_error(Info.Description.toStdString()), info_(std::move(Info)) {}
    TDbError(const QString& Number, const QString& Description) : TDbError(TDbErrorInfo{Number, Description}) {}

    const TDbErrorInfo& Info() const { return info_; }
    QString Number() const { return info_.Number; }
    QString Description() const { return info_.Description; }

private:
    TDbErrorInfo info_;
};
