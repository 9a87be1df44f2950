// "halvard task" and "halvard field": the rows of HV_Tasks, written with the
// statements and checks of the console's task administration, and the field
// mapping rows of HV_Flds that a table task copies by.
#include "CliSupport.h"

#include "AdminSchema.h"
#include "admin/TaskRules.h"
#include "admin/RunHistory.h"
#include "admin/TaskNames.h"
#include "admin/TaskStore.h"
#include "admin/TaskValidation.h"
#include "admin/BatchTasks.h"
#include "admin/ConnectionCheck.h"
#include "admin/TaskDump.h"
#include "admin/ConnectionRecords.h"
#include "TaskCheck.h"
#include "db/DbQuery.h"
#include "db/SqlDialect.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

using namespace Cli;
using TNames = QList<QPair<QString, int>>;

namespace {

using namespace AdminSchema;

// Each TNames table pairs the word a user types with its stored code. ParseCode reads words
// through these tables and CodeName names codes through them, so one table serves both input and
// output. In kOnSource, "mark" and "update" both give UpdSrcs::Update. The help text says codes
// may also be given as numbers.
const TNames kTypes = {{QStringLiteral("table"), ContentTypes::Table},
                       {QStringLiteral("folder"), ContentTypes::Folder},
                       {QStringLiteral("file"), ContentTypes::File}};
// Cycle words for --cycle; --every in applyOptions forces Periodic whatever this table would give.
const TNames kCycles = {{QStringLiteral("periodic"), ExecTypes::Periodic},
                        {QStringLiteral("daily"), ExecTypes::Daily},
                        {QStringLiteral("once"), ExecTypes::Once}};
// Only two directions are listed; taskShow displays any stored value other than Outward as Inward.
const TNames kDirections = {{QStringLiteral("outward"), ExecDirects::Outward},
                            {QStringLiteral("inward"), ExecDirects::Inward}};
// Words for --on-dest, in the order the help text numbers them from 0 to 3.
const TNames kOnDest = {{QStringLiteral("update"), IfDeleteDests::InsertOrUpdate},
                        {QStringLiteral("replace"), IfDeleteDests::DeleteAndInsert},
                        {QStringLiteral("refill"), IfDeleteDests::EmptyThenInsert},
                        {QStringLiteral("delete"), IfDeleteDests::DeleteOnly}};
// "mark" is a second word for Update, so both "--on-source mark" and "--on-source update" store
// the same code.
const TNames kOnSource = {{QStringLiteral("none"), UpdSrcs::None},
                          {QStringLiteral("update"), UpdSrcs::Update},
                          {QStringLiteral("mark"), UpdSrcs::Update},
                          {QStringLiteral("delete"), UpdSrcs::Delete}};
// Words for --org-filter; the column the filter applies to is set separately with --org-field.
const TNames kOrgFilters = {{QStringLiteral("none"), OrgIDOps::None},
                            {QStringLiteral("same"), OrgIDOps::Same},
                            {QStringLiteral("subordinates"), OrgIDOps::Subordinates},
                            {QStringLiteral("superiors"), OrgIDOps::Superiors},
                            {QStringLiteral("both"), OrgIDOps::Both}};

// The text form of every time shown by dateText; JSON uses ISO 8601 instead (see dateCell).
const QString kDateTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// ---- reading

TTaskRecord findTask(TDbConnection& Admin, const QString& Ref) { return TTaskStore(Admin).Find(Ref); }

// The task a command names, its first word.
QString taskRef(const TArgs& Args) { return Args.Positional(0, QStringLiteral("the task (number or name)")); }

// Checks the connection records by type and name, so a local connection and a remote connection of
// the same name are told apart.
bool connectionExists(TDbConnection& Admin, int RecType, const QString& Name) {
    return TConnectionRecords(Admin).Exists(RecType, Name);
}

// ---- values typed by the user

// "FROM[=TO][:TYPE]": a column pair and its type letter.
TFieldRow parseField(const QString& Option, const QString& Text, bool Key) {
    // Splits on ':' first, so "iID=iKey:i" gives the pair "iID=iKey" and the type "i". "a:b:c" has
    // three parts and is refused below.
    const QStringList parts = Text.split(u':');
    const QString pair = parts.first().trimmed();
    TFieldRow f;
    // section(u'=', 0, 0) is the text before the first '=', or the whole pair when there is none.
    // For "iID=iKey" From is "iID" and To is "iKey"; for "sName" both are "sName".
    f.From = pair.section(u'=', 0, 0).trimmed();
    f.To = pair.contains(u'=') ? pair.section(u'=', 1).trimmed() : f.From;
    // The option the text came from decides whether the row is a key; TYPE does not.
    f.AsIndex = Key ? AsIndexes::Key : AsIndexes::Ordinary;
    // The shape check runs after the parts are taken apart but before any content check, so
    // "a=b=c" is reported as a format error rather than as a bad column name.
    if (parts.size() > 2 || pair.count(u'=') > 1)
        throw TUsageError(QStringLiteral("--%1 \"%2\" is not FROM[=TO][:TYPE]").arg(Option, Text));
    // The type letter is upper-cased, so ":i" is stored as "I". Without a ':' the row keeps the
    // TFieldRow default type; the help text gives that default as C.
    if (parts.size() == 2) f.Type = parts.at(1).trimmed().toUpper();
    // Content rules come from TaskValidation::FieldProblem, the shared column check. A failure
    // reports the option and the text exactly as typed.
    if (const QString problem = TaskValidation::FieldProblem(f); !problem.isEmpty())
        throw TCliError(QStringLiteral("--%1 \"%2\": %3; nothing was changed").arg(Option, Text, problem));
    // Both column names, From and To, are held to at most 255 characters.
    for (const QString& column : {f.From, f.To})
        CheckLength(Option, column, 255);
    return f;
}

// The --key and --field options in the order given; nothing when none was given.
std::optional<QList<TFieldRow>> fieldOptions(const TArgs& Args) {
    // The rows keep the command-line order of --key and --field mixed together, because that order
    // is the statement order of the mapping.
    QList<TFieldRow> rows;
    bool any = false;
    // Ordered() gives each occurrence of a repeated option, so "--field a --key b --field c"
    // yields rows a, b and c in that order.
    for (const auto& [name, value] : Args.Ordered()) {
        if (name != QLatin1String("key") && name != QLatin1String("field")) continue;
        any = true;
        rows.append(parseField(name, value, name == QLatin1String("key")));
        // The check runs after each row is added, so the error names the first column that repeats
        // and no further text is parsed.
        if (const QString twice = TaskValidation::TwiceMapped(rows); !twice.isEmpty())
            throw TCliError(QStringLiteral("the column %1 is mapped twice; nothing was changed").arg(twice));
    }
    // An absent result means neither option was given; it is not the same as an empty list.
    // taskChange relies on this to keep the stored mapping when no columns are given.
    if (!any) return std::nullopt;
    return rows;
}

// The option set shared by task add and task change. Entries marked true take a value and entries
// marked false are bare flags.
QList<TOptionDef> taskOptions() {
    QList<TOptionDef> options;
    // Every option here takes a value; --key and --field may be repeated and are read through
    // Ordered() in fieldOptions.
    for (const char* name : {"name",          "type",   "cycle",     "every",      "details", "start",   "direction",
                             "local",         "remote", "source",    "dest",       "seq",     "on-dest", "on-source",
                             "source-update", "notes",  "org-field", "org-filter", "key",     "field"})
        options.append({QLatin1String(name), true});
    // Switches with no value. --outward and --inward are shorthand for --direction; --strict is
    // read only by taskAdd and taskChange.
    for (const char* name : {"outward", "inward", "override", "no-override", "strict"})
        options.append({QLatin1String(name), false});
    return options;
}

// Applies the options given to the record; Touched collects which were given.
void applyOptions(const TArgs& Args, TTaskRecord& R, QStringList& Touched) {
    // value gives the option's text, or an empty optional when it was not given. An empty optional
    // leaves that field of R untouched, which is what lets task change edit only what was typed.
    auto value = [&](const char* name) { return Args.Value(QLatin1String(name)); };
    // Only the options named in the list below are recorded. validate later looks up "local",
    // "remote" and "type" in Touched to decide whether to look up connections again.
    auto touch = [&](const char* name) {
        if (Args.Has(QLatin1String(name))) Touched << QLatin1String(name);
    };
    for (const char* name : {"name", "type", "cycle", "every", "details", "start", "local", "remote", "source", "dest",
                             "seq", "org-field"})
        touch(name);
    if (const auto v = value("name")) R.TaskName = v->trimmed();
    if (const auto v = value("type")) R.ContentType = ParseCode(QStringLiteral("type"), *v, kTypes);
    if (const auto v = value("cycle")) R.ExecType = ParseCode(QStringLiteral("cycle"), *v, kCycles);
    // --every always produces a periodic task with Details set to the number of minutes. With
    // "--cycle daily --every 5", R.ExecType is already Daily at this point, so the pair is
    // refused.
    if (const auto v = value("every")) {
        if (value("cycle") && R.ExecType != ExecTypes::Periodic)
            throw TUsageError(QStringLiteral("--every is the period of a periodic task; it does not go with --cycle %1")
                                  .arg(*value("cycle")));
        R.ExecType = ExecTypes::Periodic;
        // ParseInt is given the bounds 0 and 52560000, and the number is stored back as canonical
        // text, so "007" is saved as "7".
        R.Details = QString::number(ParseInt(QStringLiteral("every"), *v, 0, 52560000));
    }
    if (const auto v = value("details")) {
        // --details and --every both write Details, so giving both is refused rather than letting
        // one silently win.
        if (value("every")) throw TUsageError(QStringLiteral("give --every or --details, not both"));
        R.Details = *v;
    }
    if (const auto v = value("start")) {
        // ParseDateTime also accepts "now" and a bare "HH:MM", per the error text below. An
        // invalid result means the text was not understood.
        R.ScheduleDT = TaskValidation::ParseDateTime(*v);
        if (!R.ScheduleDT.isValid())
            throw TCliError(QStringLiteral("--start must be a date and time (YYYY-MM-DD HH:MM[:SS], HH:MM or now), "
                                           "not \"%1\"; nothing was changed")
                                .arg(*v));
    }
    // The three direction options are mutually exclusive. Adding the three booleans counts how
    // many were given, and any count over one is refused.
    const bool outward = Args.Has(QStringLiteral("outward")), inward = Args.Has(QStringLiteral("inward"));
    if (int(outward) + int(inward) + int(Args.Has(QStringLiteral("direction"))) > 1)
        throw TUsageError(QStringLiteral("give one of --outward, --inward and --direction"));
    if (outward) R.ExecDirect = ExecDirects::Outward;
    if (inward) R.ExecDirect = ExecDirects::Inward;
    if (const auto v = value("direction")) R.ExecDirect = ParseCode(QStringLiteral("direction"), *v, kDirections);
    if (const auto v = value("local")) R.LocalDB = v->trimmed();
    if (const auto v = value("remote")) R.RemoteDB = v->trimmed();
    if (const auto v = value("source")) R.SrcName = v->trimmed();
    if (const auto v = value("dest")) R.DestName = v->trimmed();
    if (const auto v = value("seq")) R.SubIDX = *v;
    if (const auto v = value("on-dest")) R.IfDeleteDest = ParseCode(QStringLiteral("on-dest"), *v, kOnDest);
    if (const auto v = value("on-source")) R.UpdSrc = ParseCode(QStringLiteral("on-source"), *v, kOnSource);
    if (const auto v = value("source-update")) R.UpdSrcStr = *v;
    // The notes text goes through TTaskStore::NotesText before it is stored, rather than being
    // kept exactly as typed.
    if (const auto v = value("notes")) R.Notes = TTaskStore::NotesText(*v);
    // These two switches conflict. Override is either OverrideOn or 0; with neither switch the
    // stored value stays.
    if (Args.Has(QStringLiteral("override")) && Args.Has(QStringLiteral("no-override")))
        throw TUsageError(QStringLiteral("give --override or --no-override, not both"));
    if (Args.Has(QStringLiteral("override"))) R.Override = OverrideOn;
    if (Args.Has(QStringLiteral("no-override"))) R.Override = 0;
    if (const auto v = value("org-field")) R.OrgIDFld = v->trimmed();
    if (const auto v = value("org-filter")) R.OrgIDOp = ParseCode(QStringLiteral("org-filter"), *v, kOrgFilters);

    // Folder paths are joined with file names as stored, so they end in "/";
    // the daemon does not run in the folder the command was typed in.
    if (R.ContentType == ContentTypes::Folder || R.ContentType == ContentTypes::File) {
        // A file task's source is a file, so it gets no trailing '/'. Its destination, like both
        // paths of a folder task, is a folder.
        if (value("source") && !R.SrcName.isEmpty())
            R.SrcName = AbsolutePath(R.SrcName, R.ContentType == ContentTypes::Folder);
        if (value("dest") && !R.DestName.isEmpty()) R.DestName = AbsolutePath(R.DestName, true);
    }
}

// The option that sets a value of the task.
QString optionOf(TaskValidation::TValue Value, const TTaskRecord& R) {
    using TaskValidation::TValue;
    // Maps each checked value back to the option that sets it, so an error can tell the user what
    // to type.
    switch (Value) {
    case TValue::TaskName: return QStringLiteral("--name");
    case TValue::SrcName: return QStringLiteral("--source");
    case TValue::DestName: return QStringLiteral("--dest");
    // Details is set by --details for a daily task and by --every otherwise, so the option named
    // depends on the record's cycle.
    case TValue::Details: return R.ExecType == AdminSchema::ExecTypes::Daily ? QStringLiteral("--details") : QStringLiteral("--every");
    case TValue::RemoteDB: return QStringLiteral("--remote");
    case TValue::SubIDX: return QStringLiteral("--seq");
    case TValue::LocalDB: return QStringLiteral("--local");
    case TValue::UpdSrcStr: return QStringLiteral("--source-update");
    case TValue::Notes: return QStringLiteral("--notes");
    case TValue::OrgIDFld: return QStringLiteral("--org-field");
    // Modes is a refusal about the combination of two settings, so its wording names both options
    // together.
    case TValue::Modes: return QStringLiteral("--on-dest refill with --on-source delete");
    }
    return {};
}

// The current text of a checked value, used to quote what was given. Modes has no single value and
// gives an empty string.
QString valueOf(TaskValidation::TValue Value, const TTaskRecord& R) {
    using TaskValidation::TValue;
    // Each case returns the stored field directly. Details, SubIDX and the rest are text on the
    // record even when they hold numbers.
    switch (Value) {
    case TValue::TaskName: return R.TaskName;
    case TValue::SrcName: return R.SrcName;
    case TValue::DestName: return R.DestName;
    case TValue::Details: return R.Details;
    case TValue::RemoteDB: return R.RemoteDB;
    case TValue::SubIDX: return R.SubIDX;
    case TValue::LocalDB: return R.LocalDB;
    case TValue::UpdSrcStr: return R.UpdSrcStr;
    case TValue::Notes: return R.Notes;
    case TValue::OrgIDFld: return R.OrgIDFld;
    case TValue::Modes: return {};
    }
    return {};
}

// A failed check in the words of the options that correct it.
QString optionWording(const TaskValidation::TRefusal& Refusal, const TTaskRecord& R) {
    using TaskValidation::TReason;
    using TaskValidation::TValue;
    // Both lookups depend on R as well as on the refusal: optionOf needs the cycle, and valueOf
    // quotes what was actually stored after the options were applied.
    const QString option = optionOf(Refusal.Value, R), value = valueOf(Refusal.Value, R);
    // Builds one message per refusal reason. Refusal.Detail carries the limit or rule text
    // supplied by TaskValidation, such as the maximum length for TooLong or the lower bound for
    // OutOfRange.
    switch (Refusal.Reason) {
    case TReason::Blank:
        // A blank local connection is worded as a table-task requirement, following the help text
        // that --local is needed only for table tasks.
        return Refusal.Value == TValue::LocalDB ? QStringLiteral("a table task needs --local (its local connection)")
                                                : QStringLiteral("%1 is blank").arg(option);
    case TReason::ControlCharacter:
        return QStringLiteral("%1 holds a control character (a line break, tab or the like)").arg(option);
    case TReason::TooLong:
        // The %3 count is the length of the stored value. For a 300-character name with a limit of
        // 255 this reads "--name may hold at most 255 characters (300 given)".
        return QStringLiteral("%1 may hold at most %2 characters (%3 given)").arg(option, Refusal.Detail).arg(value.size());
    case TReason::NotWholeNumber:
        // Only --seq and the period can fail this way, so anything other than SubIDX is worded as
        // --every.
        return Refusal.Value == TValue::SubIDX
                   ? QStringLiteral("--seq must be a whole number, not \"%1\"").arg(value)
                   : QStringLiteral("a periodic task needs --every MINUTES (a whole number), not \"%1\"").arg(value);
    case TReason::OutOfRange:
        return QStringLiteral("a periodic task needs --every MINUTES from %1, not \"%2\"").arg(Refusal.Detail, value);
    case TReason::NotDateTime:
        return QStringLiteral("a daily task needs --details with a date and time, not \"%1\"").arg(value);
    case TReason::BadName:
    // BadName and ModePair share one form: the option, then the rule text from TaskValidation.
    case TReason::ModePair: return QStringLiteral("%1: %2").arg(option, Refusal.Detail);
    }
    // Used only if Reason holds a value outside the cases above.
    return option;
}

// The task rules, all of them, then the connections the daemon must find.
void validate(TDbConnection& Admin, const TTaskRecord& R, const QStringList& Touched, bool Adding) {
    // Every refusal is collected first, so the user sees all the problems in one message instead
    // of fixing them one at a time.
    QStringList problems;
    // Refusals checks the record as it will be saved, with stored values and newly given options
    // merged together.
    for (const TaskValidation::TRefusal& refusal : TaskValidation::Refusals(R))
        problems << optionWording(refusal, R);
    if (!problems.isEmpty())
        throw TCliError(QStringLiteral("Some input value(s) invalid. Modify it and retry: %1; nothing was changed")
                            .arg(problems.join(QStringLiteral("; "))));
    // Folder and file tasks are not checked for connection records here.
    if (R.ContentType != ContentTypes::Table) return;
    // When adding, every connection is checked. When changing, a connection is checked only if its
    // option or --type was given. Changing just --name on a table task therefore does not look up
    // its connections again.
    auto given = [&](const char* option) { return Adding || Touched.contains(QLatin1String(option)); };
    // Giving --type rechecks both sides, because a folder task turned into a table task may have
    // connection names that were never checked as table connections.
    if ((given("local") || given("type")) && !connectionExists(Admin, RecTypes::Local, R.LocalDB))
        throw TCliError(
            QStringLiteral("there is no local connection named \"%1\" (halvard conn list); nothing was changed")
                .arg(R.LocalDB));
    if ((given("remote") || given("type")) && !connectionExists(Admin, RecTypes::Remote, R.RemoteDB))
        throw TCliError(
            QStringLiteral("there is no remote connection named \"%1\" (halvard conn list); nothing was changed")
                .arg(R.RemoteDB));
}

// ---- writing

// The write-back of a table task never assigns one of its key columns.
void refuseKeyAssignment(const TTaskRecord& R, const QList<TFieldRow>& Fields, const QString& Option) {
    // Only table tasks write back to source rows through --source-update, so other types skip the
    // check.
    if (R.ContentType != ContentTypes::Table) return;
    // The key columns are collected by source name (From), because the write-back runs against the
    // source table.
    QStringList keys;
    for (const TFieldRow& f : Fields)
        if (f.AsIndex == AsIndexes::Key) keys << f.From;
    // The source mode is passed as its numeric text. WriteBackRefusal returns a value only when a
    // refusal applies, and that refusal's Text() goes into the message.
    if (const auto refusal = TaskRules::WriteBackRefusal(QString::number(R.UpdSrc), R.UpdSrcStr, keys))
        throw TCliError(QStringLiteral("%1: %2; nothing was changed").arg(Option, refusal.Text()));
}

// This is only a note and does not block anything. A single key row anywhere in Rows silences it.
void noteMissingKey(const QList<TFieldRow>& Rows, qint64 TaskId) {
    for (const TFieldRow& f : Rows)
        if (f.AsIndex == AsIndexes::Key) return;
    // The hint includes the task number so the user can run the suggested command directly.
    Note(QStringLiteral("task %1 has no key column and is not run until it has one: halvard field add %1 --key "
                        "COLUMN:TYPE")
             .arg(TaskId));
}

// Guards the field commands and stops them from editing a mapping on a folder or file task.
void requireTableTask(const TTaskRecord& R) {
    if (R.ContentType != ContentTypes::Table)
        throw TCliError(QStringLiteral("task %1 is a %2 task; only table tasks have a field mapping")
                            .arg(R.Idx)
                            .arg(CodeName(R.ContentType, kTypes)));
}

// ---- output

QString dateText(const QDateTime& Dt) { return Dt.isValid() ? Dt.toString(kDateTimeFormat) : QStringLiteral("(none)"); }

// Shows a code with its name, as in "2 (daily)", taking whatever name the table gives for that
// code.
QString codeText(int Code, const TNames& Names) {
    return QStringLiteral("%1 (%2)").arg(Code).arg(CodeName(Code, Names));
}

// The column headings and JSON keys are built once, on the first call, and shared by task show and
// field list.
const QList<TColumn>& fieldColumns() {
    static const QList<TColumn> columns = {{QStringLiteral("From"), QStringLiteral("from")},
                                           {QStringLiteral("To"), QStringLiteral("to")},
                                           {QStringLiteral("Type"), QStringLiteral("type")},
                                           {QStringLiteral("Key"), QStringLiteral("key")}};
    return columns;
}

// One output row per mapping row, in stored order.
QList<QList<TCell>> fieldRows(const QList<TFieldRow>& Rows) {
    QList<QList<TCell>> rows;
    for (const TFieldRow& f : Rows) {
        const bool key = f.AsIndex == AsIndexes::Key;
        // The Key cell shows "key" or blank in text, and a boolean in JSON.
        rows.append({f.From, f.To, f.Type, TCell(key ? QStringLiteral("key") : QString(), key)});
    }
    return rows;
}

// A time as shown, and as JSON (ISO 8601, null when there is none).
TCell dateCell(const QDateTime& Dt) {
    // The text form falls back to "(none)" through dateText, while JSON gets null instead of that
    // placeholder.
    return TCell(dateText(Dt), Dt.isValid() ? QJsonValue(Dt.toString(Qt::ISODate)) : QJsonValue());
}

// A code with its name as shown; its name in JSON.
TCell codeCell(int Code, const TNames& Names) { return TCell(codeText(Code, Names), CodeName(Code, Names)); }

// The run history of every task; none (with a note) on an admin database
// made before it was kept.
QHash<qint64, TTaskState> runStates(TDbConnection& Admin) {
    // Any TDbError from reading the run history is taken as the history not being there. Listing
    // then goes on with no states.
    try {
        return RunHistory::States(Admin);
    } catch (const TDbError&) {
        // A note, not an error, so task list still works on an admin database whose history table
        // is missing.
        Note(QStringLiteral("no run history: \"halvard admin upgrade\" adds HV_TaskRuns"));
        return {};
    }
}

// ---- task commands

int taskList(const QStringList& Words) {
    // Only --json is accepted, and no positional arguments.
    TArgs args(Words, {JsonOption()});
    args.AtMostPositionals(0);
    TDbConnection admin;
    OpenAdmin(admin);
    // Run states are read once for all tasks and looked up by task number inside the loop.
    const QHash<qint64, TTaskState> states = runStates(admin);
    QList<QList<TCell>> rows;
    for (const TTaskRecord& r : TTaskStore(admin).List()) {
        QString from = r.SrcName, to = r.DestName;
        // For table tasks, From and To name the connection as well. An outward task with local
        // "shop", remote "head" and source/dest "Orders" shows "shop:Orders" and "head:Orders"; an
        // inward task swaps the connections.
        if (r.ContentType == ContentTypes::Table) {
            const bool outward = r.ExecDirect == ExecDirects::Outward;
            from = (outward ? r.LocalDB : r.RemoteDB) + u':' + r.SrcName;
            to = (outward ? r.RemoteDB : r.LocalDB) + u':' + r.DestName;
        }
        // A task with no run history passes nullptr, and StateText then works only from the status
        // and pause columns.
        const auto known = states.constFind(r.Idx);
        const QString state =
            RunHistory::StateText(r.CurrentStatus, r.IfPaused, known == states.constEnd() ? nullptr : &known.value());
        // The cells follow the order of the ten columns given to PrintRows below.
        rows.append({r.Idx, r.TaskName, CodeName(r.ContentType, kTypes), CodeName(r.ExecType, kCycles), r.Details,
                     dateCell(r.ScheduleDT), r.SubIDX, state, from, to});
    }
    PrintRows({{QStringLiteral("ID"), QStringLiteral("id")},
               {QStringLiteral("Name"), QStringLiteral("name")},
               {QStringLiteral("Type"), QStringLiteral("type")},
               {QStringLiteral("Cycle"), QStringLiteral("cycle")},
               {QStringLiteral("Details"), QStringLiteral("details")},
               {QStringLiteral("Next"), QStringLiteral("next")},
               {QStringLiteral("Seq"), QStringLiteral("seq")},
               {QStringLiteral("State"), QStringLiteral("state")},
               {QStringLiteral("From"), QStringLiteral("from")},
               {QStringLiteral("To"), QStringLiteral("to")}},
              rows, WantsJson(args));
    // Listing always succeeds once the admin database opens; an empty task table prints no rows.
    return 0;
}

// A task can be named by number or by name; the record comes from TTaskStore::Find.
int taskShow(const QStringList& Words) {
    TArgs args(Words, {JsonOption()});
    args.AtMostPositionals(1);
    TDbConnection admin;
    OpenAdmin(admin);
    const TTaskRecord r = findTask(admin, taskRef(args));
    QString notes = r.Notes;
    // One trailing CRLF is dropped first, so "a\r\nb\r\n" becomes "a\r\nb" and no empty last line
    // appears.
    if (notes.endsWith(QLatin1String("\r\n"))) notes.chop(2);
    // The notes are kept two ways: JSON gets real newlines ("a\nb") and the text table gets one
    // line joined by " | " ("a | b").
    const QString notesLines = QString(notes).replace(QLatin1String("\r\n"), QLatin1String("\n"));
    notes.replace(QLatin1String("\r\n"), QLatin1String(" | "));
    // Each field has a heading, a JSON key and a cell. Cells built with two values show the first
    // as text and the second in JSON.
    const QList<TField> record = {
        {QStringLiteral("ID"), QStringLiteral("id"), r.Idx},
        {QStringLiteral("Name"), QStringLiteral("name"), r.TaskName},
        {QStringLiteral("Type"), QStringLiteral("type"), codeCell(r.ContentType, kTypes)},
        {QStringLiteral("Cycle"), QStringLiteral("cycle"), codeCell(r.ExecType, kCycles)},
        {QStringLiteral("Details"), QStringLiteral("details"), r.Details},
        {QStringLiteral("Next run"), QStringLiteral("next"), dateCell(r.ScheduleDT)},
        {QStringLiteral("Direction"), QStringLiteral("direction"),
         codeCell(r.ExecDirect == ExecDirects::Outward ? ExecDirects::Outward : ExecDirects::Inward, kDirections)},
        {QStringLiteral("Local"), QStringLiteral("local"), r.LocalDB},
        {QStringLiteral("Remote"), QStringLiteral("remote"), r.RemoteDB},
        {QStringLiteral("Source"), QStringLiteral("source"), r.SrcName},
        {QStringLiteral("Dest"), QStringLiteral("dest"), r.DestName},
        {QStringLiteral("Seq"), QStringLiteral("seq"), r.SubIDX},
        {QStringLiteral("On dest"), QStringLiteral("onDest"), codeCell(r.IfDeleteDest, kOnDest)},
        {QStringLiteral("On source"), QStringLiteral("onSource"), codeCell(r.UpdSrc, kOnSource)},
        {QStringLiteral("Source update"), QStringLiteral("sourceUpdate"), r.UpdSrcStr},
        {QStringLiteral("Override"), QStringLiteral("override"), r.Override},
        {QStringLiteral("Org field"), QStringLiteral("orgField"), r.OrgIDFld},
        {QStringLiteral("Org filter"), QStringLiteral("orgFilter"), codeCell(r.OrgIDOp, kOrgFilters)},
        {QStringLiteral("Status"), QStringLiteral("status"),
         r.CurrentStatus != CurrentStatuses::Idle ? TCell(QStringLiteral("1 (running)"), QStringLiteral("running"))
                              : TCell(QStringLiteral("0 (idle)"), QStringLiteral("idle"))},
        {QStringLiteral("Paused"), QStringLiteral("paused"), TCell(QString::number(r.IfPaused), r.IfPaused == Paused)},
        {QStringLiteral("Notes"), QStringLiteral("notes"), TCell(notes, notesLines)}};
    // Only table tasks have a mapping; for other types the field table is never read and no
    // "fields" key is written.
    const bool table = r.ContentType == ContentTypes::Table;
    const QList<QList<TCell>> fields = table ? fieldRows(TTaskStore(admin).Fields(r.Idx)) : QList<QList<TCell>>();
    // JSON output is one object with the mapping nested under "fields", not a separate array.
    if (WantsJson(args)) {
        QJsonObject task = JsonRecord(record);
        if (table) task.insert(QStringLiteral("fields"), JsonRows(fieldColumns(), fields));
        PrintJson(task);
        return 0;
    }
    // The text form prints the record, a blank line, and then the mapping table.
    PrintRecord(record, false);
    if (table) {
        Out(QString());
        PrintRows(fieldColumns(), fields, false);
    }
    return 0;
}

// The checks of "task check" on a task just written (inside its
// transaction): warnings, or with --strict a refusal that rolls it back.
void checkWritten(TDbConnection& Admin, const TTaskRecord& R, bool Strict) {
    // CheckTask reads the task by its number from the admin connection. Run inside the open
    // transaction, it sees the rows just written.
    const TTaskCheck check = CheckTask(Common(), Admin, R.Idx);
    // No problems means nothing to warn about or refuse.
    if (check.Problems.isEmpty()) return;
    // The exception leaves the caller before Commit, so the task and its fields are not kept.
    if (Strict)
        throw TCliError(QStringLiteral("task \"%1\": %2 (--strict); nothing was changed")
                            .arg(R.TaskName, OneLine(check.Problems.join(QStringLiteral("; ")))));
    // Without --strict, each problem becomes its own one-line warning and the write goes ahead.
    for (const QString& p : check.Problems) Note(QStringLiteral("warning: task %1: %2").arg(R.Idx).arg(OneLine(p)));
}

// Tasks are found by name: a second task of the same name could not be.
void requireUniqueName(TDbConnection& Admin, const TTaskRecord& R) {
    // R.Idx is passed so that a task keeping its own name on change is not counted. A result of 0
    // means no other task has the name.
    if (const qint64 other = TaskNames::OtherTaskNamed(Admin, R.TaskName, R.Idx); other != 0)
        throw TCliError(QStringLiteral("task %1 is already named \"%2\"; task names are unique; nothing was changed")
                            .arg(other)
                            .arg(R.TaskName.trimmed()));
}

// The order is: parse and apply the options, validate, check the write-back and the name, then
// write inside a transaction and run the post-write checks.
int taskAdd(const QStringList& Words) {
    TArgs args(Words, taskOptions());
    args.AtMostPositionals(0);
    // The password is asked for before anything is opened or written.
    RequireAppPassword();
    TTaskRecord r;
    // The default start time is set before applyOptions, so --start replaces it.
    r.ScheduleDT = TaskValidation::ParseDateTime(QStringLiteral("now"));
    QStringList touched;
    applyOptions(args, r, touched);
    const std::optional<QList<TFieldRow>> fields = fieldOptions(args);
    // Field options on a non-table task are refused before the admin database is opened.
    if (fields && r.ContentType != ContentTypes::Table)
        throw TUsageError(QStringLiteral("--key and --field are for table tasks"));

    TDbConnection admin;
    OpenAdmin(admin);
    // Adding=true makes validate look up both connections of a table task.
    validate(admin, r, touched, true);
    // When no --key or --field was given, the check runs with an empty key list.
    refuseKeyAssignment(r, fields.value_or(QList<TFieldRow>()), QStringLiteral("--source-update"));
    // All checks come before the transaction, so a refusal here writes nothing at all.
    requireUniqueName(admin, r);
    TTransaction transaction(admin);
    // Insert returns the new task number. Mapping rows and the check both need it, and r carries
    // it on.
    r.Idx = TTaskStore(admin).Insert(r);
    if (fields) TTaskStore(admin).InsertFields(r.Idx, *fields);
    // A --strict refusal thrown here ends the call before Commit.
    checkWritten(admin, r, args.Has(QStringLiteral("strict")));
    transaction.Commit();
    Out(QStringLiteral("Task %1 \"%2\" added.").arg(r.Idx).arg(r.TaskName));
    // The missing-key note applies only to table tasks, since only they have a mapping.
    if (r.ContentType == ContentTypes::Table) noteMissingKey(fields.value_or(QList<TFieldRow>()), r.Idx);
    return 0;
}

// Same steps as taskAdd, but starting from the stored record, so only the options given change it.
int taskChange(const QStringList& Words) {
    TArgs args(Words, taskOptions());
    args.AtMostPositionals(1);
    const QString ref = taskRef(args);
    RequireAppPassword();
    TDbConnection admin;
    OpenAdmin(admin);
    // The record is loaded before the options are applied, so unspecified fields keep their stored
    // values.
    TTaskRecord r = findTask(admin, ref);
    QStringList touched;
    applyOptions(args, r, touched);
    const std::optional<QList<TFieldRow>> fields = fieldOptions(args);
    if (fields && r.ContentType != ContentTypes::Table)
        throw TUsageError(QStringLiteral("--key and --field are for table tasks"));
    // Adding=false: connections are looked up only if --local, --remote or --type was given.
    validate(admin, r, touched, false);
    // The write-back rule is checked against the new mapping when one was given, otherwise against
    // the stored one. Changing only --source-update is therefore still checked against the
    // existing keys.
    refuseKeyAssignment(r, fields ? *fields : TTaskStore(admin).Fields(r.Idx), QStringLiteral("--source-update"));
    requireUniqueName(admin, r);
    TTransaction transaction(admin);
    const TTaskStore store(admin);
    // Per the help text, saving a change sets the task's status to idle.
    store.Update(r);
    // Given --key/--field options replace the whole mapping: the old rows are deleted and the new
    // ones inserted in the same transaction.
    if (fields) {
        store.DeleteFields(r.Idx);
        store.InsertFields(r.Idx, *fields);
    }
    checkWritten(admin, r, args.Has(QStringLiteral("strict")));
    transaction.Commit();
    Out(QStringLiteral("Task %1 \"%2\" changed.").arg(r.Idx).arg(r.TaskName));
    // When the mapping was left alone there is no new key list to judge, so no note is given.
    if (fields) noteMissingKey(*fields, r.Idx);
    return 0;
}

// --yes answers the confirmation in advance for scripted use.
int taskDelete(const QStringList& Words) {
    TArgs args(Words, {{QStringLiteral("yes"), false}});
    args.AtMostPositionals(1);
    const QString ref = taskRef(args);
    RequireAppPassword();
    TDbConnection admin;
    OpenAdmin(admin);
    const TTaskRecord r = findTask(admin, ref);
    // Confirm gets the --yes flag along with the prompt. The task is named by number and name so
    // the user can see which record the reference picked.
    Confirm(QStringLiteral("Task %1 \"%2\": make sure of delete?").arg(r.Idx).arg(r.TaskName),
            args.Has(QStringLiteral("yes")));
    // One Delete call, made without a TTransaction here. The message below reports the field
    // mapping as deleted along with the task.
    TTaskStore(admin).Delete(r.Idx);
    Out(QStringLiteral("Task %1 \"%2\" deleted with its field mapping.").arg(r.Idx).arg(r.TaskName));
    return 0;
}

// Shared by pause (Pause=true) and resume (false). It sets the flag whatever the current state is.
int taskPause(const QStringList& Words, bool Pause) {
    TArgs args(Words, {});
    args.AtMostPositionals(1);
    const QString ref = taskRef(args);
    RequireAppPassword();
    TDbConnection admin;
    OpenAdmin(admin);
    const TTaskRecord r = findTask(admin, ref);
    // Only the pause flag is written; the rest of the task is unchanged.
    TTaskStore(admin).SetPaused(r.Idx, Pause);
    Out(QStringLiteral("Task %1 \"%2\" %3.")
            .arg(r.Idx)
            .arg(r.TaskName, Pause ? QStringLiteral("paused") : QStringLiteral("resumed")));
    return 0;
}

// Due now: the daemon runs it at its next tick.
int taskRun(const QStringList& Words) {
    // Takes no options, only the task reference.
    TArgs args(Words, {});
    args.AtMostPositionals(1);
    const QString ref = taskRef(args);
    RequireAppPassword();
    TDbConnection admin;
    OpenAdmin(admin);
    const TTaskRecord r = findTask(admin, ref);
    // A paused task is refused rather than made due, because the daemon does not run paused tasks.
    if (r.IfPaused == Paused)
        throw TCliError(QStringLiteral("task %1 \"%2\" is paused; resume it first (halvard task resume %1)")
                            .arg(r.Idx)
                            .arg(r.TaskName));
    // MakeDue changes only the schedule. The run itself happens in the daemon, so the outcome is
    // not known here.
    TTaskStore(admin).MakeDue(r.Idx);
    Out(QStringLiteral("Task %1 \"%2\" is due now; the daemon runs it at its next tick.").arg(r.Idx).arg(r.TaskName));
    return 0;
}

// What the next run would meet; changes nothing.
int taskCheck(const QStringList& Words) {
    // Read-only: no password is asked for and no transaction is opened.
    TArgs args(Words, {});
    args.AtMostPositionals(1);
    TDbConnection admin;
    OpenAdmin(admin);
    const TTaskRecord r = findTask(admin, taskRef(args));
    // The same CheckTask as checkWritten, here on the stored task.
    const TTaskCheck check = CheckTask(Common(), admin, r.Idx);
    Out(QStringLiteral("Task %1 \"%2\" (%3):").arg(r.Idx).arg(r.TaskName, CodeName(r.ContentType, kTypes)));
    // A negative RowsToRead means no count was made, so the line is left out.
    if (check.RowsToRead >= 0) Out(QStringLiteral("Rows the next run would read: %1").arg(check.RowsToRead));
    // Statements and problems are printed on one line each, so multi-line SQL stays readable in a
    // terminal.
    for (const QString& sql : check.Statements) Out(QStringLiteral("  SQL: ") + OneLine(sql));
    for (const QString& p : check.Problems) Out(QStringLiteral("  PROBLEM: ") + OneLine(p));
    if (check.Problems.isEmpty()) {
        Out(QStringLiteral("No problem found."));
        return 0;
    }
    // The report is printed in full before this throw, and the throw gives the failing exit the
    // help text describes for a found problem.
    throw TCliError(QStringLiteral("task %1 \"%2\" has %3 problem(s)").arg(r.Idx).arg(r.TaskName).arg(check.Problems.size()));
}

// ---- field commands

int fieldList(const QStringList& Words) {
    // Needs a table task; other types are refused by requireTableTask.
    TArgs args(Words, {JsonOption()});
    args.AtMostPositionals(1);
    TDbConnection admin;
    OpenAdmin(admin);
    const TTaskRecord r = findTask(admin, taskRef(args));
    requireTableTask(r);
    // Rows appear in stored order, which the help calls statement order.
    PrintRows(fieldColumns(), fieldRows(TTaskStore(admin).Fields(r.Idx)), WantsJson(args));
    return 0;
}

// Shared by field add (Replace=false) and field set (Replace=true). Only --key and --field are
// accepted, and at least one is required.
int fieldSet(const QStringList& Words, bool Replace) {
    TArgs args(Words, {{QStringLiteral("key"), true}, {QStringLiteral("field"), true}});
    args.AtMostPositionals(1);
    const QString ref = taskRef(args);
    const std::optional<QList<TFieldRow>> rows = fieldOptions(args);
    // The options are parsed and checked before the password is asked for, so a typing error costs
    // no prompt.
    if (!rows) throw TUsageError(QStringLiteral("give the columns with --key and --field"));
    RequireAppPassword();
    TDbConnection admin;
    OpenAdmin(admin);
    const TTaskRecord r = findTask(admin, ref);
    requireTableTask(r);
    // For add, all starts as the stored mapping, so new columns are checked against it and
    // appended after it. For set, it starts empty.
    QList<TFieldRow> all = Replace ? QList<TFieldRow>() : TTaskStore(admin).Fields(r.Idx);
    for (const TFieldRow& f : *rows) {
        // Names are compared without regard to case: with iID stored, "--field IID" is refused. In
        // set mode this only compares rows of this command, which fieldOptions already checked.
        for (const TFieldRow& other : all)
            if (other.From.compare(f.From, Qt::CaseInsensitive) == 0)
                throw TCliError(
                    QStringLiteral("task %1 already maps the column %2; nothing was changed").arg(r.Idx).arg(f.From));
        all.append(f);
    }
    // The write-back rule is checked against the whole resulting mapping, not just the new rows.
    refuseKeyAssignment(r, all, QStringLiteral("--key"));
    const TTaskStore store(admin);
    TTransaction transaction(admin);
    // For set, the old rows are deleted inside the same transaction as the insert, so a failed
    // insert keeps the old mapping.
    if (Replace) store.DeleteFields(r.Idx);
    // Only the rows from this command are inserted. For add, the stored rows stay where they were
    // and the new ones come after them.
    store.InsertFields(r.Idx, *rows);
    transaction.Commit();
    // The count is of the mapping after the change. Adding 2 columns to 3 stored ones reports 5.
    Out(QStringLiteral("Task %1 \"%2\" maps %3 column(s).").arg(r.Idx).arg(r.TaskName).arg(all.size()));
    noteMissingKey(all, r.Idx);
    return 0;
}

int fieldDelete(const QStringList& Words) {
    // The first positional is the task, the rest are source column names; --all removes every row.
    TArgs args(Words, {{QStringLiteral("all"), false}});
    const QString ref = taskRef(args);
    const QStringList columns = args.Positionals().mid(1);
    // Exactly one of the two forms must be used. The condition is true both when no column and no
    // --all are given, and when columns are given together with --all, and either case is refused.
    if (columns.isEmpty() == !args.Has(QStringLiteral("all")))
        throw TUsageError(QStringLiteral("name the columns (FROM) to delete, or give --all"));
    RequireAppPassword();
    TDbConnection admin;
    OpenAdmin(admin);
    const TTaskRecord r = findTask(admin, ref);
    requireTableTask(r);
    // The stored rows are read once, for the name check before the write and for the remaining
    // count after it.
    const QList<TFieldRow> rows = TTaskStore(admin).Fields(r.Idx);
    QStringList stored;
    for (const TFieldRow& f : rows)
        stored << f.From;
    // Every named column must be mapped. The whole request is refused before anything is deleted,
    // so a typo in one name removes nothing.
    for (const QString& c : columns)
        if (!stored.contains(c))
            throw TCliError(QStringLiteral("task %1 maps no column %2; nothing was changed").arg(r.Idx).arg(c));
    const TTaskStore store(admin);
    TTransaction transaction(admin);
    // Both forms run inside one transaction; with --all the column list is empty, so the loop
    // below does nothing.
    if (args.Has(QStringLiteral("all"))) store.DeleteFields(r.Idx);
    for (const QString& c : columns)
        store.DeleteFields(r.Idx, c);
    transaction.Commit();
    // The remaining rows are worked out from the rows read before the delete, not read back. With
    // --all nothing remains.
    QList<TFieldRow> left;
    for (const TFieldRow& f : rows)
        if (!args.Has(QStringLiteral("all")) && !columns.contains(f.From)) left.append(f);
    Out(QStringLiteral("Task %1 \"%2\" maps %3 column(s).").arg(r.Idx).arg(r.TaskName).arg(left.size()));
    // Deleting the last key column brings up the note that the task will not run.
    noteMissingKey(left, r.Idx);
    return 0;
}


// ---- task dump files and batch creation

// The dump text of the files given, in order (a tasks file, then its fields file).
QString dumpText(const TArgs& Args) {
    // The files are read in the order given; each is decoded as UTF-8 and followed by a CRLF, so
    // the next file starts on a new line.
    QString text;
    for (const auto& [name, path] : Args.Ordered()) {
        if (name != QLatin1String("file")) continue;
        // A file that cannot be opened stops the import before anything is parsed or written.
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            throw TCliError(QStringLiteral("cannot read %1: %2; nothing was imported").arg(path, f.errorString()));
        text += QString::fromUtf8(f.readAll()) + QStringLiteral("\r\n");
    }
    return text;
}

// Exactly one destination must be given: one combined file, or a folder that gets a tasks file and
// a fields file.
int taskExport(const QStringList& Words) {
    TArgs args(Words, {{QStringLiteral("file"), true}, {QStringLiteral("folder"), true}});
    const auto file = args.Value(QStringLiteral("file")), folder = args.Value(QStringLiteral("folder"));
    // Comparing the two presences refuses both "neither" and "both".
    if (bool(file) == bool(folder)) throw TUsageError(QStringLiteral("give --file FILE or --folder FOLDER"));
    TDbConnection admin;
    OpenAdmin(admin);
    // The positionals select tasks; the help text says none means all tasks.
    const QList<TTaskWithFields> tasks = TTaskDump(admin).Read(args.Positionals());
    const QString tasksText = TTaskDump::TasksText(tasks), fieldsText = TTaskDump::FieldsText(tasks);
    int fields = 0;
    // The number of field rows is counted only for the summary message.
    for (const TTaskWithFields& t : tasks) fields += t.Fields.size();
    // In single-file form the tasks text is written first and the fields text after it, the order
    // dumpText reads back.
    if (file) {
        TTaskDump::WriteFile(*file, tasksText + fieldsText);
    } else {
        const QDir dir(*folder);
        TTaskDump::WriteFile(dir.filePath(TTaskDump::TasksFile), tasksText);
        TTaskDump::WriteFile(dir.filePath(TTaskDump::FieldsFile), fieldsText);
    }
    Out(QStringLiteral("%1 task(s) with %2 field row(s) written to %3.")
            .arg(tasks.size())
            .arg(fields)
            .arg(file ? *file
                      : QDir(*folder).filePath(TTaskDump::TasksFile) + QStringLiteral(" and ") + TTaskDump::FieldsFile));
    return 0;
}

// Adds the dump's tasks; the dump's "DELETE FROM" heads are not carried out,
// so the tasks of the admin database stay. A name that is taken refuses the
// whole import unless --replace is given.
int taskImport(const QStringList& Words) {
    // --file may be repeated; dumpText reads each occurrence in order.
    TArgs args(Words, {{QStringLiteral("file"), true}, {QStringLiteral("replace"), false}});
    args.AtMostPositionals(0);
    if (!args.Has(QStringLiteral("file")))
        throw TUsageError(QStringLiteral("give --file FILE (twice for a tasks file and its fields file)"));
    RequireAppPassword();
    // The dump is read and parsed before the admin database is opened, so a file that cannot be
    // read or parsed touches nothing.
    const QList<TTaskWithFields> tasks = TTaskDump::Parse(dumpText(args));
    TDbConnection admin;
    OpenAdmin(admin);
    const bool replace = args.Has(QStringLiteral("replace"));
    QList<qint64> numbers;
    try {
        // Load takes the whole parsed list; help says the import runs in one transaction. Refuse
        // makes a taken name fail the import.
        numbers = TTaskDump(admin).Load(tasks, replace ? TTaskDump::OnExisting::Replace : TTaskDump::OnExisting::Refuse);
    } catch (const TAdminError& e) {
        // Only the "already" refusal gets the --replace hint. Any other admin error, or any error
        // while replacing, is passed on unchanged.
        if (replace || !e.Message().contains(QLatin1String("already"))) throw;
        throw TCliError(e.Message() + QStringLiteral(" (--replace replaces those tasks and their field mappings)"));
    }
    // The numbers come from Load and are matched to the parsed tasks by position.
    for (int i = 0; i < tasks.size(); ++i)
        Out(QStringLiteral("Task %1 \"%2\" imported with %3 field row(s).")
                .arg(numbers.at(i))
                .arg(tasks.at(i).Task.TaskName)
                .arg(tasks.at(i).Fields.size()));
    return 0;
}

// The source database of a batch: the local or the remote connection.
std::unique_ptr<TDbConnection> openNamed(TDbConnection& Admin, bool Remote, const QString& Name) {
    // Local and remote connections are kept apart by record type, so the name is looked up only
    // among the records of that type.
    const int recType = Remote ? RecTypes::Remote : RecTypes::Local;
    const std::optional<TConnectionRecord> r = TConnectionRecords(Admin).Read(recType, Name);
    if (!r)
        throw TCliError(QStringLiteral("there is no %1 connection named \"%2\" (halvard conn list)")
                            .arg(Remote ? QStringLiteral("remote") : QStringLiteral("local"), Name));
    // The connection is made on the heap and handed to the caller, who owns it for the length of
    // the batch.
    auto connection = std::make_unique<TDbConnection>();
    bool attempted = false;
    // OpenRecord sets attempted once it has actually tried to connect. If it is still false the
    // record's DBType was not recognised, and the message says so instead of quoting a driver
    // error.
    if (!ConnectionCheck::OpenRecord(Common(), *connection, r->DBType, r->LinkStr, r->DBRealType, r->DefDB, attempted))
        throw TCliError(QStringLiteral("connection \"%1\" does not open: %2")
                            .arg(Name, attempted ? OneLine(connection->FirstError().Description)
                                                 : QStringLiteral("\"%1\" is no connection type").arg(r->DBType)));
    return connection;
}

// Creates one table task per source table through TBatchTaskCreator. Only schedule, direction and
// on-dest options are accepted; names, source and dest come from each table.
int taskAddTables(const QStringList& Words) {
    TArgs args(Words, {{QStringLiteral("local"), true},    {QStringLiteral("remote"), true},
                       {QStringLiteral("from"), true},     {QStringLiteral("cycle"), true},
                       {QStringLiteral("every"), true},    {QStringLiteral("details"), true},
                       {QStringLiteral("start"), true},    {QStringLiteral("direction"), true},
                       {QStringLiteral("on-dest"), true},  {QStringLiteral("outward"), false},
                       {QStringLiteral("inward"), false}});
    // --from defaults to "local" and is read through its own two-word table; the result only
    // decides which connection the tables are read from.
    const bool fromRemote =
        ParseCode(QStringLiteral("from"), args.Value(QStringLiteral("from"), QStringLiteral("local")),
                  {{QStringLiteral("local"), RecTypes::Local}, {QStringLiteral("remote"), RecTypes::Remote}}) ==
        RecTypes::Remote;
    TTaskRecord r;
    // Outward is set before applyOptions, so a batch is outward unless --inward or --direction
    // says otherwise.
    r.ExecDirect = ExecDirects::Outward;
    r.ScheduleDT = TaskValidation::ParseDateTime(QStringLiteral("now"));
    QStringList touched;
    // applyOptions is reused for parsing. For an option not in this command's set, the value
    // lookup is left to TArgs.
    applyOptions(args, r, touched);
    // Both connections are required because every created task names both sides.
    if (r.LocalDB.isEmpty() || r.RemoteDB.isEmpty()) throw TUsageError(QStringLiteral("give --local and --remote"));
    RequireAppPassword();
    TDbConnection admin;
    OpenAdmin(admin);
    // The tables are listed from the --from side: its name is the local or remote connection
    // chosen above.
    const auto source = openNamed(admin, fromRemote, fromRemote ? r.RemoteDB : r.LocalDB);
    // Only these settings carry over to each created task; the creator fills in the rest per
    // table.
    TBatchSettings s;
    s.ExecType = r.ExecType;
    s.Details = r.Details;
    s.ScheduleDT = r.ScheduleDT;
    s.ExecDirect = r.ExecDirect;
    s.IfDeleteDest = r.IfDeleteDest;
    s.LocalDB = r.LocalDB;
    s.RemoteDB = r.RemoteDB;
    // The positionals name tables; with none, every table of the source connection is used, per
    // the help text.
    const TBatchOutcome outcome = TBatchTaskCreator(admin, *source).Create(s, args.Positionals());
    // Skipped tables become notes with their reason; the command still succeeds.
    for (const QString& why : outcome.Skipped) Note(QStringLiteral("skipped %1").arg(why));
    for (const auto& c : outcome.Created)
        Out(QStringLiteral("Task %1 \"%2\" added for table %3 (%4 column(s)).").arg(c.Idx).arg(c.Name, c.Table).arg(c.Columns));
    Out(QStringLiteral("%1 task(s) added, %2 table(s) skipped.").arg(outcome.Created.size()).arg(outcome.Skipped.size()));
    return 0;
}

}  // namespace

