/*
 * Parses "Key=Value;…" text into an ordered list of entries and builds such text back, quoting
 * where needed. Lookups by key cover the synonym pairs. ToDriver chains these steps: it parses the
 * string and takes the provider from the string's own Provider entry, else from the argument. It
 * then dispatches to one of four builders. The SQL Server and ODBC builders assemble an ODBC
 * connection string for QODBC; PostgreSQL fills host, port and login fields for QPSQL; SQLite
 * names a file or a read-write URI for QSQLITE. Every refusal returns false through fail, with an
 * English message.
 */
#include "ConnectionString.h"

#include <QFileInfo>
#include <QUrl>

namespace {

const QString kProvider = QStringLiteral("Provider");

// Only space, tab, CR and LF count as blanks; other whitespace is kept in keys and values.
bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// Trims blanks at both ends: " a\t" gives "a", and a string of blanks gives "".
QString trimBlanks(const QString& s) {
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s.at(b))) ++b;
    while (e > b && isBlank(s.at(e - 1))) --e;
    return s.mid(b, e - b);
}

// Decides what Build quotes; an empty value is written bare.
bool needsQuotes(const QString& v) {
    return v.contains(u';') || v.contains(u'"') || v.contains(u'\'') ||
           (!v.isEmpty() && (isBlank(v.front()) || isBlank(v.back())));
}

// The keys that name the same setting.
QStringList synonyms(const QString& key) {
    // Each group lists the spellings of one setting; a key in no group is returned alone, so Has
    // and Value then match just that key, in any case.
    static const QList<QStringList> groups = {
        {QStringLiteral("User ID"), QStringLiteral("UID")},
        {QStringLiteral("Password"), QStringLiteral("PWD")},
        {QStringLiteral("Data Source"), QStringLiteral("Server")},
        {QStringLiteral("Initial Catalog"), QStringLiteral("Database")},
    };
    for (const QStringList& g : groups)
        if (g.contains(key, Qt::CaseInsensitive)) return g;
    return {key};
}

// Returns false so that callers can write "return fail(...)"; a null error pointer just drops the
// text.
bool fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

// ---- ODBC connection strings

// A value already between braces, with every "}" inside doubled, as
// "{PostgreSQL Unicode}" is written in odbcinst.ini terms.
bool isBraced(const QString& v) {
    // Looks at the inner characters only: every "}" there must be followed by a second "}" that is
    // not the closing brace. "{a}}b}" passes; "{a}b}" fails at the "}" before "b".
    if (v.size() < 2 || v.front() != u'{' || v.back() != u'}') return false;
    for (qsizetype i = 1; i < v.size() - 1; ++i) {
        if (v.at(i) != u'}') continue;
        // Also refuses a "}" whose partner would be the final closing brace.
        if (i + 1 >= v.size() - 1 || v.at(i + 1) != u'}') return false;
        ++i;
    }
    return true;
}

// Values with characters that ODBC treats specially go between braces; a
// value that already is braced is taken as written.
QString odbcValue(const QString& v) {
    // Any one of these characters, or a blank at either end, makes the value braced.
    static const QString special = QStringLiteral("[]{}(),;?*=!@");
    if (isBraced(v)) return v;
    bool braces = !v.isEmpty() && (isBlank(v.front()) || isBlank(v.back()));
    for (QChar c : v) braces = braces || special.contains(c);
    if (!braces) return v;
    QString out = v;
    // Inner "}" are doubled so the result passes isBraced: "x}y" becomes "{x}}y}", and "a;b"
    // becomes "{a;b}".
    out.replace(QStringLiteral("}"), QStringLiteral("}}"));
    return u'{' + out + u'}';
}

// Qt's ODBC driver reads a database name holding ".dsn" as a file DSN and
// puts "DSN=" before one without "DRIVER=" or "SERVER=".
bool qtReadsAsFileDsn(const QString& s) { return s.contains(QStringLiteral(".dsn"), Qt::CaseInsensitive); }
// True when the string carries its own DRIVER= or SERVER= entry, in any case.
bool qtKeepsAsIs(const QString& s) {
    return s.contains(QStringLiteral("DRIVER="), Qt::CaseInsensitive) ||
           s.contains(QStringLiteral("SERVER="), Qt::CaseInsensitive);
}

QString loginTimeoutOption(int seconds) { return QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(seconds); }

