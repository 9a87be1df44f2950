#include "SqlNames.h"

#include <QRegularExpression>
#include <QStringList>

namespace SqlNames {

bool IsPlainName(const QString& Name) {
    static const QRegularExpression re(QStringLiteral("^[\\p{L}_][\\p{L}\\p{N}_$#@]*$"));
    return re.match(Name).hasMatch();
}

bool IsTableName(const QString& Name) {
    static const QRegularExpression bracketed(QStringLiteral("^\\[[^\\[\\]'\";\\r\\n]+\\]$"));
    const QStringList parts = Name.split(u'.');
    if (parts.size() > 3) return false;
    for (const QString& p : parts)
        if (!IsPlainName(p) && !bracketed.match(p).hasMatch()) return false;
    return true;
}

} // namespace SqlNames
