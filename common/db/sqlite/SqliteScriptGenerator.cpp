// SQLite: the objects of the scripts in its own SQL.
#include "db/QuotedScriptGenerator.h"

#include <algorithm>

#include <sqlite3.h>

using namespace QuotedScripts;

namespace {

// ---- SQLite

class SqliteGenerator : public QuotedGenerator {
public:
    SqlDialect::Kind DialectKind() const override { return SqlDialect::Kind::Sqlite; }

    // The one INTEGER PRIMARY KEY column is the row number: the identity.
    QList<TScriptColumn> ReadColumns(TDbConnection& Connection, const QString& Table) const override {
        QList<TScriptColumn> columns = ReadCatalogue(
            Connection,
            QStringLiteral("SELECT name, type AS typename, CASE WHEN pk > 0 THEN 1 ELSE 0 END AS isKey\r\n"
                           "  FROM pragma_table_info(:TableName) ORDER BY cid"),
            Table.trimmed());
        const auto keys = std::count_if(columns.cbegin(), columns.cend(), [](const TScriptColumn& c) { return c.IsKey; });
        for (TScriptColumn& c : columns)
            c.IsIdentity = keys == 1 && c.IsKey && c.TypeName.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
        return columns;
    }

    // A trigger holds semicolons of its own: a statement ends where SQLite
    // says it is complete.
    QStringList Statements(const QString& Script) const override {
        QStringList statements;
        QString pending;
        for (const QString& part : Script.split(u';', Qt::KeepEmptyParts)) {
            pending += part + u';';
            if (!sqlite3_complete(pending.toUtf8().constData())) continue;
            if (!pending.trimmed().chopped(1).trimmed().isEmpty()) statements << pending.trimmed();
            pending.clear();
        }
        if (!pending.isEmpty() && !pending.chopped(1).trimmed().isEmpty()) statements << pending.chopped(1).trimmed();
        return statements;
    }

protected:
    // SQLite lets a key column other than the row number hold NULL.
    QString keyEquals() const override { return QStringLiteral(" IS "); }

    QString daemonWrites() const override {
        return "EXISTS (SELECT 1 FROM " + quoted(QLatin1String(SqlDialect::WriterMarkTable)) + ")";
    }
    QString keyText(const QList<TScriptColumn>& Keys, const QString& Row) const override {
        QStringList parts;
        for (const TScriptColumn& k : Keys) parts << "coalesce(CAST(" + Row + u'.' + StoredName(k.Name) + " AS TEXT), 'NULL')";
        return parts.join(QStringLiteral(" || ', ' || "));
    }
    // RAISE takes a fixed text only: the daemon names the row it failed.
    QString refusedConflict(const QString& Table, const QList<TScriptColumn>&, const QString& Condition) const override {
        return "  SELECT RAISE(ABORT, " + Literal(QLatin1String(SqlDialect::ConflictRefusal) + QStringLiteral(" a row of ") + Table + u' ' + conflictWords()) +
               ") WHERE " + Condition + u';';
    }
    QString changed(const QList<TScriptColumn>& Columns) const override {
        if (Columns.isEmpty()) return QStringLiteral("1");
        QStringList tests;
        for (const TScriptColumn& c : Columns) tests << "NEW." + StoredName(c.Name) + " IS NOT OLD." + StoredName(c.Name);
        return u'(' + tests.join(QStringLiteral(" OR ")) + u')';
    }
    // The table of the daemon's mark, made with the first trigger that reads
    // it and shared by all; the drop scripts leave it.
    QString writerMark() const {
        return "CREATE TABLE IF NOT EXISTS " + quoted(QLatin1String(SqlDialect::WriterMarkTable)) + " (Pid integer);";
    }

