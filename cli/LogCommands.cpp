// "halvard log": the eleven log switches Log1 to Log11 of the log switch
// key, which the daemon reads at every tick. Like the console's Write, every
// change stores all eleven values, "1" or "0". Categories are numbered 0 to
// 10 as the log file numbers them (switch LogN is category N - 1).
// "halvard log tail" reads the run log itself.
#include "CliSupport.h"

#include "admin/LogSwitches.h"
#include "admin/RunLogReader.h"

#include <QRegularExpression>
#include <QThread>

#include <cstdio>

using namespace Cli;

namespace {

using TSwitches = TLogSwitches::TStates;

// Builds a new TLogSwitches over Common() on each call, so a read and the write that follows it
// each use their own object.
TLogSwitches switches() { return TLogSwitches(Common()); }

// Prints one row per category, 0 to Count - 1. CategoryName takes the category number, but
// Category takes the switch number c + 1, so category 7 shows as switch "Log8". The State cell
// holds both the text "on"/"off" and the bool, for the table and for JSON.
void print(const TSwitches& S, bool Json = false) {
    QList<QList<TCell>> rows;
    for (int c = 0; c < TLogSwitches::Count; ++c)
        rows.append({c, TLogSwitches::CategoryName(c),
                     TCell(S[size_t(c)] ? QStringLiteral("on") : QStringLiteral("off"), bool(S[size_t(c)])),
                     QStringLiteral("Log%1").arg(c + 1), TLogSwitches::Category(c + 1)});
    // Each header pair gives the column title for the table and the key used in JSON output.
    PrintRows({{QStringLiteral("Category"), QStringLiteral("category")},
               {QStringLiteral("Name"), QStringLiteral("name")},
               {QStringLiteral("State"), QStringLiteral("on")},
               {QStringLiteral("Switch"), QStringLiteral("switch")},
               {QStringLiteral("About"), QStringLiteral("about")}},
              rows, Json);
}

// Lists every category name joined by '|', for the usage error that category() throws.
QString categoryChoices() {
    QStringList names;
    for (int c = 0; c < TLogSwitches::Count; ++c) names << TLogSwitches::CategoryName(c);
    return names.join(u'|');
}

// A category by its number (0 to 10) or name; a usage error otherwise.
int category(const QString& Word) {
    // CategoryOf gives a negative value for a word that is neither a category number nor a name.
    const int c = TLogSwitches::CategoryOf(Word);
    if (c < 0)
        throw TCliError(QStringLiteral("\"%1\" is no log category: give a number from 0 to 10, a name (%2) "
                                         "or a switch Log1 to Log11")
                              .arg(Word, categoryChoices()));
    return c;
}

// The switches named, as indexes 0 to 10: categories by number or name,
// switches as Log1 to Log11; "all" names every one.
QList<int> switchIndexes(const QStringList& Words) {
    // An empty list would change nothing, so it is rejected as a usage error.
    if (Words.isEmpty()) throw TUsageError(QStringLiteral("name the categories (0 to 10) or all"));
    // The regex is static, so it is compiled once. It ignores case, so "LOG3" and "log3" both
    // match.
    static const QRegularExpression switchName(QStringLiteral("^log([0-9]+)$"), QRegularExpression::CaseInsensitiveOption);
    QList<int> indexes;
    for (const QString& w : Words) {
        // "all" adds every index. A word list such as "all 3" adds index 3 twice. That does no
        // harm, because each index is only set to the same value.
        if (w.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
            for (int c = 0; c < TLogSwitches::Count; ++c) indexes << c;
            continue;
        }
        const QRegularExpressionMatch m = switchName.match(w);
        // The switch number must be 1 to 11 and is turned into an index: "log8" gives 7, while
        // "log0" and "log12" fail ParseInt. A word that is not of the LogN form is taken as a
        // category number or name.
        indexes << (m.hasMatch() ? ParseInt(QStringLiteral("the switch number"), m.captured(1), 1, 11) - 1
                                 : category(w));
    }
    return indexes;
}

// The words are parsed before the password is asked, so a bad category fails without a prompt. The
// switches are then read, changed and written back, so the switches not named keep their stored
// values.
int setSwitches(const QStringList& Words, bool On) {
    TArgs args(Words, {});
    const QList<int> indexes = switchIndexes(args.Positionals());
    RequireAppPassword();
    TSwitches s = switches().Read();
    for (int i : indexes)
        s[size_t(i)] = On;
    switches().Write(s);
    print(s);
    return 0;
}

// Accepts one word at most and maps it through ParseCode to a TQuickSet value. Any other word is
// rejected before the password is asked.
int quickSet(const QStringList& Words) {
    TArgs args(Words, {});
    args.AtMostPositionals(1);
    using TQuick = TLogSwitches::TQuickSet;
    const int item = ParseCode(QStringLiteral("the quick set"), args.Positional(0, QStringLiteral("the quick set")),
                               {{QStringLiteral("current"), int(TQuick::Current)},
                                {QStringLiteral("testing"), int(TQuick::Testing)},
                                {QStringLiteral("running"), int(TQuick::Running)},
                                {QStringLiteral("none"), int(TQuick::None)}});
    RequireAppPassword();
    // Apply takes the switches as they are now. For "current" this writes them back unchanged, and
    // for the other sets it replaces them all.
    const TSwitches s = TLogSwitches::Apply(TQuick(item), switches().Read());
    switches().Write(s);
    print(s);
    return 0;
}

// ---- log tail

// Prints the shown entries of Text, at most the last Keep (all for -1).
void printEntries(RunLogReader::TEntries& Entries, const QString& Text, int Keep) {
    // Entries.Of picks the entries of Text for the wanted categories and keeps the last Keep of
    // them. Keep -1 keeps them all.
    for (const QString& e : Entries.Of(Text, Keep)) Out(e);
    // Flushes at once, so followed output shows up without delay even when stdout is a pipe.
    std::fflush(stdout);
}

int logTail(const QStringList& Words) {
    QStringList words = Words;
    // Only an argument that is exactly "-f" becomes "--follow". TArgs is given only long option
    // names.
    words.replaceInStrings(QRegularExpression(QStringLiteral("^-f$")), QStringLiteral("--follow"));
    TArgs args(words, {{QStringLiteral("follow"), false},
                       {QStringLiteral("category"), true},
                       {QStringLiteral("lines"), true}});
    args.AtMostPositionals(0);
    QList<int> wanted;
    // Ordered() returns every --category given, so the option can repeat. Each value is split on
    // commas and empty parts are skipped: "--category 7,,8" gives 7 and 8.
    for (const auto& [name, value] : args.Ordered())
        if (name == QLatin1String("category"))
            for (const QString& w : value.split(u',', Qt::SkipEmptyParts)) wanted << category(w);
    // The default is 20 and the range is 0 to 1000000.
    const int keep = ParseInt(QStringLiteral("lines"), args.Value(QStringLiteral("lines"), QStringLiteral("20")), 0, 1000000);
    const bool follow = args.Has(QStringLiteral("follow"));

    RunLogReader::TEntries entries(wanted);
    RunLogReader::TFollower log(Common().ReadLogFolder());
    // When following, a missing file is not an error; the loop below waits for it to appear.
    if (log.Exists()) {
        printEntries(entries, log.ReadMore(!follow), keep);
    } else if (!follow) {
        throw TCliError(QStringLiteral("there is no run log of today (%1); are the log switches on? "
                                       "(halvard log show)")
                            .arg(log.FileName()));
    }
    if (!follow) return 0;
    // Follows the file, and the next day's once the daemon starts writing it;
    // a line is printed once it is complete.
    for (;;) {
        // Polls every 500 ms and prints every new entry (Keep -1). The loop never returns; it ends
        // only when the process is stopped.
        QThread::msleep(500);
        printEntries(entries, log.ReadMore(), -1);
    }
}

}  // namespace

