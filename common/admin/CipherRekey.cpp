/*
 * Re-enciphers every stored secret under new cipher keys: the enciphered settings, the connection
 * strings and default databases in HV_DBList, and the enciphered organisation code in the
 * constants table. keyRing gathers the keys a value may be under, tried in order: those in force,
 * those of a pending key file, then the target. Run reads and re-enciphers everything in memory
 * before writing anything. It then updates the admin database in one transaction, writes the
 * pending key file and the settings, commits, and finally renames the pending file over the key
 * file. Because TTool::UseKeys switches the keys TTool works with, TKeysInForce puts the right
 * keys back when Run leaves.
 */
#include "CipherRekey.h"

#include "AdminError.h"
#include "AdminSchema.h"
#include "HVCommon.h"
#include "StoredSettings.h"
#include "Tool.h"
#include "db/DbConnection.h"
#include "db/DbQuery.h"
#include "db/DbTransaction.h"
#include "db/SqlNames.h"

#include <QFile>
#include <QFileInfo>

#include <optional>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Appended to errors raised while the key file is still unchanged.
const QString kNothingChanged = QStringLiteral("; nothing was changed");

// The keys a stored value may be under, the first tried first, and the keys
// every value ends under.
struct TKeyRing {
    // The keys in force come first, so they are the first tried.
    QList<TCipherKeys> Candidates;
    TCipherKeys Target;
};

// The plain value of Stored under the first of the candidate keys that
// reads it; raises TAdminError naming What when none does.
QByteArray plainOf(const QString& What, const QString& Stored, const TKeyRing& Ring) {
    // Each try switches TTool's keys; a TCipherError only means this key did not read the value,
    // so the next one is tried.
    for (const TCipherKeys& keys : Ring.Candidates) {
        TTool::UseKeys(keys);
        try {
            return TTool::DecipherStored(Stored.toLatin1());
        } catch (const TCipherError&) {
        }
    }
    throw TAdminError(QStringLiteral("%1 cannot be deciphered under the keys in force (%2) nor under the new "
                                     "ones; store it again first%3")
                          .arg(What, THVCommon::KeysInForceText(), kNothingChanged));
}

QString encipherUnder(const TCipherKeys& Keys, const QByteArray& Plain) {
    TTool::UseKeys(Keys);
    // Returns the enciphered bytes as Latin-1 text, the same form plainOf turns back into bytes
    // with toLatin1.
    return QString::fromLatin1(TTool::DesCrypt(1, Plain));
}

// Plain enciphered under the target keys; an empty stored value stays empty.
QString encipheredAnew(const QString& Stored, const QByteArray& Plain, const TKeyRing& Ring) {
    return Stored.isEmpty() ? Stored : encipherUnder(Ring.Target, Plain);
}

QString reenciphered(const QString& What, const QString& Stored, const TKeyRing& Ring) {
    // An empty value is returned as it is, without trying any key, so it never raises.
    return Stored.isEmpty() ? Stored : encipheredAnew(Stored, plainOf(What, Stored, Ring), Ring);
}

// ---- the admin database