// Qt's ODBC driver with a DSN-less or DSN string and the login of the string.
void qodbcSettings(TDriverSettings& out, TDbProvider kind, const QString& db, const TConnectionString& cs,
                   int timeout) {
    // The login values go through the same bracing as the string's entries, so a password holding
    // ";" or "}" reaches the driver intact.
    out.Kind = kind;
    out.Driver = QStringLiteral("QODBC");
    out.DatabaseName = db;
    out.UserName = odbcValue(cs.Value(QStringLiteral("User ID")));
    out.Password = odbcValue(cs.Value(QStringLiteral("Password")));
    out.ConnectOptions = loginTimeoutOption(timeout);
}

// The last value of any of Keys, compared without synonyms.
QString exactValue(const TConnectionString& cs, const QStringList& keys) {
    // Unlike Value, only the listed spellings match; the last matching entry wins and a missing
    // one gives "".
    QString value;
    for (const auto& [key, v] : cs.Entries())
        if (keys.contains(key, Qt::CaseInsensitive)) value = v;
    return value;
}

// Accepts 1 to 65535; "0", "70000" and "abc" are refused.
bool validPort(const QString& text) {
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok && n > 0 && n <= 65535;
}

// "(local)" and "." name this machine, as on the servers' own platform.
QString hostName(const QString& host) {
    if (host == QLatin1String(".") || host.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("localhost");
    return host;
}

// FreeTDS's words for the record's Encrypt value.
bool encryption(const QString& value, QString& out) {
    // Case-insensitive: "True" and "MANDATORY" give "require", "optional" gives "request"; any
    // other word returns false and leaves out unchanged.
    const QString v = value.toLower();
    if (v == QLatin1String("yes") || v == QLatin1String("true") || v == QLatin1String("mandatory"))
        out = QStringLiteral("require");
    else if (v == QLatin1String("no") || v == QLatin1String("false") || v == QLatin1String("optional"))
        out = QStringLiteral("request");
    else if (v == QLatin1String("strict"))
        out = QStringLiteral("strict");
    else
        return false;
    return true;
}

// "host", "host,port", "host\instance" or "host\instance,port"; a Port
// entry may give the port instead. With a port the instance is not looked up.
bool sqlServerDriver(const TConnectionString& cs, const QString& defaultDatabase, int timeout, TDriverSettings& out,
                     QString* error) {
    const TDbProvider kind = TDbProvider::SqlServer;
    // Value also finds a "Server" entry, since it is a synonym of "Data Source".
    QString server = cs.Value(QStringLiteral("Data Source"));
    QString port = trimBlanks(exactValue(cs, {QStringLiteral("Port")}));
    // Everything after the first comma is the port: "db1\SALES,1433" gives port "1433" and server
    // "db1\SALES". A Port entry holding the same value is accepted; a different one is refused.
    if (server.contains(u',')) {
        const QString given = trimBlanks(server.section(u',', 1));
        if (!port.isEmpty() && port != given)
            return fail(error, QStringLiteral("The server names port %1 and the Port setting %2.").arg(given, port));
        port = given;
        server = server.section(u',', 0, 0);
    }
    if (!port.isEmpty() && !validPort(port))
        return fail(error, QStringLiteral("The server port \"%1\" is not valid.").arg(port));
    // The host is the part before a backslash, with "(local)" and "." mapped to localhost; the
    // instance is whatever follows the backslash.
    const QString host = hostName(trimBlanks(server.section(u'\\', 0, 0)));
    const QString instance = server.contains(u'\\') ? trimBlanks(server.section(u'\\', 1)) : QString();
    // A Data Source such as "\SALES" or ",1433" leaves no host.
    if (host.isEmpty()) return fail(error, QStringLiteral("The connection string names no server."));
    QString encrypt;
    const QString encryptGiven = exactValue(cs, {QStringLiteral("Encrypt")});
    if (!encryptGiven.isEmpty() && !encryption(encryptGiven, encrypt))
        return fail(error,
                    QStringLiteral("The Encrypt setting \"%1\" is not one of yes, no, strict.").arg(encryptGiven));
    // A fixed protocol version unless the record names one: left to find one
    // itself, FreeTDS falls back to an older protocol after a login timeout
    // and then waits for ever.
    QString tds = trimBlanks(exactValue(cs, {QStringLiteral("TDS_Version")}));
    if (tds.isEmpty()) tds = QStringLiteral("7.4");

    // A DefaultDatabase given by the caller overrides the string's Initial Catalog or Database.
    const QString database = defaultDatabase.isEmpty() ? cs.Value(QStringLiteral("Initial Catalog")) : defaultDatabase;
    // Host "db1", port "1433" and database "Shop" give
    // "DRIVER={FreeTDS};SERVER=db1;PORT=1433;DATABASE=Shop;TDS_Version=7.4;ClientCharset=UTF-8".
    QString db = QStringLiteral("DRIVER={FreeTDS};SERVER=") + odbcValue(host);
    if (!port.isEmpty()) db += QStringLiteral(";PORT=") + port;
    if (!database.isEmpty()) db += QStringLiteral(";DATABASE=") + odbcValue(database);
    db += QStringLiteral(";TDS_Version=") + odbcValue(tds) + QStringLiteral(";ClientCharset=UTF-8");
    if (!encrypt.isEmpty()) db += QStringLiteral(";Encryption=") + encrypt;
    // The test runs on the assembled string because the host, the database or a named TDS version
    // could each hold ".dsn".
    if (qtReadsAsFileDsn(db))
        return fail(error, QStringLiteral("A server or database name holding \".dsn\" cannot be used."));
    qodbcSettings(out, kind, db, cs, timeout);
    // The instance is recorded only when no port was given, whether by the server text or by a
    // Port entry.
    if (port.isEmpty() && !instance.isEmpty()) {
        out.InstanceHost = host;
        out.InstanceName = instance;
    }
    return true;
}

// A data source by name (or a driver); the entries that are not login or
// OLE DB settings are handed on to the ODBC driver.
bool odbcDriver(const TConnectionString& cs, int timeout, TDriverSettings& out, QString* error) {
    const TDbProvider kind = TDbProvider::Odbc;
    static const QStringList dsnKeys = {QStringLiteral("Data Source"), QStringLiteral("DSN")};
    // Login keys reach the driver through UserName and Password instead, and Provider and Persist
    // Security Info are OLE DB settings. The keys naming the data source are already the prefix.
    // Matching is exact, so a "Server" entry is still passed on.
    static const QStringList skipped = {kProvider,
                                        QStringLiteral("Persist Security Info"),
                                        QStringLiteral("Data Source"),
                                        QStringLiteral("DSN"),
                                        QStringLiteral("Driver"),
                                        QStringLiteral("User ID"),
                                        QStringLiteral("UID"),
                                        QStringLiteral("Password"),
                                        QStringLiteral("PWD")};
    // When both a data source and a Driver entry are given, the string starts with "DSN=" and the
    // Driver entry is skipped below.
    const QString dsn = exactValue(cs, dsnKeys);
    const QString driver = exactValue(cs, {QStringLiteral("Driver")});
    if (dsn.isEmpty() && driver.isEmpty())
        return fail(error, QStringLiteral("The connection string names no data source."));
    QString db =
        dsn.isEmpty() ? QStringLiteral("DRIVER=") + odbcValue(driver) : QStringLiteral("DSN=") + odbcValue(dsn);
    // Every other entry is appended in its original order, its value braced when needed.
    for (const auto& [key, value] : cs.Entries())
        if (!skipped.contains(key, Qt::CaseInsensitive)) db += u';' + key + u'=' + odbcValue(value);
    if (qtReadsAsFileDsn(db))
        return fail(error, QStringLiteral("A data source name or setting holding \".dsn\" cannot be used."));
    // Only a string that starts with "DSN=" and has no DRIVER= or SERVER= anywhere is cut:
    // "DSN=Sales;Timeout=5" becomes "Sales;Timeout=5".
    if (!qtKeepsAsIs(db)) db = db.mid(4); // Qt puts "DSN=" back
    qodbcSettings(out, kind, db, cs, timeout);
    return true;
}

bool postgreSqlDriver(const TConnectionString& cs, const QString& defaultDatabase, int timeout, TDriverSettings& out,
                      QString* error) {
    // Only "host,port" is split here; a backslash stays part of the host, and a missing port means
    // 5432.
    QString host = cs.Value(QStringLiteral("Data Source"));
    int port = 5432;
    if (host.contains(u',')) {
        const QString given = trimBlanks(host.section(u',', 1));
        if (!validPort(given)) return fail(error, QStringLiteral("The server port \"%1\" is not valid.").arg(given));
        port = given.toInt();
        host = trimBlanks(host.section(u',', 0, 0));
    }
    out.Kind = TDbProvider::PostgreSql;
    out.Driver = QStringLiteral("QPSQL");
    out.HostName = host;
    out.Port = port;
    // The database and the login are handed to QPSQL as plain values, with no bracing.
    out.DatabaseName = defaultDatabase.isEmpty() ? cs.Value(QStringLiteral("Initial Catalog")) : defaultDatabase;
    out.UserName = cs.Value(QStringLiteral("User ID"));
    out.Password = cs.Value(QStringLiteral("Password"));
    // libpq does not accept less than two seconds.
    out.ConnectOptions = QStringLiteral("connect_timeout=%1").arg(qMax(timeout, 2));
    return true;
}

// The busy timeout is in milliseconds: the default of 15 seconds gives 15000.
bool sqliteDriver(const TConnectionString& cs, int timeout, bool createMissing, TDriverSettings& out, QString* error) {
    const QString path = cs.Value(QStringLiteral("Data Source"));
    if (path.isEmpty()) return fail(error, QStringLiteral("The connection string names no database file."));
    out.Kind = TDbProvider::Sqlite;
    out.Driver = QStringLiteral("QSQLITE");
    out.SqliteFile = path;
    out.ConnectOptions = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(qint64(timeout) * 1000);
    // With CreateMissing the plain path is passed, so the file is not checked for first.
    if (createMissing) {
        out.DatabaseName = path;
        return true;
    }
    // A directory at the path fails this test as well as a missing file.
    if (!QFileInfo(path).isFile())
        return fail(error, QStringLiteral("The database file \"%1\" does not exist.").arg(path));
    // Opened read-write without create, so that a file removed meanwhile is
    // not replaced by an empty database.
    out.DatabaseName =
        QStringLiteral("file:") + QString::fromLatin1(QUrl::toPercentEncoding(path, "/")) + QStringLiteral("?mode=rw");
    // Without this option the driver would read the "file:…?mode=rw" text as a literal file name.
    out.ConnectOptions += QStringLiteral(";QSQLITE_OPEN_URI");
    return true;
}

} // namespace

