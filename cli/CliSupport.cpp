/*
 * Gives every command the same tools: command-line parsing, output, terminal prompts, the
 * application password gate, the shared settings store and checks on typed values. TArgs splits
 * the words into options and positionals. Handlers query TArgs, ask for the application password
 * before they change anything, and run each typed value through a Parse or Check helper. Those
 * helpers throw TCliError or TUsageError, so a bad value stops a command before it writes.
 * Terminal prompts go through a /dev/tty descriptor that is opened once and kept. While echo is
 * off, a signal handler restores the terminal before the process dies. Output is either an aligned
 * text table or indented JSON built from the same rows.
 */
#include "CliSupport.h"

#include "admin/AdminSetup.h"
#include "admin/AppPassword.h"
#include "admin/StoredSettings.h"

#include "Tool.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

// ---- TArgs

TArgs::TArgs(const QStringList& Args, const QList<TOptionDef>& Options) {
    // Finds the definition of an option by its exact name; a linear scan, since each command knows
    // only a few options.
    auto defOf = [&](const QString& name) -> const TOptionDef* {
        for (const TOptionDef& s : Options)
            if (s.Name == name) return &s;
        return nullptr;
    };
    bool optionsEnded = false;
    for (qsizetype i = 0; i < Args.size(); ++i) {
        const QString& a = Args.at(i);
        // A lone "-" and any word after "--" are positionals, so a value beginning with "--" can
        // still be passed as a positional once options have ended.
        if (optionsEnded || !a.startsWith(QLatin1String("--")) || a == QLatin1String("-")) {
            positionals_ << a;
            continue;
        }
        if (a == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const qsizetype eq = a.indexOf(u'=');
        // The name runs from after "--" up to any "=": for "--port=5432", eq is 6 and mid(2, 4)
        // gives "port"; without "=", mid(2, -1) takes the rest.
        const QString name = a.mid(2, eq < 0 ? -1 : eq - 2);
        const TOptionDef* def = defOf(name);
        if (!def) throw TUsageError(QStringLiteral("unknown option --%1 (see --help)").arg(name));
        // A switch is recorded with an empty value so that Has finds it; "--yes=1" is refused
        // rather than silently ignored.
        if (!def->TakesValue) {
            if (eq >= 0) throw TUsageError(QStringLiteral("the option --%1 takes no value").arg(name));
            options_.append({name, QString()});
            continue;
        }
        // "--name=value" may give an empty value ("--user="); otherwise the next word is taken as
        // the value even when it starts with "--", so "--user --yes" stores the user "--yes".
        if (eq >= 0) {
            options_.append({name, a.mid(eq + 1)});
        } else if (i + 1 < Args.size()) {
            options_.append({name, Args.at(++i)});
        } else {
            throw TUsageError(QStringLiteral("the option --%1 needs a value").arg(name));
        }
    }
}

// An option given several times is recorded each time; Has only asks whether any occurrence is
// there.
bool TArgs::Has(const QString& Name) const {
    for (const auto& o : options_)
        if (o.first == Name) return true;
    return false;
}

// The last occurrence wins: "--server a --server b" yields "b". An unset option yields no value,
// which is different from an empty one.
std::optional<QString> TArgs::Value(const QString& Name) const {
    std::optional<QString> value;
    for (const auto& o : options_)
        if (o.first == Name) value = o.second;
    return value;
}

QString TArgs::Value(const QString& Name, const QString& Default) const { return Value(Name).value_or(Default); }

// Index is zero-based; a missing positional raises a usage error naming What, so handlers need no
// size checks of their own.
QString TArgs::Positional(int Index, const QString& What) const {
    if (Index >= positionals_.size()) throw TUsageError(QStringLiteral("%1 is missing (see --help)").arg(What));
    return positionals_.at(Index);
}

// Reports the first surplus word: with Count 1 and positionals {"A", "B"}, the message names "B".
void TArgs::AtMostPositionals(int Count) const {
    if (positionals_.size() > Count)
        throw TUsageError(QStringLiteral("unexpected argument \"%1\" (see --help)").arg(positionals_.at(Count)));
}

namespace Cli {

// ---- output

void Out(const QString& Line) { std::fputs((Line + u'\n').toUtf8().constData(), stdout); }

// Flushes stdout before writing to stderr, so that when both go to one terminal the note appears
// after the output printed before it.
void Note(const QString& Line) {
    std::fflush(stdout);
    std::fputs((QStringLiteral("halvard: ") + Line + u'\n').toUtf8().constData(), stderr);
}

QString OneLine(const QString& Text) { return TAdminError::OneLine(Text); }

// First pass: each column's width is the longest cell in that column over all rows; rows may have
// different lengths.
void PrintTable(const QList<QStringList>& Rows) {
    QList<qsizetype> widths;
    for (const QStringList& row : Rows)
        for (qsizetype c = 0; c < row.size(); ++c) {
            if (widths.size() <= c) widths.append(0);
            widths[c] = qMax(widths[c], row.at(c).size());
        }
    for (const QStringList& row : Rows) {
        QString line;
        for (qsizetype c = 0; c < row.size(); ++c) {
            // Every cell except the last in its row is padded to the column width, and cells are
            // joined by two spaces. With widths 8 and 4, the row {"Table", "Rows"} prints as
            // "Table" plus 3 spaces, the 2-space gap, then "Rows". The last cell gets no trailing
            // spaces.
            line += c + 1 < row.size() ? row.at(c).leftJustified(widths[c]) : row.at(c);
            if (c + 1 < row.size()) line += QLatin1String("  ");
        }
        // A row of only blanks prints as an empty line instead of a run of spaces.
        Out(line.trimmed().isEmpty() ? QString() : line);
    }
}

// A single shared definition, so that the name a command accepts and the name WantsJson looks for
// cannot drift apart.
const TOptionDef& JsonOption() {
    static const TOptionDef option{QStringLiteral("json"), false};
    return option;
}

bool WantsJson(const TArgs& Args) { return Args.Has(JsonOption().Name); }

// One JSON object per row, keyed by each column's Key, including columns with an empty Heading;
// cells beyond the number of columns are dropped.
QJsonArray JsonRows(const QList<TColumn>& Columns, const QList<QList<TCell>>& Rows) {
    QJsonArray array;
    for (const QList<TCell>& row : Rows) {
        QJsonObject object;
        for (qsizetype c = 0; c < Columns.size() && c < row.size(); ++c) object.insert(Columns.at(c).Key, row.at(c).Json);
        array.append(object);
    }
    return array;
}

QJsonObject JsonRecord(const QList<TField>& Fields) {
    QJsonObject object;
    for (const TField& f : Fields) object.insert(f.Key, f.Value.Json);
    return object;
}

// Columns with an empty Heading appear only in JSON. The text table leaves them out of both the
// heading row and the data rows, which keeps the cells aligned.
void PrintRows(const QList<TColumn>& Columns, const QList<QList<TCell>>& Rows, bool Json) {
    if (Json) return PrintJson(JsonRows(Columns, Rows));
    // table starts with one empty row, which becomes the heading row.
    QList<QStringList> table(1);
    for (const TColumn& c : Columns)
        if (!c.Heading.isEmpty()) table.first() << c.Heading;
    for (const QList<TCell>& row : Rows) {
        QStringList line;
        for (qsizetype c = 0; c < Columns.size() && c < row.size(); ++c)
            if (!Columns.at(c).Heading.isEmpty()) line << row.at(c).Text;
        table.append(line);
    }
    PrintTable(table);
}

// Each field prints as "Heading:" beside its text. Fields with an empty Heading are JSON-only.
void PrintRecord(const QList<TField>& Fields, bool Json) {
    if (Json) return PrintJson(JsonRecord(Fields));
    QList<QStringList> table;
    for (const TField& f : Fields)
        if (!f.Heading.isEmpty()) table.append({f.Heading + u':', f.Value.Text});
    PrintTable(table);
}

// Callers pass a JSON array or object; the document is printed indented and ends with a newline.
void PrintJson(const QJsonValue& Value) {
    const QJsonDocument document = Value.isArray() ? QJsonDocument(Value.toArray()) : QJsonDocument(Value.toObject());
    std::fputs(document.toJson(QJsonDocument::Indented).constData(), stdout);
}

// ---- the terminal

namespace {

// Descriptor of /dev/tty, opened on first use and kept open for the whole run; -1 until then.
int gTerminal = -1;
// The terminal mode saved before echo is turned off. It is restored both by AskTerminal and by
// restoreAndRaise.
struct termios gSavedMode {};
// Set only while echo is off. The signal handler reads it to decide whether there is a mode to
// restore.
volatile sig_atomic_t gEchoOff = 0;

// A signal while echo is off must not leave the terminal silent.
void restoreAndRaise(int Signal) {
    // Restores the saved mode and writes the newline the user never saw echoed. Both calls are
    // async-signal-safe.
    if (gEchoOff) {
        ::tcsetattr(gTerminal, TCSAFLUSH, &gSavedMode);
        [[maybe_unused]] const ssize_t n = ::write(gTerminal, "\n", 1);
    }
    // Puts back the default action and raises the signal again, so the process ends just as it
    // would have without the handler.
    std::signal(Signal, SIG_DFL);
    std::raise(Signal);
}

// Uses /dev/tty rather than stdin or stdout, so prompts work even when stdin feeds a password or
// stdout is piped. A failed open is retried on the next call.
bool openTerminal() {
    if (gTerminal >= 0) return true;
    gTerminal = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    return gTerminal >= 0;
}

// Writes everything, looping over partial writes. On an error it stops silently, since a prompt
// that cannot be shown is not worth failing for.
void writeTerminal(const QString& Text) {
    const QByteArray bytes = Text.toUtf8();
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(gTerminal, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0) return;
        done += n;
    }
}

// One line from the terminal; nothing at the end of input.
std::optional<QByteArray> readTerminalLine() {
    // Reads one byte at a time so that nothing past the newline is consumed from the terminal.
    QByteArray line;
    char c;
    for (;;) {
        const ssize_t n = ::read(gTerminal, &c, 1);
        // A read interrupted by a signal is retried and loses no input.
        if (n < 0 && errno == EINTR) continue;
        // At end of input a partial line is still returned; only an end with nothing read yields
        // no value.
        if (n <= 0) return line.isEmpty() ? std::nullopt : std::optional<QByteArray>(line);
        if (c == '\n') break;
        line += c;
    }
    // A carriage return left by a terminal sending CR LF is dropped.
    if (line.endsWith('\r')) line.chop(1);
    return line;
}

}  // namespace

// True when /dev/tty can be opened; this also opens it for later prompts.
bool HasTerminal() { return openTerminal(); }

// Tells the user something only when there is a terminal, and otherwise does nothing.
void TellTerminal(const QString& Line) {
    if (openTerminal()) writeTerminal(Line + u'\n');
}

// Refuses at once when there is no terminal, so callers decide on a fallback before calling.
QString AskTerminal(const QString& Prompt, bool Echo) {
    if (!openTerminal()) throw TCliError(QStringLiteral("there is no terminal to ask on"));
    // Earlier stdout output is flushed so it shows before the prompt, which goes to the terminal
    // unbuffered.
    std::fflush(stdout);
    std::optional<QByteArray> line;
    if (Echo) {
        writeTerminal(Prompt);
        line = readTerminalLine();
    } else {
        // Failing to read the current mode aborts, because echo could not be turned off or
        // restored without it.
        struct termios quiet {};
        if (::tcgetattr(gTerminal, &gSavedMode) != 0)
            throw TCliError(QStringLiteral("the terminal cannot hide what is typed"));
        quiet = gSavedMode;
        // ECHO is cleared so the typed secret stays hidden; ECHONL is set so that pressing Enter
        // still moves to a new line.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ECHONL;
        struct sigaction sa {
        }, oldInt{}, oldTerm{}, oldHup{};
        // INT, TERM and HUP get the restoring handler before echo goes off, so an interrupt at any
        // point in the quiet read restores the terminal.
        sa.sa_handler = restoreAndRaise;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGINT, &sa, &oldInt);
        ::sigaction(SIGTERM, &sa, &oldTerm);
        ::sigaction(SIGHUP, &sa, &oldHup);
        // The flag is raised before the mode changes, so a signal that arrives between the two
        // steps still restores the saved mode.
        gEchoOff = 1;
        ::tcsetattr(gTerminal, TCSAFLUSH, &quiet);
        // Asked only once echo is off, so nothing typed after it is shown.
        writeTerminal(Prompt);
        // Once the line is read, the mode is restored before the old handlers return and while the
        // flag is still set, so the terminal is never left quiet.
        line = readTerminalLine();
        ::tcsetattr(gTerminal, TCSAFLUSH, &gSavedMode);
        gEchoOff = 0;
        ::sigaction(SIGINT, &oldInt, nullptr);
        ::sigaction(SIGTERM, &oldTerm, nullptr);
        ::sigaction(SIGHUP, &oldHup, nullptr);
    }
    // An empty line is an answer (an empty string). Only end of input with nothing typed counts as
    // no answer.
    if (!line) throw TCliError(QStringLiteral("no answer was given on the terminal; nothing was changed"));
    return QString::fromUtf8(*line);
}

