// The organisation identity check of organisation mode.
#include "UFerrowind.h"

#include "ServiceMessages.h"

// Returns the ValueStr of the single row whose ConstIDStr equals Key; zero or several matches log
// msg133, a database failure logs msg134, and both yield an empty string.
QString TVelmoorFerrowind::ReadConstant(const QString& Table, const QString& Key) {
    try {
        ADOQAdmin1.SetSql(QStringList{QStringLiteral("SELECT ValueStr FROM ") + Table,
                                      QStringLiteral("  WHERE ConstIDStr='") + Key + QStringLiteral("'")});
        ADOQAdmin1.ClearParams();
        ADOQAdmin1.Open();
        QStringList values;
        for (; !ADOQAdmin1.Eof(); ADOQAdmin1.Next()) values << ADOQAdmin1.FieldAsString(QStringLiteral("ValueStr"));
        ADOQAdmin1.Close();
        if (values.size() == 1) return values.first();
        Log("msg133", {Table, Key});
    } catch (const TDbError&) {
        Log("msg134", {Table});
    }
    return {};
}

QString TVelmoorFerrowind::CheckOrganisation() {
    // These three members are set before any check can fail, so they hold the configured names
    // even when the organisation check returns empty.
    orgTable_ = common_.AdminValue(QStringLiteral("EdtHVOrgTab"), QStringLiteral("HVOrg"));
    orgCodeColumn_ = common_.AdminValue(QStringLiteral("EdtHVFldOrgID"), QStringLiteral("dwbm"));
    orgUpColumn_ = common_.AdminValue(QStringLiteral("EdtHVFldUpOrgID"), QStringLiteral("sjbm"));
    const QString constants = common_.AdminValue(QStringLiteral("EdtHVSysConstTab"), QStringLiteral("HVSysConst"));

    const QString code = ReadConstant(constants, QStringLiteral("LocalOrgID"));
    if (code.isEmpty()) return {};
    bool ok = false;
    // Trimmed so surrounding blanks still parse; a missing or non-integer value ends the check
    // without a log line of its own.
    const qint32 digest = ReadConstant(constants, QStringLiteral("HVOrgMac")).trimmed().toInt(&ok);
    if (!ok) return {};
    const QString enciphered = ReadConstant(constants, QStringLiteral("HVOrgSec"));
    if (enciphered.isEmpty()) return {};
    if (common_.CheckOrgIdentity(digest, enciphered, code)) return code;
    // Reached only when all three constants were read but the identity check refused them.
    Log("msg132");
    return {};
}
