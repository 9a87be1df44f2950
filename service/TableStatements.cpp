/*
 * Builds the SQL texts of a table task from its field list, both table names and the two dialects.
 * Each statement is a TBoundSql whose values stay parameters until BindTo sets them on a TDbQuery.
 * keyCondition is the shared WHERE used by Count, Update, Delete, UpdateSource and DeleteSource,
 * on destination or source names. Each Row must hold one value per field, in the same order as
 * fields_. Lines are joined with CRLF, and comma lists are built with a trailing comma that chop
 * removes.
 */
#include "TableStatements.h"

#include "db/SqlDialect.h"

namespace {

const QString kCrLf = QStringLiteral("\r\n");
const QString kOrgParam = QStringLiteral("HVORGCODE");

// keyParam(1) gives "HVKEY1_" and keyParam(2) gives "HVKEY2_".
QString keyParam(int n) { return QStringLiteral("HVKEY%1_").arg(n); }

} // namespace

bool TFieldEntry::ComparableKey() const {
    return Key && (Type == u'C' || Type == u'D' || Type == u'I' || Type == u'F');
}

// Keeps only ASCII letters, digits and "_"; for example "[ORDER NO]" becomes "ORDERNO", and
// non-ASCII letters are dropped as well.
QString TFieldEntry::Stripped(const QString& Name) {
    QString out;
    for (QChar c : Name)
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_') out += c;
    return out;
}

// Clears earlier parameters first, so a reused query keeps none from the statement it ran before;
// a NULL value is bound as a typed NULL.
void TBoundSql::BindTo(TDbQuery& Query) const {
    Query.SetSql(Text);
    Query.ClearParams();
    for (const auto& [name, v] : Params) {
        if (v.IsNull)
            Query.ParamNull(name, v.Type);
        else if (v.Value.typeId() == QMetaType::QString && v.Value.toString().isNull())
            Query.SetParam(name, v.Type, QStringLiteral(""));  // an empty text is not NULL
        else
            Query.SetParam(name, v.Type, v.Value);
    }
}

// source_ and dest_ are references, so both dialects must outlive this object.
TTableStatements::TTableStatements(QList<TFieldEntry> Fields, QString SrcName, QString DestName,
                                   const SqlDialect& Source, const SqlDialect& Dest)
    : fields_(std::move(Fields)), srcTable_(std::move(SrcName)), destTable_(std::move(DestName)), source_(Source),
      dest_(Dest) {}

bool TTableStatements::HasUsableKey() const {
    for (const TFieldEntry& f : fields_)
        if (f.ComparableKey()) return true;
    return false;
}

TBoundSql TTableStatements::SourceSelect(bool KeysOnly, const TOrgFilter* Org) const {
    TBoundSql sql;
    sql.Text = QStringLiteral("SELECT ");
    for (const TFieldEntry& f : fields_)
        if (!KeysOnly || f.Key) sql.Text += kCrLf + f.SrcName + u',';
    sql.Text.chop(1);
    sql.Text += kCrLf + QStringLiteral(" FROM ") + srcTable_;
    // "WHERE 1=1" lets every later condition begin with AND, whether or not any are added.
    sql.Text += kCrLf + QStringLiteral(" WHERE 1=1 ");
    if (Org) {
        const TBoundSql org = OrganisationCondition(*Org, source_);
        sql.Text += org.Text;
        sql.Params += org.Params;
    }
    // Each key column gets IS NOT NULL, so source rows with a NULL key are never read.
    for (const TFieldEntry& f : fields_)
        if (f.Key) sql.Text += kCrLf + QStringLiteral(" AND ") + f.SrcName + QStringLiteral(" IS NOT NULL");
    return sql;
}

TBoundSql TTableStatements::keyCondition(const QList<TRowValue>& Row, bool Dest) const {
    TBoundSql sql;
    sql.Text = kCrLf + QStringLiteral("   WHERE 1=1 ");
    int n = 0;
    for (qsizetype i = 0; i < fields_.size(); ++i) {
        const TFieldEntry& f = fields_[i];
        if (!f.Key) continue;
        const QString name = Dest ? f.DestName : f.SrcName;
        // Row is indexed by field position, so it needs a value for every field up to the last
        // key.
        const TRowValue& v = Row[i];
        if (v.IsNull) {
            sql.Text += kCrLf + QStringLiteral(" AND (") + name + QStringLiteral(" IS NULL) ");
        } else if (!f.ComparableKey()) {
            continue;
        } else if ((f.Type == u'I' || f.Type == u'F') && v.IsBoolean) {
            sql.Text += kCrLf + QStringLiteral(" AND ") + name + (v.Value.toBool() ? QStringLiteral("=1 ") : QStringLiteral("=0 "));
        } else {
            const QString param = keyParam(++n);
            sql.Text += kCrLf + QStringLiteral(" AND ") + name + QStringLiteral(" = :") + param;
            sql.Params.append({param, v});
        }
    }
    return sql;
}

TBoundSql TTableStatements::Count(const QList<TRowValue>& Row) const {
    TBoundSql sql = DestKeyCondition(Row);
    sql.Text.prepend(QStringLiteral("SELECT Count(*) cnt FROM ") + destTable_);
    return sql;
}