// Routes "task" subcommands to their handlers. Pause and resume share taskPause with a fixed flag.
int RunTask(const QStringList& Args) {
    return Dispatch(QStringLiteral("task"), Args,
                    {{QStringLiteral("list"), taskList},
                     {QStringLiteral("show"), taskShow},
                     {QStringLiteral("add"), taskAdd},
                     {QStringLiteral("change"), taskChange},
                     {QStringLiteral("delete"), taskDelete},
                     {QStringLiteral("pause"), [](const QStringList& Rest) { return taskPause(Rest, true); }},
                     {QStringLiteral("resume"), [](const QStringList& Rest) { return taskPause(Rest, false); }},
                     {QStringLiteral("run"), taskRun},
                     {QStringLiteral("check"), taskCheck},
                     {QStringLiteral("export"), taskExport},
                     {QStringLiteral("import"), taskImport},
                     {QStringLiteral("add-tables"), taskAddTables}});
}

// Routes "field" subcommands. Add and set share fieldSet and differ only in whether the stored
// mapping is replaced.
int RunField(const QStringList& Args) {
    return Dispatch(QStringLiteral("field"), Args,
                    {{QStringLiteral("list"), fieldList},
                     {QStringLiteral("add"), [](const QStringList& Rest) { return fieldSet(Rest, false); }},
                     {QStringLiteral("set"), [](const QStringList& Rest) { return fieldSet(Rest, true); }},
                     {QStringLiteral("delete"), fieldDelete}});
}

