// SQL Server: the texts the HVSP_* procedures return, line for line, cut at
// their 4000 characters. Names stand bare, as the procedures write them; the
// name rule keeps them harmless.
#include "db/ScriptGeneratorKinds.h"

#include <algorithm>

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kGo = QStringLiteral("\r\nGO\r\n");

// The columns of a user table as the procedures select them (the colorder
// order, type names by xusertype), with the identity, precision, scale, key
// and default-constraint facts they look up.
const char* const kColumnsSql =
    "SELECT c.name AS name, t.name AS typename,\r\n"
    "       ISNULL(COLUMNPROPERTY(c.id, c.name, 'IsIdentity'), 0) AS isIdentity,\r\n"
    "       CASE WHEN t.name IN ('binary', 'char', 'decimal', 'nchar', 'numeric', 'nvarchar', 'varbinary', 'varchar')\r\n"
    "            THEN CAST(COLUMNPROPERTY(c.id, c.name, 'PRECISION') AS varchar(20)) ELSE '' END AS prec,\r\n"
    "       CASE WHEN t.name IN ('decimal', 'numeric')\r\n"
    "            THEN CAST(ISNULL(COLUMNPROPERTY(c.id, c.name, 'Scale'), 0) AS varchar(20)) ELSE '' END AS scale,\r\n"
    "       CASE WHEN EXISTS (SELECT * FROM sysindexes i, sysindexkeys k, sysobjects p\r\n"
    "                          WHERE i.id = o.id AND k.id = i.id AND k.indid = i.indid AND k.colid = c.colid\r\n"
    "                            AND p.name = i.name AND p.xtype = 'PK' AND p.parent_obj = o.id)\r\n"
    "            THEN 1 ELSE 0 END AS isKey,\r\n"
    "       ISNULL((SELECT d.name FROM sysobjects d\r\n"
    "                WHERE d.id = c.cdefault AND OBJECTPROPERTY(d.id, 'IsConstraint') = 1), '') AS defaultName\r\n"
    "  FROM syscolumns c, sysobjects o, systypes t\r\n"
    " WHERE o.id = c.id AND t.xusertype = c.xtype AND o.xtype = 'U' AND o.name <> 'dtproperties'\r\n"
    "   AND upper(o.name) = upper(:TableName)\r\n"
    " ORDER BY c.colorder";

class SqlServerGenerator : public ScriptGenerator {
public:
    SqlDialect::Kind DialectKind() const override { return SqlDialect::Kind::SqlServer; }
    QString BatchEndLine() const override { return QStringLiteral("GO"); }

    QList<TScriptColumn> ReadColumns(TDbConnection& Connection, const QString& Table) const override {
        return ReadCatalogue(Connection, QString::fromLatin1(kColumnsSql), Table.trimmed());
    }

    // The procedure joins its five pieces with blanks and runs them as one
    // batch; a line GO ends a batch, as in the server's own tools (a
    // trigger must begin one).
    QStringList Batches(const QStringList& Pieces) const override {
        QStringList five = Pieces;
        while (five.size() < 5) five << QString();
        return five.join(u' ').split(kGo);
    }

protected:
    bool QuotesNames() const override { return false; }
    QString Cut(const QString& Script) const override { return Script.left(4000); }

    TScripts tab(const TCreateTabArgs& A, const QList<TScriptColumn>& All) const override {
        const QList<TScriptColumn> columns = WithoutLobs(All);
        TScripts s;
        if (!columns.isEmpty())
            s.Drop = QStringList({"if exists (select * from dbo.sysobjects where id = object_id(N'" + A.DestTabName + "') ",
                                  "", "and OBJECTPROPERTY(id, N'IsUserTable') = 1) ", "drop table " + A.DestTabName})
                         .join(kCrLf);
        QStringList lines;
        for (const TScriptColumn& c : columns) {
            QString line = u' ' + c.Name + u' ' + c.TypeName + u' ';
            if (c.IsIdentity) line += QStringLiteral(" IDENTITY ");
            if (!c.Precision.isEmpty())
                line += u'(' + c.Precision + (c.Scale.isEmpty() ? QString() : u',' + c.Scale) + u')';
            lines << line;
        }
        s.Create = QStringList({"CREATE TABLE " + A.DestTabName + " (", lines.join(QStringLiteral(",\r\n")), ") "})
                       .join(kCrLf);
        if (lines.isEmpty()) s.Create = "CREATE TABLE " + A.DestTabName + " (" + kCrLf + ") ";
        return s;
    }

