// PostgreSQL and SQLite: the same objects as on SQL Server in each
// database's own SQL. Names are double-quoted; every column is tracked,
// since only SQL Server triggers cannot read text and image columns.
#include "ScriptGeneratorKinds.h"

#include <algorithm>
#include <functional>

#include <sqlite3.h>

namespace {

const QString kCrLf = QStringLiteral("\r\n");

QString quoted(const QString& Name) { return u'"' + QString(Name).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

class QuotedGenerator : public ScriptGenerator {
public:
    QString TypedName(const QString& Typed) const override { return Name(Typed.trimmed()); }
    QString CatalogueName(const QString& Stored) const override { return StoredName(Stored); }
    bool SameName(const QString& Stored, const QString& Typed) const override { return sameName(Stored, Typed.trimmed()); }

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
    // table again (moved to by another row of the same statement); Also,
    // when given, is a further condition.
    QString keyGone(const TCopyTriggerArgs& A, const QList<TScriptColumn>& Columns, const QList<TScriptColumn>& Keys,
                    const QString& Also = {}) const {
        return "  INSERT INTO " + Name(A.CopyTabName) + " (" + names(Columns) + ")" + kCrLf + "  SELECT " +
               names(Columns, QStringLiteral("OLD.")) + kCrLf + "   WHERE NOT EXISTS (SELECT 1 FROM " +
               Name(A.SrcTabName) + " WHERE " + keyMatch(Keys, QStringLiteral("OLD")) + ")" +
               (Also.isEmpty() ? QString() : " AND " + Also) + ";";
    }

    // ---- what the triggers count as a change of this site: a write that
    // changed a value, by anyone but the daemon (see SqlDialect's writer
    // mark), so that a row carried between two tracked sites settles.
    // True while the daemon writes.
    virtual QString daemonWrites() const = 0;
    // True when a value of Columns differs between OLD and NEW (true when
    // there is none to compare).
    virtual QString changed(const QList<TScriptColumn>& Columns) const = 0;
    // A key's values as one text, for the conflicts table.
    virtual QString keyText(const QList<TScriptColumn>& Keys, const QString& Row) const = 0;
    // The table of conflicts, made with the triggers that write it and
    // shared by all; the drop scripts leave it.
    QString conflictTable() const {
        return "CREATE TABLE IF NOT EXISTS " + Name(QLatin1String(SqlDialect::ConflictTable)) + " (" +
               Name(QStringLiteral("TabName")) + " varchar(128), " + Name(QStringLiteral("KeyText")) +
               " varchar(1000));";
    }
    // Records NEW's key as a conflict of the table when Condition holds: the
    // daemon's write overwrote a change of this site not sent yet; with
    // Stop, refuses the write instead.
    QString conflict(const QString& Table, const QList<TScriptColumn>& Keys, const QString& Condition,
                     bool Stop) const {
        if (Stop) return refusedConflict(Table, Keys, Condition);
        return "  INSERT INTO " + Name(QLatin1String(SqlDialect::ConflictTable)) + " (" + Name(QStringLiteral("TabName")) +
               ", " + Name(QStringLiteral("KeyText")) + ")" + kCrLf + "  SELECT " + Literal(Table) + ", " +
               keyText(Keys, QStringLiteral("NEW")) + " WHERE " + Condition + u';';
    }
    virtual QString refusedConflict(const QString& Table, const QList<TScriptColumn>& Keys,
                                    const QString& Condition) const = 0;
    static QString conflictWords() {
        return QStringLiteral("was changed at both sites since the last exchange; both keep their values until one "
                              "gives way (clear its pending change)");
    }
    // True when the copy holds a pending change of NEW's key.
    QString pendingCopy(const TCopyTriggerArgs& A, const QList<TScriptColumn>& Keys) const {
        return "EXISTS (SELECT 1 FROM " + Name(A.CopyTabName) + " WHERE " + keyMatch(Keys, QStringLiteral("NEW")) + ")";
    }
    static QList<TScriptColumn> without(const QList<TScriptColumn>& Columns, const std::function<bool(const TScriptColumn&)>& Drop) {
        QList<TScriptColumn> kept;
        for (const TScriptColumn& c : Columns)
            if (!Drop(c)) kept << c;
        return kept;
    }
    // ---- the change-copy trigger keeps the copy free of keys the table no
    // longer holds: a row changed and then deleted (or moved to another key)
    // must not be sent again after its deletion was.
    QString keyPurged(const TCopyTriggerArgs& A, const QList<TScriptColumn>& Keys) const {
        return "  DELETE FROM " + Name(A.CopyTabName) + " WHERE " + keyMatch(Keys, QStringLiteral("OLD")) + kCrLf +
               "   AND NOT EXISTS (SELECT 1 FROM " + Name(A.SrcTabName) + " WHERE " +
               keyMatch(Keys, QStringLiteral("OLD")) + ");";
    }
    // The copy holds one row of a key, its latest values: a new change
    // replaces the pending one, and so does the daemon's write of a row
    // brought from the other site (the source wins), which adds none.
    QString keyReplaced(const TCopyTriggerArgs& A, const QList<TScriptColumn>& Keys) const {
        return "  DELETE FROM " + Name(A.CopyTabName) + " WHERE " + keyMatch(Keys, QStringLiteral("NEW")) + u';';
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

    QString daemonWrites() const override {
        return QStringLiteral("coalesce(current_setting('%1', true), '') = 'on'").arg(QLatin1String(SqlDialect::WriterSetting));
    }
    QString keyText(const QList<TScriptColumn>& Keys, const QString& Row) const override {
        QStringList parts;
        for (const TScriptColumn& k : Keys) parts << Row + u'.' + StoredName(k.Name) + "::text";
        return "concat_ws(', ', " + parts.join(QStringLiteral(", ")) + u')';
    }
    QString refusedConflict(const QString& Table, const QList<TScriptColumn>& Keys,
                            const QString& Condition) const override {
        return "  IF " + Condition + " THEN" + kCrLf + "    RAISE EXCEPTION " +
               Literal(QLatin1String(SqlDialect::ConflictRefusal) + QStringLiteral(" % key % ") + conflictWords()) + ", " + Literal(Table) +
               ", " + keyText(Keys, QStringLiteral("NEW")) + u';' + kCrLf + "  END IF;";
    }
    // Every type has a text form; not every type has an equality (xml).
    QString changed(const QList<TScriptColumn>& Columns) const override {
        if (Columns.isEmpty()) return QStringLiteral("true");
        QStringList now, before;
        for (const TScriptColumn& c : Columns) {
            now << "NEW." + StoredName(c.Name) + "::text";
            before << "OLD." + StoredName(c.Name) + "::text";
        }
        return "ROW(" + now.join(QStringLiteral(", ")) + ") IS DISTINCT FROM ROW(" + before.join(QStringLiteral(", ")) + ")";
    }

    TScripts copyTrigger(CopyKind Kind, const TCopyTriggerArgs& A, const QList<TScriptColumn>& All) const override {
        const QList<TScriptColumn> columns = copied(A, All);
        TScripts s;
        if (columns.isEmpty()) return s;
        s.Drop = dropFunction(A.TriggerName);
        const bool del = Kind == CopyKind::Delete;
        const QList<TScriptColumn> keys = keysOf(columns);
        if (del) s.Drop += kCrLf + dropFunction(truncateName(A));
        if (del && !keys.isEmpty()) {
            s.Create = deletedKeys(A, columns, keys) + kCrLf + truncated(A, columns);
            return s;
        }
        const auto indented = [](const QString& Text) { return "  " + QString(Text).replace(kCrLf, kCrLf + "  "); };
        const QString when = del ? "NOT " + daemonWrites()
                                 : "TG_OP <> 'DELETE' AND NOT " + daemonWrites() + " AND (TG_OP = 'INSERT' OR " +
                                       changed(All) + ")";
        QStringList body;
        if (!del && !keys.isEmpty())
            body << "  IF TG_OP <> 'INSERT' THEN" << indented(keyPurged(A, keys)) << "  END IF;"
                 << "  IF TG_OP <> 'DELETE' AND (" + daemonWrites() + " OR TG_OP = 'INSERT' OR " + changed(All) + ") THEN"
                 << indented(conflict(A.SrcTabName, keys,
                                      daemonWrites() + " AND (TG_OP = 'INSERT' OR " + changed(All) + ") AND " +
                                          pendingCopy(A, keys),
                                      A.StopOnConflict))
                 << indented(keyReplaced(A, keys)) << "  END IF;";
        body << "  IF " + when + " THEN" << indented(copyInsert(A, columns, del ? "OLD" : "NEW")) << "  END IF;"
             << "  RETURN NULL;";
        const QString events = del ? QStringLiteral("AFTER DELETE")
                                   : keys.isEmpty() ? QStringLiteral("AFTER INSERT OR UPDATE")
                                                    : QStringLiteral("AFTER INSERT OR UPDATE OR DELETE");
        s.Create = (del || keys.isEmpty() ? QString() : conflictTable() + kCrLf) + function(A.TriggerName, body) + kCrLf +
                   trigger(A.TriggerName, events, A.SrcTabName);
        if (del) {
            s.Create += kCrLf + truncated(A, columns);
        } else if (!keys.isEmpty()) {
            // A truncation leaves no key for the pending changes ("_T").
            s.Drop += kCrLf + dropFunction(truncateName(A));
            s.Create += kCrLf + statementTrigger(truncateName(A), QStringLiteral("AFTER TRUNCATE"), A.SrcTabName,
                                                 {"  DELETE FROM " + Name(A.CopyTabName) + u';'});
        }
        return s;
    }

    // TRUNCATE fires no row trigger: a statement trigger named as the delete
    // trigger + "_T" copies every row into the deleted-keys table before
    // they are gone, so that a truncation arrives at the destination as the
    // deletion of each row. (After the truncation the rows cannot be read.)
    static QString truncateName(const TCopyTriggerArgs& A) { return A.TriggerName + QStringLiteral("_T"); }
    QString truncated(const TCopyTriggerArgs& A, const QList<TScriptColumn>& Columns) const {
        return statementTrigger(truncateName(A), QStringLiteral("BEFORE TRUNCATE"), A.SrcTabName,
                                {"  INSERT INTO " + Name(A.CopyTabName) + " (" + names(Columns) + ")",
                                 "  SELECT " + names(Columns) + " FROM " + Name(A.SrcTabName) + u';'});
    }
    QString statementTrigger(const QString& Trigger, const QString& When, const QString& Table, const QStringList& Body) const {
        return function(Trigger, Body + QStringList{"  RETURN NULL;"}) + kCrLf + "CREATE TRIGGER " + Name(Trigger) + u' ' +
               When + " ON " + Name(Table) + kCrLf + "  FOR EACH STATEMENT EXECUTE FUNCTION " + Name(Trigger) + "();";
    }

    // One trigger for deletes, inserts and key changes. Row triggers that
    // fire after the statement see all of its rows, so a key that another
    // row of the same update took over is not recorded as deleted.
    QString deletedKeys(const TCopyTriggerArgs& A, const QList<TScriptColumn>& Columns,
                        const QList<TScriptColumn>& Keys) const {
        const QString indent = QStringLiteral("  ");
        const QStringList body = {"  IF TG_OP <> 'INSERT' AND NOT " + daemonWrites() + " THEN",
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
    // the other columns is set, as the SQL Server trigger's column test
    // does, and the row is flagged when one of them changed. A row the
    // daemon inserts gets the sent value.
    TScripts flagTrigger(const TFlagTriggerArgs& A, const QList<TScriptColumn>& Columns) const override {
        TScripts s;
        s.Drop = dropFunction(A.TriggerName);
        const QList<TScriptColumn> others =
            without(Columns, [&](const TScriptColumn& c) { return sameName(c.Name, A.FlagFldName); });
        const QString flag = "NEW." + Name(A.FlagFldName);
        const QString value = A.FlagFldNULL != 0 ? QStringLiteral("NULL") : Literal(A.FlagFldVal);
        const bool sent = !A.SentFldVal.isEmpty();
        QStringList body;
        if (sent)
            body << "  IF TG_OP = 'INSERT' THEN" << "    IF " + daemonWrites() + " THEN " + flag + " := " +
                                                        Literal(A.SentFldVal) + "; END IF;"
                 << "    RETURN NEW;" << "  END IF;";
        body << "  IF NOT " + daemonWrites() + " AND " + changed(others) + " THEN " + flag + " := " + value +
                    "; END IF;";
        // An update the daemon makes to a row still flagged here overwrites a change not sent yet.
        const QList<TScriptColumn> keys = keysOf(Columns);
        if (!keys.isEmpty())
            body << conflict(A.SrcTabName, keys,
                             daemonWrites() + " AND OLD." + Name(A.FlagFldName) + " IS NOT DISTINCT FROM " + value +
                                 " AND " + changed(others),
                             A.StopOnConflict);
        body << "  RETURN NEW;";
        const QString update = others.isEmpty() ? QStringLiteral("UPDATE") : "UPDATE OF " + names(others);
        s.Create = (keys.isEmpty() ? QString() : conflictTable() + kCrLf) + function(A.TriggerName, body) + kCrLf +
                   trigger(A.TriggerName, (sent ? "BEFORE INSERT OR " : "BEFORE ") + update, A.SrcTabName);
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

std::unique_ptr<ScriptGenerator> PostgreSqlScriptGenerator() { return std::make_unique<PostgreSqlGenerator>(); }
std::unique_ptr<ScriptGenerator> SqliteScriptGenerator() { return std::make_unique<SqliteGenerator>(); }
