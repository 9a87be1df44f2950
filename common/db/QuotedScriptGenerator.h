// PostgreSQL and SQLite: the same objects as on SQL Server in each
// database's own SQL. Names are double-quoted; every column is tracked,
// since only SQL Server triggers cannot read text and image columns. What
// the two generators share; each kind's folder holds its own.
#pragma once

#include "ScriptGeneratorKinds.h"

#include <functional>

namespace QuotedScripts {

inline const QString kCrLf = QStringLiteral("\r\n");

inline QString quoted(const QString& Name) { return u'"' + QString(Name).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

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

} // namespace QuotedScripts