    TScripts view(const TCreateViewArgs& A, const QList<TScriptColumn>& columns) const override {
        // A table without columns gets no Drop script and a Create script
        // that cannot run.
        TScripts s;
        if (!columns.isEmpty())
            s.Drop = QStringList({"if exists (select * from dbo.sysobjects where id = object_id(N'" + A.ViewName + "') ",
                                  "and OBJECTPROPERTY(id, N'IsView') = 1) ", "drop view [" + A.ViewName + "]"})
                         .join(kCrLf);
        QStringList lines = {"CREATE view " + A.ViewName, "  as",
                             "  select  " + (columns.isEmpty() ? QString() : columns[0].Name)};
        for (qsizetype i = 1; i < columns.size(); ++i) lines << QStringLiteral("\t\t\t\t ,") + columns[i].Name;
        lines << QStringLiteral("\t  FROM ") + A.TabName;
        if (!A.FldName.isEmpty())
            lines << QStringLiteral("\t  WHERE ") + A.FldName +
                         (A.IfNULL == 1 ? QStringLiteral(" IS NULL ") : QStringLiteral(" = ") + Literal(A.FldValue));
        s.Create = lines.join(kCrLf);
        return s;
    }

    TScripts column(const TAddColumnArgs& A, const QList<TScriptColumn>& columns) const override {
        TScripts s;
        for (const TScriptColumn& c : columns) {
            if (c.Name.compare(A.NewFldName, Qt::CaseInsensitive) != 0) continue;
            QStringList lines = {"Alter Table " + A.SrcTabName + " ", "drop "};
            if (!c.DefaultName.isEmpty()) {
                lines.last() += "CONSTRAINT " + c.DefaultName + ",";
                lines << QString(7, u' ');
            }
            lines << "column " + A.NewFldName;
            s.Drop = lines.join(kCrLf);
        }
        QString create = "Alter Table " + A.SrcTabName + kCrLf + "  Add " + A.NewFldName + " " + A.NewFldType;
        if (IsCharType(A.NewFldType)) create += u'(' + A.NewFldLength + u')';
        create += A.IfNULL == 1 ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL");
        if (!A.NewFldDef.isEmpty())
            create += " CONSTRAINT " + defaultName(A) + " DEFAULT " + kCrLf +
                      Literal(A.NewFldDef) + kCrLf;
        if (!A.NewFldDesc.isEmpty())
            create += kCrLf + "exec sp_addextendedproperty N'MS_Description', N" + Literal(A.NewFldDesc) + ", " +
                      kCrLf + "        N'user', N'dbo', N'table', N'" + A.SrcTabName + "'," + kCrLf +
                      "        N'column', N'" + A.NewFldName + "' ";
        s.Create = create + kCrLf;
        return s;
    }

    // The server refuses to drop a column that still has its default.
    TScriptColumn added(const TAddColumnArgs& A) const override {
        TScriptColumn c = ScriptGenerator::added(A);
        if (!A.NewFldDef.isEmpty()) c.DefaultName = defaultName(A);
        return c;
    }
    static QString defaultName(const TAddColumnArgs& A) { return "HVDF__" + A.SrcTabName + "_" + A.NewFldName; }

    // ---- what the triggers count as a change of this site: a write that
    // changed a value, by anyone but the daemon, so that a row carried
    // between two tracked sites settles. The texts keep to SQL Server 2000.

