// The data of one large AES-encrypted zip entry, packed and unpacked here
// rather than by libzip: libzip deflates an entry on one core, calls AES once
// per 16-byte block and XORs the key stream byte by byte, which made a large
// file most of a folder task's time. The format is the one libzip and other
// zip tools read and write: salt, 2-byte password verifier, AES-CTR
// ciphertext (little-endian block counter from 1), the first 10 bytes of an
// HMAC-SHA1 of the ciphertext; keys from PBKDF2-HMAC-SHA1, 1000 rounds.
// Headers stay libzip's: it stores what this writes as it is.
#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace ZipAesEntry {

// Gives up to Length bytes into Data: the count, 0 at the end, -1 on failure.
using TRead = std::function<qint64(char* Data, qint64 Length)>;
// Takes plain bytes; may throw (TFileError) to stop the unpacking.
using TWrite = std::function<void(const char* Data, qint64 Length)>;

// What the entry's headers say of the data Pack wrote.
struct TSums {
    quint32 Crc = 0;     // CRC-32 of the plain bytes
    quint64 Size = 0;    // plain bytes
    quint64 Stored = 0;  // bytes written: salt to MAC
};

// The AES key length in bytes of a libzip encryption method
// (ZIP_EM_AES_128/192/256); 0 for any other.
int KeyLength(int Method);

// Packs what Read gives, raw deflate at level 1 in chunks deflated on a core
// each (a chunk deflate would not shrink in stored blocks), enciphered with
// Method under Password, to the file Out from its current offset. Returns why it failed, empty on success; a failed Read
// says only that reading failed (the caller knows why).
QString Pack(const TRead& Read, int Out, const QByteArray& Password, int Method, TSums& Sums);

// Unpacks Stored bytes given by Read (an entry as Pack writes it, with
// CompMethod ZIP_CM_DEFLATE or ZIP_CM_STORE) into Write, deciphering on this
// thread and inflating on another. The MAC is checked over the whole
// ciphertext, then Crc when given. Returns why it failed, empty on success;
// Write has then had all the bytes, and only then is the data to be trusted.
QString Unpack(const TRead& Read, quint64 Stored, int Method, int CompMethod, const QByteArray& Password,
               std::optional<quint32> Crc, const TWrite& Write);

// The message Unpack gives for a password that does not fit.
QString WrongPassword();

} // namespace ZipAesEntry
