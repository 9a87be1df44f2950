// The libpq functions that run statements on the connection of Qt's
// PostgreSQL driver. They are taken from the libpq that driver loaded with
// the first PostgreSQL connection, so that a program which never speaks to
// PostgreSQL does not load libpq and its Kerberos, LDAP and TLS libraries
// when it starts.
#pragma once

#include <libpq-fe.h>

struct TPgLibrary {
    decltype(&PQexec) Exec;
    decltype(&PQresultStatus) ResultStatus;
    decltype(&PQresultErrorField) ResultErrorField;
    decltype(&PQresultErrorMessage) ResultErrorMessage;
    decltype(&PQerrorMessage) ErrorMessage;
    decltype(&PQcmdTuples) CmdTuples;
    decltype(&PQclear) Clear;
    decltype(&PQstatus) Status;
    decltype(&PQtransactionStatus) TransactionStatus;
    decltype(&PQenterPipelineMode) EnterPipelineMode;
    decltype(&PQexitPipelineMode) ExitPipelineMode;
    decltype(&PQpipelineSync) PipelineSync;
    decltype(&PQsendQueryParams) SendQueryParams;
    decltype(&PQgetResult) GetResult;
    decltype(&PQexecPrepared) ExecPrepared;
    decltype(&PQsendQueryPrepared) SendQueryPrepared;
    decltype(&PQdescribePrepared) DescribePrepared;
    decltype(&PQnparams) NParams;
    decltype(&PQparamtype) ParamType;

    // Null while no libpq is loaded in the process, or when the loaded one
    // lacks a function (pipeline mode came with libpq 14): then statements
    // stay with Qt's driver.
    static const TPgLibrary* Loaded();
};
