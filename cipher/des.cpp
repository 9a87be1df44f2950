// DES after FIPS 46-3. The round function works on the two halves held
// rotated left by one bit, with the S-boxes and P merged into eight 64-entry
// tables that are built once from the published tables; the initial and final
// permutations are done with the well-known sequence of masked swaps.
#include "des.h"

#include <cstring>

namespace qdes {
namespace {

constexpr std::uint8_t kSBox[8][64] = {
    {14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7,
     0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8,
     4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0,
     15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13},
    {15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10,
     3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5,
     0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15,
     13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9},
    {10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8,
     13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1,
     13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7,
     1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12},
    {7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15,
     13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9,
     10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4,
     3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14},
    {2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9,
     14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6,
     4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14,
     11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3},
    {12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11,
     10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8,
     9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6,
     4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13},
    {4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1,
     13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6,
     1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2,
     6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12},
    {13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7,
     1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2,
     7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8,
     2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11},
};

// Permutation P: output bit i (1-based) is input bit kP[i-1].
constexpr std::uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1, 15, 23, 26, 5, 18, 31, 10,
                                 2, 8, 24, 14, 32, 27, 3, 9, 19, 13, 30, 6, 22, 11, 4, 25};

// Permuted choice 1 and 2, 1-based as published.
constexpr std::uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9, 1, 58, 50, 42, 34, 26, 18,
                                   10, 2, 59, 51, 43, 35, 27, 19, 11, 3, 60, 52, 44, 36,
                                   63, 55, 47, 39, 31, 23, 15, 7, 62, 54, 46, 38, 30, 22,
                                   14, 6, 61, 53, 45, 37, 29, 21, 13, 5, 28, 20, 12, 4};
constexpr std::uint8_t kPC2[48] = {14, 17, 11, 24, 1, 5, 3, 28, 15, 6, 21, 10,
                                   23, 19, 12, 4, 26, 8, 16, 7, 27, 20, 13, 2,
                                   41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                                   44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// Total left rotation of C and D before each round.
constexpr std::uint8_t kRotations[16] = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};

// Bit 1 maps to 0x80000000 and bit 32 to 1, matching the numbering of the published tables.
constexpr std::uint32_t bit32(int i) { return 1u << (32 - i); } // bit i, 1-based from the top
// n must be 1 to 31, since shifting a 32-bit value by 32 is undefined; the callers use only 1 and
// 4.
constexpr std::uint32_t rotl(std::uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }
constexpr std::uint32_t rotr(std::uint32_t v, int n) { return (v >> n) | (v << (32 - n)); }

// kSp[k][v]: P applied to the output of S-box k for the 6 input bits v
// (first E bit most significant), rotated left by one like the halves.
struct SpTables {
    std::uint32_t t[8][64];
    // constexpr, so kSp is filled at compile time.
    constexpr SpTables() : t{} {
        for (int k = 0; k < 8; ++k) {
            for (int v = 0; v < 64; ++v) {
                // The outer bits of the six select the row and the middle four select the column;
                // v = 33, binary 100001, gives row 3, column 0.
                const int row = ((v >> 4) & 2) | (v & 1);
                const int col = (v >> 1) & 15;
                const std::uint32_t s = kSBox[k][row * 16 + col];
                std::uint32_t in = 0;
                // The four output bits take positions 4k+1 to 4k+4, most significant first, which
                // is where S-box k feeds P.
                for (int b = 0; b < 4; ++b)
                    if (s & (8u >> b)) in |= bit32(4 * k + b + 1);
                std::uint32_t out = 0;
                for (int i = 1; i <= 32; ++i)
                    if (in & bit32(kP[i - 1])) out |= bit32(i);
                // The rotation gives each entry the same form as the halves in crypt, so it can be
                // XORed into them directly.
                t[k][v] = rotl(out, 1);
            }
        }
    }
};
constexpr SpTables kSp;

DesSchedule makeSchedule(const std::uint8_t key[8], bool decrypt) {
    std::uint8_t pc1[56];
    for (int j = 0; j < 56; ++j) {
        const int l = kPC1[j] - 1;
        // Positions count from the top bit of the first key byte: 57 gives l = 56, byte 7, shift
        // 7. No PC1 entry is a multiple of 8, so parity bits never enter the schedule.
        pc1[j] = (key[l >> 3] >> (7 - (l & 7))) & 1;
    }
    std::uint32_t raw[32];
    for (int i = 0; i < 16; ++i) {
        std::uint8_t cd[56];
        for (int j = 0; j < 56; ++j) {
            const int half = j < 28 ? 0 : 28;
            // Each 28-bit half is rotated by the round's total rotation, taken mod 28, instead of
            // being shifted step by step.
            cd[j] = pc1[half + (j - half + kRotations[i]) % 28];
        }
        // The decrypting schedule stores the same round keys in reverse order, so crypt runs
        // unchanged in both directions.
        const int m = (decrypt ? 15 - i : i) * 2;
        raw[m] = raw[m + 1] = 0;
        for (int j = 0; j < 24; ++j) {
            // raw[m] takes PC2 bits 1 to 24 and raw[m + 1] takes bits 25 to 48, each with its
            // first bit at bit 23.
            if (cd[kPC2[j] - 1]) raw[m] |= 1u << (23 - j);
            if (cd[kPC2[j + 24] - 1]) raw[m + 1] |= 1u << (23 - j);
        }
    }
    // Spread the 48 bits of each round key into two words holding the 6-bit
    // groups 1,3,5,7 and 2,4,6,8 in their low six bits of each byte.
    DesSchedule s;
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t a = raw[2 * i], b = raw[2 * i + 1];
        // Groups 1, 3, 5 and 7 land in bits 29-24, 21-16, 13-8 and 5-0; for example, the top six
        // bits of a (bits 23-18) shift left by 6 to 29-24.
        s.words[2 * i] = ((a & 0x00fc0000u) << 6) | ((a & 0x00000fc0u) << 10) |
                         ((b & 0x00fc0000u) >> 10) | ((b & 0x00000fc0u) >> 6);
        // Groups 2, 4, 6 and 8 land in the same byte positions, where feistel reads them.
        s.words[2 * i + 1] = ((a & 0x0003f000u) << 12) | ((a & 0x0000003fu) << 16) |
                             ((b & 0x0003f000u) >> 4) | (b & 0x0000003fu);
    }
    return s;
}

