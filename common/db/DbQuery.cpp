/*
 * Runs SQL text on a TDbConnection, either through Qt's QSqlQuery or through the native statement
 * that the connection's dialect may supply, and reads its rows forward with strict typed field
 * accessors. Values are bound by name (SetParam, matched case-insensitively to ":Name"
 * placeholders) or in order (SetParamsInOrder); setting one kind clears the other. run picks the
 * path: no values goes to a plain exec, ordered values go to the native statement when it is
 * usable, and everything else is prepared once and bound through Qt. Prior and Sort buffer every
 * row by re-running from the first. Failures pass through raise, which releases the statement and
 * records the error on the query and on its connection.
 */
#include "DbQuery.h"

#include "DbConnection.h"
#include "NativeStatement.h"
#include "SqlDialect.h"
#include "odbc/OdbcDiagnostics.h"

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlResult>

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace {

// The order of two values of a column of Type for a client-side sort: NULL
// first, numbers by value (also when the driver hands them over as text),
// text without regard to case.
int compareValues(const QVariant& A, const QVariant& B, QMetaType Type) {
    // NULL sorts before any value: with A null and B not, 0 - 1 gives -1; two NULLs are equal.
    if (A.isNull() || B.isNull()) return int(!A.isNull()) - int(!B.isNull());
    switch (Type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong: {
        bool okA = false, okB = false;
        const qint64 a = A.toLongLong(&okA), b = B.toLongLong(&okB);
        if (okA && okB) return a < b ? -1 : (b < a ? 1 : 0);
        // A value that does not convert to a whole number, such as the text "1.5", makes both
        // values compare as doubles instead.
        [[fallthrough]];
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double a = A.toDouble(), b = B.toDouble();
        return a < b ? -1 : (b < a ? 1 : 0);
    }
    default: break;
    }
    // Two texts compare without regard to case; mixed or other types fall back to
    // QVariant::compare, and an unordered pair counts as equal.
    if (A.metaType().id() == QMetaType::QString && B.metaType().id() == QMetaType::QString)
        return A.toString().compare(B.toString(), Qt::CaseInsensitive);
    const QPartialOrdering order = QVariant::compare(A, B);
    return order == QPartialOrdering::Less ? -1 : (order == QPartialOrdering::Greater ? 1 : 0);
}

// Only ASCII letters, digits and underscore continue a name, so ":näme" yields the placeholder
// "n".
bool isNameChar(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
}

} // namespace

namespace {

// Calls Found with each ":Name" placeholder of Text as Qt finds them: outside
// quotes, not after another colon (a PostgreSQL cast).
template <typename F> void scanPlaceholders(const QString& text, F Found) {
    // Holds the open quote character while inside a literal; a doubled quote closes and reopens
    // it, which leaves the scan in the same state.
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
            // The view points into the caller's own string, which PositionalText relies on to find
            // the colon's offset.
            Found(QStringView(text).mid(i + 1, end - i - 1));
            // Resumes the scan after the name, because the loop's increment moves past end - 1.
            i = end - 1;
        }
    }
}

} // namespace

// In order of first use.
QStringList TDbQuery::Placeholders(const QString& text) {
    // Duplicates are dropped by exact spelling, so ":Id" and ":id" are both listed; boundValues
    // later looks both up under the same lower-case key.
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
    // Unlike scanPlaceholders, only single and double quotes open a literal here.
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
    // A null value keeps the requested type, so drivers bind a typed NULL.
    if (value.isNull()) return QVariant(meta);
    // Text given for a blob is sent as its UTF-8 bytes rather than converted through QVariant.
    if (type == TDbType::Blob && value.metaType() == QMetaType::fromType<QString>()) return value.toString().toUtf8();
    if (!value.convert(meta))
        throw TDbError(QStringLiteral("-1"), QStringLiteral("The value cannot be given as a parameter of this type."));
    return value;
}

// PostgreSQL takes statements and values as C strings: a NUL would cut
// what is sent, so such a value is refused before anything goes.
bool holdsNul(const QVariant& Value) {
    // Only text values are checked; byte arrays pass.
    return Value.typeId() == QMetaType::QString && static_cast<const QString*>(Value.constData())->contains(QChar(0));
}

const TDbErrorInfo kNulRefused{QStringLiteral("-1"), QStringLiteral("PostgreSQL text cannot hold a NUL byte; nothing was sent.")};

