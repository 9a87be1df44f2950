// What every command of the halvard tool shares: its argument reader, its
// failures, the terminal (passwords without echo, confirmations), the
// application password check, the admin database connection and the
// all-or-nothing writes of settings and admin rows.
#pragma once

#include "HVCommon.h"
#include "admin/AdminError.h"
#include "db/DbConnection.h"
#include "db/DbTransaction.h"
#include "db/SqlNames.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <stdexcept>

// A failure of a command: one line for stderr and the exit code.
class TCliError : public std::runtime_error {
public:
    explicit TCliError(const QString& Message, int ExitCode = 1)
        : std::runtime_error(Message.toStdString()), message_(Message), exitCode_(ExitCode) {}
    QString Message() const { return message_; }
    int ExitCode() const { return exitCode_; }

private:
    QString message_;
    int exitCode_;
};

// A mistake in the command line itself (exit code 2).
class TUsageError : public TCliError {
public:
    explicit TUsageError(const QString& Message) : TCliError(Message, 2) {}
};

// One option a command accepts.
struct TOptionDef {
    QString Name;  // without the leading "--"
    bool TakesValue;
};

// The arguments of one command: "--name value", "--name=value", flags and
// positional words; "--" ends the options. Unknown options are usage errors.
class TArgs {
public:
    TArgs(const QStringList& Args, const QList<TOptionDef>& Options);

    bool Has(const QString& Name) const;
    // The last value given for Name.
    std::optional<QString> Value(const QString& Name) const;
    QString Value(const QString& Name, const QString& Default) const;
    // Every option in the order given, as (name, value).
    const QList<QPair<QString, QString>>& Ordered() const { return options_; }
    const QStringList& Positionals() const { return positionals_; }
    // The positional at Index; a usage error naming What when it is missing.
    QString Positional(int Index, const QString& What) const;
    // A usage error when more than Count positionals were given.
    void AtMostPositionals(int Count) const;

private:
    QList<QPair<QString, QString>> options_;
    QStringList positionals_;
};

