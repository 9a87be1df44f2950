// TIniFile: the settings file and the language files, read and written with
// the rules the Windows INI functions follow, so files made for those programs
// read the same here.
//
// Reading: sections and keys match without regard to case; the first matching
// section and in it the first matching key win; values are trimmed of blanks
// at both ends, lose one pair of enclosing double or single quotes and are cut
// to 2047 characters; a line whose first non-blank character is ";" is a
// comment; a line without "=" holds no value. A missing file, section or key
// gives the default; a key found with an empty value gives "".
//
// Writing changes only the lines concerned and keeps every other byte of the
// file (comments, order, line ends); the new text replaces the file in one
// step, so a reader never sees half a file. Text is UTF-8 (see
// SetLegacyEncoding for files of the Windows installations).
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

class TIniFile {
public:
    static constexpr qsizetype MaxValueLength = 2047;

    explicit TIniFile(const QString& FilePath);

    QString FileName() const { return path_; }

    QString ReadString(const QString& Section, const QString& Key, const QString& Default) const;
    // The value of the key, or nothing when the file, section or key is missing.
    std::optional<QString> Value(const QString& Section, const QString& Key) const;

    // Sets the key of the section, adding the key after the section's last key
    // or the section at the end of the file, and creating the file when it is
    // missing. False (see ErrorString) when the names are unusable or the
    // file cannot be read or written; the file is unchanged then. The value
    // is written as given, so blanks at its ends and one pair of enclosing
    // quotes are lost again on reading, as with the Windows functions.
    bool WriteString(const QString& Section, const QString& Key, const QString& Value);
    // Removes every line of the key in the (first) section; a missing file,
    // section or key is not a failure.
    bool DeleteKey(const QString& Section, const QString& Key);

    QString ErrorString() const { return error_; }

    // Lookups answer from the first reading of the file from now on, without
    // reading it again (for a reader that wants one state of the file).
    void KeepFirstReading() { keepReading_ = true; }

    // Files written by the Windows programs are in a legacy code page: a file
    // that is not valid UTF-8 is read in Name (a code page name such as
    // "GB18030") instead. Writing stays UTF-8.
    void SetLegacyEncoding(const QByteArray& Name);
    // What the file reads in: "UTF-8", the legacy code page, or "not UTF-8"
    // when it is neither (bad bytes then read as U+FFFD).
    QByteArray Encoding() const;

    // One parsed line; bytes keeps the line as stored, with its line end.
    struct Line {
        enum Kind { Other, Section, Key } kind = Other;
        QString name;  // section or key name, trimmed
        QString value; // text after the first "=", as written
        QByteArray bytes;
    };

private:
    bool load(std::vector<Line>& lines) const;
    const std::vector<Line>& cachedLines() const;
    bool save(const std::vector<Line>& lines);
    bool checkNames(const QString& Section, const QString& Key, const QString& Value);

    QString path_;
    mutable QString error_;
    // The bytes last parsed: lookups re-read the file (it is small) and parse
    // again only when it changed, so a change by another program is seen at once.
    mutable QByteArray data_;
    mutable std::vector<Line> lines_;
    mutable bool loaded_ = false;
    bool keepReading_ = false;
    QByteArray legacy_;
    mutable QByteArray encoding_;
};
