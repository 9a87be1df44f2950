/*
 * Implements the stored procedure call. Refresh reads the parameter list through the dialect's
 * query. SetInput stores values on the listed entries. ExecProc builds the call text from the
 * dialect, binds each parameter to a numbered placeholder, runs it through the query base, and
 * then collects outputs either from bound output values or from the last result set. The list is
 * fetched on the first SetInput or ExecProc. Setting a new procedure name clears the list, the
 * outputs and the fetched flag.
 */
#include "DbStoredProc.h"

#include "DbConnection.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlField>

namespace {

// Strips one leading "@" and lowercases, so "@SQLDrop", "sqldrop" and "SQLDROP" all match the same
// parameter.
QString plainName(const QString& name) { return (name.startsWith(u'@') ? name.mid(1) : name).toLower(); }

// Errors this code raises itself, rather than the database, carry the code "-1".
TDbError ownError(const QString& text) { return TDbError(QStringLiteral("-1"), text); }

} // namespace

void TDbStoredProc::SetProcedureName(const QString& Name) {
    Close();
    procedure_ = Name;
    // Once the flag and the list are cleared, the next SetInput or ExecProc fetches the new
    // procedure's parameters.
    fetched_ = false;
    params_.clear();
    outputs_.clear();
}

void TDbStoredProc::Refresh() {
    if (!Connection() || !Connection()->IsOpen())
        throw ownError(QStringLiteral("The procedure has no open connection."));
    const QString sql = Connection()->Dialect()->ProcedureParamsSql();
    if (sql.isEmpty()) throw ownError(QStringLiteral("This database has no stored procedures."));
    TDbQuery q(Connection());
    q.SetSql(sql);
    q.ParamString(QStringLiteral("ProcName"), procedure_);
    q.Open();
    params_.clear();
    // SQL Server lists no row for a procedure without parameters.
    if (q.Eof() && Connection()->Dialect()->DialectKind() != SqlDialect::Kind::SqlServer)
        throw ownError(QStringLiteral("The procedure %1 was not found.").arg(procedure_));
    // The kind is read from the first row only; an empty result (a SQL Server procedure without
    // parameters) leaves it a procedure.
    isFunction_ = !q.Eof() && q.FieldAsString(QStringLiteral("kind")) == QLatin1String("F");
    for (; !q.Eof(); q.Next()) {
        // A row without a name describes no parameter and is skipped.
        if (q.FieldIsNull(QStringLiteral("name"))) continue;
        const QString direction = q.FieldAsString(QStringLiteral("direction")).toUpper();
        TDbProcParam p;
        p.Name = q.FieldAsString(QStringLiteral("name"));
        // Any direction other than "OUT" counts as input, so "IN", "INOUT" and an empty direction
        // all give inputs; only "OUT" and "INOUT" give outputs.
        p.Input = direction != QLatin1String("OUT");
        p.Output = direction == QLatin1String("OUT") || direction == QLatin1String("INOUT");
        p.TypeName = q.FieldAsString(QStringLiteral("typename"));
        params_.append(p);
    }
    fetched_ = true;
}

// A linear search by plain name, in which the first match wins.
int TDbStoredProc::paramIndex(const QString& Name) const {
    for (int i = 0; i < params_.size(); ++i)
        if (plainName(params_.at(i).Name) == plainName(Name)) return i;
    return -1;
}

void TDbStoredProc::SetInput(const QString& Name, const QVariant& Value) {
    if (!fetched_) Refresh();
    const int i = paramIndex(Name);
    if (i < 0) throw ownError(QStringLiteral("The procedure %1 has no parameter %2.").arg(procedure_, Name));
    params_[i].Value = Value;
}

void TDbStoredProc::ExecProc() {
    if (!fetched_) Refresh();
    const auto dialect = Connection()->Dialect();
    const bool asRow = dialect->ProcedureOutputsAsRow();
    QList<TProcArgument> args;
    QHash<QString, QVariant> values;
    QStringList outputs;
    for (int i = 0; i < params_.size(); ++i) {
        const TDbProcParam& p = params_.at(i);
        // Placeholders are numbered from 1 by list position: the third parameter binds as ":hvp3",
        // the name read back when outputs are collected.
        const QString placeholder = QStringLiteral("hvp%1").arg(i + 1);
        args.append({p.Name, p.Input, p.Output, p.TypeName, u':' + placeholder});
        // An untyped NULL goes as a NULL text, which every database converts.
        values.insert(placeholder, p.Value.isValid() ? p.Value : QVariant(QMetaType::fromType<QString>()));
        if (p.Output && !asRow) outputs << placeholder;
    }
    QString text = dialect->CallProcedureSql(procedure_, args, isFunction_);
    const QStringList used = Placeholders(text);
    // Drops the values whose placeholder the dialect's text does not use, so run gets no value for
    // a name the text lacks.
    for (auto it = values.begin(); it != values.end();) it = used.contains(it.key()) ? std::next(it) : values.erase(it);
    // Qt's PostgreSQL driver cannot prepare CALL: the values go in as the
    // driver's own literals, in one pass so that no value is read again.
    if (Connection()->ProviderKind() == TDbProvider::PostgreSql) {
        const QSqlDriver* driver = Connection()->Database().driver();
        // The lookahead keeps ":hvp1" from matching inside ":hvp12".
        static const QRegularExpression placeholder(QStringLiteral(":(hvp[0-9]+)(?![A-Za-z0-9_])"));
        QString literal;
        qsizetype done = 0;
        for (auto it = placeholder.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QVariant value = values.value(m.captured(1));
            QSqlField field(QString(), value.metaType());
            field.setValue(value);
            // Each match appends the text since the previous match plus the driver's literal:
            // "CALL p(:hvp1)" with 5 gives "CALL p(5", and the ")" is added after the loop.
            literal += text.mid(done, m.capturedStart() - done) + driver->formatValue(field);
            done = m.capturedEnd();
        }
        text = literal + text.mid(done);
        // With the values written into the text, nothing is bound.
        values.clear();
    }
    // Cleared before run, so a failed call leaves no outputs from an earlier one.
    outputs_.clear();
    run(text, values, true, outputs);
    for (int i = 0; i < params_.size(); ++i) {
        const TDbProcParam& p = params_.at(i);
        if (!p.Output) continue;
        if (!asRow) {
            // Output parameters are read back from the Qt query under the same placeholder name
            // they were bound with.
            outputs_.insert(plainName(p.Name), qtQuery().boundValue(u':' + QStringLiteral("hvp%1").arg(i + 1)));
            continue;
        }
        // The outputs are the last result set; the procedure's own rows come first.
        while (!HasField(p.Name) && nextResultSet()) {
        }
        // A missing field or an empty last set gives an invalid QVariant rather than an error.
        outputs_.insert(plainName(p.Name), (!Eof() && HasField(p.Name)) ? FieldValue(p.Name) : QVariant());
    }
}

QVariant TDbStoredProc::Output(const QString& Name) const {
    const auto it = outputs_.constFind(plainName(Name));
    // Only output parameters are stored, so asking before ExecProc or for an input-only parameter
    // raises TDbError.
    if (it == outputs_.cend())
        throw ownError(QStringLiteral("The procedure %1 has no output %2.").arg(procedure_, Name));
    return *it;
}