QDateTime parseDateTime(const QString& text) {
    QString s = text.trimmed();
    // A space at index 10 between date and time becomes "T" so that ISO parsing accepts the
    // database's form.
    if (s.size() > 10 && s.at(10) == u' ') s[10] = u'T';
    QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
    if (!dt.isValid()) {
        const QDate d = QDate::fromString(s, Qt::ISODate);
        // A date without a time is taken as the start of that day.
        if (d.isValid()) dt = d.startOfDay();
    }
    // Values carrying UTC or an offset are turned into local time, so callers compare them with
    // local date-times.
    if (dt.isValid() && dt.timeSpec() != Qt::LocalTime) dt = dt.toLocalTime();
    return dt;
}

// A decimal text without sign, leading zeros of the whole part and trailing
// zeros of the fraction, so that equal numbers give equal texts.
QString plainDecimal(QString text) {
    // Worked through: "-012.500" loses its sign, then its trailing zeros ("012.5"), then its
    // leading zero ("12.5"); "0.50" keeps the zero before the point and becomes "0.5".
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
    // Texts that are not plain decimals (exponents, "inf") are accepted as they are.
    if (!decimal.match(text).hasMatch()) return true;
    // "0.1" reads as a double that prints "0.1" again and passes, while "0.10000000000000000001"
    // prints "0.1" and is refused.
    return plainDecimal(text) == plainDecimal(QString::number(d, 'f', QLocale::FloatingPointShortest));
}

TDbError badValue(const QString& name, const QString& kind) {
    return TDbError(QStringLiteral("-1"), QStringLiteral("The field %1 does not hold %2.").arg(name, kind));
}

} // namespace

