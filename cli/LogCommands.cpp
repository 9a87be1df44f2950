// "halvard log": the eleven log switches Log1 to Log11 of the log switch
// key, which the daemon reads at every tick. Like the console's Write, every
// change stores all eleven values, "1" or "0".
#include "CliSupport.h"

#include <array>

using namespace Cli;

namespace {

const char* const kCategories[11] = {
    "HV Service Begin-End Events",
    "DB Sync Admin Info",
    "DB Sync Runtime Info",
    "Folder Sync Admin Info",
    "Folder Sync Runtime Info",
    "File Sync Admin Info",
    "File Sync Runtime Info",
    "Warning",
    "Error",
    "Fault",
    "Debug",
};

using TSwitches = std::array<bool, 11>;

TSwitches readSwitches() {
    TSwitches s{};
    for (int n = 1; n <= 11; ++n)
        s[size_t(n - 1)] = Common().IsLogSwitchOn(n);
    return s;
}

void writeSwitches(const TSwitches& S) {
    QList<QPair<QString, QString>> values;
    for (int n = 1; n <= 11; ++n)
        values.append({QStringLiteral("Log%1").arg(n), S[size_t(n - 1)] ? QStringLiteral("1") : QStringLiteral("0")});
    WriteSettings(THVCommon::LogSetSubkey(), values, QStringLiteral("Error when creating RegTable items."));
}

void print(const TSwitches& S) {
    QList<QStringList> rows = {{QStringLiteral("Switch"), QStringLiteral("State"), QStringLiteral("Category")}};
    for (int n = 1; n <= 11; ++n)
        rows.append({QStringLiteral("Log%1").arg(n), S[size_t(n - 1)] ? QStringLiteral("on") : QStringLiteral("off"),
                     QLatin1String(kCategories[n - 1])});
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
    TSwitches s = readSwitches();
    for (int n : numbers)
        s[size_t(n - 1)] = On;
    writeSwitches(s);
    print(s);
    return 0;
}

int quickSet(const QStringList& Words) {
    TArgs args(Words, {});
    args.AtMostPositionals(1);
    const int item = ParseCode(QStringLiteral("the quick set"), args.Positional(0, QStringLiteral("the quick set")),
                               {{QStringLiteral("current"), 0},
                                {QStringLiteral("testing"), 1},
                                {QStringLiteral("running"), 2},
                                {QStringLiteral("none"), 3}});
    RequireAppPassword();
    TSwitches s = readSwitches();
    switch (item) {
    case 1: s.fill(true); break;  // Set All when testing
    case 2:                       // Optimized when running
        s.fill(false);
        s[7] = s[8] = s[9] = true;
        break;
    case 3: s.fill(false); break;  // Set None
    default: break;                // (Current Set)
    }
    writeSwitches(s);
    print(s);
    return 0;
}

}  // namespace

int RunLog(const QStringList& Args) {
    const auto show = [](const QStringList& Rest) {
        TArgs(Rest, {}).AtMostPositionals(0);
        print(readSwitches());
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
        text += QStringLiteral("  %1  %2\n").arg(n, 2).arg(QLatin1String(kCategories[n - 1]));
    return text;
}
