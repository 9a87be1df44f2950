// SQLite's native statement: values in order straight on the handle of Qt's
// driver, as Qt's driver would bind and read them (the same conversions,
// codes and messages), without Qt's per-value cost.
#include "db/DialectKinds.h"
#include "db/DbConnection.h"
#include "db/NativeStatement.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlField>

#include <sqlite3.h>

namespace {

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

// The handle of Qt's SQLite driver on Connection; null when it has none.
sqlite3* sqliteHandle(TDbConnection& Connection) {
    if (Connection.Dialect()->DialectKind() != SqlDialect::Kind::Sqlite) return nullptr;
    const QVariant handle = Connection.Database().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) return nullptr;
    return *static_cast<sqlite3* const*>(handle.constData());
}

class SqliteStatement : public TNativeStatement {
public:
    ~SqliteStatement() override { Release(); }
    bool ReadsRows() const override { return true; }
    bool RunsTogether() const override { return false; }
    bool Usable(TDbConnection& Connection) const override { return sqliteHandle(Connection) != nullptr; }
    void Prepare(TDbConnection& Connection, const QString& Text) override;
    void Bind(const QList<QVariant>& Values) override;
    int Execute() override;
    bool ExecuteEach(qsizetype, const std::function<const QList<QVariant>&(qsizetype)>&, QList<int>&) override {
        return false;
    }
    bool Step() override;
    QSqlRecord Fields(bool Empty) const override;
    QVariant Value(int Column) const override;
    int RowsAffected() const override { return sqlite3_changes(sqlite_); }
    void Reset() override {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    void Release() override {
        if (statement_) sqlite3_finalize(statement_);
        statement_ = nullptr;
        bytes_.clear();
    }

private:
    void bind(int Position, const QVariant& Value);
    [[noreturn]] void raise(int Code) const;

    TDbConnection* connection_ = nullptr;
    sqlite3* sqlite_ = nullptr; // the connection statement_ belongs to
    sqlite3_stmt* statement_ = nullptr;
    // Whether the database of encodingOf_ keeps text as UTF-8; asked once
    // per handle. Only the speed of binding depends on it.
    sqlite3* encodingOf_ = nullptr;
    bool utf8_ = false;
    QList<QByteArray> bytes_; // the ASCII texts bound, as bytes
};

void SqliteStatement::raise(int Code) const {
    const QString text = QString::fromUtf16(static_cast<const char16_t*>(sqlite3_errmsg16(sqlite_)));
    throw TDbError(QString::number(Code), DbErrorDescription(text, false));
}

void SqliteStatement::Prepare(TDbConnection& Connection, const QString& Text) {
    connection_ = &Connection;
    sqlite_ = sqliteHandle(Connection);
    if (encodingOf_ != sqlite_) {
        utf8_ = sqliteStoresUtf8(sqlite_);
        encodingOf_ = sqlite_;
    }
    const QString positional = PositionalText(Text);
    const void* tail = nullptr;
    const int code = sqlite3_prepare16_v2(sqlite_, positional.utf16(), int(positional.size() * sizeof(QChar)),
                                          &statement_, &tail);
    if (code != SQLITE_OK) raise(code);
    const qsizetype used = (static_cast<const QChar*>(tail) - positional.constData());
    if (!QStringView(positional).mid(used).trimmed().isEmpty())
        throw TDbError(QString::number(SQLITE_MISUSE), QStringLiteral("Unable to execute multiple statements at a time"));
}

void SqliteStatement::Bind(const QList<QVariant>& Values) {
    if (sqlite3_bind_parameter_count(statement_) != Values.size())
        throw TDbError(QStringLiteral("-1"), QStringLiteral("Parameter count mismatch"));
    const bool datesAsText = connection_->StoresDatesAsText();
    bytes_.clear();
    for (qsizetype i = 0; i < Values.size(); ++i) {
        const QVariant& value = Values[i];
        if (datesAsText && value.typeId() == QMetaType::QDateTime)
            bind(int(i) + 1, DateAsStoredText(value));
        else
            bind(int(i) + 1, value);
    }
}

int SqliteStatement::Execute() {
    int code = SQLITE_ROW;
    while (code == SQLITE_ROW) code = sqlite3_step(statement_);
    // The specific code of a generic error comes with the reset.
    const int reset = sqlite3_reset(statement_);
    if (code != SQLITE_DONE) raise(code == SQLITE_ERROR ? reset : code);
    // Text values were bound without a copy: let go of them.
    sqlite3_clear_bindings(statement_);
    return sqlite3_changes(sqlite_);
}

bool SqliteStatement::Step() {
    const int code = sqlite3_step(statement_);
    if (code == SQLITE_ROW) return true;
    // The specific code of a generic error comes with the reset; reset, the
    // statement no longer keeps tables locked.
    const int reset = sqlite3_reset(statement_);
    sqlite3_clear_bindings(statement_);
    if (code != SQLITE_DONE) raise(code == SQLITE_ERROR || code == SQLITE_CONSTRAINT ? reset : code);
    return false;
}

QVariant SqliteStatement::Value(int Column) const {
    sqlite3_stmt* st = statement_;
    switch (sqlite3_column_type(st, Column)) {
    case SQLITE_BLOB:
        return QByteArray(static_cast<const char*>(sqlite3_column_blob(st, Column)), sqlite3_column_bytes(st, Column));
    case SQLITE_INTEGER: return qlonglong(sqlite3_column_int64(st, Column));
    case SQLITE_FLOAT: return sqlite3_column_double(st, Column);
    case SQLITE_NULL: return QVariant(QMetaType::fromType<QString>());
    default: return sqliteColumnText(st, Column);
    }
}

QSqlRecord SqliteStatement::Fields(bool Empty) const {
    QSqlRecord record;
    sqlite3_stmt* st = statement_;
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
        record.append(field);
    }
    return record;
}

// As Qt's SQLite driver binds each kind of value.
void SqliteStatement::bind(int Position, const QVariant& Value) {
    sqlite3_stmt* st = statement_;
    int code = SQLITE_OK;
    const int type = Value.typeId();
    if (Value.isNull() || BoundAsNull(Value)) {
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
        if (utf8_ && QtPrivate::isAscii(QStringView(*text))) {
            // ASCII is the same bytes in UTF-8: SQLite takes them without
            // converting. They are held until the next binding.
            const QByteArray& bytes = bytes_.emplace_back(text->toLatin1());
            code = sqlite3_bind_text(st, Position, bytes.constData(), int(bytes.size()), SQLITE_STATIC);
        } else {
            code = sqlite3_bind_text16(st, Position, text->utf16(), int(text->size() * sizeof(QChar)), SQLITE_STATIC);
        }
    } else {
        const QString text = type == QMetaType::QDateTime ? Value.toDateTime().toString(Qt::ISODateWithMs)
                                                          : Value.toString();
        code = sqlite3_bind_text16(st, Position, text.utf16(), int(text.size() * sizeof(QChar)), SQLITE_TRANSIENT);
    }
    if (code != SQLITE_OK) raise(code);
}

} // namespace

std::unique_ptr<TNativeStatement> MakeSqliteStatement() { return std::make_unique<SqliteStatement>(); }
