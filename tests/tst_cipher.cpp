// The cipher core against published DES vectors, against OpenSSL's DES as an
// independent oracle, and the framing and limits of its C interface.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

#include "core.h"
#include "des.h"
#include "qordes.h"

#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QtTest>

#include <cstdio>
#include <functional>
#include <unistd.h>

namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

const unsigned char* u(const QByteArray& b) { return reinterpret_cast<const unsigned char*>(b.constData()); }

// Each byte is drawn uniformly from 0 to 255 by the global generator, so the inputs differ from
// run to run and include zero bytes.
QByteArray randomBytes(int n) {
    QByteArray b(n, '\0');
    for (char& c : b) c = char(QRandomGenerator::global()->bounded(256));
    return b;
}

// bounded(94) gives 0 to 93, so every byte falls between 0x21 and 0x7E: printable ASCII without
// the space. These bytes are used for random keys and for the first half of the IV.
QByteArray randomPrintable(int n) {
    QByteArray b(n, '\0');
    for (char& c : b) c = char(0x21 + QRandomGenerator::global()->bounded(94));
    return b;
}

// Holds the five values that qordes_default_keys fills and qordes_set_keys takes: 16-byte cipher
// and MAC keys, an 8-byte IV, and two small numbers that sslMac applies to message bytes 0 and 4.
struct Keys {
    QByteArray cipher, mac, iv;
    unsigned adjust = 0, addend = 0;
};

Keys defaultKeys() {
    // The buffers are sized first because the library writes into them through raw pointers.
    Keys k;
    k.cipher.resize(16);
    k.mac.resize(16);
    k.iv.resize(8);
    qordes_default_keys(reinterpret_cast<unsigned char*>(k.cipher.data()),
                        reinterpret_cast<unsigned char*>(k.mac.data()),
                        reinterpret_cast<unsigned char*>(k.iv.data()), &k.adjust, &k.addend);
    return k;
}

void install(const Keys& k) {
    // A failing QCOMPARE here returns only from this helper. The calling test is still marked
    // failed, but it goes on under whatever keys were installed before.
    QCOMPARE(qordes_set_keys(u(k.cipher), u(k.mac), u(k.iv), k.adjust, k.addend), int(QORDES_OK));
}

// DES_set_key_unchecked skips the parity and weak-key checks, so random keys and the parity row
// are accepted as given. Only the first 8 bytes of key8 are read.
DES_key_schedule sslSchedule(const QByteArray& key8) {
    DES_cblock k;
    memcpy(k, key8.constData(), 8);
    DES_key_schedule ks;
    DES_set_key_unchecked(&k, &ks);
    return ks;
}

// Enciphers or deciphers one 8-byte block in ECB mode; enc is DES_ENCRYPT or DES_DECRYPT.
QByteArray sslBlock(const QByteArray& key8, QByteArray block, int enc) {
    DES_key_schedule ks = sslSchedule(key8);
    DES_cblock in, out;
    memcpy(in, block.constData(), 8);
    DES_ecb_encrypt(&in, &out, &ks, enc);
    return QByteArray(reinterpret_cast<const char*>(out), 8);
}

QByteArray ssl3Des(const QByteArray& key16, const QByteArray& data, int enc) {
    // Two-key triple DES: the first 8 bytes are K1 and the next 8 are K2, applied as K1, K2, K1.
    // Each 8-byte block is handled on its own (ECB), so equal blocks give equal output.
    DES_key_schedule k1 = sslSchedule(key16.left(8)), k2 = sslSchedule(key16.mid(8));
    QByteArray out;
    for (int i = 0; i < data.size(); i += 8) {
        DES_cblock in, o;
        memcpy(in, data.constData() + i, 8);
        DES_ecb3_encrypt(&in, &o, &k1, &k2, &k1, enc);
        out.append(reinterpret_cast<const char*>(o), 8);
    }
    return out;
}