    // The view takes updates through a trigger that changes each column of
    // the table only when its value changed, so that resetting the flag
    // through the view does not count as a change of the row. The flag goes
    // first, so a change of other columns in the same update flags the row
    // again; the columns that find the row go last.
    QStringList viewExtras(const TCreateViewArgs& A, const QList<TScriptColumn>& Columns) const override {
        QList<TScriptColumn> order, finders;
        for (const TScriptColumn& c : Columns) {
            if (!A.FldName.isEmpty() && sameName(c.Name, A.FldName))
                order.prepend(c);
            else if (!c.IsKey)
                order << c;
            else
                finders << c;
        }
        const bool keyed = !finders.isEmpty();
        order += finders;
        if (!keyed) finders = order;
        QStringList lines = {"CREATE TRIGGER " + Name(A.ViewName + QStringLiteral("_U")) + " INSTEAD OF UPDATE ON " +
                                 Name(A.ViewName),
                             "  FOR EACH ROW", "BEGIN"};
        QStringList done;
        for (const TScriptColumn& c : order) {
            const QString n = StoredName(c.Name);
            QStringList where = {"NEW." + n + " IS NOT OLD." + n};
            for (const TScriptColumn& f : finders) {
                const QString fn = StoredName(f.Name);
                where << fn + " IS " + (done.contains(fn) ? "NEW." : "OLD.") + fn;
            }
            lines << "  UPDATE " + Name(A.TabName) + " SET " + n + " = NEW." + n + " WHERE " +
                         where.join(QStringLiteral(" AND ")) + u';';
            done << n;
        }
        lines << QStringLiteral("END;");
        return lines;
    }

    TScripts copyTrigger(CopyKind Kind, const TCopyTriggerArgs& A, const QList<TScriptColumn>& All) const override {
        const QList<TScriptColumn> columns = copied(A, All);
        TScripts s;
        if (columns.isEmpty()) return s;
        const QString byShop = "NOT " + daemonWrites();
        if (Kind == CopyKind::Delete) {
            s.Drop = dropTrigger(A.TriggerName);
            s.Create = writerMark() + kCrLf +
                       trigger(A.TriggerName, QStringLiteral("AFTER DELETE"), A.SrcTabName, copyInsert(A, columns, "OLD"),
                               byShop);
            const QList<TScriptColumn> keys = keysOf(columns);
            if (keys.isEmpty()) return s;
            // An insert takes its key out of the deleted-keys table, a key
            // change records the old key: the insert trigger bears the name
            // + "_I", the update one the name + "_U".
            const QString insert = A.TriggerName + QStringLiteral("_I"), update = A.TriggerName + QStringLiteral("_U");
            s.Drop += kCrLf + dropTrigger(insert) + kCrLf + dropTrigger(update);
            s.Create += kCrLf + trigger(insert, QStringLiteral("AFTER INSERT"), A.SrcTabName, keyBack(A, keys)) + kCrLf +
                        trigger(update, "AFTER UPDATE OF " + names(keys), A.SrcTabName,
                                keyGone(A, columns, keys, byShop) + kCrLf + keyBack(A, keys));
            return s;
        }
        // One trigger per event: the insert trigger bears the name, the update one the name + "_U";
        // where the table has a key, a deletion purges the copy ("_D"), and so does a key change ("_K").
        const QString update = A.TriggerName + QStringLiteral("_U");
        s.Drop = dropTrigger(A.TriggerName) + kCrLf + dropTrigger(update);
        const QList<TScriptColumn> keys = keysOf(columns);
        if (keys.isEmpty()) {
            const QString insert = copyInsert(A, columns, "NEW");
            s.Create = writerMark() + kCrLf +
                       trigger(A.TriggerName, QStringLiteral("AFTER INSERT"), A.SrcTabName, insert, byShop) + kCrLf +
                       trigger(update, QStringLiteral("AFTER UPDATE"), A.SrcTabName, insert, byShop + " AND " + changed(All));
            return s;
        }
        // Conflict: the daemon's write finds a change of this site not sent yet.
        const auto latest = [&](const QString& Conflict) {
            return conflict(A.SrcTabName, keys, daemonWrites() + " AND " + Conflict + pendingCopy(A, keys),
                            A.StopOnConflict) +
                   kCrLf +
                   keyReplaced(A, keys) + kCrLf + "  INSERT INTO " + Name(A.CopyTabName) + " (" + names(columns) + ")" +
                   kCrLf + "  SELECT " + names(columns, QStringLiteral("NEW.")) + " WHERE " + byShop + u';';
        };
        s.Create = writerMark() + kCrLf + conflictTable() + kCrLf +
                   trigger(A.TriggerName, QStringLiteral("AFTER INSERT"), A.SrcTabName, latest({})) + kCrLf +
                   trigger(update, QStringLiteral("AFTER UPDATE"), A.SrcTabName, latest(changed(All) + " AND "),
                           daemonWrites() + " OR " + changed(All));
        const QString deleted = A.TriggerName + QStringLiteral("_D"), moved = A.TriggerName + QStringLiteral("_K");
        s.Drop += kCrLf + dropTrigger(deleted) + kCrLf + dropTrigger(moved);
        s.Create += kCrLf + trigger(deleted, QStringLiteral("AFTER DELETE"), A.SrcTabName, keyPurged(A, keys)) + kCrLf +
                    trigger(moved, "AFTER UPDATE OF " + names(keys), A.SrcTabName, keyPurged(A, keys));
        return s;
    }

