#include "DbConnection.h"

#include "DbQuery.h"
#include "SqlDialect.h"

#include <QAtomicInt>
#include <QSqlError>
#include <QSqlQuery>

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
            if (!db.open()) firstError_ = openError(db);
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
