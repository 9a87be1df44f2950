#include "DbQuery.h"

#include "DbConnection.h"
#include "postgresql/PgLibrary.h"
#include "SqlDialect.h"
#include "odbc/OdbcDiagnostics.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlResult>

#include <sqlite3.h>

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// The order of two values of a column of Type for a client-side sort: NULL
// first, numbers by value (also when the driver hands them over as text),
// text without regard to case.
int compareValues(const QVariant& A, const QVariant& B, QMetaType Type) {
    if (A.isNull() || B.isNull()) return int(!A.isNull()) - int(!B.isNull());
    switch (Type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        bool okA = false, okB = false;
        const qint64 a = A.toLongLong(&okA), b = B.toLongLong(&okB);
        if (okA && okB) return a < b ? -1 : (b < a ? 1 : 0);
        [[fallthrough]];
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double a = A.toDouble(), b = B.toDouble();
        return a < b ? -1 : (b < a ? 1 : 0);
    }
    default: break;
    }
    if (A.metaType().id() == QMetaType::QString && B.metaType().id() == QMetaType::QString)
        return A.toString().compare(B.toString(), Qt::CaseInsensitive);
    const QPartialOrdering order = QVariant::compare(A, B);
    return order == QPartialOrdering::Less ? -1 : (order == QPartialOrdering::Greater ? 1 : 0);
}

bool isNameChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

} // namespace

namespace {

// Calls Found with each ":Name" placeholder of Text as Qt finds them: outside
// quotes, not after another colon (a PostgreSQL cast).
template <typename F> void scanPlaceholders(const QString& text, F Found) {
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == u'\'' || c == u'"' || c == u'`') {
            quote = c;
        } else if (c == u':' && (i == 0 || text.at(i - 1) != u':') && i + 1 < text.size() &&
                   isNameChar(text.at(i + 1))) {
            qsizetype end = i + 1;
            while (end < text.size() && isNameChar(text.at(end))) ++end;
            Found(QStringView(text).mid(i + 1, end - i - 1));
            i = end - 1;
        }
    }
}

} // namespace

// In order of first use.
QStringList TDbQuery::Placeholders(const QString& text) {
    QStringList names;
    // A statement over many rows has thousands of names: no list search.
    QSet<QString> seen;
    scanPlaceholders(text, [&](QStringView found) {
        const QString name = found.toString();
        if (seen.contains(name)) return;
        seen.insert(name);
        names << name;
    });
    return names;
}

namespace {

// True when Text holds a ";" that ends one statement before another: some
// servers run every statement of a text, even one given to prepare.
bool severalStatements(const QString& text) {
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u';' && !QStringView(text).mid(i + 1).trimmed().isEmpty()) {
            return true;
        }
    }
    return false;
}

QVariant typedValue(TDbType type, QVariant value) {
    QMetaType meta;
    switch (type) {
        case TDbType::String:
        case TDbType::Memo: meta = QMetaType::fromType<QString>(); break;
        case TDbType::Integer: meta = QMetaType::fromType<int>(); break;
        case TDbType::LargeInt: meta = QMetaType::fromType<qlonglong>(); break;
        case TDbType::Float: meta = QMetaType::fromType<double>(); break;
        case TDbType::DateTime: meta = QMetaType::fromType<QDateTime>(); break;
        case TDbType::Blob: meta = QMetaType::fromType<QByteArray>(); break;
        case TDbType::Boolean: meta = QMetaType::fromType<bool>(); break;
    }
    if (value.isNull()) return QVariant(meta);
    if (type == TDbType::Blob && value.metaType() == QMetaType::fromType<QString>()) return value.toString().toUtf8();
    if (!value.convert(meta))
        throw TDbError(QStringLiteral("-1"), QStringLiteral("The value cannot be given as a parameter of this type."));
    return value;
}

// PostgreSQL takes statements and values as C strings: a NUL would cut
// what is sent, so such a value is refused before anything goes.
bool holdsNul(const QVariant& Value) {
    return Value.typeId() == QMetaType::QString && static_cast<const QString*>(Value.constData())->contains(QChar(0));
}

const TDbErrorInfo kNulRefused{QStringLiteral("-1"), QStringLiteral("PostgreSQL text cannot hold a NUL byte; nothing was sent.")};

// A date-time as SQLite's own text form; other values as they are.
QVariant sqliteDate(const QVariant& value) {
    if (value.metaType().id() != QMetaType::QDateTime) return value;
    if (value.isNull()) return QVariant(QMetaType::fromType<QString>());
    const QDateTime dt = value.toDateTime();
    return dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime parseDateTime(const QString& text) {
    QString s = text.trimmed();
    if (s.size() > 10 && s.at(10) == u' ') s[10] = u'T';
    QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(s, Qt::ISODate);
        if (d.isValid()) dt = d.startOfDay();
    }
    if (dt.isValid() && dt.timeSpec() != Qt::LocalTime) dt = dt.toLocalTime();
    return dt;
}

// A decimal text without sign, leading zeros of the whole part and trailing
// zeros of the fraction, so that equal numbers give equal texts.
QString plainDecimal(QString text) {
    text = text.trimmed();
    if (text.startsWith(u'+') || text.startsWith(u'-')) text.remove(0, 1);
    if (text.contains(u'.')) {
        while (text.endsWith(u'0')) text.chop(1);
        if (text.endsWith(u'.')) text.chop(1);
    }
    while (text.size() > 1 && text.startsWith(u'0') && text.at(1) != u'.') text.remove(0, 1);
    return text;
}