// With --yes nothing is asked. Without it, a terminal is required, so scripts must say --yes
// explicitly.
void Confirm(const QString& Question, bool Yes) {
    if (Yes) return;
    if (!HasTerminal())
        throw TCliError(
            QStringLiteral("this needs a confirmation: run it on a terminal or add --yes; nothing was changed"));
    // Only "y" or "yes", in any case and with surrounding blanks ignored, confirms; an empty
    // answer means no.
    const QString answer = AskTerminal(Question + QStringLiteral(" [y/N] "), true).trimmed().toLower();
    if (answer != QLatin1String("y") && answer != QLatin1String("yes"))
        throw TCliError(QStringLiteral("not confirmed; nothing was changed"));
}

// Reads only the first line of stdin. A last line without a newline is still accepted, and only a
// fully empty input fails.
QString ReadStdinLine() {
    std::string line;
    if (!std::getline(std::cin, line) && line.empty())
        throw TCliError(QStringLiteral("nothing could be read from standard input"));
    QByteArray bytes = QByteArray::fromStdString(line);
    // A trailing carriage return is dropped, so a password piped from a CR LF file does not gain
    // one.
    if (bytes.endsWith('\r')) bytes.chop(1);
    return QString::fromUtf8(bytes);
}

// When both options are given, --password-stdin wins; when neither is given, the result has no
// value and callers keep their current secret.
std::optional<QString> SecretOption(const TArgs& Args, const QString& Prompt) {
    if (Args.Has(QStringLiteral("password-stdin"))) return ReadStdinLine();
    if (Args.Has(QStringLiteral("ask-password"))) {
        if (!HasTerminal()) throw TCliError(QStringLiteral("--ask-password needs a terminal; use --password-stdin"));
        return AskTerminal(Prompt, false);
    }
    return std::nullopt;
}

