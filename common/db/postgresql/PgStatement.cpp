// PostgreSQL's native statement: prepared once per text on the handle of
// Qt's driver, run with each value formatted by Qt's driver as its own
// prepared statements do, without Qt's per-value binding. Statements that
// return rows stay with Qt's driver.
#include "db/DbConnection.h"
#include "db/DialectKinds.h"
#include "db/NativeStatement.h"
#include "PgLibrary.h"

#include <QSqlDriver>
#include <QSqlField>

#include <optional>
#include <vector>

namespace {

// The failure a statement's result reports, as Qt's driver reports it.
TDbErrorInfo postgreSqlFailure(const TPgLibrary& Pg, PGresult* Result, const char* Message) {
    const QString state = QString::fromLatin1(Pg.ResultErrorField(Result, PG_DIAG_SQLSTATE));
    const QString text = QString::fromUtf8(Message) + QStringLiteral("(%1)").arg(state);
    return {state.isEmpty() ? QStringLiteral("-1") : state, DbErrorDescription(text, true)};
}

// The handle of Qt's PostgreSQL driver on Connection; null when it has none.
pg_conn* pgHandle(TDbConnection& Connection) {
    if (Connection.ProviderKind() != TDbProvider::PostgreSql) return nullptr;
    const QVariant handle = Connection.Database().driver()->handle();
    if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
        return nullptr;
    return *static_cast<pg_conn* const*>(handle.constData());
}

class PgStatement : public TNativeStatement {
public:
    ~PgStatement() override { Release(); }
    bool ReadsRows() const override { return false; }
    bool RunsTogether() const override { return true; }
    bool Usable(TDbConnection& Connection) const override {
        return pgHandle(Connection) && TPgLibrary::Loaded();
    }
    void Prepare(TDbConnection& Connection, const QString& Text) override;
    void Bind(const QList<QVariant>& Values) override { values_ = &Values; }
    int Execute() override;
    bool ExecuteEach(qsizetype Count, const std::function<const QList<QVariant>&(qsizetype)>& ValuesOf,
                     QList<int>& Affected) override;
    bool Step() override { return false; }
    QSqlRecord Fields(bool) const override { return {}; }
    QVariant Value(int) const override { return {}; }
    int RowsAffected() const override { return rowsAffected_; }
    void Reset() override {}
    void Release() override;

private:
    // "EXECUTE" the prepared statement with the bound values.
    QByteArray execute() const;
    // The bound values as parameters of the prepared statement: bytes for a
    // bytea parameter as they are, other values as their text. False when
    // one is of a kind that only the "EXECUTE" text carries as Qt's driver
    // would (date-times: their zone).
    struct TPgParams;
    bool params(TPgParams& Params) const;
    // Runs the prepared statement once with the bound values; the result.
    pg_result* run();
    // The same, sent into a pipeline; false when it could not be sent.
    bool send();