// The usage text for "halvard task". The option list here should match taskOptions and the words
// of the code tables above.
QString TaskHelp() {
    return QStringLiteral("Usage: halvard task <command> [TASK] [options]\n"
                          "\n"
                          "The tasks the daemon runs. TASK is a task number or a task name.\n"
                          "\n"
                          "  list [--json]             every task, with its state from the run history\n"
                          "  show TASK [--json]        one task, with its field mapping\n"
                          "  add [options]             a new task (the options below)\n"
                          "  change TASK [options]     change the options given; saving sets the status idle\n"
                          "  delete TASK [--yes]       delete the task and its field mapping (asks first)\n"
                          "  pause TASK | resume TASK  a paused task is not run\n"
                          "  check TASK                connect both sides, check the mapped columns, show the\n"
                          "                            statements and the rows the next run would read;\n"
                          "                            changes nothing (exit 1 when a problem is found)\n"
                          "  run TASK                  make the task due now; the daemon runs it at its\n"
                          "                            next tick (halvard status shows the outcome)\n"
                          "  export [TASK...] --file FILE | --folder FOLDER\n"
                          "                            write the tasks (all, or those named) and their field\n"
                          "                            mappings as a task dump: one file, or HV_Tasks.data.sql\n"
                          "                            and HV_Flds.data.sql in FOLDER. Every column of a task\n"
                          "                            is written (pause, identity insert, organisation filter\n"
                          "                            too); only its number is new when imported\n"
                          "  import --file FILE [--file FILE] [--replace]\n"
                          "                            add the tasks of a dump (a tasks file, then its fields\n"
                          "                            file, or one file of both) in one transaction; the\n"
                          "                            other tasks stay. A task name that is taken refuses\n"
                          "                            the import; --replace replaces those tasks. Dumps of\n"
                          "                            earlier versions (without the last four columns) are\n"
                          "                            read as tasks that run, without filter or identity insert\n"
                          "  add-tables --local CONN --remote CONN [--from local|remote] [TABLE...]\n"
                          "                            a table task DBTsk_TABLE for every table of the source\n"
                          "                            connection (default local), or those named, with all\n"
                          "                            its columns mapped; the key is the primary key, else\n"
                          "                            the first column. Takes --cycle, --every, --details,\n"
                          "                            --start, --outward/--inward and --on-dest. Skips,\n"
                          "                            with the reason, tracking objects (HV...), tables\n"
                          "                            whose task the daemon would not run (a name it cannot\n"
                          "                            write unquoted, no key it can compare) and names taken\n"
                          "\n"
                          "Add and change run the checks of \"task check\" on the task as saved and warn\n"
                          "of each problem; with --strict a problem refuses the change.\n"
                          "\n"
                          "Options of add and change:\n"
                          "  --name NAME               task name (required)\n"
                          "  --type table|folder|file  what is synchronised (default table)\n"
                          "  --cycle periodic|daily|once   (default periodic)\n"
                          "  --every MINUTES           period of a periodic task (sets --cycle periodic)\n"
                          "  --details TEXT            cycle value as typed: minutes for periodic, a date\n"
                          "                            and time for daily\n"
                          "  --start \"YYYY-MM-DD HH:MM[:SS]\" | HH:MM | now\n"
                          "                            when it is first due (default now)\n"
                          "  --outward | --inward      table tasks: local to remote, or remote to local\n"
                          "                            (default inward, as in the console)\n"
                          "  --local CONN --remote CONN   the connections (halvard conn list); --remote\n"
                          "                            is required for every task, --local for table tasks\n"
                          "  --source NAME --dest NAME table names; folder paths (folder task); a file\n"
                          "                            path and a folder (file task)\n"
                          "  --seq N                   order within a pass (default 0)\n"
                          "  --on-dest update|replace|refill|delete\n"
                          "                            0 insert or update, 1 insert or delete and re-insert,\n"
                          "                            2 empty the destination first, 3 delete the matching\n"
                          "                            destination rows (the source rows name deletions)\n"
                          "  --on-source none|update|delete\n"
                          "                            after a row is copied: nothing, run --source-update\n"
                          "                            on it, or delete it\n"
                          "  --source-update TEXT      assignments after SET (default iTransFlag='1')\n"
                          "  --override | --no-override   identity insert (table), empty the destination\n"
                          "                            first (folder)\n"
                          "  --org-field COLUMN --org-filter none|same|subordinates|superiors|both\n"
                          "  --notes TEXT\n"
                          "  --key FROM[=TO][:TYPE]    a key column of a table task (repeat for more)\n"
                          "  --field FROM[=TO][:TYPE]  a copied column; with --key, in the order given.\n"
                          "                            Given on change, they replace the whole mapping.\n"
                          "                            TYPE: C text, D date-time, I integer, F float,\n"
                          "                            T memo, P picture, X other (default C)\n"
                          "Codes may also be given as numbers.\n"
                          "\n"
                          "Example:\n"
                          "  halvard task add --name orders --type table --every 5 --outward \\\n"
                          "      --local shop --remote head --source Orders --dest Orders \\\n"
                          "      --on-source update --source-update \"iTransFlag='1'\" \\\n"
                          "      --key iID:I --field sName:C --field dDate:D\n");
}

// The usage text for "halvard field", matching the options accepted by fieldSet and fieldDelete.
QString FieldHelp() {
    return QStringLiteral("Usage: halvard field <command> TASK [options]\n"
                          "\n"
                          "The field mapping of a table task (HV_Flds): which source column goes to\n"
                          "which destination column, its type letter and whether it is a key column.\n"
                          "A table task needs at least one key column to run.\n"
                          "\n"
                          "  list TASK [--json]                  the mapping, in statement order\n"
                          "  add TASK --key COL --field COL ...  append columns\n"
                          "  set TASK --key COL --field COL ...  replace the whole mapping\n"
                          "  delete TASK FROM... | --all         remove columns by source name\n"
                          "\n"
                          "COL is FROM[=TO][:TYPE]; TO defaults to FROM, TYPE to C.\n"
                          "TYPE: C text, D date-time, I integer, F float, T memo, P picture, X other.\n"
                          "\n"
                          "Example:\n"
                          "  halvard field set orders --key iID:I --field sName --field dDate=dOrdered:D\n");
}
