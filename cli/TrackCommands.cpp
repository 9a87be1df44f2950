// "halvard track": prepares a whole source database for change-based sync
// (tracking objects and the tasks that carry the changes), as the console's
// automatic task creation does, and runs the recorded drop script.
#include "CliSupport.h"

#include "AdminSchema.h"
#include "admin/AutoTaskCreation.h"
#include "db/DbQuery.h"
#include "db/SqlDialect.h"

#include <QDir>

#include <numeric>

using namespace Cli;

namespace {

// Each list pairs a word the command line accepts with the code stored in the options, and
// ParseCode is handed the list that belongs to the option being read.
const QList<QPair<QString, int>> kModes = {{QStringLiteral("table"), TAutoTaskOptions::TableMode},
                                           {QStringLiteral("column"), TAutoTaskOptions::ColumnMode}};
const QList<QPair<QString, int>> kDirections = {{QStringLiteral("outward"), AdminSchema::ExecDirects::Outward},
                                                {QStringLiteral("inward"), AdminSchema::ExecDirects::Inward}};
// These codes are only compared with 1 below: "stop" sets StopOnConflict and "source" clears it.
const QList<QPair<QString, int>> kConflictRules = {{QStringLiteral("source"), 0}, {QStringLiteral("stop"), 1}};
// The cycle code goes into ExecCycle as it stands: periodic 0, daily 1, once 2.
const QList<QPair<QString, int>> kCycles = {
    {QStringLiteral("periodic"), 0}, {QStringLiteral("daily"), 1}, {QStringLiteral("once"), 2}};

// The exit code of a preparation that made every table it could but
// skipped some (1 is a failure, 2 a mistake in the command line).
constexpr int kSomeSkipped = 3;

// Each of these options takes a value, and both subcommands accept them. The flags added later are
// declared with false and read with Has.
const QList<TOptionDef> kSourceOptions = {{QStringLiteral("local"), true},
                                          {QStringLiteral("remote"), true},
                                          {QStringLiteral("direction"), true},
                                          {QStringLiteral("folder"), true}};

// The folder of the script files and run logs.
QString folderOf(const TArgs& Args) {
    // Without --folder the current folder is used. Either way, AbsolutePath makes the folder
    // absolute.
    const QString folder = AbsolutePath(Args.Value(QStringLiteral("folder"), QStringLiteral(".")), true);
    // A trailing slash is dropped, so "/data/" becomes "/data", while "/data" is returned as it
    // is.
    return folder.endsWith(u'/') ? folder.chopped(1) : folder;
}

// The remembered options with the command line's choices over them.
TAutoTaskOptions optionsOf(const TArgs& Args) {
    // The run starts from the options of the last preparation, so whatever the command line leaves
    // out keeps its stored value. The two connection names are always overwritten, with an empty
    // string when they are not given.
    TAutoTaskOptions o = TAutoTaskOptions::Remembered(Common());
    o.LocalName = Args.Value(QStringLiteral("local"), QString());
    o.RemoteName = Args.Value(QStringLiteral("remote"), QString());
    if (const auto v = Args.Value(QStringLiteral("direction"))) o.ExecDirect = ParseCode(QStringLiteral("direction"), *v, kDirections);
    using namespace AdminSchema;
    // A stored direction that is neither outward nor inward falls back to outward, so the check
    // below always sees one of the two.
    if (o.ExecDirect != ExecDirects::Outward && o.ExecDirect != ExecDirects::Inward)
        o.ExecDirect = ExecDirects::Outward;
    // The source is the local connection for outward tasks and the remote one for inward tasks.
    // Only the source's name is required here, so drop works with one name, and prepare asks for
    // the other itself.
    const bool outward = o.ExecDirect == ExecDirects::Outward;
    // Because of trimmed(), a name made only of blanks counts as missing.
    if ((outward ? o.LocalName : o.RemoteName).trimmed().isEmpty())
        throw TUsageError(outward ? QStringLiteral("--local is missing (the source of outward tasks)")
                                  : QStringLiteral("--remote is missing (the source of inward tasks)"));
    return o;
}

// An SQLite source in its default rollback journal keeps the shop's programs
// from committing while the daemon reads a batch; WAL mode does not.
void noteJournalMode(TDbConnection& Source) {
    // Only an open SQLite source is asked. Any other dialect, or a closed connection, returns
    // without a note.
    if (!Source.IsOpen() || Source.Dialect()->DialectKind() != SqlDialect::Kind::Sqlite) return;
    try {
        TDbQuery q(&Source);
        q.SetSql(QStringLiteral("PRAGMA journal_mode"));
        q.Open();
        const QString mode = q.FieldAsString(QStringLiteral("journal_mode"));
        // The comparison ignores case, so "WAL" also passes silently. Any other mode, such as
        // delete, is named in the note.
        if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0) return;
        Note(QStringLiteral("the source database is not in WAL mode (journal mode %1): while the daemon reads a "
                            "batch, the shop's programs wait to commit; PRAGMA journal_mode=WAL lets them write "
                            "meanwhile")
                 .arg(mode));
    } catch (const TDbError&) {
        // Only a hint: a source that does not answer was reported above.
    }
}

