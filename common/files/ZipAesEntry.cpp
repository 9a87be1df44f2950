#include "ZipAesEntry.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <cerrno>
#include <unistd.h>

namespace ZipAesEntry {
namespace {

constexpr int kRounds = 1000;
constexpr int kVerifier = 2;
constexpr int kMac = 10;
constexpr int kWindow = 32 * 1024;     // deflate's window: the dictionary of the next chunk
constexpr qint64 kChunk = 1024 * 1024; // deflated on a core each; read and deciphered per slab

// The keys of one entry: cipher key, MAC key, password verifier.
class TKeys {
public:
    // The password up to its first NUL, as libzip takes it.
    TKeys(const QByteArray& Password, const unsigned char* Salt, int Length) : length_(Length) {
        ok_ = PKCS5_PBKDF2_HMAC_SHA1(Password.constData(), int(qstrlen(Password.constData())), Salt, Length / 2, kRounds,
                                     2 * Length + kVerifier, bytes_) == 1;
    }
    ~TKeys() { OPENSSL_cleanse(bytes_, sizeof bytes_); }
    TKeys(const TKeys&) = delete;
    TKeys& operator=(const TKeys&) = delete;

    bool Ok() const { return ok_; }
    const unsigned char* Cipher() const { return bytes_; }
    const unsigned char* Mac() const { return bytes_ + length_; }
    const unsigned char* Verifier() const { return bytes_ + 2 * length_; }

private:
    int length_;
    bool ok_ = false;
    unsigned char bytes_[2 * 32 + kVerifier];
};

// AES in counter mode with the counter as a little-endian number, which
// OpenSSL's CTR mode (big-endian) cannot do: many counter blocks are built
// and enciphered in one ECB call (AES-NI at full speed), and the stream is
// XORed a word at a time.
class TCtr {
public:
    TCtr(const unsigned char* Key, int Length) : counters_(kBlocks * 16, 0), stream_(kBlocks * 16) {
        const EVP_CIPHER* cipher = Length == 16 ? EVP_aes_128_ecb() : Length == 24 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
        ctx_ = EVP_CIPHER_CTX_new();
        if (!ctx_ || EVP_EncryptInit_ex(ctx_, cipher, nullptr, Key, nullptr) != 1 || EVP_CIPHER_CTX_set_padding(ctx_, 0) != 1)
            throw std::runtime_error("the cipher cannot be set up");
    }
    ~TCtr() {
        EVP_CIPHER_CTX_free(ctx_);
        OPENSSL_cleanse(stream_.data(), stream_.size());
    }
    TCtr(const TCtr&) = delete;
    TCtr& operator=(const TCtr&) = delete;

    // Enciphers or deciphers in place; consecutive calls continue the stream.
    void Apply(unsigned char* Data, size_t Length) {
        while (Length > 0) {
            if (used_ == filled_) refill(Length);
            const size_t n = std::min(Length, filled_ - used_);
            const unsigned char* s = stream_.data() + used_;
            size_t i = 0;
            for (; i + 8 <= n; i += 8) {
                quint64 d, k;
                std::memcpy(&d, Data + i, 8);
                std::memcpy(&k, s + i, 8);
                d ^= k;
                std::memcpy(Data + i, &d, 8);
            }
            for (; i < n; ++i) Data[i] ^= s[i];
            Data += n;
            Length -= n;
            used_ += n;
        }
    }

private:
    static constexpr size_t kBlocks = 4096;

    void refill(size_t Wanted) {
        const size_t blocks = std::min(kBlocks, (Wanted + 15) / 16);
        for (size_t b = 0; b < blocks; ++b) {
            const quint64 n = ++counter_; // the first block is number 1
            for (int i = 0; i < 8; ++i) counters_[16 * b + i] = (unsigned char)(n >> (8 * i));
        }
        int out = 0;
        if (EVP_EncryptUpdate(ctx_, stream_.data(), &out, counters_.data(), int(blocks * 16)) != 1 || out != int(blocks * 16))
            throw std::runtime_error("the cipher failed");
        filled_ = blocks * 16;
        used_ = 0;
    }

