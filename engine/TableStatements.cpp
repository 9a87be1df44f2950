/*
 * Builds the SQL texts of one table task from its field list and the two dialects, with every
 * value bound as a parameter. The constructor decides once per field whether the source is
 * compared through a fingerprint expression. SourceSelect reads the source, either all at once or
 * in key-ordered batches. The destination statements find rows by their comparable or NULL keys.
 * The write-back statements find the source row again by every value that was read. Add names
 * parameters :P1, :P2… by position, so BindTo binds them in order unless the organisation
 * condition's named parameter is present. TStatementTexts and TWriteBackTexts reuse texts across
 * rows and batches.
 */
#include "TableStatements.h"

#include "admin/AdminSchema.h"
#include "db/SqlDialect.h"

namespace {

// Separates clauses; ExistingKeys chops by kCrLf.size(), so that code follows any change here.
const QString kCrLf = QStringLiteral("\r\n");
// The only parameter not named by Add; the Both mode of OrganisationCondition uses it twice, which
// is why it cannot be bound by position.
const QString kOrgParam = QStringLiteral("HVORGCODE");

} // namespace

// A non-key field is never comparable, so the constructor may give any non-key field a
// fingerprint.
bool TFieldEntry::ComparableKey() const {
    return Key && (Type == u'C' || Type == u'D' || Type == u'I' || Type == u'F');
}

// Names are checked before a task runs, so brackets are only the side's own.
QString TFieldEntry::SourceColumn() const {
    // Works on a copy so SrcName keeps its brackets; for example "[ORDER]" gives "ORDER".
    QString name = SrcName;
    return name.remove(u'[').remove(u']');
}

QStringList KeySourceColumns(const QList<TFieldEntry>& Fields) {
    QStringList keys;
    for (const TFieldEntry& f : Fields)
        if (f.Key) keys << f.SourceColumn();
    return keys;
}

// N counts from 1 and must be at least 1. On a fresh thread, Placeholder(3) builds ":P1", ":P2"
// and ":P3" and returns the third.
const QString& TBoundSql::Placeholder(qsizetype N) {
    // Statements of many rows add thousands, batch after batch: each name is
    // built once and then shared. Kept with its colon (binding by name takes
    // it either way).
    thread_local QList<QString> names;
    while (names.size() < N) names.append(QStringLiteral(":P") + QString::number(names.size() + 1));
    return names[N - 1];
}

QString TBoundSql::Add(const TRowValue& V) {
    // The name is the new parameter's position, so Params stays in placeholder order, which
    // InOrderValues relies on.
    const QString& name = Placeholder(Params.size() + 1);
    Params.append({name, V});
    return name;
}

// Slot 0 holds the latest text. Rows 500 builds into slot 1 and swaps it to the front. Then 120
// does the same, leaving 500 in slot 1. A later 500 only swaps the slots back, with no rebuild.
const QString& TStatementTexts::Text(qsizetype Rows, const std::function<QString(qsizetype)>& Build) {
    if (texts_[0].first != Rows) {
        if (texts_[1].first != Rows) texts_[1] = {Rows, Build(Rows)};
        std::swap(texts_[0], texts_[1]);
    }
    return texts_[0].second;
}

namespace {

// A value as it is bound: NULL keeps its type, an empty text or an empty
// blob is not NULL (drivers hand both over as null values when empty).
QPair<TDbType, QVariant> boundValue(const TRowValue& V) {
    // An invalid QVariant with the declared type still tells the driver which type the NULL has.
    if (V.IsNull) return {V.Type, QVariant()};
    const int type = V.Value.typeId();
    // A null QString would reach the driver as NULL, so it is replaced by a non-null empty one;
    // the same is done for blobs below.
    if (type == QMetaType::QString && static_cast<const QString*>(V.Value.constData())->isNull())
        return {V.Type, QStringLiteral("")};
    if (type == QMetaType::QByteArray && static_cast<const QByteArray*>(V.Value.constData())->isNull())
        return {V.Type, QByteArray("")};
    return {V.Type, V.Value};
}

} // namespace