// ---- the application password

qint32 ExpectedDigest(const QString& BadStoredMessage) {
    // No value means the stored password digest cannot be read, and the caller's message is
    // raised.
    const std::optional<qint32> expected = TAppPassword(Common()).ExpectedDigest();
    if (!expected) throw TCliError(BadStoredMessage);
    return *expected;
}

// Asks up to TAppPassword::Attempts times, shows Retry after each wrong answer and raises TooMany
// after the last one.
void AskPasswordOnTerminal(const QString& Prompt, qint32 Expected, const QString& Retry, const QString& TooMany) {
    for (int attempt = 1;; ++attempt) {
        if (TAppPassword::Matches(AskTerminal(Prompt, false), Expected)) return;
        if (attempt >= TAppPassword::Attempts) throw TCliError(TooMany);
        TellTerminal(Retry);
    }
}

// The environment variable, when set (even to an empty string), is the only source: a wrong value
// fails at once and never falls back to asking.
void RequireAppPassword() {
    const qint32 expected = ExpectedDigest(QStringLiteral("Bad Application Password."));
    if (qEnvironmentVariableIsSet("HALVARD_APP_PASSWORD")) {
        if (TAppPassword::Matches(qEnvironmentVariable("HALVARD_APP_PASSWORD"), expected)) return;
        throw TCliError(
            QStringLiteral("the application password in HALVARD_APP_PASSWORD is not correct; nothing was changed"));
    }
    if (!HasTerminal())
        throw TCliError(QStringLiteral("this command needs the application password: run it on a terminal or set "
                                       "HALVARD_APP_PASSWORD; nothing was changed"));
    AskPasswordOnTerminal(QStringLiteral("Password: "), expected,
                          QStringLiteral("Password input is not correct. Please Retry."),
                          QStringLiteral("Bad Password Retry for 3 times. System Exits."));
}

