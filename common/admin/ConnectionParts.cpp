/*
 * Turns the parts an administrator types into an HV_DBList record, and turns a record back into
 * parts. ToRecord checks the name, the type and the SQL Server-only options, then builds the
 * connection string by type through TConnectionString. For SQL Server, sqlServerLink appends the
 * protocol version and encryption and test-converts the string to driver settings, so a string the
 * daemon could not read raises TAdminError before anything is stored. FromRecord parses the stored
 * string back into the same fields.
 */
#include "ConnectionParts.h"

#include "AdminError.h"
#include "AdminSchema.h"
#include "db/ConnectionString.h"

#include <QDir>

namespace Types = AdminSchema::DBTypes;

namespace {

// The SQL Server form with the protocol version and encryption when given,
// checked as the daemon will read it.
QString sqlServerLink(const TConnectionParts& P) {
    TConnectionString form;
    // Parsing the built string gives its entries as a list, so the optional keys can be appended
    // and the whole string rebuilt.
    TConnectionString::Parse(TConnectionString::SqlServer(P.Password, P.User, P.Database, P.Server), form);
    TConnectionString::TEntries entries = form.Entries();
    if (!P.TdsVersion.isEmpty()) entries.append({QStringLiteral("TDS_Version"), P.TdsVersion});
    if (!P.Encrypt.isEmpty()) entries.append({QStringLiteral("Encrypt"), P.Encrypt});
    const QString link = TConnectionString(entries).Build();
    TDriverSettings unused;
    QString why;
    // The driver settings are discarded; only a refusal matters, and why carries its reason into
    // the error.
    if (!TConnectionString::ToDriver(QStringLiteral("SQLOLEDB"), link, P.Database, 15, false, unused, &why))
        throw TAdminError(QStringLiteral("%1 Nothing was changed.").arg(why));
    return link;
}

}  // namespace

QStringList TConnectionParts::Types() {
    return {Types::SqlServer, Types::Odbc, Types::PostgreSql, Types::Sqlite};
}

QString TConnectionParts::DefaultRealType(const QString& Type) {
    // Every type except odbc is its own real type (PostgreSQL gives PostgreSQL); odbc gives
    // Oracle.
    return Type == Types::Odbc ? QStringLiteral("Oracle") : Type;
}

TConnectionRecord TConnectionParts::ToRecord(int RecType, const QString& Name) const {
    // The value is trimmed before the test, so a value of only spaces counts as missing.
    auto need = [&](const QString& Value, const QString& What) {
        if (Value.trimmed().isEmpty())
            throw TAdminError(QStringLiteral("a %1 connection needs %2; nothing was changed").arg(Type, What));
    };
    if (Name.trimmed().isEmpty()) throw TAdminError(QStringLiteral("the connection needs a name; nothing was changed"));
    if (!Types().contains(Type))
        throw TAdminError(QStringLiteral("the type \"%1\" is not one of %2; nothing was changed")
                              .arg(Type, Types().join(QStringLiteral(", "))));
    // A TDS version or encryption given for any type other than SQL Server is refused rather than
    // dropped.
    if (Type != Types::SqlServer && !(TdsVersion.isEmpty() && Encrypt.isEmpty()))
        throw TAdminError(QStringLiteral("the protocol version and encryption are for SQL Server connections only; "
                                         "nothing was changed"));
    // DBType and DBRealType both start as Type, and DefDB is the typed database; below, only
    // SQLite replaces DefDB and only odbc replaces DBRealType.
    TConnectionRecord r{RecType, Name, QString(), Database, Type, Type, Version};
    if (Type == Types::SqlServer) {
        need(Server, QStringLiteral("a server"));
        r.LinkStr = sqlServerLink(*this);
    } else if (Type == Types::PostgreSql) {
        need(Server, QStringLiteral("a server"));
        r.LinkStr = TConnectionString::PostgreSql(Password, User, Database, Server);
    } else if (Type == Types::Sqlite) {
        need(Database, QStringLiteral("a database file"));
        // A relative file such as data/hv.db, typed while the current folder is /srv, is stored as
        // /srv/data/hv.db.
        r.DefDB = QDir::cleanPath(QDir::current().absoluteFilePath(Database));
        r.LinkStr = TConnectionString::Sqlite(r.DefDB);
    } else {
        need(Server, QStringLiteral("a data source"));
        // An empty real type falls back to DefaultRealType, which is Oracle for odbc.
        r.DBRealType = RealType.isEmpty() ? DefaultRealType(Type) : RealType;
        // The ODBC string takes Server as its data source; Database is kept only in DefDB.
        r.LinkStr = TConnectionString::Odbc(Server, User, Password);
    }
    return r;
}

TConnectionParts TConnectionParts::FromRecord(const TConnectionRecord& R) {
    TConnectionParts p;
    p.Type = R.DBType;
    p.RealType = R.DBRealType;
    p.Version = R.DBVersion;
    p.Database = R.DefDB;
    TConnectionString cs;
    // If the stored string cannot be parsed, the server, user, password and SQL Server options
    // stay empty, but the type, real type, version and database are kept.
    if (!TConnectionString::Parse(R.LinkStr, cs)) return p;
    p.Server = cs.Value(QStringLiteral("Data Source"));
    p.User = cs.Value(QStringLiteral("User ID"));
    p.Password = cs.Value(QStringLiteral("Password"));
    p.TdsVersion = cs.Value(QStringLiteral("TDS_Version"));
    p.Encrypt = cs.Value(QStringLiteral("Encrypt"));
    // For SQLite any Data Source read from the string is dropped; the file is held in Database.
    if (R.DBType == Types::Sqlite) p.Server.clear();
    return p;
}
