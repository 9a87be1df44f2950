// PostgreSQL and SQLite: the same objects as on SQL Server in each
// database's own SQL. Names are double-quoted; every column is tracked,
// since only SQL Server triggers cannot read text and image columns.
#include "ScriptGeneratorKinds.h"

#include <algorithm>

#include <sqlite3.h>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString quoted(const QString& Name) { return u'"' + QString(Name).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

class QuotedGenerator : public ScriptGenerator {
protected:
    // A name the catalogue returned.
    QString StoredName(const QString& Stored) const { return quoted(Stored); }
    // A name typed by a user, in the form statements of this database use.
    virtual QString Name(const QString& Typed) const { return quoted(Typed); }
    // Whether a catalogue name is the column a typed name means.
    virtual bool sameName(const QString& Stored, const QString& Typed) const {
        return Stored.compare(Typed, Qt::CaseInsensitive) == 0;
    }
    // The type of a column in the copy table.
    virtual QString copyType(const TScriptColumn& C) const { return C.TypeName; }
    // Statements that follow the view's (SQLite: its update trigger).
    virtual QStringList viewExtras(const TCreateViewArgs&, const QList<TScriptColumn>&) const { return {}; }
    // Statements that follow the added column's (PostgreSQL: its comment).
    virtual QStringList columnExtras(const TAddColumnArgs&) const { return {}; }

    QString names(const QList<TScriptColumn>& Columns, const QString& Prefix = QString()) const {
        QStringList list;
        for (const TScriptColumn& c : Columns) list << Prefix + StoredName(c.Name);
        return list.join(QStringLiteral(", "));
    }
    // The columns a copy trigger writes.
    static QList<TScriptColumn> copied(const TCopyTriggerArgs& A, const QList<TScriptColumn>& Columns) {
        QList<TScriptColumn> kept;
        for (const TScriptColumn& c : Columns)
            if (!c.IsIdentity || A.IfCopyIDENTITY == 1) kept << c;
        return kept;
    }
    // The row insert of a copy trigger; Row is NEW or OLD.
    QString copyInsert(const TCopyTriggerArgs& A, const QList<TScriptColumn>& Columns, const QString& Row) const {
        return "  INSERT INTO " + Name(A.CopyTabName) + " (" + names(Columns) + ")" + kCrLf + "  VALUES (" +
               names(Columns, Row + u'.') + ");";
    }

    // ---- the delete trigger keeps the deleted-keys table free of keys the
    // table holds: a key deleted and inserted again, or moved away from and
    // back, must not be deleted at the destination after its row was sent.
    // How two key values are compared.
    virtual QString keyEquals() const { return QStringLiteral(" = "); }
    static QList<TScriptColumn> keysOf(const QList<TScriptColumn>& Columns) {
        QList<TScriptColumn> keys;
        for (const TScriptColumn& c : Columns)
            if (c.IsKey) keys << c;
        return keys;
    }
    // "K1 = Row.K1 AND ..." for the key columns; Row is NEW or OLD.
    QString keyMatch(const QList<TScriptColumn>& Keys, const QString& Row) const {
        QStringList tests;
        for (const TScriptColumn& k : Keys) tests << StoredName(k.Name) + keyEquals() + Row + u'.' + StoredName(k.Name);
        return tests.join(QStringLiteral(" AND "));
    }
    // OLD's row goes to the deleted-keys table unless its key is in the
    // table again (moved to by another row of the same statement).
    QString keyGone(const TCopyTriggerArgs& A, const QList<TScriptColumn>& Columns,
                    const QList<TScriptColumn>& Keys) const {
        return "  INSERT INTO " + Name(A.CopyTabName) + " (" + names(Columns) + ")" + kCrLf + "  SELECT " +
               names(Columns, QStringLiteral("OLD.")) + kCrLf + "   WHERE NOT EXISTS (SELECT 1 FROM " +
               Name(A.SrcTabName) + " WHERE " + keyMatch(Keys, QStringLiteral("OLD")) + ");";
    }
    // NEW's key is in the table: it is no longer deleted.
    QString keyBack(const TCopyTriggerArgs& A, const QList<TScriptColumn>& Keys) const {
        return "  DELETE FROM " + Name(A.CopyTabName) + " WHERE " + keyMatch(Keys, QStringLiteral("NEW")) + u';';
    }

    TScripts tab(const TCreateTabArgs& A, const QList<TScriptColumn>& Columns) const override {
        TScripts s;
        if (Columns.isEmpty()) return s;
        s.Drop = "DROP TABLE IF EXISTS " + Name(A.DestTabName) + ";";
        QStringList lines;
        for (const TScriptColumn& c : Columns) lines << (u' ' + StoredName(c.Name) + u' ' + copyType(c)).trimmed();
        s.Create = "CREATE TABLE " + Name(A.DestTabName) + " (" + kCrLf + u' ' + lines.join(",\r\n ") + kCrLf + ");";
        return s;
    }

