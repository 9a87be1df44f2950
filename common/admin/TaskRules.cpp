#include "TaskRules.h"

#include "AdminSchema.h"
#include "db/SqlNames.h"

namespace TaskRules {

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
    for (const auto kind : {std::optional<SqlDialect::Kind>(Source), Dest}) {
        if (kind && SqlNames::IsReservedWord(Name, *kind)) return What + u' ' + ReservedNameProblem(Name, *kind);
        // Only SQL Server takes these two within an unquoted name.
        if (kind && *kind != SqlDialect::Kind::SqlServer && (Name.contains(u'#') || Name.contains(u'@')))
            return QStringLiteral("%1 \"%2\" holds \"#\" or \"@\", which %3 reads as no part of an unquoted name")
                .arg(What, Name, kindName(*kind));
    }
    if (Source == SqlDialect::Kind::PostgreSql && Name != Name.toLower())
        return QStringLiteral("%1 \"%2\" holds capital letters: PostgreSQL reads the daemon's unquoted names in "
                              "lower case and would not find it")
            .arg(What, Name);
    return {};
}

} // namespace TaskRules
