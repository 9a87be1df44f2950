#include "DbConnection.h"

#include "DbQuery.h"
#include "postgresql/PgLibrary.h"
#include "SqlDialect.h"

#include "SqlServerBrowser.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlDriver>
#include <QSqlQuery>

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

namespace {

QAtomicInt connectionCount;

const QString kOwnError = QStringLiteral("-1");

} // namespace

TDbConnection::TDbConnection()
    : name_(QStringLiteral("halvard-db-%1").arg(connectionCount.fetchAndAddRelaxed(1) + 1)) {}

TDbConnection::~TDbConnection() {
    for (TDbQuery* q : std::as_const(queries_)) q->detach();
    queries_.clear();
    if (QSqlDatabase::contains(name_)) QSqlDatabase::removeDatabase(name_);
}

void TDbConnection::Attach(TDbQuery* Query) {
    if (!queries_.contains(Query)) queries_.append(Query);
}

void TDbConnection::Detach(TDbQuery* Query) { queries_.removeAll(Query); }

void TDbConnection::Open() {
    Close();
    firstError_ = {};
    kind_ = TDbProvider::Unknown;
    TDriverSettings settings;
    QString reason;
    if (!TConnectionString::ToDriver(provider_, connectionString_, defaultDatabase_, loginTimeout_, createMissing_,
                                     settings, &reason)) {
        firstError_ = {kOwnError, reason};
        throw TDbError(firstError_);
    }
    if (!settings.InstanceName.isEmpty()) {
        // Asked here, bounded by the login timeout: FreeTDS would ask with
        // its own retries, far beyond it.
        const int port = SqlServerInstancePort(settings.InstanceHost, settings.InstanceName, loginTimeout_, &reason);
        if (port == 0) {
            firstError_ = {kOwnError, reason};
            throw TDbError(firstError_);
        }
        settings.DatabaseName += QStringLiteral(";PORT=%1").arg(port);
    }
    // The driver may differ from the last open.
    if (QSqlDatabase::contains(name_)) QSqlDatabase::removeDatabase(name_);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(settings.Driver, name_);
        if (!db.isValid()) {
            firstError_ = {kOwnError, QStringLiteral("The Qt SQL driver %1 is not installed.").arg(settings.Driver)};
        } else {
            db.setDatabaseName(settings.DatabaseName);
            db.setHostName(settings.HostName);
            db.setPort(settings.Port);
            db.setUserName(settings.UserName);
            db.setPassword(settings.Password);
            db.setConnectOptions(settings.ConnectOptions);
            if (!db.open())
                firstError_ = openError(db);
            else if (settings.Kind == TDbProvider::Odbc && !defaultDatabase_.isEmpty())
                firstError_ = selectCatalog(db, defaultDatabase_);
        }
    }
    if (!firstError_.IsEmpty()) {
        QSqlDatabase::removeDatabase(name_);
        throw TDbError(firstError_);
    }
    kind_ = settings.Kind;
    setUpSession();
}

TDbErrorInfo TDbConnection::openError(const QSqlDatabase& db) const {
    const QSqlError e = db.lastError();
    TDbErrorInfo info{e.nativeErrorCode().section(u';', 0, 0).trimmed(),
                      DbErrorDescription(e.databaseText(), db.driverName() == QLatin1String("QPSQL"))};
    if (info.Description.isEmpty()) info.Description = DbErrorDescription(e.text(), false);
    if (info.Description.isEmpty()) info.Description = QStringLiteral("The connection could not be made.");
    // libpq, and ODBC drivers for most of their connection errors, give no
    // number; this is the standard state of a client that cannot connect.
    if (info.Number.isEmpty() || info.Number == QLatin1String("0")) info.Number = QStringLiteral("08001");
    return info;
}

namespace {

// The first diagnostic record of an ODBC connection handle.
TDbErrorInfo odbcDiagnostic(SQLHDBC dbc) {
    SQLWCHAR state[6] = {}, text[1024] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    if (!SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, 1, state, &native, text, 1024, &length))) return {};
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t));
    return {QString::fromUtf16(reinterpret_cast<const char16_t*>(state)),
            QString::fromUtf16(reinterpret_cast<const char16_t*>(text), qMin<qsizetype>(length, 1023))};
}

// The database of an ODBC connection, as the driver reports it.
QString odbcCatalog(SQLHDBC dbc) {
    SQLWCHAR name[512] = {};
    SQLINTEGER length = 0;
    if (!SQL_SUCCEEDED(SQLGetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG, name, sizeof name, &length))) return {};
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(name));
}

} // namespace