    // UPDATE OF fires when any of the other columns is set, as the SQL Server
    // trigger's column test does, and the row is flagged when one of them
    // changed; the row is found by its key, or its row number when the
    // table has none. A row the daemon inserts gets the sent value (the
    // trigger bears the name + "_W").
    TScripts flagTrigger(const TFlagTriggerArgs& A, const QList<TScriptColumn>& Columns) const override {
        TScripts s;
        s.Drop = dropTrigger(A.TriggerName);
        const QList<TScriptColumn> others =
            without(Columns, [&](const TScriptColumn& c) { return sameName(c.Name, A.FlagFldName); });
        QStringList where;
        for (const TScriptColumn& c : Columns)
            if (c.IsKey) where << StoredName(c.Name) + " IS NEW." + StoredName(c.Name);
        if (where.isEmpty()) where << QStringLiteral("rowid = NEW.rowid");
        const auto setFlag = [&](const QString& Value) {
            return "  UPDATE " + Name(A.SrcTabName) + " SET " + Name(A.FlagFldName) + " = " + Value + kCrLf + "   WHERE " +
                   where.join(QStringLiteral(" AND ")) + u';';
        };
        const QString value = A.FlagFldNULL != 0 ? QStringLiteral("NULL") : Literal(A.FlagFldVal);
        const QString update = others.isEmpty() ? QStringLiteral("AFTER UPDATE") : "AFTER UPDATE OF " + names(others);
        s.Create = writerMark() + kCrLf +
                   trigger(A.TriggerName, update, A.SrcTabName, setFlag(value),
                           "NOT " + daemonWrites() + " AND " + changed(others));
        // An update the daemon makes to a row still flagged here overwrites a
        // change not sent yet (the trigger bears the name + "_C").
        const QList<TScriptColumn> keys = keysOf(Columns);
        if (!keys.isEmpty()) {
            const QString conflicting = A.TriggerName + QStringLiteral("_C");
            s.Drop += kCrLf + dropTrigger(conflicting);
            s.Create += kCrLf + conflictTable() + kCrLf +
                        trigger(conflicting, update, A.SrcTabName,
                                conflict(A.SrcTabName, keys, QStringLiteral("1"), A.StopOnConflict),
                                // OLD's values have no affinity here: compared as texts.
                                daemonWrites() + " AND CAST(OLD." + Name(A.FlagFldName) + " AS TEXT) IS CAST(" + value +
                                    " AS TEXT) AND " + changed(others));
        }
        if (A.SentFldVal.isEmpty()) return s;
        const QString sent = A.TriggerName + QStringLiteral("_W");
        s.Drop += kCrLf + dropTrigger(sent);
        s.Create += kCrLf + trigger(sent, QStringLiteral("AFTER INSERT"), A.SrcTabName, setFlag(Literal(A.SentFldVal)),
                                    daemonWrites());
        return s;
    }

private:
    QString dropTrigger(const QString& Trigger) const { return "DROP TRIGGER IF EXISTS " + Name(Trigger) + u';'; }
    // Condition, when given, is the trigger's WHEN clause.
    QString trigger(const QString& Trigger, const QString& When, const QString& Table, const QString& Body,
                    const QString& Condition = {}) const {
        QStringList lines = {"CREATE TRIGGER " + Name(Trigger) + u' ' + When + " ON " + Name(Table), "  FOR EACH ROW"};
        if (!Condition.isEmpty()) lines << "  WHEN " + Condition;
        return (lines + QStringList{"BEGIN", Body, "END;"}).join(kCrLf);
    }
};

} // namespace

std::unique_ptr<ScriptGenerator> SqliteScriptGenerator() { return std::make_unique<SqliteGenerator>(); }