// Merges the stored options with the command line, picks the tables, and lets TAutoTaskCreator
// write the scripts and make the tasks; unless --dry-run is given, it also executes the scripts.
// It then reports each table. It returns 0 when Skipped() is empty and kSomeSkipped otherwise. A
// usage mistake or an unknown --table name leaves by exception before the options are remembered
// or the script files emptied.
int trackPrepare(const QStringList& Words) {
    TArgs args(Words, kSourceOptions + QList<TOptionDef>{{QStringLiteral("table"), true},
                                                         {QStringLiteral("dry-run"), false},
                                                         {QStringLiteral("mode"), true},
                                                         {QStringLiteral("prefix"), true},
                                                         {QStringLiteral("suffix"), true},
                                                         {QStringLiteral("cycle"), true},
                                                         {QStringLiteral("every"), true},
                                                         {QStringLiteral("not-synced"), false},
                                                         {QStringLiteral("conflicts"), true},
                                                         {QStringLiteral("identity-insert"), false},
                                                         {QStringLiteral("no-log"), false}});
    // No positional words are accepted, only options.
    args.AtMostPositionals(0);
    TAutoTaskOptions o = optionsOf(args);
    // optionsOf required only the source's name, but the tasks name both connections, so prepare
    // demands both.
    if (o.RemoteName.trimmed().isEmpty() || o.LocalName.trimmed().isEmpty())
        throw TUsageError(QStringLiteral("give --local and --remote: the tasks name both"));
    if (const auto v = args.Value(QStringLiteral("mode"))) o.ExecMode = ParseCode(QStringLiteral("mode"), *v, kModes);
    if (const auto v = args.Value(QStringLiteral("cycle"))) o.ExecCycle = ParseCode(QStringLiteral("cycle"), *v, kCycles);
    // The --every text is stored in Details as given, without being parsed here.
    if (const auto v = args.Value(QStringLiteral("every"))) o.Details = *v;
    if (const auto v = args.Value(QStringLiteral("prefix"))) o.Prefix = *v;
    if (const auto v = args.Value(QStringLiteral("suffix"))) o.Postfix = *v;
    // Synced defaults to true, meaning the destination is taken to hold the existing rows, unless
    // --not-synced is given.
    o.Synced = !args.Has(QStringLiteral("not-synced"));
    if (const auto v = args.Value(QStringLiteral("conflicts")))
        o.StopOnConflict = ParseCode(QStringLiteral("conflicts"), *v, kConflictRules) == 1;
    // Flags always replace the stored value, so leaving out --identity-insert turns it off even
    // when the last preparation had it on. The same holds for --no-log.
    o.SQLSetIdentityInsertOn = args.Has(QStringLiteral("identity-insert"));
    o.WrLog = !args.Has(QStringLiteral("no-log"));
    const bool dryRun = args.Has(QStringLiteral("dry-run"));
    // The scripts are always written, and --dry-run only stops them from being executed.
    o.WrSQL = true;
    o.ExecSQL = !dryRun;
    QStringList only;
    // Ordered walks the given options in command-line order, so each repeated --table adds its
    // value.
    for (const auto& [name, value] : args.Ordered())
        if (name == QLatin1String("table")) only << value;
    // The password and the options are checked before any connection is opened or any folder is
    // made.
    RequireAppPassword();
    TAutoTaskCreator::Check(o);
    const QString folder = folderOf(args);

    TDbConnection admin;
    OpenAdmin(admin);
    TAutoTaskCreator creator(admin, Common(), folder);
    // The script folder is made even on a dry run, and before the chosen tables are checked.
    creator.MakeScriptFolder();
    creator.OpenSource(o);
    QStringList tables = creator.SourceTables();
    // Each --table name is matched ignoring case and replaced by the source's own spelling, so
    // --table orders picks "Orders". One unknown name stops the run with an error.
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
    // The options are stored only after every --table name has matched, and never on a dry run, so
    // a failed or trial run leaves the next run's defaults as they were.
    if (!dryRun) o.Remember(Common());
    // The script files are emptied only after every check that can stop the run, just before
    // Prepare writes into them.
    creator.EmptyScriptFiles();
    const QList<TCreatedTask> created = creator.Prepare(o, tables);

    const QList<TSkippedTable>& skipped = creator.Skipped();
    // Each chosen table gets exactly one line. Bypassed is tested before the refused list, so a
    // bypassed table never shows a reason. Any other table is reported as "scripted" on a dry run
    // and "prepared" otherwise.
    for (const QString& t : tables) {
        const auto refused = std::find_if(skipped.cbegin(), skipped.cend(),
                                          [&](const TSkippedTable& s) { return s.Table == t; });
        if (creator.Bypassed(t))
            Out(QStringLiteral("skipped %1 (the system's own)").arg(t));
        else if (refused != skipped.cend())
            Out(QStringLiteral("skipped %1: %2").arg(t, refused->Reason));
        else
            Out(QStringLiteral("%1 %2").arg(dryRun ? QStringLiteral("scripted") : QStringLiteral("prepared"), t));
    }
    // The task table, with a header row, is printed only when Prepare returned at least one task.
    if (!created.isEmpty()) {
        QList<QStringList> rows = {{QStringLiteral("Task"), QStringLiteral("Name"), QStringLiteral("Table")}};
        for (const TCreatedTask& c : created) rows.append({QString::number(c.Idx), c.Name, c.Table});
        PrintTable(rows);
    }
    // The notes come after the table: renewed tasks first, then tasks without a key column, each
    // named by number and name.
    for (const TCreatedTask& c : created)
        if (c.Replaced)
            Note(QStringLiteral("task %1 (%2) was already there and is renewed: same number, new values and field rows")
                     .arg(c.Idx)
                     .arg(c.Name));
    // The note spells out the command that adds a key column to the task, for example "halvard
    // field add 7 --key COLUMN:TYPE".
    for (const TCreatedTask& c : created)
        if (!c.HasKey)
            Note(QStringLiteral("task %1 (%2) has no key column (%3 has no primary key) and is not run until it has "
                                "one: halvard field add %1 --key COLUMN:TYPE")
                     .arg(c.Idx)
                     .arg(c.Name, c.Table));
    Note(QStringLiteral("scripts: %1 and %2").arg(creator.DropScriptFile(), creator.CreateScriptFile()));
    // The journal-mode hint comes last, after the script paths, and it never changes the exit
    // code.
    noteJournalMode(creator.Source());
    // The exit code rests on Skipped() alone. A table reported as bypassed above does not raise it
    // unless it also appears in Skipped().
    if (skipped.isEmpty()) return 0;
    // The names are joined with commas, so two refused tables A and B give "2 table(s) skipped,
    // nothing made for them: A, B" and exit code 3.
    Note(QStringLiteral("%1 table(s) skipped, nothing made for them: %2")
             .arg(skipped.size())
             .arg(std::accumulate(skipped.cbegin(), skipped.cend(), QStringList(),
                                  [](QStringList L, const TSkippedTable& S) { return L << S.Table; })
                      .join(QStringLiteral(", "))));
    return kSomeSkipped;
}

