/*
 * Reads and edits INI-style text files while keeping every line's original bytes, so an edit
 * leaves the comments, blank lines, key spellings and line ends of untouched lines as they were.
 * Each Line holds its raw bytes plus a parsed kind, name and value, and lookups walk these lines
 * by case-insensitive section and key names. Reads go through cachedLines, which rereads the file
 * and reparses it only when its bytes have changed. WriteString and DeleteKey check the names with
 * checkNames, load the file afresh and edit the line vector. They then save it through QSaveFile,
 * keeping the old owner and group and refreshing the cache.
 */
#include "IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Line = TIniFile::Line;

// Only ASCII blanks: a leading ideographic space in a translation is text.
bool isBlank(QChar c) {
    // Blanks are only space, tab, CR, VT and FF. Trimming CR also removes the carriage return of a
    // CRLF line.
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\v' || c == u'\f';
}

QString trimBlanks(QStringView text) {
    qsizetype begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin])) ++begin;
    while (end > begin && isBlank(text[end - 1])) --end;
    return text.mid(begin, end - begin).toString();
}

bool sameName(const QString& a, const QString& b) {
    // Case-insensitive, so "[KEYS]" and "keys" name the same section.
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Decodes one line: UTF-8 unless a legacy decoder is given. Stateless, so
// that each line decodes on its own.
Line parseLine(const QByteArray& bytes, bool first, QStringDecoder* legacy = nullptr) {
    Line line;
    // bytes keeps the line end, so saving joins the lines without adding anything.
    line.bytes = bytes;
    QByteArray body = bytes;
    if (body.endsWith('\n')) body.chop(1);
    // Each line is decoded separately with a stateless decoder, so a bad byte sequence damages
    // only its own line.
    QString text = legacy ? legacy->decode(body) : QString::fromUtf8(body);
    // A byte-order mark is dropped only at the start of the file.
    if (first && text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    const QString trimmed = trimBlanks(text);
    // Blank lines and ";" comment lines keep the default kind and never match a name.
    if (trimmed.isEmpty() || trimmed.startsWith(u';')) return line;
    if (trimmed.startsWith(u'[')) {
        // The last ']' closes the name, so "[ Keys ] ; note" gives "Keys". Without any ']',
        // everything after '[' is the name, and "[]" gives an empty name.
        const qsizetype close = trimmed.lastIndexOf(u']');
        line.kind = Line::Section;
        line.name = trimBlanks(QStringView(trimmed).mid(1, close > 0 ? close - 1 : trimmed.size() - 1));
        return line;
    }
    // The first '=' splits the line, so "a = b=c" gives the name "a" and the value " b=c". The
    // value stays raw until cleanValue. A non-section line without '=' is ignored.
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0) return line;
    line.kind = Line::Key;
    line.name = trimBlanks(QStringView(text).left(eq));
    line.value = text.mid(eq + 1);
    return line;
}

bool isUtf8(const QByteArray& data) {
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = utf8.decode(data);  // decodes only when converted
    Q_UNUSED(decoded);
    return !utf8.hasError();
}

// The lines of data; a file that is not UTF-8 is read in Legacy when that
// code page is known. Used gets the encoding the lines were read in.
std::vector<Line> parseLines(const QByteArray& data, const QByteArray& legacy = {}, QByteArray* used = nullptr) {
    std::optional<QStringDecoder> decoder;
    const bool utf8 = isUtf8(data);
    // A legacy code page is tried only for data that is not valid UTF-8, and only when Qt knows
    // its name. Otherwise invalid bytes decode as replacement characters.
    if (!utf8 && !legacy.isEmpty()) {
        decoder.emplace(legacy.constData(), QStringDecoder::Flag::Stateless);
        if (!decoder->isValid()) decoder.reset();
    }
    // Valid UTF-8 reports "UTF-8", a file read in a known legacy page reports that page's name,
    // and anything else reports "not UTF-8".
    if (used) *used = decoder ? legacy : utf8 ? QByteArray("UTF-8") : QByteArray("not UTF-8");
    std::vector<Line> lines;
    qsizetype start = 0;
    while (start < data.size()) {
        // Lines are split after each '\n', which stays with its line. A final line without one is
        // still a Line, and empty data gives no lines.
        qsizetype end = data.indexOf('\n', start);
        end = end < 0 ? data.size() : end + 1;
        lines.push_back(parseLine(data.mid(start, end - start), lines.empty(), decoder ? &*decoder : nullptr));
        start = end;
    }
    return lines;
}

// Trimmed, one pair of enclosing quotes removed, cut to the longest value
// the Windows functions return (never inside a surrogate pair).
QString cleanValue(const QString& raw) {
    QString value = trimBlanks(raw);
    // Only a matching pair is removed: 'x' gives x, while a double quote closed by a single quote
    // stays as it is. Blanks inside the quotes survive because trimming runs first.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    qsizetype end = 0, count = 0;
    // count counts characters, with a surrogate pair counted as one, so a pair at the limit is
    // kept whole rather than split.
    while (end < value.size() && count < TIniFile::MaxValueLength) {
        end += (value[end].isHighSurrogate() && end + 1 < value.size() && value[end + 1].isLowSurrogate()) ? 2 : 1;
        ++count;
    }
    value.truncate(end);
    return value;
}

qsizetype findSection(const std::vector<Line>& lines, const QString& section) {
    // The first section of that name wins, so a repeated section further down is never read or
    // edited.
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == Line::Section && sameName(lines[i].name, section)) return qsizetype(i);
    return -1;
}