QList<QPair<TDbType, QVariant>> TBoundSql::InOrderValues() const {
    QList<QPair<TDbType, QVariant>> values;
    values.reserve(Params.size());
    // Values are taken in Params order, which is placeholder order only while InOrder holds.
    for (const auto& param : Params) values.append(boundValue(param.second));
    return values;
}

void TBoundSql::BindTo(TDbQuery& Query) const {
    // Parameters of a statement bound earlier on the same query are dropped before this one's are
    // bound.
    Query.SetSql(Text);
    Query.ClearParams();
    if (InOrder) {
        Query.SetParamsInOrder(InOrderValues());
        return;
    }
    // The named path, taken once an organisation condition is part of the text.
    for (const auto& [name, v] : Params) {
        const auto [type, value] = boundValue(v);
        Query.SetParam(name, type, value);
    }
}

TTableStatements::TTableStatements(QList<TFieldEntry> Fields, QString SrcName, QString DestName,
                                   const SqlDialect& Source, const SqlDialect& Dest)
    : fields_(std::move(Fields)), srcTable_(std::move(SrcName)), destTable_(std::move(DestName)), source_(Source),
      dest_(Dest) {
    // Comparable keys find the row: they are compared as they are.
    for (qsizetype i = 0; i < fields_.size(); ++i) {
        const TFieldEntry& f = fields_[i];
        // Comparable keys and fields for which the dialect has no fingerprint expression get an
        // empty name. Any other field at index 2 is returned as HVFP3.
        const bool own = !f.ComparableKey() && !source_.Fingerprint(f.SrcName, f.Type).isEmpty();
        // Appended for every field, so fingerprints_ is indexed like fields_.
        fingerprints_ << (own ? QStringLiteral("HVFP") + QString::number(i + 1) : QString());
    }
}

bool TTableStatements::HasUsableKey() const {
    for (const TFieldEntry& f : fields_)
        if (f.ComparableKey()) return true;
    return false;
}

QString TTableStatements::FingerprintName(qsizetype Field) const { return fingerprints_[Field]; }

void TTableStatements::addOrganisation(TBoundSql& Sql, const TOrgFilter* Org) const {
    // A null Org adds nothing. A Mode outside 1 to 4 adds empty text with no parameter and leaves
    // InOrder as it was.
    if (!Org) return;
    const TBoundSql org = OrganisationCondition(*Org, source_);
    Sql.Text += org.Text;
    Sql.Params += org.Params;
    Sql.InOrder = Sql.InOrder && org.InOrder;
}

TBoundSql TTableStatements::NullKeyCount(const TOrgFilter* Org) const {
    TBoundSql sql;
    sql.Text = QStringLiteral("SELECT Count(*) cnt FROM ") + srcTable_ + kCrLf + QStringLiteral(" WHERE 1=1 ");
    addOrganisation(sql, Org);
    QStringList nulls;
    for (const TFieldEntry& f : fields_)
        if (f.Key) nulls << f.SrcName + QStringLiteral(" IS NULL");
    // Counts the rows that SourceSelect drops through its IS NOT NULL tests on the keys.
    sql.Text += kCrLf + QStringLiteral(" AND (") + nulls.join(QStringLiteral(" OR ")) + u')';
    return sql;
}