// Whether the double read from Text carries every digit of it; texts with an
// exponent come from floating-point columns, which print exactly.
bool carriesExactly(const QString& text, double d) {
    static const QRegularExpression decimal(QStringLiteral("^\\s*[+-]?[0-9]*\\.?[0-9]*\\s*$"));
    if (!decimal.match(text).hasMatch()) return true;
    return plainDecimal(text) == plainDecimal(QString::number(d, 'f', QLocale::FloatingPointShortest));
}

TDbError badValue(const QString& name, const QString& kind) {
    return TDbError(QStringLiteral("-1"), QStringLiteral("The field %1 does not hold %2.").arg(name, kind));
}

} // namespace

TDbQuery::TDbQuery(TDbConnection* Connection) { SetConnection(Connection); }

TDbQuery::~TDbQuery() {
    Release();
    if (connection_) connection_->Detach(this);
}

void TDbQuery::SetConnection(TDbConnection* Connection) {
    Release();
    if (connection_) connection_->Detach(this);
    connection_ = Connection;
    if (connection_) connection_->Attach(this);
}

void TDbQuery::SetSql(const QString& Text) {
    Close();
    sql_ = Text;
}

void TDbQuery::SetSql(const QStringList& Lines) { SetSql(Lines.join(QStringLiteral("\r\n"))); }

void TDbQuery::SetParamsInOrder(const QList<QPair<TDbType, QVariant>>& Values) {
    SetParamsInOrder(QList<QPair<TDbType, QVariant>>(Values));
}

void TDbQuery::SetParamsInOrder(QList<QPair<TDbType, QVariant>>&& Values) {
    params_.clear();
    inOrder_.clear();
    inOrder_.reserve(Values.size());
    for (auto& [type, value] : Values) inOrder_.append(typedValue(type, std::move(value)));
}

void TDbQuery::SetParam(const QString& Name, TDbType Type, const QVariant& Value) {
    inOrder_.clear();
    params_.insert((Name.startsWith(u':') ? Name.mid(1) : Name).toLower(), typedValue(Type, Value));
}

QHash<QString, QVariant> TDbQuery::boundValues() const {
    QHash<QString, QVariant> values;
    if (!inOrder_.isEmpty()) return values;
    for (const QString& name : Placeholders(sql_)) {
        const auto it = params_.constFind(name.toLower());
        if (it == params_.cend())
            throw TDbError(QStringLiteral("-1"), QStringLiteral("The parameter :%1 has no value.").arg(name));
        values.insert(name, *it);
    }
    return values;
}

void TDbQuery::Open() {
    try {
        run(sql_, boundValues(), true);
    } catch (const TDbError& e) {
        lastError_ = e.Info();
        throw;
    }
}

void TDbQuery::ExecSql() {
    try {
        run(sql_, boundValues(), false);
    } catch (const TDbError& e) {
        lastError_ = e.Info();
        throw;
    }
}

void TDbQuery::run(const QString& Text, const QHash<QString, QVariant>& Values, bool Rows, const QStringList& Outputs) {
    Close();
    if (!connection_ || !connection_->IsOpen())
        raise({QStringLiteral("-1"), QStringLiteral("The query has no open connection.")});
    if (connection_->ProviderKind() == TDbProvider::PostgreSql &&
        (Text.contains(QChar(0)) || std::any_of(Values.cbegin(), Values.cend(), holdsNul) ||
         std::any_of(inOrder_.cbegin(), inOrder_.cend(), holdsNul)))
        raise(kNulRefused);
    if (alwaysPrepare_ && Text != oneStatement_) {
        if (severalStatements(Text))
            raise({QStringLiteral("-1"), QStringLiteral("The text holds more than one statement; it was not run.")});
        oneStatement_ = Text;
    }
    bool ok = true;
    if (Values.isEmpty() && inOrder_.isEmpty() && !alwaysPrepare_) {
        Release();
        newQuery();
        ok = query_.exec(Text);
    } else if (!Rows && Outputs.isEmpty() && Values.isEmpty() && !inOrder_.isEmpty() &&
               (execSqlite(Text) || execPostgreSql(Text))) {
        lastText_ = Text;
        lastValues_ = Values;
        lastError_ = {};
        return;
    } else if (Rows && Outputs.isEmpty() && Values.isEmpty() && openSqlite(Text)) {
        lastText_ = Text;
        lastValues_ = Values;
        lastError_ = {};
        return;
    } else {
        // Statements that run once per row keep their text: prepare it once.
        if (preparedText_ != Text) {
            Release();
            newQuery();
            ok = query_.prepare(Text);
            if (ok) preparedText_ = Text;
            preparedCount_ = placeholderCount(Text);
        }
        const bool datesAsText = connection_->StoresDatesAsText();
        for (auto it = Values.cbegin(); ok && it != Values.cend(); ++it)
            query_.bindValue(u':' + it.key(), datesAsText ? sqliteDate(it.value()) : it.value(),
                             Outputs.contains(it.key()) ? QSql::InOut : QSql::In);
        if (ok && !inOrder_.isEmpty()) requireValues(preparedCount_);
        for (qsizetype i = 0; ok && i < inOrder_.size(); ++i)
            query_.bindValue(int(i), datesAsText ? sqliteDate(inOrder_[i]) : inOrder_[i]);
        ok = ok && query_.exec();
    }
    if (!ok) raise(statementError());
    lastText_ = Text;
    lastValues_ = Values;
    rowsAffected_ = query_.numRowsAffected();
    lastError_ = {};
    if (!Rows) {
        query_.finish();
        return;
    }
    active_ = true;
    record_ = query_.record();
    forgetFieldNames();
    readRow();
}

