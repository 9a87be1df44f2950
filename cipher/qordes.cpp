// The C interface of libqordes: one instance per operation, as the cipher
// control it mirrors.
#include "qordes.h"
#include "core.h"

#include <cstring>
#include <new>

// The settings persist between execute calls; each qordes_execute_des replaces result, and status
// records the last execute of either kind.
struct qordes {
    qdes::Bytes source;
    std::int32_t flg = 0;
    std::int16_t srclen = 0;
    qdes::DesResult result;
    int status = QORDES_OK;
};

extern "C" {

// Returns null when allocation fails, instead of throwing across the C boundary.
qordes* qordes_create(void) { return new (std::nothrow) qordes; }

void qordes_destroy(qordes* q) { delete q; }

int qordes_set_source(qordes* q, const unsigned char* bytes, size_t len) {
    // A null pointer is accepted only with zero length, and it gives an empty source.
    if (!q || (!bytes && len)) return QORDES_E_ARGUMENT;
    q->source.assign(bytes ? bytes : reinterpret_cast<const unsigned char*>(""), len);
    return QORDES_OK;
}

void qordes_set_flg(qordes* q, int32_t flg) {
    if (q) q->flg = flg;
}

void qordes_set_srclen(qordes* q, int16_t srclen) {
    if (q) q->srclen = srclen;
}

int16_t qordes_execute_des(qordes* q) {
    if (!q) return QORDES_E_ARGUMENT;
    // The temporary shared_ptr keeps this key set alive until the call returns, even if
    // qordes_set_keys replaces it meanwhile.
    q->result = qdes::executeDes(*qdes::currentKeys(), q->source, q->flg, q->srclen);
    q->status = q->result.status;
    return int16_t(q->status);
}

int32_t qordes_execute_mac(qordes* q) {
    if (!q) return 0;
    // Leaves result untouched, so qordes_get_dest still returns the last qordes_execute_des
    // output.
    return qdes::executeMac(*qdes::currentKeys(), q->source, q->srclen, q->status);
}

int qordes_status(const qordes* q) { return q ? q->status : QORDES_E_ARGUMENT; }

const unsigned char* qordes_get_dest(const qordes* q, size_t* len) {
    if (len) *len = q ? q->result.dest.size() : 0;
    // Points into the stored result, so the pointer lapses when the next qordes_execute_des
    // replaces it.
    return q ? q->result.dest.c_str() : nullptr;
}

// After deciphering, this is the decoded length byte, which can exceed the dest size because dest
// stops at the first zero byte.
int16_t qordes_get_destlen(const qordes* q) { return q ? q->result.destlen : 0; }

int qordes_set_keys(const unsigned char cipher_key16[16], const unsigned char mac_key16[16],
                    const unsigned char mac_iv8[8], unsigned adjust4, unsigned addend8) {
    // The range check here rejects an out-of-range adjust4 instead of letting KeySet silently mask
    // it.
    if (!cipher_key16 || !mac_key16 || !mac_iv8 || adjust4 > 0x0f || addend8 > 0xff) return QORDES_E_ARGUMENT;
    qdes::setCurrentKeys(std::make_shared<const qdes::KeySet>(cipher_key16, mac_key16, mac_iv8,
                                                                   std::uint8_t(adjust4), std::uint8_t(addend8)));
    return QORDES_OK;
}

void qordes_default_keys(unsigned char cipher_key16[16], unsigned char mac_key16[16], unsigned char mac_iv8[8],
                         unsigned* adjust4, unsigned* addend8) {
    // Reads the built-in set, not any keys installed by qordes_set_keys.
    const qdes::KeySet& k = qdes::builtInKeys();
    if (cipher_key16) std::memcpy(cipher_key16, k.cipherKey, 16);
    if (mac_key16) std::memcpy(mac_key16, k.macKey, 16);
    if (mac_iv8) std::memcpy(mac_iv8, k.macIv, 8);
    if (adjust4) *adjust4 = k.adjust;
    if (addend8) *addend8 = k.addend;
}

} // extern "C"
