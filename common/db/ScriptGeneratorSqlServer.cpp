// SQL Server: the texts the HVSP_* procedures return, line for line, cut at
// their 4000 characters. Names stand bare, as the procedures write them; the
// name rule keeps them harmless.
#include "ScriptGeneratorKinds.h"

#include <algorithm>

namespace {

// Builds the SQL Server drop and create scripts for copy tables, views, added columns, copy
// triggers and flag triggers, rebuilding the texts of the HVSP_* procedures line by line with CR
// LF breaks. ReadColumns supplies each builder with the table's columns from the catalogue query
// below. The builders insert names unquoted and values through Literal, and Cut keeps at most the
// first 4000 characters of a script. Batches pads the pieces to five and joins them with blanks
// into a single batch.
const QString kCrLf = QStringLiteral("\r\n");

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

// The generator that SqlServerScriptGenerator hands out; it holds no state, so each builder's text
// depends only on its arguments and the column list.
class SqlServerGenerator : public ScriptGenerator {
public:
    SqlDialect::Kind DialectKind() const override { return SqlDialect::Kind::SqlServer; }

    QList<TScriptColumn> ReadColumns(TDbConnection& Connection, const QString& Table) const override {
        // The table name is trimmed before it is bound to :TableName. The query then matches it
        // through upper() on both sides, so case never matters, and it leaves out dtproperties and
        // every object that is not a user table (xtype U).
        return ReadCatalogue(Connection, QString::fromLatin1(kColumnsSql), Table.trimmed());
    }

    // The procedure joins its five pieces with blanks and runs them as one batch.
    QStringList Batches(const QStringList& Pieces) const override {
        // Missing pieces become empty strings, so the two pieces "a" and "b" join as "a b"
        // followed by three blanks; pieces beyond five are all kept.
        QStringList five = Pieces;
        while (five.size() < 5) five << QString();
        return {five.join(u' ')};
    }

protected:
    // Names go into every script bare, without brackets.
    bool QuotesNames() const override { return false; }
    // A script of 4000 characters or fewer comes back unchanged.
    QString Cut(const QString& Script) const override { return Script.left(4000); }

    TScripts tab(const TCreateTabArgs& A, const QList<TScriptColumn>& All) const override {
        // Only the columns WithoutLobs keeps take part, so a table left with none gets no Drop
        // script.
        const QList<TScriptColumn> columns = WithoutLobs(All);
        TScripts s;
        if (!columns.isEmpty())
            s.Drop = QStringList({"if exists (select * from dbo.sysobjects where id = object_id(N'" + A.DestTabName + "') ",
                                  "", "and OBJECTPROPERTY(id, N'IsUserTable') = 1) ", "drop table " + A.DestTabName})
                         .join(kCrLf);
        QStringList lines;
        for (const TScriptColumn& c : columns) {
            // Each line is a blank, the name, a blank, the type and a blank; an identity int
            // column Id gives " Id int  IDENTITY ", and a decimal column Amt of precision 10 and
            // scale 2 gives " Amt decimal (10,2)".
            QString line = u' ' + c.Name + u' ' + c.TypeName + u' ';
            if (c.IsIdentity) line += QStringLiteral(" IDENTITY ");
            // kColumnsSql fills precision only for the character, binary, decimal and numeric
            // types and scale only for decimal and numeric, so every other type gets no
            // parentheses.
            if (!c.Precision.isEmpty())
                line += u'(' + c.Precision + (c.Scale.isEmpty() ? QString() : u',' + c.Scale) + u')';
            lines << line;
        }
        s.Create = QStringList({"CREATE TABLE " + A.DestTabName + " (", lines.join(QStringLiteral(",\r\n")), ") "})
                       .join(kCrLf);
        // With no columns the join above would put an empty line between the header and the
        // closing parenthesis; this keeps them on adjacent lines.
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
        // The first column follows "select" on the same line, and each later one gets its own
        // tab-indented line with a leading comma; with no columns the select list stays empty.
        QStringList lines = {"CREATE view " + A.ViewName, "  as",
                             "  select  " + (columns.isEmpty() ? QString() : columns[0].Name)};
        for (qsizetype i = 1; i < columns.size(); ++i) lines << QStringLiteral("\t\t\t\t ,") + columns[i].Name;
        lines << QStringLiteral("\t  FROM ") + A.TabName;
        // A filter is added only when FldName is set. IfNULL 1 tests IS NULL; any other value
        // compares the field with Literal(FldValue).
        if (!A.FldName.isEmpty())
            lines << QStringLiteral("\t  WHERE ") + A.FldName +
                         (A.IfNULL == 1 ? QStringLiteral(" IS NULL ") : QStringLiteral(" = ") + Literal(A.FldValue));
        s.Create = lines.join(kCrLf);
        return s;
    }

