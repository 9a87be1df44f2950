// "halvard conn": the named database connections of HV_DBList, local
// (record type 0) and remote (record type 1). The connection string is built
// from its parts, enciphered and stored as the console's connection list
// editor stores it.
#include "CliSupport.h"

#include "AdminSchema.h"
#include "db/ConnectionString.h"
#include "admin/ConnectionParts.h"
#include "admin/ConnectionCheck.h"
#include "admin/ConnectionRecords.h"
#include "admin/RunHistory.h"

using namespace Cli;

namespace {

struct TRecType {
    int Code;
    QString Word;
};

// --local or --remote; Required false lets neither mean both.
std::optional<TRecType> recType(const TArgs& Args, bool Required) {
    const bool local = Args.Has(QStringLiteral("local"));
    const bool remote = Args.Has(QStringLiteral("remote"));
    // The two flags exclude each other even where neither is required, so "list --local --remote"
    // is a usage error rather than a list of both kinds.
    if (local && remote) throw TUsageError(QStringLiteral("give --local or --remote, not both"));
    if (local) return TRecType{AdminSchema::RecTypes::Local, QStringLiteral("local")};
    if (remote) return TRecType{AdminSchema::RecTypes::Remote, QStringLiteral("remote")};
    // A missing kind is a usage error (exit 2), not a failure of the command (exit 1).
    if (Required) throw TUsageError(QStringLiteral("give --local or --remote"));
    return std::nullopt;
}

QString requiredName(const TArgs& Args) {
    const QString name = Args.Value(QStringLiteral("name"), QString());
    // A name of only blanks counts as missing, but the name is returned untrimmed, so " shop " is
    // looked up and stored with its blanks.
    if (name.trimmed().isEmpty()) throw TUsageError(QStringLiteral("--name is missing"));
    return name;
}

int connList(const QStringList& Words) {
    TArgs args(Words, {{QStringLiteral("local"), false}, {QStringLiteral("remote"), false}, JsonOption()});
    // List takes no positional words; any word is a usage error.
    args.AtMostPositionals(0);
    const std::optional<TRecType> only = recType(args, false);
    TDbConnection admin;
    OpenAdmin(admin);
    QList<QList<TCell>> rows;
    // Without --local or --remote both kinds are listed, local first, so the rows come grouped by
    // kind in that order.
    const QList<TRecType> kinds = only ? QList<TRecType>{*only}
                                       : QList<TRecType>{{AdminSchema::RecTypes::Local, QStringLiteral("local")},
                                                         {AdminSchema::RecTypes::Remote, QStringLiteral("remote")}};
    // Within a kind, the rows keep the order that TConnectionRecords::List returns; Word fills the
    // Kind column and Code selects the records.
    for (const TRecType& kind : kinds)
        for (const TConnectionRecord& r : TConnectionRecords(admin).List(kind.Code))
            rows.append({kind.Word, r.RecName, r.DBType});
    // Each heading has a JSON key, so every column appears in both the table and the JSON array.
    PrintRows({{QStringLiteral("Kind"), QStringLiteral("kind")},
               {QStringLiteral("Name"), QStringLiteral("name")},
               {QStringLiteral("Type"), QStringLiteral("type")}},
              rows, WantsJson(args));
    return 0;
}

int connShow(const QStringList& Words) {
    TArgs args(Words, {{QStringLiteral("local"), false},
                       {QStringLiteral("remote"), false},
                       {QStringLiteral("name"), true},
                       JsonOption()});
    args.AtMostPositionals(0);
    // The dereference cannot fail: with Required true, recType raises instead of returning
    // nothing.
    const TRecType kind = *recType(args, true);
    const QString name = requiredName(args);
    TDbConnection admin;
    OpenAdmin(admin);
    const std::optional<TConnectionRecord> r = TConnectionRecords(admin).Read(kind.Code, name);
    // An unknown name is a failure with exit code 1, not a usage error, because the command line
    // itself was well formed.
    if (!r) throw TCliError(QStringLiteral("there is no %1 connection named \"%2\"").arg(kind.Word, name));
    // The connection string is masked before it goes into the field, so the table and the JSON
    // output both hide the password alike.
    PrintRecord({{QStringLiteral("Kind"), QStringLiteral("kind"), kind.Word},
                 {QStringLiteral("Name"), QStringLiteral("name"), r->RecName},
                 {QStringLiteral("DB Type"), QStringLiteral("type"), r->DBType},
                 {QStringLiteral("Real DB Type"), QStringLiteral("realType"), r->DBRealType},
                 {QStringLiteral("Real DB Ver"), QStringLiteral("version"), r->DBVersion},
                 {QStringLiteral("Connection"), QStringLiteral("connection"),
                  TConnectionRecords::MaskedConnectionString(r->LinkStr)},
                 {QStringLiteral("Default DB"), QStringLiteral("defaultDatabase"), r->DefDB}},
                WantsJson(args));
    return 0;
}

// Connects with the stored record, as the daemon would, and says how it went.
int connTest(const QStringList& Words) {
    TArgs args(Words,
               {{QStringLiteral("local"), false}, {QStringLiteral("remote"), false}, {QStringLiteral("name"), true}});
    const TRecType kind = *recType(args, true);
    // The name comes from --name when that option is given; otherwise it is the first positional
    // word, e.g. "test --local shop" tests the local connection "shop".
    const QString name = args.Has(QStringLiteral("name")) ? requiredName(args)
                                                          : args.Positional(0, QStringLiteral("the connection name"));
    // With --name no positional word may follow, and without it exactly one may, so "test --local
    // --name shop extra" is a usage error.
    args.AtMostPositionals(args.Has(QStringLiteral("name")) ? 0 : 1);
    TDbConnection admin;
    OpenAdmin(admin);
    const std::optional<TConnectionRecord> r = TConnectionRecords(admin).Read(kind.Code, name);
    if (!r) throw TCliError(QStringLiteral("there is no %1 connection named \"%2\"").arg(kind.Word, name));
    // The test uses the stored record itself, not parts typed on the command line, so it checks
    // what the daemon would use.
    const ConnectionCheck::TResult t = ConnectionCheck::Test(Common(), *r);
    // A failed connection raises with exit 1. The kind, name and type fill %1 to %3, the elapsed
    // milliseconds fill %4, and the cleaned error description and its number fill %5 and %6.
    if (!t.Ok)
        throw TCliError(QStringLiteral("the %1 connection \"%2\" (%3) failed after %4 ms: %5 (%6)")
                            .arg(kind.Word, name, r->DBType)
                            .arg(t.Milliseconds)
                            .arg(RunHistory::CleanErrorText(t.Error.Description), t.Error.Number));
    Out(QStringLiteral("The %1 connection \"%2\" (%3) works: connected in %4 ms.")
            .arg(kind.Word, name, r->DBType)
            .arg(t.Milliseconds));
    // The server line is printed only when the test reported a version.
    if (!t.ServerVersion.isEmpty()) Out(QStringLiteral("Server: %1").arg(t.ServerVersion));
    return 0;
}

int connSet(const QStringList& Words) {
    TArgs args(Words, {{QStringLiteral("local"), false},
                       {QStringLiteral("remote"), false},
                       {QStringLiteral("name"), true},
                       {QStringLiteral("type"), true},
                       {QStringLiteral("server"), true},
                       {QStringLiteral("port"), true},
                       {QStringLiteral("dsn"), true},
                       {QStringLiteral("database"), true},
                       {QStringLiteral("user"), true},
                       {QStringLiteral("ask-password"), false},
                       {QStringLiteral("password-stdin"), false},
                       {QStringLiteral("real-type"), true},
                       {QStringLiteral("version"), true},
                       {QStringLiteral("tds-version"), true},
                       {QStringLiteral("encrypt"), true}});
    args.AtMostPositionals(0);
    const TRecType kind = *recType(args, true);
    const QString name = requiredName(args);
    // The presence of --type is checked before the application password is asked for, but its
    // value is parsed only after that.
    if (!args.Has(QStringLiteral("type"))) throw TUsageError(QStringLiteral("--type is missing"));
    RequireAppPassword();

    // Odbc is allowed here, and the parsed name is the canonical one, so the comparisons with
    // "odbc" below work whatever short form the user typed.
    const QString type = ParseDbType(QStringLiteral("type"), *args.Value(QStringLiteral("type")), true);
    CheckLength(QStringLiteral("name"), name, 50);
    TConnectionParts parts;
    parts.Type = type;
    // For odbc the data source name stands in the server part, and the host from --server/--port
    // is the fallback; for other types --dsn is ignored. Current is empty, so nothing of a stored
    // record carries over and set replaces the record as a whole.
    parts.Server = type == QLatin1String("odbc") ? args.Value(QStringLiteral("dsn"), ServerWithPort(args, QString()))
                                                  : ServerWithPort(args, QString());
    // Database, user and password become empty strings when they are not given; no password option
    // means an empty password.
    parts.Database = args.Value(QStringLiteral("database"), QStringLiteral(""));
    parts.User = args.Value(QStringLiteral("user"), QStringLiteral(""));
    parts.Password = SecretOption(args, QStringLiteral("Password of %1: ").arg(name)).value_or(QStringLiteral(""));
    parts.RealType = args.Value(QStringLiteral("real-type"), QString());
    // The version defaults to "10g", while real type, TDS version and encryption stay null when
    // absent and are left to ToRecord.
    parts.Version = args.Value(QStringLiteral("version"), QStringLiteral("10g"));
    parts.TdsVersion = args.Value(QStringLiteral("tds-version"), QString());
    parts.Encrypt = args.Value(QStringLiteral("encrypt"), QString());
    // This refusal comes after the password may already have been read from the terminal or from
    // stdin.
    if (type != QLatin1String("odbc") && args.Has(QStringLiteral("real-type")))
        throw TUsageError(QStringLiteral("--real-type is for odbc connections only"));
    // The length limits apply to the record's fields after ToRecord has filled them, so values
    // derived from the parts are checked too, not only what was typed.
    const TConnectionRecord record = parts.ToRecord(kind.Code, name);
    CheckLength(QStringLiteral("real-type"), record.DBRealType, 50);
    CheckLength(QStringLiteral("version"), record.DBVersion, 50);
    TDbConnection admin;
    OpenAdmin(admin);
    // Only TSaved::Changed is reported as "changed"; any other result of Save is reported as
    // "added".
    const bool update = TConnectionRecords(admin).Save(record) == TConnectionRecords::TSaved::Changed;
    // The kind word is capitalised for the start of the sentence, e.g. "Local connection "shop"
    // added.".
    Out(QStringLiteral("%1 connection \"%2\" %3.")
            .arg(kind.Word == QLatin1String("local") ? QStringLiteral("Local") : QStringLiteral("Remote"), name,
                 update ? QStringLiteral("changed") : QStringLiteral("added")));
    return 0;
}

int connDelete(const QStringList& Words) {
    TArgs args(Words, {{QStringLiteral("local"), false},
                       {QStringLiteral("remote"), false},
                       {QStringLiteral("name"), true},
                       {QStringLiteral("yes"), false},
                       {QStringLiteral("force"), false}});
    args.AtMostPositionals(0);
    const TRecType kind = *recType(args, true);
    const QString name = requiredName(args);
    RequireAppPassword();
    TDbConnection admin;
    OpenAdmin(admin);
    const TConnectionRecords records(admin);
    // The existence check comes first, so a missing name fails before any question about tasks or
    // confirmation.
    if (!records.Exists(kind.Code, name))
        throw TCliError(
            QStringLiteral("there is no %1 connection named \"%2\"; nothing was changed").arg(kind.Word, name));
    // Tasks keep their reference and fail at every run until it is back.
    const bool force = args.Has(QStringLiteral("force"));
    // When tasks name the connection, the TConnectionInUse error is turned into a failure that
    // gives the task count and the quoted task names, and nothing is deleted.
    try {
        records.CheckDeletable(kind.Code, name, force);
    } catch (const TConnectionInUse& e) {
        throw TCliError(QStringLiteral("%1 task(s) name the %2 connection \"%3\": %4; change them first, or give "
                                       "--force; nothing was changed")
                            .arg(QString::number(e.Tasks().size()), kind.Word, name, TConnectionInUse::Quoted(e.Tasks())));
    }
    // The tasks naming the connection are read before the delete, so the note afterwards can still
    // list them; the list is non-empty only when --force let the delete through.
    const QStringList users = records.TasksNaming(kind.Code, name);
    // The confirmation comes after every check, so the user is asked only about a delete that can
    // go ahead; without a terminal, --yes is required.
    Confirm(QStringLiteral("Make sure of deleting %1?").arg(name), args.Has(QStringLiteral("yes")));
    // Force is passed again so that the delete applies the same rule CheckDeletable just passed.
    records.Delete(kind.Code, name, force);
    Out(QStringLiteral("%1 connection \"%2\" deleted.")
            .arg(kind.Word == QLatin1String("local") ? QStringLiteral("Local") : QStringLiteral("Remote"), name));
    // The note goes to stderr as a remark, not a failure, and the command still exits 0.
    if (!users.isEmpty())
        Note(QStringLiteral("%1 task(s) still name this connection and fail until it is back: %2")
                 .arg(QString::number(users.size()), TConnectionInUse::Quoted(users)));
    return 0;
}

}  // namespace

