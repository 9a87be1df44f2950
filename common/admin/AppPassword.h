// The application password that the console, the assistant and halvard ask
// for. Only its digest is stored (AppPassword of the admin key); an empty
// store value is the empty password of a fresh installation.
#pragma once

#include <QString>

#include <optional>

class THVCommon;

class TAppPassword {
public:
    explicit TAppPassword(const THVCommon& Common) : common_(Common) {}

    // The digest a password must have; nothing when the stored value is not a
    // number (a damaged store: the caller says so and lets nobody in).
    std::optional<qint32> ExpectedDigest() const;
    // False for a password longer than any that can be set.
    static bool Matches(const QString& Password, qint32 Digest);
    // Stores the digest of NewPassword; raises TAdminError when it cannot be
    // digested or saved, leaving the old password in force.
    void Change(const QString& NewPassword) const;

    // Attempts a login or the password check of halvard allows.
    static constexpr int Attempts = 3;

private:
    const THVCommon& common_;
};
