// THVCommon: opening database connections and the admin database.
#include "HVCommon.h"

#include "AdminSettings.h"
#include "Tool.h"
#include "db/ConnectionString.h"
#include "db/DbConnection.h"
#include "db/SqlDialect.h"

namespace {

// Shared by every Connect method: it closes the connection, applies the login timeout, provider,
// string and default database, then opens it, and it reports failure as false rather than as an
// exception. A TDbError is caught without recording anything here; any other exception's text is
// stored as the first error with number -1.
bool connectWith(const THVCommon& common, TDbConnection& connection, const QString& provider,
                 const QString& connectionString, const QString& defaultDatabase) {
    try {
        // Closing first lets a connection used in an earlier attempt be opened again with the new
        // settings.
        connection.Close();
        connection.SetLoginTimeout(common.LoginTimeout());
        connection.SetProvider(provider);
        connection.SetConnectionString(connectionString);
        connection.SetDefaultDatabase(defaultDatabase);
        connection.Open();
        // The result is IsOpen after Open, not merely the absence of an exception.
        return connection.IsOpen();
    } catch (const TDbError&) {
        return false;
    } catch (const std::exception& e) {
        connection.SetFirstError({QStringLiteral("-1"), QString::fromUtf8(e.what())});
        return false;
    }
}

} // namespace

bool THVCommon::ConnectSqlServer(TDbConnection& Connection, const QString& ConnectionString,
                                 const QString& DefaultDatabase) const {
    // The real type is cleared for connections that are not ODBC, so one left from an earlier ODBC
    // open does not carry over.
    Connection.SetRealType(QString());
    return connectWith(*this, Connection, QStringLiteral("SQLOLEDB"), ConnectionString, DefaultDatabase);
}

bool THVCommon::ConnectOdbc(TDbConnection& Connection, const QString& ConnectionString, const QString& RealType,
                            const QString& DefaultDatabase) const {
    Connection.SetRealType(RealType);
    // Oracle in any letter case, such as oracle, picks MSDAORA.1; any other real type, an empty
    // one included, picks MSDASQL.1.
    const QString provider =
        RealType.toUpper() == QLatin1String("ORACLE") ? QStringLiteral("MSDAORA.1") : QStringLiteral("MSDASQL.1");
    return connectWith(*this, Connection, provider, ConnectionString, DefaultDatabase);
}

bool THVCommon::ConnectPostgreSql(TDbConnection& Connection, const QString& ConnectionString,
                                  const QString& DefaultDatabase) const {
    Connection.SetRealType(QString());
    return connectWith(*this, Connection, QStringLiteral("PostgreSQL"), ConnectionString, DefaultDatabase);
}

bool THVCommon::ConnectSqlite(TDbConnection& Connection, const QString& ConnectionString,
                              const QString& DefaultDatabase) const {
    Connection.SetRealType(QString());
    return connectWith(*this, Connection, QStringLiteral("SQLite"), ConnectionString, DefaultDatabase);
}

int THVCommon::LoginTimeout() const {
    // Read from the admin settings on each call, so every connect uses the current value.
    return AdminSettings::Number(*this, QStringLiteral("LoginTimeout"));
}

bool THVCommon::ConnectAdminLocation(TDbConnection& Connection, const TAdminLocation& l) const {
    // The admin location offers no ODBC; any type other than the three named returns false without
    // touching the connection.
    if (l.Type == QLatin1String("SQL Server"))
        return ConnectSqlServer(Connection, TConnectionString::SqlServer(l.Password, l.User, l.Database, l.Server),
                                l.Database);
    if (l.Type == QLatin1String("PostgreSQL"))
        return ConnectPostgreSql(Connection, TConnectionString::PostgreSql(l.Password, l.User, l.Database, l.Server),
                                 l.Database);
    if (l.Type == QLatin1String("SQLite"))
        return ConnectSqlite(Connection, TConnectionString::Sqlite(l.Database), QString());
    return false;
}

bool THVCommon::ConnectAdminDatabase(TDbConnection& Connection, QString* Error) const {
    auto fail = [&](const QString& text) {
        if (Error) *Error = text;
        return false;
    };
    TAdminLocation location;
    try {
        // A failure to read the location becomes the error text rather than propagating.
        location = ReadAdminLocation();
    } catch (const std::exception& e) {
        return fail(QStringLiteral("The admin database settings cannot be read: %1").arg(QString::fromUtf8(e.what())));
    }
    // The type is checked before completeness, so an unsupported type is reported even when other
    // settings are missing.
    if (!location.IsSupportedType())
        return fail(QStringLiteral("The admin database type \"%1\" is not supported.").arg(location.Type));
    if (!location.IsConfigured()) return fail(QStringLiteral("The admin database settings are missing."));
    if (ConnectAdminLocation(Connection, location)) return true;
    const TDbErrorInfo e = Connection.FirstError();
    // The driver's description comes first, followed by its number in parentheses.
    return fail(QStringLiteral("The admin database cannot be opened: %1 (%2)").arg(e.Description, e.Number));
}

QString THVCommon::DropProcedureSql(const QString& Name) {
    // Always uses the SQL Server dialect, whatever provider a connection uses.
    return SqlDialect::ForProvider(TDbProvider::SqlServer)->DropProcedureSql(Name);
}
