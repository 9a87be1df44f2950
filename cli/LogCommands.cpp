// "halvard log": the eleven log switches Log1 to Log11 of the log switch
// key, which the daemon reads at every tick. Like the console's Write, every
// change stores all eleven values, "1" or "0".
#include "CliSupport.h"

#include "admin/LogSwitches.h"

using namespace Cli;

namespace {

using TSwitches = TLogSwitches::TStates;

TLogSwitches switches() { return TLogSwitches(Common()); }

void print(const TSwitches& S) {
    QList<QStringList> rows = {{QStringLiteral("Switch"), QStringLiteral("State"), QStringLiteral("Category")}};
    for (int n = 1; n <= 11; ++n)
        rows.append({QStringLiteral("Log%1").arg(n), S[size_t(n - 1)] ? QStringLiteral("on") : QStringLiteral("off"),
                     TLogSwitches::Category(n)});
    PrintTable(rows);
}

// The switch numbers named; "all" names every one.
QList<int> switchNumbers(const QStringList& Words) {
    if (Words.isEmpty()) throw TUsageError(QStringLiteral("name the switches (1 to 11) or all"));
    QList<int> numbers;
    for (const QString& w : Words) {
        if (w.compare(QLatin1String("all"), Qt::CaseInsensitive) == 0) {
            for (int n = 1; n <= 11; ++n)
                numbers << n;
            continue;
        }
        QString t = w;
        if (t.startsWith(QLatin1String("log"), Qt::CaseInsensitive)) t = t.mid(3);
        numbers << ParseInt(QStringLiteral("the switch number"), t, 1, 11);
    }
    return numbers;
}

int setSwitches(const QStringList& Words, bool On) {
    TArgs args(Words, {});
    const QList<int> numbers = switchNumbers(args.Positionals());
    RequireAppPassword();
    TSwitches s = switches().Read();
    for (int n : numbers)
        s[size_t(n - 1)] = On;
    switches().Write(s);
    print(s);
    return 0;
}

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
    const TSwitches s = TLogSwitches::Apply(TQuick(item), switches().Read());
    switches().Write(s);
    print(s);
    return 0;
}

}  // namespace

int RunLog(const QStringList& Args) {
    const auto show = [](const QStringList& Rest) {
        TArgs(Rest, {}).AtMostPositionals(0);
        print(switches().Read());
        return 0;
    };
    return Dispatch(QStringLiteral("log"), Args,
                    {{QStringLiteral("show"), show},
                     {QStringLiteral("on"), [](const QStringList& Rest) { return setSwitches(Rest, true); }},
                     {QStringLiteral("off"), [](const QStringList& Rest) { return setSwitches(Rest, false); }},
                     {QStringLiteral("quick"), quickSet}});
}

QString LogHelp() {
    QString text = QStringLiteral("Usage: halvard log <command>\n"
                                  "\n"
                                  "The daemon's run log switches; it reads them at every tick.\n"
                                  "\n"
                                  "  show                   the eleven switches\n"
                                  "  on N... | all          switch categories on (numbers 1 to 11)\n"
                                  "  off N... | all         switch categories off\n"
                                  "  quick testing          Set All when testing: all on\n"
                                  "  quick running          Optimized when running: only 8, 9 and 10 (warnings,\n"
                                  "                         errors, faults) on\n"
                                  "  quick none             Set None: all off\n"
                                  "\n"
                                  "Categories:\n");
    for (int n = 1; n <= 11; ++n)
        text += QStringLiteral("  %1  %2\n").arg(n, 2).arg(TLogSwitches::Category(n));
    return text;
}
