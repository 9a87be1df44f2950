// One database connection on Qt SQL, each with its own Qt connection name so
// that several can be open at once.
#pragma once

#include "ConnectionString.h"
#include "DbError.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <memory>

class SqlDialect;
class TDbQuery;

class TDbConnection {
public:
    TDbConnection();
    ~TDbConnection();
    TDbConnection(const TDbConnection&) = delete;
    TDbConnection& operator=(const TDbConnection&) = delete;

    // Set the provider first: a Provider entry of the string wins over it.
    void SetProvider(const QString& Provider) { provider_ = Provider; }
    QString Provider() const { return provider_; }
    void SetConnectionString(const QString& Text) { connectionString_ = Text; }
    QString ConnectionString() const { return connectionString_; }
    // For SQL Server and PostgreSQL it replaces the database of the string;
    // an ODBC connection selects it after connecting; SQLite files name their own.
    void SetDefaultDatabase(const QString& Name) { defaultDatabase_ = Name; }
    QString DefaultDatabase() const { return defaultDatabase_; }
    // Seconds a connection attempt may take; 15 unless set.
    void SetLoginTimeout(int Seconds) { loginTimeout_ = Seconds > 0 ? Seconds : 15; }
    int LoginTimeout() const { return loginTimeout_; }
    // SQLite only: whether a missing database file may be created (the admin
    // setup); otherwise a missing file is an error.
    void SetCreateMissing(bool On) { createMissing_ = On; }
    // For ODBC data sources: the kind of database behind them ("Oracle", ...).
    void SetRealType(const QString& RealType) { realType_ = RealType; }
    QString RealType() const { return realType_; }

    // Closes first when open. Raises TDbError when the connection cannot be made.
    void Open();
    void Close();
    bool IsOpen() const;
    // Open, not known to be lost and with no transaction left open: the next
    // piece of work can go on with it as it is. False when the driver cannot tell.
    bool IsIdle() const;

    // The first error of the last failure on this connection (its own or one
    // of its queries); empty after a successful open.
    TDbErrorInfo FirstError() const { return firstError_; }
    void SetFirstError(const TDbErrorInfo& Error) { firstError_ = Error; }

    QString ConnectionName() const { return name_; }
    // The provider in force since the last open.
    TDbProvider ProviderKind() const { return kind_; }
    // SQLite keeps date-times as text; they are bound in its own form
    // ("YYYY-MM-DD HH:MM:SS"), so keys compare equal to what is stored.
    bool StoresDatesAsText() const;
    // The dialect of this connection's database.
    std::unique_ptr<SqlDialect> Dialect() const;
    // The Qt handle, for models and queries; invalid while closed.
    QSqlDatabase Database() const;

    // Queries bound to this connection are closed with it.
    void Attach(TDbQuery* Query);
    void Detach(TDbQuery* Query);

private:
    TDbErrorInfo openError(const QSqlDatabase& db) const;
    TDbErrorInfo selectCatalog(const QSqlDatabase& db, const QString& catalog) const;
    void setUpSession();

    QString name_;
    QString provider_;
    QString connectionString_;
    QString defaultDatabase_;
    int loginTimeout_ = 15;
    bool createMissing_ = false;
    QString realType_;
    TDbProvider kind_ = TDbProvider::Unknown;
    TDbErrorInfo firstError_;
    QList<TDbQuery*> queries_;
};
