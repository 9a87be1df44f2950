// A statement on a connection: its text with ":Name" parameters, typed
// parameter values, and the rows it returns, walked forward; a step back or
// a sort reads the rest of them into memory first.
#pragma once

#include "ConnectionString.h"
#include "DbError.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class TDbConnection;
class TNativeStatement;

// The types a parameter is bound with; a NULL keeps its type.
enum class TDbType { String, Integer, LargeInt, Float, DateTime, Memo, Blob, Boolean };

class TDbQuery {
public:
    explicit TDbQuery(TDbConnection* Connection = nullptr);
    virtual ~TDbQuery();
    TDbQuery(const TDbQuery&) = delete;
    TDbQuery& operator=(const TDbQuery&) = delete;

    // Binds the query to another connection; closes it first.
    void SetConnection(TDbConnection* Connection);
    TDbConnection* Connection() const { return connection_; }

    // The text; lines are joined with CR LF. Parameters are kept.
    void SetSql(const QString& Text);
    void SetSql(const QStringList& Lines);
    QString Sql() const { return sql_; }

    // ---- parameters, by name without the colon, compared without regard to case
    void SetParam(const QString& Name, TDbType Type, const QVariant& Value);
    void ParamString(const QString& Name, const QString& Value) { SetParam(Name, TDbType::String, Value); }
    void ParamInteger(const QString& Name, int Value) { SetParam(Name, TDbType::Integer, Value); }
    void ParamLargeInt(const QString& Name, qint64 Value) { SetParam(Name, TDbType::LargeInt, Value); }
    void ParamFloat(const QString& Name, double Value) { SetParam(Name, TDbType::Float, Value); }
    void ParamDateTime(const QString& Name, const QDateTime& Value) { SetParam(Name, TDbType::DateTime, Value); }
    void ParamMemo(const QString& Name, const QString& Value) { SetParam(Name, TDbType::Memo, Value); }
    void ParamBlob(const QString& Name, const QByteArray& Value) { SetParam(Name, TDbType::Blob, Value); }
    void ParamNull(const QString& Name, TDbType Type) { SetParam(Name, Type, QVariant()); }
    void ClearParams() {
        params_.clear();
        inOrder_.clear();
    }
    // Values for a text whose placeholders each appear once, bound by
    // position in the order the placeholders appear: a statement of many
    // rows carries thousands, and needs no lookup by name. SetParam and
    // ClearParams drop them.
    void SetParamsInOrder(const QList<QPair<TDbType, QVariant>>& Values);
    // The same without copying the values.
    void SetParamsInOrder(QList<QPair<TDbType, QVariant>>&& Values);
    // The ":Name" parameters of the text, in order of first use.
    QStringList ParamNames() const { return Placeholders(sql_); }
    // The ":Name" placeholders of Text as Qt finds them.
    static QStringList Placeholders(const QString& Text);

    // ---- running; both raise TDbError with the database's message
    // Runs a statement that returns rows and stands on the first row.
    void Open();
    // Runs a statement that returns no rows.
    void ExecSql();
    // Runs the text, a statement that returns no rows, once for each list of
    // values in order, and gives the rows each run changed. On PostgreSQL,
    // inside a transaction, the runs go to the server together, each with
    // its own outcome; the first failure raises TDbError.
    QList<int> ExecSqlEach(const QList<QList<QPair<TDbType, QVariant>>>& Runs);
    // Ends the rows; a prepared statement is kept, so the same text runs
    // again without being prepared anew.
    void Close();
    // Closes and forgets the prepared statement too (the connection closes).
    void Release();
    bool IsActive() const { return active_; }
    int RowsAffected() const { return rowsAffected_; }
    // Statements without parameters are run directly unless this is on; on,
    // every text is prepared and a text of several statements is refused.
    void SetAlwaysPrepare(bool On) { alwaysPrepare_ = On; }

    // ---- rows
    bool Eof() const { return !onRow_; }
    // True when the rows are empty, or a step back was asked for on the
    // first row.
    bool Bof() const { return buffered_ ? bof_ || rows_.isEmpty() : !onRow_ && rowNumber_ == 0; }
    void Next();
    // One row back; on the first row it stays there and Bof() turns true.
    // From the end it goes to the last row.
    void Prior();
    // Back to the first row; a moved walk that is not held in memory runs
    // the statement again.
    void First();
    // Orders the rows on the client by "Field", "Field ASC" or "Field DESC"
    // (text without regard to case, NULL first) and stands on the first
    // row; equal rows keep their order. An unknown field raises TDbError.
    void Sort(const QString& Order);

    // ---- fields of the current row, by name without regard to case;
    // an unknown name or a value of the wrong kind raises TDbError
    int FieldCount() const { return record_.count(); }
    QString FieldName(int Index) const { return record_.fieldName(Index); }
    bool HasField(const QString& Name) const { return fieldIndex(Name) >= 0; }
    QVariant FieldValue(const QString& Name) const;
    bool FieldIsNull(const QString& Name) const;
    QString FieldAsString(const QString& Name) const;
    // A value of a field as FieldAsString gives it.
    static QString ValueAsString(const QVariant& Value);
    // Exact only: a fraction or a value out of range raises TDbError.
    qint64 FieldAsInteger(const QString& Name) const;
    // A number given as text (exact numerics) must fit a double exactly.
    double FieldAsFloat(const QString& Name) const;
    QDateTime FieldAsDateTime(const QString& Name) const;
    bool FieldAsBoolean(const QString& Name) const;
    // The whole content as bytes (text as UTF-8).
    QByteArray FieldAsBytes(const QString& Name) const;
    bool FieldIsBoolean(const QString& Name) const;