    TScripts view(const TCreateViewArgs& A, const QList<TScriptColumn>& Columns) const override {
        TScripts s;
        if (Columns.isEmpty()) return s;
        s.Drop = "DROP VIEW IF EXISTS " + Name(A.ViewName) + ";";
        QStringList lines = {"CREATE VIEW " + Name(A.ViewName) + " AS", "  SELECT " + names(Columns),
                             "    FROM " + Name(A.TabName)};
        if (!A.FldName.isEmpty())
            lines << "   WHERE " + Name(A.FldName) +
                         (A.IfNULL == 1 ? QStringLiteral(" IS NULL") : QStringLiteral(" = ") + Literal(A.FldValue));
        lines.last() += u';';
        s.Create = (lines + viewExtras(A, Columns)).join(kCrLf);
        return s;
    }

    TScripts column(const TAddColumnArgs& A, const QList<TScriptColumn>& Columns) const override {
        TScripts s;
        const QString table = Name(A.SrcTabName);
        for (const TScriptColumn& c : Columns)
            if (sameName(c.Name, A.NewFldName))
                s.Drop = "ALTER TABLE " + table + " DROP COLUMN " + StoredName(c.Name) + ";";
        // The national character types are the plain ones here.
        QString type = A.NewFldType.toLower();
        if (type.startsWith(u'n') && IsCharType(type)) type = type.mid(1);
        if (IsCharType(type)) type += u'(' + A.NewFldLength + u')';
        QString create = "ALTER TABLE " + table + " ADD COLUMN " + Name(A.NewFldName) + u' ' + type +
                         (A.IfNULL == 1 ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL"));
        if (!A.NewFldDef.isEmpty()) create += " DEFAULT " + Literal(A.NewFldDef);
        s.Create = (QStringList{create + u';'} + columnExtras(A)).join(kCrLf);
        return s;
    }
};

// ---- PostgreSQL

// Identity and serial columns count as identity columns.
const char* const kPgColumnsSql =
    "SELECT a.attname AS name, format_type(a.atttypid, a.atttypmod) AS typename,\r\n"
    "       CASE WHEN a.attidentity <> '' OR pg_get_expr(d.adbin, d.adrelid) LIKE 'nextval(%'\r\n"
    "            THEN 1 ELSE 0 END AS isIdentity,\r\n"
    "       CASE WHEN EXISTS (SELECT 1 FROM pg_index i\r\n"
    "                          WHERE i.indrelid = a.attrelid AND i.indisprimary AND a.attnum = ANY (i.indkey))\r\n"
    "            THEN 1 ELSE 0 END AS isKey\r\n"
    "  FROM pg_attribute a\r\n"
    "  LEFT JOIN pg_attrdef d ON d.adrelid = a.attrelid AND d.adnum = a.attnum\r\n"
    " WHERE a.attrelid = to_regclass(:TableName) AND a.attnum > 0 AND NOT a.attisdropped\r\n"
    " ORDER BY a.attnum";

class PostgreSqlGenerator : public QuotedGenerator {
public:
    SqlDialect::Kind DialectKind() const override { return SqlDialect::Kind::PostgreSql; }

    QList<TScriptColumn> ReadColumns(TDbConnection& Connection, const QString& Table) const override {
        return ReadCatalogue(Connection, QString::fromLatin1(kPgColumnsSql), Name(Table.trimmed()));
    }

protected:
    // A typed name means what it means unquoted: folded to lower case, as
    // the rest of the system writes it bare.
    QString Name(const QString& Typed) const override { return quoted(folded(Typed)); }
    static QString folded(const QString& Typed) {
        QString f = Typed;
        for (QChar& ch : f)
            if (ch >= u'A' && ch <= u'Z') ch = ch.toLower();
        return f;
    }
    bool sameName(const QString& Stored, const QString& Typed) const override {
        return StoredName(Stored) == Name(Typed);
    }
    TScriptColumn added(const TAddColumnArgs& A) const override {
        TScriptColumn c = ScriptGenerator::added(A);
        c.Name = folded(c.Name);
        return c;
    }
    // The copy numbers its own rows unless the trigger copies the values.
    QString copyType(const TScriptColumn& C) const override {
        return C.IsIdentity ? C.TypeName + QStringLiteral(" GENERATED BY DEFAULT AS IDENTITY") : C.TypeName;
    }
    QStringList columnExtras(const TAddColumnArgs& A) const override {
        if (A.NewFldDesc.isEmpty()) return {};
        return {"COMMENT ON COLUMN " + Name(A.SrcTabName) + u'.' + Name(A.NewFldName) + " IS " +
                Literal(A.NewFldDesc) + u';'};
    }

