// A transaction on a connection: rolled back unless committed, so that an
// exception between begin and commit leaves the database as it was.
#pragma once

#include <QString>

class TDbConnection;

class TDbTransaction {
public:
    // Raises TDbError when the transaction cannot be started.
    explicit TDbTransaction(TDbConnection& Connection);
    ~TDbTransaction();
    TDbTransaction(const TDbTransaction&) = delete;
    TDbTransaction& operator=(const TDbTransaction&) = delete;
    // Raises TDbError (after a rollback) when the commit fails.
    void Commit();

    // The steps of a transaction that spans calls (begun in one, ended in
    // another), for work that goes on without one when the database refuses
    // it: each tells whether the database took it.
    static bool TryBegin(TDbConnection& Connection);
    static bool TryCommit(TDbConnection& Connection);
    static void Rollback(TDbConnection& Connection);
    // The message of the last step the database refused.
    static QString LastErrorText(TDbConnection& Connection);

private:
    TDbConnection& connection_;
    bool open_ = false;
};