int rekeyConnections(TDbConnection& Admin, const TKeyRing& Ring) {
    struct TRow {
        qint64 Idx;
        QString Link, DefDb, NewLink, NewDefDb;
    };
    QList<TRow> rows;
    TDbQuery q(&Admin);
    q.SetSql(QStringLiteral("SELECT IDX, RecName, LinkStr, DefDB FROM HV_DBList ORDER BY IDX"));
    // Every row is deciphered before any update, so a row that cannot be read raises before any
    // row is written.
    for (q.Open(); !q.Eof(); q.Next()) {
        TRow r{q.FieldAsInteger(QStringLiteral("IDX")), q.FieldAsString(QStringLiteral("LinkStr")),
               q.FieldAsString(QStringLiteral("DefDB")), {}, {}};
        const QString name = q.FieldAsString(QStringLiteral("RecName"));
        r.NewLink = reenciphered(QStringLiteral("The stored connection string of \"%1\"").arg(name), r.Link, Ring);
        r.NewDefDb = reenciphered(QStringLiteral("The stored default database of \"%1\"").arg(name), r.DefDb, Ring);
        // A row whose re-enciphered values equal the stored ones is not updated and is not
        // counted.
        if (r.NewLink != r.Link || r.NewDefDb != r.DefDb) rows.append(r);
    }
    // The reading query is closed before the updates run on the same connection.
    q.Close();
    // Only the row as it was read: an edit meanwhile is never overwritten.
    const auto was = [](const QString& Column, const QString& Value) {
        // An empty read value may have been NULL, so it is matched by IS NULL OR ''. A parameter
        // is bound only for non-empty values, which keeps the bound names in step with the
        // placeholders in the statement.
        return Value.isEmpty() ? QStringLiteral("(%1 IS NULL OR %1='')").arg(Column)
                               : QStringLiteral("%1=:Old%1").arg(Column);
    };
    for (const TRow& r : rows) {
        TDbQuery u(&Admin);
        u.SetSql(QStringLiteral("UPDATE HV_DBList SET LinkStr=:LinkStr, DefDB=:DefDB WHERE IDX=:IDX AND %1 AND %2")
                     .arg(was(QStringLiteral("LinkStr"), r.Link), was(QStringLiteral("DefDB"), r.DefDb)));
        u.ParamString(QStringLiteral("LinkStr"), r.NewLink);
        u.ParamString(QStringLiteral("DefDB"), r.NewDefDb);
        u.ParamInteger(QStringLiteral("IDX"), r.Idx);
        if (!r.Link.isEmpty()) u.ParamString(QStringLiteral("OldLinkStr"), r.Link);
        if (!r.DefDb.isEmpty()) u.ParamString(QStringLiteral("OldDefDB"), r.DefDb);
        u.ExecSql();
        // Anything other than exactly one row means the row was edited or removed after it was
        // read. The error leaves Run before its commit.
        if (u.RowsAffected() != 1)
            throw TAdminError(QStringLiteral("a connection record changed while the keys were being changed; run "
                                             "the change again%1")
                                  .arg(kNothingChanged));
    }
    // The number of connection rows rewritten.
    return int(rows.size());
}

QString constantValue(TDbConnection& Admin, const QString& Table, const QString& Name) {
    TDbQuery q(&Admin);
    // The table name is put into the text unquoted; Run checks it with hasTable first.
    q.SetSql(QStringLiteral("SELECT ValueStr FROM %1 WHERE ConstIDStr=:Name").arg(Table));
    q.ParamString(QStringLiteral("Name"), Name);
    q.Open();
    // A missing constant reads as empty, and rekeyConstants then does nothing.
    return q.Eof() ? QString() : q.FieldAsString(QStringLiteral("ValueStr"));
}

// The organisation's code is kept plain beside its enciphered form; the
// enciphered form is made anew when it matched the code under one of the
// keys (one that matched under none is left, as it was refused before).
int rekeyConstants(TDbConnection& Admin, const QString& Table, const TKeyRing& Ring) {
    const QString code = constantValue(Admin, Table, AdminSchema::HVSysConst::LocalOrgID);
    const QString stored = constantValue(Admin, Table, AdminSchema::HVSysConst::HVOrgSec);
    if (code.isEmpty() || stored.isEmpty()) return 0;
    try {
        bool matched = false;
        for (const TCipherKeys& keys : Ring.Candidates)
            matched = matched || encipherUnder(keys, code.toUtf8()) == stored;
        const QString fresh = encipherUnder(Ring.Target, code.toUtf8());
        // A match under the old keys with a different target form is rewritten. A form that is
        // already the target's, or that matches no key, gives 0.
        if (!matched || fresh == stored) return 0;
        TDbQuery u(&Admin);
        // The Old condition leaves a value edited meanwhile untouched, and RowsAffected is then 0.
        u.SetSql(QStringLiteral("UPDATE %1 SET ValueStr=:New WHERE ConstIDStr=:Name AND ValueStr=:Old").arg(Table));
        u.ParamString(QStringLiteral("New"), fresh);
        u.ParamString(QStringLiteral("Name"), AdminSchema::HVSysConst::HVOrgSec);
        u.ParamString(QStringLiteral("Old"), stored);
        u.ExecSql();
        return u.RowsAffected();
    } catch (const TCipherError&) {
        return 0;  // a code too long to encipher matches nothing
    }
}