    EVP_CIPHER_CTX* ctx_ = nullptr;
    std::vector<unsigned char> counters_; // bytes 8..15 of each stay 0
    std::vector<unsigned char> stream_;
    quint64 counter_ = 0;
    size_t filled_ = 0;
    size_t used_ = 0;
};

// HMAC-SHA1 of the ciphertext.
class TMac {
public:
    TMac(const unsigned char* Key, int Length) {
        mac_ = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        ctx_ = mac_ ? EVP_MAC_CTX_new(mac_) : nullptr;
        char digest[] = "SHA1";
        const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                     OSSL_PARAM_construct_end()};
        if (!ctx_ || EVP_MAC_init(ctx_, Key, size_t(Length), params) != 1)
            throw std::runtime_error("the authentication code cannot be set up");
    }
    ~TMac() {
        EVP_MAC_CTX_free(ctx_);
        EVP_MAC_free(mac_);
    }
    TMac(const TMac&) = delete;
    TMac& operator=(const TMac&) = delete;

    void Update(const unsigned char* Data, size_t Length) {
        if (EVP_MAC_update(ctx_, Data, Length) != 1) throw std::runtime_error("the authentication code failed");
    }
    // The stored part of the code: its first 10 bytes.
    QByteArray Final() {
        unsigned char out[EVP_MAX_MD_SIZE];
        size_t length = 0;
        if (EVP_MAC_final(ctx_, out, &length, sizeof out) != 1 || length < size_t(kMac))
            throw std::runtime_error("the authentication code failed");
        return QByteArray(reinterpret_cast<const char*>(out), kMac);
    }

private:
    EVP_MAC* mac_ = nullptr;
    EVP_MAC_CTX* ctx_ = nullptr;
};

unsigned char* bytes(QByteArray& Data) {
    return reinterpret_cast<unsigned char*>(Data.data());
}

// Reads until Length bytes or the end; -1 when Read failed.
qint64 readFull(const TRead& Read, char* Data, qint64 Length) {
    qint64 done = 0;
    while (done < Length) {
        const qint64 n = Read(Data + done, Length - done);
        if (n < 0) return -1;
        if (n == 0) break;
        done += n;
    }
    return done;
}

void writeAll(int Fd, const char* Data, size_t Length) {
    while (Length > 0) {
        const ssize_t n = ::write(Fd, Data, Length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(std::string("cannot write the packed data: ") + std::strerror(errno));
        Data += n;
        Length -= size_t(n);
    }
}

struct TChunk {
    QByteArray packed;
    quint32 crc = 0;
    qint64 size = 0;
};

// Whether deflate gains nothing on a sample: its start and its end each
// shrink by less than 3%. Searching such data for matches is most of the
// cost of packing it (already compressed or enciphered files), for nothing.
bool incompressible(const QByteArray& Plain) {
    constexpr qsizetype kSample = 8 * 1024;
    if (Plain.size() < 4 * kSample) return false;
    for (const qsizetype at : {qsizetype(0), Plain.size() - kSample}) {
        Bytef out[kSample + 1024];
        z_stream z{};
        if (deflateInit2(&z, 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Plain.constData() + at));
        z.avail_in = uInt(kSample);
        z.next_out = out;
        z.avail_out = uInt(sizeof out);
        const int r = deflate(&z, Z_FINISH);
        deflateEnd(&z);
        if (r != Z_STREAM_END || z.total_out < kSample * 97 / 100) return false;
    }
    return true;
}

// One chunk as raw deflate, primed with the end of the previous chunk. All
// but the last end on a byte boundary without closing the stream (a sync
// flush), so the chunks joined are one deflate stream. A chunk deflate would
// not shrink goes in stored blocks (level 0), still within that stream.
TChunk deflateChunk(const QByteArray& Plain, const QByteArray& Dictionary, bool Last) {
    TChunk c;
    c.size = Plain.size();
    c.crc = quint32(crc32(0, reinterpret_cast<const Bytef*>(Plain.constData()), uInt(Plain.size())));
    z_stream z{};
    if (deflateInit2(&z, incompressible(Plain) ? 0 : 1, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflate cannot start");
    struct End {
        z_stream* z;
        ~End() { deflateEnd(z); }
    } end{&z};
    if (!Dictionary.isEmpty() &&
        deflateSetDictionary(&z, reinterpret_cast<const Bytef*>(Dictionary.constData()), uInt(Dictionary.size())) != Z_OK)
        throw std::runtime_error("deflate cannot start");
    c.packed.resize(qsizetype(deflateBound(&z, uLong(Plain.size()))) + 64);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Plain.constData()));
    z.avail_in = uInt(Plain.size());
    z.next_out = bytes(c.packed);
    z.avail_out = uInt(c.packed.size());
    const int flush = Last ? Z_FINISH : Z_SYNC_FLUSH;
    for (;;) {
        if (z.avail_out == 0) {
            const qsizetype done = c.packed.size();
            c.packed.resize(done + 64 * 1024);
            z.next_out = bytes(c.packed) + done;
            z.avail_out = uInt(c.packed.size() - done);
        }
        const int r = deflate(&z, flush);
        if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) throw std::runtime_error("deflate failed");
        if (Last ? r == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0) break;
    }
    c.packed.resize(qsizetype(z.total_out));
    return c;
}

// Hands deciphered slabs from the reading thread to the inflating one; a few
// at a time, so memory stays bounded.
class TChannel {
public:
    void Push(QByteArray Slab) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return queue_.size() < 4; });
        queue_.push_back(std::move(Slab));
        changed_.notify_all();
    }
    void Close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        changed_.notify_all();
    }
    // False once closed and empty.
    bool Pop(QByteArray& Slab) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty() || closed_; });
        if (queue_.empty()) return false;
        Slab = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<QByteArray> queue_;
    bool closed_ = false;
};

