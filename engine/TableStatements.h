// The SQL texts of a table task: the field list, the source statement, the
// key conditions and the destination and write-back statements. Values never
// become text: key values and the organisation code are parameters, named by
// their position in the statement, never after a column.
#pragma once

#include "db/DbQuery.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class SqlDialect;

// One column pair of a task, with the names as the statements write them.
struct TFieldEntry {
    QString SrcName;   // source brackets around FldFrom, upper-cased
    QString DestName;  // destination brackets around FldTo, upper-cased
    QChar Type;        // FldType upper-cased: C D I F T P X
    bool Key = false;  // AsIndex = 1

    // The name of the source row's column that holds the value.
    QString SourceColumn() const;
    // Keys of these types can be compared; T, P and X keys cannot.
    bool ComparableKey() const;
};

// The source names (FldFrom) of the key columns, as a write-back names them.
QStringList KeySourceColumns(const QList<TFieldEntry>& Fields);

// A value of a source row, ready to be bound.
struct TRowValue {
    QVariant Value;  // invalid or null for NULL
    TDbType Type = TDbType::String;
    bool IsNull = true;
    bool IsBoolean = false;  // the source column is boolean
    bool Read = false;       // selected and read from the source row
    // Where the source compares a fingerprint of the column (SqlDialect::
    // Fingerprint), the one read with the value.
    QVariant Fingerprint;
};

// A row of the source as the engine read it.
struct TSourceRow {
    QList<TRowValue> Values;  // in field list order; unselected columns stay NULL
    // The key values as read, for the run log; none where one could not be read.
    std::vector<std::optional<QVariant>> KeyValues;
    QString Problem;          // why the row cannot be copied exactly
};

// Text with the parameter values it needs.
struct TBoundSql {
    QString Text;
    QList<QPair<QString, TRowValue>> Params;

    // Adds V as the next parameter; returns its placeholder (":P1", ":P2"...).
    QString Add(const TRowValue& V);
    // The placeholder of the Nth parameter (from 1) as Add names it.
    static const QString& Placeholder(qsizetype N);
    // Texts built by Add alone, each placeholder once and in order, are
    // bound by position (statements of many rows carry thousands); a named
    // parameter used more than once turns it off.
    bool InOrder = true;

    void BindTo(TDbQuery& Query) const;
    // The values as BindTo binds them in order.
    QList<QPair<TDbType, QVariant>> InOrderValues() const;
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

// The texts of one kind of statement of many rows, by row count: batch after
// batch the count, and so the text, is mostly the same. The last two are kept
// (the full-sized statement and a shorter one).
class TStatementTexts {
public:
    const QString& Text(qsizetype Rows, const std::function<QString(qsizetype)>& Build);

private:
    std::array<std::pair<qsizetype, QString>, 2> texts_{{{-1, {}}, {-1, {}}}};
};

class TTableStatements {
public:
    TTableStatements(QList<TFieldEntry> Fields, QString SrcName, QString DestName, const SqlDialect& Source,
                     const SqlDialect& Dest);
    const SqlDialect& SourceDialect() const { return source_; }
    const SqlDialect& DestDialect() const { return dest_; }

    const QList<TFieldEntry>& Fields() const { return fields_; }
    // True when at least one key column can be compared.
    bool HasUsableKey() const;
    // The name under which the source select returns the fingerprint of the
    // Nth field (from 0); empty when the value itself is compared.
    QString FingerprintName(qsizetype Field) const;
    // One row, column cnt: the source rows the select leaves for a NULL in a
    // key column.
    TBoundSql NullKeyCount(const TOrgFilter* Org) const;

    // Mode 3 selects only the key columns. With Batch > 0 (a source read a
    // batch at a time) at most Batch rows come, in the order of their key and
    // row id (the column RowId, selected as HVROWID; none when empty), and
    // only those after After (the key values and the row id as read, in field
    // order) unless it is empty.
    TBoundSql SourceSelect(bool KeysOnly, const TOrgFilter* Org, qsizetype Batch = 0,
                           const QList<TRowValue>& After = {}, const QString& RowId = {}) const;
    // The condition that finds the rows with the key of Row (values in field
    // list order), on the destination's column names.
    TBoundSql DestKeyCondition(const QList<TRowValue>& Row) const;
    // The condition that finds the source row as it was read: its key and
    // every other value that was read, so that a row changed since, or
    // another row of the same key, is not touched.
    TBoundSql SourceRowCondition(const QList<TRowValue>& Row) const;

