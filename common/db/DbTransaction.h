// A transaction on a connection: rolled back unless committed, so that an
// exception between begin and commit leaves the database as it was.
#pragma once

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

private:
    TDbConnection& connection_;
    bool open_ = false;
};