    // text, ntext and image columns cannot be read in a trigger, and xml and
    // the spatial types have no "=": such a column counts as changed for
    // every row of a statement that sets it (UPDATE(column)).
    static bool uncomparable(const TScriptColumn& C) {
        static const QStringList types = {"text", "ntext", "image", "xml", "geometry", "geography"};
        return types.contains(C.TypeName.toLower());
    }
    // A timestamp (rowversion) changes with every write: no change of a value.
    static bool serverStamped(const TScriptColumn& C) {
        return C.TypeName.compare(QLatin1String("timestamp"), Qt::CaseInsensitive) == 0 ||
               C.TypeName.compare(QLatin1String("rowversion"), Qt::CaseInsensitive) == 0;
    }
    // Texts and binaries compare byte for byte with their length: a change
    // of letter case, of trailing blanks or of a character the collation
    // holds equal is a change.
    static bool bytewise(const TScriptColumn& C) {
        static const QStringList types = {"char", "varchar", "nchar", "nvarchar", "sysname", "binary", "varbinary"};
        return types.contains(C.TypeName.toLower());
    }
    // True when column C of the inserted row i equals that of the deleted row d, NULL equal to NULL.
    static QString same(const TScriptColumn& C) {
        const QString i = "i." + C.Name, d = "d." + C.Name;
        QString equal = i + " = " + d;
        if (bytewise(C)) {
            const QString bytes = C.Precision == QLatin1String("-1") ? QStringLiteral("varbinary(max)")
                                                                     : QStringLiteral("varbinary(8000)");
            equal = "CAST(" + i + " AS " + bytes + ") = CAST(" + d + " AS " + bytes + ") AND DATALENGTH(" + i +
                    ") = DATALENGTH(" + d + ")";
        }
        return u'(' + equal + " OR " + i + " IS NULL AND " + d + " IS NULL)";
    }
    // "A.K = B.K AND ..." for the columns Keys.
    static QString match(const QStringList& Keys, const QString& A, const QString& B) {
        QStringList tests;
        for (const QString& k : Keys) tests << A + u'.' + k + " = " + B + u'.' + k;
        return tests.join(QStringLiteral(" AND "));
    }
    // The columns that pair an inserted row with its deleted one: the key,
    // else the identity, else none.
    static QStringList pairing(const QList<TScriptColumn>& Columns) {
        QStringList keys, identity;
        for (const TScriptColumn& c : WithoutLobs(Columns)) {
            if (c.IsKey) keys << c.Name;
            if (c.IsIdentity) identity << c.Name;
        }
        return keys.isEmpty() ? identity : keys;
    }

    // What a change test reads of a table: the pairing columns, the columns
    // compared and those that count as changed when set.
    struct TChangeTest {
        QStringList Pairs;
        QList<TScriptColumn> Compared, Unread;
    };
    static TChangeTest changeTest(const QList<TScriptColumn>& Columns, const QList<TScriptColumn>& All) {
        TChangeTest t;
        t.Pairs = pairing(All);
        for (const TScriptColumn& c : Columns) {
            if (uncomparable(c))
                t.Unread << c;
            else if (!serverStamped(c))
                t.Compared << c;
        }
        return t;
    }
    // True for an inserted row i that changed: one without a deleted row of
    // the same pairing columns and values (an insert, a key change), or of a
    // statement that set a column that cannot be compared.
    static QString changedRow(const TChangeTest& T, const QString& Indent) {
        QStringList tests;
        if (!T.Pairs.isEmpty()) tests << match(T.Pairs, QStringLiteral("d"), QStringLiteral("i"));
        for (const TScriptColumn& c : T.Compared)
            if (!T.Pairs.contains(c.Name)) tests << same(c);
        const QString none = "NOT EXISTS (SELECT * FROM deleted d" +
                             (tests.isEmpty() ? QString()
                                              : kCrLf + Indent + "   WHERE " +
                                                    tests.join(kCrLf + Indent + "     AND ")) +
                             u')';
        return T.Unread.isEmpty() ? none : "(@Lobs = 1 OR " + none + u')';
    }