struct TDamaged : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Inflates (or copies, for a stored entry) the slabs into Write; runs on its
// own thread. Keeps taking slabs after a failure so the reader never blocks.
class TInflater {
public:
    TInflater(bool Deflated, const TWrite& Write) : deflated_(Deflated), write_(Write), out_(256 * 1024, Qt::Uninitialized) {
        if (deflated_ && inflateInit2(&z_, -MAX_WBITS) != Z_OK) throw std::runtime_error("inflate cannot start");
    }
    ~TInflater() {
        if (deflated_) inflateEnd(&z_);
    }
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;

    void Run(TChannel& Channel) {
        QByteArray slab;
        while (Channel.Pop(slab))
            if (!failed_) try {
                    take(slab);
                } catch (const TDamaged&) {
                    // Told after the authentication code, which says more.
                    failed_ = std::current_exception();
                } catch (...) {
                    failed_ = std::current_exception();
                    stopped_ = true;
                }
    }

    // Whether reading on is in vain: writing failed (the disk is full, say).
    // Safe to ask from the reading thread.
    bool Stopped() const { return stopped_; }

    // Rethrows what failed; an unfinished deflate stream is damage too.
    quint32 Finish() {
        if (failed_) std::rethrow_exception(failed_);
        if (deflated_ && !ended_) throw TDamaged("the data ends early");
        return crc_;
    }

private:
    void put(const char* Data, qint64 Length) {
        crc_ = quint32(crc32(crc_, reinterpret_cast<const Bytef*>(Data), uInt(Length)));
        write_(Data, Length);
    }

    void take(QByteArray& Slab) {
        if (!deflated_) return put(Slab.constData(), Slab.size());
        z_.next_in = bytes(Slab);
        z_.avail_in = uInt(Slab.size());
        while (z_.avail_in > 0 && !ended_) {
            z_.next_out = bytes(out_);
            z_.avail_out = uInt(out_.size());
            const int r = inflate(&z_, Z_NO_FLUSH);
            if (r != Z_OK && r != Z_STREAM_END) throw TDamaged("the data does not inflate");
            ended_ = r == Z_STREAM_END;
            put(out_.constData(), out_.size() - qint64(z_.avail_out));
        }
    }

    bool deflated_;
    const TWrite& write_;
    QByteArray out_;
    z_stream z_{};
    bool ended_ = false;
    quint32 crc_ = 0;
    std::exception_ptr failed_;
    std::atomic<bool> stopped_{false};
};

} // namespace

int KeyLength(int Method) {
    switch (Method) {
    case ZIP_EM_AES_128: return 16;
    case ZIP_EM_AES_192: return 24;
    case ZIP_EM_AES_256: return 32;
    default: return 0;
    }
}

QString WrongPassword() {
    return QStringLiteral("Wrong password provided");
}