int RunLog(const QStringList& Args) {
    // "show" reads the switches without the application password. It is the only subcommand here
    // that takes --json.
    const auto show = [](const QStringList& Rest) {
        const TArgs args(Rest, {JsonOption()});
        args.AtMostPositionals(0);
        print(switches().Read(), WantsJson(args));
        return 0;
    };
    // Dispatch picks the handler by the first word and passes it the remaining words.
    return Dispatch(QStringLiteral("log"), Args,
                    {{QStringLiteral("show"), show},
                     {QStringLiteral("on"), [](const QStringList& Rest) { return setSwitches(Rest, true); }},
                     {QStringLiteral("off"), [](const QStringList& Rest) { return setSwitches(Rest, false); }},
                     {QStringLiteral("quick"), quickSet},
                     {QStringLiteral("tail"), logTail}});
}

QString LogHelp() {
    QString text = QStringLiteral("Usage: halvard log <command>\n"
                                  "\n"
                                  "The daemon's run log switches; it reads them at every tick.\n"
                                  "\n"
                                  "Categories are numbered 0 to 10, as in the second column of the log file;\n"
                                  "category N is switched by the stored value Log(N+1).\n"
                                  "\n"
                                  "  show [--json]          the eleven switches\n"
                                  "  on C... | all          switch categories on (numbers 0 to 10, names, or Log1..Log11)\n"
                                  "  off C... | all         switch categories off\n"
                                  "  quick testing          Set All when testing: all on\n"
                                  "  quick running          Optimized when running: only 7, 8 and 9 (warnings,\n"
                                  "                         errors, faults) on\n"
                                  "  quick none             Set None: all off\n"
                                  "  quick current          as they are (writes them back unchanged)\n"
                                  "  tail [-f] [--category C[,C...]] [--lines N]\n"
                                  "                         the last N entries (default 20) of today's run log with\n"
                                  "                         category names; -f follows it; --category keeps only\n"
                                  "                         those categories (repeatable)\n"
                                  "\n"
                                  "Categories:\n");
    // Adds one line per category: the number right-aligned in two columns, the name padded to 16
    // characters, then the text for switch c + 1.
    for (int c = 0; c < TLogSwitches::Count; ++c)
        text += QStringLiteral("  %1  %2%3\n")
                    .arg(c, 2)
                    .arg(TLogSwitches::CategoryName(c).leftJustified(16), TLogSwitches::Category(c + 1));
    return text;
}
