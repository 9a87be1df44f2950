/*
 * Keeps the application password as a DesMac digest in the admin key, stored as decimal text, and
 * compares candidate passwords against it.
 */
#include "AppPassword.h"

#include "AdminError.h"
#include "HVCommon.h"
#include "StoredSettings.h"
#include "Tool.h"

#include <QRegularExpression>

std::optional<qint32> TAppPassword::ExpectedDigest() const {
    const QString stored = common_.ReadSetting(THVCommon::AdminSubkey(), QStringLiteral("AppPassword"));
    // With nothing stored, the expected digest is that of the empty password, so an empty password
    // matches until one is set.
    if (stored.isEmpty()) return TTool::DesMac(QByteArray());
    static const QRegularExpression number(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    bool ok = number.match(stored).hasMatch();
    // " -42 " passes the pattern and gives -42; "12a" fails it, and a number beyond qint32 passes
    // but fails toInt, so both give nullopt.
    const qint32 value = ok ? stored.trimmed().toInt(&ok) : 0;
    if (!ok) return std::nullopt;
    return value;
}

bool TAppPassword::Matches(const QString& Password, qint32 Digest) {
    try {
        return TTool::DesMac(Password.toUtf8()) == Digest;
    } catch (const TCipherError&) {
        return false;
    }
}

void TAppPassword::Change(const QString& NewPassword) const {
    qint32 digest = 0;
    try {
        digest = TTool::DesMac(NewPassword.toUtf8());
    } catch (const TCipherError& e) {
        throw TAdminError(QStringLiteral("the new password cannot be used: %1 Nothing was changed.")
                              .arg(QString::fromUtf8(e.what())));
    }
    StoredSettings::Write(common_, THVCommon::AdminSubkey(), {{QStringLiteral("AppPassword"), QString::number(digest)}},
                          QStringLiteral("the password cannot be saved"));
}
