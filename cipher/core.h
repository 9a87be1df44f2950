// The cipher core behind the C interface: the LD block framing, nibble text,
// executeDES and executeMAC on plain byte strings.
#pragma once

#include "des.h"

#include <cstdint>
#include <memory>
#include <string>

namespace qdes {

using Bytes = std::basic_string<std::uint8_t>;

struct KeySet {
    std::uint8_t cipherKey[16];
    std::uint8_t macKey[16];
    std::uint8_t macIv[8];
    std::uint8_t adjust;  // low four bits used
    std::uint8_t addend;
    TripleDesKey cipher;
    DesKey mac1;
    TripleDesKey mac;

    KeySet(const std::uint8_t cipherKey16[16], const std::uint8_t macKey16[16], const std::uint8_t macIv8[8],
           std::uint8_t adjust4, std::uint8_t addend8);
};

const KeySet& builtInKeys();
std::shared_ptr<const KeySet> currentKeys();
void setCurrentKeys(std::shared_ptr<const KeySet> keys);

std::string nibbleEncode(const std::uint8_t* data, std::size_t len);
Bytes nibbleDecode(const std::uint8_t* text, std::size_t pairs);

// Outcome of executeDES: the result bytes (dest) and the length byte (destlen).
struct DesResult {
    int status = 0;
    Bytes dest;
    std::int16_t destlen = 0;
};

DesResult executeDes(const KeySet& keys, const Bytes& source, std::int32_t flg, std::int16_t srclen);
// Sets status to an error code and returns 0 when the input is rejected.
std::int32_t executeMac(const KeySet& keys, const Bytes& source, std::int16_t srclen, int& status);

} // namespace qdes
