/*
 * Implements the operations behind the C interface on byte strings. executeDes frames the data as
 * a length byte, the data and a 0x80 pad, enciphers it with triple DES and returns nibble text, or
 * deciphers whole blocks back into the length-prefixed data. executeMac chains DES over the padded
 * message and keeps 32 bits. Both take a KeySet, which currentKeys hands out as a mutex-guarded
 * shared snapshot that defaults to the built-in set until setCurrentKeys replaces it.
 */
#include "core.h"
#include "qordes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace qdes {
namespace {

// The installation's built-in keys. Values already stored depend on them:
// never change them; installations that want others set them through
// qordes_set_keys.
constexpr std::uint8_t kCipherKey[16] = {'V', 'k', '3', '#', 'p', 'L', '9', 'q',
                                         '@', 'W', 'z', '7', '!', 'n', 'R', 'd'};
constexpr std::uint8_t kMacKey[16] = {'H', 't', '5', '$', 'm', 'Q', '2', 'x',
                                      '&', 'J', 'c', '8', '^', 'b', 'F', 'y'};
constexpr std::uint8_t kMacIv[8] = {'G', 'r', '4', '%', 0, 0, 0, 0};
constexpr std::uint8_t kMacAdjust = 0x6;
constexpr std::uint8_t kMacAddend = 0x3B;

constexpr const char* kUsageLine = "\nUsage:  Data = LD + CipherText. ";

std::mutex gKeysMutex;
std::shared_ptr<const KeySet> gKeys;

DesResult encipher(const KeySet& keys, const std::uint8_t* data, std::uint8_t ld) {
    // The frame has the length byte, the data and the pad, rounded up to whole blocks: ld 6 gives
    // 7 / 8 + 1 = 1 block, ld 7 gives 2, and the largest accepted ld, 246, gives 31 blocks, or 248
    // bytes.
    const int blocks = (ld + 1) / 8 + 1;
    // Zero-filled, so the bytes after the pad up to the block boundary are zero.
    std::uint8_t buf[256] = {};
    buf[0] = ld;
    std::memcpy(buf + 1, data, ld);
    buf[ld + 1] = 0x80;
    for (int b = 0; b < blocks; ++b) keys.cipher.encrypt(buf + 8 * b);
    DesResult r;
    r.destlen = std::int16_t(std::uint8_t(8 * blocks));
    r.dest.assign(buf, std::size_t(8 * blocks));
    return r;
}

DesResult decipher(const KeySet& keys, const std::uint8_t* data, std::uint8_t ld) {
    DesResult r;
    if (ld % 8 != 0) {
        // Standard output belongs to the host program (its values, its data).
        std::fputs(kUsageLine, stderr);
        return r;
    }
    // Plain bytes beyond the deciphered blocks read as zero: a length byte
    // that claims more than was sent never reaches outside this buffer.
    std::uint8_t buf[1 + 255 + 8] = {};
    std::memcpy(buf, data, ld);
    // Each block is deciphered in place; afterwards buf[0] holds the length byte that enciphering
    // stored.
    for (int b = 0; b < ld / 8; ++b) keys.cipher.decrypt(buf + 8 * b);
    const std::uint8_t plainLen = buf[0];
    r.destlen = plainLen;
    const std::uint8_t* plain = buf + 1;
    // dest stops at the first zero byte within the claimed length, while destlen still reports the
    // length byte itself.
    r.dest.assign(plain, std::find(plain, plain + plainLen, 0));
    return r;
}

} // namespace

// adjust keeps only its low four bits; mac1 is single DES on the first eight MAC key bytes and mac
// is triple DES on all sixteen.
KeySet::KeySet(const std::uint8_t cipherKey16[16], const std::uint8_t macKey16[16], const std::uint8_t macIv8[8],
               std::uint8_t adjust4, std::uint8_t addend8)
    : adjust(adjust4 & 0x0f), addend(addend8), cipher(cipherKey16), mac1(macKey16), mac(macKey16) {
    std::memcpy(cipherKey, cipherKey16, 16);
    std::memcpy(macKey, macKey16, 16);
    std::memcpy(macIv, macIv8, 8);
}

const KeySet& builtInKeys() {
    static const KeySet keys(kCipherKey, kMacKey, kMacIv, kMacAdjust, kMacAddend);
    return keys;
}