TBoundSql TTableStatements::SourceSelect(bool KeysOnly, const TOrgFilter* Org, qsizetype Batch,
                                         const QList<TRowValue>& After, const QString& RowId) const {
    TBoundSql sql;
    sql.Text = QStringLiteral("SELECT ");
    for (const TFieldEntry& f : fields_)
        if (!KeysOnly || f.Key)
            sql.Text += kCrLf + (f.Type == u'D' ? source_.DateTimeAsText(f.SrcName, f.SourceColumn()) : f.SrcName) + u',';
    sql.Text.chop(1);
    for (qsizetype i = 0; i < fields_.size(); ++i) {
        // With KeysOnly, fingerprints come only for key fields, after all the selected values.
        const QString name = !KeysOnly || fields_[i].Key ? FingerprintName(i) : QString();
        if (!name.isEmpty())
            sql.Text += u',' + kCrLf + source_.Fingerprint(fields_[i].SrcName, fields_[i].Type) + QStringLiteral(" AS ") + name;
    }
    // The row id is selected only for batched reads, where it breaks ties between rows of one key.
    if (Batch > 0 && !RowId.isEmpty()) sql.Text += u',' + kCrLf + srcTable_ + u'.' + RowId + QStringLiteral(" AS HVROWID");
    sql.Text += kCrLf + QStringLiteral(" FROM ") + srcTable_;
    sql.Text += kCrLf + QStringLiteral(" WHERE 1=1 ");
    addOrganisation(sql, Org);
    for (const TFieldEntry& f : fields_)
        if (f.Key) sql.Text += kCrLf + QStringLiteral(" AND ") + f.SrcName + QStringLiteral(" IS NOT NULL");
    // An unbatched read has no order, no limit and no After condition.
    if (Batch <= 0) return sql;
    // The database compares the keys as it orders them (collations too): no
    // row is skipped or read twice, whatever changes between the batches.
    // The row id keeps rows of one key apart, in the order they were added.
    const QString keys = sourceKeyList(RowId);
    if (!After.isEmpty()) {
        // A row-value comparison such as "(T.K, T.R) > (:P1, :P2)". After must hold one value for
        // each column of the list, in that order. With an organisation parameter already present,
        // the first of these is :P2.
        sql.Text += kCrLf + QStringLiteral(" AND ") + keys + QStringLiteral(" > (");
        for (const TRowValue& v : After) sql.Text += sql.Add(v) + u',';
        // Turns the trailing comma into the closing parenthesis.
        sql.Text.back() = u')';
    }
    // Strips the list's parentheses, so "(T.A, T.B)" becomes "T.A, T.B".
    sql.Text += kCrLf + QStringLiteral(" ORDER BY ") + keys.mid(1, keys.size() - 2);
    sql.Text += kCrLf + QStringLiteral(" LIMIT ") + QString::number(Batch);
    return sql;
}

QString TTableStatements::sourceKeyList(const QString& RowId) const {
    QStringList columns;
    for (const TFieldEntry& f : fields_)
        if (f.Key) columns << srcTable_ + u'.' + f.SrcName;
    if (!RowId.isEmpty()) columns << srcTable_ + u'.' + RowId;
    return u'(' + columns.join(QStringLiteral(", ")) + u')';
}

// NULL is tested with IS NULL, since "= NULL" never matches. Booleans are written as the dialect's
// literal, so they take no parameter, and any other value is compared by the dialect with a new
// placeholder.
void TTableStatements::addValueTest(TBoundSql& Sql, const QString& Column, const TFieldEntry& Field,
                                    const TRowValue& V, const SqlDialect& Dialect) {
    // Appended piece by piece: a write-back builds this for every row.
    Sql.Text += kCrLf;
    if (V.IsNull) {
        Sql.Text += QLatin1StringView(" AND (");
        Sql.Text += Column;
        Sql.Text += QLatin1StringView(" IS NULL) ");
    } else if (V.IsBoolean) {
        Sql.Text += QLatin1StringView(" AND ");
        Sql.Text += Column;
        Sql.Text += u'=';
        Sql.Text += Dialect.BooleanLiteral(V.Value.toBool());
        Sql.Text += u' ';
    } else {
        Sql.Text += QLatin1StringView(" AND ");
        Sql.Text += Dialect.ValueEquals(Column, Field.Type, Sql.Add(V));
    }
}

