/*
 * Holds the SqlDialect behaviour that kinds inherit unless they override it, plus the SQL
 * fragments in DialectParts that the kind-specific classes build on. It also holds the factories
 * that choose a dialect from an HV_DBList type, an ODBC real type or a connection's provider. The
 * base defaults add nothing: no identity insert, no fingerprint and no native statement.
 * Procedures are called through the ODBC escape.
 */
#include "SqlDialect.h"

#include "DialectKinds.h"
#include "NativeStatement.h"

#include <cmath>

namespace DialectParts {

// castToText("c.x", "x") gives "CAST(c.x AS varchar(64)) AS x".
QString castToText(const QString& column, const QString& name) {
    return QStringLiteral("CAST(") + column + QStringLiteral(" AS varchar(64)) AS ") + name;
}

// %1 takes the precision expression, %2 the type expression and %3 the WHERE filter, in that
// order. The rows carry name, CanNull, prec, type and isKey, with isKey set from primary-key
// constraints, and are ordered by schema, then position.
QString schemaColumns(const QString& precision, const QString& typeCase, const QString& filter) {
    return QStringLiteral(
               "SELECT c.column_name AS name,\r\n"
               "       CASE WHEN c.is_nullable = 'YES' THEN 1 ELSE 0 END AS CanNull,\r\n"
               "       %1 AS prec,\r\n"
               "       %2 AS type,\r\n"
               "       CASE WHEN EXISTS (SELECT 1 FROM information_schema.table_constraints t\r\n"
               "                           JOIN information_schema.key_column_usage k\r\n"
               "                             ON k.constraint_schema = t.constraint_schema\r\n"
               "                            AND k.constraint_name = t.constraint_name\r\n"
               "                          WHERE t.constraint_type = 'PRIMARY KEY'\r\n"
               "                            AND t.table_schema = c.table_schema AND t.table_name = c.table_name\r\n"
               "                            AND k.table_name = c.table_name AND k.column_name = c.column_name)\r\n"
               "            THEN 1 ELSE 0 END AS isKey\r\n"
               "  FROM information_schema.columns c\r\n"
               " WHERE %3\r\n"
               " ORDER BY c.table_schema, c.ordinal_position")
        .arg(precision, typeCase, filter);
}

// Only double and float values are checked, and NaN is tested before infinity. With Database "X",
// HoldsInfinity false and negative infinity, the result is "X cannot hold -Infinity in a
// floating-point column".
QString nonFiniteProblem(const QVariant& Value, bool HoldsNaN, bool HoldsInfinity, const QString& Database) {
    if (Value.typeId() != QMetaType::Double && Value.typeId() != QMetaType::Float) return {};
    const double d = Value.toDouble();
    if (std::isnan(d) && !HoldsNaN) return Database + QStringLiteral(" cannot hold NaN in a floating-point column");
    if (std::isinf(d) && !HoldsInfinity)
        return Database + QStringLiteral(" cannot hold %1 in a floating-point column")
                              .arg(d < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity"));
    return {};
}

} // namespace DialectParts

using namespace DialectParts;

QString SqlDialect::AdaptColumnDefinition(const QString& d) const {
    if (d == kIdentity) return IdentityColumn();
    // kIdentity must match whole. A definition starting with datetime keeps its rest, so "datetime
    // NULL" becomes DateTimeType() followed by " NULL".
    if (d.startsWith(QStringLiteral("datetime"))) return DateTimeType() + d.mid(8);
    return d;
}

QString SqlDialect::IdentityInsertSql(const QString&, bool) const { return {}; }

QString SqlDialect::DateTimeAsText(const QString& Column, const QString&) const { return Column; }

QString SqlDialect::ValueEquals(const QString& Column, QChar, const QString& Param) const {
    return Column + QStringLiteral(" = ") + Param;
}

QString SqlDialect::Fingerprint(const QString&, QChar) const { return {}; }

bool SqlDialect::FailsEveryRow(const TDbErrorInfo& Error) const {
    // ODBC's SQLSTATE class 08: the connection failed or was lost.
    return Error.Number.startsWith(QLatin1String("08"));
}

QString SqlDialect::ValueProblem(const QVariant& Value) const {
    // The base refuses both NaN and infinities.
    return nonFiniteProblem(Value, false, false, QStringLiteral("This database"));
}

QString SqlDialect::IfNull(const QString& Expr, const QString& Default) const {
    return QStringLiteral("COALESCE(") + Expr + u',' + Default + u')';
}

// The ODBC call escape; outputs are bound as output parameters.
QString SqlDialect::CallProcedureSql(const QString& Procedure, const QList<TProcArgument>& Args, bool) const {
    QStringList values;
    for (const TProcArgument& a : Args) values << a.Placeholder;
    // Procedure P with placeholders :a and :b gives "{CALL P(:a, :b)}"; the function flag is
    // ignored here.
    return QStringLiteral("{CALL ") + Procedure + u'(' + values.join(QStringLiteral(", ")) + QStringLiteral(")}");
}

std::unique_ptr<TNativeStatement> SqlDialect::NativeStatement() const { return nullptr; }

std::unique_ptr<SqlDialect> SqlDialect::ForRealType(const QString& RealType) {
    // The name is trimmed and upper-cased, so " sql server " matches; anything unrecognised,
    // including an empty name, gets the generic ODBC dialect.
    const QString t = RealType.trimmed().toUpper();
    if (t == QLatin1String("ORACLE")) return MakeOracleDialect();
    // An ODBC source passes false to MakeSqlServerDialect, while ForConnection and ForProvider
    // pass true for direct SQL Server connections.
    if (t == QLatin1String("SQL SERVER") || t == QLatin1String("SQLSERVER") || t == QLatin1String("MSSQL"))
        return MakeSqlServerDialect(false);
    if (t == QLatin1String("POSTGRESQL") || t == QLatin1String("POSTGRES"))
        return MakePostgreSqlDialect();
    if (t == QLatin1String("SQLITE") || t == QLatin1String("SQLITE3")) return MakeSqliteDialect();
    return MakeOdbcDialect();
}

std::unique_ptr<SqlDialect> SqlDialect::ForConnection(const QString& DBType, const QString& DBRealType) {
    // DBType is upper-cased but not trimmed; every other type, such as odbc, goes by DBRealType.
    const QString t = DBType.toUpper();
    if (t == QLatin1String("SQL SERVER")) return MakeSqlServerDialect(true);
    if (t == QLatin1String("POSTGRESQL")) return MakePostgreSqlDialect();
    if (t == QLatin1String("SQLITE")) return MakeSqliteDialect();
    return ForRealType(DBRealType);
}

std::unique_ptr<SqlDialect> SqlDialect::ForProvider(TDbProvider Provider, const QString& RealType) {
    switch (Provider) {
        case TDbProvider::SqlServer: return MakeSqlServerDialect(true);
        case TDbProvider::PostgreSql: return MakePostgreSqlDialect();
        case TDbProvider::Sqlite: return MakeSqliteDialect();
        // ODBC and unknown providers fall through to RealType, which defaults to empty and then
        // gives the ODBC dialect.
        case TDbProvider::Odbc:
        case TDbProvider::Unknown: break;
    }
    return ForRealType(RealType);
}