    TBoundSql Count(const QList<TRowValue>& Row) const;
    TBoundSql Insert(const QList<TRowValue>& Row, bool IdentityInsert) const;

    // ---- several rows in one statement (no identity insert)
    // The key columns that find a destination row: the comparable keys.
    QList<qsizetype> KeyColumns() const;
    // The destination rows whose key is that of one of Rows: their key
    // columns, as HVK1, HVK2... in the order of KeyColumns().
    TBoundSql ExistingKeys(const std::vector<const QList<TRowValue>*>& Rows) const;
    // One INSERT of every row of Rows.
    TBoundSql InsertRows(const std::vector<const QList<TRowValue>*>& Rows) const;
    // Empty text when no column but keys is mapped: there is nothing to set.
    TBoundSql Update(const QList<TRowValue>& Row) const;
    // "DELETE FROM " (mode 1) or "Delete FROM " (mode 3) + the key condition.
    TBoundSql Delete(const QList<TRowValue>& Row, const QString& Verb) const;
    QString DeleteAll() const { return QStringLiteral("DELETE FROM ") + destTable_; }
    TBoundSql UpdateSource(const QList<TRowValue>& Row, const QString& Assignments) const;
    TBoundSql DeleteSource(const QList<TRowValue>& Row) const;

    static TBoundSql OrganisationCondition(const TOrgFilter& Org, const SqlDialect& Dialect);

private:
    // The key columns and the row id of the source as "(K1, K2, R)", named
    // by the table: the select list names a date-time key's text after the column.
    QString sourceKeyList(const QString& RowId) const;
    // "INSERT INTO " + the table + the column list + " VALUES".
    QString insertHead() const;
    // Appends "(" + a parameter per value + ")" to Sql.
    static void addValues(TBoundSql& Sql, const QList<TRowValue>& Row);
    // Appends "(" + Count placeholders from the First + ")" to Text.
    static void addRowPlaceholders(QString& Text, qsizetype First, qsizetype Count);
    // Adds the values of Rows, of Columns only unless empty, as parameters in order.
    static void addRowValues(TBoundSql& Sql, const std::vector<const QList<TRowValue>*>& Rows,
                             const QList<qsizetype>& Columns);
    // Appends the destination key condition of Row to Sql.
    void addDestKey(TBoundSql& Sql, const QList<TRowValue>& Row) const;
    // Appends " AND " + the test of one value (NULL, a boolean literal or a
    // parameter) to Sql.
    static void addValueTest(TBoundSql& Sql, const QString& Column, const TFieldEntry& Field, const TRowValue& V,
                             const SqlDialect& Dialect);
    // Appends " AND " + the test that the source still holds V in the Nth field.
    void addSourceTest(TBoundSql& Sql, qsizetype Field, const TRowValue& V) const;
    // The select's WHERE: the organisation condition of Org, if any.
    void addOrganisation(TBoundSql& Sql, const TOrgFilter* Org) const;

    QList<TFieldEntry> fields_;
    QStringList fingerprints_;  // FingerprintName() by field
    QString srcTable_;
    QString destTable_;
    const SqlDialect& source_;
    const SqlDialect& dest_;
    mutable TStatementTexts insertTexts_, lookupTexts_;
};

// The write-back statements of a task, built once per pattern of the row
// (which values are NULL, which booleans true or false, which were read):
// rows of one pattern share the text, and give only their values, in the
// order the text binds them. UpdSrc 1 marks the row with UpdSrcStr, 2
// deletes it.
class TWriteBackTexts {
public:
    TWriteBackTexts(const TTableStatements& Statements, const QString& UpdSrc, const QString& UpdSrcStr);
    // The number of Row's pattern: rows of one number share the text.
    int Pattern(const QList<TRowValue>& Row);
    const QString& Text(int Pattern) const { return patterns_[Pattern].Text; }
    // Appends Row's values as Statement(Row) binds them in order.
    void AddValues(int Pattern, const QList<TRowValue>& Row, QList<QPair<TDbType, QVariant>>& Values) const;
    // The statement of Row built on its own, as the run log shows it.
    TBoundSql Statement(const QList<TRowValue>& Row) const;

private:
    struct TPattern {
        QByteArray Key;           // one letter per field
        QString Text;
        QList<qsizetype> Bound;   // the fields whose values the text binds, in order
    };
    const TTableStatements& st_;
    QString updSrc_, updSrcStr_;
    QByteArray key_;              // the last row's pattern, kept to spare an allocation per row
    QList<TPattern> patterns_;
    int last_ = -1;               // the pattern of the last row
    QHash<QByteArray, int> byKey_;
};
