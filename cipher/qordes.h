/* libqordes: two-key triple DES of short values and a DES-based 32-bit MAC.
 *
 * One instance mirrors one cipher control: set the source bytes, the
 * direction and the source length, execute, read the result. Instances share
 * only the process-wide keys, so each thread may use its own instance.
 */
#ifndef QORDES_H
#define QORDES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QORDES_API __attribute__((visibility("default")))
#else
#define QORDES_API
#endif

/* Result codes of qordes_execute_des, qordes_status and qordes_set_keys. */
enum {
    QORDES_OK = 0,
    QORDES_E_ARGUMENT = -1, /* a null pointer or an out-of-range key value */
    QORDES_E_SRCLEN = -2,   /* srclen negative or beyond the bytes present */
    QORDES_E_TOO_LONG = -3  /* over 246 bytes to encipher, 248 to decipher, 255 for the MAC */
};

/* Largest inputs. */
enum {
    QORDES_MAX_PLAIN = 246,
    QORDES_MAX_CIPHER = 248,
    QORDES_MAX_MAC = 255
};

typedef struct qordes qordes;

QORDES_API qordes* qordes_create(void);
QORDES_API void qordes_destroy(qordes* q);

/* The input: bytes for enciphering and the MAC, nibble text for deciphering. */
QORDES_API int qordes_set_source(qordes* q, const unsigned char* bytes, size_t len);
/* 1 encipher, 0 decipher nibble text, anything else decipher raw bytes. */
QORDES_API void qordes_set_flg(qordes* q, int32_t flg);
/* Bytes to work on; when deciphering nibble text, half its characters. */
QORDES_API void qordes_set_srclen(qordes* q, int16_t srclen);

/* Enciphers or deciphers; QORDES_OK, or an error code with an empty dest. */
QORDES_API int16_t qordes_execute_des(qordes* q);
/* The MAC of the first srclen source bytes; 0 with qordes_status() set when
 * the input is rejected. */
QORDES_API int32_t qordes_execute_mac(qordes* q);
/* The outcome of the last execute call. */
QORDES_API int qordes_status(const qordes* q);

/* The result bytes of the last qordes_execute_des (valid until the next call
 * on this instance); *len receives their number. */
QORDES_API const unsigned char* qordes_get_dest(const qordes* q, size_t* len);
QORDES_API int16_t qordes_get_destlen(const qordes* q);

/* Replaces the process-wide keys: the cipher key (K1, K2), the MAC key
 * (K1', K2'), the MAC initial value, the 4-bit value that replaces the low
 * bits of the first message byte and the addend of the fifth. */
QORDES_API int qordes_set_keys(const unsigned char cipher_key16[16], const unsigned char mac_key16[16],
                               const unsigned char mac_iv8[8], unsigned adjust4, unsigned addend8);
/* The built-in keys, in the same form. Any pointer may be null. */
QORDES_API void qordes_default_keys(unsigned char cipher_key16[16], unsigned char mac_key16[16],
                                    unsigned char mac_iv8[8], unsigned* adjust4, unsigned* addend8);

#ifdef __cplusplus
}
#endif

#endif /* QORDES_H */
