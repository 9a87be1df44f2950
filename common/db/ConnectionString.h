// Connection strings: the one place that builds and parses them and turns
// them into the settings of a Qt SQL driver.
//
// A string is a list of "Key=Value" entries joined by ";". Keys compare
// without regard to case and the last entry of a key wins. A value that holds
// ";", a quote or blanks at either end is written between double quotes (a
// double quote inside doubled); every other value is written as it is, so a
// string without such values is exactly the plain concatenation. Parsing
// accepts values in double or single quotes and trims blanks and line breaks
// around keys and unquoted values.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

enum class TDbProvider { Unknown, SqlServer, Odbc, PostgreSql, Sqlite };

// What QSqlDatabase needs to open a connection.
struct TDriverSettings {
    TDbProvider Kind = TDbProvider::Unknown;
    QString Driver; // "QODBC", "QPSQL" or "QSQLITE"
    QString DatabaseName;
    QString HostName;
    int Port = -1;
    QString UserName;
    QString Password;
    QString ConnectOptions;
    QString SqliteFile; // SQLite: the plain path of the database file
    // SQL Server: a named instance without a port. Its port is asked of the
    // server's browser service when connecting and added as ";PORT=n".
    QString InstanceHost;
    QString InstanceName;

    bool operator==(const TDriverSettings&) const = default;
};

class TConnectionString {
public:
    using TEntries = QList<QPair<QString, QString>>;

    TConnectionString() = default;
    explicit TConnectionString(TEntries Entries) : entries_(std::move(Entries)) {}

    // False, with the reason in Error, for an unterminated quote or an entry
    // without "=".
    static bool Parse(const QString& Text, TConnectionString& Result, QString* Error = nullptr);
    QString Build() const;

    const TEntries& Entries() const { return entries_; }
    bool Has(const QString& Key) const;
    // The value of the last entry of Key (or of one of its synonyms: "User ID"
    // and "UID", "Password" and "PWD", "Data Source" and "Server", "Initial
    // Catalog" and "Database"); empty when there is none.
    QString Value(const QString& Key) const;
    bool operator==(const TConnectionString&) const = default;

    // The stored forms.
    static QString SqlServer(const QString& Password, const QString& Login, const QString& Database,
                             const QString& Server);
    static QString PostgreSql(const QString& Password, const QString& Login, const QString& Database,
                              const QString& Server);
    static QString Odbc(const QString& DataSource, const QString& Login, const QString& Password);
    static QString Sqlite(const QString& Path);

    static TDbProvider ProviderKind(const QString& Provider);

    // The Qt driver settings for a connection whose provider is Provider
    // (a Provider entry in the string wins), bounded by LoginTimeout seconds.
    // An SQLite file that does not exist is an error unless CreateMissing.
    // False with the reason in Error when the string cannot be used.
    static bool ToDriver(const QString& Provider, const QString& ConnectionString, const QString& DefaultDatabase,
                         int LoginTimeout, bool CreateMissing, TDriverSettings& Out, QString* Error = nullptr);

private:
    TEntries entries_;
};