    // The head every trigger shares: the statement's counts stay out of the
    // caller's, and @Writer is 1 while the daemon writes (the CONTEXT_INFO()
    // function is newer than SQL Server 2000; the session's row is not).
    // @Lobs is 1 when the statement sets one of Unread, @Key names a
    // refused row.
    static QStringList head(const QString& Trigger, const QString& Table, const QString& Events,
                            const QList<TScriptColumn>& Unread = {}, bool Refuses = false) {
        QString declared = QStringLiteral("  DECLARE @Writer int");
        if (!Unread.isEmpty()) declared += QStringLiteral(", @Lobs int");
        if (Refuses) declared += QStringLiteral(", @Key nvarchar(1000)");
        QStringList lines = {"CREATE TRIGGER " + Trigger, "  ON " + Table, "  WITH ENCRYPTION", "  FOR " + Events + u' ',
                             "AS ", "BEGIN", "  SET NOCOUNT ON", declared,
                             "  SELECT @Writer = COUNT(*) FROM master.dbo.sysprocesses",
                             "   WHERE spid = @@SPID AND SUBSTRING(context_info, 1, 8) = " +
                                 QLatin1String(SqlDialect::WriterContext)};
        if (Unread.isEmpty()) return lines;
        lines << QStringLiteral("  SET @Lobs = 0");
        for (const TScriptColumn& c : Unread) lines << "  IF UPDATE(" + c.Name + ") SET @Lobs = 1";
        return lines;
    }

    // ---- conflicts: a write of the daemon that overwrites a change of this
    // site not sent yet.
    static QString conflictTableName() { return QLatin1String(SqlDialect::ConflictTable); }
    // The table of conflicts, shared by every tracked table and left by the
    // drop scripts; a batch of its own before the trigger's.
    static QStringList conflictTable() {
        return {"if not exists (select * from dbo.sysobjects where id = object_id(N'" + conflictTableName() +
                    "') and OBJECTPROPERTY(id, N'IsUserTable') = 1)",
                "  CREATE TABLE " + conflictTableName() + " (TabName varchar(128), KeyText nvarchar(1000))", "GO"};
    }
    // The key's values as one text; a longer text than KeyText holds would
    // make the insert, and so the daemon's write, fail.
    static QString keyText(const QStringList& Keys) {
        QStringList parts;
        for (const QString& k : Keys) parts << "CAST(i." + k + " AS nvarchar(400))";
        const QString text = parts.join(QStringLiteral(" + N', ' + "));
        return Keys.size() > 2 ? "LEFT(" + text + ", 1000)" : text;
    }
    // The inserted rows for which Condition holds are recorded in the table
    // of conflicts, or with Stop the first refuses the whole statement.
    static QStringList conflict(const QString& Table, const QStringList& Keys, const QStringList& Condition, bool Stop) {
        QStringList lines = {"  IF @Writer = 1"};
        if (!Stop) {
            lines << "    INSERT INTO " + conflictTableName() + " (TabName, KeyText)"
                  << "    SELECT " + Literal(Table) + ", " + keyText(Keys) << QStringLiteral("      FROM inserted i");
            for (const QString& c : Condition) lines << "    " + c;
            return lines;
        }
        lines << QStringLiteral("  BEGIN") << "    SELECT @Key = " + keyText(Keys)
              << QStringLiteral("      FROM inserted i");
        for (const QString& c : Condition) lines << "    " + c;
        const QString words = QLatin1String(SqlDialect::ConflictRefusal) +
                              QStringLiteral(" %s key %s was changed at both sites since the last exchange; both keep "
                                             "their values until one gives way (clear its pending change)");
        lines << QStringLiteral("    IF @Key IS NOT NULL") << QStringLiteral("    BEGIN")
              << "      RAISERROR (" + Literal(words) + ", 16, 1, " + Literal(Table) + ", @Key)"
              << QStringLiteral("      ROLLBACK TRANSACTION") << QStringLiteral("      RETURN")
              << QStringLiteral("    END") << QStringLiteral("  END");
        return lines;
    }

    static QStringList dropTrigger(const QString& Trigger) {
        return {"if exists (select * from dbo.sysobjects where id = ", "object_id(N'" + Trigger + "') ",
                "and OBJECTPROPERTY(id, N'IsTrigger') = 1) ", "DROP TRIGGER " + Trigger};
    }
    // "      A", "    , B"... for the columns, with Prefix before each name.
    static QStringList columnLines(const QList<TScriptColumn>& Columns, const QString& Prefix, const QString& Indent) {
        QStringList lines;
        for (qsizetype i = 0; i < Columns.size(); ++i)
            lines << Indent + (i == 0 ? QStringLiteral("    ") : QStringLiteral("  , ")) + Prefix + Columns[i].Name;
        return lines;
    }

