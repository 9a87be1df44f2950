#include "TaskRules.h"

#include "AdminSchema.h"

namespace TaskRules {

QString ModePairProblem(int IfDeleteDest, const QString& UpdSrc) {
    using namespace AdminSchema;
    // Refill empties the destination at every run; with the copied source rows
    // deleted, the next run would find nothing to put back.
    if (IfDeleteDest == IfDeleteDests::EmptyThenInsert && UpdSrc.startsWith(QString::number(UpdSrcs::Delete)))
        return QStringLiteral("a destination that is refilled (emptied at every run) cannot go with source rows "
                              "that are deleted once copied: the next run would leave the destination empty");
    return {};
}

namespace {

// Name without its quotes or brackets ("[a]", "\"a\"", "`a`"; a doubled
// closing character stands for one); a qualified name gives its last part.
QString bareName(const QString& Name) {
    QStringList parts;
    QString part;
    QChar close;
    for (qsizetype i = 0; i < Name.size(); ++i) {
        const QChar c = Name[i];
        if (!close.isNull()) {
            if (c != close) part += c;
            else if (i + 1 < Name.size() && Name[i + 1] == close) part += Name[++i];
            else close = QChar();
        } else if (c == u'[') {
            close = u']';
        } else if (c == u'"' || c == u'`') {
            close = c;
        } else if (c == u'.') {
            parts << part;
            part.clear();
        } else if (!c.isSpace()) {
            part += c;
        }
    }
    return part;
}

} // namespace

QStringList AssignedColumns(const QString& Assignments) {
    QStringList columns;
    QString target;  // the text before the "=" of the current assignment, as written
    bool inValue = false;
    int depth = 0;   // parentheses of a value
    QChar close;     // the end of the quotes or brackets the text is in
    for (qsizetype i = 0; i < Assignments.size(); ++i) {
        const QChar c = Assignments[i];
        if (!inValue) target += c;
        if (!close.isNull()) {
            if (c != close) continue;
            // A doubled closing character stands for one.
            if (i + 1 < Assignments.size() && Assignments[i + 1] == close) {
                if (!inValue) target += close;
                ++i;
            } else {
                close = QChar();
            }
            continue;
        }
        if (c == u'\'' || c == u'"' || c == u'`') close = c;
        else if (c == u'[') close = u']';
        else if (c == u'(') ++depth;
        else if (c == u')') --depth;
        else if (c == u'=' && !inValue && depth == 0) {
            target.chop(1);
            columns << bareName(target);
            inValue = true;
        } else if (c == u',' && depth == 0) {
            target.clear();
            inValue = false;
        }
    }
    return columns;
}

QString TWriteBackRefusal::Text() const {
    if (Code != TCode::AssignsKey) return {};
    return QStringLiteral("the source write-back (UpdSrcStr) assigns the key column %1: each copied row would get "
                          "another key and be copied again as a new row; mark the rows with a flag column instead")
        .arg(Column);
}

TWriteBackRefusal WriteBackRefusal(const QString& UpdSrc, const QString& UpdSrcStr, const QStringList& KeyColumns) {
    if (!UpdSrc.trimmed().startsWith(QString::number(AdminSchema::UpdSrcs::Update))) return {};
    for (const QString& assigned : AssignedColumns(UpdSrcStr))
        for (const QString& key : KeyColumns)
            if (assigned.compare(bareName(key), Qt::CaseInsensitive) == 0)
                return {TWriteBackRefusal::TCode::AssignsKey, key.trimmed()};
    return {};
}

} // namespace TaskRules