qsizetype sectionEnd(const std::vector<Line>& lines, qsizetype section) {
    // Returns the index of the next section header, or the line count when the section runs to the
    // end.
    qsizetype i = section + 1;
    while (i < qsizetype(lines.size()) && lines[size_t(i)].kind != Line::Section) ++i;
    return i;
}

bool isKey(const Line& line, const QString& key) {
    return line.kind == Line::Key && sameName(line.name, key);
}

QByteArray newlineOf(const std::vector<Line>& lines) {
    // The first line that has a line end sets the style. A file with none, or an empty file, gets
    // CRLF.
    for (const Line& line : lines)
        if (line.bytes.endsWith('\n')) return line.bytes.endsWith("\r\n") ? "\r\n" : "\n";
    return "\r\n";
}

QByteArray lineEndOf(const QByteArray& bytes) {
    if (bytes.endsWith("\r\n")) return "\r\n";
    // An unterminated last line gets an empty end, so rewriting it adds no newline.
    return bytes.endsWith('\n') ? "\n" : "";
}

void terminateLast(std::vector<Line>& lines, qsizetype count, const QByteArray& nl) {
    // The line before pos gains a newline so that an inserted line does not join the end of an
    // unterminated line.
    if (count > 0 && !lines[size_t(count - 1)].bytes.endsWith('\n')) lines[size_t(count - 1)].bytes += nl;
}

void insertLine(std::vector<Line>& lines, qsizetype pos, const QString& text, const QByteArray& nl) {
    terminateLast(lines, pos, nl);
    // pos 0 marks the line as first only for the byte-order-mark check. The inserted text is
    // always encoded as UTF-8.
    lines.insert(lines.begin() + pos, parseLine(text.toUtf8() + nl, pos == 0));
}

} // namespace

TIniFile::TIniFile(const QString& FilePath) : path_(FilePath) {}

void TIniFile::SetLegacyEncoding(const QByteArray& Name) {
    // Clearing loaded_ forces the next read to reparse, because unchanged file bytes alone would
    // keep the old decoding.
    legacy_ = Name;
    loaded_ = false;
}

QByteArray TIniFile::Encoding() const {
    // Loading the lines is what fills encoding_.
    cachedLines();
    return encoding_;
}

QString TIniFile::ReadString(const QString& Section, const QString& Key, const QString& Default) const {
    return Value(Section, Key).value_or(Default);
}

