/*
 * Builds the table of admin settings once and serves lookups and numeric reads from it. The
 * helpers number and text build the table's entries. All keeps the entries in a function-local
 * static, Find searches them by name, and Number reads the stored text through THVCommon and falls
 * back to the entry's default for any value outside its range.
 */
#include "AdminSettings.h"

#include "HVCommon.h"

namespace AdminSettings {

namespace {

// A number entry keeps its default both as an int and as its text, e.g. Default 20 gives
// DefaultText "20".
TSetting number(const char* Name, int Min, int Max, int Default, const char* Unit, const char* About) {
    return {QLatin1String(Name), TKind::Number,         Min, Max, Default, QString::number(Default),
            QLatin1String(Unit), QString::fromUtf8(About)};
}

// A text entry has no range or numeric default: Min, Max and Default are 0, and DefaultText is
// only what is shown.
TSetting text(const char* Name, TKind Kind, const char* Default, const char* About) {
    return {QLatin1String(Name), Kind, 0, 0, 0, QString::fromUtf8(Default), QString(), QString::fromUtf8(About)};
}

}  // namespace

const QList<TSetting>& All() {
    // The static is built on the first call and shared afterwards, so the pointers Find returns
    // stay valid for the rest of the program.
    static const QList<TSetting> all = {
        number("DelayBetweenRecord", 0, 3600000, 20, "ms",
               "pause after each source row of a table task, ms (read at daemon start)"),
        number("DelayAfterAction", 0, 3600000, 20, "ms", "pause after each connect and disconnect, ms (read at daemon start)"),
        number("BatchRows", 1, 1000000, 1000, "rows", "most source rows a table task commits at once (read at daemon start)"),
        number("BatchBytes", 65536, 2147483647, 16777216, "bytes",
               "most bytes of values a table task holds in one batch; a larger row goes alone (read at daemon start)"),
        number("BatchMillis", 0, 3600000, 1000, "ms",
               "longest a table task holds one destination transaction, ms (read at daemon start)"),
        number("LoginTimeout", 1, 3600, 15, "seconds", "seconds a database connection attempt may take"),
        text("LogFolder", TKind::Folder, "the daemon's folder; /var/log/halvard when installed",
             "folder of the dated run log files"),
        text("WorkFolder", TKind::Folder, "/var/lib/halvard or a private temporary folder",
             "folder where folder and file tasks pack their archives"),
        {QStringLiteral("OrgMode"), TKind::Flag, 0, 1, 0, QStringLiteral("0"), QString(),
         QStringLiteral("1 = organisation mode (read at daemon start)")},
        text("EdtHVOrgTab", TKind::Name, "HVOrg", "organisation table"),
        text("EdtHVFldOrgID", TKind::Name, "dwbm", "its organisation code column"),
        text("EdtHVFldUpOrgID", TKind::Name, "sjbm", "its superior code column"),
        text("EdtHVSysConstTab", TKind::Name, "HVSysConst", "constants table of the admin database"),
        number("RunHistoryDays", 1, 3650, 30, "days", "days of task runs kept in HV_TaskRuns (halvard status)"),
        text("ArchivePassword", TKind::Secret, "the installation's own",
             "password of the folder and file archives (stored enciphered)"),
    };
    return all;
}

// A linear scan returns the first entry whose name matches in any letter case, so "batchrows"
// finds BatchRows.
const TSetting* Find(const QString& Name) {
    for (const TSetting& s : All())
        if (s.Name.compare(Name, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

// An unknown name reads as 0, not as some default.
int Number(const THVCommon& Common, const QString& Name) {
    const TSetting* s = Find(Name);
    if (!s) return 0;
    bool ok = false;
    // The lookup uses the table's spelling s->Name. Parsing as 64-bit lets "3000000000" fail the
    // range check, and BatchRows "0" (below Min 1) reads as 1000.
    const qint64 n = Common.ReadSetting(THVCommon::AdminSubkey(), s->Name).trimmed().toLongLong(&ok);
    // A value halvard would refuse (set by hand) reads as the default.
    return ok && n >= s->Min && n <= s->Max ? int(n) : s->Default;
}

}  // namespace AdminSettings
