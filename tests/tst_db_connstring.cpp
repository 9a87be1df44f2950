// Connection strings: the stored forms, quoting, parsing and the Qt driver
// settings each provider turns into.
#include "db/ConnectionString.h"
#include "db/DbConnection.h"
#include "db/SqlServerBrowser.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <optional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using TEntries = TConnectionString::TEntries;

namespace {

// One line per driver setting, or "error: <reason>".
QString describe(const QString& provider, const QString& text, const QString& defaultDb, bool create) {
    // The 7 passed as the login timeout shows up in the expected rows as SQL_ATTR_LOGIN_TIMEOUT=7,
    // connect_timeout=7 and, for SQLite, QSQLITE_BUSY_TIMEOUT=7000.
    TDriverSettings s;
    QString error;
    // A failed conversion becomes "error: " plus the reason, so one expected column can hold
    // either the settings line or the error.
    if (!TConnectionString::ToDriver(provider, text, defaultDb, 7, create, s, &error))
        return QStringLiteral("error: ") + error;
    // The fields are joined in a fixed order: driver, database, host, port, user, password,
    // options. An empty field leaves two bars side by side, and an unset port prints as -1, as in
    // "QODBC|SiteDsn||-1|u|p|...".
    QStringList parts{s.Driver,   s.DatabaseName, s.HostName,      QString::number(s.Port),
                      s.UserName, s.Password,     s.ConnectOptions};
    // This eighth field appears only when ToDriver left an instance to look up; for Data
    // Source=.\SQLEXPRESS it is "instance localhost\SQLEXPRESS".
    if (!s.InstanceName.isEmpty()) parts << QStringLiteral("instance %1\\%2").arg(s.InstanceHost, s.InstanceName);
    return parts.join(u'|');
}

// A socket on 127.0.0.1; Port 0 takes a free one.
int loopbackSocket(int Type, int Port) {
    // SOCK_CLOEXEC is OR'd into Type so the descriptor is not passed on across exec; callers use
    // SOCK_DGRAM or SOCK_STREAM.
    const int fd = ::socket(AF_INET, Type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // The port goes into network byte order; with 0 the kernel picks a free port, which boundPort
    // reads back afterwards.
    a.sin_port = htons(quint16(Port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed socket() or bind() both end in -1 with no descriptor left open; callers check for
    // fd >= 0 rather than errno.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (fd >= 0) ::close(fd);
        return -1;
    }
    return fd;
}

// Reads the port the kernel bound, converted back to host order; after binding port 0 this is the
// only way to learn it.
int boundPort(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// A stand-in for a server's browser service on the loopback address: it keeps
// the first request and answers it with Response, or stays silent.
class TBrowserStandIn {
public:
    // The serving thread starts only if the bind succeeded, so when IsListening() is false there
    // is no thread to stop or join.
    explicit TBrowserStandIn(const QByteArray& Response) : response_(Response) {
        fd_ = loopbackSocket(SOCK_DGRAM, SqlServerBrowserPort);
        if (fd_ >= 0) thread_ = std::thread([this] { serve(); });
    }
    // stop_ is set before the join so a serve loop still waiting sees it within one 100 ms poll;
    // the join comes before close() so the thread never polls a closed descriptor.
    ~TBrowserStandIn() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    bool IsListening() const { return fd_ >= 0; }
    // Blocks until serve() has returned after its first datagram; the join orders the thread's
    // write of request_ before this read, and leaves thread_ unjoinable so the destructor skips
    // its join.
    QByteArray Request() const {
        thread_.join();
        return request_;
    }

private:
    // The 100 ms poll timeout lets the loop recheck stop_ while no request arrives; a timeout or
    // poll error just goes round again.
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[512];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            // The sender's address is kept so the reply goes back to the same socket; at most 512
            // bytes of the request are kept.
            const ssize_t n = ::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0) continue;
            // Only the first datagram is recorded; after it the thread returns whether or not it
            // answered.
            request_ = QByteArray(buffer, n);
            // An empty Response means silence: the request is still recorded, but the client gets
            // nothing and has to wait out its login timeout.
            if (!response_.isEmpty()) {
                // The reply is one fixed leading byte, the payload length as two bytes with the
                // low byte first, then the payload; a 300-byte payload gets the length bytes 0x2C,
                // 0x01.
                QByteArray answer(1, char(0x05));
                answer += char(response_.size() & 0xff);
                answer += char(response_.size() >> 8);
                answer += response_;
                ::sendto(fd_, answer.constData(), size_t(answer.size()), 0, reinterpret_cast<sockaddr*>(&from), len);
            }
            return;
        }
    }

    // Payload to send, with the port placeholder already replaced; empty means no answer.
    QByteArray response_;
    // Written by the serving thread, read only after Request() has joined it.
    QByteArray request_;
    int fd_ = -1;
    // Atomic because the destructor writes it on the test thread while serve() reads it.
    std::atomic<bool> stop_{false};
    // Mutable so the const Request() can join it.
    mutable std::thread thread_;
};

} // namespace

