// "halvard track": prepares a whole source database for change-based sync
// (tracking objects and the tasks that carry the changes), as the console's
// automatic task creation does, and runs the recorded drop script.
#include "CliSupport.h"

#include "AdminSchema.h"
#include "admin/AutoTaskCreation.h"

#include <QDir>

using namespace Cli;

namespace {

const QList<QPair<QString, int>> kModes = {{QStringLiteral("table"), TAutoTaskOptions::TableMode},
                                           {QStringLiteral("column"), TAutoTaskOptions::ColumnMode}};
const QList<QPair<QString, int>> kDirections = {{QStringLiteral("outward"), 0}, {QStringLiteral("inward"), 1}};
const QList<QPair<QString, int>> kCycles = {
    {QStringLiteral("periodic"), 0}, {QStringLiteral("daily"), 1}, {QStringLiteral("once"), 2}};

const QList<TOptionDef> kSourceOptions = {{QStringLiteral("local"), true},
                                          {QStringLiteral("remote"), true},
                                          {QStringLiteral("direction"), true},
                                          {QStringLiteral("folder"), true}};

// The folder of the script files and run logs.
QString folderOf(const TArgs& Args) {
    const QString folder = AbsolutePath(Args.Value(QStringLiteral("folder"), QStringLiteral(".")), true);
    return folder.endsWith(u'/') ? folder.chopped(1) : folder;
}

// The remembered options with the command line's choices over them.
TAutoTaskOptions optionsOf(const TArgs& Args) {
    TAutoTaskOptions o = TAutoTaskOptions::Remembered(Common());
    o.LocalName = Args.Value(QStringLiteral("local"), QString());
    o.RemoteName = Args.Value(QStringLiteral("remote"), QString());
    if (const auto v = Args.Value(QStringLiteral("direction"))) o.ExecDirect = ParseCode(QStringLiteral("direction"), *v, kDirections);
    if (o.ExecDirect != 0 && o.ExecDirect != 1) o.ExecDirect = 0;
    const bool outward = o.ExecDirect == 0;
    if ((outward ? o.LocalName : o.RemoteName).trimmed().isEmpty())
        throw TUsageError(outward ? QStringLiteral("--local is missing (the source of outward tasks)")
                                  : QStringLiteral("--remote is missing (the source of inward tasks)"));
    return o;
}

int trackPrepare(const QStringList& Words) {
    TArgs args(Words, kSourceOptions + QList<TOptionDef>{{QStringLiteral("table"), true},
                                                         {QStringLiteral("dry-run"), false},
                                                         {QStringLiteral("mode"), true},
                                                         {QStringLiteral("prefix"), true},
                                                         {QStringLiteral("suffix"), true},
                                                         {QStringLiteral("cycle"), true},
                                                         {QStringLiteral("every"), true},
                                                         {QStringLiteral("not-synced"), false},
                                                         {QStringLiteral("identity-insert"), false},
                                                         {QStringLiteral("no-log"), false}});
    args.AtMostPositionals(0);
    TAutoTaskOptions o = optionsOf(args);
    if (o.RemoteName.trimmed().isEmpty() || o.LocalName.trimmed().isEmpty())
        throw TUsageError(QStringLiteral("give --local and --remote: the tasks name both"));
    if (const auto v = args.Value(QStringLiteral("mode"))) o.ExecMode = ParseCode(QStringLiteral("mode"), *v, kModes);
    if (const auto v = args.Value(QStringLiteral("cycle"))) o.ExecCycle = ParseCode(QStringLiteral("cycle"), *v, kCycles);
    if (const auto v = args.Value(QStringLiteral("every"))) o.Details = *v;
    if (const auto v = args.Value(QStringLiteral("prefix"))) o.Prefix = *v;
    if (const auto v = args.Value(QStringLiteral("suffix"))) o.Postfix = *v;
    o.Synced = !args.Has(QStringLiteral("not-synced"));
    o.SQLSetIdentityInsertOn = args.Has(QStringLiteral("identity-insert"));
    o.WrLog = !args.Has(QStringLiteral("no-log"));
    const bool dryRun = args.Has(QStringLiteral("dry-run"));
    o.WrSQL = true;
    o.ExecSQL = !dryRun;
    QStringList only;
    for (const auto& [name, value] : args.Ordered())
        if (name == QLatin1String("table")) only << value;
    RequireAppPassword();
    TAutoTaskCreator::Check(o);
    const QString folder = folderOf(args);

    TDbConnection admin;
    OpenAdmin(admin);
    TAutoTaskCreator creator(admin, Common(), folder);
    creator.MakeScriptFolder();
    creator.OpenSource(o);
    QStringList tables = creator.SourceTables();
    if (!only.isEmpty()) {
        QStringList chosen;
        for (const QString& t : only) {
            const auto it = std::find_if(tables.cbegin(), tables.cend(),
                                         [&](const QString& n) { return n.compare(t, Qt::CaseInsensitive) == 0; });
            if (it == tables.cend())
                throw TCliError(QStringLiteral("the source has no table \"%1\"; nothing was changed").arg(t));
            chosen << *it;
        }
        tables = chosen;
    }
    // A table whose key may hold NULL is refused before anything is made;
    // a run over the whole database goes on without it.
    QStringList skipped;
    for (auto it = tables.begin(); it != tables.end();) {
        const QString problem = creator.Bypassed(*it) ? QString() : creator.KeyProblem(*it);
        if (problem.isEmpty()) {
            ++it;
            continue;
        }
        if (!only.isEmpty()) throw TCliError(QStringLiteral("table %1: %2; nothing was changed").arg(*it, problem));
        skipped << QStringLiteral("skipped %1 (%2)").arg(*it, problem);
        it = tables.erase(it);
    }
    if (!dryRun) o.Remember(Common());
    creator.EmptyScriptFiles();
    const QList<TCreatedTask> created = creator.Prepare(o, tables);

    for (const QString& t : tables)
        Out(creator.Bypassed(t) ? QStringLiteral("skipped %1 (the system's own)").arg(t)
                                : QStringLiteral("%1 %2").arg(dryRun ? QStringLiteral("scripted") : QStringLiteral("prepared"), t));
    for (const QString& s : skipped) Out(s);
    if (!created.isEmpty()) {
        QList<QStringList> rows = {{QStringLiteral("Task"), QStringLiteral("Name"), QStringLiteral("Table")}};
        for (const TCreatedTask& c : created) rows.append({QString::number(c.Idx), c.Name, c.Table});
        PrintTable(rows);
    }
    for (const TCreatedTask& c : created)
        if (c.Replaced)
            Note(QStringLiteral("task %1 (%2) was already there and is renewed: same number, new values and field rows")
                     .arg(c.Idx)
                     .arg(c.Name));
    for (const TCreatedTask& c : created)
        if (!c.HasKey)
            Note(QStringLiteral("task %1 (%2) has no key column (%3 has no primary key) and is not run until it has "
                                "one: halvard field add %1 --key COLUMN:TYPE")
                     .arg(c.Idx)
                     .arg(c.Name, c.Table));
    Note(QStringLiteral("scripts: %1 and %2").arg(creator.DropScriptFile(), creator.CreateScriptFile()));
    return 0;
}

int trackDrop(const QStringList& Words) {
    TArgs args(Words, kSourceOptions);
    args.AtMostPositionals(0);
    TAutoTaskOptions o = optionsOf(args);
    RequireAppPassword();
    const QString folder = folderOf(args);
    TDbConnection admin;
    OpenAdmin(admin);
    TAutoTaskCreator creator(admin, Common(), folder);
    creator.OpenSource(o);
    if (!creator.RunDropScript())
        throw TCliError(QStringLiteral("there is no drop script %1; nothing was changed").arg(creator.DropScriptFile()));
    Out(QStringLiteral("ran %1").arg(creator.DropScriptFile()));
    return 0;
}

}  // namespace