// Opens only the source, under the same direction and name rules as prepare, and runs the recorded
// drop script there, passing --force through. A false result from RunDropScript ends with an error
// that names the script file.
int trackDrop(const QStringList& Words) {
    TArgs args(Words, kSourceOptions + QList<TOptionDef>{{QStringLiteral("force"), false}});
    args.AtMostPositionals(0);
    // Unlike prepare, drop does not run TAutoTaskCreator::Check and never remembers the options.
    // It also does not make the script folder or empty the script files.
    TAutoTaskOptions o = optionsOf(args);
    RequireAppPassword();
    const QString folder = folderOf(args);
    TDbConnection admin;
    OpenAdmin(admin);
    TAutoTaskCreator creator(admin, Common(), folder);
    creator.OpenSource(o);
    if (!creator.RunDropScript(args.Has(QStringLiteral("force"))))
        throw TCliError(QStringLiteral("there is no drop script %1; nothing was changed").arg(creator.DropScriptFile()));
    Out(QStringLiteral("ran %1").arg(creator.DropScriptFile()));
    return 0;
}

}  // namespace

// Dispatch is given the subcommand name and a table of the two subcommands with their functions.
int RunTrack(const QStringList& Args) {
    return Dispatch(QStringLiteral("track"), Args,
                    {{QStringLiteral("prepare"), trackPrepare}, {QStringLiteral("drop"), trackDrop}});
}

