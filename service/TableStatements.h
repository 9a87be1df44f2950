// The SQL texts of a table task: the field list, the source statement, the
// key conditions and the destination and write-back statements. Values never
// become text: key values and the organisation code are parameters.
#pragma once

#include "db/DbQuery.h"

#include <QList>
#include <QString>
#include <QVariant>

class SqlDialect;

// One column pair of a task, with the names as the statements write them.
struct TFieldEntry {
    QString SrcName;   // source brackets around FldFrom, upper-cased
    QString DestName;  // destination brackets around FldTo, upper-cased
    QChar Type;        // FldType upper-cased: C D I F T P X
    bool Key = false;  // AsIndex = 1

    // DestName without the characters that are not ASCII letters, digits or "_".
    QString ParamName() const { return Stripped(DestName); }
    // The name of the source row's column that holds the value.
    QString SourceColumn() const { return Stripped(SrcName); }
    // Keys of these types can be compared; T, P and X keys cannot.
    bool ComparableKey() const;

    static QString Stripped(const QString& Name);
};

// A value of a source row, ready to be bound.
struct TRowValue {
    QVariant Value;  // invalid or null for NULL
    TDbType Type = TDbType::String;
    bool IsNull = true;
    bool IsBoolean = false;  // the source column is boolean
};

// Text with the parameter values it needs.
struct TBoundSql {
    QString Text;
    QList<QPair<QString, TRowValue>> Params;

    void BindTo(TDbQuery& Query) const;
};

// The organisation condition's inputs.
struct TOrgFilter {
    int Mode = 0;          // OrgIDOp; only 1 to 4 add a condition
    QString Column;        // OrgIDFld, as stored
    QString Code;          // the verified local organisation code
    QString Table;         // organisation table
    QString CodeColumn;    // its code column
    QString UpColumn;      // its superior code column
};

class TTableStatements {
public:
    TTableStatements(QList<TFieldEntry> Fields, QString SrcName, QString DestName, const SqlDialect& Source,
                     const SqlDialect& Dest);

    const QList<TFieldEntry>& Fields() const { return fields_; }
    // True when at least one key column can be compared.
    bool HasUsableKey() const;

    // Mode 3 selects only the key columns.
    TBoundSql SourceSelect(bool KeysOnly, const TOrgFilter* Org) const;
    // The condition that finds the rows with the key of Row (values in field
    // list order), on the destination's or the source's column names.
    TBoundSql DestKeyCondition(const QList<TRowValue>& Row) const { return keyCondition(Row, true); }
    TBoundSql SourceKeyCondition(const QList<TRowValue>& Row) const { return keyCondition(Row, false); }

    TBoundSql Count(const QList<TRowValue>& Row) const;
    TBoundSql Insert(const QList<TRowValue>& Row, bool IdentityInsert) const;
    // Empty text when no column but keys is mapped: there is nothing to set.
    TBoundSql Update(const QList<TRowValue>& Row) const;
    // "DELETE FROM " (mode 1) or "Delete FROM " (mode 3) + the key condition.
    TBoundSql Delete(const QList<TRowValue>& Row, const QString& Verb) const;
    QString DeleteAll() const { return QStringLiteral("DELETE FROM ") + destTable_; }
    TBoundSql UpdateSource(const QList<TRowValue>& Row, const QString& Assignments) const;
    TBoundSql DeleteSource(const QList<TRowValue>& Row) const;

    static TBoundSql OrganisationCondition(const TOrgFilter& Org, const SqlDialect& Dialect);

private:
    TBoundSql keyCondition(const QList<TRowValue>& Row, bool Dest) const;

    QList<TFieldEntry> fields_;
    QString srcTable_;
    QString destTable_;
    const SqlDialect& source_;
    const SqlDialect& dest_;
};
