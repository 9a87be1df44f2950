// The SQL Server texts, which no test server runs here, checked word for word,
// and which dialect each kind of connection gets.
#include "AdminSchema.h"
#include "db/SqlDialect.h"

#include <QtTest>

class TestDbDialect : public QObject {
    Q_OBJECT

private slots:
    void sqlServerTexts() {
        const auto d = SqlDialect::ForConnection("SQL Server", {});
        // DropTableSql is compared character for character, including the runs of spaces inside
        // the condition and the trailing space, so any change to the whitespace of the generated
        // text fails here.
        QCOMPARE(AdminSchema::DropTableSql("dbo", "HV_DBList", *d),
                 "if exists (select * from dbo.sysobjects      where id = object_id(N'dbo.HV_DBList')        and "
                 "OBJECTPROPERTY(id, N'IsUserTable') = 1)  drop table dbo.HV_DBList ");
        // The three table-list kinds differ only in their filter: UserTables leaves dtproperties
        // out by name, BatchTables by object id, and TablesAndViews also admits views of category
        // 0.
        QCOMPARE(d->TableListSql(TTableList::UserTables),
                 "select name from sysobjects where (xtype='U') and [name]<>'dtproperties'");
        QCOMPARE(d->TableListSql(TTableList::BatchTables),
                 "select name from sysobjects where (xtype='U') AND  id <> object_id(N'[dbo].[dtproperties]')");
        QCOMPARE(d->TableListSql(TTableList::TablesAndViews),
                 "select name from sysobjects where (xtype='U') or (category=0 and xtype='V')");
        // IdentityInsertSql puts the table name in brackets and always ends with a space; the flag
        // alone picks ON or OFF.
        QCOMPARE(d->IdentityInsertSql("Dest", true), "SET IDENTITY_INSERT [Dest] ON ");
        QCOMPARE(d->IdentityInsertSql("Dest", false), "SET IDENTITY_INSERT [Dest] OFF ");
        // For this dialect the first-row limit sits entirely in the prefix ("TOP 1 " with its
        // trailing space), and the suffix must be empty, because the expected text ends right
        // after the WHERE clause.
        QCOMPARE("SELECT " + d->FirstRowPrefix() + "IDX FROM HV_Tasks WHERE TaskName=:TaskName" + d->FirstRowSuffix(),
                 "SELECT TOP 1 IDX FROM HV_Tasks WHERE TaskName=:TaskName");
        QCOMPARE("WHERE " + d->IfNull("sjbm", "''") + "=''", "WHERE ISNULL(sjbm,'')=''");
        QCOMPARE(d->Concat("dwbm", "'%'"), "dwbm+'%'");
        QCOMPARE(d->Column("COL"), "[COL]");
        // Column definitions are joined by CR LF and the statement ends with ") "; RID is an
        // identity column starting at 1 and stepping by 1.
        QCOMPARE(AdminSchema::CreateTableSql("HVSysConst", *d),
                 "CREATE TABLE HVSysConst ( RID int IDENTITY (1, 1) NOT NULL,\r\nConstID int NOT NULL DEFAULT 0,\r\n"
                 "ConstIDStr varchar (50) NOT NULL DEFAULT '',\r\nValueInt int NULL,\r\nValueStr varchar (50) NULL,\r\n"
                 "ValueFloat decimal(18, 6) NULL,\r\nValueDT datetime NULL\r\n) ");
    }