    TScripts copyTrigger(CopyKind Kind, const TCopyTriggerArgs& A, const QList<TScriptColumn>& All) const override {
        const QList<TScriptColumn> columns = copied(A, All);
        TScripts s;
        if (columns.isEmpty()) return s;
        s.Drop = dropFunction(A.TriggerName);
        const bool del = Kind == CopyKind::Delete;
        const QList<TScriptColumn> keys = keysOf(columns);
        if (del && !keys.isEmpty())
            s.Create = deletedKeys(A, columns, keys);
        else
            s.Create = function(A.TriggerName, {copyInsert(A, columns, del ? "OLD" : "NEW"), "  RETURN NULL;"}) + kCrLf +
                       trigger(A.TriggerName,
                               del ? QStringLiteral("AFTER DELETE") : QStringLiteral("AFTER INSERT OR UPDATE"),
                               A.SrcTabName);
        if (del) {
            s.Drop += kCrLf + dropFunction(truncateName(A));
            s.Create += kCrLf + truncated(A, columns);
        }
        return s;
    }

    // TRUNCATE fires no row trigger: a statement trigger named as the delete
    // trigger + "_T" copies every row into the deleted-keys table before
    // they are gone, so that a truncation arrives at the destination as the
    // deletion of each row. (After the truncation the rows cannot be read.)
    static QString truncateName(const TCopyTriggerArgs& A) { return A.TriggerName + QStringLiteral("_T"); }
    QString truncated(const TCopyTriggerArgs& A, const QList<TScriptColumn>& Columns) const {
        const QString name = truncateName(A);
        return function(name, {"  INSERT INTO " + Name(A.CopyTabName) + " (" + names(Columns) + ")", "  SELECT " +
                                   names(Columns) + " FROM " + Name(A.SrcTabName) + u';',
                               "  RETURN NULL;"}) +
               kCrLf + "CREATE TRIGGER " + Name(name) + " BEFORE TRUNCATE ON " + Name(A.SrcTabName) + kCrLf +
               "  FOR EACH STATEMENT EXECUTE FUNCTION " + Name(name) + "();";
    }

    // One trigger for deletes, inserts and key changes. Row triggers that
    // fire after the statement see all of its rows, so a key that another
    // row of the same update took over is not recorded as deleted.
    QString deletedKeys(const TCopyTriggerArgs& A, const QList<TScriptColumn>& Columns,
                        const QList<TScriptColumn>& Keys) const {
        const QString indent = QStringLiteral("  ");
        const QStringList body = {"  IF TG_OP <> 'INSERT' THEN",
                                  indent + keyGone(A, Columns, Keys).replace(kCrLf, kCrLf + indent),
                                  "  END IF;",
                                  "  IF TG_OP <> 'DELETE' THEN",
                                  indent + keyBack(A, Keys),
                                  "  END IF;",
                                  "  RETURN NULL;"};
        return function(A.TriggerName, body) + kCrLf +
               trigger(A.TriggerName, "AFTER INSERT OR UPDATE OF " + names(Keys) + " OR DELETE", A.SrcTabName);
    }