// ---- settings

THVCommon& Common() {
    // One store for the whole run. Every helper here and every setup() object in the commands use
    // this same instance.
    static THVCommon common;
    static bool checked = false;
    // The readability check runs until it passes once; when it throws, checked stays false and the
    // next call checks again.
    if (!checked) {
        // An unreadable store reads as empty, which would look like a fresh installation.
        const QFileInfo store(TTool::RegistryFilePath());
        if (store.exists() && !store.isReadable())
            throw TCliError(QStringLiteral("the settings store %1 cannot be read by this user; run as its owner or set "
                                           "HALVARD_REGISTRY")
                                .arg(store.filePath()));
        checked = true;
    }
    return common;
}

// Thin forward to StoredSettings on the shared store; Failure is the message used when the write
// fails.
void WriteSettings(const QString& Subkey, const QList<QPair<QString, QString>>& Values, const QString& Failure) {
    StoredSettings::Write(Common(), Subkey, Values, Failure);
}

// Forward to StoredSettings; What names the value in any error.
QString Encipher(const QString& What, const QString& Plain) { return StoredSettings::Encipher(What, Plain); }

// Forward to StoredSettings; the inverse of Encipher.
QString Decipher(const QString& What, const QString& Stored) { return StoredSettings::Decipher(What, Stored); }