TBoundSql TTableStatements::DestKeyCondition(const QList<TRowValue>& Row) const {
    TBoundSql sql;
    addDestKey(sql, Row);
    return sql;
}

void TTableStatements::addDestKey(TBoundSql& Sql, const QList<TRowValue>& Row) const {
    Sql.Text += kCrLf + QStringLiteral("   WHERE 1=1 ");
    // Row is read by field index and needs an entry per field. A key that is neither NULL nor
    // comparable is left out of the condition.
    for (qsizetype i = 0; i < fields_.size(); ++i)
        if (fields_[i].Key && (Row[i].IsNull || fields_[i].ComparableKey()))
            addValueTest(Sql, fields_[i].DestName, fields_[i], Row[i], dest_);
}

namespace {

// Calls Test(i) for each field the source row condition tests, in the order
// it tests them: every value that was read. A change of any of them since
// the read keeps the row, to be sent again.
template <typename F> void forEachSourceTest(const QList<TFieldEntry>& Fields, const QList<TRowValue>& Row, F Test) {
    // A key is tested first when it is NULL (IS NULL needs no comparison) or comparable.
    const auto keyFirst = [&](qsizetype i) { return Fields[i].Key && (Row[i].IsNull || Fields[i].ComparableKey()); };
    // Keys first, in list order, as the destination finds the row.
    for (qsizetype i = 0; i < Fields.size(); ++i)
        if (keyFirst(i)) Test(i);
    // Fields that were not read are left out. Pattern and AddValues walk the same order, so a
    // shared text and its values stay in step.
    for (qsizetype i = 0; i < Fields.size(); ++i)
        if (!keyFirst(i) && Row[i].Read) Test(i);
}

// The fingerprint read with a value, bound as text.
TRowValue fingerprintValue(const TRowValue& V) {
    // The fingerprint goes as text of the default String type. IsBoolean stays false, so it is
    // never written as a literal.
    TRowValue f;
    f.Value = V.Fingerprint.toString();
    f.IsNull = false;
    f.Read = true;
    return f;
}

} // namespace

void TTableStatements::addSourceTest(TBoundSql& Sql, qsizetype Field, const TRowValue& V) const {
    const TFieldEntry& f = fields_[Field];
    // NULL values and fields without a fingerprint are tested on the column itself.
    if (V.IsNull || FingerprintName(Field).isEmpty()) {
        addValueTest(Sql, f.SrcName, f, V, source_);
        return;
    }
    Sql.Text += kCrLf;
    Sql.Text += QLatin1StringView(" AND ");
    // Compares the dialect's fingerprint of the column with the one read with the row.
    Sql.Text += source_.Fingerprint(f.SrcName, f.Type) + QStringLiteral(" = ") + Sql.Add(fingerprintValue(V));
}


TBoundSql TTableStatements::SourceRowCondition(const QList<TRowValue>& Row) const {
    TBoundSql sql;
    sql.Text = kCrLf + QStringLiteral("   WHERE 1=1 ");
    forEachSourceTest(fields_, Row, [&](qsizetype i) { addSourceTest(sql, i, Row[i]); });
    return sql;
}

TBoundSql TTableStatements::Count(const QList<TRowValue>& Row) const {
    TBoundSql sql = DestKeyCondition(Row);
    // Prepended so the SELECT comes before the WHERE that DestKeyCondition built.
    sql.Text.prepend(QStringLiteral("SELECT Count(*) cnt FROM ") + destTable_);
    return sql;
}

QString TTableStatements::insertHead() const {
    QString text = QStringLiteral("INSERT INTO ") + destTable_ + QStringLiteral(" (");
    // Lists every field, keys included, so each row needs one value per field.
    for (const TFieldEntry& f : fields_) text += kCrLf + f.DestName + u',';
    text.chop(1);
    return text + QStringLiteral(") VALUES");
}