namespace {

// Text with each ":Name" placeholder as "?", or as "$1", "$2"... when
// Numbered: SQLite looks every name up in the names before it, which costs a
// statement of many rows dearly; PostgreSQL knows numbers only.
QString positionalText(const QString& Text, bool Numbered = false) {
    QString text;
    text.reserve(Text.size());
    qsizetype from = 0, number = 0;
    scanPlaceholders(Text, [&](QStringView found) {
        const qsizetype colon = found.data() - Text.constData() - 1;
        text += QStringView(Text).mid(from, colon - from);
        if (Numbered)
            text += u'$' + QString::number(++number);
        else
            text += u'?';
        from = colon + 1 + found.size();
    });
    text += QStringView(Text).mid(from);
    return text;
}

// The type Qt's SQLite driver gives a column of this declared type.
QMetaType sqliteDeclaredType(const QString& Declared) {
    const QString name = Declared.toLower();
    if (name == u"integer" || name == u"int") return QMetaType::fromType<int>();
    if (name == u"double" || name == u"float" || name == u"real" || name.startsWith(u"numeric"))
        return QMetaType::fromType<double>();
    if (name == u"blob") return QMetaType::fromType<QByteArray>();
    if (name == u"boolean" || name == u"bool") return QMetaType::fromType<bool>();
    return QMetaType::fromType<QString>();
}

// A value Qt's drivers bind as NULL: also an empty-handed text, byte array or date-time.
bool boundAsNull(const QVariant& Value) {
    switch (Value.typeId()) {
    case QMetaType::QString: return static_cast<const QString*>(Value.constData())->isNull();
    case QMetaType::QByteArray: return static_cast<const QByteArray*>(Value.constData())->isNull();
    case QMetaType::QDateTime: return !static_cast<const QDateTime*>(Value.constData())->isValid();
    default: return Value.isNull();
    }
}

QString sqliteText16(const void* Text) {
    return Text ? QString::fromUtf16(static_cast<const char16_t*>(Text)) : QString();
}

// A text column as Qt's driver reads it, through SQLite's UTF-16. ASCII that
// the database holds as UTF-8 gives the same characters read byte by byte,
// without SQLite's character by character conversion; anything else (other
// characters, invalid bytes, a UTF-16 database) keeps SQLite's conversion.
QString sqliteColumnText(sqlite3_stmt* St, int Column) {
    if (sqlite3_value_encoding(sqlite3_column_value(St, Column)) == SQLITE_UTF8) {
        const QLatin1StringView bytes(reinterpret_cast<const char*>(sqlite3_column_text(St, Column)),
                                      sqlite3_column_bytes(St, Column));
        if (QtPrivate::isAscii(bytes)) return QString(bytes);
    }
    return QString(static_cast<const QChar*>(sqlite3_column_text16(St, Column)),
                   sqlite3_column_bytes16(St, Column) / qsizetype(sizeof(QChar)));
}

// True when the database keeps its text as UTF-8; false also when that
// cannot be asked (the UTF-16 way is then taken, which is right either way).
bool sqliteStoresUtf8(sqlite3* Db) {
    sqlite3_stmt* st = nullptr;
    bool utf8 = false;
    if (sqlite3_prepare_v2(Db, "PRAGMA encoding", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        utf8 = qstrcmp(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "UTF-8") == 0;
    sqlite3_finalize(st);
    return utf8;
}

} // namespace

qsizetype TDbQuery::placeholderCount(const QString& Text) {
    qsizetype count = 0;
    scanPlaceholders(Text, [&](QStringView) { ++count; });
    return count;
}

void TDbQuery::requireValues(qsizetype Placeholders) {
    if (inOrder_.size() != Placeholders)
        raise({QStringLiteral("-1"), QStringLiteral("The statement has %1 parameters, %2 values were given.")
                                         .arg(Placeholders)
                                         .arg(inOrder_.size())});
}

bool TDbQuery::prepareSqlite(const QString& Text) {
    if (!sqliteStatement_ || sqliteText_ != Text) {
        if (connection_->Dialect()->DialectKind() != SqlDialect::Kind::Sqlite) return false;
        const QVariant handle = connection_->Database().driver()->handle();
        if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return false;
        Release();
        sqlite_ = *static_cast<sqlite3* const*>(handle.constData());
        if (sqliteEncodingOf_ != sqlite_) {
            sqliteUtf8_ = sqliteStoresUtf8(sqlite_);
            sqliteEncodingOf_ = sqlite_;
        }
        const QString positional = positionalText(Text);
        const void* tail = nullptr;
        const int code = sqlite3_prepare16_v2(sqlite_, positional.utf16(), int(positional.size() * sizeof(QChar)),
                                              &sqliteStatement_, &tail);
        if (code != SQLITE_OK) raiseSqlite(code);
        const qsizetype used = (static_cast<const QChar*>(tail) - positional.constData());
        if (!QStringView(positional).mid(used).trimmed().isEmpty())
            raise({QString::number(SQLITE_MISUSE), QStringLiteral("Unable to execute multiple statements at a time")});
        sqliteText_ = Text;
        sqliteCount_ = placeholderCount(Text);
    }
    requireValues(sqliteCount_);
    if (sqlite3_bind_parameter_count(sqliteStatement_) != inOrder_.size())
        raise({QStringLiteral("-1"), QStringLiteral("Parameter count mismatch")});
    const bool datesAsText = connection_->StoresDatesAsText();
    sqliteBytes_.clear();
    for (qsizetype i = 0; i < inOrder_.size(); ++i) {
        const QVariant& value = inOrder_[i];
        if (datesAsText && value.typeId() == QMetaType::QDateTime)
            bindSqlite(int(i) + 1, sqliteDate(value));
        else
            bindSqlite(int(i) + 1, value);
    }
    return true;
}

bool TDbQuery::execSqlite(const QString& Text) {
    if (!prepareSqlite(Text)) return false;
    int code = SQLITE_ROW;
    while (code == SQLITE_ROW) code = sqlite3_step(sqliteStatement_);
    // The specific code of a generic error comes with the reset.
    const int reset = sqlite3_reset(sqliteStatement_);
    if (code != SQLITE_DONE) raiseSqlite(code == SQLITE_ERROR ? reset : code);
    // Text values were bound without a copy: let go of them.
    sqlite3_clear_bindings(sqliteStatement_);
    rowsAffected_ = sqlite3_changes(sqlite_);
    return true;
}

bool TDbQuery::openSqlite(const QString& Text) {
    if (!prepareSqlite(Text)) return false;
    sqliteRows_ = true;
    active_ = true;
    readSqliteRow(false);
    rowsAffected_ = sqlite3_changes(sqlite_);
    return true;
}

void TDbQuery::readSqliteRow(bool FinishAtEnd) {
    Q_UNUSED(FinishAtEnd); // the statement is reset at its end either way
    const int code = sqlite3_step(sqliteStatement_);
    if (code == SQLITE_ROW) {
        if (rowNumber_ == 0) sqliteColumns(false);
        sqlite3_stmt* st = sqliteStatement_;
        for (int i = 0; i < sqliteValues_.size(); ++i) {
            QVariant& value = sqliteValues_[i];
            switch (sqlite3_column_type(st, i)) {
            case SQLITE_BLOB:
                value = QByteArray(static_cast<const char*>(sqlite3_column_blob(st, i)), sqlite3_column_bytes(st, i));
                break;
            case SQLITE_INTEGER: value = qlonglong(sqlite3_column_int64(st, i)); break;
            case SQLITE_FLOAT: value = sqlite3_column_double(st, i); break;
            case SQLITE_NULL: value = QVariant(QMetaType::fromType<QString>()); break;
            default: value = sqliteColumnText(st, i); break;
            }
        }
        onRow_ = true;
        ++rowNumber_;
        return;
    }
    onRow_ = false;
    if (code == SQLITE_DONE && rowNumber_ == 0) sqliteColumns(true);
    // The specific code of a generic error comes with the reset; reset, the
    // statement no longer keeps tables locked.
    const int reset = sqlite3_reset(sqliteStatement_);
    sqlite3_clear_bindings(sqliteStatement_);
    if (code != SQLITE_DONE) raiseSqlite(code == SQLITE_ERROR || code == SQLITE_CONSTRAINT ? reset : code);
}

void TDbQuery::sqliteColumns(bool Empty) {
    record_ = QSqlRecord();
    sqlite3_stmt* st = sqliteStatement_;
    for (int i = 0; i < sqlite3_column_count(st); ++i) {
        const QString declared = sqliteText16(sqlite3_column_decltype16(st, i));
        const int stored = Empty ? -1 : sqlite3_column_type(st, i);
        QMetaType type;
        if (!declared.isEmpty()) {
            type = sqliteDeclaredType(declared);
        } else {
            switch (stored) {
            case SQLITE_INTEGER: type = QMetaType::fromType<int>(); break;
            case SQLITE_FLOAT: type = QMetaType::fromType<double>(); break;
            case SQLITE_BLOB: type = QMetaType::fromType<QByteArray>(); break;
            case SQLITE_TEXT: type = QMetaType::fromType<QString>(); break;
            default: break;
            }
        }
        QSqlField field(sqliteText16(sqlite3_column_name16(st, i)).remove(u'"'), type,
                        sqliteText16(sqlite3_column_table_name16(st, i)).remove(u'"'));
        field.setSqlType(stored);
        record_.append(field);
    }
    sqliteValues_ = QList<QVariant>(record_.count());
    forgetFieldNames();
}

QSqlRecord TDbQuery::currentRecord() const {
    if (!valuesApart()) return record_;
    QSqlRecord record = record_;
    for (int i = 0; i < record.count(); ++i) record.setValue(i, sqliteValues_[i]);
    return record;
}

// As Qt's SQLite driver binds each kind of value.
void TDbQuery::bindSqlite(int Position, const QVariant& Value) {
    sqlite3_stmt* st = sqliteStatement_;
    int code = SQLITE_OK;
    const int type = Value.typeId();
    if (Value.isNull() || boundAsNull(Value)) {
        code = sqlite3_bind_null(st, Position);
    } else if (type == QMetaType::QByteArray) {
        const QByteArray* bytes = static_cast<const QByteArray*>(Value.constData());
        code = sqlite3_bind_blob(st, Position, bytes->constData(), int(bytes->size()), SQLITE_STATIC);
    } else if (type == QMetaType::Int || type == QMetaType::Bool) {
        code = sqlite3_bind_int(st, Position, Value.toInt());
    } else if (type == QMetaType::Double) {
        code = sqlite3_bind_double(st, Position, Value.toDouble());
    } else if (type == QMetaType::UInt || type == QMetaType::LongLong) {
        code = sqlite3_bind_int64(st, Position, Value.toLongLong());
    } else if (type == QMetaType::QString) {
        const QString* text = static_cast<const QString*>(Value.constData());
        if (sqliteUtf8_ && QtPrivate::isAscii(QStringView(*text))) {
            // ASCII is the same bytes in UTF-8: SQLite takes them without
            // converting. They are held until the next binding.
            const QByteArray& bytes = sqliteBytes_.emplace_back(text->toLatin1());
            code = sqlite3_bind_text(st, Position, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
        } else {
            code = sqlite3_bind_text16(st, Position, text->utf16(), int(text->size() * sizeof(QChar)), SQLITE_STATIC);
        }
    } else {
        const QString text = type == QMetaType::QDateTime ? Value.toDateTime().toString(Qt::ISODateWithMs)
                                                          : Value.toString();
        code = sqlite3_bind_text16(st, Position, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
    }
    if (code != SQLITE_OK) raiseSqlite(code);
}

namespace {

// The failure a statement's result reports, as Qt's driver reports it.
TDbErrorInfo postgreSqlFailure(const TPgLibrary& Pg, PGresult* Result, const char* Message) {
    const QString state = QString::fromLatin1(Pg.ResultErrorField(Result, PG_DIAG_SQLSTATE));
    const QString text = QString::fromUtf8(Message) + QStringLiteral("(%1)").arg(state);
    return {state.isEmpty() ? QStringLiteral("-1") : state, DbErrorDescription(text, true)};
}

} // namespace

bool TDbQuery::preparePostgreSql(const QString& Text) {
    if (pgStatement_.isEmpty() || pgText_ != Text) {
        if (connection_->ProviderKind() != TDbProvider::PostgreSql) return false;
        const QVariant handle = connection_->Database().driver()->handle();
        if (!handle.isValid() || (qstrcmp(handle.typeName(), "PGconn*") != 0 && qstrcmp(handle.typeName(), "pg_conn*") != 0))
            return false;
        const TPgLibrary* api = TPgLibrary::Loaded();
        if (!api) return false;
        Release();
        pgApi_ = api;
        pg_ = *static_cast<pg_conn* const*>(handle.constData());
        // Names of their own: Qt's driver names its statements otherwise.
        static QAtomicInteger<quint64> statements;
        const QByteArray name = "hvstmt_" + QByteArray::number(++statements);
        PGresult* result = pgApi_->Exec(pg_, ("PREPARE " + name + " AS " + positionalText(Text, true).toUtf8()).constData());
        if (pgApi_->ResultStatus(result) != PGRES_COMMAND_OK) {
            const TDbErrorInfo failure = postgreSqlFailure(*pgApi_, result, pgApi_->ErrorMessage(pg_));
            pgApi_->Clear(result);
            raise(failure);
        }
        pgApi_->Clear(result);
        pgStatement_ = name;
        pgText_ = Text;
        pgCount_ = placeholderCount(Text);
        pgTypes_.clear();
        PGresult* described = pgApi_->DescribePrepared(pg_, name.constData());
        if (pgApi_->ResultStatus(described) == PGRES_COMMAND_OK)
            for (int i = 0; i < pgApi_->NParams(described); ++i) pgTypes_ << pgApi_->ParamType(described, i);
        pgApi_->Clear(described);
    }
    return true;
}

struct TDbQuery::TPgParams {
    std::vector<QByteArray> Texts; // what the values point into, besides inOrder_
    std::vector<const char*> Values;
    std::vector<int> Lengths, Formats;
};

bool TDbQuery::postgreSqlParams(TPgParams& Params) const {
    constexpr unsigned int kBytea = 17;
    if (pgTypes_.size() != inOrder_.size()) return false;
    Params.Texts.reserve(size_t(inOrder_.size()));
    QSqlField field;
    for (qsizetype i = 0; i < inOrder_.size(); ++i) {
        const QVariant& value = inOrder_[i];
        const char* data = nullptr;
        int length = 0, format = 0;
        const auto text = [&](QByteArray Text) {
            data = Params.Texts.emplace_back(std::move(Text)).constData();
            length = int(Params.Texts.back().size());
        };
        switch (boundAsNull(value) ? QMetaType::UnknownType : value.typeId()) {
        case QMetaType::UnknownType: break; // NULL: no value at all
        case QMetaType::QString: text(static_cast<const QString*>(value.constData())->toUtf8()); break;
        case QMetaType::Bool: text(value.toBool() ? "true" : "false"); break;
        case QMetaType::Int:
        case QMetaType::LongLong: text(QByteArray::number(value.toLongLong())); break;
        case QMetaType::UInt:
        case QMetaType::ULongLong: text(QByteArray::number(value.toULongLong())); break;
        case QMetaType::QByteArray:
            if (pgTypes_[i] == kBytea) {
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

PGresult* TDbQuery::postgreSqlRun() {
    TPgParams params;
    if (!postgreSqlParams(params)) return pgApi_->Exec(pg_, postgreSqlExecute().constData());
    return pgApi_->ExecPrepared(pg_, pgStatement_.constData(), int(params.Values.size()), params.Values.data(),
                                params.Lengths.data(), params.Formats.data(), 0);
}

bool TDbQuery::postgreSqlSend() {
    TPgParams params;
    if (!postgreSqlParams(params))
        return pgApi_->SendQueryParams(pg_, postgreSqlExecute().constData(), 0, nullptr, nullptr, nullptr, nullptr, 0);
    return pgApi_->SendQueryPrepared(pg_, pgStatement_.constData(), int(params.Values.size()), params.Values.data(),
                                     params.Lengths.data(), params.Formats.data(), 0);
}

// As Qt's driver runs its prepared statements: each value a literal of its own.
QByteArray TDbQuery::postgreSqlExecute() const {
    const QSqlDriver* driver = connection_->Database().driver();
    QString values;
    QSqlField field;
    for (const QVariant& value : inOrder_) {
        field.setMetaType(value.metaType());
        if (boundAsNull(value))
            field.clear();
        else
            field.setValue(value);
        if (!values.isEmpty()) values += QLatin1StringView(", ");
        values += driver->formatValue(field);
    }
    QByteArray execute = "EXECUTE " + pgStatement_;
    if (!values.isEmpty()) execute += " (" + values.toUtf8() + ')';
    return execute;
}

bool TDbQuery::execPostgreSql(const QString& Text) {
    if (!preparePostgreSql(Text)) return false;
    requireValues(pgCount_);
    PGresult* result = postgreSqlRun();
    const ExecStatusType status = pgApi_->ResultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        const TDbErrorInfo failure = postgreSqlFailure(*pgApi_, result, pgApi_->ErrorMessage(pg_));
        pgApi_->Clear(result);
        raise(failure);
    }
    rowsAffected_ = QByteArray(pgApi_->CmdTuples(result)).toInt();
    pgApi_->Clear(result);
    return true;
}

QList<int> TDbQuery::ExecSqlEach(const QList<QList<QPair<TDbType, QVariant>>>& Runs) {
    QList<int> affected;
    try {
        if (pipelinePostgreSql(Runs, affected)) return affected;
    } catch (const TDbError& e) {
        lastError_ = e.Info();
        throw;
    }
    for (const auto& values : Runs) {
        SetParamsInOrder(values);
        ExecSql();
        affected << RowsAffected();
    }
    return affected;
}

bool TDbQuery::pipelinePostgreSql(const QList<QList<QPair<TDbType, QVariant>>>& Runs, QList<int>& Affected) {
    if (Runs.size() < 2 || !connection_ || !connection_->IsOpen() || severalStatements(sql_)) return false;
    Close();
    for (const auto& values : Runs)
        if (values.size() != Runs.first().size()) return false;
    if (connection_->ProviderKind() == TDbProvider::PostgreSql)
        for (const auto& values : Runs)
            for (const auto& value : values)
                if (holdsNul(value.second)) raise(kNulRefused);
    SetParamsInOrder(Runs.first());
    if (inOrder_.isEmpty() || !preparePostgreSql(sql_)) return false;
    requireValues(pgCount_);
    // Only inside a transaction: outside one, a failure would also undo the
    // runs before it that share its sync.
    if (pgApi_->TransactionStatus(pg_) != PQTRANS_INTRANS || !pgApi_->EnterPipelineMode(pg_)) return false;
    // Results are read every so many runs, so neither side waits on a full buffer.
    constexpr qsizetype kRunsPerSync = 256;
    std::optional<TDbErrorInfo> failure;
    for (qsizetype first = 0; first < Runs.size() && !failure; first += kRunsPerSync) {
        const qsizetype end = std::min(Runs.size(), first + kRunsPerSync);
        qsizetype sent = first;
        for (; sent < end; ++sent) {
            SetParamsInOrder(Runs[sent]);
            if (!postgreSqlSend()) break;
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
    if (failure) raise(*failure);
    rowsAffected_ = Affected.isEmpty() ? -1 : Affected.last();
    return true;
}

void TDbQuery::raiseSqlite(int Code) {
    const QString text = QString::fromUtf16(static_cast<const char16_t*>(sqlite3_errmsg16(sqlite_)));
    raise({QString::number(Code), DbErrorDescription(text, false)});
}

void TDbQuery::newQuery() {
    query_ = QSqlQuery(connection_->Database());
    qtQuery_ = true;
    query_.setForwardOnly(true);
    // PostgreSQL's numeric would otherwise pass through a double.
    if (connection_->Dialect()->DialectKind() == SqlDialect::Kind::PostgreSql)
        query_.setNumericalPrecisionPolicy(QSql::HighPrecision);
}

void TDbQuery::readRow(bool FinishAtEnd) {
    if (sqliteRows_) {
        readSqliteRow(FinishAtEnd);
        return;
    }
    onRow_ = query_.isActive() && query_.isSelect() && query_.next();
    if (onRow_) {
        record_ = query_.record();
        ++rowNumber_;
    } else if (query_.lastError().type() != QSqlError::NoError) {
        raise(statementError());
    } else if (FinishAtEnd) {
        // Walked to the end: let go of the statement (SQLite keeps tables
        // locked while it is pending).
        query_.finish();
    }
}

bool TDbQuery::nextResultSet() {
    if (!active_ || sqliteRows_ || !query_.nextResult()) return false;
    record_ = query_.record();
    forgetFieldNames();
    rowNumber_ = 0;
    readRow();
    return true;
}

void TDbQuery::Next() {
    if (!active_ || !onRow_) return;
    if (buffered_) {
        ++heldRow_;
        bof_ = false;
        showHeldRow();
        return;
    }
    readRow(true);
}

void TDbQuery::Prior() {
    if (!active_) return;
    holdRows();
    if (heldRow_ > 0)
        --heldRow_;
    else
        bof_ = true;
    showHeldRow();
}

void TDbQuery::First() {
    if (!active_) return;
    if (buffered_) {
        heldRow_ = 0;
        bof_ = false;
        showHeldRow();
        return;
    }
    // Still on the first row, or no rows at all: nothing to go back to.
    if (rowNumber_ == 0 || (onRow_ && rowNumber_ == 1)) return;
    const QString text = lastText_;
    const QHash<QString, QVariant> values = lastValues_;
    run(text, values, true);
}

void TDbQuery::holdRows() {
    if (buffered_) return;
    const int at = onRow_ ? rowNumber_ - 1 : -1;
    First();
    QList<QSqlRecord> rows;
    for (; onRow_; readRow(true)) rows.append(currentRecord());
    rows_ = std::move(rows);
    buffered_ = true;
    bof_ = false;
    heldRow_ = at < 0 ? rows_.size() : at;
    showHeldRow();
}

void TDbQuery::showHeldRow() {
    onRow_ = heldRow_ >= 0 && heldRow_ < rows_.size();
    if (onRow_) record_ = rows_.at(heldRow_);
}

void TDbQuery::Sort(const QString& Order) {
    if (!active_) return;
    static const QRegularExpression form(QStringLiteral("^\\s*(\\S+?)(?:\\s+(ASC|DESC))?\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(Order);
    if (!m.hasMatch()) raise({QStringLiteral("-1"), QStringLiteral("\"%1\" is not a sort order.").arg(Order)});
    const int field = requireField(m.captured(1));
    const bool descending = m.captured(2).compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0;
    holdRows();
    const QMetaType type = record_.field(field).metaType();
    std::stable_sort(rows_.begin(), rows_.end(), [&](const QSqlRecord& A, const QSqlRecord& B) {
        const int c = compareValues(A.value(field), B.value(field), type);
        return descending ? c > 0 : c < 0;
    });
    heldRow_ = 0;
    bof_ = false;
    showHeldRow();
}

void TDbQuery::Close() {
    if (sqliteRows_) {
        // Ended early: reset, the statement no longer keeps tables locked.
        sqlite3_reset(sqliteStatement_);
        sqlite3_clear_bindings(sqliteStatement_);
        sqliteRows_ = false;
    }
    if (preparedText_.isEmpty())
        dropQtQuery();
    else
        query_.finish();
    record_ = QSqlRecord();
    forgetFieldNames();
    active_ = false;
    onRow_ = false;
    rowNumber_ = 0;
    buffered_ = false;
    bof_ = false;
    rows_.clear();
}

// Statements run on a database's own handle leave query_ untouched: there
// is then nothing to let go of, and no default connection to look up.
void TDbQuery::dropQtQuery() {
    if (!qtQuery_) return;
    query_ = QSqlQuery();
    qtQuery_ = false;
}

void TDbQuery::Release() {
    Close();
    dropQtQuery();
    preparedText_.clear();
    if (sqliteStatement_) sqlite3_finalize(sqliteStatement_);
    sqliteStatement_ = nullptr;
    sqliteText_.clear();
    sqliteBytes_.clear();
    if (!pgStatement_.isEmpty() && pgApi_->Status(pg_) == CONNECTION_OK)
        pgApi_->Clear(pgApi_->Exec(pg_, ("DEALLOCATE " + pgStatement_).constData()));
    pgStatement_.clear();
    pgText_.clear();
    pgTypes_.clear();
}

void TDbQuery::raise(const TDbErrorInfo& Error) {
    Release();
    lastError_ = Error;
    if (connection_) connection_->SetFirstError(Error);
    throw TDbError(Error);
}

TDbErrorInfo TDbQuery::statementError() const {
    const QSqlError e = query_.lastError();
    const bool postgreSql = connection_ && connection_->ProviderKind() == TDbProvider::PostgreSql;
    TDbErrorInfo info{e.nativeErrorCode().section(u';', 0, 0), DbErrorDescription(e.databaseText(), postgreSql)};
    if (viaOdbc()) OdbcFirstRecord(query_.result(), info);
    if (info.Description.isEmpty()) info.Description = DbErrorDescription(e.text(), false);
    if (info.Number.isEmpty()) info.Number = QStringLiteral("-1");
    return info;
}

void TDbQuery::forgetFieldNames() const {
    fieldNames_.clear();
    fieldBooleans_.clear();
    fieldIndexes_.clear();
    namesAsked_.clear();
    nextAsked_ = 0;
}

namespace {

// Names asked for by identity: enough for the columns of a row read in turn.
constexpr qsizetype kNamesByIdentity = 64;

} // namespace

int TDbQuery::fieldIndex(const QString& Name) const {
    if (fieldNames_.size() != record_.count()) {
        forgetFieldNames();
        for (int i = 0; i < record_.count(); ++i) {
            const QSqlField f = record_.field(i);
            fieldNames_ << f.name();
            // Qt's ODBC driver reports bit columns as integers; the column's own type tells.
            fieldBooleans_ << (f.metaType().id() == QMetaType::Bool || (viaOdbc() && OdbcIsBit(f.typeID())));
        }
    }
    // Starting where the last one was found: the same name again, or the next one.
    const qsizetype asked = namesAsked_.size();
    for (qsizetype k = 0; k < asked; ++k) {
        const qsizetype at = (nextAsked_ + k) % asked;
        const QString& name = namesAsked_[at].first;
        if (name.constData() != Name.constData() || name.size() != Name.size()) continue;
        nextAsked_ = at;
        return namesAsked_[at].second;
    }
    int index = -1;
    const auto known = fieldIndexes_.constFind(Name);
    if (known != fieldIndexes_.cend()) {
        index = *known;
    } else {
        for (int i = 0; i < fieldNames_.size() && index < 0; ++i)
            if (fieldNames_[i].compare(Name, Qt::CaseInsensitive) == 0) index = i;
        if (index < 0) return -1;
        fieldIndexes_.insert(Name, index);
    }
    if (asked < kNamesByIdentity) {
        namesAsked_.append({Name, index});
        nextAsked_ = asked;
    }
    return index;
}

int TDbQuery::requireField(const QString& Name) const {
    const int i = fieldIndex(Name);
    if (i < 0) throw TDbError(QStringLiteral("-1"), QStringLiteral("The field %1 was not found.").arg(Name));
    if (!onRow_) throw TDbError(QStringLiteral("-1"), QStringLiteral("There is no current row."));
    return i;
}

QVariant TDbQuery::FieldValue(const QString& Name) const {
    const int i = requireField(Name);
    return valuesApart() ? sqliteValues_[i] : record_.value(i);
}

bool TDbQuery::FieldIsNull(const QString& Name) const {
    const int i = requireField(Name);
    return valuesApart() ? sqliteValues_[i].isNull() : record_.isNull(i);
}

QString TDbQuery::FieldAsString(const QString& Name) const { return ValueAsString(FieldValue(Name)); }

QString TDbQuery::ValueAsString(const QVariant& v) {
    if (v.isNull()) return {};
    switch (v.metaType().id()) {
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            return dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                                : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        case QMetaType::QByteArray: return QString::fromUtf8(v.toByteArray());
        case QMetaType::Bool: return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        default: return v.toString();
    }
}

qint64 TDbQuery::FieldAsInteger(const QString& Name) const {
    const QVariant v = FieldValue(Name);
    if (v.isNull()) return 0;
    switch (v.metaType().id()) {
        case QMetaType::Double:
        case QMetaType::Float: {
            // Never rounded: 1.6 is not the key 2.
            const double d = v.toDouble();
            if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9.2e18)
                throw badValue(Name, QStringLiteral("a whole number"));
            return qint64(d);
        }
        case QMetaType::QString:
        case QMetaType::QByteArray: {
            // Exact numerics come as text; "12.000" is still twelve.
            static const QRegularExpression whole(QStringLiteral("^\\s*([+-]?[0-9]+)(\\.0*)?\\s*$"));
            const QRegularExpressionMatch m = whole.match(v.toString());
            bool ok = false;
            const qint64 n = m.hasMatch() ? m.captured(1).toLongLong(&ok) : 0;
            if (!ok) throw badValue(Name, QStringLiteral("a whole number"));
            return n;
        }
        default: {
            bool ok = false;
            const qint64 n = v.toLongLong(&ok);
            if (!ok) throw badValue(Name, QStringLiteral("a whole number"));
            return n;
        }
    }
}

double TDbQuery::FieldAsFloat(const QString& Name) const {
    const QVariant v = FieldValue(Name);
    if (v.isNull()) return 0;
    bool ok = false;
    const bool text = v.metaType().id() == QMetaType::QString || v.metaType().id() == QMetaType::QByteArray;
    const double d = text ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
    // NaN and the infinities are values too; whether the other side holds
    // them is the destination's question.
    if (!ok) throw badValue(Name, QStringLiteral("a number"));
    if (text && !carriesExactly(v.toString(), d))
        throw badValue(Name, QStringLiteral("a number that a floating-point value carries exactly"));
    return d;
}

QDateTime TDbQuery::FieldAsDateTime(const QString& Name) const {
    const QVariant v = FieldValue(Name);
    if (v.isNull()) return {};
    QDateTime dt;
    switch (v.metaType().id()) {
        case QMetaType::QDateTime: dt = v.toDateTime(); break;
        case QMetaType::QDate: dt = v.toDate().startOfDay(); break;
        default: dt = parseDateTime(v.toString()); break;
    }
    if (!dt.isValid()) throw badValue(Name, QStringLiteral("a date and time"));
    return dt;
}

bool TDbQuery::FieldAsBoolean(const QString& Name) const {
    const QVariant v = FieldValue(Name);
    if (v.isNull()) return false;
    if (v.metaType().id() == QMetaType::Bool) return v.toBool();
    if (v.metaType().id() != QMetaType::QString && v.metaType().id() != QMetaType::QByteArray) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        if (ok) return d != 0;
    }
    const QString s = v.toString().trimmed().toLower();
    if (s == u"1" || s == u"true" || s == u"t" || s == u"yes" || s == u"y") return true;
    if (s == u"0" || s == u"false" || s == u"f" || s == u"no" || s == u"n" || s.isEmpty()) return false;
    throw badValue(Name, QStringLiteral("a boolean"));
}

QByteArray TDbQuery::FieldAsBytes(const QString& Name) const {
    const QVariant v = FieldValue(Name);
    if (v.isNull()) return {};
    if (v.metaType().id() == QMetaType::QByteArray) return v.toByteArray();
    return FieldAsString(Name).toUtf8();
}

bool TDbQuery::FieldIsBoolean(const QString& Name) const {
    const int i = fieldIndex(Name);
    if (i < 0) throw TDbError(QStringLiteral("-1"), QStringLiteral("The field %1 was not found.").arg(Name));
    return fieldBooleans_[i];
}

bool TDbQuery::IsDateTimeText(const QString& Text) {
    static const QRegularExpression form(QStringLiteral(
        "^([0-9]{4}-[0-9]{2}-[0-9]{2})(?:[ T]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\\.[0-9]+)?)?)?"
        "(?:Z|[+-][0-9]{2}(?::?[0-9]{2})?)?$"));
    const QRegularExpressionMatch m = form.match(Text);
    if (!m.hasMatch() || !QDate::fromString(m.captured(1), Qt::ISODate).isValid()) return false;
    return m.captured(2).isEmpty() ||
           QTime(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).isEmpty() ? 0 : m.captured(4).toInt())
               .isValid();
}

bool TDbQuery::viaOdbc() const {
    return connection_ &&
           (connection_->ProviderKind() == TDbProvider::Odbc || connection_->ProviderKind() == TDbProvider::SqlServer);
}
