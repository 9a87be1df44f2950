/*
 * Lists the databases, the tables and views, and the columns of one table, each by running the SQL
 * text that the connection's dialect supplies and reading fixed column names from the result.
 * firstColumn serves the two name lists. Columns binds the table name and turns each row into a
 * TCatalogueColumn, treating NULLs as zero or false.
 */
#include "DbCatalogue.h"

#include "DbConnection.h"
#include "DbQuery.h"
#include "SqlDialect.h"

namespace {

// An empty statement, for a dialect that supplies none, gives an empty list without running a
// query.
QStringList firstColumn(TDbConnection& Connection, const QString& Sql, const QString& Name) {
    QStringList names;
    if (Sql.isEmpty()) return names;
    TDbQuery q(&Connection);
    q.SetSql(Sql);
    for (q.Open(); !q.Eof(); q.Next()) names << q.FieldAsString(Name);
    return names;
}

}  // namespace

namespace DbCatalogue {

QStringList Databases(TDbConnection& Connection) {
    // The dialect's statement must return its names in a column called "Database_name".
    return firstColumn(Connection, Connection.Dialect()->DatabaseListSql(), QStringLiteral("Database_name"));
}

QStringList TablesAndViews(TDbConnection& Connection) {
    return firstColumn(Connection, Connection.Dialect()->TableListSql(TTableList::TablesAndViews),
                       QStringLiteral("name"));
}

QList<TCatalogueColumn> Columns(TDbConnection& Connection, const QString& Table) {
    TDbQuery q(&Connection);
    q.SetSql(Connection.Dialect()->ColumnListSql(TColumnList::Wizard));
    // The table name goes in as the bound parameter TableName.
    q.ParamString(QStringLiteral("TableName"), Table);
    QList<TCatalogueColumn> columns;
    for (q.Open(); !q.Eof(); q.Next()) {
        TCatalogueColumn c;
        c.Name = q.FieldAsString(QStringLiteral("name"));
        // A NULL CanNull counts as not nullable; any non-zero value counts as nullable.
        c.CanNull = !q.FieldIsNull(QStringLiteral("CanNull")) && q.FieldAsInteger(QStringLiteral("CanNull")) != 0;
        // The type text is trimmed of surrounding whitespace before it is stored.
        c.Type = q.FieldAsString(QStringLiteral("type")).trimmed();
        // A NULL precision becomes 0.
        c.Prec = q.FieldIsNull(QStringLiteral("prec")) ? 0 : int(q.FieldAsInteger(QStringLiteral("prec")));
        columns << c;
    }
    return columns;
}

}  // namespace DbCatalogue