inline std::uint32_t load32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
inline void store32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

inline std::uint32_t feistel(std::uint32_t r, const std::uint32_t* k) {
    // Because the half is held rotated left by one, shifting it right by four aligns E groups 1,
    // 3, 5 and 7 on the low six bits of each byte, so bits 29-24 hold R32 and R1 to R5; the
    // unshifted half does the same for groups 2, 4, 6 and 8.
    std::uint32_t w = rotr(r, 4) ^ k[0];
    // After P the eight table results occupy disjoint bits, so OR gives the same result as XOR.
    std::uint32_t f = kSp.t[6][w & 0x3f] | kSp.t[4][(w >> 8) & 0x3f] |
                      kSp.t[2][(w >> 16) & 0x3f] | kSp.t[0][(w >> 24) & 0x3f];
    w = r ^ k[1];
    f |= kSp.t[7][w & 0x3f] | kSp.t[5][(w >> 8) & 0x3f] |
         kSp.t[3][(w >> 16) & 0x3f] | kSp.t[1][(w >> 24) & 0x3f];
    return f;
}

void crypt(std::uint8_t block[8], const DesSchedule& s) {
    std::uint32_t left = load32(block), right = load32(block + 4), work;
    // Initial permutation.
    work = ((left >> 4) ^ right) & 0x0f0f0f0fu; right ^= work; left ^= work << 4;
    work = ((left >> 16) ^ right) & 0x0000ffffu; right ^= work; left ^= work << 16;
    work = ((right >> 2) ^ left) & 0x33333333u; left ^= work; right ^= work << 2;
    work = ((right >> 8) ^ left) & 0x00ff00ffu; left ^= work; right ^= work << 8;
    // These rotations and the 0xaaaaaaaa swap complete the initial permutation and leave both
    // halves rotated left by one, the form that feistel and kSp expect.
    right = rotl(right, 1);
    work = (left ^ right) & 0xaaaaaaaau; left ^= work; right ^= work;
    left = rotl(left, 1);

    const std::uint32_t* k = s.words.data();
    // Each pass runs two rounds with round keys 2*round and 2*round+1 (four words) and alternates
    // the halves, so no swap is needed between rounds.
    for (int round = 0; round < 8; ++round, k += 4) {
        left ^= feistel(right, k);
        right ^= feistel(left, k + 2);
    }

    // Final permutation, halves swapped.
    right = rotr(right, 1);
    // Undoes the rotation, then the steps of the initial permutation in reverse order.
    work = (left ^ right) & 0xaaaaaaaau; left ^= work; right ^= work;
    left = rotr(left, 1);
    work = ((left >> 8) ^ right) & 0x00ff00ffu; right ^= work; left ^= work << 8;
    work = ((left >> 2) ^ right) & 0x33333333u; right ^= work; left ^= work << 2;
    work = ((right >> 16) ^ left) & 0x0000ffffu; left ^= work; right ^= work << 16;
    work = ((right >> 4) ^ left) & 0x0f0f0f0fu; left ^= work; right ^= work << 4;
    // Storing right first performs the final swap of the halves.
    store32(block, right);
    store32(block + 4, left);
}

} // namespace

// Both schedules are built once here, so encrypt and decrypt only run crypt.
DesKey::DesKey(const std::uint8_t key[8]) : enc_(makeSchedule(key, false)), dec_(makeSchedule(key, true)) {}

void DesKey::encrypt(std::uint8_t block[8]) const { crypt(block, enc_); }
void DesKey::decrypt(std::uint8_t block[8]) const { crypt(block, dec_); }

// K1 is the first eight key bytes and K2 the next eight; if the two halves are equal, the
// encrypt-decrypt-encrypt sequence reduces to single DES under K1.
TripleDesKey::TripleDesKey(const std::uint8_t key16[16]) : k1_(key16), k2_(key16 + 8) {}

void TripleDesKey::encrypt(std::uint8_t block[8]) const {
    k1_.encrypt(block);
    k2_.decrypt(block);
    k1_.encrypt(block);
}

void TripleDesKey::decrypt(std::uint8_t block[8]) const {
    k1_.decrypt(block);
    k2_.encrypt(block);
    k1_.decrypt(block);
}

} // namespace qdes