// Reads one entry per pass. Blanks and empty ";" segments are skipped first, so ";;A=1;" holds
// just A. The key runs up to the first "=", so a value may itself hold "=": "Password=a=b" gives
// "a=b".
bool TConnectionString::Parse(const QString& Text, TConnectionString& Result, QString* Error) {
    TEntries entries;
    const qsizetype n = Text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && (isBlank(Text.at(i)) || Text.at(i) == u';')) ++i;
        if (i >= n) break;
        const qsizetype eq = Text.indexOf(u'=', i);
        const qsizetype semi = Text.indexOf(u';', i);
        // A ";" before any "=" means the current entry has no "=": for "A=1;B;C=2" the error names
        // "B".
        if (eq < 0 || (semi >= 0 && semi < eq))
            return fail(Error, QStringLiteral("The entry \"%1\" has no \"=\".").arg(trimBlanks(Text.mid(i, semi - i))));
        const QString key = trimBlanks(Text.mid(i, eq - i));
        i = eq + 1;
        while (i < n && isBlank(Text.at(i))) ++i;
        QString value;
        // Inside quotes a doubled quote stands for one: 'It''s' gives It's, and a ";" within the
        // quotes is kept.
        if (i < n && (Text.at(i) == u'"' || Text.at(i) == u'\'')) {
            const QChar quote = Text.at(i++);
            bool closed = false;
            while (i < n) {
                if (Text.at(i) == quote) {
                    if (i + 1 < n && Text.at(i + 1) == quote) {
                        value += quote;
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                value += Text.at(i++);
            }
            if (!closed) return fail(Error, QStringLiteral("The value of \"%1\" has no closing quote.").arg(key));
            while (i < n && isBlank(Text.at(i))) ++i;
            // After the closing quote only blanks may come before the next ";" or the end.
            if (i < n && Text.at(i) != u';')
                return fail(Error, QStringLiteral("The value of \"%1\" goes on after its closing quote.").arg(key));
        } else {
            // An unquoted value ends at the next ";" and is trimmed, so it can never hold a ";".
            const qsizetype end = semi < 0 ? n : semi;
            value = trimBlanks(Text.mid(i, end - i));
            i = end;
        }
        // Repeated keys are all kept; Value later picks the last of them.
        entries.append({key, value});
    }
    Result = TConnectionString(entries);
    return true;
}