int RunTrack(const QStringList& Args) {
    return Dispatch(QStringLiteral("track"), Args,
                    {{QStringLiteral("prepare"), trackPrepare}, {QStringLiteral("drop"), trackDrop}});
}

QString TrackHelp() {
    return QStringLiteral(
        "Usage: halvard track <command> [options]\n"
        "\n"
        "Prepares a whole source database (SQL Server, PostgreSQL or SQLite) for change-based\n"
        "sync: for every table a copy of its deleted rows and its trigger, and either a flag\n"
        "column with its trigger and a view of the flagged rows (column mode) or a copy of its\n"
        "changed rows with its trigger (table mode); then the table tasks that carry the\n"
        "changes. Tables whose names begin with HV are the system's own and are skipped.\n"
        "Every statement is recorded in FOLDER/TaskScript/DropAll.SQL and CreateAll.SQL.\n"
        "\n"
        "  prepare --local NAME --remote NAME [options]\n"
        "      --table T            only this table (repeatable)\n"
        "      --dry-run            only write the two script files; change nothing\n"
        "      --mode column|table  how changes are tracked (column)\n"
        "      --direction outward|inward   outward reads the local connection (outward)\n"
        "      --cycle periodic|daily|once  --every N   the tasks' schedule (periodic, 1)\n"
        "      --prefix P --suffix S  the names' parts (A, empty)\n"
        "      --not-synced         send the existing rows too (default: the destination\n"
        "                           already holds them, so only later changes are sent)\n"
        "      --identity-insert    the change tasks insert explicit identity values\n"
        "      --no-log             no run log FOLDER/HvAtc<date>.log\n"
        "  drop --local NAME [--direction outward] | --remote NAME --direction inward\n"
        "      runs FOLDER/TaskScript/DropAll.SQL on the source as one transaction\n"
        "\n"
        "  --folder DIR             where TaskScript/ and the run logs are (the current folder)\n"
        "\n"
        "Options not given are those of the last preparation (settings key ATD).\n"
        "Task names are unique: a task of a name that is already there is renewed in\n"
        "place (its number and pause kept, its values and field rows new).\n"
        "A table without a primary key gets tasks without key columns, which the daemon does\n"
        "not run until a key column is set.\n");
}
