/*
 * Decides whether a text may stand as a table or column name in built statements, and says why not
 * when it cannot. IsPlainName is the base rule; IsTableName applies it to each dot-separated part
 * and also admits bracketed parts; NameProblem picks between the two and turns a refusal into a
 * message. IsReservedWord checks separately against per-dialect word lists, which are built into
 * sets on first use.
 */
#include "SqlNames.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace SqlNames {

// Anchored at both ends, so the whole text must match: an empty name, a leading digit or a leading
// "$" fails, while "$", "#" and "@" pass after the first character.
bool IsPlainName(const QString& Name) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#@]*$"));
    return re.match(Name).hasMatch();
}

bool IsTableName(const QString& Name) {
    // A bracketed part holds at least one printable ASCII character between "[" and "]", so "[]"
    // does not match.
    static const QRegularExpression bracketed(QStringLiteral("^\\[[\\x20-\\x7e]+\\]$"));
    // Applied only to a bracketed part's inside, so "[a]b]" or "[x;y]" is refused although the
    // outer pattern accepts it.
    static const QRegularExpression forbidden(QStringLiteral("[\\[\\]'\";]"));
    // Splitting comes before brackets are looked at, so a dot inside brackets splits that part:
    // "[a.b]" becomes "[a" and "b]", and both fail. An empty name or "a..b" yields an empty part,
    // which fails too.
    const QStringList parts = Name.split(u'.');
    // E.g. "db.dbo.Orders" has three parts and can pass; "srv.db.dbo.Orders" has four and is
    // refused at once.
    if (parts.size() > 3) return false;
    for (const QString& p : parts)
        if (!IsPlainName(p) && !(bracketed.match(p).hasMatch() && !forbidden.match(p.mid(1, p.size() - 2)).hasMatch()))
            return false;
    return true;
}

QString NameProblem(const QString& Name, bool Table) {
    // An acceptable name gives an empty string, which is the no-problem answer.
    if (Table ? IsTableName(Name) : IsPlainName(Name)) return {};
    // The first character above printable ASCII is the one named, so "Größe" reports "ö"; without
    // one, the generic message for the kind of name follows.
    for (QChar c : Name)
        if (c.unicode() > 0x7e)
            return QStringLiteral("\"%1\" holds the character \"%2\": names may use only ASCII letters, digits "
                                  "and \"_\", since the daemon could not find such a column on both sides")
                .arg(Name, QString(c));
    return Table ? QStringLiteral("\"%1\" is not a table name (ASCII letters, digits and \"_\", up to three parts "
                                  "joined by \".\")")
                       .arg(Name)
                 : QStringLiteral("\"%1\" is not a column name (ASCII letters, digits and \"_\")").arg(Name);
}

namespace {

// Turns a space-separated Latin-1 list into a set; SkipEmptyParts keeps doubled spaces from adding
// an empty word.
QSet<QString> words(const char* List) {
    const QStringList w = QString::fromLatin1(List).split(u' ', Qt::SkipEmptyParts);
    return QSet<QString>(w.cbegin(), w.cend());
}

// The reserved key words of PostgreSQL (also those that may name a function
// or type, but no table or column).
const char* const kPostgreSql =
    "all analyse analyze and any array as asc asymmetric authorization binary both case cast check collate "
    "collation column concurrently constraint create cross current_catalog current_date current_role "
    "current_schema current_time current_timestamp current_user default deferrable desc distinct do else end "
    "except false fetch for foreign freeze from full grant group having ilike in initially inner intersect into "
    "is isnull join lateral leading left like limit localtime localtimestamp natural not notnull null offset on "
    "only or order outer overlaps placing primary references returning right select session_user similar some "
    "symmetric system_user table tablesample then to trailing true union unique user using variadic verbose "
    "when where window with";
// The key words of SQLite that break a select, insert, update or delete
// naming them as a table or column (the others fall back to names).
const char* const kSqlite =
    "add all alter and as autoincrement between case cast check collate commit constraint create default "
    "deferrable delete distinct drop else escape except exists foreign from group having in index insert "
    "intersect into is isnull join limit not nothing notnull null on or order primary raise references "
    "returning select set table then to transaction union unique update using values when where";
// The reserved key words of SQL Server.
const char* const kSqlServer =
    "add all alter and any as asc authorization backup begin between break browse bulk by cascade case check "
    "checkpoint close clustered coalesce collate column commit compute constraint contains containstable "
    "continue convert create cross current current_date current_time current_timestamp current_user cursor "
    "database dbcc deallocate declare default delete deny desc disk distinct distributed double drop dump else "
    "end errlvl escape except exec execute exists exit external fetch file fillfactor for foreign freetext "
    "freetexttable from full function goto grant group having holdlock identity identity_insert identitycol if "
    "in index inner insert intersect into is join key kill left like lineno load merge national nocheck "
    "nonclustered not null nullif of off offsets on open opendatasource openquery openrowset openxml option or "
    "order outer over percent pivot plan precision primary print proc procedure public raiserror read readtext "
    "reconfigure references replication restore restrict return revert revoke right rollback rowcount "
    "rowguidcol rule save schema securityaudit select semantickeyphrasetable "
    "semanticsimilaritydetailstable semanticsimilaritytable session_user set setuser shutdown some statistics "
    "system_user table tablesample textsize then to top tran transaction trigger truncate try_convert tsequal "
    "union unique unpivot update updatetext use user values varying view waitfor when where while with "
    "within writetext";

} // namespace

bool IsReservedWord(const QString& Name, SqlDialect::Kind Kind) {
    // Function-local statics: each set is built once, on the first call, and shared by every later
    // call.
    static const QSet<QString> postgreSql = words(kPostgreSql), sqlite = words(kSqlite),
                               sqlServer = words(kSqlServer);
    // The lists are lower case, so the name is lowered first: "Order" and "ORDER" both match
    // "order".
    const QString word = Name.toLower();
    switch (Kind) {
        case SqlDialect::Kind::PostgreSql: return postgreSql.contains(word);
        case SqlDialect::Kind::Sqlite: return sqlite.contains(word);
        case SqlDialect::Kind::SqlServer: return sqlServer.contains(word);
        // Oracle and ODBC have no list of their own and fall through to the union of all three.
        case SqlDialect::Kind::Oracle:
        case SqlDialect::Kind::Odbc: break;
    }
    return postgreSql.contains(word) || sqlite.contains(word) || sqlServer.contains(word);
}

} // namespace SqlNames