std::shared_ptr<const KeySet> currentKeys() {
    std::lock_guard lock(gKeysMutex);
    // The no-op deleter makes this pointer non-owning, because the built-in set is a
    // function-local static that must not be deleted when the last copy goes away.
    if (!gKeys) gKeys = std::shared_ptr<const KeySet>(&builtInKeys(), [](const KeySet*) {});
    // Callers get a copy, so a set they hold stays alive after setCurrentKeys swaps in another.
    return gKeys;
}

void setCurrentKeys(std::shared_ptr<const KeySet> keys) {
    std::lock_guard lock(gKeysMutex);
    gKeys = std::move(keys);
}

std::string nibbleEncode(const std::uint8_t* data, std::size_t len) {
    std::string text(2 * len, '\0');
    for (std::size_t i = 0; i < len; ++i) {
        // Each nibble becomes '0' plus its value, so 0x3A encodes as "3:", because ten maps to
        // ':'.
        text[2 * i] = char(0x30 + (data[i] >> 4));
        text[2 * i + 1] = char(0x30 + (data[i] & 0x0f));
    }
    return text;
}

Bytes nibbleDecode(const std::uint8_t* text, std::size_t pairs) {
    Bytes bytes(pairs, 0);
    // No character is checked: each pair reads back as (first - '0') * 16 + (second - '0'), which
    // inverts nibbleEncode.
    for (std::size_t i = 0; i < pairs; ++i)
        bytes[i] = std::uint8_t((text[2 * i] - 0x30) * 16 + (text[2 * i + 1] - 0x30));
    return bytes;
}

DesResult executeDes(const KeySet& keys, const Bytes& source, std::int32_t flg, std::int16_t srclen) {
    DesResult r;
    const bool nibbles = flg == 0;
    // In nibble mode srclen counts character pairs, so only half the source size is available.
    const std::size_t present = nibbles ? source.size() / 2 : source.size();
    if (srclen < 0 || std::size_t(srclen) > present) {
        r.status = QORDES_E_SRCLEN;
        return r;
    }
    // These limits keep the framed data within the fixed buffers of encipher and decipher.
    if (srclen > (flg == 1 ? QORDES_MAX_PLAIN : QORDES_MAX_CIPHER)) {
        r.status = QORDES_E_TOO_LONG;
        return r;
    }
    const Bytes input = nibbles ? nibbleDecode(source.data(), std::size_t(srclen)) : source.substr(0, std::size_t(srclen));
    const auto ld = std::uint8_t(srclen);
    // Any flg other than 1 deciphers; only flg 0 has passed through nibble decoding.
    if (flg != 1) return decipher(keys, input.data(), ld);
    DesResult enc = encipher(keys, input.data(), ld);
    const std::string text = nibbleEncode(enc.dest.data(), enc.dest.size());
    enc.dest.assign(text.begin(), text.end());
    return enc;
}

std::int32_t executeMac(const KeySet& keys, const Bytes& source, std::int16_t srclen, int& status) {
    status = QORDES_OK;
    if (srclen < 0 || std::size_t(srclen) > source.size()) {
        status = QORDES_E_SRCLEN;
        return 0;
    }
    if (srclen > QORDES_MAX_MAC) {
        status = QORDES_E_TOO_LONG;
        return 0;
    }
    const int n = srclen;
    std::uint8_t m[256] = {};
    std::memcpy(m, source.data(), std::size_t(n));
    // The first byte keeps its high nibble and takes adjust as its low nibble, and the fifth byte
    // gains addend modulo 256; both changes come before the 0x80 pad is written.
    m[0] = std::uint8_t((m[0] & 0xf0) | keys.adjust);
    m[4] = std::uint8_t(m[4] + keys.addend);
    m[n] = 0x80;
    // The pad always gives n / 8 + 1 blocks: n = 8 gives 2 blocks, the second being 0x80 followed
    // by zeros, and n = 255 gives 32 blocks, which fill m exactly.
    const int blocks = n / 8 + 1;

    std::uint8_t h[8];
    std::memcpy(h, keys.macIv, 8);
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < 8; ++i) h[i] ^= m[8 * b + i];
        // Every block except the last is chained through single DES, and the last one through
        // triple DES.
        if (b + 1 < blocks)
            keys.mac1.encrypt(h);
        else
            keys.mac.encrypt(h);
    }
    // The first four bytes of the final value are read little-endian, the first byte lowest.
    const std::uint32_t v = std::uint32_t(h[0]) | (std::uint32_t(h[1]) << 8) | (std::uint32_t(h[2]) << 16) |
                            (std::uint32_t(h[3]) << 24);
    return std::int32_t(v);
}

} // namespace qdes