int RunConn(const QStringList& Args) {
    // The first word picks the subcommand, and the remaining words are passed on to it.
    return Dispatch(QStringLiteral("conn"), Args,
                    {{QStringLiteral("list"), connList},
                     {QStringLiteral("show"), connShow},
                     {QStringLiteral("set"), connSet},
                     {QStringLiteral("delete"), connDelete},
                     {QStringLiteral("test"), connTest}});
}

QString ConnHelp() {
    return QStringLiteral("Usage: halvard conn <command> [options]\n"
                          "\n"
                          "The named database connections that tasks use: local ones (a task's\n"
                          "--local) and remote ones (a task's --remote). A name is unique per kind.\n"
                          "\n"
                          "  list [--local|--remote] [--json]          the connections\n"
                          "  show --local|--remote --name NAME [--json]\n"
                          "                                            one connection, its password hidden\n"
                          "  set --local|--remote --name NAME --type TYPE [parts]\n"
                          "                                            add the connection, or replace it\n"
                          "                                            as a whole (give every part again)\n"
                          "      --type TYPE         \"SQL Server\", odbc, PostgreSQL or SQLite\n"
                          "      --server HOST       SQL Server instance or PostgreSQL host (\"host,port\" too)\n"
                          "      --port N            the server's port\n"
                          "      --dsn NAME          ODBC data source name\n"
                          "      --database NAME     database name; ODBC: selected after connecting;\n"
                          "                          SQLite: the database file\n"
                          "      --user NAME         login name\n"
                          "      --ask-password      ask for the password on the terminal\n"
                          "      --password-stdin    read the password from the first line of stdin\n"
                          "      --real-type TYPE    odbc only: the database behind the source (default Oracle)\n"
                          "      --version TEXT      descriptive version (default 10g)\n"
                          "      --tds-version V     SQL Server only: the protocol version (default 7.4)\n"
                          "      --encrypt yes|no|strict  SQL Server only: encryption of the connection\n"
                          "  test --local|--remote NAME                connect with the stored record as the daemon\n"
                          "                                            does: time taken and server version, or why\n"
                          "                                            it failed (exit 1)\n"
                          "  delete --local|--remote --name NAME [--yes] [--force]\n"
                          "                                            delete it (asks first unless --yes);\n"
                          "                                            refused while tasks name it, unless --force\n"
                          "\n"
                          "Example:\n"
                          "  halvard conn set --local --name shop --type SQLite --database /srv/shop.db\n"
                          "  echo \"$PW\" | halvard conn set --remote --name head --type PostgreSQL \\\n"
                          "      --server 10.0.0.5 --port 5432 --database head --user sync --password-stdin\n");
}