    // True when Text is a date, or a date and time, in an ISO form (blank or
    // "T", any fraction of a second, "Z" or an offset).
    static bool IsDateTimeText(const QString& Text);

    TDbErrorInfo LastError() const { return lastError_; }

protected:
    // Runs Text with Values bound by placeholder name (":Name" as written);
    // Outputs names the ones bound as output parameters.
    void run(const QString& Text, const QHash<QString, QVariant>& Values, bool Rows, const QStringList& Outputs = {});
    // Moves to the next result set of the statement; false when there is none.
    bool nextResultSet();
    [[noreturn]] void raise(const TDbErrorInfo& Error);
    QSqlQuery& qtQuery() { return query_; }
    // Moves to the next row of the current result set.
    void readRow(bool FinishAtEnd = false);
    QHash<QString, QVariant> boundValues() const;

private:
    friend class TDbConnection;
    void detach() {
        Release();
        connection_ = nullptr;
    }
    void newQuery();
    // Reads every row into rows_, standing on the row it stood on.
    void holdRows();
    void showHeldRow();
    int fieldIndex(const QString& Name) const;
    void forgetFieldNames() const;
    int requireField(const QString& Name) const;
    TDbErrorInfo statementError() const;
    bool viaOdbc() const;
    // The native statement of the connection's kind (SqlDialect::NativeStatement),
    // made once per connection and kind; null when the kind has none.
    TNativeStatement* nativeStatement();
    // Runs Call, a step of the native statement; its failure is raised as
    // the query's own (the statement released).
    template <typename F> auto onNative(F Call);
    // Prepares Text on the native statement unless it already is, and binds
    // the values in order; false when the connection has no native statement
    // (or, with Rows, one that reads no rows): Qt's driver runs it then.
    bool prepareNative(const QString& Text, bool Rows);
    // Runs a statement with values in order on the native statement, as Qt's
    // driver would (the same conversions, codes and messages), without Qt's
    // per-value cost; false when the connection has none.
    bool execNative(const QString& Text);
    // Runs a statement that returns rows the same way and stands on its first
    // row; the rows are then read as Qt's driver reads them (the same field
    // types and values). False when the connection has no such statement.
    bool openNative(const QString& Text);
    // Every placeholder of Text, also one used again.
    static qsizetype placeholderCount(const QString& Text);
    // Raises TDbError unless the values in order are one per placeholder.
    void requireValues(qsizetype Placeholders);
    // Steps to the next row of the native statement into nativeValues_.
    void readNativeRow();
    // The current row's values are in nativeValues_, record_ holds the fields
    // only: a value read from a record is a copy of its whole field.
    bool valuesApart() const { return nativeRows_ && !buffered_; }
    QSqlRecord currentRecord() const;
    // The runs of ExecSqlEach together on the native statement; false when
    // they cannot go so.
    bool runTogether(const QList<QList<QPair<TDbType, QVariant>>>& Runs, QList<int>& Affected);

    TDbConnection* connection_ = nullptr;
    QString sql_;
    QHash<QString, QVariant> params_; // by lower-case name
    QList<QVariant> inOrder_;         // by position, when given so
    qsizetype preparedCount_ = 0;     // placeholders of the prepared text
    QSqlQuery query_;
    bool qtQuery_ = false;  // query_ holds a query of Qt's driver
    // Lets go of the query of Qt's driver, if there is one.
    void dropQtQuery();
    QString lastText_;
    // The last text found to hold one statement: a statement run batch
    // after batch is not scanned again.
    QString oneStatement_;
    QString preparedText_;  // the text query_ is prepared with; empty when none
    std::unique_ptr<TNativeStatement> native_;
    bool nativeAsked_ = false;            // native_ was asked of the dialect
    TDbProvider nativeFor_ = TDbProvider::Unknown; // the provider it was asked for
    QString nativeText_;                  // the text native_ is prepared with; empty when none
    qsizetype nativeCount_ = 0;           // placeholders of nativeText_
    bool nativeRows_ = false;             // the current rows come from native_
    QList<QVariant> nativeValues_;        // the current row's values when valuesApart()
    QHash<QString, QVariant> lastValues_;
    QSqlRecord record_;
    // The names of record_'s fields, read once per result, so that a lookup by name copies none.
    mutable QStringList fieldNames_;
    // Whether each field holds booleans, read with the names.
    mutable QList<bool> fieldBooleans_;
    // Names as they were asked for, with their index: rows are read field by field, by name.
    mutable QHash<QString, int> fieldIndexes_;
    // The same name objects, asked for row after row in turn, are found by
    // identity without hashing their text. Each entry holds its text, so its
    // buffer cannot be reused for another text.
    mutable QList<QPair<QString, int>> namesAsked_;
    mutable qsizetype nextAsked_ = 0;
    bool active_ = false;
    bool alwaysPrepare_ = false;
    bool onRow_ = false;
    int rowNumber_ = 0;
    // The rows held in memory once a step back or a sort needed them.
    bool buffered_ = false;
    bool bof_ = false;
    QList<QSqlRecord> rows_;
    qsizetype heldRow_ = 0;
    int rowsAffected_ = -1;
    TDbErrorInfo lastError_;
};