std::optional<QString> TIniFile::Value(const QString& Section, const QString& Key) const {
    const QString key = trimBlanks(Key);
    // A blank key never matches, so it reads as absent.
    if (key.isEmpty()) return std::nullopt;
    const std::vector<Line>& lines = cachedLines();
    const qsizetype s = findSection(lines, trimBlanks(Section));
    if (s < 0) return std::nullopt;
    // The first matching key in the first matching section wins.
    for (qsizetype i = s + 1, e = sectionEnd(lines, s); i < e; ++i)
        if (isKey(lines[size_t(i)], key)) return cleanValue(lines[size_t(i)].value);
    return std::nullopt;
}

bool TIniFile::WriteString(const QString& Section, const QString& Key, const QString& Value) {
    // Rejected names leave the file unread and error_ set.
    if (!checkNames(Section, Key, Value)) return false;
    std::vector<Line> lines;
    // Reads from disk rather than the cache, so the edit applies to the file's current contents.
    if (!load(lines)) return false;
    const QByteArray nl = newlineOf(lines);
    const QString section = trimBlanks(Section), key = trimBlanks(Key);
    const qsizetype s = findSection(lines, section);
    if (s < 0) {
        const qsizetype count = qsizetype(lines.size());
        terminateLast(lines, count, nl);
        // A non-blank last line gets a blank line after it before the new section. remove strips
        // the '\n' and trimBlanks strips the '\r'.
        if (count > 0 && !trimBlanks(QString::fromUtf8(lines.back().bytes).remove(u'\n')).isEmpty())
            lines.push_back(parseLine(nl, false));
        insertLine(lines, qsizetype(lines.size()), QLatin1Char('[') + section + QLatin1Char(']'), nl);
        insertLine(lines, qsizetype(lines.size()), key + QLatin1Char('=') + Value, nl);
        return save(lines);
    }
    const qsizetype e = sectionEnd(lines, s);
    qsizetype after = s;
    for (qsizetype i = s + 1; i < e; ++i) {
        Line& line = lines[size_t(i)];
        if (isKey(line, key)) {
            // Keep the spelling of the name and the line end already in the file.
            line = parseLine((line.name + QLatin1Char('=') + Value).toUtf8() + lineEndOf(line.bytes), false);
            return save(lines);
        }
        // after tracks the last key line, so a new key goes after it and before any trailing
        // comments or blank lines. In a section with no keys it goes right after the header.
        if (line.kind == Line::Key) after = i;
    }
    insertLine(lines, after + 1, key + QLatin1Char('=') + Value, nl);
    return save(lines);
}

bool TIniFile::DeleteKey(const QString& Section, const QString& Key) {
    if (!checkNames(Section, Key, QString())) return false;
    std::vector<Line> lines;
    if (!load(lines)) return false;
    const QString key = trimBlanks(Key);
    const qsizetype s = findSection(lines, trimBlanks(Section));
    // With no such section there is nothing to delete, which counts as success without a write.
    if (s < 0) return true;
    const auto begin = lines.begin() + s + 1, end = lines.begin() + sectionEnd(lines, s);
    // Every matching key in the section is removed, duplicates included, and remove_if keeps the
    // other lines in order.
    const auto kept = std::remove_if(begin, end, [&](const Line& line) { return isKey(line, key); });
    // Nothing matched, so the file is left untouched.
    if (kept == end) return true;
    lines.erase(kept, end);
    return save(lines);
}