// Each X_data slot declares columns and rows, and Qt Test then runs slot X once per row, fetching
// that row's values by column name.
class TestDbConnString : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

private slots:
    // Builders are compared as exact strings, so key order and spelling matter: the SQL Server and
    // PostgreSQL forms carry Persist Security Info=True, the ODBC form omits an empty user or
    // password and writes the password as PWD.
    void forms_data() {
        QTest::addColumn<QString>("built");
        QTest::addColumn<QString>("expected");
        QTest::newRow("sql server") << TConnectionString::SqlServer("pw", "sa", "master", "(Local)")
                                    << "Provider=SQLOLEDB;Password=pw;Persist Security Info=True;User ID=sa;"
                                       "Initial Catalog=master;Data Source=(Local)";
        QTest::newRow("sql server instance") << TConnectionString::SqlServer("", "sa", "hv", "srv\\INST")
                                             << "Provider=SQLOLEDB;Password=;Persist Security Info=True;User ID=sa;"
                                                "Initial Catalog=hv;Data Source=srv\\INST";
        // Odbc takes data source, user, password in that order; these four rows cover each mix of
        // an empty and a set login.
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
        // An unquoted ";" would end the entry, so the value is wrapped in double quotes.
        QTest::newRow("semicolon quoted") << TConnectionString::SqlServer("a;b", "sa", "db", "srv")
                                          << "Provider=SQLOLEDB;Password=\"a;b\";Persist Security Info=True;"
                                             "User ID=sa;Initial Catalog=db;Data Source=srv";
        // Any quote character forces quoting: "o'neil" gets double quotes, and inner double quotes
        // are doubled, so say "hi" becomes "say ""hi""".
        QTest::newRow("quotes doubled") << TConnectionString::Odbc("d", "o'neil", "say \"hi\"")
                                        << "Provider=MSDASQL;Data Source=d;User ID=\"o'neil\";PWD=\"say \"\"hi\"\"\"";
        // Leading and trailing blanks force quoting too, because the parser trims unquoted values.
        QTest::newRow("outer blanks quoted")
            << TConnectionString::Odbc("d", "", " pw ") << "Provider=MSDASQL;Data Source=d;PWD=\" pw \"";
        // A bare "=" inside a value stays unquoted; the round-trip row with "a=b{c}" shows it
        // still parses back.
        QTest::newRow("equals kept") << TConnectionString::Odbc("d", "", "a=b")
                                     << "Provider=MSDASQL;Data Source=d;PWD=a=b";
    }
    void forms() {
        QFETCH(QString, built);
        QFETCH(QString, expected);
        QCOMPARE(built, expected);
    }

    // Each entry list is built into text and parsed back; it has to come out equal, with the same
    // order and key spelling.
    void roundTrip_data() {
        QTest::addColumn<TEntries>("entries");
        QTest::newRow("plain") << TEntries{{"Provider", "SQLOLEDB"}, {"Data Source", "srv"}};
        // Empty values have to survive as keys with empty values, not vanish during parsing.
        QTest::newRow("empty values") << TEntries{{"Password", ""}, {"User ID", ""}};
        QTest::newRow("semicolons and quotes")
            << TEntries{{"Password", "p;w'\"x"}, {"User ID", "\"lead"}, {"Data Source", "'single'"}};
        // Outer blanks, CR LF and a lone tab have to be quoted to survive, since unquoted values
        // are trimmed.
        QTest::newRow("blanks and line breaks") << TEntries{{"Password", "  two  "}, {"Notes", "a\r\nb"}, {"X", "\t"}};
        QTest::newRow("equals, braces, unicode") << TEntries{{"PWD", "a=b{c}"}, {"Data Source", "Bücher€"}};
        // A value that is nothing but one quote character, of either kind.
        QTest::newRow("only a quote") << TEntries{{"Password", "\""}, {"User ID", "'"}};
    }
    void roundTrip() {
        QFETCH(TEntries, entries);
        TConnectionString parsed;
        QString error;
        // On failure QVERIFY2 prints the parser's own error text.
        QVERIFY2(TConnectionString::Parse(TConnectionString(entries).Build(), parsed, &error), qPrintable(error));
        // Entries() is compared as a whole list, so reordering or renaming a key fails the row.
        QCOMPARE(parsed.Entries(), entries);
    }

    // Each row parses the text and looks one key up with Value(), which also shows
    // case-insensitive keys and synonyms.
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // One entry per CR LF line, each ending in ";", plus a final CR LF; the blanks around
        // entries must be ignored.
        const QString sixLines =
            "Provider=SQLOLEDB.1;\r\nPassword=pw;\r\nPersist Security Info=True;\r\nUser ID=sa;\r\n"
            "Initial Catalog=master;\r\nData Source=srv\r\n";
        // The lowercase key "provider" still finds "Provider".
        QTest::newRow("lines: provider") << sixLines << "provider"
                                         << "SQLOLEDB.1";
        // "srv\r\n" at the very end comes back as "srv".
        QTest::newRow("lines: server trimmed") << sixLines << "Data Source"
                                               << "srv";
        // UID is accepted for User ID and PWD for Password.
        QTest::newRow("synonym uid") << "UID=u;PWD=p"
                                     << "User ID"
                                     << "u";
        QTest::newRow("synonym pwd") << "UID=u;PWD=p"
                                     << "Password"
                                     << "p";
        // The same key twice in different case: the later value wins, so Value("PASSWORD") gives
        // "b".
        QTest::newRow("last wins") << "Password=a;password=b"
                                   << "PASSWORD"
                                   << "b";
        // Single quotes can also enclose ";" and a double quote.
        QTest::newRow("single quotes") << "Password='a;\"b';User ID=u"
                                       << "Password"
                                       << "a;\"b";
        // Inside single quotes, a doubled '' stands for one quote: 'it''s' gives it's.
        QTest::newRow("doubled single") << "Password='it''s'"
                                        << "Password"
                                        << "it's";
        // Blanks between a closing quote and the next ";" are allowed, unlike any other text
        // there.
        QTest::newRow("blank after quote") << "Password=\"x\"  ;User ID=u"
                                           << "User ID"
                                           << "u";
        // A key that is absent reads as an empty string while Parse itself still succeeds.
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

    // Each malformed text must fail Parse with a reason containing the given words, and ToDriver
    // must fail on it as well.
    void parseErrors_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        // The quote opened before abc is never closed.
        QTest::newRow("open quote") << "Password=\"abc;User ID=u"
                                    << "closing quote";
        // "b" right after the closing quote is rejected rather than appended.
        QTest::newRow("text after quote") << "Password=\"a\"b;User ID=u"
                                          << "after its closing quote";
        // An entry without "=" is an error, not silently skipped.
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
        // ToDriver parses the text itself, so the same text has to come back as "error: ..." from
        // describe.
        QVERIFY(describe("SQLOLEDB", text, {}, false).startsWith("error: "));
    }

    // Rows are checked through describe(); tds is the common FreeTDS result with %1 the server and
    // %2 the password, and it has no DATABASE entry, so it fits rows without a catalog.
    void toDriver_data() {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("defaultDb");
        QTest::addColumn<bool>("create");
        QTest::addColumn<QString>("expected");
        QVERIFY(dir_.isValid());
        // A real file for the "sqlite existing" row, since that row depends on the file existing;
        // the blank in its name shows the percent-encoding.
        const QString existing = dir_.filePath("site one.db");
        QFile f(existing);
        QVERIFY(f.open(QIODevice::WriteOnly));
        const QString tds =
            "QODBC|DRIVER={FreeTDS};SERVER=%1;TDS_Version=7.4;ClientCharset=UTF-8||-1|sa|%2|SQL_ATTR_LOGIN_TIMEOUT=7";

        // Initial Catalog becomes DATABASE inside the ODBC string, while User ID and Password go
        // to their own fields, not into the string.
        QTest::newRow("sql server")
            << "SQLOLEDB" << TConnectionString::SqlServer("pw", "sa", "site", "srv") << "" << false
            << "QODBC|DRIVER={FreeTDS};SERVER=srv;DATABASE=site;TDS_Version=7.4;ClientCharset=UTF-8||-1|sa|pw|"
               "SQL_ATTR_LOGIN_TIMEOUT=7";
        // A non-empty default database replaces the string's Initial Catalog.
        QTest::newRow("default database wins")
            << "SQLOLEDB" << TConnectionString::SqlServer("pw", "sa", "site", "srv") << "other" << false
            << "QODBC|DRIVER={FreeTDS};SERVER=srv;DATABASE=other;TDS_Version=7.4;ClientCharset=UTF-8||-1|"
               "sa|pw|SQL_ATTR_LOGIN_TIMEOUT=7";
        // "host,port" is split into SERVER and PORT; the provider "SQLOLEDB.1" is handled as
        // SQLOLEDB.
        QTest::newRow("host and port")
            << "SQLOLEDB.1"
            << "Data Source=10.0.0.5,1444;User ID=sa;Password=pw"
            << "" << false
            << "QODBC|DRIVER={FreeTDS};SERVER=10.0.0.5;PORT=1444;TDS_Version=7.4;ClientCharset=UTF-8||-1|sa|pw|"
               "SQL_ATTR_LOGIN_TIMEOUT=7";
        // A named instance's port is asked for when connecting.
        QTest::newRow("instance") << "SQLOLEDB"
                                  << "Data Source=srv\\INST;User ID=sa;Password=pw"
                                  << "" << false << tds.arg("srv", "pw") + "|instance srv\\INST";
        // An explicit port after the instance name means no lookup, so no instance field is
        // reported.
        QTest::newRow("instance and port") << "SQLOLEDB"
                                           << "Data Source=srv\\INST,1500;User ID=sa;Password=pw"
                                           << "" << false
                                           << "QODBC|DRIVER={FreeTDS};SERVER=srv;PORT=1500;TDS_Version=7.4;"
                                              "ClientCharset=UTF-8||-1|sa|pw|SQL_ATTR_LOGIN_TIMEOUT=7";
        // "(local)" and "." both become localhost.
        QTest::newRow("(local)") << "SQLOLEDB"
                                 << "Data Source=(local);User ID=sa;Password=pw"
                                 << "" << false << tds.arg("localhost", "pw");
        QTest::newRow(".") << "SQLOLEDB"
                           << "Data Source=.;User ID=sa;Password=pw"
                           << "" << false << tds.arg("localhost", "pw");
        QTest::newRow(".\\instance") << "SQLOLEDB"
                                     << "Data Source=.\\SQLEXPRESS;User ID=sa;Password=pw"
                                     << "" << false << tds.arg("localhost", "pw") + "|instance localhost\\SQLEXPRESS";
        // The Port, TDS_Version and Encrypt keys override the defaults; Encrypt=yes becomes
        // Encryption=require.
        QTest::newRow("record sets version, encryption, port")
            << "SQLOLEDB"
            << "Data Source=srv;Port=1500;TDS_Version=7.2;Encrypt=yes;User ID=sa;Password=pw"
            << "" << false
            << "QODBC|DRIVER={FreeTDS};SERVER=srv;PORT=1500;TDS_Version=7.2;ClientCharset=UTF-8;Encryption=require||"
               "-1|sa|pw|SQL_ATTR_LOGIN_TIMEOUT=7";
        // A Port key also skips the lookup; Encrypt=no becomes Encryption=request, and the absent
        // login leaves the user and password fields empty.
        QTest::newRow("Port setting skips the instance lookup")
            << "SQLOLEDB"
            << "Data Source=srv\\INST;Port=1500;Encrypt=no"
            << "" << false
            << "QODBC|DRIVER={FreeTDS};SERVER=srv;PORT=1500;TDS_Version=7.4;ClientCharset=UTF-8;Encryption=request||"
               "-1|||SQL_ATTR_LOGIN_TIMEOUT=7";
        // A port in Data Source and a different Port key conflict.
        QTest::newRow("two different ports") << "SQLOLEDB"
                                             << "Data Source=srv,1433;Port=1500"
                                             << "" << false
                                             << "error: The server names port 1433 and the Port setting 1500.";
        // Encrypt accepts only yes, no and strict.
        QTest::newRow("bad Encrypt") << "SQLOLEDB"
                                     << "Data Source=srv;Encrypt=perhaps"
                                     << "" << false
                                     << "error: The Encrypt setting \"perhaps\" is not one of yes, no, strict.";
        // The password "p;w}" needs braces inside the ODBC string, and its "}" is doubled:
        // {p;w}}}.
        QTest::newRow("odbc braces") << "SQLOLEDB" << TConnectionString::SqlServer("p;w}", "sa", "", "srv") << ""
                                     << false << tds.arg("srv", "{p;w}}}");
        QTest::newRow("bad port") << "SQLOLEDB"
                                  << "Data Source=srv,abc"
                                  << "" << false << "error: The server port \"abc\" is not valid.";
        QTest::newRow("no server") << "SQLOLEDB"
                                   << "User ID=sa"
                                   << "" << false << "error: The connection string names no server.";
        // Any ".dsn" in a server or database name is refused before building the ODBC string.
        QTest::newRow("file dsn trap") << "SQLOLEDB"
                                       << "Data Source=a.dsnhost"
                                       << "" << false
                                       << "error: A server or database name holding \".dsn\" cannot be used.";
        // A Provider key in the text overrides the provider passed in, so this PostgreSql string
        // under SQLOLEDB becomes QPSQL with port 5433.
        QTest::newRow("string provider wins")
            << "SQLOLEDB" << TConnectionString::PostgreSql("pw", "u", "site", "pg,5433") << "" << false
            << "QPSQL|site|pg|5433|u|pw|connect_timeout=7";
        // With no port PostgreSQL gets 5432, and the default database b replaces the catalog a.
        QTest::newRow("postgresql default port") << "PostgreSQL"
                                                 << "Data Source=pg;Initial Catalog=a;User ID=u"
                                                 << "b" << false << "QPSQL|b|pg|5432|u||connect_timeout=7";
        // A plain data source becomes the database name as a DSN, with no host or port; the
        // default database is not used for ODBC.
        QTest::newRow("odbc dsn") << "MSDASQL.1" << TConnectionString::Odbc("SiteDsn", "u", "p") << "ignored" << false
                                  << "QODBC|SiteDsn||-1|u|p|SQL_ATTR_LOGIN_TIMEOUT=7";
        // MSDAORA is also sent through QODBC using its Data Source as the DSN.
        QTest::newRow("odbc oracle") << "MSDAORA.1"
                                     << "Data Source=Ora;User ID=scott;Password=tiger"
                                     << "" << false << "QODBC|Ora||-1|scott|tiger|SQL_ATTR_LOGIN_TIMEOUT=7";
        // Extra keys turn the name into a full ODBC string beginning DSN=, with the other keys
        // kept as written.
        QTest::newRow("odbc dsn with settings")
            << "MSDASQL"
            << "Data Source=D;Server=h;Port=1"
            << "" << false << "QODBC|DSN=D;Server=h;Port=1||-1|||SQL_ATTR_LOGIN_TIMEOUT=7";
        // A Driver key gives a DRIVER= string instead of a DSN.
        QTest::newRow("odbc driver") << "MSDASQL"
                                     << "Driver=SQLite3;Database=/tmp/x.db"
                                     << "" << false
                                     << "QODBC|DRIVER=SQLite3;Database=/tmp/x.db||-1|||SQL_ATTR_LOGIN_TIMEOUT=7";
        QTest::newRow("odbc braced driver")
            << "MSDASQL"
            << "Driver={PostgreSQL Unicode};Server=h;Port=5432"
            << "" << false << "QODBC|DRIVER={PostgreSQL Unicode};Server=h;Port=5432||-1|||SQL_ATTR_LOGIN_TIMEOUT=7";
        // A value already in braces, with its "}" doubled, passes through unchanged.
        QTest::newRow("odbc braced value with a doubled brace")
            << "MSDASQL"
            << "Driver=SQLite3;Database={/tmp/a}}b.db}"
            << "" << false << "QODBC|DRIVER=SQLite3;Database={/tmp/a}}b.db}||-1|||SQL_ATTR_LOGIN_TIMEOUT=7";
        // An unclosed brace is treated as plain text and wrapped again: "{PostgreSQL Unicode"
        // becomes "{{PostgreSQL Unicode}".
        QTest::newRow("odbc brace not closed")
            << "MSDASQL"
            << "Driver={PostgreSQL Unicode"
            << "" << false << "QODBC|DRIVER={{PostgreSQL Unicode}||-1|||SQL_ATTR_LOGIN_TIMEOUT=7";
        // Neither Data Source nor Driver is present.
        QTest::newRow("odbc nothing") << "MSDASQL"
                                      << "User ID=u"
                                      << "" << false << "error: The connection string names no data source.";
        // An existing file is opened by URI: "file:" plus the path percent-encoded with "/" kept,
        // and mode=rw so nothing gets created; the busy timeout is 7 s in milliseconds.
        QTest::newRow("sqlite existing") << "SQLite" << TConnectionString::Sqlite(existing) << "" << false
                                         << "QSQLITE|file:" +
                                                QString::fromLatin1(QUrl::toPercentEncoding(existing, "/")) +
                                                "?mode=rw||-1|||QSQLITE_BUSY_TIMEOUT=7000;QSQLITE_OPEN_URI";
        // A missing file is an error when create is false.
        QTest::newRow("sqlite missing") << "SQLite" << TConnectionString::Sqlite(dir_.filePath("none.db")) << ""
                                        << false
                                        << "error: The database file \"" + dir_.filePath("none.db") +
                                               "\" does not exist.";
        // With create set, the plain path is passed with no URI or mode, so the file can be
        // created.
        QTest::newRow("sqlite created") << "SQLite" << TConnectionString::Sqlite(dir_.filePath("none.db")) << "" << true
                                        << "QSQLITE|" + dir_.filePath("none.db") + "||-1|||QSQLITE_BUSY_TIMEOUT=7000";
        // An unrecognised provider is rejected by name.
        QTest::newRow("unknown provider") << "Jet"
                                          << "Data Source=x"
                                          << "" << false << "error: The provider \"Jet\" is not supported.";
    }
    // A named instance's port comes from the server's browser service within
    // the login timeout, and the connection goes to that port.
    void instanceLookup_data() {
        QTest::addColumn<QByteArray>("response");  // "%1": the TCP port offered
        QTest::addColumn<QString>("error");
        // An empty response keeps the service silent, so the lookup fails after the 1 s login
        // timeout.
        QTest::newRow("silent service") << QByteArray()
                                        << "The browser service of 127.0.0.1 (UDP 1434) gave no port for the instance "
                                           "INST within the login timeout of 1 s.";
        // The service lists two instances; only the second matches "INST", and that match ignores
        // case, so the lookup has to pick by name, not by position; %1 becomes the listener's
        // port.
        QTest::newRow("answer") << QByteArray("ServerName;H;InstanceName;other;tcp;1;;"
                                              "ServerName;H;InstanceName;inst;IsClustered;No;Version;16.0;tcp;%1;;")
                                << "";
        // For "(closed)" no service is started, so nothing listens on the browser port and the
        // refusal shows in the error text.
        QTest::newRow("no service") << QByteArray("(closed)")
                                    << "The browser service of 127.0.0.1 (UDP 1434) does not answer: Connection refused";
        // The instance offers only a pipe entry and no tcp port.
        QTest::newRow("no tcp") << QByteArray("ServerName;H;InstanceName;INST;IsClustered;No;np;\\\\H\\pipe;;")
                                << "The instance 127.0.0.1\\INST takes no TCP connections.";
    }
    void instanceLookup() {
        QFETCH(QByteArray, response);
        QFETCH(QString, error);
        // A listener that takes the TDS connection and never answers it.
        const int tcp = loopbackSocket(SOCK_STREAM, 0);
        // Nothing ever accepts on this listener, so a connection attempt waits in the backlog of 4
        // and makes poll() report it as readable.
        QVERIFY(tcp >= 0 && ::listen(tcp, 4) == 0);
        // The guard closes the listener on every exit, including QSKIP and failed checks.
        const auto closeTcp = qScopeGuard([tcp] { ::close(tcp); });
        const bool closed = response == "(closed)";
        std::optional<TBrowserStandIn> browser;
        if (!closed) {
            // The response is copied before replace() so the fetched value stays unchanged.
            browser.emplace(QByteArray(response).replace("%1", QByteArray::number(boundPort(tcp))));
            // Without the browser port the row cannot run, so it is skipped rather than failed.
            if (!browser->IsListening()) QSKIP("UDP port 1434 on 127.0.0.1 cannot be bound (root needed, or in use)");
        }

        TDbConnection c;
        // A 1 s login timeout bounds both the wait on a silent service and the unanswered
        // connection to the listener.
        c.SetLoginTimeout(1);
        c.SetProvider(QStringLiteral("SQLOLEDB"));
        c.SetConnectionString(QStringLiteral("Data Source=127.0.0.1\\INST;User ID=sa;Password=pw"));
        // Open has to throw in every row: even after a port is found, the listener never completes
        // a login.
        QVERIFY_THROWS_EXCEPTION(TDbError, c.Open());
        // The request is six bytes: one fixed leading byte, the instance name as written in Data
        // Source, and a zero byte; Request() also waits for the serving thread to finish.
        if (browser) QCOMPARE(browser->Request(), QByteArray("\x04INST\0", 6));
        // A zero timeout makes poll() only check whether a connection is already waiting.
        pollfd p{tcp, POLLIN, 0};
        if (error.isEmpty()) {
            // The driver came to the port the service gave.
            QCOMPARE(::poll(&p, 1, 0), 1);
        } else {
            // On failure the exact error text is compared, and no connection may have reached the
            // listener.
            QCOMPARE(c.FirstError().Description, error);
            QCOMPARE(::poll(&p, 1, 0), 0);
        }
    }

    // Each row's settings line or error text has to match exactly.
    void toDriver() {
        QFETCH(QString, provider);
        QFETCH(QString, text);
        QFETCH(QString, defaultDb);
        QFETCH(bool, create);
        QFETCH(QString, expected);
        QCOMPARE(describe(provider, text, defaultDb, create), expected);
    }
};

// Builds a main() that runs the tests under QCoreApplication; the .moc include is needed because
// this Q_OBJECT class is declared in the .cpp file.
QTEST_GUILESS_MAIN(TestDbConnString)
#include "tst_db_connstring.moc"
