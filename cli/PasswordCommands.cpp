// "halvard password change": replaces the application password's digest,
// asking the current password first, as the console's password dialog does.
// "halvard crypt": the password cipher's stored forms, for values an
// administrator writes into the settings store by hand.
#include "CliSupport.h"

#include "CipherKeys.h"
#include "Tool.h"
#include "admin/AdminError.h"
#include "admin/AppPassword.h"
#include "admin/CipherRekey.h"

#include <unistd.h>

using namespace Cli;

namespace {

void checkCurrentPassword() {
    // Reads the stored digest first. The given text is used as the error when that digest cannot
    // be used.
    const qint32 expected = ExpectedDigest(QStringLiteral("Invalid Password in RegTable. Exit."));
    // When HALVARD_APP_PASSWORD is set, it is the only source: a wrong value fails at once and
    // never falls back to the terminal.
    if (qEnvironmentVariableIsSet("HALVARD_APP_PASSWORD")) {
        if (TAppPassword::Matches(qEnvironmentVariable("HALVARD_APP_PASSWORD"), expected)) return;
        throw TCliError(QStringLiteral("You've provided a bad Password (HALVARD_APP_PASSWORD); nothing was changed"));
    }
    if (!HasTerminal())
        throw TCliError(
            QStringLiteral("the current password is asked on the terminal, or taken from HALVARD_APP_PASSWORD; "
                           "nothing was changed"));
    // Asks on the terminal with retries. The last message is used when every attempt fails.
    AskPasswordOnTerminal(QStringLiteral("Old Pwd: "), expected, QStringLiteral("You've provided a bad Password. Retry."),
                          QStringLiteral("Bad Password 3 times. Exit."));
}

QString newPassword() {
    // A password from HALVARD_NEW_APP_PASSWORD is used as given, with no confirmation. Only the
    // terminal path asks for it twice.
    if (qEnvironmentVariableIsSet("HALVARD_NEW_APP_PASSWORD")) return qEnvironmentVariable("HALVARD_NEW_APP_PASSWORD");
    if (!HasTerminal())
        throw TCliError(
            QStringLiteral("the new password is asked on the terminal, or taken from HALVARD_NEW_APP_PASSWORD; "
                           "nothing was changed"));
    const QString first = AskTerminal(QStringLiteral("New Pwd: "), false);
    const QString again = AskTerminal(QStringLiteral("ReEnter: "), false);
    // The two entries must match exactly. A mismatch throws before anything is stored.
    if (first != again) throw TCliError(QStringLiteral("Input Error, [New Pwd]<>[ReEnter]. Nothing was changed."));
    return first;
}

int passwordChange(const QStringList& Words) {
    TArgs(Words, {}).AtMostPositionals(0);
    // The current password is checked before the new one is asked, so a wrong old password never
    // reaches Change.
    checkCurrentPassword();
    TAppPassword(Common()).Change(newPassword());
    Out(QStringLiteral("Password Changed."));
    return 0;
}

// The value to work on: the argument, else typed on the terminal without
// echo, else the first line of standard input.
QString inputValue(const TArgs& Args, const QString& Prompt) {
    // More than one positional argument is an error. A value given on the command line wins over
    // stdin.
    Args.AtMostPositionals(1);
    if (!Args.Positionals().isEmpty()) return Args.Positionals().first();
    // Only an interactive stdin gets a prompt. Piped input gives its first line instead.
    if (::isatty(STDIN_FILENO)) return AskTerminal(Prompt, false);
    return ReadStdinLine();
}

int cryptRekey(const QStringList& Words) {
    const TArgs args(Words, {{QStringLiteral("from"), true}});
    args.AtMostPositionals(0);
    RequireAppPassword();
    // Stays empty without --from; Run then gets no key file.
    std::optional<TCipherKeys> wanted;
    if (args.Has(QStringLiteral("from"))) {
        try {
            // The key file is read before Run, so a file that is missing or cannot be used stops
            // the command with "Nothing was changed" added to the cipher's own message.
            wanted = CipherKeys::ReadFile(AbsolutePath(args.Value(QStringLiteral("from"), QString())));
        } catch (const TCipherError& e) {
            throw TCliError(QString::fromUtf8(e.what()) + QStringLiteral(" Nothing was changed."));
        }
    }
    // The result reports how many admin values, connection records and constants were enciphered
    // anew, and where the keys are.
    const TCipherRekey::TResult r = TCipherRekey(Common()).Run(wanted);
    Out(QStringLiteral("The cipher key was changed: %1 admin values, %2 connection records and %3 constants were "
                       "enciphered anew; the keys are in %4.")
            .arg(r.Settings)
            .arg(r.Connections)
            .arg(r.Constants)
            .arg(r.KeyFile));
    // When the result reports no admin database, a note says that only the settings were
    // enciphered anew.
    if (!r.AdminDatabase) Note(QStringLiteral("No admin database is configured: only the settings were enciphered anew."));
    return 0;
}

}  // namespace

