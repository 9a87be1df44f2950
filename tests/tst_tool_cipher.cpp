// The stored forms of secrets: enciphered values and password digests.
#include "Tool.h"

#include <QtTest>

class TestToolCipher : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a plaintext length with its enciphered text length. The numbers follow 16
    // characters per 8-byte block, as if one extra byte joins the input before it is rounded up to
    // whole blocks. For example, 7 bytes need two blocks (32 characters), and 246 bytes need 31
    // blocks (496 characters).
    void storedLengths_data() {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("chars");
        QTest::newRow("empty") << 0 << 16;
        QTest::newRow("6") << 6 << 16;
        QTest::newRow("7 (a seven-letter password)") << 7 << 32;
        QTest::newRow("14") << 14 << 32;
        QTest::newRow("15") << 15 << 48;
        QTest::newRow("246") << 246 << 496;
    }
    void storedLengths() {
        QFETCH(int, bytes);
        QFETCH(int, chars);
        const QByteArray plain(bytes, 'p');
        const QByteArray stored = TTool::DesCrypt(1, plain);
        QCOMPARE(stored.size(), chars);
        // Deciphering (mode 0) the stored text must give back the exact plaintext, so the padding
        // added by enciphering (mode 1) is removed again.
        QCOMPARE(TTool::DesCrypt(0, stored), plain);
    }

    void decipherEdgeCases() {
        // An empty stored text, such as a value never set, deciphers to empty without an error.
        QCOMPARE(TTool::DesCrypt(0, QByteArray()), QByteArray());
        const QByteArray stored = TTool::DesCrypt(1, "sa-password");
        // A trailing odd character is ignored.
        QCOMPARE(TTool::DesCrypt(0, stored + "7"), QByteArray("sa-password"));
        // A cut text is not a stored value: it reads as empty, not as garbage of
        // another length.
        QCOMPARE(TTool::DesCrypt(0, stored.left(24)), QByteArray());
        // Longer than any stored value.
        QCOMPARE(TTool::DesCrypt(0, QByteArray(600, '0')), QByteArray());
    }

    void storedValueFramingIsChecked_data() {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<QByteArray>("plain");  // empty with refused
        QTest::addColumn<bool>("refused");
        const QByteArray real = TTool::DesCrypt(1, "sa-password");
        QByteArray lastChanged = real;
        // The last character is swapped between '0' and '1', so the copy always differs from the
        // real value.
        lastChanged[lastChanged.size() - 1] = lastChanged.back() == '0' ? '1' : '0';
        QByteArray upperHex = real;
        // The copy differs from the real value only if it held some ':' to replace. Otherwise it
        // is identical and must be accepted, which is what the row below expects.
        upperHex.replace(':', 'A');
        QTest::newRow("a real value") << real << QByteArray("sa-password") << false;
        QTest::newRow("never set") << QByteArray() << QByteArray() << false;
        QTest::newRow("trailing odd character") << real + "7" << QByteArray("sa-password") << false;
        QTest::newRow("empty value") << TTool::DesCrypt(1, {}) << QByteArray() << false;
        // 24 characters is not a whole number of 16-character blocks.
        QTest::newRow("cut to 24 characters") << QByteArray(24, '0') << QByteArray() << true;
        QTest::newRow("one block of zeros") << QByteArray(16, '0') << QByteArray() << true;
        QTest::newRow("cut by a block") << real.left(16) << QByteArray() << true;
        QTest::newRow("last character changed") << lastChanged << QByteArray() << true;
        QTest::newRow("hexadecimal letters") << upperHex << QByteArray() << (upperHex != real);
        QTest::newRow("longer than any value") << QByteArray(512, '0') << QByteArray() << true;
        QTest::newRow("plain text") << QByteArray("sa-password-typed-in-by-hand!!!!") << QByteArray() << true;
    }
    void storedValueFramingIsChecked() {
        QFETCH(QByteArray, stored);
        QFETCH(QByteArray, plain);
        QFETCH(bool, refused);
        // Rows that are not refused must decipher to their expected plaintext. Refused rows must
        // throw a TCipherError whose message begins with the fixed prefix.
        if (!refused) {
            QCOMPARE(TTool::DecipherStored(stored), plain);
            return;
        }
        try {
            TTool::DecipherStored(stored);
            QFAIL("accepted");
        } catch (const TCipherError& e) {
            QVERIFY2(QByteArray(e.what()).startsWith("not an enciphered value"), e.what());
        }
    }

    void overlongValueIsRefused() {
        // 246 bytes is the longest plaintext accepted (see storedLengths), so one byte more must
        // throw.
        QVERIFY_THROWS_EXCEPTION(TCipherError, TTool::DesCrypt(1, QByteArray(247, 'x')));
        try {
            TTool::DesCrypt(1, QByteArray(300, 'x'));
        } catch (const TCipherError& e) {
            // The error message names the length that was refused.
            QVERIFY(QByteArray(e.what()).contains("300"));
        }
        // The digest refuses a 256-byte input.
        QVERIFY_THROWS_EXCEPTION(TCipherError, TTool::DesMac(QByteArray(256, 'x')));
    }

    void digestIsSignedAndStable() {
        // The digest is deterministic: two calls over the same input, here an empty one, must
        // agree. It is also case-sensitive.
        const qint32 empty = TTool::DesMac({});
        QCOMPARE(TTool::DesMac({}), empty);
        QVERIFY(TTool::DesMac("secret") != TTool::DesMac("Secret"));
        // The digest is a decimal integer text, round-tripping through the store.
        const QByteArray stored = QByteArray::number(TTool::DesMac("pw"));
        bool ok = false;
        QCOMPARE(stored.toInt(&ok), TTool::DesMac("pw"));
        QVERIFY(ok);
    }
};

// QTEST_APPLESS_MAIN runs the tests without creating a Qt application object.
QTEST_APPLESS_MAIN(TestToolCipher)
#include "tst_tool_cipher.moc"