    // A row-level trigger sees no update list; UPDATE OF fires when any of
    // the other columns is set, as the SQL Server trigger's column test does.
    TScripts flagTrigger(const TFlagTriggerArgs& A, const QList<TScriptColumn>& Columns) const override {
        TScripts s;
        s.Drop = dropFunction(A.TriggerName);
        QList<TScriptColumn> others;
        for (const TScriptColumn& c : Columns)
            if (!sameName(c.Name, A.FlagFldName)) others << c;
        const QString value = A.FlagFldNULL != 0 ? QStringLiteral("NULL") : Literal(A.FlagFldVal);
        s.Create = function(A.TriggerName, {"  NEW." + Name(A.FlagFldName) + " := " + value + u';', "  RETURN NEW;"}) +
                   kCrLf +
                   trigger(A.TriggerName,
                           others.isEmpty() ? QStringLiteral("BEFORE UPDATE") : "BEFORE UPDATE OF " + names(others),
                           A.SrcTabName);
        return s;
    }

private:
    QString dropFunction(const QString& Trigger) const {
        return "DROP FUNCTION IF EXISTS " + Name(Trigger) + "() CASCADE;";
    }
    // The trigger function, named as its trigger; the body is dollar-quoted
    // with a tag it does not contain.
    QString function(const QString& Trigger, const QStringList& Body) const {
        const QString body = (QStringList{"BEGIN"} + Body + QStringList{"END"}).join(kCrLf);
        QString tag = QStringLiteral("$hv$");
        for (int n = 1; body.contains(tag); ++n) tag = QStringLiteral("$hv%1$").arg(n);
        return "CREATE FUNCTION " + Name(Trigger) + "() RETURNS trigger LANGUAGE plpgsql AS " + tag + kCrLf + body +
               kCrLf + tag + u';';
    }
    QString trigger(const QString& Trigger, const QString& When, const QString& Table) const {
        return "CREATE TRIGGER " + Name(Trigger) + u' ' + When + " ON " + Name(Table) + kCrLf +
               "  FOR EACH ROW EXECUTE FUNCTION " + Name(Trigger) + "();";
    }
};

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
        if (Kind == CopyKind::Delete) {
            s.Drop = dropTrigger(A.TriggerName);
            s.Create = trigger(A.TriggerName, QStringLiteral("AFTER DELETE"), A.SrcTabName, copyInsert(A, columns, "OLD"));
            const QList<TScriptColumn> keys = keysOf(columns);
            if (keys.isEmpty()) return s;
            // An insert takes its key out of the deleted-keys table, a key
            // change records the old key: the insert trigger bears the name
            // + "_I", the update one the name + "_U".
            const QString insert = A.TriggerName + QStringLiteral("_I"), update = A.TriggerName + QStringLiteral("_U");
            s.Drop += kCrLf + dropTrigger(insert) + kCrLf + dropTrigger(update);
            s.Create += kCrLf + trigger(insert, QStringLiteral("AFTER INSERT"), A.SrcTabName, keyBack(A, keys)) + kCrLf +
                        trigger(update, "AFTER UPDATE OF " + names(keys), A.SrcTabName,
                                keyGone(A, columns, keys) + kCrLf + keyBack(A, keys));
            return s;
        }
        // One trigger per event: the insert trigger bears the name, the update one the name + "_U".
        const QString update = A.TriggerName + QStringLiteral("_U");
        const QString insert = copyInsert(A, columns, "NEW");
        s.Drop = dropTrigger(A.TriggerName) + kCrLf + dropTrigger(update);
        s.Create = trigger(A.TriggerName, QStringLiteral("AFTER INSERT"), A.SrcTabName, insert) + kCrLf +
                   trigger(update, QStringLiteral("AFTER UPDATE"), A.SrcTabName, insert);
        return s;
    }

    // UPDATE OF fires when any of the other columns is set, as the SQL Server
    // trigger's column test does; the row is found by its key, or its row
    // number when the table has none.
    TScripts flagTrigger(const TFlagTriggerArgs& A, const QList<TScriptColumn>& Columns) const override {
        TScripts s;
        s.Drop = dropTrigger(A.TriggerName);
        QList<TScriptColumn> others;
        QStringList where;
        for (const TScriptColumn& c : Columns) {
            if (!sameName(c.Name, A.FlagFldName)) others << c;
            if (c.IsKey) where << StoredName(c.Name) + " IS NEW." + StoredName(c.Name);
        }
        if (where.isEmpty()) where << QStringLiteral("rowid = NEW.rowid");
        const QString value = A.FlagFldNULL != 0 ? QStringLiteral("NULL") : Literal(A.FlagFldVal);
        s.Create = trigger(A.TriggerName,
                           others.isEmpty() ? QStringLiteral("AFTER UPDATE") : "AFTER UPDATE OF " + names(others),
                           A.SrcTabName,
                           "  UPDATE " + Name(A.SrcTabName) + " SET " + Name(A.FlagFldName) + " = " + value + kCrLf +
                               "   WHERE " + where.join(QStringLiteral(" AND ")) + u';');
        return s;
    }

private:
    QString dropTrigger(const QString& Trigger) const { return "DROP TRIGGER IF EXISTS " + Name(Trigger) + u';'; }
    QString trigger(const QString& Trigger, const QString& When, const QString& Table, const QString& Body) const {
        return QStringList({"CREATE TRIGGER " + Name(Trigger) + u' ' + When + " ON " + Name(Table), "  FOR EACH ROW",
                            "BEGIN", Body, "END;"})
            .join(kCrLf);
    }
};

} // namespace

std::unique_ptr<ScriptGenerator> PostgreSqlScriptGenerator() { return std::make_unique<PostgreSqlGenerator>(); }
std::unique_ptr<ScriptGenerator> SqliteScriptGenerator() { return std::make_unique<SqliteGenerator>(); }