bool hasTable(TDbConnection& Admin, const QString& Table) {
    // A name that is not plain is treated as no table before any query runs.
    if (!SqlNames::IsPlainName(Table)) return false;
    TDbQuery q(&Admin);
    // WHERE 1=0 reads no rows; the query only tests whether the table can be opened, and any
    // TDbError counts as absent.
    q.SetSql(QStringLiteral("SELECT count(*) AS n FROM %1 WHERE 1=0").arg(Table));
    try {
        q.Open();
        return true;
    } catch (const TDbError&) {
        return false;
    }
}

// ---- the key files

[[noreturn]] void failKeyFile(const TCipherError& E) {
    throw TAdminError(QString::fromUtf8(E.what()) + kNothingChanged);
}

// Renames the pending key file over the key file, durably.
void putKeyFileInPlace() {
    const QString from = CipherKeys::PendingPath(), to = CipherKeys::FilePath();
    // Up to this point every value is already under the new keys. A failed rename leaves the
    // pending file in place, and keyRing then picks it as the target on the next run.
    if (::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        throw TAdminError(QStringLiteral("every value is enciphered under the new keys, but %1 could not be renamed "
                                         "to %2: %3. Run \"halvard crypt rekey\" again to finish the change.")
                              .arg(from, to, QString::fromLocal8Bit(strerror(errno))));
    // Syncing the directory makes the rename itself durable; a directory that cannot be opened is
    // passed over.
    const int dir = ::open(QFile::encodeName(QFileInfo(to).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// The keys in force, those of an unfinished change and the target.
TKeyRing keyRing(const std::optional<TCipherKeys>& Wanted) {
    TKeyRing ring;
    try {
        // The key file in force must be readable before anything else is done.
        ring.Candidates.append(CipherKeys::InForce());
    } catch (const TCipherError& e) {
        failKeyFile(e);
    }
    std::optional<TCipherKeys> pending;
    if (QFileInfo::exists(CipherKeys::PendingPath())) {
        try {
            pending = CipherKeys::ReadFile(CipherKeys::PendingPath());
        } catch (const TCipherError& e) {
            failKeyFile(e);
        }
        // A pending file means a change has not finished. The same target, or no target, resumes
        // it; other keys are refused.
        if (Wanted && *Wanted != *pending)
            throw TAdminError(QStringLiteral("a change to other keys did not finish (%1); finish it first with "
                                             "\"halvard crypt rekey\" without a key file%2")
                                  .arg(CipherKeys::PendingPath(), kNothingChanged));
        ring.Candidates.append(*pending);
    }
    // The target is the wanted keys if given, else the pending file's keys, else new keys made
    // from those in force.
    ring.Target = Wanted ? *Wanted : pending ? *pending : CipherKeys::Generate(ring.Candidates.first());
    // Only the cipher key may differ from the keys in force, because the stored password digests
    // depend on the other keys.
    if (!ring.Target.SameDigestKeys(ring.Candidates.first()))
        throw TAdminError(QStringLiteral("the new keys change MacKey, MacInit, MacAdjust or MacAddend: the stored "
                                         "password digests would no longer match; only CipherKey can change%1")
                              .arg(kNothingChanged));
    // The target is tried last, so values already under it, left by an unfinished change, still
    // read.
    if (!ring.Candidates.contains(ring.Target)) ring.Candidates.append(ring.Target);
    return ring;
}

// Puts the given keys back in force when the change did not complete.
struct TKeysInForce {
    TCipherKeys Keys;
    // Run sets Keys to the target only after the rename, so an exception before then leaves the
    // old keys in force.
    ~TKeysInForce() { TTool::UseKeys(Keys); }
};

}  // namespace

QStringList TCipherRekey::EncipheredSettings() {
    return {QStringLiteral("MachineName"), QStringLiteral("DBName"), QStringLiteral("DBUser"),
            QStringLiteral("DBPassword"), QStringLiteral("DBLogin"), QStringLiteral("ArchivePassword")};
}

TCipherRekey::TResult TCipherRekey::Run(const std::optional<TCipherKeys>& Wanted) const {
    const QString admin = THVCommon::AdminSubkey();
    const TKeyRing ring = keyRing(Wanted);
    // Taken before any UseKeys call, so every exit restores the keys in force unless the change
    // completes.
    TKeysInForce inForce{ring.Candidates.first()};
    TResult result;
    result.KeyFile = CipherKeys::FilePath();

    // Every value is read under the old or the new keys before anything is written.
    QList<QPair<QString, QString>> settings, before;
    QMap<QString, QByteArray> plain;
    for (const QString& name : EncipheredSettings()) {
        const QString stored = common_.ReadSetting(admin, name);
        if (stored.isEmpty()) continue;
        // plainOf raises here, before anything is written, when a value reads under none of the
        // keys.
        plain[name] = plainOf(QStringLiteral("The stored value ") + name, stored, ring);
        const QString fresh = encipherUnder(ring.Target, plain[name]);
        if (fresh == stored) continue;
        settings.append({name, fresh});
        // The old texts are kept so they can be written back if the commit fails.
        before.append({name, stored});
    }

    TAdminLocation location;
    location.Type = common_.AdminValue(QStringLiteral("DBType"), QStringLiteral("SQL Server"));
    // The admin location is built from the deciphered values, since the stored ones may be under
    // either key.
    location.Server = QString::fromUtf8(plain.value(QStringLiteral("MachineName")));
    location.Database = QString::fromUtf8(plain.value(QStringLiteral("DBName")));
    location.User = QString::fromUtf8(plain.value(QStringLiteral("DBUser")));
    location.Password = QString::fromUtf8(plain.value(QStringLiteral("DBPassword")));
    // Without a configured, supported admin database, only the settings and the key file change.
    result.AdminDatabase = location.IsConfigured() && location.IsSupportedType();

    TDbConnection connection;
    std::optional<TDbTransaction> transaction;
    if (result.AdminDatabase) {
        if (!common_.ConnectAdminLocation(connection, location))
            throw TAdminError(QStringLiteral("the admin database cannot be opened: %1%2")
                                  .arg(TAdminError::OneLine(connection.FirstError().Description), kNothingChanged));
        const QString constants = common_.AdminValue(QStringLiteral("EdtHVSysConstTab"), AdminSchema::HVSysConst::Table);
        // The table is probed before the transaction begins, so a failed probe is not part of it.
        const bool hasConstants = hasTable(connection, constants);
        try {
            transaction.emplace(connection);
            result.Connections = rekeyConnections(connection, ring);
            if (hasConstants) result.Constants = rekeyConstants(connection, constants, ring);
        } catch (const TDbError& e) {
            throw TAdminError(QStringLiteral("the admin database cannot be written: %1%2")
                                  .arg(TAdminError::OneLine(e.Info().Description), kNothingChanged));
        }
    }

    // A pending file that existed before belongs to an unfinished change and is kept on failure;
    // only a file this run wrote is removed.
    const bool pendingBefore = QFileInfo::exists(CipherKeys::PendingPath());
    const auto dropPending = [&] {
        if (!pendingBefore) QFile::remove(CipherKeys::PendingPath());
    };
    try {
        // The pending file is written before the settings, so that if a later step fails, a new
        // run can still read the settings through keyRing's pending keys.
        if (!pendingBefore) CipherKeys::WriteFile(CipherKeys::PendingPath(), ring.Target);
    } catch (const TCipherError& e) {
        failKeyFile(e);
    }
    try {
        StoredSettings::Write(common_, admin, settings, QStringLiteral("the values cannot be enciphered anew"));
    } catch (const TAdminError&) {
        dropPending();
        throw;
    }
    try {
        if (transaction) transaction->Commit();
    } catch (const TDbError& e) {
        // The commit failed after the settings were written, so the old texts are written back and
        // this run's pending file is dropped.
        StoredSettings::Write(common_, admin, before, QStringLiteral("the old values cannot be put back"));
        dropPending();
        throw TAdminError(QStringLiteral("the admin database cannot be written: %1%2")
                              .arg(TAdminError::OneLine(e.Info().Description), kNothingChanged));
    }
    putKeyFileInPlace();
    inForce.Keys = ring.Target;
    result.Settings = int(settings.size());
    // The key file now wins over keys kept among the values.
    for (const QString& name : CipherKeys::Names())
        if (!common_.ReadSetting(admin, name).isEmpty()) common_.WriteSetting(admin, name, QString());
    return result;
}