    TDbConnection* connection_ = nullptr;
    const QList<QVariant>* values_ = nullptr;
    const TPgLibrary* pgApi_ = nullptr; // the libpq of Qt's driver, once a statement ran on it
    pg_conn* pg_ = nullptr;             // the connection statement_ is prepared on
    QByteArray statement_;              // the name of the prepared statement; empty when none
    QList<unsigned int> types_;         // the type of each parameter, as the server inferred it
    int rowsAffected_ = -1;
};

void PgStatement::Prepare(TDbConnection& Connection, const QString& Text) {
    connection_ = &Connection;
    pgApi_ = TPgLibrary::Loaded();
    pg_ = pgHandle(Connection);
    // Names of their own: Qt's driver names its statements otherwise.
    static QAtomicInteger<quint64> statements;
    const QByteArray name = "hvstmt_" + QByteArray::number(++statements);
    PGresult* result = pgApi_->Exec(pg_, ("PREPARE " + name + " AS " + PositionalText(Text, true).toUtf8()).constData());
    if (pgApi_->ResultStatus(result) != PGRES_COMMAND_OK) {
        const TDbErrorInfo failure = postgreSqlFailure(*pgApi_, result, pgApi_->ErrorMessage(pg_));
        pgApi_->Clear(result);
        throw TDbError(failure);
    }
    pgApi_->Clear(result);
    statement_ = name;
    types_.clear();
    PGresult* described = pgApi_->DescribePrepared(pg_, name.constData());
    if (pgApi_->ResultStatus(described) == PGRES_COMMAND_OK)
        for (int i = 0; i < pgApi_->NParams(described); ++i) types_ << pgApi_->ParamType(described, i);
    pgApi_->Clear(described);
}

void PgStatement::Release() {
    if (!statement_.isEmpty() && pgApi_->Status(pg_) == CONNECTION_OK)
        pgApi_->Clear(pgApi_->Exec(pg_, ("DEALLOCATE " + statement_).constData()));
    statement_.clear();
    types_.clear();
    values_ = nullptr;
}

struct PgStatement::TPgParams {
    std::vector<QByteArray> Texts; // what the values point into, besides the bound values
    std::vector<const char*> Values;
    std::vector<int> Lengths, Formats;
};

bool PgStatement::params(TPgParams& Params) const {
    constexpr unsigned int kBytea = 17;
    const QList<QVariant>& inOrder = *values_;
    if (types_.size() != inOrder.size()) return false;
    Params.Texts.reserve(size_t(inOrder.size()));
    QSqlField field;
    for (qsizetype i = 0; i < inOrder.size(); ++i) {
        const QVariant& value = inOrder[i];
        const char* data = nullptr;
        int length = 0, format = 0;
        const auto text = [&](QByteArray Text) {
            data = Params.Texts.emplace_back(std::move(Text)).constData();
            length = int(Params.Texts.back().size());
        };
        switch (BoundAsNull(value) ? QMetaType::UnknownType : value.typeId()) {
        case QMetaType::UnknownType: break; // NULL: no value at all
        case QMetaType::QString: text(static_cast<const QString*>(value.constData())->toUtf8()); break;
        case QMetaType::Bool: text(value.toBool() ? "true" : "false"); break;
        case QMetaType::Int:
        case QMetaType::LongLong: text(QByteArray::number(value.toLongLong())); break;
        case QMetaType::UInt:
        case QMetaType::ULongLong: text(QByteArray::number(value.toULongLong())); break;
        case QMetaType::QByteArray:
            if (types_[i] == kBytea) {
                // A large picture goes as it is, without a text of twice its size.
                const QByteArray* bytes = static_cast<const QByteArray*>(value.constData());
                data = bytes->constData();
                length = int(bytes->size());
                format = 1;
                break;
            }
            [[fallthrough]];
        case QMetaType::Double: {
            // The literal of Qt's driver, without its quotes ('NaN', '\x...').
            field.setMetaType(value.metaType());
            field.setValue(value);
            QString literal = connection_->Database().driver()->formatValue(field);
            if (literal.size() >= 2 && literal.startsWith(u'\'') && literal.endsWith(u'\''))
                literal = literal.mid(1, literal.size() - 2).replace(QStringLiteral("''"), QStringLiteral("'"));
            text(literal.toUtf8());
            break;
        }
        default: return false;
        }
        Params.Values.push_back(data);
        Params.Lengths.push_back(length);
        Params.Formats.push_back(format);
    }
    return true;
}

PGresult* PgStatement::run() {
    TPgParams params;
    if (!this->params(params)) return pgApi_->Exec(pg_, execute().constData());
    return pgApi_->ExecPrepared(pg_, statement_.constData(), int(params.Values.size()), params.Values.data(),
                                params.Lengths.data(), params.Formats.data(), 0);
}

bool PgStatement::send() {
    TPgParams params;
    if (!this->params(params))
        return pgApi_->SendQueryParams(pg_, execute().constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    return pgApi_->SendQueryPrepared(pg_, statement_.constData(), int(params.Values.size()), params.Values.data(),
                                     params.Lengths.data(), params.Formats.data(), 0);
}

// As Qt's driver runs its prepared statements: each value a literal of its own.
QByteArray PgStatement::execute() const {
    const QSqlDriver* driver = connection_->Database().driver();
    QString values;
    QSqlField field;
    for (const QVariant& value : *values_) {
        field.setMetaType(value.metaType());
        if (BoundAsNull(value))
            field.clear();
        else
            field.setValue(value);
        if (!values.isEmpty()) values += QLatin1StringView(", ");
        values += driver->formatValue(field);
    }
    QByteArray execute = "EXECUTE " + statement_;
    if (!values.isEmpty()) execute += " (" + values.toUtf8() + ')';
    return execute;
}

int PgStatement::Execute() {
    PGresult* result = run();
    const ExecStatusType status = pgApi_->ResultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const TDbErrorInfo failure = postgreSqlFailure(*pgApi_, result, pgApi_->ErrorMessage(pg_));
        pgApi_->Clear(result);
        throw TDbError(failure);
    }
    rowsAffected_ = QByteArray(pgApi_->CmdTuples(result)).toInt();
    pgApi_->Clear(result);
    return rowsAffected_;
}

bool PgStatement::ExecuteEach(qsizetype Count, const std::function<const QList<QVariant>&(qsizetype)>& ValuesOf,
                              QList<int>& Affected) {
    // Only inside a transaction: outside one, a failure would also undo the
    // runs before it that share its sync.
    if (pgApi_->TransactionStatus(pg_) != PQTRANS_INTRANS || !pgApi_->EnterPipelineMode(pg_)) return false;
    // Results are read every so many runs, so neither side waits on a full buffer.
    constexpr qsizetype kRunsPerSync = 256;
    std::optional<TDbErrorInfo> failure;
    for (qsizetype first = 0; first < Count && !failure; first += kRunsPerSync) {
        const qsizetype end = std::min(Count, first + kRunsPerSync);
        qsizetype sent = first;
        for (; sent < end; ++sent) {
            Bind(ValuesOf(sent));
            if (!send()) break;
        }
        if (sent < end) failure = TDbErrorInfo{QStringLiteral("-1"), DbErrorDescription(QString::fromUtf8(pgApi_->ErrorMessage(pg_)), true)};
        pgApi_->PipelineSync(pg_);
        for (qsizetype i = first; i < sent; ++i) {
            PGresult* result = pgApi_->GetResult(pg_);
            const ExecStatusType status = pgApi_->ResultStatus(result);
            if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
                Affected << QByteArray(pgApi_->CmdTuples(result)).toInt();
            else if (!failure)
                failure = postgreSqlFailure(*pgApi_, result, pgApi_->ResultErrorMessage(result));
            pgApi_->Clear(result);
            // Each run's results end with none.
            while (PGresult* more = pgApi_->GetResult(pg_)) pgApi_->Clear(more);
        }
        // Up to the sync.
        while (PGresult* result = pgApi_->GetResult(pg_)) {
            const bool sync = pgApi_->ResultStatus(result) == PGRES_PIPELINE_SYNC;
            pgApi_->Clear(result);
            if (sync) break;
        }
    }
    pgApi_->ExitPipelineMode(pg_);
    if (failure) throw TDbError(*failure);
    rowsAffected_ = Affected.isEmpty() ? -1 : Affected.last();
    return true;
}

} // namespace

std::unique_ptr<TNativeStatement> MakePgStatement() { return std::make_unique<PgStatement>(); }