// First 4 and Count 3 give "(:P4,:P5,:P6)", with a CR LF before each placeholder.
void TTableStatements::addRowPlaceholders(QString& Text, qsizetype First, qsizetype Count) {
    Text += u'(';
    for (qsizetype p = First; p < First + Count; ++p) {
        Text += kCrLf;
        Text += TBoundSql::Placeholder(p);
        Text += u',';
    }
    Text.chop(1);
    Text += u')';
}

void TTableStatements::addValues(TBoundSql& Sql, const QList<TRowValue>& Row) {
    // Placeholders start at the next parameter number, so they match the names Add gives the
    // values just after.
    addRowPlaceholders(Sql.Text, Sql.Params.size() + 1, Row.size());
    for (const TRowValue& v : Row) Sql.Add(v);
}

TBoundSql TTableStatements::Insert(const QList<TRowValue>& Row, bool IdentityInsert) const {
    // An empty text means the dialect offers no identity switch, and the plain insert is used.
    const QString identityOn = IdentityInsert ? dest_.IdentityInsertSql(destTable_, true) : QString();
    TBoundSql sql;
    if (!identityOn.isEmpty()) sql.Text = identityOn + kCrLf;
    sql.Text += insertHead();
    addValues(sql, Row);
    sql.Text += u' ';
    if (!identityOn.isEmpty()) sql.Text += kCrLf + dest_.IdentityInsertSql(destTable_, false);
    return sql;
}

TBoundSql TTableStatements::InsertRows(const std::vector<const QList<TRowValue>*>& Rows) const {
    TBoundSql sql;
    // The text depends only on the row count and is cached by it.
    sql.Text = insertTexts_.Text(qsizetype(Rows.size()), [this](qsizetype N) {
        QString text = insertHead();
        // About ":P12345," and CR LF a value.
        text.reserve(text.size() + N * (fields_.size() * 10 + 4));
        for (qsizetype r = 0; r < N; ++r) {
            // Three fields and two rows give (:P1,:P2,:P3),(:P4,:P5,:P6); addRowValues then adds
            // the values in the same order.
            addRowPlaceholders(text, r * fields_.size() + 1, fields_.size());
            text += u',';
        }
        text.chop(1);
        return text;
    });
    addRowValues(sql, Rows, {});
    return sql;
}

void TTableStatements::addRowValues(TBoundSql& Sql, const std::vector<const QList<TRowValue>*>& Rows,
                                    const QList<qsizetype>& Columns) {
    for (const QList<TRowValue>* row : Rows) {
        // Reserves once, on the first row, sized by that row or by Columns.
        if (Sql.Params.isEmpty())
            Sql.Params.reserve(qsizetype(Rows.size()) * (Columns.isEmpty() ? row->size() : Columns.size()));
        if (Columns.isEmpty())
            for (const TRowValue& v : *row) Sql.Add(v);
        else
            for (const qsizetype c : Columns) Sql.Add((*row)[c]);
    }
}

QList<qsizetype> TTableStatements::KeyColumns() const {
    QList<qsizetype> keys;
    for (qsizetype i = 0; i < fields_.size(); ++i)
        if (fields_[i].ComparableKey()) keys << i;
    return keys;
}