// Reads the setting Name from the shared store and deciphers it.
QString DecipherSetting(const QString& Name) { return StoredSettings::DecipherSetting(Common(), Name); }

// ---- the admin database

void OpenAdmin(TDbConnection& Connection, bool CreateMissing) {
    // Opens the stored admin database on Connection. CreateMissing is passed through to
    // TAdminSetup::Open.
    TAdminSetup(Common()).Open(Connection, CreateMissing);
}

// ---- values typed by the user

namespace {

// "--name" for an option; a phrase ("the switch number") as it is.
QString named(const QString& Option) { return Option.contains(u' ') ? Option : QStringLiteral("--") + Option; }

// A whole number with an optional sign. It refuses "1.5", "0x10", "12abc" and blanks inside, which
// toInt alone would treat differently.
const QRegularExpression& wholeNumber() {
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+$"));
    return re;
}

}  // namespace

// Accepts either a code's number or its name in any case. With Names {{"Off", 0}, {"On", 1}}, both
// "1" and "on" give 1.
int ParseCode(const QString& Option, const QString& Text, const QList<QPair<QString, int>>& Names) {
    const QString t = Text.trimmed();
    bool ok = false;
    // The number is only trusted when toInt succeeds, so text out of int range can match no code
    // by number.
    const int number = wholeNumber().match(t).hasMatch() ? t.toInt(&ok) : 0;
    for (const auto& [name, code] : Names)
        if ((ok && number == code) || name.compare(t, Qt::CaseInsensitive) == 0) return code;
    QStringList names, codes;
    // The error lists each name and each code once, even when several names share a code.
    for (const auto& [name, code] : Names) {
        if (!names.contains(name)) names << name;
        if (!codes.contains(QString::number(code))) codes << QString::number(code);
    }
    throw TCliError(QStringLiteral("%1 must be one of %2 (or %3), not \"%4\"; nothing was changed")
                        .arg(named(Option), names.join(QStringLiteral(", ")), codes.join(QStringLiteral(", ")), Text));
}

// Returns the first name listed for Code, and "?" when none is.
QString CodeName(int Code, const QList<QPair<QString, int>>& Names) {
    for (const auto& [name, code] : Names)
        if (code == Code) return name;
    return QStringLiteral("?");
}

