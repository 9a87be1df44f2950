// The dialect of each kind of database, each in its kind's folder, and the
// pieces several of them share. SqlDialect::ForConnection, ForProvider and
// ForRealType are the way in.
#pragma once

#include "SqlDialect.h"

#include <memory>

std::unique_ptr<SqlDialect> MakeSqlServerDialect(bool Brackets);
std::unique_ptr<SqlDialect> MakePostgreSqlDialect();
std::unique_ptr<SqlDialect> MakeSqliteDialect();
// Oracle is reached through ODBC only.
std::unique_ptr<SqlDialect> MakeOracleDialect();
std::unique_ptr<SqlDialect> MakeOdbcDialect();

namespace DialectParts {

// The identity column of the admin tables as they are written for SQL Server.
inline const QString kIdentity = QStringLiteral("int IDENTITY (1, 1) NOT NULL");

// PostgreSQL keeps microseconds and zones, SQLite whatever text it was given;
// read as text, both go across unchanged.
QString castToText(const QString& column, const QString& name);

// ---- information_schema, shared by PostgreSQL and other ODBC sources
QString schemaColumns(const QString& precision, const QString& typeCase, const QString& filter);

// The non-finite numbers a float column may or may not hold.
QString nonFiniteProblem(const QVariant& Value, bool HoldsNaN, bool HoldsInfinity, const QString& Database);

} // namespace DialectParts

class TNativeStatement;
// The native statements of the kinds that have one (see NativeStatement.h).
std::unique_ptr<TNativeStatement> MakeSqliteStatement();
std::unique_ptr<TNativeStatement> MakePgStatement();
