// A stored procedure call: the parameter list comes from the server, inputs
// are set by name, outputs are read after the call. Rows the procedure
// returns are walked as those of a query; on SQL Server and PostgreSQL the
// outputs come back as the last row, so a procedure with outputs shows that
// row instead of its own.
#pragma once

#include "DbQuery.h"
#include "SqlDialect.h"

#include <QList>

struct TDbProcParam {
    QString Name; // as the server names it ("@SQLDrop" on SQL Server)
    bool Input = true;
    bool Output = false;
    QString TypeName;
    QVariant Value;
};

class TDbStoredProc : public TDbQuery {
public:
    explicit TDbStoredProc(TDbConnection* Connection = nullptr) : TDbQuery(Connection) {}

    void SetProcedureName(const QString& Name);
    QString ProcedureName() const { return procedure_; }
    // Fetches the parameter list from the server; raises TDbError when the
    // database has no procedures or the list cannot be read.
    void Refresh();
    const QList<TDbProcParam>& Params() const { return params_; }
    // Names compare without regard to case; the "@" may be left out.
    // Sets an input, or the value an in-out parameter starts with.
    void SetInput(const QString& Name, const QVariant& Value);
    // Runs the call (fetching the parameter list first if needed).
    void ExecProc();
    QVariant Output(const QString& Name) const;

private:
    int paramIndex(const QString& Name) const;

    QString procedure_;
    bool fetched_ = false;
    bool isFunction_ = false;
    QList<TDbProcParam> params_;
    QHash<QString, QVariant> outputs_; // lower-case name without "@"
};