QString Pack(const TRead& Read, int Out, const QByteArray& Password, int Method, TSums& Sums) {
    const int length = KeyLength(Method);
    if (length == 0) return QStringLiteral("unsupported encryption method");
    Sums = {};
    // The futures of chunks still deflating, in order; their destructors wait.
    std::deque<std::future<TChunk>> pending;
    try {
        QByteArray head(length / 2 + kVerifier, Qt::Uninitialized);
        if (RAND_bytes(bytes(head), length / 2) != 1) return QStringLiteral("no random salt available");
        const TKeys keys(Password, bytes(head), length);
        if (!keys.Ok()) return QStringLiteral("the key cannot be derived");
        std::memcpy(head.data() + length / 2, keys.Verifier(), kVerifier);
        TCtr ctr(keys.Cipher(), length);
        TMac mac(keys.Mac(), length);
        writeAll(Out, head.constData(), size_t(head.size()));
        Sums.Stored = quint64(head.size());

        auto put = [&](TChunk c) {
            Sums.Crc = quint32(crc32_combine(Sums.Crc, c.crc, c.size));
            Sums.Size += quint64(c.size);
            ctr.Apply(bytes(c.packed), size_t(c.packed.size()));
            mac.Update(bytes(c.packed), size_t(c.packed.size()));
            writeAll(Out, c.packed.constData(), size_t(c.packed.size()));
            Sums.Stored += quint64(c.packed.size());
        };
        const size_t cores = std::max(1u, std::thread::hardware_concurrency());
        QByteArray dictionary;
        for (bool last = false; !last;) {
            QByteArray plain(kChunk, Qt::Uninitialized);
            const qint64 n = readFull(Read, plain.data(), kChunk);
            if (n < 0) return QStringLiteral("reading failed");
            plain.resize(n);
            // A short chunk is the last; a file that ends on a chunk boundary
            // gets an empty last chunk.
            last = n < kChunk;
            QByteArray next = plain.right(kWindow);
            pending.push_back(std::async(std::launch::async, deflateChunk, std::move(plain), std::move(dictionary), last));
            dictionary = std::move(next);
            // This thread enciphers while the others deflate.
            while (pending.size() > cores || (last && !pending.empty())) {
                put(pending.front().get());
                pending.pop_front();
            }
        }
        const QByteArray code = mac.Final();
        writeAll(Out, code.constData(), size_t(code.size()));
        Sums.Stored += quint64(code.size());
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    }
    return QString();
}

QString Unpack(const TRead& Read, quint64 Stored, int Method, int CompMethod, const QByteArray& Password,
               std::optional<quint32> Crc, const TWrite& Write) {
    const int length = KeyLength(Method);
    if (length == 0 || (CompMethod != ZIP_CM_DEFLATE && CompMethod != ZIP_CM_STORE))
        return QStringLiteral("unsupported encryption or compression method");
    const qint64 headLength = length / 2 + kVerifier;
    if (Stored < quint64(headLength + kMac)) return QStringLiteral("the entry is damaged (too short)");
    try {
        QByteArray head(headLength, Qt::Uninitialized);
        if (readFull(Read, head.data(), headLength) != headLength) return QStringLiteral("the entry cannot be read");
        const TKeys keys(Password, bytes(head), length);
        if (!keys.Ok()) return QStringLiteral("the key cannot be derived");
        if (std::memcmp(keys.Verifier(), head.constData() + length / 2, kVerifier) != 0) return WrongPassword();
        TCtr ctr(keys.Cipher(), length);
        TMac mac(keys.Mac(), length);

        TInflater inflater(CompMethod == ZIP_CM_DEFLATE, Write);
        TChannel channel;
        std::thread inflating([&] { inflater.Run(channel); });
        struct Join {
            TChannel& channel;
            std::thread& thread;
            ~Join() {
                channel.Close();
                if (thread.joinable()) thread.join();
            }
        } join{channel, inflating};

        for (quint64 left = Stored - quint64(headLength + kMac); left > 0 && !inflater.Stopped();) {
            const qint64 n = qint64(std::min<quint64>(left, quint64(kChunk)));
            QByteArray slab(n, Qt::Uninitialized);
            if (readFull(Read, slab.data(), n) != n) return QStringLiteral("the entry cannot be read");
            mac.Update(bytes(slab), size_t(n));
            ctr.Apply(bytes(slab), size_t(n));
            channel.Push(std::move(slab));
            left -= quint64(n);
        }
        channel.Close();
        inflating.join();
        if (inflater.Stopped()) inflater.Finish(); // throws why
        QByteArray code(kMac, Qt::Uninitialized);
        if (readFull(Read, code.data(), kMac) != kMac) return QStringLiteral("the entry cannot be read");
        if (CRYPTO_memcmp(mac.Final().constData(), code.constData(), kMac) != 0)
            return QStringLiteral("the entry is damaged (its authentication code does not match)");
        const quint32 crc = inflater.Finish();
        if (Crc && *Crc != crc) return QStringLiteral("the entry is damaged (CRC error)");
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    }
    return QString();
}

} // namespace ZipAesEntry
