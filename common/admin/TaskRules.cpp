/*
 * Checks a table task's settings against rules that would make the daemon's runs fail or copy rows
 * twice. Each check returns an empty string or refusal when the task passes, and the words of the
 * problem otherwise. The name checks rely on SqlNames for plain names and reserved words, and
 * kindName supplies the dialect's display name for the messages. AssignedColumns reads a
 * write-back assignment list with a small quote-aware scanner. WriteBackRefusal compares the
 * columns it finds, reduced by bareName, with the task's key columns. The functions keep no state
 * between calls.
 */
#include "TaskRules.h"

#include "AdminSchema.h"
#include "db/SqlNames.h"

namespace TaskRules {

// UpdSrc arrives as decimal text and is matched by prefix: any text that begins with the digits of
// UpdSrcs::Delete counts as deleting the copied rows.
QString ModePairProblem(int IfDeleteDest, const QString& UpdSrc) {
    using namespace AdminSchema;
    // Refill empties the destination at every run; with the copied source rows
    // deleted, the next run would find nothing to put back.
    if (IfDeleteDest == IfDeleteDests::EmptyThenInsert && UpdSrc.startsWith(QString::number(UpdSrcs::Delete)))
        return QStringLiteral("a destination that is refilled (emptied at every run) cannot go with source rows "
                              "that are deleted once copied: the next run would leave the destination empty");
    return {};
}

namespace {

// Odbc breaks out of the switch, and a value outside the listed kinds falls through as well; both
// end at the ODBC return below.
QString kindName(SqlDialect::Kind Kind) {
    switch (Kind) {
        case SqlDialect::Kind::SqlServer: return QStringLiteral("SQL Server");
        case SqlDialect::Kind::PostgreSql: return QStringLiteral("PostgreSQL");
        case SqlDialect::Kind::Sqlite: return QStringLiteral("SQLite");
        case SqlDialect::Kind::Oracle: return QStringLiteral("Oracle");
        case SqlDialect::Kind::Odbc: break;
    }
    return QStringLiteral("ODBC");
}

// Name without its quotes or brackets ("[a]", "\"a\"", "`a`"; a doubled
// closing character stands for one); a qualified name gives its last part.
QString bareName(const QString& Name) {
    QStringList parts;
    QString part;
    QChar close;
    // Trace of "[dbo].[a]]b]": the first bracket group gives "dbo", the dot ends that part, and in
    // the second group the doubled "]]" adds one "]", so the result is "a]b".
    for (qsizetype i = 0; i < Name.size(); ++i) {
        const QChar c = Name[i];
        // Inside quotes or brackets every character is kept, including blanks and dots, so "[a.b]"
        // stays one part.
        if (!close.isNull()) {
            if (c != close) part += c;
            else if (i + 1 < Name.size() && Name[i + 1] == close) part += Name[++i];
            else close = QChar();
        } else if (c == u'[') {
            close = u']';
        } else if (c == u'"' || c == u'`') {
            close = c;
        } else if (c == u'.') {
            parts << part;
            part.clear();
        } else if (!c.isSpace()) {
            part += c;
        }
    }
    // Only the last part is returned; a name that ends with a dot, such as "a.", gives an empty
    // string.
    return part;
}

} // namespace

QString ReservedNameProblem(const QString& Name, SqlDialect::Kind Kind) {
    if (!SqlNames::IsReservedWord(Name, Kind)) return {};
    return QStringLiteral("\"%1\" is a reserved word of %2: the daemon writes names unquoted, so every run would fail")
        .arg(Name, kindName(Kind));
}

QString BareNameProblem(const QString& What, const QString& Name, SqlDialect::Kind Source,
                        std::optional<SqlDialect::Kind> Dest) {
    if (!SqlNames::IsPlainName(Name))
        return QStringLiteral("%1 \"%2\" is not a plain name (ASCII letters, digits and _, no blank): the daemon "
                              "writes names unquoted")
            .arg(What, Name);
    // The list holds Source, then Dest; an empty Dest fails the kind test, so a task with no
    // destination kind is checked against its source alone.
    for (const auto kind : {std::optional<SqlDialect::Kind>(Source), Dest}) {
        if (kind && SqlNames::IsReservedWord(Name, *kind)) return What + u' ' + ReservedNameProblem(Name, *kind);
        // Only SQL Server takes these two within an unquoted name.
        if (kind && *kind != SqlDialect::Kind::SqlServer && (Name.contains(u'#') || Name.contains(u'@')))
            return QStringLiteral("%1 \"%2\" holds \"#\" or \"@\", which %3 reads as no part of an unquoted name")
                .arg(What, Name, kindName(*kind));
    }
    // This runs after the loop, so a capitalised reserved word reports the reserved word. "Orders"
    // is refused here because PostgreSQL reads the unquoted name as "orders".
    if (Source == SqlDialect::Kind::PostgreSql && Name != Name.toLower())
        return QStringLiteral("%1 \"%2\" holds capital letters: PostgreSQL reads the daemon's unquoted names in "
                              "lower case and would not find it")
            .arg(What, Name);
    return {};
}

// Trace of "a=1, [b]='x,y'": "a" is taken at the first "=", the comma resets to the next target, "
// [b]" becomes "b", and the comma inside the quoted value is skipped, giving [a, b].
QStringList AssignedColumns(const QString& Assignments) {
    QStringList columns;
    QString target;  // the text before the "=" of the current assignment, as written
    bool inValue = false;
    int depth = 0;   // parentheses of a value
    QChar close;     // the end of the quotes or brackets the text is in
    for (qsizetype i = 0; i < Assignments.size(); ++i) {
        const QChar c = Assignments[i];
        // Every character of the target, quotes included, is collected up to and including the
        // "=", which is chopped off below.
        if (!inValue) target += c;
        // While a quote or bracket is open, commas, "=" and parentheses are plain text.
        if (!close.isNull()) {
            if (c != close) continue;
            // A doubled closing character stands for one.
            if (i + 1 < Assignments.size() && Assignments[i + 1] == close) {
                if (!inValue) target += close;
                ++i;
            } else {
                close = QChar();
            }
            continue;
        }
        if (c == u'\'' || c == u'"' || c == u'`') close = c;
        else if (c == u'[') close = u']';
        else if (c == u'(') ++depth;
        else if (c == u')') --depth;
        else if (c == u'=' && !inValue && depth == 0) {
            target.chop(1);
            columns << bareName(target);
            inValue = true;
        } else if (c == u',' && depth == 0) {
            target.clear();
            inValue = false;
        }
    }
    // A last part with no "=" adds no column.
    return columns;
}

QString TWriteBackRefusal::Text() const {
    if (Code != TCode::AssignsKey) return {};
    return QStringLiteral("the source write-back (UpdSrcStr) assigns the key column %1: each copied row would get "
                          "another key and be copied again as a new row; mark the rows with a flag column instead")
        .arg(Column);
}

// Only a write-back whose trimmed UpdSrc text starts with the Update code is checked. The first
// assigned column that matches any key wins. For example, keys ["[ID]"] and "id = 0" reduce to
// "id" and "ID", which are equal without case, so the refusal carries Column "[ID]".
TWriteBackRefusal WriteBackRefusal(const QString& UpdSrc, const QString& UpdSrcStr, const QStringList& KeyColumns) {
    if (!UpdSrc.trimmed().startsWith(QString::number(AdminSchema::UpdSrcs::Update))) return {};
    for (const QString& assigned : AssignedColumns(UpdSrcStr))
        for (const QString& key : KeyColumns)
            if (assigned.compare(bareName(key), Qt::CaseInsensitive) == 0)
                return {TWriteBackRefusal::TCode::AssignsKey, key.trimmed()};
    return {};
}

} // namespace TaskRules