    TScripts column(const TAddColumnArgs& A, const QList<TScriptColumn>& columns) const override {
        TScripts s;
        for (const TScriptColumn& c : columns) {
            // A Drop script is written only when the new column already exists, matched without
            // regard to case; if several columns match, the last one's script stands.
            if (c.Name.compare(A.NewFldName, Qt::CaseInsensitive) != 0) continue;
            QStringList lines = {"Alter Table " + A.SrcTabName + " ", "drop "};
            // A default constraint is dropped in the same ALTER, before the column, with a line of
            // seven blanks between them.
            if (!c.DefaultName.isEmpty()) {
                lines.last() += "CONSTRAINT " + c.DefaultName + ",";
                lines << QString(7, u' ');
            }
            lines << "column " + A.NewFldName;
            s.Drop = lines.join(kCrLf);
        }
        QString create = "Alter Table " + A.SrcTabName + kCrLf + "  Add " + A.NewFldName + " " + A.NewFldType;
        // Only types IsCharType accepts take NewFldLength in parentheses; for all other types the
        // length is ignored.
        if (IsCharType(A.NewFldType)) create += u'(' + A.NewFldLength + u')';
        create += A.IfNULL == 1 ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL");
        // The default gets the fixed name from defaultName, so added can report it and a later
        // Drop script from column can remove it first.
        if (!A.NewFldDef.isEmpty())
            create += " CONSTRAINT " + defaultName(A) + " DEFAULT " + kCrLf +
                      Literal(A.NewFldDef) + kCrLf;
        // A description is attached in the same script as the column's MS_Description extended
        // property, naming the dbo schema, the table and the column.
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
        // A default is recorded only when NewFldDef is set, which matches the CONSTRAINT clause
        // that column writes.
        if (!A.NewFldDef.isEmpty()) c.DefaultName = defaultName(A);
        return c;
    }
    // For table Orders and column Qty this gives HVDF__Orders_Qty; column and added both call it,
    // so their names agree.
    static QString defaultName(const TAddColumnArgs& A) { return "HVDF__" + A.SrcTabName + "_" + A.NewFldName; }

    TScripts copyTrigger(CopyKind Kind, const TCopyTriggerArgs& A, const QList<TScriptColumn>& All) const override {
        QList<TScriptColumn> columns;
        // Identity columns are copied only when IfCopyIDENTITY is 1, and only among the columns
        // WithoutLobs keeps.
        for (const TScriptColumn& c : WithoutLobs(All))
            if (!c.IsIdentity || A.IfCopyIDENTITY == 1) columns << c;
        TScripts s;
        if (!columns.isEmpty())
            s.Drop = QStringList({"if exists (select * from dbo.sysobjects where id = ",
                                  "object_id(N'" + A.TriggerName + "') ", "and OBJECTPROPERTY(id, N'IsTrigger') = 1) ",
                                  "DROP TRIGGER " + A.TriggerName})
                         .join(kCrLf);
        // Delete copies read the deleted pseudo-table under the alias d; every other kind reads
        // inserted under the alias i.
        const bool del = Kind == CopyKind::Delete;
        const QString alias = del ? QStringLiteral("d.") : QStringLiteral("i.");
        QStringList keys;
        for (const TScriptColumn& c : columns)
            if (c.IsKey) keys << c.Name;
        // A copied identity value goes into the copy's own identity column,
        // which the server may refuse in a trigger that an insert fires; such
        // keys are neither changed nor, without IDENTITY_INSERT, inserted again.
        const bool copiesIdentity =
            std::any_of(columns.begin(), columns.end(), [](const TScriptColumn& c) { return c.IsIdentity; });
        // The key bookkeeping of keyLines is used only for a delete copy of a table with key
        // columns and no copied identity. That trigger also fires on insert and update, so keys
        // that come back can be taken out of the copy table.
        const bool keyed = del && !keys.isEmpty() && !copiesIdentity;
        QStringList lines = {"CREATE TRIGGER " + A.TriggerName, "  ON " + A.SrcTabName, "  WITH ENCRYPTION",
                             keyed ? QStringLiteral("  FOR INSERT, UPDATE, DELETE ")
                             : del ? QStringLiteral("  FOR DELETE ")
                                   : QStringLiteral("  FOR INSERT, UPDATE "),
                             "AS ", "BEGIN", "  INSERT INTO " + A.CopyTabName + " ("};
        for (qsizetype i = 0; i < columns.size(); ++i)
            lines << (i == 0 ? QStringLiteral("      ") : QStringLiteral("    , ")) + columns[i].Name;
        // The column list is closed on the last name's line; with no columns nothing is appended.
        if (!columns.isEmpty()) lines.last() += u')';
        lines << QStringLiteral("  SELECT ");
        for (qsizetype i = 0; i < columns.size(); ++i)
            lines << (i == 0 ? QStringLiteral("      ") : QStringLiteral("    , ")) + alias + columns[i].Name;
        lines << (del ? QStringLiteral("    FROM deleted d") : QStringLiteral("  FROM inserted i"));
        // keyLines adds the WHERE NOT EXISTS to the SELECT from deleted and then the DELETE;
        // without keyed the trigger ends after the SELECT.
        if (keyed) lines << keyLines(A, keys);
        lines << QStringLiteral("END");
        s.Create = lines.join(kCrLf);
        return s;
    }