// A data source names a database of its own; the record's default database
// is then selected, as the SQL Server form names it. A driver that cannot
// switch to it fails the connection rather than working elsewhere.
TDbErrorInfo TDbConnection::selectCatalog(const QSqlDatabase& db, const QString& catalog) const {
    const QVariant handle = db.driver()->handle();
    // Qt's ODBC driver hands out its connection handle (a pointer type).
    if (!handle.isValid() || handle.metaType().sizeOf() != sizeof(SQLHDBC))
        return {kOwnError, QStringLiteral("The default database %1 cannot be selected: no ODBC handle.").arg(catalog)};
    const SQLHDBC dbc = *static_cast<const SQLHDBC*>(handle.constData());
    const std::u16string name = catalog.toStdU16String();
    const SQLRETURN r = SQLSetConnectAttrW(dbc, SQL_ATTR_CURRENT_CATALOG,
                                           const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(name.c_str())),
                                           SQLINTEGER(name.size() * sizeof(SQLWCHAR)));
    // Some drivers report success and stay where they are: ask again.
    const QString now = odbcCatalog(dbc);
    if (now.compare(catalog, Qt::CaseInsensitive) == 0 || (now.isEmpty() && SQL_SUCCEEDED(r))) return {};
    TDbErrorInfo why = SQL_SUCCEEDED(r) ? TDbErrorInfo{} : odbcDiagnostic(dbc);
    if (why.Number.isEmpty()) why.Number = QStringLiteral("08001");
    if (why.Description.isEmpty())
        why.Description = QStringLiteral("the data source stays in its database %1.").arg(now);
    return {why.Number, QStringLiteral("The default database %1 cannot be selected: %2").arg(catalog, why.Description)};
}

// Statements every session of the provider starts with; a failing one is
// not worth refusing the connection for.
void TDbConnection::setUpSession() {
    const auto dialect = Dialect();
    const QStringList statements = dialect->SessionSetupSql();
    if (statements.isEmpty()) return;
    QSqlQuery q(Database());
    for (const QString& s : statements) q.exec(s);
}

void TDbConnection::Close() {
    for (TDbQuery* q : std::as_const(queries_)) q->Release();
    if (!QSqlDatabase::contains(name_)) return;
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    db.close();
}

bool TDbConnection::IsOpen() const {
    return QSqlDatabase::contains(name_) && QSqlDatabase::database(name_, false).isOpen();
}

namespace {

// Each driver says on its own handle whether a transaction is open; none of
// them needs a round trip to the server for it.
bool sqliteIdle(const QVariant& Handle) {
    if (qstrcmp(Handle.typeName(), "sqlite3*") != 0) return false;
    sqlite3* db = *static_cast<sqlite3* const*>(Handle.constData());
    return db && sqlite3_get_autocommit(db) != 0;
}

bool postgreSqlIdle(const QVariant& Handle) {
    if (qstrcmp(Handle.typeName(), "PGconn*") != 0 && qstrcmp(Handle.typeName(), "pg_conn*") != 0) return false;
    const TPgLibrary* api = TPgLibrary::Loaded();
    pg_conn* pg = *static_cast<pg_conn* const*>(Handle.constData());
    return api && pg && api->Status(pg) == CONNECTION_OK && api->TransactionStatus(pg) == PQTRANS_IDLE;
}

// Qt's ODBC driver turns autocommit off for a transaction and on again at its end.
bool odbcIdle(const QVariant& Handle) {
    if (Handle.metaType().sizeOf() != sizeof(SQLHDBC)) return false;
    const SQLHDBC dbc = *static_cast<const SQLHDBC*>(Handle.constData());
    SQLULEN autocommit = SQL_AUTOCOMMIT_OFF, dead = SQL_CD_FALSE;
    if (!dbc || !SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, &autocommit, 0, nullptr)) ||
        autocommit != SQL_AUTOCOMMIT_ON)
        return false;
    // A driver that does not know the attribute has not seen the connection die.
    return !SQL_SUCCEEDED(SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) || dead == SQL_CD_FALSE;
}

} // namespace

bool TDbConnection::IsIdle() const {
    if (!IsOpen()) return false;
    const QVariant handle = Database().driver()->handle();
    if (!handle.isValid()) return false;
    switch (kind_) {
    case TDbProvider::Sqlite: return sqliteIdle(handle);
    case TDbProvider::PostgreSql: return postgreSqlIdle(handle);
    case TDbProvider::SqlServer:
    case TDbProvider::Odbc: return odbcIdle(handle);
    case TDbProvider::Unknown: break;
    }
    return false;
}

QSqlDatabase TDbConnection::Database() const {
    return QSqlDatabase::contains(name_) ? QSqlDatabase::database(name_, false) : QSqlDatabase();
}

bool TDbConnection::StoresDatesAsText() const {
    return kind_ == TDbProvider::Sqlite ||
           (kind_ == TDbProvider::Odbc && realType_.compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0);
}

std::unique_ptr<SqlDialect> TDbConnection::Dialect() const {
    TDbProvider kind = kind_;
    if (kind == TDbProvider::Unknown) {
        TConnectionString cs;
        const bool parsed = TConnectionString::Parse(connectionString_, cs);
        kind = TConnectionString::ProviderKind(
            parsed && cs.Has(QStringLiteral("Provider")) ? cs.Value(QStringLiteral("Provider")) : provider_);
    }
    return SqlDialect::ForProvider(kind, realType_);
}