// The MAC chaining built on OpenSSL's block cipher.
qint32 sslMac(const Keys& k, const QByteArray& msg) {
    // Message bytes are copied into a 256-byte zeroed buffer. The low nibble of byte 0 is replaced
    // by adjust, addend is added to byte 4 modulo 256, and 0x80 is written just past the message.
    // For an empty message the marker overwrites byte 0, and for n of 4 or less it overwrites or
    // follows byte 4.
    QByteArray m(256, '\0');
    m.replace(0, msg.size(), msg);
    m[0] = char((uchar(m[0]) & 0xf0) | k.adjust);
    m[4] = char(uchar(m[4]) + k.addend);
    m[msg.size()] = char(0x80);
    // The block count always leaves room for the marker. For n=7 the marker sits at byte 7 in one
    // block. For n=8 it starts a second block, so q=2.
    const int q = int(msg.size()) / 8 + 1;
    QByteArray h = k.iv;
    for (int b = 0; b < q; ++b) {
        QByteArray x(8, '\0');
        for (int i = 0; i < 8; ++i) x[i] = char(h[i] ^ m[8 * b + i]);
        // Each block is XORed into the running value. Every block but the last goes through single
        // DES under the first half of the MAC key; the last goes through triple DES under the full
        // key.
        h = b + 1 < q ? sslBlock(k.mac.left(8), x, DES_ENCRYPT) : ssl3Des(k.mac, x, DES_ENCRYPT);
    }
    // The first four result bytes are read little-endian into the 32-bit value.
    return qint32(quint32(uchar(h[0])) | quint32(uchar(h[1])) << 8 | quint32(uchar(h[2])) << 16 |
                  quint32(uchar(h[3])) << 24);
}

// destlen is reported separately from dest and can exceed dest's size when the plain text holds a
// zero byte.
struct Outcome {
    int status;
    QByteArray dest;
    int destlen;
    QByteArray printed;  // what went to standard error
    QByteArray out;      // what went to standard output: never anything
};

// Runs Call with standard output and standard error each sent to a file.
void captureOutput(const std::function<void()>& Call, QByteArray& Out, QByteArray& Err) {
    QTemporaryFile outFile, errFile;
    if (!outFile.open() || !errFile.open()) qFatal("no temporary file");
    // Flushing before the redirect keeps earlier buffered output out of the files. Flushing after
    // Call makes its buffered output land in them before the descriptors are restored.
    fflush(stdout);
    fflush(stderr);
    const int savedOut = dup(STDOUT_FILENO), savedErr = dup(STDERR_FILENO);
    // dup2 redirects at the descriptor level, so both C stdio and direct writes by the library are
    // caught.
    dup2(outFile.handle(), STDOUT_FILENO);
    dup2(errFile.handle(), STDERR_FILENO);
    Call();
    fflush(stdout);
    fflush(stderr);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(savedOut);
    close(savedErr);
    // The redirected descriptors share the files' offsets, which end at the last write; without
    // the seek, readAll would return nothing.
    outFile.seek(0);
    errFile.seek(0);
    Out = outFile.readAll();
    Err = errFile.readAll();
}

// Creation, configuration, execution and destruction all run inside the capture, so any line the
// library prints is recorded. dest is copied before qordes_destroy because the pointer belongs to
// q. srclen is narrowed to int16_t.
Outcome runDes(const QByteArray& source, int flg, int srclen) {
    Outcome o;
    captureOutput(
        [&] {
            qordes* q = qordes_create();
            qordes_set_source(q, u(source), size_t(source.size()));
            qordes_set_flg(q, flg);
            qordes_set_srclen(q, int16_t(srclen));
            o.status = qordes_execute_des(q);
            size_t len = 0;
            const unsigned char* d = qordes_get_dest(q, &len);
            o.dest = QByteArray(reinterpret_cast<const char*>(d), qsizetype(len));
            o.destlen = qordes_get_destlen(q);
            qordes_destroy(q);
        },
        o.out, o.printed);
    return o;
}

// flg 1 enciphers the whole input and returns the stored text, two characters per byte.
QByteArray encipher(const QByteArray& plain) { return runDes(plain, 1, int(plain.size())).dest; }