// Keeps the entry order. A value needing quotes gets double quotes with inner double quotes
// doubled: a value a"b;c is written as Key="a""b;c", which Parse reads back to the same value.
QString TConnectionString::Build() const {
    QStringList parts;
    for (const auto& [key, value] : entries_) {
        if (!needsQuotes(value)) {
            parts << key + u'=' + value;
        } else {
            QString quoted = value;
            quoted.replace(QStringLiteral("\""), QStringLiteral("\"\""));
            parts << key + QStringLiteral("=\"") + quoted + u'"';
        }
    }
    return parts.join(u';');
}

// True when any spelling of the setting appears, in any case, even with an empty value.
bool TConnectionString::Has(const QString& Key) const {
    const QStringList keys = synonyms(Key);
    for (const auto& entry : entries_)
        if (keys.contains(entry.first, Qt::CaseInsensitive)) return true;
    return false;
}

// Scans from the end so that the last entry wins: "UID=a;User ID=b" gives "b" for Value("uid").
QString TConnectionString::Value(const QString& Key) const {
    const QStringList keys = synonyms(Key);
    for (auto it = entries_.crbegin(); it != entries_.crend(); ++it)
        if (keys.contains(it->first, Qt::CaseInsensitive)) return it->second;
    return {};
}

namespace {

// The SQL Server form, which the PostgreSQL form shares but for its provider.
QString serverForm(const QString& Provider, const QString& Password, const QString& Login, const QString& Database,
                   const QString& Server) {
    // A fixed entry order, so the same arguments always build the same text.
    return TConnectionString({{kProvider, Provider},
                              {QStringLiteral("Password"), Password},
                              {QStringLiteral("Persist Security Info"), QStringLiteral("True")},
                              {QStringLiteral("User ID"), Login},
                              {QStringLiteral("Initial Catalog"), Database},
                              {QStringLiteral("Data Source"), Server}})
        .Build();
}

} // namespace

