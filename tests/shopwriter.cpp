// A shop program that keeps writing to its Orders table (ID key, Name,
// Amount) while the daemon carries the changes away: random inserts,
// updates, deletes, a record saved by deleting and inserting it again, and
// key changes, each in a transaction of its own, one every few milliseconds.
//
//   shopwriter sqlite FILE SEED MILLISECONDS [FIRSTKEY STEP]
//   shopwriter postgresql - SEED MILLISECONDS [FIRSTKEY STEP]   (HALVARD_WRITER_LINK, HALVARD_WRITER_DB)
//
// Like a real shop program on SQLite it waits for a lock (a second, or
// HALVARD_WRITER_WAIT_MS), then its write fails. Prints "ops N failures F" at the end; each failure's message
// goes to stderr. New keys start above every key the table holds, or at
// FIRSTKEY and STEP apart (two shops that exchange rows make keys of their own).
#include "HVCommon.h"
#include "db/DbConnection.h"
#include "db/DbError.h"
#include "db/DbQuery.h"
#include "db/DbTransaction.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStringList>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <stdexcept>

namespace {

using TExec = std::function<void(const QStringList&)>; // the statements, as one transaction

// Db is closed by the caller.
TExec sqliteWriter(const QString& File, sqlite3*& db, QStringList& Keys) {
    if (sqlite3_open(File.toUtf8().constData(), &db) != SQLITE_OK) throw std::runtime_error("cannot open");
    const int wait = qEnvironmentVariableIntValue("HALVARD_WRITER_WAIT_MS");
    sqlite3_busy_timeout(db, wait > 0 ? wait : 1000);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "SELECT ID FROM Orders", -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) Keys << QString::number(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return [db](const QStringList& Statements) {
        const QByteArray sql = ("BEGIN IMMEDIATE;" + Statements.join(u';') + ";COMMIT;").toUtf8();
        char* error = nullptr;
        if (sqlite3_exec(db, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string why = error ? error : "failed";
            sqlite3_free(error);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw std::runtime_error(why);
        }
    };
}

TExec postgresWriter(TDbConnection& connection, QStringList& Keys) {
    if (!THVCommon().ConnectPostgreSql(connection, qEnvironmentVariable("HALVARD_WRITER_LINK"),
                                       qEnvironmentVariable("HALVARD_WRITER_DB")))
        throw std::runtime_error(connection.FirstError().Description.toStdString());
    TDbQuery q(&connection);
    q.SetSql(QStringLiteral("SELECT ID FROM Orders"));
    for (q.Open(); !q.Eof(); q.Next()) Keys << q.FieldAsString(QStringLiteral("ID"));
    return [&connection](const QStringList& Statements) {
        try {
            TDbTransaction transaction(connection);
            for (const QString& sql : Statements) {
                TDbQuery w(&connection);
                w.SetSql(sql);
                w.ExecSql();
            }
            transaction.Commit();
        } catch (const TDbError& e) {
            throw std::runtime_error(e.Description().toStdString());
        }
    };
}

class TShop {
public:
    TShop(quint64 Seed, QStringList Keys, qint64 FirstKey, qint64 Step) : random_(Seed), step_(Step) {
        for (const QString& k : Keys) keys_.insert(k.toLongLong());
        next_ = FirstKey > 0 ? FirstKey : keys_.empty() ? 1 : *keys_.rbegin() + 1;
    }

    // One random change: its statements, and the keys it leaves.
    QStringList Change() {
        const int what = int(random_.bounded(100));
        if (keys_.size() < 20 || what < 25) return {insert(newKey())};
        const qint64 key = anyKey();
        if (what < 55) return {update(key)};
        if (what < 70) {
            keys_.erase(key);
            return {QStringLiteral("DELETE FROM Orders WHERE ID = %1").arg(key)};
        }
        if (what < 85) return {QStringLiteral("DELETE FROM Orders WHERE ID = %1").arg(key), insert(key)};
        const qint64 moved = newKey();
        keys_.erase(key);
        keys_.insert(moved);
        return {QStringLiteral("UPDATE Orders SET ID = %1 WHERE ID = %2").arg(moved).arg(key)};
    }
    // Rolls a change's keys back when it failed.
    void Forget(const std::set<qint64>& Before) { keys_ = Before; }
    const std::set<qint64>& Keys() const { return keys_; }
    // Between two changes: HALVARD_WRITER_PAUSE_MS when set, else a few random milliseconds.
    int Pause() {
        const int fixed = qEnvironmentVariableIntValue("HALVARD_WRITER_PAUSE_MS");
        return fixed > 0 ? fixed : int(random_.bounded(2, 25));
    }

private:
    qint64 newKey() {
        const qint64 key = next_;
        next_ += step_;
        return key;
    }
    qint64 anyKey() {
        auto it = keys_.begin();
        std::advance(it, random_.bounded(int(keys_.size())));
        return *it;
    }
    QString name() { return QStringLiteral("n%1").arg(random_.bounded(1000000)); }
    QString amount() { return QString::number(random_.bounded(100000) / 100.0, 'f', 2); }
    QString insert(qint64 Key) {
        keys_.insert(Key);
        return QStringLiteral("INSERT INTO Orders (ID, Name, Amount) VALUES (%1, '%2', %3)").arg(Key).arg(name(), amount());
    }
    QString update(qint64 Key) {
        return QStringLiteral("UPDATE Orders SET Name = '%1', Amount = %2 WHERE ID = %3").arg(name(), amount()).arg(Key);
    }

    QRandomGenerator random_;
    std::set<qint64> keys_;
    qint64 next_ = 1, step_ = 1;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5 && args.size() != 7) {
        std::fputs("usage: shopwriter sqlite|postgresql FILE|- SEED MILLISECONDS [FIRSTKEY STEP]\n", stderr);
        return 2;
    }
    QStringList keys;
    TExec exec;
    TDbConnection postgres;
    sqlite3* sqlite = nullptr;
    const auto closeSqlite = qScopeGuard([&] { sqlite3_close(sqlite); });
    try {
        exec = args.at(1) == QLatin1String("sqlite") ? sqliteWriter(args.at(2), sqlite, keys)
                                                     : postgresWriter(postgres, keys);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "shopwriter: %s\n", e.what());
        return 1;
    }
    TShop shop(args.at(3).toULongLong(), keys, args.value(5).toLongLong(), std::max(1LL, args.value(6).toLongLong()));
    QElapsedTimer clock;
    clock.start();
    int ops = 0, failures = 0;
    while (clock.elapsed() < args.at(4).toLongLong()) {
        const std::set<qint64> before = shop.Keys();
        const QStringList change = shop.Change();
        try {
            exec(change);
        } catch (const std::exception& e) {
            ++failures;
            shop.Forget(before);
            std::fprintf(stderr, "shopwriter: %s: %s\n", qPrintable(change.join(u';')), e.what());
        }
        ++ops;
        QThread::msleep(shop.Pause());
    }
    std::printf("ops %d failures %d\n", ops, failures);
    std::fflush(stdout);
    return 0;
}