    TScripts copyTrigger(CopyKind Kind, const TCopyTriggerArgs& A, const QList<TScriptColumn>& All) const override {
        QList<TScriptColumn> columns;
        for (const TScriptColumn& c : WithoutLobs(All))
            if (!c.IsIdentity || A.IfCopyIDENTITY == 1) columns << c;
        TScripts s;
        if (!columns.isEmpty()) s.Drop = dropTrigger(A.TriggerName).join(kCrLf);
        QStringList keys;
        for (const TScriptColumn& c : columns)
            if (c.IsKey) keys << c.Name;
        s.Create = (Kind == CopyKind::Delete ? deleteTrigger(A, columns, keys) : changeTrigger(A, All, columns, keys))
                       .join(kCrLf);
        return s;
    }

    // The deleted rows of this site go to the deleted-keys table, those the
    // daemon deletes do not. The table holds no key the table holds: a
    // deleted key, or the old key of a key change, is recorded unless the
    // statement left it in the table; an inserted key, or the new key of a
    // key change, is taken out. Otherwise the delete task could delete a
    // row at the destination after the change task sent it there again.
    QStringList deleteTrigger(const TCopyTriggerArgs& A, const QList<TScriptColumn>& Columns,
                              const QStringList& Keys) const {
        // A copied identity value goes into the copy's own identity column,
        // which the server may refuse in a trigger that an insert fires; such
        // keys are neither changed nor, without IDENTITY_INSERT, inserted again.
        const bool copiesIdentity =
            std::any_of(Columns.begin(), Columns.end(), [](const TScriptColumn& c) { return c.IsIdentity; });
        const bool keyed = !Keys.isEmpty() && !copiesIdentity;
        QStringList lines = head(A.TriggerName, A.SrcTabName,
                                 keyed ? QStringLiteral("INSERT, UPDATE, DELETE") : QStringLiteral("DELETE"));
        lines << QStringLiteral("  IF @Writer = 0") << "    INSERT INTO " + A.CopyTabName + " (";
        lines << columnLines(Columns, {}, QStringLiteral("    "));
        if (!Columns.isEmpty()) lines.last() += u')';
        lines << QStringLiteral("    SELECT ") << columnLines(Columns, QStringLiteral("d."), QStringLiteral("    "))
              << QStringLiteral("      FROM deleted d");
        if (keyed)
            lines << "     WHERE NOT EXISTS (SELECT * FROM " + A.SrcTabName + " s WHERE " + match(Keys, "s", "d") + ")"
                  << "  DELETE FROM " + A.CopyTabName
                  << "   WHERE EXISTS (SELECT * FROM inserted i WHERE " + match(Keys, "i", A.CopyTabName) + ")";
        lines << QStringLiteral("END");
        return lines;
    }