    // The expected Wizard text is built line by line instead of as one literal, and the Batch text
    // is then derived from it by dropping one line, so the two queries are pinned against each
    // other.
    void sqlServerColumnQueries() {
        const auto d = SqlDialect::ForConnection("SQL Server", {});
        QStringList wizard = {"select syscolumns.name name,", "       syscolumns.isnullable CanNull,",
                              "       syscolumns.prec prec,", "\tcase systypes.name when 'bigint' then 'I'"};
        // Each pair maps a system type name to the one-letter code the CASE returns; any type not
        // listed falls to 'X' in the else line below.
        const char* whens[][2] = {{"int", "I"},           {"tinyint", "I"}, {"smallint", "I"}, {"bit", "I"},
                                  {"numeric", "F"},       {"float", "F"},   {"real", "F"},     {"datetime", "D"},
                                  {"smalldatetime", "D"}, {"nchar", "C"},   {"char", "C"},     {"nvarchar", "C"},
                                  {"varchar", "C"},       {"decimal", "C"}, {"money", "C"},    {"smallmoney", "C"},
                                  {"text", "T"},          {"ntext", "T"},   {"image", "P"}};
        // Every pair becomes one WHEN line with a tab and a fixed run of spaces, so the
        // indentation must match the dialect's text exactly.
        for (const auto& [type, letter] : whens)
            wizard << QString("\t                   when '%1' then '%2'").arg(type, letter);
        wizard << "\t                   else 'X'"
               << "\tend type"
               << "   from dbo.syscolumns,dbo.sysobjects,dbo.systypes"
               << "   where (sysobjects.id=syscolumns.id)"
               << "     and (syscolumns.xtype=systypes.xtype)"
               << "     and (systypes.usertype<256)"
               << "     and (systypes.name<>'sysname')"
               << "     and (sysobjects.name=:TableName)"
               << "   order by dbo.syscolumns.colid";
        // The count is 4 head lines, 19 WHEN lines and 9 tail lines, which is 32; checking it
        // first shows an edited table before the longer text comparison does.
        QCOMPARE(wizard.size(), 32);
        // Splitting on CR LF gives exactly these lines only if the Wizard text has no CR LF at its
        // end; a trailing one would add an empty 33rd element.
        QCOMPARE(d->ColumnListSql(TColumnList::Wizard).split("\r\n"), wizard);
        // Index 28 is the usertype<256 filter: the WHEN lines occupy indexes 4 to 22, then else is
        // 23, end type 24, from 25, where 26, the xtype join 27. So Batch differs from Wizard only
        // by lacking that filter.
        wizard.removeAt(28);
        QCOMPARE(d->ColumnListSql(TColumnList::Batch).split("\r\n"), wizard);

        // The Tracking text is only checked at sample lines, not compared in full.
        const QStringList tracking = d->ColumnListSql(TColumnList::Tracking).split("\r\n");
        QCOMPARE(tracking.size(), 43); // 42 lines, each ending with CR LF
        // The empty last element comes from the CR LF after the final line.
        QCOMPARE(tracking.last(), QString());
        // Here the CASE line is at index 1, so only one line comes before it, where Wizard has
        // three.
        QCOMPARE(tracking.at(1), "\tcase systypes.name when 'bigint' then 'I'");
        // The comma after "end type" is needed because an isKey column follows; the lines from
        // here up to index 35 compute it as 1 when a count of primary-key index keys for the
        // column is above 0, otherwise 0.
        QCOMPARE(tracking.at(22), "\tend type,");
        QCOMPARE(tracking.at(23), "\t (case when (SELECT count(*)  ");
        QCOMPARE(tracking.at(30), "\t                   FROM sysindexkeys  ");
        QCOMPARE(
            tracking.at(34),
            "\t                            WHERE (id = dbo.syscolumns.id) AND (name = dbo.syscolumns.name))))))) AND");
        QCOMPARE(tracking.at(35), "\t        (xtype = 'PK'))>0 then 1 else 0 end) N'isKey'");
        QCOMPARE(tracking.at(38), "     and (syscolumns.xtype=systypes.xtype)");
        QCOMPARE(tracking.at(41), "   order by dbo.syscolumns.colid");
    }

    // Outputs of a SQL Server procedure come back through a batch, since the
    // ODBC driver cuts an output text to the length of the value passed in.
    void sqlServerProcedureCall() {
        const auto d = SqlDialect::ForConnection("SQL Server", {});
        // As the expected text shows, the second flag marks an output argument: @SrcTabName, whose
        // second flag is false, is passed straight from its placeholder.
        const QList<TProcArgument> args = {{"@SrcTabName", true, false, "varchar(128)", ":hvp1"},
                                           {"@SQLDrop", true, true, "varchar(8000)", ":hvp2"},
                                           {"@ErrNo", true, true, "int", ":hvp3"}};
        // Output arguments get the variables @hvo1, @hvo2, … in order. Each is declared with the
        // argument's type and set from its placeholder. EXEC passes it with OUTPUT, and a final
        // SELECT returns every output as a column named by the bracketed parameter name.
        QCOMPARE(
            d->CallProcedureSql("HVSP_CreateTabSql", args, false).split("\r\n"),
            (QStringList{"SET NOCOUNT ON", "DECLARE @hvo1 varchar(8000)", "SET @hvo1 = :hvp2", "DECLARE @hvo2 int",
                         "SET @hvo2 = :hvp3",
                         "EXEC HVSP_CreateTabSql @SrcTabName = :hvp1, @SQLDrop = @hvo1 OUTPUT, @ErrNo = @hvo2 OUTPUT",
                         "SELECT @hvo1 AS [@SQLDrop], @hvo2 AS [@ErrNo]"}));
        // With no arguments, the text is only the NOCOUNT line and a bare EXEC: no DECLAREs, no
        // trailing SELECT, and no space after the procedure name.
        QCOMPARE(d->CallProcedureSql("sp_databases", {}, false), "SET NOCOUNT ON\r\nEXEC sp_databases");
    }