// One key: "K IN (...)"; several: "(K1 = .. AND K2 = ..) OR ...". The rows
// hold no NULL and no boolean key: the caller leaves those to the count.
TBoundSql TTableStatements::ExistingKeys(const std::vector<const QList<TRowValue>*>& Rows) const {
    // The lambda captures keys and the cached text depends on them; KeyColumns is the same on
    // every call.
    const QList<qsizetype> keys = KeyColumns();
    TBoundSql sql;
    sql.Text = lookupTexts_.Text(qsizetype(Rows.size()), [&](qsizetype N) {
        QString text = QStringLiteral("SELECT ");
        for (qsizetype k = 0; k < keys.size(); ++k)
            text += fields_[keys[k]].DestName + QStringLiteral(" AS HVK%1,").arg(k + 1);
        text.chop(1);
        text += QStringLiteral(" FROM ") + destTable_ + kCrLf + QStringLiteral(" WHERE ");
        qsizetype p = 0;
        if (keys.size() == 1) {
            text += fields_[keys[0]].DestName + QStringLiteral(" IN (");
            // Placeholders run on across rows, e.g. K IN (:P1,:P2,:P3) for three rows.
            for (qsizetype r = 0; r < N; ++r) text += TBoundSql::Placeholder(++p) + u',';
            text.chop(1);
            text += u')';
            return text;
        }
        for (qsizetype r = 0; r < N; ++r) {
            text += u'(';
            for (const qsizetype k : keys) {
                const TFieldEntry& f = fields_[k];
                // Two keys and two rows give (A=:P1 AND B=:P2) OR (A=:P3 AND B=:P4), with the
                // equality written by the dialect.
                text += dest_.ValueEquals(f.DestName, f.Type, TBoundSql::Placeholder(++p)) + QStringLiteral(" AND ");
            }
            // Removes the last " AND ".
            text.chop(5);
            text += QStringLiteral(")") + kCrLf + QStringLiteral(" OR ");
        }
        // Removes the last " OR " and the CR LF before it.
        text.chop(4 + kCrLf.size());
        return text;
    });
    // Binds only the key columns, row by row, matching the placeholder order of the text.
    addRowValues(sql, Rows, keys);
    return sql;
}

TBoundSql TTableStatements::Update(const QList<TRowValue>& Row) const {
    TBoundSql sql;
    sql.Text = QStringLiteral("UPDATE ") + destTable_ + QStringLiteral(" SET ");
    bool any = false;
    for (qsizetype i = 0; i < fields_.size(); ++i) {
        if (fields_[i].Key) continue;
        // SET placeholders come first, then those of the key condition, so Add's order matches the
        // text.
        sql.Text += kCrLf + fields_[i].DestName + u'=' + sql.Add(Row[i]) + u',';
        any = true;
    }
    // An empty TBoundSql rather than a statement without assignments.
    if (!any) return {};
    sql.Text.chop(1);
    addDestKey(sql, Row);
    return sql;
}

TBoundSql TTableStatements::Delete(const QList<TRowValue>& Row, const QString& Verb) const {
    TBoundSql sql = DestKeyCondition(Row);
    // Verb carries its own trailing space.
    sql.Text.prepend(Verb + destTable_);
    return sql;
}

TBoundSql TTableStatements::UpdateSource(const QList<TRowValue>& Row, const QString& Assignments) const {
    TBoundSql sql = SourceRowCondition(Row);
    // Assignments is inserted as SQL text, not bound.
    sql.Text.prepend(QStringLiteral("UPDATE ") + srcTable_ + QStringLiteral("   SET ") + Assignments);
    return sql;
}

TBoundSql TTableStatements::DeleteSource(const QList<TRowValue>& Row) const {
    TBoundSql sql = SourceRowCondition(Row);
    sql.Text.prepend(QStringLiteral("DELETE FROM ") + srcTable_ + u' ');
    return sql;
}

TWriteBackTexts::TWriteBackTexts(const TTableStatements& Statements, const QString& UpdSrc, const QString& UpdSrcStr)
    : st_(Statements), updSrc_(UpdSrc), updSrcStr_(UpdSrcStr) {}

