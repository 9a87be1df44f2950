// Where the admin database is (the admin key, enciphered), opening it, and
// the rebuild of its tables: what the setup window and "halvard admin" share.
#pragma once

#include "HVCommon.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class TDbConnection;

class TAdminSetup {
public:
    explicit TAdminSetup(const THVCommon& Common) : common_(Common) {}

    // The stored location, deciphered; raises TAdminError when the store's
    // values cannot be read. With Unreadable, a damaged value reads as empty
    // and its name is listed there instead.
    TAdminLocation Location(QStringList* Unreadable = nullptr) const;
    // The owner that qualifies the admin tables (DBLogin), deciphered; Owner()
    // gives the type's default when none is stored.
    QString StoredOwner() const;
    QString Owner() const;
    static QString DefaultOwner(const QString& Type);

    // Enciphers and stores the location and owner as one write; raises
    // TAdminError (nothing changed) when a value cannot be stored.
    void Save(const TAdminLocation& Location, const QString& Owner) const;
    // Raises as Save would for a value that cannot be enciphered, storing nothing.
    static void CheckStorable(const TAdminLocation& Location, const QString& Owner);

    // What Set makes sure of before it stores a location.
    enum class TCheck {
        None,     // nothing: "halvard admin set" stores, "halvard admin rebuild" follows
        Opens,    // it opens and holds the admin tables
        Rebuild,  // its tables are rebuilt
    };
    // Stores Location and Owner only once Check passed, so that a location
    // that does not work never replaces one that does. Raises TAdminError;
    // nothing is stored then.
    void Set(const TAdminLocation& Location, const QString& Owner, TCheck Check) const;

    // Opens the stored admin database; raises TAdminError with the reason.
    // CreateMissing lets an SQLite admin database file be created.
    void Open(TDbConnection& Connection, bool CreateMissing = false) const;
    // Opens Location (an SQLite file is created) and drops and creates the
    // four admin tables in one transaction: a table that cannot be made
    // leaves the old tables as they were. Raises TAdminError.
    void Rebuild(const TAdminLocation& Location, const QString& Owner) const;

    // The question asked before a rebuild.
    static QString RebuildWarning();

private:
    // Opens Location, an SQLite file only when it is there; raises TAdminError.
    void openLocation(TDbConnection& Connection, const TAdminLocation& Location) const;
    void checkOpens(const TAdminLocation& Location) const;
    void rebuildTables(const TAdminLocation& Location, const QString& Owner) const;
    static QList<QPair<QString, QString>> storedValues(const TAdminLocation& Location, const QString& Owner);

    const THVCommon& common_;
};