namespace Cli {

// ---- commands of a group
using TCommand = std::function<int(const QStringList&)>;
// Runs the command that the first word of Args names with the words after it.
int Dispatch(const QString& Group, const QStringList& Args, const QList<QPair<QString, TCommand>>& Commands);

// ---- output
void Out(const QString& Line);
// A line on stderr that is not a failure (a note on what was done).
void Note(const QString& Line);
// Text as one line: line breaks of database messages become blanks.
QString OneLine(const QString& Text);
// Rows as aligned columns; the first row is the heading.
void PrintTable(const QList<QStringList>& Rows);

// ---- what list and show commands print: a table for people, or with --json
// the same values (masked alike) as JSON for scripts.
// The option --json of those commands, and whether it was given.
const TOptionDef& JsonOption();
bool WantsJson(const TArgs& Args);
// One value: its text in the table, its JSON value (the text unless given).
struct TCell {
    TCell(const QString& Value) : Text(Value), Json(Value) {}
    TCell(const char* Value) : TCell(QString::fromUtf8(Value)) {}
    TCell(qint64 Value) : Text(QString::number(Value)), Json(Value) {}
    TCell(int Value) : TCell(qint64(Value)) {}
    TCell(const QString& Value, const QJsonValue& AsJson) : Text(Value), Json(AsJson) {}
    QString Text;
    QJsonValue Json;
};
// A column of a list: its heading in the table, its key in JSON. A column
// without a heading is shown in JSON only.
struct TColumn {
    QString Heading;
    QString Key;
};
// A value of a record shown alone: "Heading:  value", or "key": value.
struct TField {
    QString Heading;
    QString Key;
    TCell Value;
};
QJsonArray JsonRows(const QList<TColumn>& Columns, const QList<QList<TCell>>& Rows);
QJsonObject JsonRecord(const QList<TField>& Fields);
// Rows as a table under the headings, or as a JSON array of objects.
void PrintRows(const QList<TColumn>& Columns, const QList<QList<TCell>>& Rows, bool Json);
// A record as "Heading:  value" lines, or as one JSON object.
void PrintRecord(const QList<TField>& Fields, bool Json);
// The one writer of JSON output.
void PrintJson(const QJsonValue& Value);

// ---- the terminal
// True when the process has a controlling terminal to ask on.
bool HasTerminal();
// Asks on the terminal; Echo false hides what is typed. Raises when there is
// no terminal.
QString AskTerminal(const QString& Prompt, bool Echo);
// A line on the terminal (between questions).
void TellTerminal(const QString& Line);
// True when the user answers yes; --yes (Yes) answers without asking. No
// terminal and no --yes is a failure.
void Confirm(const QString& Question, bool Yes);
// One line of standard input, without its line end.
QString ReadStdinLine();
// A secret from the options --ask-password (terminal, no echo) or
// --password-stdin; nothing when neither was given.
std::optional<QString> SecretOption(const TArgs& Args, const QString& Prompt);

// ---- the application password, as the console's login checks it: three
// attempts on the terminal, or HALVARD_APP_PASSWORD for scripts.
void RequireAppPassword();
// The stored digest the password must match; raises BadStoredMessage when
// the stored value is not a number.
qint32 ExpectedDigest(const QString& BadStoredMessage);
// Asks for a password on the terminal until it matches Expected, at most
// three times; then raises TooMany. Retry is said between the attempts.
void AskPasswordOnTerminal(const QString& Prompt, qint32 Expected, const QString& Retry, const QString& TooMany);

// ---- settings
THVCommon& Common();
// Writes Values under Subkey in order; on a failure writes back the values
// already replaced and raises Failure.
void WriteSettings(const QString& Subkey, const QList<QPair<QString, QString>>& Values, const QString& Failure);
// The stored (enciphered) text of a value; raises with the value's name when
// it cannot be enciphered.
QString Encipher(const QString& What, const QString& Plain);
// The plain value of a stored text; raises "<What> is not an enciphered value"
// for a text that is not one.
QString Decipher(const QString& What, const QString& Stored);
// The plain value of an enciphered value of the admin key.
QString DecipherSetting(const QString& Name);

// ---- the admin database
// Opens the admin database that the settings name; CreateMissing lets an
// SQLite admin database file be created.
void OpenAdmin(TDbConnection& Connection, bool CreateMissing = false);

using TTransaction = TDbTransaction;

// ---- values typed by the user
// A code given by name (case-insensitive) or by its number; Names maps each
// name to its code.
int ParseCode(const QString& Option, const QString& Text, const QList<QPair<QString, int>>& Names);
QString CodeName(int Code, const QList<QPair<QString, int>>& Names);
// A whole number in [Min, Max].
int ParseInt(const QString& Option, const QString& Text, int Min, int Max);
// Raises when Text is longer than Max characters (the column's width).
void CheckLength(const QString& Option, const QString& Text, int Max);
// The name rule the daemon applies too.
using SqlNames::IsPlainName;
using SqlNames::IsTableName;
// A database kind by its name or a usual short form ("sqlserver", "pg"):
// "SQL Server", "PostgreSQL", "SQLite" and, when AllowOdbc, "odbc".
QString ParseDbType(const QString& Option, const QString& Text, bool AllowOdbc);
// "host" or "host,port" from --server and --port; Current is the stored server.
QString ServerWithPort(const TArgs& Args, const QString& Current);
// An absolute form of a file or folder path typed relative to the current folder.
QString AbsolutePath(const QString& Path, bool Folder = false);

}  // namespace Cli

// ---- the command groups; each takes the words after the group name
int RunAdmin(const QStringList& Args);
int RunSetting(const QStringList& Args);
int RunConn(const QStringList& Args);
int RunTask(const QStringList& Args);
int RunField(const QStringList& Args);
int RunLog(const QStringList& Args);
int RunPassword(const QStringList& Args);
int RunService(const QStringList& Args);
int RunCrypt(const QStringList& Args);
int RunLanguage(const QStringList& Args);
int RunStatus(const QStringList& Args);
// "admin upgrade": adds the admin tables a database made by an older version lacks.
int AdminUpgrade(const QStringList& Args);
int RunTrack(const QStringList& Args);

// The help text of each group.
QString AdminHelp();
QString SettingHelp();
QString ConnHelp();
QString TaskHelp();
QString FieldHelp();
QString LogHelp();
QString PasswordHelp();
QString ServiceHelp();
QString CryptHelp();
QString LanguageHelp();
QString StatusHelp();
QString TrackHelp();