QByteArray nibbleDecode(const QByteArray& text) {
    // Two characters make one byte, so the byte count passed is half the text length; an odd
    // trailing character is dropped.
    const qdes::Bytes b = qdes::nibbleDecode(u(text), size_t(text.size() / 2));
    return QByteArray(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

// status is optional. Rejected inputs are expected to return 0 with the status set.
qint32 mac(const QByteArray& msg, int srclen, int* status = nullptr) {
    qordes* q = qordes_create();
    qordes_set_source(q, u(msg), size_t(msg.size()));
    qordes_set_srclen(q, int16_t(srclen));
    const qint32 r = qordes_execute_mac(q);
    if (status) *status = qordes_status(q);
    qordes_destroy(q);
    return r;
}

} // namespace

class TestCipher : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function, so random keys installed by one test never carry into the
    // next.
    void init() { install(defaultKeys()); }

    void publishedDesVectors_data() {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("plain");
        QTest::addColumn<QByteArray>("cipher");
        QTest::newRow("textbook") << hex("133457799BBCDFF1") << hex("0123456789ABCDEF") << hex("85E813540F0AB405");
        QTest::newRow("now is t") << hex("0123456789ABCDEF") << hex("4E6F772069732074") << hex("3FA40E8A984D4815");
        QTest::newRow("zeros") << hex("0000000000000000") << hex("0000000000000000") << hex("8CA64DE9C1B123A7");
        QTest::newRow("ones") << hex("FFFFFFFFFFFFFFFF") << hex("FFFFFFFFFFFFFFFF") << hex("7359B2163E4EDC58");
        QTest::newRow("sp") << hex("3000000000000000") << hex("1000000000000001") << hex("958E6E627A05557B");
        // These key bytes differ from the all-zero key only in the parity bits, so the result
        // matches the zeros row.
        QTest::newRow("parity ignored") << hex("0101010101010101") << hex("0000000000000000") << hex("8CA64DE9C1B123A7");
    }
    void publishedDesVectors() {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, plain);
        QFETCH(QByteArray, cipher);
        const qdes::DesKey k(u(key));
        QByteArray block = plain;
        k.encrypt(reinterpret_cast<std::uint8_t*>(block.data()));
        QCOMPARE(block.toHex(), cipher.toHex());
        k.decrypt(reinterpret_cast<std::uint8_t*>(block.data()));
        QCOMPARE(block, plain);
    }

    void desAndTripleDesMatchOpenSsl() {
        for (int i = 0; i < 200; ++i) {
            // Single DES uses only the first 8 key bytes. TripleDesKey takes all 16 and must match
            // OpenSSL's K1, K2, K1 and also invert itself.
            const QByteArray key = randomBytes(16), block = randomBytes(8);
            QByteArray ours = block;
            qdes::DesKey(u(key)).encrypt(reinterpret_cast<std::uint8_t*>(ours.data()));
            QCOMPARE(ours.toHex(), sslBlock(key.left(8), block, DES_ENCRYPT).toHex());

            QByteArray triple = block;
            const qdes::TripleDesKey k3(u(key));
            k3.encrypt(reinterpret_cast<std::uint8_t*>(triple.data()));
            QCOMPARE(triple.toHex(), ssl3Des(key, block, DES_ENCRYPT).toHex());
            k3.decrypt(reinterpret_cast<std::uint8_t*>(triple.data()));
            QCOMPARE(triple, block);
        }
    }

    // The stored text deciphers under OpenSSL into the LD block: length,
    // data, 0x80, zeros.
    void encipheredFramingMatchesOpenSsl() {
        for (int round = 0; round < 3; ++round) {
            Keys k = defaultKeys();
            if (round > 0) {
                // Random keys keep the IV's last four bytes zero, adjust below 16 and addend below
                // 256, the ranges qordes_set_keys accepts.
                k = {randomPrintable(16), randomPrintable(16), randomPrintable(4) + QByteArray(4, '\0'),
                     QRandomGenerator::global()->bounded(16u), QRandomGenerator::global()->bounded(256u)};
                install(k);
            }
            // Lengths straddle block edges. The block holds n+2 bytes of content: n=6 fills 8
            // bytes exactly, while n=7 needs 9 and so takes 16.
            for (int n : {0, 1, 6, 7, 8, 14, 15, 100, 246}) {
                const QByteArray plain = randomBytes(n);
                const QByteArray text = encipher(plain);
                const QByteArray block = ssl3Des(k.cipher, nibbleDecode(text), DES_DECRYPT);
                QByteArray expected;
                expected.append(char(n)).append(plain).append(char(0x80));
                // Padding reaches 8*((n+1)/8+1). For n=14 that is 16, exactly 1+14+1, so no zeros
                // are added. For n=15 it is 24, so 7 zeros follow.
                expected.append(QByteArray(8 * ((n + 1) / 8 + 1) - expected.size(), '\0'));
                QCOMPARE(block.toHex(), expected.toHex());
            }
        }
    }

    void macMatchesOpenSslChaining() {
        for (int round = 0; round < 20; ++round) {
            // Length 255 is the largest that qordes_execute_mac accepts.
            const Keys k{randomPrintable(16), randomPrintable(16), randomPrintable(4) + QByteArray(4, '\0'),
                         QRandomGenerator::global()->bounded(16u), QRandomGenerator::global()->bounded(256u)};
            install(k);
            for (int n : {0, 1, 4, 5, 7, 8, 9, 16, 64, 255}) {
                const QByteArray msg = randomBytes(n);
                QCOMPARE(mac(msg, n), sslMac(k, msg));
            }
        }
    }

    // Stored values depend on the built-in keys: these texts must never change.
    void builtInKeysArePinned() {
        const Keys k = defaultKeys();
        QCOMPARE(k.cipher.size(), 16);
        QVERIFY(k.cipher != k.mac);
        QCOMPARE(k.iv.mid(4), QByteArray(4, '\0'));
        // These literals pin the built-in keys, the framing and the character alphabet together;
        // any change to one of them breaks these results.
        QCOMPARE(encipher("secret"), QByteArray(":=349<9>>710=::0"));
        QCOMPARE(mac("", 0), qint32(-323329084));
    }

    void lengthsAndEdgeCases_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<int>("flg");
        QTest::addColumn<int>("srclen");
        QTest::addColumn<int>("destChars");   // -1: not checked
        QTest::addColumn<int>("destlen");     // -1: not checked
        QTest::addColumn<bool>("usageLine");
        // For enciphering, destChars is twice destlen. n=246 gives 1+246+1=248 bytes, 31 blocks
        // exactly, so 496 characters.
        QTest::newRow("encipher 0") << QByteArray() << 1 << 0 << 16 << 8 << false;
        QTest::newRow("encipher 6") << QByteArray(6, 'a') << 1 << 6 << 16 << 8 << false;
        QTest::newRow("encipher 7") << QByteArray(7, 'a') << 1 << 7 << 32 << 16 << false;
        QTest::newRow("encipher 14") << QByteArray(14, 'a') << 1 << 14 << 32 << 16 << false;
        QTest::newRow("encipher 15") << QByteArray(15, 'a') << 1 << 15 << 48 << 24 << false;
        QTest::newRow("encipher 246") << QByteArray(246, 'a') << 1 << 246 << 496 << 248 << false;
        QTest::newRow("decipher empty") << QByteArray() << 0 << 0 << 0 << 0 << false;
        // Each of these sources gives 12 or 3 bytes, which are not a whole number of blocks. The
        // rows expect the usage line, status OK and empty output.
        QTest::newRow("decipher srclen 12") << QByteArray(24, '0') << 0 << 12 << 0 << 0 << true;
        QTest::newRow("decipher srclen 3 raw") << QByteArray(3, 'x') << 5 << 3 << 0 << 0 << true;
    }
    void lengthsAndEdgeCases() {
        QFETCH(QByteArray, source);
        QFETCH(int, flg);
        QFETCH(int, srclen);
        QFETCH(int, destChars);
        QFETCH(int, destlen);
        QFETCH(bool, usageLine);
        const Outcome o = runDes(source, flg, srclen);
        QCOMPARE(o.status, int(QORDES_OK));
        QCOMPARE(o.dest.size(), destChars);
        QCOMPARE(o.destlen, destlen);
        // The host program's standard output belongs to it: the line goes to
        // standard error.
        QCOMPARE(o.printed, usageLine ? QByteArray("\nUsage:  Data = LD + CipherText. ") : QByteArray());
        QCOMPARE(o.out, QByteArray());
        if (flg == 1) {
            // Each nibble becomes one character from 0x30 to 0x3F.
            for (char c : o.dest) QVERIFY(c >= '0' && c <= '?');
        }
    }

    void roundTripEveryLength() {
        for (int n = 0; n <= 246; ++n) {
            QByteArray plain = randomBytes(n);
            // Zero bytes are replaced because dest stops at the first zero byte, which would cut
            // the comparison short.
            plain.replace('\0', 'z');
            const QByteArray text = encipher(plain);
            QCOMPARE(text.size(), 16 * ((n + 1) / 8 + 1));
            QCOMPARE(encipher(plain), text);  // deterministic
            // For flg 0, srclen counts bytes, which is half the text length.
            const Outcome back = runDes(text, 0, int(text.size() / 2));
            QCOMPARE(back.dest, plain);
            QCOMPARE(back.destlen, n);
        }
    }

    void nibbleTextIsNotHex() {
        const std::uint8_t af = 0xAF;
        // Each nibble is added to 0x30: 0xA becomes ':' and 0xF becomes '?'.
        QCOMPARE(QByteArray::fromStdString(qdes::nibbleEncode(&af, 1)), QByteArray(":?"));
        QCOMPARE(nibbleDecode(":?"), QByteArray("\xAF"));
        // Decoding does not check its input. 'A' and 'F' give 0x11 and 0x16, so the byte is
        // (0x110+0x16)&0xff, which is 0x26, not 0xAF.
        QCOMPARE(nibbleDecode("AF"), QByteArray(1, char((('A' - 0x30) * 16 + ('F' - 0x30)) & 0xff)));
    }

    void zeroByteEndsDestButNotDestlen() {
        const QByteArray plain("ab\0cd", 5);
        const QByteArray text = encipher(plain);
        const Outcome o = runDes(text, 0, int(text.size() / 2));
        // dest is read as a C string and ends at the zero byte, while destlen still counts all
        // five bytes.
        QCOMPARE(o.dest, QByteArray("ab"));
        QCOMPARE(o.destlen, 5);
    }

    void otherFlagDeciphersRawBytes() {
        const QByteArray raw = nibbleDecode(encipher("hello"));
        // Flag 2 takes the cipher bytes directly, so srclen is the byte count of the raw block.
        const Outcome o = runDes(raw, 2, int(raw.size()));
        QCOMPARE(o.dest, QByteArray("hello"));
        QCOMPARE(o.destlen, 5);
    }

    void macBlockCounts() {
        const Keys k = defaultKeys();
        QCOMPARE(mac("", 0), sslMac(k, ""));
        // An 8-byte message spills its marker into a second block, so it must differ from the
        // one-block 7-byte MAC.
        QCOMPARE(mac("12345678", 8), sslMac(k, "12345678"));
        QVERIFY(mac("12345678", 8) != mac("1234567", 7));
        // Only the first srclen bytes count.
        QCOMPARE(mac("abcdef", 3), mac("abc", 3));
    }

    void outOfRangeIsRejected_data() {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<int>("flg");
        QTest::addColumn<int>("srclen");
        QTest::addColumn<int>("status");
        // Limits: 246 plain bytes fill 248 block bytes; 249 cipher bytes and 256 raw bytes are
        // over. The nibble row gives only 7 bytes, so srclen 8 exceeds it.
        QTest::newRow("encipher 247") << QByteArray(247, 'a') << 1 << 247 << int(QORDES_E_TOO_LONG);
        QTest::newRow("decipher 249 bytes") << QByteArray(498, '0') << 0 << 249 << int(QORDES_E_TOO_LONG);
        QTest::newRow("decipher 256 raw bytes") << QByteArray(256, 'x') << 2 << 256 << int(QORDES_E_TOO_LONG);
        QTest::newRow("srclen past bytes") << QByteArray(4, 'a') << 1 << 5 << int(QORDES_E_SRCLEN);
        QTest::newRow("srclen past nibbles") << QByteArray(15, '0') << 0 << 8 << int(QORDES_E_SRCLEN);
        QTest::newRow("negative srclen") << QByteArray(4, 'a') << 1 << -1 << int(QORDES_E_SRCLEN);
    }
    void outOfRangeIsRejected() {
        QFETCH(QByteArray, source);
        QFETCH(int, flg);
        QFETCH(int, srclen);
        QFETCH(int, status);
        const Outcome o = runDes(source, flg, srclen);
        QCOMPARE(o.status, status);
        // Rejected calls leave both dest and destlen empty.
        QVERIFY(o.dest.isEmpty());
        QCOMPARE(o.destlen, 0);
    }

    void macOutOfRangeIsRejected() {
        int status = 0;
        // Length 256 is refused and the MAC returns 0. A srclen of 4 over 3 bytes is a length
        // error.
        QCOMPARE(mac(QByteArray(256, 'a'), 256, &status), 0);
        QCOMPARE(status, int(QORDES_E_TOO_LONG));
        mac("abc", 4, &status);
        QCOMPARE(status, int(QORDES_E_SRCLEN));
        mac(QByteArray(255, 'a'), 255, &status);
        QCOMPARE(status, int(QORDES_OK));
    }

    void badArgumentsAreRejected() {
        const unsigned char k[16] = {};
        // Null pointers, adjust 16 and addend 256 return QORDES_E_ARGUMENT, as does executing on a
        // null handle.
        QCOMPARE(qordes_set_keys(nullptr, k, k, 1, 1), int(QORDES_E_ARGUMENT));
        QCOMPARE(qordes_set_keys(k, k, k, 16, 1), int(QORDES_E_ARGUMENT));
        QCOMPARE(qordes_set_keys(k, k, k, 1, 256), int(QORDES_E_ARGUMENT));
        QCOMPARE(qordes_execute_des(nullptr), int16_t(QORDES_E_ARGUMENT));
        qordes* q = qordes_create();
        // A null source is refused only when a nonzero size comes with it; size 0 is accepted.
        QCOMPARE(qordes_set_source(q, nullptr, 3), int(QORDES_E_ARGUMENT));
        QCOMPARE(qordes_set_source(q, nullptr, 0), int(QORDES_OK));
        qordes_destroy(q);
    }
};

QTEST_APPLESS_MAIN(TestCipher)
#include "tst_cipher.moc"