bool TIniFile::checkNames(const QString& Section, const QString& Key, const QString& Value) {
    // A newline, CR or NUL would split or cut the line when it is read back.
    const auto multiLine = [](const QString& text) {
        return text.contains(u'\n') || text.contains(u'\r') || text.contains(QChar(0));
    };
    error_.clear();
    // Emptiness is judged after trimming, but line breaks are searched for in the untrimmed texts.
    const QString section = trimBlanks(Section), key = trimBlanks(Key);
    // A key with '=', or one starting with ';' or '[', would read back as another key, a comment
    // or a section.
    if (section.isEmpty() || key.isEmpty())
        error_ = QStringLiteral("A section name and a key name are needed to change %1.").arg(path_);
    else if (multiLine(Section) || multiLine(Key) || multiLine(Value))
        error_ = QStringLiteral("Section, key and value of %1 must each fit on one line.").arg(path_);
    else if (key.contains(u'=') || key.startsWith(u';') || key.startsWith(u'['))
        error_ = QStringLiteral("The key name \"%1\" cannot be written: it holds \"=\" or starts with \";\" or \"[\".")
                     .arg(key);
    else
        return true;
    return false;
}

// A missing file reads as empty; a file that exists but cannot be read is a
// failure, so that a write never replaces what could not be seen.
bool TIniFile::load(std::vector<Line>& lines) const {
    lines.clear();
    QFile file(path_);
    // A missing file gives an empty line list, so the first write creates the file.
    if (!file.exists()) return true;
    if (!file.open(QIODevice::ReadOnly)) {
        error_ = QStringLiteral("The file %1 could not be read: %2").arg(path_, file.errorString());
        return false;
    }
    // No legacy decoder is used here. Only the names are parsed, and every original byte is saved
    // back unchanged.
    lines = parseLines(file.readAll());
    return true;
}

const std::vector<TIniFile::Line>& TIniFile::cachedLines() const {
    // With keepReading_ set, a loaded file is never looked at again.
    if (keepReading_ && loaded_) return lines_;
    QFile file(path_);
    // A missing or unreadable file reads as empty data, and so as no lines.
    const QByteArray data = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // The whole file is read on each call but reparsed only when its bytes differ from the last
    // ones.
    if (!loaded_ || data != data_) {
        lines_ = parseLines(data, legacy_, &encoding_);
        data_ = data;
        loaded_ = true;
    }
    return lines_;
}

namespace {

// The new file replaces the old one by a rename, so it would belong to the
// writer: a daemon under a service account could then no longer read what
// root wrote. It takes the old file's owner and group instead.
bool keepOwner(const QString& path, int fd) {
    struct stat old {}, now {};
    // A missing old file (ENOENT) means a new file with no owner to keep. Any other stat failure
    // refuses the write.
    if (::stat(QFile::encodeName(path).constData(), &old) != 0) return errno == ENOENT;
    if (::fstat(fd, &now) != 0) return false;
    // The owner and group already match, as when the writer owns the file, so no fchown is needed.
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid) return true;
    // Giving a file to another user needs privilege, so a writer that is neither privileged nor
    // the owner fails here.
    return ::fchown(fd, old.st_uid, old.st_gid) == 0;
}

} // namespace

bool TIniFile::save(const std::vector<Line>& lines) {
    QByteArray data;
    // Each line's bytes already carry their line end.
    for (const Line& line : lines) data += line.bytes;
    QSaveFile file(path_);
    // keepOwner runs only when the temporary file opened; a failed open falls through to the error
    // below.
    if (file.open(QIODevice::WriteOnly) && !keepOwner(path_, file.handle())) {
        error_ = QStringLiteral("The file %1 could not be written: its owner and group cannot be kept (%2).")
                     .arg(path_, QString::fromLocal8Bit(std::strerror(errno)));
        // Discards the temporary file, leaving the old file as it was.
        file.cancelWriting();
        return false;
    }
    // commit renames the temporary file over the old one; until then, readers see the old file.
    if (!file.isOpen() || file.write(data) != data.size() || !file.commit()) {
        error_ = QStringLiteral("The file %1 could not be written: %2").arg(path_, file.errorString());
        return false;
    }
    // The cache takes the saved lines and bytes, so the next read finds the file unchanged and
    // skips reparsing.
    lines_ = lines;
    data_ = data;
    encoding_ = "UTF-8";
    loaded_ = true;
    return true;
}