TBoundSql TTableStatements::Insert(const QList<TRowValue>& Row, bool IdentityInsert) const {
    // The destination dialect may return an empty text for identity insert; the insert then goes
    // without the wrapping statements.
    const QString identityOn = IdentityInsert ? dest_.IdentityInsertSql(destTable_, true) : QString();
    TBoundSql sql;
    if (!identityOn.isEmpty()) sql.Text = identityOn + kCrLf;
    sql.Text += QStringLiteral("INSERT INTO ") + destTable_ + QStringLiteral(" (");
    for (const TFieldEntry& f : fields_) sql.Text += kCrLf + f.DestName + u',';
    sql.Text.chop(1);
    sql.Text += QStringLiteral(") VALUES(");
    for (qsizetype i = 0; i < fields_.size(); ++i) {
        // Parameters are named by ParamName, e.g. DestName "[ORDER_NO]" is bound as :ORDER_NO.
        sql.Text += kCrLf + u':' + fields_[i].ParamName() + u',';
        sql.Params.append({fields_[i].ParamName(), Row[i]});
    }
    sql.Text.chop(1);
    sql.Text += QStringLiteral(") ");
    if (!identityOn.isEmpty()) sql.Text += kCrLf + dest_.IdentityInsertSql(destTable_, false);
    return sql;
}

TBoundSql TTableStatements::Update(const QList<TRowValue>& Row) const {
    TBoundSql sql;
    sql.Text = QStringLiteral("UPDATE ") + destTable_ + QStringLiteral(" SET ");
    bool any = false;
    for (qsizetype i = 0; i < fields_.size(); ++i) {
        // Key columns stay out of SET; they appear only in the key condition.
        if (fields_[i].Key) continue;
        sql.Text += kCrLf + fields_[i].DestName + QStringLiteral("=:") + fields_[i].ParamName() + u',';
        sql.Params.append({fields_[i].ParamName(), Row[i]});
        any = true;
    }
    if (!any) return {};
    sql.Text.chop(1);
    const TBoundSql key = DestKeyCondition(Row);
    sql.Text += key.Text;
    sql.Params += key.Params;
    return sql;
}

TBoundSql TTableStatements::Delete(const QList<TRowValue>& Row, const QString& Verb) const {
    TBoundSql sql = DestKeyCondition(Row);
    sql.Text.prepend(Verb + destTable_);
    return sql;
}

TBoundSql TTableStatements::UpdateSource(const QList<TRowValue>& Row, const QString& Assignments) const {
    TBoundSql sql = SourceKeyCondition(Row);
    // Assignments are put into the text as given, with no parameters of their own.
    sql.Text.prepend(QStringLiteral("UPDATE ") + srcTable_ + QStringLiteral("   SET ") + Assignments);
    return sql;
}

TBoundSql TTableStatements::DeleteSource(const QList<TRowValue>& Row) const {
    TBoundSql sql = SourceKeyCondition(Row);
    sql.Text.prepend(QStringLiteral("DELETE FROM ") + srcTable_ + u' ');
    return sql;
}

// Mode 1 needs the column to equal the code. Mode 2 matches the code as a prefix of the column.
// Mode 3 matches columns that are a prefix of the code, or the top organisation whose superior is
// NULL or ''. Mode 4 combines modes 2 and 3. Example in mode 2: code "AB" matches "AB" and "ABC".
TBoundSql TTableStatements::OrganisationCondition(const TOrgFilter& Org, const SqlDialect& Dialect) {
    // Modes outside 1 to 4 add neither text nor a parameter.
    if (Org.Mode < 1 || Org.Mode > 4) return {};
    const QString code = u':' + kOrgParam;
    const QString pattern = Dialect.Concat(code, QStringLiteral("'%'"));
    const QString superiors = QStringLiteral("  AND (") + code + QStringLiteral(" like ") +
                              Dialect.Concat(Org.Column, QStringLiteral("'%'"));
    const QString top = kCrLf + QStringLiteral("    OR ") + Org.Column + QStringLiteral("=(SELECT ") + Org.CodeColumn +
                        QStringLiteral(" FROM ") + Org.Table + QStringLiteral(" WHERE ") +
                        Dialect.IfNull(Org.UpColumn, QStringLiteral("''")) + QStringLiteral("=''))");
    TBoundSql sql;
    switch (Org.Mode) {
    case 1:
        sql.Text = kCrLf + QStringLiteral("  AND ") + Org.Column + QStringLiteral("=") + code;
        break;
    case 2:
        sql.Text = kCrLf + QStringLiteral("  AND ") + Org.Column + QStringLiteral(" like ") + pattern;
        break;
    case 3:
        sql.Text = kCrLf + superiors + top;
        break;
    case 4:
        sql.Text = kCrLf + superiors + kCrLf + QStringLiteral("    OR ") + Org.Column + QStringLiteral(" like ") +
                   pattern + top;
        break;
    }
    // One parameter serves every :HVORGCODE in the text.
    TRowValue v;
    v.Value = Org.Code;
    v.IsNull = false;
    sql.Params.append({kOrgParam, v});
    return sql;
}