int TWriteBackTexts::Pattern(const QList<TRowValue>& Row) {
    // What the text says of each field: not tested, NULL, true, false or a value.
    key_.fill('-', st_.Fields().size());
    forEachSourceTest(st_.Fields(), Row, [&](qsizetype i) {
        const TRowValue& v = Row[i];
        // For example, a comparable key of value 5, an unread field and a true boolean give "V-T".
        key_[i] = v.IsNull                              ? 'N'
                  : !st_.FingerprintName(i).isEmpty() ? 'H'
                  : !v.IsBoolean                      ? 'V'
                  : v.Value.toBool()                  ? 'T'
                                                      : 'F';
    });
    // Rows of one pattern mostly come together.
    if (last_ >= 0 && patterns_[last_].Key == key_) return last_;
    const auto it = byKey_.constFind(key_);
    if (it != byKey_.cend()) return last_ = *it;
    TPattern pattern;
    pattern.Key = key_;
    // Built from the first row of the pattern. Within a pattern, the letters fix every test and
    // literal, so later rows can reuse the text.
    pattern.Text = Statement(Row).Text;
    forEachSourceTest(st_.Fields(), Row, [&](qsizetype i) {
        // Only values and fingerprints take parameters; NULL and boolean tests are written out.
        if (key_[i] == 'V' || key_[i] == 'H') pattern.Bound.append(i);
    });
    last_ = int(patterns_.size());
    byKey_.insert(key_, last_);
    patterns_.append(pattern);
    return last_;
}

void TWriteBackTexts::AddValues(int Pattern, const QList<TRowValue>& Row,
                                QList<QPair<TDbType, QVariant>>& Values) const {
    const TPattern& pattern = patterns_[Pattern];
    Values.reserve(Values.size() + pattern.Bound.size());
    for (const qsizetype i : pattern.Bound)
        Values.append(boundValue(pattern.Key[i] == 'H' ? fingerprintValue(Row[i]) : Row[i]));
}

TBoundSql TWriteBackTexts::Statement(const QList<TRowValue>& Row) const {
    // UpdSrc starting with 1 marks the row; any other value deletes it.
    return updSrc_.startsWith(u'1') ? st_.UpdateSource(Row, updSrcStr_) : st_.DeleteSource(Row);
}

TBoundSql TTableStatements::OrganisationCondition(const TOrgFilter& Org, const SqlDialect& Dialect) {
    // Returns empty text with no parameter.
    if (Org.Mode < 1 || Org.Mode > 4) return {};
    const QString code = u':' + kOrgParam;
    // The code followed by '%': rows whose column starts with the local code. Code 0102 matches
    // 0102 and 010203.
    const QString pattern = Dialect.Concat(code, QStringLiteral("'%'"));
    // The reverse test: the local code starts with the row's column, so code 0102 matches rows of
    // 01 and 0102.
    const QString superiors = QStringLiteral("  AND (") + code + QStringLiteral(" like ") +
                              Dialect.Concat(Org.Column, QStringLiteral("'%'"));
    // Also matches the top organisation, whose superior code is NULL or empty. The final
    // parenthesis closes the one opened in superiors.
    const QString top = kCrLf + QStringLiteral("    OR ") + Org.Column + QStringLiteral("=(SELECT ") + Org.CodeColumn +
                        QStringLiteral(" FROM ") + Org.Table + QStringLiteral(" WHERE ") +
                        Dialect.IfNull(Org.UpColumn, QStringLiteral("''")) + QStringLiteral("=''))");
    TBoundSql sql;
    namespace Ops = AdminSchema::OrgIDOps;
    switch (Org.Mode) {
    case Ops::Same:
        sql.Text = kCrLf + QStringLiteral("  AND ") + Org.Column + QStringLiteral("=") + code;
        break;
    case Ops::Subordinates:
        sql.Text = kCrLf + QStringLiteral("  AND ") + Org.Column + QStringLiteral(" like ") + pattern;
        break;
    case Ops::Superiors:
        sql.Text = kCrLf + superiors + top;
        break;
    case Ops::Both:
        sql.Text = kCrLf + superiors + kCrLf + QStringLiteral("    OR ") + Org.Column + QStringLiteral(" like ") +
                   pattern + top;
        break;
    }
    TRowValue v;
    v.Value = Org.Code;
    v.IsNull = false;
    // Bound by name, so positional binding is turned off for any text this is added to.
    sql.Params.append({kOrgParam, v});
    sql.InOrder = false;
    return sql;
}
