#include "SqlNames.h"

#include <QRegularExpression>
#include <QStringList>

namespace SqlNames {

bool IsPlainName(const QString& Name) {
    static const QRegularExpression re(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$#@]*$"));
    return re.match(Name).hasMatch();
}

bool IsTableName(const QString& Name) {
    static const QRegularExpression bracketed(QStringLiteral("^\\[[\\x20-\\x7e]+\\]$"));
    static const QRegularExpression forbidden(QStringLiteral("[\\[\\]'\";]"));
    const QStringList parts = Name.split(u'.');
    if (parts.size() > 3) return false;
    for (const QString& p : parts)
        if (!IsPlainName(p) && !(bracketed.match(p).hasMatch() && !forbidden.match(p.mid(1, p.size() - 2)).hasMatch()))
            return false;
    return true;
}

QString NameProblem(const QString& Name, bool Table) {
    if (Table ? IsTableName(Name) : IsPlainName(Name)) return {};
    for (QChar c : Name)
        if (c.unicode() > 0x7e)
            return QStringLiteral("\"%1\" holds the character \"%2\": names may use only ASCII letters, digits "
                                  "and \"_\", since the daemon could not find such a column on both sides")
                .arg(Name, QString(c));
    return Table ? QStringLiteral("\"%1\" is not a table name (ASCII letters, digits and \"_\", up to three parts "
                                  "joined by \".\")")
                       .arg(Name)
                 : QStringLiteral("\"%1\" is not a column name (ASCII letters, digits and \"_\")").arg(Name);
}

} // namespace SqlNames
