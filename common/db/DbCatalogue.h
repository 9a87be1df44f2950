// What a connection's catalogue lists for the assistant: the databases of
// its server, its tables and views, and the columns of one table, each by the
// statement of the connection's own dialect. Names are bound, never spliced.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class TDbConnection;

struct TCatalogueColumn {
    QString Name;
    bool CanNull = false;
    QString Type;  // the one-letter field type
    int Prec = 0;
};

namespace DbCatalogue {

// Each raises TDbError when the statement fails.
QStringList Databases(TDbConnection& Connection);
QStringList TablesAndViews(TDbConnection& Connection);
// The columns of Table in column order; none when there is no such table.
QList<TCatalogueColumn> Columns(TDbConnection& Connection, const QString& Table);

}  // namespace DbCatalogue
