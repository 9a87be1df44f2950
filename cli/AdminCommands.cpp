// "halvard admin": where the admin database is (stored enciphered in the
// admin key) and the rebuild of its four tables; "halvard setting": the
// values an administrator sets by hand for the daemon.
#include "CliSupport.h"

#include "AdminSchema.h"
#include "AdminSettings.h"
#include "CipherKeys.h"
#include "admin/AdminSetup.h"
#include "Tool.h"
#include "db/DbQuery.h"
#include "db/SqlDialect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

using namespace Cli;

namespace {

// The settings subkey every read and write in this file goes through; it is set once, when the
// program starts.
const QString kAdmin = THVCommon::AdminSubkey();

// A new TAdminSetup for each call, all over the one shared store that Common() returns.
TAdminSetup setup() { return TAdminSetup(Common()); }

// A stored value that cannot be deciphered can only be replaced: each must
// be given anew.
void requireReplacements(const TArgs& Args, const QStringList& Unreadable) {
    // Each stored name is paired with the options that can give it anew; the first option is the
    // one named in the error. The password can come from either of two options.
    static const QList<QPair<QString, QStringList>> options = {
        {QStringLiteral("MachineName"), {QStringLiteral("server")}},
        {QStringLiteral("DBName"), {QStringLiteral("database")}},
        {QStringLiteral("DBUser"), {QStringLiteral("user")}},
        {QStringLiteral("DBPassword"), {QStringLiteral("ask-password"), QStringLiteral("password-stdin")}},
    };
    // Only names that failed to decipher are checked. With Unreadable = {"DBUser"} and no --user,
    // the command stops before anything is written; names that deciphered need no option.
    for (const auto& [name, given] : options) {
        if (!Unreadable.contains(name)) continue;
        if (std::none_of(given.cbegin(), given.cend(), [&](const QString& o) { return Args.Has(o); }))
            throw TCliError(QStringLiteral("the stored value %1 is not an enciphered value; give --%2 to set it "
                                           "again; nothing was changed")
                                .arg(name, given.first()));
    }
}

// Folder must be a folder; a missing one is made when Create, else refused.
// Private makes a new folder 0700.
// A path that is there but no folder; raises TCliError.
void refuseNonFolder(const QString& What, const QString& Folder) {
    // A path that is not there passes; only something that exists and is not a folder is refused.
    const QFileInfo info(Folder);
    if (info.exists() && !info.isDir())
        throw TCliError(QStringLiteral("%1 %2 is not a folder; nothing was changed").arg(What, Folder));
}

// A folder that is not there and could not be made: the nearest part of
// its path that is there is no folder, or one this user cannot write in.
void refuseUnmakeable(const QString& What, const QString& Folder) {
    // Walks up from Folder to the nearest part of its path that exists. For a missing /srv/a/b
    // with /srv present, there ends at /srv. The loop also stops at the root, or when a path is
    // its own parent.
    QFileInfo there(Folder);
    while (!there.exists() && !there.isRoot() && there.absolutePath() != there.absoluteFilePath())
        there = QFileInfo(there.absolutePath());
    // Nothing is created here: a folder that exists passes, and a missing one passes when its
    // nearest existing ancestor is a folder this user may write in.
    if (QFileInfo(Folder).exists() || (there.isDir() && there.isWritable())) return;
    throw TCliError(QStringLiteral("the folder %1 of %2 cannot be created; nothing was changed").arg(Folder, What));
}

// The order matters: a non-folder is refused first, an existing folder returns, and only a missing
// one reaches the Create decision.
void requireFolder(const QString& What, const QString& Folder, bool Create) {
    refuseNonFolder(What, Folder);
    if (QFileInfo(Folder).exists()) return;
    if (!Create)
        throw TCliError(QStringLiteral("the folder %1 of %2 does not exist; create it or give --create-folder; "
                                       "nothing was changed")
                            .arg(Folder, What));
    // mkpath also makes every missing parent; the note goes to stderr so that stdout keeps only
    // the command's output.
    if (!QDir().mkpath(Folder))
        throw TCliError(QStringLiteral("the folder %1 of %2 cannot be created; nothing was changed").arg(Folder, What));
    Note(QStringLiteral("folder %1 created").arg(Folder));
}

// Reads the stored location. The password shows only as set or empty, never its text.
int adminShow(const QStringList& Words) {
    TArgs args(Words, {JsonOption()});
    args.AtMostPositionals(0);
    const TAdminLocation l = setup().Location();
    const QList<TField> record = {
        {QStringLiteral("DB Type"), QStringLiteral("type"), l.Type},
        {QStringLiteral("DB Instance"), QStringLiteral("server"), l.Server},
        {QStringLiteral("DB Name"), QStringLiteral("database"), l.Database},
        {QStringLiteral("DB UID"), QStringLiteral("user"), l.User},
        {QStringLiteral("Password"), QStringLiteral("password"),
         l.Password.isEmpty() ? QStringLiteral("(empty)") : QStringLiteral("(set)")},
        {QStringLiteral("Login"), QStringLiteral("owner"), setup().StoredOwner()}};
    // JSON adds the store path and the configured flag as separate keys. The text form prints the
    // store path first and a line when nothing is configured.
    if (WantsJson(args)) {
        QJsonObject shown = JsonRecord(record);
        shown.insert(QStringLiteral("settingsStore"), TTool::RegistryFilePath());
        shown.insert(QStringLiteral("configured"), l.IsConfigured());
        PrintJson(shown);
        return 0;
    }
    Out(QStringLiteral("Settings store: %1").arg(TTool::RegistryFilePath()));
    PrintRecord(record, false);
    if (!l.IsConfigured()) Out(QStringLiteral("Admin DB Configuration Data Not Set."));
    return 0;
}

// Opening the admin database fails before any table is counted; reaching the table loop means the
// connection works.
int adminCheck(const QStringList& Words) {
    TArgs args(Words, {});
    args.AtMostPositionals(0);
    TDbConnection connection;
    OpenAdmin(connection);
    Out(QStringLiteral("The admin database is reachable."));
    QList<QStringList> rows = {{QStringLiteral("Table"), QStringLiteral("Rows")}};
    bool missing = false;
    // Each table is counted on its own, and a failed count marks only that table, so the whole
    // list is printed before the command fails.
    for (const QString& table : AdminSchema::AllAdminTables()) {
        TDbQuery q(&connection);
        // The table names come from AdminSchema's fixed list, not from the user.
        q.SetSql(QStringLiteral("SELECT count(*) AS n FROM ") + table);
        try {
            q.Open();
            rows.append({table, QString::number(q.FieldAsInteger(QStringLiteral("n")))});
        } catch (const TDbError&) {
            rows.append({table, QStringLiteral("missing")});
            missing = true;
        }
    }
    PrintTable(rows);
    // Raised only after the table has been printed, so the user sees which tables are missing.
    if (missing)
        throw TCliError(QStringLiteral("admin tables are missing; \"halvard admin upgrade\" adds them and keeps the others"));
    return 0;
}

// Every option is optional; whatever is not given keeps its stored value. Every check runs before
// setup().Set, so a refused value leaves the stored location as it was.
int adminSet(const QStringList& Words) {
    TArgs args(Words, {{QStringLiteral("type"), true},
                       {QStringLiteral("server"), true},
                       {QStringLiteral("port"), true},
                       {QStringLiteral("database"), true},
                       {QStringLiteral("user"), true},
                       {QStringLiteral("owner"), true},
                       {QStringLiteral("ask-password"), false},
                       {QStringLiteral("password-stdin"), false},
                       {QStringLiteral("rebuild"), false},
                       {QStringLiteral("create-folder"), false},
                       {QStringLiteral("yes"), false}});
    args.AtMostPositionals(0);
    // The application password is asked before anything is read, so even an unreadable stored
    // value is not reported to someone without it.
    RequireAppPassword();

    QStringList unreadable;
    // Values that fail to decipher are collected in unreadable instead of aborting, so they can be
    // replaced.
    const TAdminLocation current = setup().Location(&unreadable);
    requireReplacements(args, unreadable);
    TAdminLocation l = current;
    if (const auto type = args.Value(QStringLiteral("type")))
        l.Type = ParseDbType(QStringLiteral("type"), *type, false);
    // Also catches an unsupported stored type when --type is not given.
    if (!l.IsSupportedType())
        throw TCliError(
            QStringLiteral("the stored admin database type \"%1\" is not supported; give --type").arg(l.Type));
    l.Server = ServerWithPort(args, current.Server);
    l.Database = args.Value(QStringLiteral("database"), current.Database);
    // Only a newly given SQLite file is made absolute. A stored path is kept as it is.
    if (l.Type == QLatin1String("SQLite") && args.Has(QStringLiteral("database")))
        l.Database = AbsolutePath(l.Database);
    l.User = args.Value(QStringLiteral("user"), current.User);
    // When neither password option is given, SecretOption yields no value and the stored password
    // is kept.
    l.Password = SecretOption(args, QStringLiteral("Admin DB password: ")).value_or(current.Password);
    // A damaged stored owner can be replaced with --owner.
    QString owner = args.Has(QStringLiteral("owner")) ? *args.Value(QStringLiteral("owner"))
                    : l.Type == current.Type             ? setup().StoredOwner()
                                                         : QString();
    if (owner.isEmpty()) owner = TAdminSetup::DefaultOwner(l.Type);

    // A location that is still incomplete after merging is refused: SQLite needs a file, the other
    // types need a server.
    if (!l.IsConfigured())
        throw TCliError(l.Type == QLatin1String("SQLite")
                            ? QStringLiteral("an SQLite admin database needs --database FILE; nothing was changed")
                            : QStringLiteral("a %1 admin database needs --server; nothing was changed").arg(l.Type));
    // The widths of the console's boxes.
    CheckLength(QStringLiteral("server"), l.Server, 240);
    // The same 240-character limit applies to every stored field, including the owner.
    CheckLength(QStringLiteral("database"), l.Database, 240);
    CheckLength(QStringLiteral("user"), l.User, 240);
    CheckLength(QStringLiteral("password"), l.Password, 240);
    CheckLength(QStringLiteral("owner"), owner, 240);
    // Every value must be storable before anything is rebuilt.
    TAdminSetup::CheckStorable(l, owner);
    // A file in a missing folder could never be opened by the daemon.
    if (l.Type == QLatin1String("SQLite"))
        requireFolder(QStringLiteral("the admin database"), QFileInfo(l.Database).absolutePath(),
                      args.Has(QStringLiteral("create-folder")));

    // Without --rebuild the location is only stored: "admin rebuild" may follow.
    const bool rebuild = args.Has(QStringLiteral("rebuild"));
    // Confirm throws when refused, so Set is never reached and nothing is stored or dropped.
    if (rebuild) Confirm(TAdminSetup::RebuildWarning(), args.Has(QStringLiteral("yes")));
    // One call both stores the location and, with --rebuild, drops and creates the tables.
    setup().Set(l, owner, rebuild ? TAdminSetup::TCheck::Rebuild : TAdminSetup::TCheck::None);
    if (rebuild)
        Out(QStringLiteral("Admin tables rebuilt: %1.").arg(AdminSchema::AllAdminTables().join(QStringLiteral(", "))));
    Out(QStringLiteral("Admin DB Info Saved."));
    return 0;
}

// Rebuilds from the stored location only; it takes no location options.
int adminRebuild(const QStringList& Words) {
    TArgs args(Words, {{QStringLiteral("yes"), false}});
    args.AtMostPositionals(0);
    RequireAppPassword();
    // Unlike adminSet, any value that cannot be read is not handled here: this command cannot
    // replace values.
    const TAdminLocation l = setup().Location();
    if (!l.IsConfigured())
        throw TCliError(QStringLiteral("the admin database settings are missing; set them with \"halvard admin set\""));
    if (!l.IsSupportedType())
        throw TCliError(QStringLiteral("the admin database type \"%1\" is not supported").arg(l.Type));
    // The owner is read before the confirmation, so a failure to read it stops the command before
    // anything is asked.
    const QString owner = setup().Owner();
    Confirm(TAdminSetup::RebuildWarning(), args.Has(QStringLiteral("yes")));
    setup().Rebuild(l, owner);
    Out(QStringLiteral("Admin tables rebuilt: %1.").arg(AdminSchema::AllAdminTables().join(QStringLiteral(", "))));
    return 0;
}

// ---- hand-set values of the admin key

using AdminSettings::TKind;
using TSettingDef = AdminSettings::TSetting;

// The definitions, in the order they are listed in help and in settingShow.
const QList<TSettingDef>& settingDefs() { return AdminSettings::All(); }

// Cipher key names are refused first, in any case, so that "setting set" cannot overwrite a key
// without re-enciphering the values that depend on it.
const TSettingDef& settingDef(const QString& Name) {
    if (CipherKeys::Names().contains(Name, Qt::CaseInsensitive))
        throw TCliError(QStringLiteral("%1 is one of the cipher keys: they are changed with \"halvard crypt rekey\", "
                                       "which enciphers every stored value anew; nothing was changed")
                            .arg(Name));
    // Found by AdminSettings::Find; an unknown name gets an error listing every valid name.
    if (const TSettingDef* d = AdminSettings::Find(Name)) return *d;
    QStringList names;
    for (const TSettingDef& d : settingDefs())
        names << d.Name;
    throw TCliError(
        QStringLiteral("unknown setting \"%1\"; the settings are %2").arg(Name, names.join(QStringLiteral(", "))));
}

// The stored text of Value for a setting; raises for a value of the wrong kind.
QString settingValue(const TSettingDef& Def, const QString& Value) {
    // Used as the option phrase, so errors read "the value of NAME" and not "--NAME".
    const QString what = QStringLiteral("the value of ") + Def.Name;
    switch (Def.Kind) {
    case TKind::Number:
    // Both kinds are range-checked and stored in canonical form: " +007 " with a range that allows
    // it is stored as "7".
    case TKind::Flag: return QString::number(ParseInt(what, Value, Def.Min, Def.Max));
    case TKind::Folder: {
        // A blank folder is refused before it would resolve to the working directory.
        if (Value.trimmed().isEmpty())
            throw TCliError(QStringLiteral("%1 needs a folder; nothing was changed").arg(Def.Name));
        // The limit is checked on the text as typed, before trimming and before it is made
        // absolute.
        CheckLength(what, Value, 1000);
        // The folder is stored as an absolute path. The checks only refuse paths that can never
        // become a folder; it is made later in settingSet, after the save.
        const QString folder = AbsolutePath(Value.trimmed());
        refuseNonFolder(Def.Name, folder);
        refuseUnmakeable(Def.Name, folder);
        return folder;
    }
    case TKind::Name:
        // IsPlainName decides what passes; the message describes letters, digits and "_".
        if (!IsPlainName(Value))
            throw TCliError(
                QStringLiteral("%1 must be a plain name (letters, digits, \"_\"), not \"%2\"; nothing was changed")
                    .arg(Def.Name, Value));
        CheckLength(what, Value, 128);
        return Value;
    // Secrets are stored only enciphered.
    case TKind::Secret: return Encipher(Def.Name, Value);
    }
    // Reached only by a kind that no case above handles; the text is then stored as given.
    return Value;
}

// Reads the raw stored text; an empty value means the setting is unset.
int settingShow(const QStringList& Words) {
    TArgs args(Words, {JsonOption()});
    args.AtMostPositionals(0);
    QList<QList<TCell>> rows;
    for (const TSettingDef& d : settingDefs()) {
        const QString stored = Common().ReadSetting(kAdmin, d.Name);
        // An unset value shows its default in text and is null in JSON.
        QString shown = stored.isEmpty() ? QStringLiteral("(default: %1)").arg(d.DefaultText) : stored;
        // A set secret shows only "(set)", in both text and JSON.
        if (d.Kind == TKind::Secret && !stored.isEmpty()) shown = QStringLiteral("(set)");
        // The default column has an empty heading, so it appears only in JSON, where text output
        // already shows the default inside the value.
        rows.append({d.Name, TCell(shown, stored.isEmpty() ? QJsonValue() : QJsonValue(shown)), d.DefaultText, d.About});
    }
    PrintRows({{QStringLiteral("Setting"), QStringLiteral("name")},
               {QStringLiteral("Value"), QStringLiteral("value")},
               {QString(), QStringLiteral("default")},
               {QStringLiteral("Meaning"), QStringLiteral("meaning")}},
              rows, WantsJson(args));
    return 0;
}

// The setting name is resolved first, so an unknown name or a cipher key fails before the password
// is asked.
int settingSet(const QStringList& Words) {
    TArgs args(Words, {{QStringLiteral("ask-password"), false}, {QStringLiteral("password-stdin"), false}});
    const TSettingDef& def = settingDef(args.Positional(0, QStringLiteral("the setting name")));
    // A secret is never given as a positional, so it cannot end up in shell history or the process
    // list. It is read with one of the password options.
    if (def.Kind == TKind::Secret) {
        args.AtMostPositionals(1);
        if (!args.Has(QStringLiteral("ask-password")) && !args.Has(QStringLiteral("password-stdin")))
            throw TUsageError(QStringLiteral("%1 is read with --ask-password or --password-stdin").arg(def.Name));
    } else {
        args.AtMostPositionals(2);
    }
    // Asked after the argument checks and before reading stdin or the terminal for a secret.
    RequireAppPassword();
    // For a secret the dereference holds, since one of the options was required above.
    const QString value = def.Kind == TKind::Secret ? *SecretOption(args, def.Name + QStringLiteral(": "))
                                                    : args.Positional(1, QStringLiteral("the value"));
    // An invalid value throws here, before the write, so nothing is saved.
    const QString stored = settingValue(def, value);
    WriteSettings(kAdmin, {{def.Name, stored}}, QStringLiteral("the setting cannot be saved"));
    // Shows the stored form, which is an absolute path or a canonical number, but never a secret.
    Out(def.Kind == TKind::Secret ? QStringLiteral("%1 saved.").arg(def.Name)
                                  : QStringLiteral("%1 = %2").arg(def.Name, stored));
    // The daemon writes there: made once the setting is saved (a failed
    // save leaves no folder behind), so that a mistyped path shows at once.
    if (def.Kind == TKind::Folder && !QFileInfo(stored).isDir()) {
        // The folder is made only after the save, so a failed save leaves no folder behind, while
        // a mistyped path still shows at once.
        if (!QDir().mkpath(stored))
            throw TCliError(QStringLiteral("%1 is saved, but the folder %2 cannot be created: make it, the daemon "
                                           "writes there")
                                .arg(def.Name, stored));
        // WorkFolder alone is restricted to its owner (0700), and only when it is created here; an
        // existing folder keeps its permissions.
        if (def.Name == QLatin1String("WorkFolder"))
            QFile::setPermissions(stored, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Goes to stderr, after the saved value printed on stdout.
        Note(QStringLiteral("folder %1 created").arg(stored));
    }
    return 0;
}

// Takes only the name. Cipher keys are refused here as well.
int settingUnset(const QStringList& Words) {
    TArgs args(Words, {});
    args.AtMostPositionals(1);
    const TSettingDef& def = settingDef(args.Positional(0, QStringLiteral("the setting name")));
    RequireAppPassword();
    // Writing an empty string marks the setting unset; settingShow reads empty as "default".
    WriteSettings(kAdmin, {{def.Name, QString()}}, QStringLiteral("the setting cannot be saved"));
    Out(QStringLiteral("%1 is back to its default: %2").arg(def.Name, def.DefaultText));
    return 0;
}

}  // namespace

// Dispatch passes the words after the command to the chosen handler; "upgrade" is handled by
// AdminUpgrade.
int RunAdmin(const QStringList& Args) {
    return Dispatch(QStringLiteral("admin"), Args,
                    {{QStringLiteral("show"), adminShow},
                     {QStringLiteral("check"), adminCheck},
                     {QStringLiteral("set"), adminSet},
                     {QStringLiteral("rebuild"), adminRebuild},
                     {QStringLiteral("upgrade"), AdminUpgrade}});
}

// The options listed here must stay in step with those adminSet accepts, or TArgs will refuse a
// documented option.
QString AdminHelp() {
    return QStringLiteral("Usage: halvard admin <command> [options]\n"
                          "\n"
                          "Where the admin database is. The location is kept in the settings store,\n"
                          "enciphered; the daemon reads it at every tick.\n"
                          "\n"
                          "  show [--json]         the stored location (the password only as set or empty)\n"
                          "  check                 open the admin database and count the rows of its tables\n"
                          "  set [options]         store a new location; options not given keep their value\n"
                          "      --type TYPE         \"SQL Server\", PostgreSQL or SQLite\n"
                          "      --server HOST       SQL Server instance or PostgreSQL host (\"host,port\" works too)\n"
                          "      --port N            the server's port\n"
                          "      --database NAME     database name; for SQLite the database file\n"
                          "      --user NAME         login name\n"
                          "      --ask-password      ask for the login's password on the terminal\n"
                          "      --password-stdin    read the login's password from the first line of stdin\n"
                          "      --owner NAME        owner of the admin tables (default dbo, PostgreSQL public)\n"
                          "      --rebuild           also drop and create the admin tables (asks first)\n"
                          "      --create-folder     make the missing folder of an SQLite admin database\n"
                          "      --yes               do not ask before the rebuild\n"
                          "  rebuild [--yes]       drop and create HV_DBList, HV_Tasks, HV_Flds and HVSysConst\n"
                          "                        in the stored admin database (an SQLite file is created);\n"
                          "                        THIS EMPTIES THEM (and the run history HV_TaskRuns).\n"
                          "                        Asks first unless --yes.\n"
                          "  upgrade               add the tables and columns an older admin database lacks\n"
                          "                        (the run history HV_TaskRuns, its conflict count);\n"
                          "                        changes no existing row\n"
                          "\n"
                          "Example:\n"
                          "  halvard admin set --type SQLite --database /var/lib/halvard/admin.db --rebuild\n"
                          "  echo \"$PGPASS\" | halvard admin set --type PostgreSQL --server db1 --port 5432 \\\n"
                          "      --database halvard --user halvard --password-stdin\n");
}

// Same dispatch pattern as RunAdmin, for the hand-set values.
int RunSetting(const QStringList& Args) {
    return Dispatch(QStringLiteral("setting"), Args,
                    {{QStringLiteral("show"), settingShow},
                     {QStringLiteral("set"), settingSet},
                     {QStringLiteral("unset"), settingUnset}});
}

// The fixed part comes first; the list of settings is built from the definitions, so it always
// matches what settingDef accepts.
QString SettingHelp() {
    QString text = QStringLiteral("Usage: halvard setting <command>\n"
                                  "\n"
                                  "The daemon's values that are set by hand in the admin key.\n"
                                  "\n"
                                  "  show [--json]         every value, with its default when not set\n"
                                  "  set NAME VALUE        set a value (folders are stored as absolute paths\n"
                                  "                        and made when missing)\n"
                                  "  set ArchivePassword --ask-password | --password-stdin\n"
                                  "                        the archive password, stored enciphered\n"
                                  "  unset NAME            back to the default\n"
                                  "\n"
                                  "Settings:\n");
    for (const TSettingDef& d : settingDefs())
        text += QStringLiteral("  %1%2\n").arg(d.Name.leftJustified(20), d.About);
    return text;
}