    // The deleted-keys table holds no key the table holds: a deleted key,
    // or the old key of a key change, is recorded unless the statement left
    // it in the table; an inserted key, or the new key of a key change, is
    // taken out. Otherwise the delete task could delete a row at the
    // destination after the change task sent it there again.
    static QStringList keyLines(const TCopyTriggerArgs& A, const QStringList& Keys) {
        // For keys A and B, same becomes "s.A = d.A AND s.B = d.B" and found becomes "i.A = C.A
        // AND i.B = C.B", with C being the copy table's name.
        QStringList same, found;
        for (const QString& k : Keys) {
            same << "s." + k + " = d." + k;
            found << "i." + k + " = " + A.CopyTabName + u'.' + k;
        }
        return {"   WHERE NOT EXISTS (SELECT * FROM " + A.SrcTabName + " s WHERE " + same.join(QStringLiteral(" AND ")) +
                    ")",
                "  DELETE FROM " + A.CopyTabName,
                "   WHERE EXISTS (SELECT * FROM inserted i WHERE " + found.join(QStringLiteral(" AND ")) + ")"};
    }

    TScripts flagTrigger(const TFlagTriggerArgs& A, const QList<TScriptColumn>& columns) const override {
        TScripts s;
        s.Drop = QStringList({"if exists (select * from dbo.sysobjects where id = object_id(N'" + A.TriggerName + "')",
                              "and OBJECTPROPERTY(id, N'IsTrigger') = 1) ", "DROP TRIGGER " + A.TriggerName})
                     .join(kCrLf);
        // The names are upper-cased because the trigger compares them with upper() of the
        // catalogue names.
        const QString table = A.SrcTabName.toUpper();
        // At run time the trigger walks columns 1 to MaxID, skips the flag column and tests each
        // column's bit in COLUMNS_UPDATED(). Column n sits in byte (n-1)/8+1 at bit 2^((n-1)%8),
        // so column 10 is byte 2, bit 2. An update that changes only the flag column leaves
        // Changed at 0.
        QStringList lines = {
            "CREATE TRIGGER " + A.TriggerName, "  ON " + A.SrcTabName, "  WITH ENCRYPTION", "  FOR UPDATE ", "AS ",
            "BEGIN", "  DECLARE @FlagID int", "         ,@MaxID  int", "         ,@Changed  int", "         ,@char int",
            "         ,@bit int", "         ,@field int", "         ,@FN varchar(255)", "", "  SELECT @FN = ''",
            "  SELECT @Changed = 0", "  select @field = 0", "", "  SELECT @MaxID=MAX(A.colid)",
            "    FROM syscolumns A , sysobjects B", "    where upper(B.name)='" + table + "' ", "      AND B.xtype='U'",
            "      AND A.id=B.id", "", "  SELECT @FlagID=A.colid", "    FROM syscolumns A , sysobjects B",
            "    where upper(B.name)='" + table + "'", "      AND B.xtype='U'", "      AND A.id=B.id",
            "      AND upper(A.name)='" + A.FlagFldName.toUpper() + "'", "", "  if @FlagID=NULL",
            "    SELECT @Changed=1", "  else", "    while @field < @MaxID", "    begin",
            "      select @field = @field + 1", "      if @field=@FlagID", "        CONTINUE",
            "      select @bit = power( 2, (@field-1) % 8 )", "      select @char = ( ( @field - 1 ) / 8 ) + 1",
            "      if substring( COLUMNS_UPDATED(), @char, 1 ) & @bit > 0", "      begin",
            "        SELECT @Changed = 1", "        BREAK", "      end", "    end", "  if @Changed = 1",
            "    UPDATE " + A.SrcTabName,
            "      SET " + A.FlagFldName + (A.FlagFldNULL != 0 ? QStringLiteral("=NULL") : u'=' + Literal(A.FlagFldVal))};
        // Rows are located by the first identity column when there is one. Otherwise each key
        // column outside the LOBs is matched with IN against inserted; with no key either, WHERE
        // 1=1 alone selects every row of the table.
        const auto identity = std::find_if(columns.begin(), columns.end(), [](const TScriptColumn& c) { return c.IsIdentity; });
        if (identity != columns.end()) {
            lines << "      WHERE " + identity->Name + " in ( select " + identity->Name + " from inserted )";
        } else {
            lines << QStringLiteral("      WHERE 1=1");
            for (const TScriptColumn& c : WithoutLobs(columns))
                if (c.IsKey) lines << "      AND " + c.Name + " in ( select " + c.Name + " from inserted )";
        }
        lines << QStringLiteral("END");
        s.Create = lines.join(kCrLf);
        return s;
    }
};

} // namespace

// Each call returns a new generator owned by the caller.
std::unique_ptr<ScriptGenerator> SqlServerScriptGenerator() { return std::make_unique<SqlServerGenerator>(); }