int RunPassword(const QStringList& Args) {
    // "change" is the only subcommand.
    return Dispatch(QStringLiteral("password"), Args, {{QStringLiteral("change"), passwordChange}});
}

QString PasswordHelp() {
    return QStringLiteral("Usage: halvard password change\n"
                          "\n"
                          "  change    change the application password\n"
                          "\n"
                          "Changes the application password that the console, the assistant and this\n"
                          "tool ask for. Only its digest is stored. The current password is asked on\n"
                          "the terminal (three attempts), the new one twice. Scripts give them in\n"
                          "HALVARD_APP_PASSWORD and HALVARD_NEW_APP_PASSWORD.\n"
                          "A fresh installation has the empty password.\n");
}

int RunCrypt(const QStringList& Args) {
    // Enciphering needs no application password, because it produces only the stored form of a
    // value.
    const auto encipher = [](const QStringList& Rest) {
        Out(Encipher(QStringLiteral("The value"), inputValue(TArgs(Rest, {}), QStringLiteral("Value: "))));
        return 0;
    };
    const auto digest = [](const QStringList& Rest) {
        const QString value = inputValue(TArgs(Rest, {}), QStringLiteral("Value: "));
        try {
            // DesMac works on the UTF-8 bytes of the value. Its cipher errors become CLI errors.
            Out(QString::number(TTool::DesMac(value.toUtf8())));
        } catch (const TCipherError& e) {
            throw TCliError(QString::fromUtf8(e.what()));
        }
        return 0;
    };
    const auto decipher = [](const QStringList& Rest) {
        const TArgs args(Rest, {});
        args.AtMostPositionals(1);
        // The plain value is a secret.
        RequireAppPassword();
        // The input is trimmed, so spaces or a line end around pasted text do not reach Decipher.
        Out(Decipher(QStringLiteral("the text"), inputValue(args, QStringLiteral("Enciphered text: ")).trimmed()));
        return 0;
    };
    return Dispatch(QStringLiteral("crypt"), Args,
                    {{QStringLiteral("encipher"), encipher},
                     {QStringLiteral("digest"), digest},
                     {QStringLiteral("decipher"), decipher},
                     {QStringLiteral("rekey"), cryptRekey}});
}

QString CryptHelp() {
    return QStringLiteral("Usage: halvard crypt encipher|decipher|digest [VALUE]\n"
                          "       halvard crypt rekey [--from KEYFILE]\n"
                          "\n"
                          "The stored forms of secrets, for settings written by hand:\n"
                          "  encipher [VALUE]   the enciphered text of a value (as MachineName, DBName,\n"
                          "                     DBUser, DBPassword, DBLogin, ArchivePassword are stored)\n"
                          "  decipher [TEXT]    the plain value of an enciphered text (asks for the\n"
                          "                     application password first)\n"
                          "  digest [VALUE]     the password digest of a value (as AppPassword is stored)\n"
                          "Without VALUE it is asked on the terminal without echo, or read from the\n"
                          "first line of standard input. A value on the command line is visible to\n"
                          "other users of the machine; prefer standard input for secrets.\n"
                          "\n"
                          "  rekey [--from KEYFILE]\n"
                          "                     changes the cipher key: a new random one, or the one of\n"
                          "                     KEYFILE (a key file copied from another host of the same\n"
                          "                     admin database). Every stored value (the admin values and\n"
                          "                     every connection record of the admin database) is\n"
                          "                     enciphered anew in one step that completes or changes\n"
                          "                     nothing; the keys go to their own file, 0600, beside the\n"
                          "                     settings store (cipher.keys; HALVARD_KEYFILE names\n"
                          "                     another). Asks for the application password. Should it be\n"
                          "                     cut short, run it again: it finishes the change. A running\n"
                          "                     daemon takes the new keys at its next tick. The digest\n"
                          "                     keys stay: the stored password digests depend on them.\n");
}
