// Block cipher throughput beside OpenSSL's DES on the same blocks, and the
// cost of enciphering and deciphering one stored value.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include "Tool.h"
#include "des.h"
#include "ratio.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// The key bytes are passed unchanged to both this cipher and OpenSSL's, so the two single-DES
// benchmarks encipher with the same key.
constexpr unsigned char kKey[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};
constexpr int kBlocks = 1024;

// Each iteration enciphers all 1024 blocks of one 8 KB buffer in place, so every pass starts from
// the previous pass's output. SetBytesProcessed reports iterations × 8192 bytes, which gives a
// throughput that compares directly with BM_OpenSslDesBlocks.
void BM_OurDesBlocks(benchmark::State& state) {
    const qdes::DesKey key(kKey);
    std::uint8_t data[8 * kBlocks] = {};
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) key.encrypt(data + 8 * i);
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(state.iterations() * 8 * kBlocks);
}
BENCHMARK(BM_OurDesBlocks);

void BM_OpenSslDesBlocks(benchmark::State& state) {
    DES_cblock k;
    std::memcpy(k, kKey, 8);
    DES_key_schedule ks;
    // DES_set_key_unchecked builds the schedule without checking the key's parity bits, so any 8
    // bytes are accepted.
    DES_set_key_unchecked(&k, &ks);
    DES_cblock data[kBlocks] = {};
    for (auto _ : state) {
        for (int i = 0; i < kBlocks; ++i) DES_ecb_encrypt(&data[i], &data[i], &ks, DES_ENCRYPT);
        benchmark::DoNotOptimize(data);
    }
    state.SetBytesProcessed(state.iterations() * 8 * kBlocks);
}
BENCHMARK(BM_OpenSslDesBlocks);

// A 40-byte value is six blocks of two-key triple DES (18 DES block operations).
void BM_DesCrypt40(benchmark::State& state) {
    const QByteArray value(40, 'v');
    for (auto _ : state) benchmark::DoNotOptimize(TTool::DesCrypt(1, value));
}
BENCHMARK(BM_DesCrypt40);

void BM_OpenSsl3Des6Blocks(benchmark::State& state) {
    DES_cblock k1, k2;
    std::memcpy(k1, "Vk3#pL9q", 8);
    std::memcpy(k2, "@Wz7!nRd", 8);
    DES_key_schedule s1, s2;
    DES_set_key_unchecked(&k1, &s1);
    DES_set_key_unchecked(&k2, &s2);
    DES_cblock data[6] = {};
    for (auto _ : state) {
        // Passing the schedules as s1, s2, s1 makes two-key triple DES. Six blocks match the 18
        // DES block operations of BM_DesCrypt40.
        for (auto& b : data) DES_ecb3_encrypt(&b, &b, &s1, &s2, &s1, DES_ENCRYPT);
        benchmark::DoNotOptimize(data);
    }
}
BENCHMARK(BM_OpenSsl3Des6Blocks);

// The lambda runs during static initialisation, before the benchmark main starts. It hands each
// pair of benchmark names to halvardRatio, with this cipher's benchmark first and OpenSSL's peer
// second.
const bool kPairs = [] {
    halvardRatio("BM_OurDesBlocks", "BM_OpenSslDesBlocks");
    halvardRatio("BM_DesCrypt40", "BM_OpenSsl3Des6Blocks");
    return true;
}();

} // namespace
