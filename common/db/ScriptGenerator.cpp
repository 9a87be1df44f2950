/*
 * Turns the inputs of the script procedures into Drop and Create pairs: each public entry trims
 * its typed names, checks that the required ones hold text and that every name follows the name
 * rule, and, on unquoting dialects, that catalogue names do too. Any failure becomes a rejected
 * result with ErrNo -1 and empty scripts. Otherwise the kind's virtual builder writes the scripts;
 * the table, view and column scripts then pass through Cut, while the trigger scripts are returned
 * uncut. The file also reads catalogue rows into columns and runs up to five pieces of SQL as one
 * transaction.
 */
#include "ScriptGenerator.h"

#include "DbConnection.h"
#include "DbQuery.h"
#include "ScriptGeneratorKinds.h"
#include "SqlNames.h"

#include <QRegularExpression>
#include <QSqlError>

namespace {

// An input the procedure cannot do without.
struct TRequired {
    // Value is a reference to the caller's trimmed text, so the struct is valid only during the
    // check call it is built for; Param is the procedure's parameter name shown in the message.
    const char* Param;
    const QString& Value;
};

// A typed name and the parameter it came in.
struct TNamed {
    const char* Param;
    const QString& Value;
};

// The result every failed check returns: ErrNo -1, Error set, and Drop and Create left empty.
TScripts rejected(const QString& Error) {
    TScripts s;
    s.ErrNo = -1;
    s.Error = Error;
    return s;
}

// Empty when every required input holds text and every name follows the rule.
QString check(std::initializer_list<TRequired> Required, std::initializer_list<TNamed> Names) {
    // Required inputs are tested before names, in list order, and the first failure wins: with
    // @SrcTabName empty and @DestTabName "a b", the message is "@SrcTabName is empty.".
    for (const TRequired& r : Required)
        if (r.Value.isEmpty()) return QStringLiteral("%1 is empty.").arg(QLatin1String(r.Param));
    // Empty names are skipped here, so an optional name such as @FldName may stay empty.
    for (const TNamed& n : Names)
        if (!n.Value.isEmpty() && !SqlNames::IsPlainName(n.Value))
            return QStringLiteral("%1 \"%2\" is not a plain name (a letter or _, then letters, digits, _ $ # @).")
                .arg(QLatin1String(n.Param), n.Value);
    return {};
}

} // namespace

std::unique_ptr<ScriptGenerator> ScriptGenerator::ForKind(SqlDialect::Kind Kind) {
    switch (Kind) {
        case SqlDialect::Kind::SqlServer: return SqlServerScriptGenerator();
        case SqlDialect::Kind::PostgreSql: return PostgreSqlScriptGenerator();
        case SqlDialect::Kind::Sqlite: return SqliteScriptGenerator();
        // Oracle and ODBC have no generator and fall through to nullptr.
        case SqlDialect::Kind::Oracle:
        case SqlDialect::Kind::Odbc: break;
    }
    return nullptr;
}

QList<TScriptColumn> ScriptGenerator::ReadCatalogue(TDbConnection& Connection, const QString& Sql,
                                                    const QString& Table) {
    TDbQuery q(&Connection);
    q.SetSql(Sql);
    q.ParamString(QStringLiteral("TableName"), Table);
    q.Open();
    // Columns a catalogue query may lack read as empty text rather than failing.
    const auto text = [&](const QString& field) { return q.HasField(field) ? q.FieldAsString(field) : QString(); };
    QList<TScriptColumn> columns;
    // Rows are kept in the query's order, which the scripts use as column order.
    for (; !q.Eof(); q.Next()) {
        TScriptColumn c;
        c.Name = q.FieldAsString(QStringLiteral("name"));
        c.TypeName = q.FieldAsString(QStringLiteral("typename"));
        c.IsKey = q.FieldAsInteger(QStringLiteral("isKey")) == 1;
        // isIdentity is optional and reads as false when absent; isKey is required.
        c.IsIdentity = q.HasField(QStringLiteral("isIdentity")) && q.FieldAsInteger(QStringLiteral("isIdentity")) == 1;
        c.Precision = text(QStringLiteral("prec"));
        c.Scale = text(QStringLiteral("scale"));
        c.DefaultName = text(QStringLiteral("defaultName"));
        columns << c;
    }
    return columns;
}

QList<TScriptColumn> ScriptGenerator::WithoutLobs(const QList<TScriptColumn>& Columns) {
    QList<TScriptColumn> kept;
    for (const TScriptColumn& c : Columns)
        if (!IsLobType(c.TypeName)) kept << c;
    return kept;
}

