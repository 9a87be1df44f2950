/*
 * Holds the eleven log switches as an array of flags, read one by one through THVCommon and
 * written together through StoredSettings under the log switch subkey. Static helpers convert
 * between switch numbers 1 to 11, log category numbers 0 to 10 and their short names or texts;
 * switch N is category N - 1. Apply derives new states from a quick set without touching the
 * store.
 */
#include "LogSwitches.h"

#include "HVCommon.h"
#include "Language.h"
#include "StoredSettings.h"

#include <QList>
#include <QPair>

namespace {

// The categories, under the keys of the console's log switch boxes.
const TTextKey kCategories[TLogSwitches::Count] = {
    {QStringLiteral("L_CB1"), QStringLiteral("HV Service Begin-End Events")},
    {QStringLiteral("L_CB2"), QStringLiteral("DB Sync Admin Info")},
    {QStringLiteral("L_CB3"), QStringLiteral("DB Sync Runtime Info")},
    {QStringLiteral("L_CB4"), QStringLiteral("Folder Sync Admin Info")},
    {QStringLiteral("L_CB5"), QStringLiteral("Folder Sync Runtime Info")},
    {QStringLiteral("L_CB6"), QStringLiteral("File Sync Admin Info")},
    {QStringLiteral("L_CB7"), QStringLiteral("File Sync Runtime Info")},
    {QStringLiteral("L_CB8"), QStringLiteral("Warning")},
    {QStringLiteral("L_CB9"), QStringLiteral("Error")},
    {QStringLiteral("L_CB10"), QStringLiteral("Fault")},
    {QStringLiteral("L_CB11"), QStringLiteral("Debug")},
};

// Indexed by category, 0 to 10, so entry c names switch c + 1; it must keep the order of
// kCategories.
const char* const kCategoryNames[TLogSwitches::Count] = {
    "begin-end",    "db-admin",     "db-runtime", "folder-admin", "folder-runtime", "file-admin",
    "file-runtime", "warning",      "error",      "fault",        "debug",
};

// Switch numbers, so Apply sets slots 7, 8 and 9 of the zero-based array.
constexpr int kWarning = 8, kError = 9, kFault = 10;

}  // namespace

QString TLogSwitches::CategoryName(int C) {
    return C >= 0 && C < Count ? QLatin1String(kCategoryNames[C]) : QString();
}

int TLogSwitches::CategoryOf(const QString& Text) {
    const QString t = Text.trimmed();
    bool ok = false;
    const int n = t.toInt(&ok);
    // A number counts only when it reads back the same: "7" gives 7, but "07" or "+7" go on to the
    // name match and give -1; 11 or more gives -1.
    if (ok && t == QString::number(n)) return n >= 0 && n < Count ? n : -1;
    for (int c = 0; c < Count; ++c)
        if (t.compare(QLatin1String(kCategoryNames[c]), Qt::CaseInsensitive) == 0) return c;
    return -1;
}

QString TLogSwitches::Category(int N) { return CategoryText(N).Default; }

TTextKey TLogSwitches::CategoryText(int N) { return N >= 1 && N <= Count ? kCategories[N - 1] : TTextKey{}; }

TLogSwitches::TStates TLogSwitches::Read() const {
    TStates s{};
    for (int n = 1; n <= Count; ++n)
        s[size_t(n - 1)] = common_.IsLogSwitchOn(n);
    return s;
}

void TLogSwitches::Write(const TStates& States) const {
    QList<QPair<QString, QString>> values;
    // Every write sends all eleven values; for example, switch 3 on gives Log3 = "1", and each
    // switch that is off gives "0".
    for (int n = 1; n <= Count; ++n)
        values.append(
            {QStringLiteral("Log%1").arg(n), States[size_t(n - 1)] ? QStringLiteral("1") : QStringLiteral("0")});
    StoredSettings::Write(common_, THVCommon::LogSetSubkey(), values,
                          QStringLiteral("Error when creating RegTable items."));
}

TLogSwitches::TStates TLogSwitches::Apply(TQuickSet Set, const TStates& Current) {
    TStates s = Current;
    switch (Set) {
    case TQuickSet::Testing: s.fill(true); break;
    case TQuickSet::Running:
        s.fill(false);
        s[kWarning - 1] = s[kError - 1] = s[kFault - 1] = true;
        break;
    case TQuickSet::None: s.fill(false); break;
    case TQuickSet::Current: break;
    }
    return s;
}