QString TConnectionString::SqlServer(const QString& Password, const QString& Login, const QString& Database,
                                     const QString& Server) {
    return serverForm(QStringLiteral("SQLOLEDB"), Password, Login, Database, Server);
}

QString TConnectionString::PostgreSql(const QString& Password, const QString& Login, const QString& Database,
                                      const QString& Server) {
    return serverForm(QStringLiteral("PostgreSQL"), Password, Login, Database, Server);
}

QString TConnectionString::Odbc(const QString& DataSource, const QString& Login, const QString& Password) {
    // Login and password are added only when non-empty; the password is stored under PWD, which
    // Value still finds by "Password".
    TEntries entries = {{kProvider, QStringLiteral("MSDASQL")}, {QStringLiteral("Data Source"), DataSource}};
    if (!Login.isEmpty()) entries.append({QStringLiteral("User ID"), Login});
    if (!Password.isEmpty()) entries.append({QStringLiteral("PWD"), Password});
    return TConnectionString(entries).Build();
}

QString TConnectionString::Sqlite(const QString& Path) {
    return TConnectionString({{kProvider, QStringLiteral("SQLite")}, {QStringLiteral("Data Source"), Path}}).Build();
}

// Trims blanks and ignores case; the MSDAORA names are handled by the ODBC path too.
TDbProvider TConnectionString::ProviderKind(const QString& Provider) {
    const QString p = trimBlanks(Provider).toUpper();
    if (p == QLatin1String("SQLOLEDB") || p == QLatin1String("SQLOLEDB.1")) return TDbProvider::SqlServer;
    if (p == QLatin1String("MSDASQL") || p == QLatin1String("MSDASQL.1") || p == QLatin1String("MSDAORA") ||
        p == QLatin1String("MSDAORA.1"))
        return TDbProvider::Odbc;
    if (p == QLatin1String("POSTGRESQL")) return TDbProvider::PostgreSql;
    if (p == QLatin1String("SQLITE")) return TDbProvider::Sqlite;
    return TDbProvider::Unknown;
}

bool TConnectionString::ToDriver(const QString& Provider, const QString& ConnectionString,
                                 const QString& DefaultDatabase, int LoginTimeout, bool CreateMissing,
                                 TDriverSettings& Out, QString* Error) {
    TConnectionString cs;
    if (!Parse(ConnectionString, cs, Error)) return false;
    // A Provider entry in the string wins even when it is empty; the empty name is then reported
    // as not supported.
    const QString provider = cs.Has(kProvider) ? cs.Value(kProvider) : Provider;
    // A timeout of zero or below means 15 seconds.
    const int timeout = LoginTimeout > 0 ? LoginTimeout : 15;
    // Out is reset so that no field set by an earlier call survives, even when a builder then
    // fails.
    Out = TDriverSettings();
    switch (ProviderKind(provider)) {
        case TDbProvider::SqlServer: return sqlServerDriver(cs, DefaultDatabase, timeout, Out, Error);
        case TDbProvider::Odbc: return odbcDriver(cs, timeout, Out, Error);
        case TDbProvider::PostgreSql: return postgreSqlDriver(cs, DefaultDatabase, timeout, Out, Error);
        case TDbProvider::Sqlite: return sqliteDriver(cs, timeout, CreateMissing, Out, Error);
        case TDbProvider::Unknown: break;
    }
    return fail(Error, QStringLiteral("The provider \"%1\" is not supported.").arg(provider));
}
