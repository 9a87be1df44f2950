// The named database connections of HV_DBList, local (record type 0) and
// remote (record type 1). The connection string and the default database are
// stored enciphered; this class enciphers on save and deciphers on read, so
// that a window and halvard store the same form.
#pragma once

#include "AdminError.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class TDbConnection;

struct TConnectionRecord {
    int RecType = 0;
    QString RecName;
    QString LinkStr; // plain connection string
    QString DefDB;   // plain default database
    QString DBType, DBRealType, DBVersion;
};

// A connection that tasks still name is not deleted: they would fail at
// every run until it is back. Tasks() lets a front end word it its own way.
class TConnectionInUse : public TAdminError {
public:
    TConnectionInUse(int RecType, const QString& Name, const QStringList& Tasks);
    QStringList Tasks() const { return tasks_; }
    // Task names quoted and joined for a message.
    static QString Quoted(const QStringList& Tasks);

private:
    QStringList tasks_;
};

class TConnectionRecords {
public:
    explicit TConnectionRecords(TDbConnection& Admin) : admin_(Admin) {}

    // The records of one kind in stored order, without their connection
    // string and default database (a damaged value does not hide the list).
    QList<TConnectionRecord> List(int RecType) const;
    std::optional<TConnectionRecord> Read(int RecType, const QString& Name) const;
    bool Exists(int RecType, const QString& Name) const;

    enum class TSaved { Added, Changed };
    // Adds the record, or replaces the one of the same kind and name, in one
    // transaction. Raises TAdminError for a value that holds a control
    // character (a password excepted) or cannot be enciphered, and TDbError
    // when the statement fails (nothing is then changed).
    TSaved Save(const TConnectionRecord& Record) const;
    // Raises TConnectionInUse when tasks name the connection, unless Force.
    void CheckDeletable(int RecType, const QString& Name, bool Force = false) const;
    // Checks as CheckDeletable, then deletes, in one transaction. False when
    // there was no such record.
    bool Delete(int RecType, const QString& Name, bool Force = false) const;
    // The names of the tasks that name the connection as their local (type 0)
    // or remote (type 1) database, in task order.
    QStringList TasksNaming(int RecType, const QString& Name) const;

    // A connection string with its password values hidden, for showing.
    static QString MaskedConnectionString(const QString& Text);

private:
    TDbConnection& admin_;
};