bool ScriptGenerator::IsLobType(const QString& Type) {
    static const QStringList types = {"text", "ntext", "image"};
    // The match is case-insensitive but exact, so "NTEXT" counts while a type name carrying extra
    // text does not.
    return types.contains(Type.toLower());
}

QString ScriptGenerator::Literal(const QString& Value) {
    // Example: O'Brien becomes 'O''Brien'.
    return u'\'' + QString(Value).replace(u'\'', QStringLiteral("''")) + u'\'';
}

bool ScriptGenerator::IsCharType(const QString& Type) {
    static const QStringList types = {"char", "nchar", "varchar", "nvarchar"};
    return types.contains(Type.toLower());
}

// Applied only to the table, view and column scripts; the trigger paths return without it.
TScripts ScriptGenerator::finish(TScripts Scripts) const {
    Scripts.Drop = Cut(Scripts.Drop);
    Scripts.Create = Cut(Scripts.Create);
    return Scripts;
}

// Catalogue names stand bare on SQL Server; one that does not follow the
// name rule would change what the script does.
static QString checkStored(bool Quoted, const QList<TScriptColumn>& Columns) {
    // Quoted dialects write catalogue names in quotes, so any name passes.
    if (Quoted) return {};
    for (const TScriptColumn& c : Columns)
        if (!SqlNames::IsPlainName(c.Name))
            return QStringLiteral("The column \"%1\" is not a plain name; its scripts cannot be written.").arg(c.Name);
    return {};
}

TScripts ScriptGenerator::CreateTabSql(const TCreateTabArgs& Args, const QList<TScriptColumn>& Columns) const {
    // Only the two names are carried over, already trimmed.
    TCreateTabArgs a{Args.SrcTabName.trimmed(), Args.DestTabName.trimmed()};
    QString error = check({{"@SrcTabName", a.SrcTabName}, {"@DestTabName", a.DestTabName}},
                          {{"@SrcTabName", a.SrcTabName}, {"@DestTabName", a.DestTabName}});
    if (error.isEmpty()) error = checkStored(QuotesNames(), Columns);
    return error.isEmpty() ? finish(tab(a, Columns)) : rejected(error);
}

TScripts ScriptGenerator::CreateViewSql(const TCreateViewArgs& Args, const QList<TScriptColumn>& Columns) const {
    TCreateViewArgs a = Args;
    a.TabName = a.TabName.trimmed();
    a.ViewName = a.ViewName.trimmed();
    a.FldName = a.FldName.trimmed();
    QString error = check({{"@TabName", a.TabName}, {"@ViewName", a.ViewName}},
                          {{"@TabName", a.TabName}, {"@ViewName", a.ViewName}, {"@FldName", a.FldName}});
    if (error.isEmpty()) error = checkStored(QuotesNames(), Columns);
    return error.isEmpty() ? finish(view(a, Columns)) : rejected(error);
}

TScripts ScriptGenerator::AddColumn(const TAddColumnArgs& Args, const QList<TScriptColumn>& Columns) const {
    TAddColumnArgs a = Args;
    a.SrcTabName = a.SrcTabName.trimmed();
    a.NewFldName = a.NewFldName.trimmed();
    a.NewFldType = a.NewFldType.trimmed();
    a.NewFldLength = a.NewFldLength.trimmed();
    a.NewFldDesc = a.NewFldDesc.trimmed();
    QString error = check({{"@SrcTabName", a.SrcTabName}, {"@NewFldName", a.NewFldName}, {"@NewFldType", a.NewFldType}},
                          {{"@SrcTabName", a.SrcTabName}, {"@NewFldName", a.NewFldName}, {"@NewFldType", a.NewFldType}});
    // One to nine digits, so the length stays within int range: "50" passes, while "max", "-1" or
    // an empty text are rejected. Types other than the character ones ignore NewFldLength.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,9}$"));
    if (error.isEmpty() && IsCharType(a.NewFldType)) {
        if (a.NewFldLength.isEmpty())
            error = QStringLiteral("@NewFldLength is empty; a %1 column needs a length.").arg(a.NewFldType);
        else if (!digits.match(a.NewFldLength).hasMatch())
            error = QStringLiteral("@NewFldLength \"%1\" is not a number.").arg(a.NewFldLength);
    }
    return error.isEmpty() ? finish(column(a, Columns)) : rejected(error);
}

