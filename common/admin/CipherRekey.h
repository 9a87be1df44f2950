// Changing the cipher key of an installation: every stored enciphered value
// (the admin values of the settings store, the connection strings and
// default databases of HV_DBList, the organisation's enciphered code in the
// constants table) is enciphered anew under the new key, and the key file
// is written, in one step that completes or changes nothing.
//
// The new keys wait in the pending key file (CipherKeys::PendingPath) until
// the admin database committed and the settings were written; then they
// replace the key file. Should the step be cut short (a crash, a kill), a
// value may be under the old or the new keys: running the change again reads
// each under whichever it was made, and finishes the change to the pending
// keys.
#pragma once

#include "CipherKeys.h"

#include <QString>
#include <QStringList>

#include <optional>

class THVCommon;

class TCipherRekey {
public:
    struct TResult {
        int Settings = 0;     // admin values enciphered anew
        int Connections = 0;  // HV_DBList rows enciphered anew
        int Constants = 0;    // constants rows enciphered anew
        bool AdminDatabase = false;  // false: no admin database is configured
        QString KeyFile;
    };

    explicit TCipherRekey(const THVCommon& Common) : common_(Common) {}

    // New keys are Wanted, else those of an unfinished change, else a new
    // random cipher key with the digest keys in force. Raises TAdminError
    // (nothing changed) when a value cannot be read under any of the keys,
    // the admin database cannot be opened or written, the keys would change
    // the digest keys, or a file cannot be written.
    TResult Run(const std::optional<TCipherKeys>& Wanted) const;

    // The admin values stored enciphered.
    static QStringList EncipheredSettings();

private:
    const THVCommon& common_;
};