// The text is trimmed before parsing, but the message quotes it as typed. For example, "70000" for
// a port with range 1 to 65535 is refused.
int ParseInt(const QString& Option, const QString& Text, int Min, int Max) {
    bool ok = false;
    const int n = wholeNumber().match(Text.trimmed()).hasMatch() ? Text.trimmed().toInt(&ok) : 0;
    if (!ok || n < Min || n > Max)
        throw TCliError(QStringLiteral("%1 must be a whole number from %2 to %3, not \"%4\"; nothing was changed")
                            .arg(named(Option))
                            .arg(Min)
                            .arg(Max)
                            .arg(Text));
    return n;
}

// Length in UTF-16 code units, as QString::size counts them.
void CheckLength(const QString& Option, const QString& Text, int Max) {
    if (Text.size() > Max)
        throw TCliError(QStringLiteral("%1 may hold at most %2 characters (%3 given); nothing was changed")
                            .arg(named(Option))
                            .arg(Max)
                            .arg(Text.size()));
}

// Lowercases the name and drops spaces and hyphens, so "SQL-Server", "sql server" and "MSSQL" all
// become "SQL Server". The result is the canonical spelling stored in settings.
QString ParseDbType(const QString& Option, const QString& Text, bool AllowOdbc) {
    QString t = Text.trimmed().toLower();
    t.remove(u' ');
    t.remove(u'-');
    if (t == QLatin1String("sqlserver") || t == QLatin1String("mssql")) return QStringLiteral("SQL Server");
    if (t == QLatin1String("postgresql") || t == QLatin1String("postgres") || t == QLatin1String("pg"))
        return QStringLiteral("PostgreSQL");
    if (t == QLatin1String("sqlite")) return QStringLiteral("SQLite");
    // "odbc" is only accepted where the caller allows it; the admin database never does.
    if (AllowOdbc && t == QLatin1String("odbc")) return QStringLiteral("odbc");
    throw TCliError(
        QStringLiteral("--%1 must be \"SQL Server\", \"PostgreSQL\", \"SQLite\"%2, not \"%3\"; nothing was changed")
            .arg(Option, AllowOdbc ? QStringLiteral(" or \"odbc\"") : QString(), Text));
}

// Starts from --server, or from Current when it is not given.
QString ServerWithPort(const TArgs& Args, const QString& Current) {
    QString server = Args.Value(QStringLiteral("server"), Current);
    // --port replaces any port already after a comma: "db1,1433" with --port 5432 becomes
    // "db1,5432". Without --port the server is returned unchanged.
    if (const auto port = Args.Value(QStringLiteral("port"))) {
        const int n = ParseInt(QStringLiteral("port"), *port, 1, 65535);
        server = server.section(u',', 0, 0).trimmed() + u',' + QString::number(n);
    }
    return server;
}

// An empty path stays empty, so "not given" is kept. A relative path is resolved against the
// working directory and cleaned: "data/../admin.db" in /home/u gives "/home/u/admin.db".
QString AbsolutePath(const QString& Path, bool Folder) {
    if (Path.isEmpty()) return Path;
    QString p = QDir::cleanPath(QDir::current().absoluteFilePath(Path));
    // With Folder, a trailing slash is added once.
    if (Folder && !p.endsWith(u'/')) p += u'/';
    return p;
}

// Args must hold at least the command word; the chosen handler receives only the words after it.
int Dispatch(const QString& Group, const QStringList& Args, const QList<QPair<QString, TCommand>>& Commands) {
    const QString command = Args.first();
    // The group's commands, one a line, for the shell completion and manuals.
    if (command == QLatin1String("--commands")) {
        for (const auto& entry : Commands) Out(entry.first);
        return 0;
    }
    for (const auto& [name, run] : Commands)
        if (command == name) return run(Args.mid(1));
    // An unknown word is a usage error that names the group, so the message points at the right
    // help text.
    throw TUsageError(
        QStringLiteral("unknown command \"%1 %2\" (see halvard %1 --help)").arg(Group, command));
}

}  // namespace Cli