    // The copy holds one row per key, the latest values of this site's
    // change not sent yet: a key the table no longer holds leaves it, a new
    // change replaces the pending one, and so does a write of the daemon
    // (the source's values win), which adds none.
    QStringList changeTrigger(const TCopyTriggerArgs& A, const QList<TScriptColumn>& All,
                              const QList<TScriptColumn>& Columns, const QStringList& Keys) const {
        const TChangeTest test = changeTest(All, All);
        const QString copy = A.CopyTabName;
        const bool keyed = !Keys.isEmpty();
        QStringList lines;
        if (keyed && !A.StopOnConflict) lines << conflictTable();
        lines << head(A.TriggerName, A.SrcTabName,
                      keyed ? QStringLiteral("INSERT, UPDATE, DELETE") : QStringLiteral("INSERT, UPDATE"),
                      test.Unread, keyed && A.StopOnConflict);
        const QString changed = changedRow(test, QStringLiteral("                "));
        if (keyed) {
            lines << "  DELETE FROM " + copy
                  << "   WHERE EXISTS (SELECT * FROM deleted d WHERE " + match(Keys, "d", copy) + ")"
                  << "     AND NOT EXISTS (SELECT * FROM " + A.SrcTabName + " s WHERE " + match(Keys, "s", copy) + ")";
            lines << conflict(A.SrcTabName, Keys,
                              {" WHERE EXISTS (SELECT * FROM " + copy + " c WHERE " + match(Keys, "c", "i") + ")",
                               "   AND " + changedRow(test, QStringLiteral("        "))},
                              A.StopOnConflict);
            lines << "  DELETE FROM " + copy
                  << "   WHERE EXISTS (SELECT * FROM inserted i WHERE " + match(Keys, "i", copy)
                  << "                    AND (@Writer = 1 OR " + changed + "))";
        }
        lines << QStringLiteral("  IF @Writer = 0") << "    INSERT INTO " + copy + " (";
        lines << columnLines(Columns, {}, QStringLiteral("    "));
        if (!Columns.isEmpty()) lines.last() += u')';
        lines << QStringLiteral("    SELECT ") << columnLines(Columns, QStringLiteral("i."), QStringLiteral("    "))
              << QStringLiteral("      FROM inserted i") << "     WHERE " + changedRow(test, QStringLiteral("      "))
              << QStringLiteral("END");
        return lines;
    }
    // The flag of a row is set when a value of its other columns changed;
    // a row the daemon inserts gets the sent value, and a row the daemon
    // changes keeps its flag (with the flag still set, the write overwrites
    // a change of this site not sent yet: a conflict). The rows are found
    // by their key, else by the identity; without either every row is
    // flagged when one changed.
    TScripts flagTrigger(const TFlagTriggerArgs& A, const QList<TScriptColumn>& Columns) const override {
        TScripts s;
        s.Drop = QStringList({"if exists (select * from dbo.sysobjects where id = object_id(N'" + A.TriggerName + "')",
                              "and OBJECTPROPERTY(id, N'IsTrigger') = 1) ", "DROP TRIGGER " + A.TriggerName})
                     .join(kCrLf);
        QList<TScriptColumn> others;
        for (const TScriptColumn& c : Columns)
            if (c.Name.compare(A.FlagFldName, Qt::CaseInsensitive) != 0) others << c;
        const TChangeTest test = changeTest(others, Columns);
        const QString value = A.FlagFldNULL != 0 ? QStringLiteral("NULL") : Literal(A.FlagFldVal);
        const QString table = A.SrcTabName;
        const QString found = test.Pairs.isEmpty() ? QString() : match(test.Pairs, "i", table);
        const bool sent = !A.SentFldVal.isEmpty() && !test.Pairs.isEmpty();
        QStringList keys;
        for (const TScriptColumn& c : WithoutLobs(Columns))
            if (c.IsKey) keys << c.Name;
        QStringList lines;
        if (!keys.isEmpty() && !A.StopOnConflict) lines << conflictTable();
        lines << head(A.TriggerName, table, sent ? QStringLiteral("INSERT, UPDATE") : QStringLiteral("UPDATE"),
                      test.Unread, !keys.isEmpty() && A.StopOnConflict);
        if (sent)
            lines << QStringLiteral("  IF NOT EXISTS (SELECT * FROM deleted)") << QStringLiteral("  BEGIN")
                  << QStringLiteral("    IF @Writer = 1") << "      UPDATE " + table + " SET " + A.FlagFldName + u'=' +
                                                                 Literal(A.SentFldVal)
                  << "       WHERE EXISTS (SELECT * FROM inserted i WHERE " + found + ")"
                  << QStringLiteral("    RETURN") << QStringLiteral("  END");
        if (!keys.isEmpty()) {
            const QString flagged = A.FlagFldNULL != 0 ? "d." + A.FlagFldName + " IS NULL"
                                                       : "d." + A.FlagFldName + " = " + value;
            lines << conflict(table, keys,
                              {" WHERE EXISTS (SELECT * FROM deleted d WHERE " + match(keys, "d", "i") + " AND " +
                                   flagged + ")",
                               "   AND " + changedRow(test, QStringLiteral("        "))},
                              A.StopOnConflict);
        }
        lines << QStringLiteral("  IF @Writer = 0") << "    UPDATE " + table << "      SET " + A.FlagFldName + u'=' + value
              << QStringLiteral("     WHERE EXISTS (SELECT * FROM inserted i")
              << "                    WHERE " + (found.isEmpty() ? QString() : found + " AND ") +
                     changedRow(test, QStringLiteral("                      ")) + ")"
              << QStringLiteral("END");
        s.Create = lines.join(kCrLf);
        return s;
    }
};

} // namespace

std::unique_ptr<ScriptGenerator> SqlServerScriptGenerator() { return std::make_unique<SqlServerGenerator>(); }