// Trims the fields added reads but runs no check, so it works before the inputs are validated.
TScriptColumn ScriptGenerator::AddedColumn(const TAddColumnArgs& Args) const {
    TAddColumnArgs a = Args;
    a.SrcTabName = a.SrcTabName.trimmed();
    a.NewFldName = a.NewFldName.trimmed();
    a.NewFldType = a.NewFldType.trimmed();
    return added(a);
}

TScriptColumn ScriptGenerator::added(const TAddColumnArgs& A) const {
    TScriptColumn c;
    c.Name = A.NewFldName;
    c.TypeName = A.NewFldType;
    return c;
}

TScripts ScriptGenerator::TriggerIU(const TCopyTriggerArgs& Args, const QList<TScriptColumn>& Columns) const {
    return copy(CopyKind::InsertUpdate, Args, Columns);
}

TScripts ScriptGenerator::TriggerD(const TCopyTriggerArgs& Args, const QList<TScriptColumn>& Columns) const {
    return copy(CopyKind::Delete, Args, Columns);
}

TScripts ScriptGenerator::copy(CopyKind Kind, const TCopyTriggerArgs& Args, const QList<TScriptColumn>& Columns) const {
    TCopyTriggerArgs a = Args;
    a.SrcTabName = a.SrcTabName.trimmed();
    a.TriggerName = a.TriggerName.trimmed();
    a.CopyTabName = a.CopyTabName.trimmed();
    // The message names the parameter of the procedure being mirrored: @DelTabName for the delete
    // trigger, @IUTabName for the insert-update one.
    const char* copyParam = Kind == CopyKind::Delete ? "@DelTabName" : "@IUTabName";
    QString error = check({{"@SrcTabName", a.SrcTabName}, {"@TriggerName", a.TriggerName}, {copyParam, a.CopyTabName}},
                          {{"@SrcTabName", a.SrcTabName}, {"@TriggerName", a.TriggerName}, {copyParam, a.CopyTabName}});
    if (error.isEmpty()) error = checkStored(QuotesNames(), Columns);
    // The trigger scripts skip finish, so they are never cut.
    return error.isEmpty() ? copyTrigger(Kind, a, Columns) : rejected(error);
}

TScripts ScriptGenerator::TriggerU(const TFlagTriggerArgs& Args, const QList<TScriptColumn>& Columns) const {
    TFlagTriggerArgs a = Args;
    a.SrcTabName = a.SrcTabName.trimmed();
    a.TriggerName = a.TriggerName.trimmed();
    a.FlagFldName = a.FlagFldName.trimmed();
    QString error =
        check({{"@SrcTabName", a.SrcTabName}, {"@TriggerName", a.TriggerName}, {"@FlagFldName", a.FlagFldName}},
              {{"@SrcTabName", a.SrcTabName}, {"@TriggerName", a.TriggerName}, {"@FlagFldName", a.FlagFldName}});
    if (error.isEmpty()) error = checkStored(QuotesNames(), Columns);
    return error.isEmpty() ? flagTrigger(a, Columns) : rejected(error);
}

// Blank pieces are dropped; each remaining piece expands to its dialect's statements in order.
QStringList ScriptGenerator::Batches(const QStringList& Pieces) const {
    QStringList statements;
    for (const QString& piece : Pieces)
        if (!piece.trimmed().isEmpty()) statements << Statements(piece);
    return statements;
}

int ScriptGenerator::ExecSqls(TDbConnection& Connection, const QStringList& Pieces) const {
    // Checked before any transaction begins: six pieces, or a blank first piece, give -1 with
    // nothing run. Blank later pieces are skipped by Batches.
    if (Pieces.size() > 5 || Pieces.value(0).trimmed().isEmpty()) return -1;
    QSqlDatabase db = Connection.Database();
    if (!db.transaction()) throw TDbError(db.lastError().nativeErrorCode(), db.lastError().text());
    try {
        for (const QString& statement : Batches(Pieces)) {
            TDbQuery q(&Connection);
            q.SetSql(statement);
            q.ExecSql();
        }
    } catch (const TDbError&) {
        db.rollback();
        throw;
    }
    if (!db.commit()) {
        // The commit's error is taken before rolling back, so the rollback's own outcome cannot
        // replace the message that is raised.
        const QSqlError e = db.lastError();
        db.rollback();
        throw TDbError(e.nativeErrorCode(), e.text());
    }
    return 0;
}
