// DES and two-key triple DES on single 8-byte blocks (ECB).
// Bit 1 of a block or key is the most significant bit of its first byte;
// the parity bits of key bytes are ignored.
#pragma once

#include <array>
#include <cstdint>

namespace qdes {

using Block = std::array<std::uint8_t, 8>;

// The sixteen round keys of one DES key, in the form the round function
// consumes, for one direction.
struct DesSchedule {
    std::array<std::uint32_t, 32> words{};
};

class DesKey {
public:
    DesKey() = default;
    explicit DesKey(const std::uint8_t key[8]);

    void encrypt(std::uint8_t block[8]) const;
    void decrypt(std::uint8_t block[8]) const;

private:
    DesSchedule enc_;
    DesSchedule dec_;
};

// E_K1(D_K2(E_K1(x))) and its inverse D_K1(E_K2(D_K1(y))).
class TripleDesKey {
public:
    TripleDesKey() = default;
    explicit TripleDesKey(const std::uint8_t key16[16]);

    void encrypt(std::uint8_t block[8]) const;
    void decrypt(std::uint8_t block[8]) const;

private:
    DesKey k1_;
    DesKey k2_;
};

} // namespace qdes