// The help text repeats the option names and defaults of trackPrepare and trackDrop. A change to
// either one needs the same change here.
QString TrackHelp() {
    return QStringLiteral(
        "Usage: halvard track <command> [options]\n"
        "\n"
        "Prepares a whole source database (SQL Server, PostgreSQL or SQLite) for change-based\n"
        "sync: for every table a copy of its deleted rows and its trigger, and either a flag\n"
        "column with its trigger and a view of the flagged rows (column mode) or a copy of its\n"
        "changed rows with its trigger (table mode); then the table tasks that carry the\n"
        "changes. Tables whose names begin with HV are the system's own and are skipped\n"
        "(on PostgreSQL also the lower-case generated objects hvtd_, hvviu_, hvtiu_ ...).\n"
        "The daemon writes table and column names unquoted: a table whose name or a column\n"
        "name holds a blank or another character than ASCII letters, digits and _, is a\n"
        "reserved word of the source or destination (order, select, group ...), or on a\n"
        "PostgreSQL source holds capital letters, gets nothing (no object, no task); so\n"
        "does one whose task names would be longer than 50 characters. Every other table\n"
        "is prepared; each skipped one is listed (\"skipped T: why\") and the exit code is 3.\n"
        "Every statement is recorded in FOLDER/TaskScript/DropAll.SQL and CreateAll.SQL.\n"
        "An SQLite source not in WAL mode is named: there the shop's programs wait to commit\n"
        "while the daemon reads a batch.\n"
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
        "      --conflicts source|stop  when a row changed here is also changed at the other\n"
        "                           site of a two-way pair: the other site's values are kept\n"
        "                           (source, logged and counted) or its write here is refused\n"
        "                           and both keep their values until one gives way (stop)\n"
        "      --no-log             no run log FOLDER/HvAtc<date>.log\n"
        "  drop --local NAME [--direction outward] | --remote NAME --direction inward [--force]\n"
        "      runs FOLDER/TaskScript/DropAll.SQL on the source as one transaction: every\n"
        "      tracking object, flag column included, of the prepared tables is removed, and\n"
        "      with them the changes not yet sent. It refuses, dropping nothing, while a\n"
        "      deleted-keys table, change table or flag view holds changes the destination has\n"
        "      not received, and says how many; --force drops them anyway (they are lost).\n"
        "      Its tasks stay. To bring tracking up to date, prepare again instead.\n"
        "\n"
        "  --folder DIR             where TaskScript/ and the run logs are (the current folder)\n"
        "\n"
        "Options not given are those of the last preparation (settings key ATD).\n"
        "Preparing a table again keeps every pending change: a deleted-keys or change table\n"
        "is kept with its rows (made anew with its rows when the table's columns changed), a\n"
        "flag column that is there keeps its flags (--not-synced and the reset apply only to a\n"
        "new one); triggers and the view are made anew with the table's columns. On PostgreSQL\n"
        "and SQLite each table's statements run as one transaction; a table tracked in the\n"
        "other mode is refused. CreateAll.SQL holds every statement a run executes (also\n"
        "with --dry-run); DropAll.SQL keeps a section per prepared table.\n"
        "Task names are unique: a task of a name that is already there is renewed in\n"
        "place (its number and pause kept, its values and field rows new).\n"
        "A table without a primary key gets tasks without key columns, which the daemon does\n"
        "not run until a key column is set.\n");
}
