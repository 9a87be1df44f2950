/*
 * Wraps begin, commit and rollback of the connection's QSqlDatabase. The object form rolls back in
 * its destructor unless Commit ran. The static steps only report success and leave recovery to the
 * caller.
 */
#include "DbTransaction.h"

#include "DbConnection.h"
#include "DbError.h"

#include <QSqlError>

namespace {

TDbError transactionError(const QSqlDatabase& Db, const QString& What) {
    const QSqlError e = Db.lastError();
    // Prefers the database's own message and code; without them it falls back to Qt's text, then
    // to What, with the code "-1".
    const QString text = e.databaseText().isEmpty() ? e.text() : e.databaseText();
    return TDbError(e.nativeErrorCode().isEmpty() ? QStringLiteral("-1") : e.nativeErrorCode(),
                    text.isEmpty() ? What : text);
}

}  // namespace

bool TDbTransaction::TryBegin(TDbConnection& Connection) { return Connection.Database().transaction(); }

bool TDbTransaction::TryCommit(TDbConnection& Connection) { return Connection.Database().commit(); }

void TDbTransaction::Rollback(TDbConnection& Connection) { Connection.Database().rollback(); }

QString TDbTransaction::LastErrorText(TDbConnection& Connection) { return Connection.Database().lastError().text(); }

TDbTransaction::TDbTransaction(TDbConnection& Connection) : connection_(Connection) {
    QSqlDatabase db = connection_.Database();
    if (!db.transaction()) throw transactionError(db, QStringLiteral("A transaction cannot be started."));
    open_ = true;
}

TDbTransaction::~TDbTransaction() {
    if (open_) connection_.Database().rollback();
}

void TDbTransaction::Commit() {
    QSqlDatabase db = connection_.Database();
    // Cleared before the commit, so that after a failed commit, which rolls back here, the
    // destructor does not roll back again.
    open_ = false;
    if (!db.commit()) {
        const TDbError error = transactionError(db, QStringLiteral("The transaction cannot be committed."));
        db.rollback();
        throw error;
    }
}
