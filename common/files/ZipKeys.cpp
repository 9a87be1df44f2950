// The key derivation of encrypted zip entries: PBKDF2 with HMAC-SHA1, 1000
// rounds, a new salt for every entry in each direction. libzip calls
// OpenSSL's PKCS5_PBKDF2_HMAC_SHA1 for it, and OpenSSL 3 spends most of that
// call copying, allocating and clearing contexts: with thousands of small
// files the derivation was most of a folder task. This definition of the
// same function takes OpenSSL's place in the programs that link it (the
// program's own symbols are found first): the HMAC pads are hashed once,
// and each round is two runs of the SHA-1 block function.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kBlock = SHA_CBLOCK;
constexpr int kDigest = SHA_DIGEST_LENGTH;

void putDigest(const SHA_CTX& State, unsigned char* Out) {
    const SHA_LONG h[] = {State.h0, State.h1, State.h2, State.h3, State.h4};
    for (int i = 0; i < 5; ++i)
        for (int b = 0; b < 4; ++b) Out[4 * i + b] = (unsigned char)(h[i] >> (24 - 8 * b));
}

// HMAC-SHA1 under one key, with the states after the padded key kept.
class HmacSha1 {
public:
    HmacSha1(const unsigned char* Key, size_t Length) {
        unsigned char key[kBlock] = {};
        if (Length > size_t(kBlock)) SHA1(Key, Length, key);
        else if (Length > 0) std::memcpy(key, Key, Length);
        unsigned char pad[kBlock];
        for (int i = 0; i < kBlock; ++i) pad[i] = key[i] ^ 0x36;
        SHA1_Init(&inner_);
        SHA1_Update(&inner_, pad, kBlock);
        for (int i = 0; i < kBlock; ++i) pad[i] = key[i] ^ 0x5c;
        SHA1_Init(&outer_);
        SHA1_Update(&outer_, pad, kBlock);
        OPENSSL_cleanse(key, sizeof key);
        OPENSSL_cleanse(pad, sizeof pad);
    }
    ~HmacSha1() {
        OPENSSL_cleanse(&inner_, sizeof inner_);
        OPENSSL_cleanse(&outer_, sizeof outer_);
    }

    // The MAC of Salt followed by the big-endian block number.
    void First(const unsigned char* Salt, size_t Length, unsigned Number, unsigned char* Out) const {
        const unsigned char number[4] = {(unsigned char)(Number >> 24), (unsigned char)(Number >> 16),
                                         (unsigned char)(Number >> 8), (unsigned char)Number};
        SHA_CTX c = inner_;
        SHA1_Update(&c, Salt, Length);
        SHA1_Update(&c, number, 4);
        unsigned char h[kDigest];
        SHA1_Final(h, &c);
        c = outer_;
        SHA1_Update(&c, h, kDigest);
        SHA1_Final(Out, &c);
    }

    // The MAC of one digest, in place: the message and its padding fill one
    // block after the pad.
    void Next(unsigned char* Block) const {
        SHA_CTX c = inner_;
        SHA1_Transform(&c, Block);
        putDigest(c, Block);
        c = outer_;
        SHA1_Transform(&c, Block);
        putDigest(c, Block);
    }

    // A block holding a digest at its start, padded as the second block of a
    // message of kBlock + kDigest bytes.
    static void PadDigestBlock(unsigned char* Block) {
        std::memset(Block + kDigest, 0, kBlock - kDigest);
        Block[kDigest] = 0x80;
        const unsigned bits = (kBlock + kDigest) * 8;
        Block[kBlock - 2] = (unsigned char)(bits >> 8);
        Block[kBlock - 1] = (unsigned char)bits;
    }

private:
    SHA_CTX inner_;
    SHA_CTX outer_;
};

} // namespace

extern "C" int PKCS5_PBKDF2_HMAC_SHA1(const char* pass, int passlen, const unsigned char* salt, int saltlen, int iter,
                                      int keylen, unsigned char* out) {
    if (!out || keylen <= 0 || iter < 1 || saltlen < 0 || (saltlen > 0 && !salt)) return 0;
    if (!pass) passlen = 0;
    else if (passlen < 0) passlen = int(std::strlen(pass));
    const HmacSha1 mac(reinterpret_cast<const unsigned char*>(pass), size_t(passlen));
    unsigned char block[kBlock];
    unsigned char sum[kDigest];
    for (unsigned number = 1; keylen > 0; ++number) {
        mac.First(salt, size_t(saltlen), number, block);
        std::memcpy(sum, block, kDigest);
        HmacSha1::PadDigestBlock(block);
        for (int round = 1; round < iter; ++round) {
            mac.Next(block);
            for (int i = 0; i < kDigest; ++i) sum[i] ^= block[i];
        }
        const int n = std::min(keylen, kDigest);
        std::memcpy(out, sum, size_t(n));
        out += n;
        keylen -= n;
    }
    OPENSSL_cleanse(block, sizeof block);
    OPENSSL_cleanse(sum, sizeof sum);
    return 1;
}