// Non-date values pass unchanged; a null date-time becomes a null text so it still binds as NULL.
QVariant DateAsStoredText(const QVariant& value) {
    if (value.metaType().id() != QMetaType::QDateTime) return value;
    if (value.isNull()) return QVariant(QMetaType::fromType<QString>());
    const QDateTime dt = value.toDateTime();
    // Milliseconds are written only when non-zero, so a value with 250 ms ends in ".250" and a
    // whole-second value has no fraction.
    return dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz") : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}


// Each occurrence gets its own marker, repeats included: ":a = :b OR :a" becomes "$1 = $2 OR $3"
// when Numbered, or "? = ? OR ?" otherwise.
QString PositionalText(const QString& Text, bool Numbered) {
    QString text;
    text.reserve(Text.size());
    qsizetype from = 0, number = 0;
    scanPlaceholders(Text, [&](QStringView found) {
        // The offset of the colon in Text, taken from where the found name's view starts.
        const qsizetype colon = found.data() - Text.constData() - 1;
        text += QStringView(Text).mid(from, colon - from);
        if (Numbered)
            text += u'$' + QString::number(++number);
        else
            text += u'?';
        // Skips the colon and the name so that the next copy starts right after the placeholder.
        from = colon + 1 + found.size();
    });
    text += QStringView(Text).mid(from);
    return text;
}

// A null text or byte array counts as NULL but an empty one does not; an invalid date-time counts
// as NULL.
bool BoundAsNull(const QVariant& Value) {
    switch (Value.typeId()) {
    case QMetaType::QString: return static_cast<const QString*>(Value.constData())->isNull();
    case QMetaType::QByteArray: return static_cast<const QByteArray*>(Value.constData())->isNull();
    case QMetaType::QDateTime: return !static_cast<const QDateTime*>(Value.constData())->isValid();
    default: return Value.isNull();
    }
}

TDbQuery::TDbQuery(TDbConnection* Connection) { SetConnection(Connection); }

// Releases before detaching, so the connection no longer holds a pointer to a query it might
// release later.
TDbQuery::~TDbQuery() {
    Release();
    if (connection_) connection_->Detach(this);
}

// Whatever was prepared belongs to the old connection, so it is released, and the native statement
// is asked for again on the next run.
void TDbQuery::SetConnection(TDbConnection* Connection) {
    Release();
    if (connection_) connection_->Detach(this);
    nativeAsked_ = false;
    connection_ = Connection;
    if (connection_) connection_->Attach(this);
}

void TDbQuery::SetSql(const QString& Text) {
    Close();
    sql_ = Text;
}

// The lines are joined with CR LF.
void TDbQuery::SetSql(const QStringList& Lines) { SetSql(Lines.join(QStringLiteral("\r\n"))); }

void TDbQuery::SetParamsInOrder(const QList<QPair<TDbType, QVariant>>& Values) {
    // Copies so that the overload below can move the values out.
    SetParamsInOrder(QList<QPair<TDbType, QVariant>>(Values));
}

void TDbQuery::SetParamsInOrder(QList<QPair<TDbType, QVariant>>&& Values) {
    params_.clear();
    inOrder_.clear();
    inOrder_.reserve(Values.size());
    // Each value is converted to its declared type now, so a bad value throws here rather than at
    // execution.
    for (auto& [type, value] : Values) inOrder_.append(typedValue(type, std::move(value)));
}

void TDbQuery::SetParam(const QString& Name, TDbType Type, const QVariant& Value) {
    // Named and ordered values exclude each other; a leading colon is stripped and the name
    // lower-cased, so ":ID" and "id" set the same value.
    inOrder_.clear();
    params_.insert((Name.startsWith(u':') ? Name.mid(1) : Name).toLower(), typedValue(Type, Value));
}

QHash<QString, QVariant> TDbQuery::boundValues() const {
    QHash<QString, QVariant> values;
    // Ordered values are in force, so nothing is bound by name.
    if (!inOrder_.isEmpty()) return values;
    for (const QString& name : Placeholders(sql_)) {
        const auto it = params_.constFind(name.toLower());
        if (it == params_.cend())
            throw TDbError(QStringLiteral("-1"), QStringLiteral("The parameter :%1 has no value.").arg(name));
        // The key keeps the spelling from the text, because run binds it as ":" plus the key and
        // Qt matches placeholders as written.
        values.insert(name, *it);
    }
    return values;
}

void TDbQuery::Open() {
    try {
        // The catch also records errors thrown outside raise, such as a missing parameter from
        // boundValues.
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

// Outputs names the parameters bound as InOut; Rows says whether a result set is read.
void TDbQuery::run(const QString& Text, const QHash<QString, QVariant>& Values, bool Rows, const QStringList& Outputs) {
    Close();
    if (!connection_ || !connection_->IsOpen())
        raise({QStringLiteral("-1"), QStringLiteral("The query has no open connection.")});
    // For PostgreSQL a NUL in the text or in any value refuses the statement before anything is
    // sent.
    if (connection_->ProviderKind() == TDbProvider::PostgreSql &&
        (Text.contains(QChar(0)) || std::any_of(Values.cbegin(), Values.cend(), holdsNul) ||
         std::any_of(inOrder_.cbegin(), inOrder_.cend(), holdsNul)))
        raise(kNulRefused);
    // The scan for several statements runs once per distinct text; oneStatement_ remembers the
    // last one that passed.
    if (alwaysPrepare_ && Text != oneStatement_) {
        if (severalStatements(Text))
            raise({QStringLiteral("-1"), QStringLiteral("The text holds more than one statement; it was not run.")});
        oneStatement_ = Text;
    }
    bool ok = true;
    // With no values a statement is executed directly, after dropping any prepared one.
    if (Values.isEmpty() && inOrder_.isEmpty() && !alwaysPrepare_) {
        Release();
        newQuery();
        ok = query_.exec(Text);
    } else if (!Rows && Outputs.isEmpty() && Values.isEmpty() && !inOrder_.isEmpty() && execNative(Text)) {
        lastText_ = Text;
        lastValues_ = Values;
        lastError_ = {};
        return;
    } else if (Rows && Outputs.isEmpty() && Values.isEmpty() && openNative(Text)) {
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
            // Counts every occurrence, which is what ordered binding needs.
            preparedCount_ = placeholderCount(Text);
        }
        // SQLite keeps date-times as text, so they are bound in its stored form for comparisons to
        // match.
        const bool datesAsText = connection_->StoresDatesAsText();
        for (auto it = Values.cbegin(); ok && it != Values.cend(); ++it)
            query_.bindValue(u':' + it.key(), datesAsText ? DateAsStoredText(it.value()) : it.value(),
                             Outputs.contains(it.key()) ? QSql::InOut : QSql::In);
        // Checked after preparing, so a mismatch raises before any value is bound by position.
        if (ok && !inOrder_.isEmpty()) requireValues(preparedCount_);
        for (qsizetype i = 0; ok && i < inOrder_.size(); ++i)
            query_.bindValue(int(i), datesAsText ? DateAsStoredText(inOrder_[i]) : inOrder_[i]);
        ok = ok && query_.exec();
    }
    if (!ok) raise(statementError());
    lastText_ = Text;
    lastValues_ = Values;
    // Taken before a statement without rows finishes, because finishing clears the result.
    rowsAffected_ = query_.numRowsAffected();
    lastError_ = {};
    if (!Rows) {
        // Frees the result but keeps the prepared statement for the next run with the same text.
        query_.finish();
        return;
    }
    active_ = true;
    record_ = query_.record();
    forgetFieldNames();
    // Reads the first row at once, so onRow_ tells whether there are any rows.
    readRow();
}

// ":a, :a" counts 2, unlike Placeholders, which lists one name.
qsizetype TDbQuery::placeholderCount(const QString& Text) {
    qsizetype count = 0;
    scanPlaceholders(Text, [&](QStringView) { ++count; });
    return count;
}

void TDbQuery::requireValues(qsizetype Placeholders) {
    // Raised through raise, so the statement is released before the error is thrown.
    if (inOrder_.size() != Placeholders)
        raise({QStringLiteral("-1"), QStringLiteral("The statement has %1 parameters, %2 values were given.")
                                         .arg(Placeholders)
                                         .arg(inOrder_.size())});
}


TNativeStatement* TDbQuery::nativeStatement() {
    // A change of provider since the last request asks the dialect again; a null result leaves
    // every caller on the Qt path.
    if (!nativeAsked_ || nativeFor_ != connection_->ProviderKind()) {
        // The statement of another kind lets go of what it prepared as it goes.
        nativeText_.clear();
        native_ = connection_->Dialect()->NativeStatement();
        nativeAsked_ = true;
        nativeFor_ = connection_->ProviderKind();
    }
    return native_.get();
}

template <typename F> auto TDbQuery::onNative(F Call) {
    try {
        // Any TDbError from the native statement is re-raised through raise, so the query is
        // released and the error recorded.
        return Call();
    } catch (const TDbError& e) {
        raise(e.Info());
    }
}

bool TDbQuery::prepareNative(const QString& Text, bool Rows) {
    TNativeStatement* native = nativeStatement();
    // False means "use Qt": there is no native statement, or it cannot read rows when rows are
    // wanted.
    if (!native || (Rows && !native->ReadsRows())) return false;
    if (nativeText_.isEmpty() || nativeText_ != Text) {
        // Usable is asked only when preparing a new text, before the Qt query is released.
        if (!native->Usable(*connection_)) return false;
        Release();
        onNative([&] { native->Prepare(*connection_, Text); });
        nativeText_ = Text;
        nativeCount_ = placeholderCount(Text);
    }
    // The native statement is prepared once per text, but every run checks the value count and
    // binds again.
    requireValues(nativeCount_);
    onNative([&] { native->Bind(inOrder_); });
    return true;
}

bool TDbQuery::execNative(const QString& Text) {
    if (!prepareNative(Text, false)) return false;
    rowsAffected_ = onNative([&] { return native_->Execute(); });
    return true;
}

bool TDbQuery::openNative(const QString& Text) {
    if (!prepareNative(Text, true)) return false;
    nativeRows_ = true;
    active_ = true;
    readNativeRow();
    rowsAffected_ = native_->RowsAffected();
    return true;
}

void TDbQuery::readNativeRow() {
    // The field list is read only with the first step; Fields is told whether the result has no
    // rows.
    const bool first = rowNumber_ == 0;
    onRow_ = onNative([&] { return native_->Step(); });
    if (first) {
        // The fields of the result, read once.
        record_ = native_->Fields(!onRow_);
        nativeValues_ = QList<QVariant>(record_.count());
        forgetFieldNames();
    }
    if (!onRow_) return;
    for (int i = 0; i < nativeValues_.size(); ++i) nativeValues_[i] = native_->Value(i);
    // Counts the rows read, which First uses to decide whether it is still on the first row.
    ++rowNumber_;
}

QSqlRecord TDbQuery::currentRecord() const {
    // Builds a record with the values held apart from record_, so buffered rows keep their own
    // values.
    if (!valuesApart()) return record_;
    QSqlRecord record = record_;
    for (int i = 0; i < record.count(); ++i) record.setValue(i, nativeValues_[i]);
    return record;
}


QList<int> TDbQuery::ExecSqlEach(const QList<QList<QPair<TDbType, QVariant>>>& Runs) {
    QList<int> affected;
    try {
        // Runs all value sets in one native call when the statement allows it; otherwise they run
        // one by one below.
        if (runTogether(Runs, affected)) return affected;
    } catch (const TDbError& e) {
        lastError_ = e.Info();
        throw;
    }
    for (const auto& values : Runs) {
        SetParamsInOrder(values);
        ExecSql();
        // Each run's count is appended in order, one entry per value set.
        affected << RowsAffected();
    }
    return affected;
}


bool TDbQuery::runTogether(const QList<QList<QPair<TDbType, QVariant>>>& Runs, QList<int>& Affected) {
    // Fewer than two runs, a closed connection or a text of several statements take the one-by-one
    // path.
    if (Runs.size() < 2 || !connection_ || !connection_->IsOpen() || severalStatements(sql_)) return false;
    Close();
    for (const auto& values : Runs)
        if (values.size() != Runs.first().size()) return false;
    if (connection_->ProviderKind() == TDbProvider::PostgreSql)
        for (const auto& values : Runs)
            for (const auto& value : values)
                if (holdsNul(value.second)) raise(kNulRefused);
    SetParamsInOrder(Runs.first());
    TNativeStatement* native = nativeStatement();
    if (inOrder_.isEmpty() || !native || !native->RunsTogether() || !prepareNative(sql_, false)) return false;
    // Each call overwrites inOrder_ with the requested run's values, so the returned list holds
    // only until the next call.
    const auto valuesOf = [&](qsizetype Run) -> const QList<QVariant>& {
        SetParamsInOrder(Runs[Run]);
        return inOrder_;
    };
    if (!onNative([&] { return native->ExecuteEach(Runs.size(), valuesOf, Affected); })) return false;
    // The query's count is that of the last run, or -1 when the native call reported none.
    rowsAffected_ = Affected.isEmpty() ? -1 : Affected.last();
    return true;
}

void TDbQuery::newQuery() {
    query_ = QSqlQuery(connection_->Database());
    qtQuery_ = true;
    // Rows are read only forward; going back re-runs the statement.
    query_.setForwardOnly(true);
    // PostgreSQL's numeric would otherwise pass through a double.
    if (connection_->Dialect()->DialectKind() == SqlDialect::Kind::PostgreSql)
        query_.setNumericalPrecisionPolicy(QSql::HighPrecision);
}

// With FinishAtEnd, reaching the end finishes the Qt query; First and holdRows depend on this
// leaving no statement pending.
void TDbQuery::readRow(bool FinishAtEnd) {
    if (nativeRows_) {
        readNativeRow(); // the statement is reset at its end either way
        return;
    }
    // A statement without a result set counts as having no row rather than as an error.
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
    // Only Qt results can move to another result set; the row count starts again from zero.
    if (!active_ || nativeRows_ || !query_.nextResult()) return false;
    record_ = query_.record();
    forgetFieldNames();
    rowNumber_ = 0;
    readRow();
    return true;
}

void TDbQuery::Next() {
    // Does nothing once past the last row or while no result is open.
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
    // Copied because run overwrites lastText_ and lastValues_ while still reading them.
    const QString text = lastText_;
    const QHash<QString, QVariant> values = lastValues_;
    run(text, values, true);
}

void TDbQuery::holdRows() {
    if (buffered_) return;
    // The 0-based position to come back to; -1 stands for past the end. On the third row
    // rowNumber_ is 3, so at is 2.
    const int at = onRow_ ? rowNumber_ - 1 : -1;
    // Re-runs from the start, so the buffer holds every row, including those already passed.
    First();
    QList<QSqlRecord> rows;
    for (; onRow_; readRow(true)) rows.append(currentRecord());
    rows_ = std::move(rows);
    buffered_ = true;
    bof_ = false;
    // Past the end stays past the end: heldRow_ equal to the row count leaves no current row.
    heldRow_ = at < 0 ? rows_.size() : at;
    showHeldRow();
}

void TDbQuery::showHeldRow() {
    // An index outside the buffer leaves onRow_ false and record_ unchanged.
    onRow_ = heldRow_ >= 0 && heldRow_ < rows_.size();
    if (onRow_) record_ = rows_.at(heldRow_);
}

void TDbQuery::Sort(const QString& Order) {
    if (!active_) return;
    // Accepts one field name with an optional ASC or DESC in any case, such as "Name desc".
    static const QRegularExpression form(QStringLiteral("^\\s*(\\S+?)(?:\\s+(ASC|DESC))?\\s*$"),
                                         QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = form.match(Order);
    if (!m.hasMatch()) raise({QStringLiteral("-1"), QStringLiteral("\"%1\" is not a sort order.").arg(Order)});
    // requireField also demands a current row, so sorting an empty result raises.
    const int field = requireField(m.captured(1));
    const bool descending = m.captured(2).compare(QLatin1String("DESC"), Qt::CaseInsensitive) == 0;
    holdRows();
    // The column's declared type picks how values compare, even when the driver hands numbers over
    // as text.
    const QMetaType type = record_.field(field).metaType();
    // Stable, so rows with equal keys keep their order from the server.
    std::stable_sort(rows_.begin(), rows_.end(), [&](const QSqlRecord& A, const QSqlRecord& B) {
        const int c = compareValues(A.value(field), B.value(field), type);
        return descending ? c > 0 : c < 0;
    });
    heldRow_ = 0;
    bof_ = false;
    showHeldRow();
}

void TDbQuery::Close() {
    if (nativeRows_) {
        // Ended early: reset, the statement no longer keeps tables locked.
        native_->Reset();
        nativeRows_ = false;
    }
    // A prepared Qt query is finished but kept for reuse; an unprepared one is dropped.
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
    // Also forgets every prepared text, so the next run prepares again on either path.
    Close();
    dropQtQuery();
    preparedText_.clear();
    if (native_) native_->Release();
    nativeText_.clear();
}

void TDbQuery::raise(const TDbErrorInfo& Error) {
    // Released first so a failed statement is not left pending on the connection.
    Release();
    lastError_ = Error;
    if (connection_) connection_->SetFirstError(Error);
    throw TDbError(Error);
}

TDbErrorInfo TDbQuery::statementError() const {
    const QSqlError e = query_.lastError();
    const bool postgreSql = connection_ && connection_->ProviderKind() == TDbProvider::PostgreSql;
    // Only the part of the native code before ";" is kept; PostgreSQL descriptions keep only their
    // first line.
    TDbErrorInfo info{e.nativeErrorCode().section(u';', 0, 0), DbErrorDescription(e.databaseText(), postgreSql)};
    // For ODBC connections the result's own ODBC diagnostics update the number and text.
    if (viaOdbc()) OdbcFirstRecord(query_.result(), info);
    if (info.Description.isEmpty()) info.Description = DbErrorDescription(e.text(), false);
    // "-1" marks an error without a number from the database.
    if (info.Number.isEmpty()) info.Number = QStringLiteral("-1");
    return info;
}

// Called from const methods, so the caches it clears are changed through a const query.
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
    // The caches are rebuilt only when the column count changes; a new result with the same count
    // keeps them until forgetFieldNames runs.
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
        // The search starts at the last name found: asking for it again hits at k = 0, and the
        // next column read in turn at k = 1.
        const qsizetype at = (nextAsked_ + k) % asked;
        const QString& name = namesAsked_[at].first;
        // Matches by shared string data, not by characters: the same QString object asked for each
        // row is found without comparing text.
        if (name.constData() != Name.constData() || name.size() != Name.size()) continue;
        nextAsked_ = at;
        return namesAsked_[at].second;
    }
    int index = -1;
    const auto known = fieldIndexes_.constFind(Name);
    if (known != fieldIndexes_.cend()) {
        index = *known;
    } else {
        // The first column whose name matches without regard to case wins when names repeat.
        for (int i = 0; i < fieldNames_.size() && index < 0; ++i)
            if (fieldNames_[i].compare(Name, Qt::CaseInsensitive) == 0) index = i;
        // An unknown name is not cached, so it is searched for again on every request.
        if (index < 0) return -1;
        fieldIndexes_.insert(Name, index);
    }
    // At most kNamesByIdentity names are remembered by identity; later ones still use the hash.
    if (asked < kNamesByIdentity) {
        namesAsked_.append({Name, index});
        nextAsked_ = asked;
    }
    return index;
}

int TDbQuery::requireField(const QString& Name) const {
    const int i = fieldIndex(Name);
    // An unknown field is reported before a missing row, so the name is checked even on an empty
    // result.
    if (i < 0) throw TDbError(QStringLiteral("-1"), QStringLiteral("The field %1 was not found.").arg(Name));
    if (!onRow_) throw TDbError(QStringLiteral("-1"), QStringLiteral("There is no current row."));
    return i;
}

QVariant TDbQuery::FieldValue(const QString& Name) const {
    const int i = requireField(Name);
    return valuesApart() ? nativeValues_[i] : record_.value(i);
}

bool TDbQuery::FieldIsNull(const QString& Name) const {
    const int i = requireField(Name);
    return valuesApart() ? nativeValues_[i].isNull() : record_.isNull(i);
}

QString TDbQuery::FieldAsString(const QString& Name) const { return ValueAsString(FieldValue(Name)); }

QString TDbQuery::ValueAsString(const QVariant& v) {
    // NULL gives an empty text, like an empty value.
    if (v.isNull()) return {};
    switch (v.metaType().id()) {
        case QMetaType::QDateTime: {
            const QDateTime dt = v.toDateTime();
            return dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")
                                                : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        }
        case QMetaType::QByteArray: return QString::fromUtf8(v.toByteArray());
        // Booleans become "1" or "0".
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
            // Only whole values below 9.2e18 in magnitude pass: 2.0 gives 2, while 1.6, NaN and
            // infinities raise.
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
    // Texts are trimmed before parsing; other types convert through QVariant.
    const double d = text ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
    // NaN and the infinities are values too; whether the other side holds
    // them is the destination's question.
    if (!ok) throw badValue(Name, QStringLiteral("a number"));
    // A text whose digits a double cannot hold is refused instead of being rounded.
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
        // A date without a time becomes the start of that day.
        case QMetaType::QDate: dt = v.toDate().startOfDay(); break;
        // Anything else is parsed as an ISO text, with a space or "T" before the time.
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
        // A non-text number is true when non-zero, so 2 is true, while the text "2" raises below.
        if (ok) return d != 0;
    }
    const QString s = v.toString().trimmed().toLower();
    if (s == u"1" || s == u"true" || s == u"t" || s == u"yes" || s == u"y") return true;
    // An empty text counts as false.
    if (s == u"0" || s == u"false" || s == u"f" || s == u"no" || s == u"n" || s.isEmpty()) return false;
    throw badValue(Name, QStringLiteral("a boolean"));
}

QByteArray TDbQuery::FieldAsBytes(const QString& Name) const {
    const QVariant v = FieldValue(Name);
    if (v.isNull()) return {};
    if (v.metaType().id() == QMetaType::QByteArray) return v.toByteArray();
    // Non-byte values go through FieldAsString, so a date-time becomes its text in UTF-8.
    return FieldAsString(Name).toUtf8();
}

bool TDbQuery::FieldIsBoolean(const QString& Name) const {
    const int i = fieldIndex(Name);
    // Needs no current row, so it also works on an empty result.
    if (i < 0) throw TDbError(QStringLiteral("-1"), QStringLiteral("The field %1 was not found.").arg(Name));
    return fieldBooleans_[i];
}

bool TDbQuery::IsDateTimeText(const QString& Text) {
    // A date, optionally followed by a time with optional seconds and fraction, and an optional
    // "Z" or offset.
    static const QRegularExpression form(QStringLiteral(
        "^([0-9]{4}-[0-9]{2}-[0-9]{2})(?:[ T]([0-9]{2}):([0-9]{2})(?::([0-9]{2})(?:\\.[0-9]+)?)?)?"
        "(?:Z|[+-][0-9]{2}(?::?[0-9]{2})?)?$"));
    const QRegularExpressionMatch m = form.match(Text);
    // The pattern only checks shape; QDate then refuses impossible dates such as a month of 13.
    if (!m.hasMatch() || !QDate::fromString(m.captured(1), Qt::ISODate).isValid()) return false;
    // Without a time part the date alone decides; a time of 25:00 fails the QTime check.
    return m.captured(2).isEmpty() ||
           QTime(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).isEmpty() ? 0 : m.captured(4).toInt())
               .isValid();
}

bool TDbQuery::viaOdbc() const {
    // SQL Server connections go through ODBC too, so they share ODBC error and bit-column
    // handling.
    return connection_ &&
           (connection_->ProviderKind() == TDbProvider::Odbc || connection_->ProviderKind() == TDbProvider::SqlServer);
}
