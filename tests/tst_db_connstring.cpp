// Connection strings: the stored forms, quoting, parsing and the Qt driver
// settings each provider turns into.
#include "db/ConnectionString.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using TEntries = TConnectionString::TEntries;

namespace {

// One line per driver setting, or "error: <reason>".
QString describe(const QString& provider, const QString& text, const QString& defaultDb, bool create) {
    TDriverSettings s;
    QString error;
    if (!TConnectionString::ToDriver(provider, text, defaultDb, 7, create, s, &error))
        return QStringLiteral("error: ") + error;
    return QStringList{s.Driver,   s.DatabaseName, s.HostName,      QString::number(s.Port),
                       s.UserName, s.Password,     s.ConnectOptions}
        .join(u'|');
}

} // namespace

class TestDbConnString : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    void forms_data() {
        QTest::addColumn<QString>("built");
        QTest::addColumn<QString>("expected");
        QTest::newRow("sql server") << TConnectionString::SqlServer("pw", "sa", "master", "(Local)")
                                    << "Provider=SQLOLEDB;Password=pw;Persist Security Info=True;User ID=sa;"
                                       "Initial Catalog=master;Data Source=(Local)";
        QTest::newRow("sql server instance") << TConnectionString::SqlServer("", "sa", "hv", "srv\\INST")
                                             << "Provider=SQLOLEDB;Password=;Persist Security Info=True;User ID=sa;"
                                                "Initial Catalog=hv;Data Source=srv\\INST";
        QTest::newRow("odbc, no login") << TConnectionString::Odbc("SiteDsn", "", "")
                                        << "Provider=MSDASQL;Data Source=SiteDsn";
        QTest::newRow("odbc, login only")
            << TConnectionString::Odbc("SiteDsn", "u", "") << "Provider=MSDASQL;Data Source=SiteDsn;User ID=u";
        QTest::newRow("odbc, password only")
            << TConnectionString::Odbc("SiteDsn", "", "p") << "Provider=MSDASQL;Data Source=SiteDsn;PWD=p";
        QTest::newRow("odbc, both") << TConnectionString::Odbc("SiteDsn", "u", "p")
                                    << "Provider=MSDASQL;Data Source=SiteDsn;User ID=u;PWD=p";
        QTest::newRow("postgresql") << TConnectionString::PostgreSql("pw", "u", "site", "db.example,5433")
                                    << "Provider=PostgreSQL;Password=pw;Persist Security Info=True;User ID=u;"
                                       "Initial Catalog=site;Data Source=db.example,5433";
        QTest::newRow("sqlite") << TConnectionString::Sqlite("/var/lib/halvard/admin.db")
                                << "Provider=SQLite;Data Source=/var/lib/halvard/admin.db";
        QTest::newRow("semicolon quoted") << TConnectionString::SqlServer("a;b", "sa", "db", "srv")
                                          << "Provider=SQLOLEDB;Password=\"a;b\";Persist Security Info=True;"
                                             "User ID=sa;Initial Catalog=db;Data Source=srv";
        QTest::newRow("quotes doubled") << TConnectionString::Odbc("d", "o'neil", "say \"hi\"")
                                        << "Provider=MSDASQL;Data Source=d;User ID=\"o'neil\";PWD=\"say \"\"hi\"\"\"";
        QTest::newRow("outer blanks quoted")
            << TConnectionString::Odbc("d", "", " pw ") << "Provider=MSDASQL;Data Source=d;PWD=\" pw \"";
        QTest::newRow("equals kept") << TConnectionString::Odbc("d", "", "a=b")
                                     << "Provider=MSDASQL;Data Source=d;PWD=a=b";
    }
    void forms() {
        QFETCH(QString, built);
        QFETCH(QString, expected);
        QCOMPARE(built, expected);
    }

    void roundTrip_data() {
        QTest::addColumn<TEntries>("entries");
        QTest::newRow("plain") << TEntries{{"Provider", "SQLOLEDB"}, {"Data Source", "srv"}};
        QTest::newRow("empty values") << TEntries{{"Password", ""}, {"User ID", ""}};
        QTest::newRow("semicolons and quotes")
            << TEntries{{"Password", "p;w'\"x"}, {"User ID", "\"lead"}, {"Data Source", "'single'"}};
        QTest::newRow("blanks and line breaks") << TEntries{{"Password", "  two  "}, {"Notes", "a\r\nb"}, {"X", "\t"}};
        QTest::newRow("equals, braces, unicode") << TEntries{{"PWD", "a=b{c}"}, {"Data Source", "Bücher€"}};
        QTest::newRow("only a quote") << TEntries{{"Password", "\""}, {"User ID", "'"}};
    }
    void roundTrip() {
        QFETCH(TEntries, entries);
        TConnectionString parsed;
        QString error;
        QVERIFY2(TConnectionString::Parse(TConnectionString(entries).Build(), parsed, &error), qPrintable(error));
        QCOMPARE(parsed.Entries(), entries);
    }

    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        const QString sixLines =
            "Provider=SQLOLEDB.1;\r\nPassword=pw;\r\nPersist Security Info=True;\r\nUser ID=sa;\r\n"
            "Initial Catalog=master;\r\nData Source=srv\r\n";
        QTest::newRow("lines: provider") << sixLines << "provider"
                                         << "SQLOLEDB.1";
        QTest::newRow("lines: server trimmed") << sixLines << "Data Source"
                                               << "srv";
        QTest::newRow("synonym uid") << "UID=u;PWD=p"
                                     << "User ID"
                                     << "u";
        QTest::newRow("synonym pwd") << "UID=u;PWD=p"
                                     << "Password"
                                     << "p";
        QTest::newRow("last wins") << "Password=a;password=b"
                                   << "PASSWORD"
                                   << "b";
        QTest::newRow("single quotes") << "Password='a;\"b';User ID=u"
                                       << "Password"
                                       << "a;\"b";
        QTest::newRow("doubled single") << "Password='it''s'"
                                        << "Password"
                                        << "it's";
        QTest::newRow("blank after quote") << "Password=\"x\"  ;User ID=u"
                                           << "User ID"
                                           << "u";
        QTest::newRow("missing key") << "Provider=MSDASQL"
                                     << "Data Source"
                                     << "";
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(QString, key);
        QFETCH(QString, value);
        TConnectionString cs;
        QVERIFY(TConnectionString::Parse(text, cs));
        QCOMPARE(cs.Value(key), value);
    }

    void parseErrors_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("open quote") << "Password=\"abc;User ID=u"
                                    << "closing quote";
        QTest::newRow("text after quote") << "Password=\"a\"b;User ID=u"
                                          << "after its closing quote";
        QTest::newRow("no equals") << "Provider=SQLOLEDB;junk;User ID=u"
                                   << "has no \"=\"";
    }
    void parseErrors() {
        QFETCH(QString, text);
        QFETCH(QString, reason);
        TConnectionString cs;
        QString error;
        QVERIFY(!TConnectionString::Parse(text, cs, &error));
        QVERIFY2(error.contains(reason), qPrintable(error));
        QVERIFY(describe("SQLOLEDB", text, {}, false).startsWith("error: "));
    }

    void toDriver_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("defaultDb");
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("expected");
        QVERIFY(dir_.isValid());
        const QString existing = dir_.filePath("site one.db");
        QFile f(existing);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QString tds =
            "QODBC|DRIVER={FreeTDS};SERVER=%1;TDS_Version=7.4;ClientCharset=UTF-8||-1|sa|%2|SQL_ATTR_LOGIN_TIMEOUT=7";

        QTest::newRow("sql server")
            << "SQLOLEDB" << TConnectionString::SqlServer("pw", "sa", "site", "srv") << "" << false
            << "QODBC|DRIVER={FreeTDS};SERVER=srv;DATABASE=site;TDS_Version=7.4;ClientCharset=UTF-8||-1|sa|pw|"
               "SQL_ATTR_LOGIN_TIMEOUT=7";
        QTest::newRow("default database wins")
            << "SQLOLEDB" << TConnectionString::SqlServer("pw", "sa", "site", "srv") << "other" << false
            << "QODBC|DRIVER={FreeTDS};SERVER=srv;DATABASE=other;TDS_Version=7.4;ClientCharset=UTF-8||-1|"
               "sa|pw|SQL_ATTR_LOGIN_TIMEOUT=7";
        QTest::newRow("host and port")
            << "SQLOLEDB.1"
            << "Data Source=10.0.0.5,1444;User ID=sa;Password=pw"
            << "" << false
            << "QODBC|DRIVER={FreeTDS};SERVER=10.0.0.5;PORT=1444;TDS_Version=7.4;ClientCharset=UTF-8||-1|sa|pw|"
               "SQL_ATTR_LOGIN_TIMEOUT=7";
        QTest::newRow("instance") << "SQLOLEDB"
                                  << "Data Source=srv\\INST;User ID=sa;Password=pw"
                                  << "" << false << tds.arg("srv\\INST", "pw");
        QTest::newRow("(local)") << "SQLOLEDB"
                                 << "Data Source=(local);User ID=sa;Password=pw"
                                 << "" << false << tds.arg("localhost", "pw");
        QTest::newRow("odbc braces") << "SQLOLEDB" << TConnectionString::SqlServer("p;w}", "sa", "", "srv") << ""
                                     << false << tds.arg("srv", "{p;w}}}");
        QTest::newRow("bad port") << "SQLOLEDB"
                                  << "Data Source=srv,abc"
                                  << "" << false << "error: The server port \"abc\" is not valid.";
        QTest::newRow("no server") << "SQLOLEDB"
                                   << "User ID=sa"
                                   << "" << false << "error: The connection string names no server.";
        QTest::newRow("file dsn trap") << "SQLOLEDB"
                                       << "Data Source=a.dsnhost"
                                       << "" << false
                                       << "error: A server or database name holding \".dsn\" cannot be used.";
        QTest::newRow("string provider wins")
            << "SQLOLEDB" << TConnectionString::PostgreSql("pw", "u", "site", "pg,5433") << "" << false
            << "QPSQL|site|pg|5433|u|pw|connect_timeout=7";
        QTest::newRow("postgresql default port") << "PostgreSQL"
                                                 << "Data Source=pg;Initial Catalog=a;User ID=u"
                                                 << "b" << false << "QPSQL|b|pg|5432|u||connect_timeout=7";
        QTest::newRow("odbc dsn") << "MSDASQL.1" << TConnectionString::Odbc("SiteDsn", "u", "p") << "ignored" << false
                                  << "QODBC|SiteDsn||-1|u|p|SQL_ATTR_LOGIN_TIMEOUT=7";
        QTest::newRow("odbc oracle") << "MSDAORA.1"
                                     << "Data Source=Ora;User ID=scott;Password=tiger"
                                     << "" << false << "QODBC|Ora||-1|scott|tiger|SQL_ATTR_LOGIN_TIMEOUT=7";
        QTest::newRow("odbc dsn with settings")
            << "MSDASQL"
            << "Data Source=D;Server=h;Port=1"
            << "" << false << "QODBC|DSN=D;Server=h;Port=1||-1|||SQL_ATTR_LOGIN_TIMEOUT=7";
        QTest::newRow("odbc driver") << "MSDASQL"
                                     << "Driver=SQLite3;Database=/tmp/x.db"
                                     << "" << false
                                     << "QODBC|DRIVER=SQLite3;Database=/tmp/x.db||-1|||SQL_ATTR_LOGIN_TIMEOUT=7";
        QTest::newRow("odbc nothing") << "MSDASQL"
                                      << "User ID=u"
                                      << "" << false << "error: The connection string names no data source.";
        QTest::newRow("sqlite existing") << "SQLite" << TConnectionString::Sqlite(existing) << "" << false
                                         << "QSQLITE|file:" +
                                                QString::fromLatin1(QUrl::toPercentEncoding(existing, "/")) +
                                                "?mode=rw||-1|||QSQLITE_BUSY_TIMEOUT=7000;QSQLITE_OPEN_URI";
        QTest::newRow("sqlite missing") << "SQLite" << TConnectionString::Sqlite(dir_.filePath("none.db")) << ""
                                        << false
                                        << "error: The database file \"" + dir_.filePath("none.db") +
                                               "\" does not exist.";
        QTest::newRow("sqlite created") << "SQLite" << TConnectionString::Sqlite(dir_.filePath("none.db")) << "" << true
                                        << "QSQLITE|" + dir_.filePath("none.db") + "||-1|||QSQLITE_BUSY_TIMEOUT=7000";
        QTest::newRow("unknown provider") << "Jet"
                                          << "Data Source=x"
                                          << "" << false << "error: The provider \"Jet\" is not supported.";
    }
    void toDriver() {
        QFETCH(QString, provider);
        QFETCH(QString, text);
        QFETCH(QString, defaultDb);
        QFETCH(bool, create);
        QFETCH(QString, expected);
        QCOMPARE(describe(provider, text, defaultDb, create), expected);
    }
};

QTEST_GUILESS_MAIN(TestDbConnString)
#include "tst_db_connstring.moc"