    // The statement the daemon sends right after connecting, so that the
    // tracking triggers leave its writes out: SQL Server sessions carry the
    // eight bytes "HVWriter" in CONTEXT_INFO, through ODBC too; SQLite marks
    // each write transaction instead, other kinds have no triggers.
    void daemonSessionMark_data() {
        QTest::addColumn<QString>("dbType");
        QTest::addColumn<QString>("realType");
        // An empty sql column means the dialect sends no statement after connecting.
        QTest::addColumn<QString>("sql");
        QTest::newRow("sql server") << "SQL Server" << "" << "SET CONTEXT_INFO 0x4856577269746572";
        QTest::newRow("odbc sql server") << "odbc" << "SQL Server" << "SET CONTEXT_INFO 0x4856577269746572";
        QTest::newRow("postgresql") << "PostgreSQL" << "" << "SELECT set_config('halvard.writer', 'on', false)";
        QTest::newRow("sqlite") << "SQLite" << "" << "";
        QTest::newRow("odbc other") << "odbc" << "Sybase" << "";
    }
    void daemonSessionMark() {
        QFETCH(QString, dbType);
        QFETCH(QString, realType);
        QFETCH(QString, sql);
        QCOMPARE(SqlDialect::ForConnection(dbType, realType)->WriterSessionSql(), sql);
        // This check does not depend on the row. WriterContext is hex text with a two-character
        // prefix, which mid(2) drops before fromHex.
        QCOMPARE(QByteArray::fromHex(QByteArray(SqlDialect::WriterContext).mid(2)), QByteArray("HVWriter"));
    }

    // Where the daemon finds the table of conflicts of a SQL Server site and
    // takes its records out in its write's transaction (no DELETE ... OUTPUT
    // before 2005).
    void sqlServerConflicts() {
        const auto d = SqlDialect::ForConnection("SQL Server", {});
        // The count comes back as the column n, with the table name bound through :Name.
        QCOMPARE(d->TableFoundSql(), "SELECT count(*) AS n FROM sysobjects WHERE xtype = 'U' AND name = :Name");
        // The rows are copied into a table variable and then deleted under an exclusive table lock
        // held until COMMIT, so nothing can be inserted between the copy and the delete. The final
        // SELECT returns what was taken, after the commit.
        QCOMPARE(d->TakeConflictsSql().split("\r\n"),
                 QStringList({"SET NOCOUNT ON", "DECLARE @Taken TABLE (TabName varchar(128), KeyText nvarchar(1000))",
                              "BEGIN TRANSACTION", "INSERT INTO @Taken (TabName, KeyText)",
                              "  SELECT TabName, KeyText FROM HVConflicts WITH (TABLOCKX, HOLDLOCK)",
                              "DELETE FROM HVConflicts", "COMMIT TRANSACTION", "SELECT TabName, KeyText FROM @Taken"}));
    }

    // Brackets follow DBType upper-cased; "odbc" sources take their real type's dialect.
    void dialectChoice_data() {
        QTest::addColumn<QString>("dbType");
        QTest::addColumn<QString>("realType");
        // Kind is carried as an int, so the QTest column needs no metatype registration for the
        // enum.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("column");
        using K = SqlDialect::Kind;
        QTest::newRow("sql server") << "SQL Server"
                                    << "" << int(K::SqlServer) << "[A]";
        QTest::newRow("sql server, other case") << "sql server"
                                                << "" << int(K::SqlServer) << "[A]";
        QTest::newRow("odbc oracle") << "odbc"
                                     << "oracle" << int(K::Oracle) << "A";
        // The real type gives SqlServer here, but the column stays unbracketed because DBType is
        // "odbc".
        QTest::newRow("odbc sql server") << "odbc"
                                         << "SQL Server" << int(K::SqlServer) << "A";
        QTest::newRow("odbc postgresql") << "odbc"
                                         << "PostgreSQL" << int(K::PostgreSql) << "A";
        QTest::newRow("odbc sqlite") << "odbc"
                                     << "SQLite" << int(K::Sqlite) << "A";
        // A real type that is not recognised falls back to the generic Odbc kind.
        QTest::newRow("odbc other") << "odbc"
                                    << "Sybase" << int(K::Odbc) << "A";
        QTest::newRow("postgresql") << "PostgreSQL"
                                    << "" << int(K::PostgreSql) << "A";
        QTest::newRow("sqlite") << "SQLite"
                                << "" << int(K::Sqlite) << "A";
    }
    void dialectChoice() {
        QFETCH(QString, dbType);
        QFETCH(QString, realType);
        QFETCH(int, kind);
        QFETCH(QString, column);
        const auto d = SqlDialect::ForConnection(dbType, realType);
        QCOMPARE(int(d->DialectKind()), kind);
        QCOMPARE(d->Column("A"), column);
    }
};

// QTEST_GUILESS_MAIN runs the slots under a QCoreApplication. The .moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestDbDialect)
#include "tst_db_dialect.moc"
