// The INI reader and writer, the settings file template and the language
// lookup, on real files in a temporary folder.
#include "IniFile.h"
#include "Language.h"
#include "Tool.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Returns an empty array when the file cannot be opened, so a missing file and an empty one
// compare the same here; tests that must tell them apart also check QFile::exists.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Truncate makes a second write to the same path replace the old content completely, which the
// font size test relies on when it rewrites the language file. A failed check in this helper
// returns only from the helper, but QtTest still records the failure.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The three section names, in the order the template writes them; template2052 lists its sections
// in this same order.
const QStringList programSections = {QStringLiteral("Tabwright"), QStringLiteral("HalvardSrvc"),
                                     QStringLiteral("HVAdmin")};

// The exact bytes expected from WriteSettingsTemplate for programSections and id 2052: a comment
// header, a blank line, then for each section its header, a LanguageFile line and a blank line,
// all with CRLF line ends. templateWithSystemLanguage reuses everything before the first '[' as
// the header.
const QByteArray template2052 = ";-------- Available Language Set Options:\r\n"
                                ";--------   S_CHINESE.ini    for Simplified Chinese\r\n"
                                ";--------   T_CHINESE.ini    for Traditional Chinese\r\n"
                                ";--------   English.ini      for English\r\n"
                                ";--------   UserDefLang.ini  for other Language Sets, \r\n"
                                ";             User Translate this when necessary\r\n"
                                "\r\n"
                                "[Tabwright]\r\n"
                                "LanguageFile=S_CHINESE.ini\r\n"
                                "\r\n"
                                "[HalvardSrvc]\r\n"
                                "LanguageFile=S_CHINESE.ini\r\n"
                                "\r\n"
                                "[HVAdmin]\r\n"
                                "LanguageFile=S_CHINESE.ini\r\n"
                                "\r\n";

} // namespace

// QtTest calls init before every test function and before every data row, so each row works in its
// own empty folder under one temporary directory.
class TstLanguage : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Fresh subfolder for the current row; it keeps files from earlier rows from changing what the
    // reader or the lookup finds.
    QString folder_;
    // Counts init calls so that each subfolder gets a new name.
    int runs_ = 0;

private slots:
    void init();

    void readRules_data();
    void readRules();
    void readSeesChangesByOthers();

    void writeKeepsRest_data();
    void writeKeepsRest();
    void writeRejectsUnusableNames_data();
    void writeRejectsUnusableNames();
    void writeNeverReplacesUnreadableFile();

    void defaultLanguageFile_data();
    void defaultLanguageFile();
    void languageIdOfLocale_data();
    void languageIdOfLocale();

    void templateBytes();
    void templateNeverRewritesExistingFile_data();
    void templateNeverRewritesExistingFile();
    void templateWithSystemLanguage();
    void templateIntoMissingFolderWritesNothing();

    void lookupFallsBackToDefaults_data();
    void lookupFallsBackToDefaults();
    void lookupFindsFileWithoutRegardToCase_data();
    void lookupFindsFileWithoutRegardToCase();
    void lookupEmptyValueAndOtherSection();
    void legacyCodePages_data();
    void legacyCodePages();
    void fillPlaceholders_data();
    void fillPlaceholders();
    void fontSize_data();
    void fontSize();

    void switchKeepsOtherSectionsAndComments();
    void switchCreatesMissingSettingsFile();
    void switchRejectsPath();

    void applierStopsAtMalformedFontSize();
};

void TstLanguage::init() {
    QVERIFY(dir_.isValid());
    // The counter is bumped before use, so the first call makes ".../run1" and the third
    // ".../run3"; mkpath also creates any missing parent folder.
    folder_ = dir_.path() + QStringLiteral("/run") + QString::number(++runs_);
    QVERIFY(QDir().mkpath(folder_));
}

// ---- reading

void TstLanguage::readRules_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    // Matches the default that readRules passes to ReadString, so rows expecting it assert that
    // the lookup found nothing.
    const QString def = QStringLiteral("<default>");
    QTest::newRow("section and key without regard to case")
        << true << QByteArray("[HvAdmin]\r\nA_Lbl1=Hello\r\n") << "HVADMIN" << "a_lBL1" << "Hello";
    QTest::newRow("blanks trimmed at both ends, inner kept")
        << true << QByteArray("[S]\r\n  K \t=  \t two  words \t \r\n") << "S" << "K" << "two  words";
    QTest::newRow("double quotes removed, blanks inside kept")
        << true << QByteArray("[S]\r\nK=  \"  quoted  \"  \r\n") << "S" << "K" << "  quoted  ";
    QTest::newRow("single quotes removed") << true << QByteArray("[S]\r\nK='x'\r\n") << "S" << "K" << "x";
    QTest::newRow("only one pair of quotes removed")
        << true << QByteArray("[S]\r\nK=\"\"x\"\"\r\n") << "S" << "K" << "\"x\"";
    QTest::newRow("quotes that do not pair are kept")
        << true << QByteArray("[S]\r\nK=\"x'\r\n") << "S" << "K" << "\"x'";
    QTest::newRow("a lone quote is kept") << true << QByteArray("[S]\r\nK=\"\r\n") << "S" << "K" << "\"";
    QTest::newRow("quotes inside kept") << true << QByteArray("[S]\r\nK=a \"b\"\r\n") << "S" << "K" << "a \"b\"";
    // 3000 characters go in and only the first 2047 are expected back.
    QTest::newRow("value cut to 2047 characters")
        << true << "[S]\r\nK=" + QByteArray(3000, 'a') + "\r\n" << "S" << "K" << QString(2047, u'a');
    // The raw value is 2049 characters, a quote, 2047 'b' and a quote. If the cut came first, the
    // closing quote would be lost, the quotes would not pair and the opening quote would stay in
    // the result; the expectation of 2047 'b' therefore asserts that the quotes are removed before
    // the cut.
    QTest::newRow("cut after the quotes are removed")
        << true << "[S]\r\nK=\"" + QByteArray(2047, 'b') + "\"\r\n" << "S" << "K" << QString(2047, u'b');
    // Each of the 2100 characters takes three bytes in UTF-8, 6300 bytes in all, yet 2047
    // characters are expected, so the limit counts decoded characters. This row also has no final
    // line end.
    QTest::newRow("2047 characters, not bytes")
        << true << "[S]\r\nK=" + QString(2100, QChar(0x4e2d)).toUtf8() << "S" << "K" << QString(2047, QChar(0x4e2d));
    QTest::newRow("comment line skipped")
        << true << QByteArray("[S]\r\n;K=commented\r\nK=real\r\n") << "S" << "K" << "real";
    // Leading blanks do not turn a comment into a key, so the lookup misses and the default comes
    // back.
    QTest::newRow("indented comment line skipped")
        << true << QByteArray("[S]\r\n   ;K=commented\r\n") << "S" << "K" << def;
    QTest::newRow("semicolon after a value is text")
        << true << QByteArray("[S]\r\nK=a ; b\r\n") << "S" << "K" << "a ; b";
    QTest::newRow("missing file") << false << QByteArray() << "S" << "K" << def;
    QTest::newRow("missing section") << true << QByteArray("[T]\r\nK=v\r\n") << "S" << "K" << def;
    QTest::newRow("missing key") << true << QByteArray("[S]\r\nX=v\r\n") << "S" << "K" << def;
    QTest::newRow("key of the next section not seen")
        << true << QByteArray("[S]\r\nX=1\r\n[T]\r\nK=v\r\n") << "S" << "K" << def;
    QTest::newRow("keys before the first section not seen")
        << true << QByteArray("K=v\r\n[S]\r\n") << "S" << "K" << def;
    QTest::newRow("line without = holds no value") << true << QByteArray("[S]\r\nK\r\n") << "S" << "K" << def;
    QTest::newRow("empty value found is empty") << true << QByteArray("[S]\r\nK=\r\n") << "S" << "K" << "";
    QTest::newRow("empty quoted value is empty") << true << QByteArray("[S]\r\nK=\"\"\r\n") << "S" << "K" << "";
    // Key matching ignores case, so "k" is a duplicate of "K", and only the first is used.
    QTest::newRow("first of duplicate keys wins")
        << true << QByteArray("[S]\r\nK=first\r\nk=second\r\n") << "S" << "K" << "first";
    QTest::newRow("first = splits key and value")
        << true << QByteArray("[S]\r\nK=a=b\r\n") << "S" << "K" << "a=b";
    QTest::newRow("blanks inside brackets")
        << true << QByteArray("[  S  ]\r\nK=v\r\n") << "S" << "K" << "v";
    QTest::newRow("LF line ends") << true << QByteArray("[S]\nK=v\n") << "S" << "K" << "v";
    QTest::newRow("no line end at the end") << true << QByteArray("[S]\r\nK=v") << "S" << "K" << "v";
    QTest::newRow("UTF-8 text") << true << QByteArray("[S]\r\nK=\xe7\x99\xbb\xe5\xbd\x95\r\n") << "S" << "K"
                                << QString::fromUtf8("\xe7\x99\xbb\xe5\xbd\x95");
    QTest::newRow("UTF-8 byte order mark")
        << true << QByteArray("\xef\xbb\xbf[S]\r\nK=v\r\n") << "S" << "K" << "v";
    QTest::newRow("ideographic space is text, not a blank")
        << true << QByteArray("[S]\r\nK=\xe3\x80\x80x\r\n") << "S" << "K" << QString::fromUtf8("\xe3\x80\x80x");
    // An empty key never matches, not even a line that starts with '='.
    QTest::newRow("empty key name gives the default") << true << QByteArray("[S]\r\n=v\r\n") << "S" << "" << def;
}

void TstLanguage::readRules() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    const QString path = folder_ + QStringLiteral("/rules.ini");
    if (exists) writeFile(path, content);
    // The default passed here is the same string as def in the data function.
    QCOMPARE(TIniFile(path).ReadString(section, key, QStringLiteral("<default>")), expected);
}

void TstLanguage::readSeesChangesByOthers() {
    const QString path = folder_ + QStringLiteral("/shared.ini");
    writeFile(path, "[S]\r\nK=1\r\n");
    const TIniFile reader(path);
    QCOMPARE(reader.ReadString("S", "K", "-"), QStringLiteral("1"));
    // Same size, at once: only the content tells the change.
    TIniFile writer(path);
    // Writing goes through a second TIniFile on the same path while the first one stays alive.
    QVERIFY(writer.WriteString("S", "K", "2"));
    QCOMPARE(reader.ReadString("S", "K", "-"), QStringLiteral("2"));
    // After the file is removed the old reader returns the default, so it does not answer from an
    // earlier read.
    QVERIFY(QFile::remove(path));
    QCOMPARE(reader.ReadString("S", "K", "-"), QStringLiteral("-"));
}

// ---- writing

void TstLanguage::writeKeepsRest_data() {
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("after");

    // Only the matched line is rewritten: the stored name spelling "Key" is kept instead of the
    // caller's "KEY", the blanks around '=' are dropped, and every other line, including section
    // B's Key, stays byte for byte.
    QTest::newRow("value replaced in place, name spelling kept")
        << true << QByteArray("; top\r\n[A]\r\nX=1\r\n; note\r\n  Key = old\r\nY=2\r\n\r\n[B]\r\nKey=b\r\n") << false
        << "a" << "KEY" << "new"
        << QByteArray("; top\r\n[A]\r\nX=1\r\n; note\r\nKey=new\r\nY=2\r\n\r\n[B]\r\nKey=b\r\n");
    QTest::newRow("first of duplicate keys replaced")
        << true << QByteArray("[A]\r\nK=1\r\nK=2\r\n") << false << "A" << "K" << "3" << QByteArray("[A]\r\nK=3\r\nK=2\r\n");
    // The new key goes directly after X=1, the last key of A, so the comment and the blank line in
    // front of [B] stay together with B.
    QTest::newRow("new key after the last key of its section")
        << true << QByteArray("[A]\r\nX=1\r\n; about B\r\n\r\n[B]\r\nY=2\r\n") << false << "A" << "K" << "v"
        << QByteArray("[A]\r\nX=1\r\nK=v\r\n; about B\r\n\r\n[B]\r\nY=2\r\n");
    QTest::newRow("new key in an empty section")
        << true << QByteArray("[A]\r\n\r\n[B]\r\n") << false << "A" << "K" << "v"
        << QByteArray("[A]\r\nK=v\r\n\r\n[B]\r\n");
    // A missing section is appended at the end after one blank line.
    QTest::newRow("new section at the end after an empty line")
        << true << QByteArray("[A]\r\nX=1\r\n") << false << "B" << "K" << "v"
        << QByteArray("[A]\r\nX=1\r\n\r\n[B]\r\nK=v\r\n");
    // A final line end is added before anything is appended, so the new key does not run onto
    // "X=1".
    QTest::newRow("last line without line end")
        << true << QByteArray("[A]\r\nX=1") << false << "A" << "K" << "v" << QByteArray("[A]\r\nX=1\r\nK=v\r\n");
    // The file's line end style carries over to the added lines, so a file with LF stays LF.
    QTest::newRow("LF file stays LF")
        << true << QByteArray("[A]\nX=1\n") << false << "B" << "K" << "v" << QByteArray("[A]\nX=1\n\n[B]\nK=v\n");
    // Bytes that are not valid UTF-8 in a comment and a leading byte order mark come through the
    // rewrite unchanged.
    QTest::newRow("byte order mark and foreign bytes kept")
        << true << QByteArray("\xef\xbb\xbf; \xff\xfe\r\n[A]\r\nK=1\r\n") << false << "A" << "K" << "2"
        << QByteArray("\xef\xbb\xbf; \xff\xfe\r\n[A]\r\nK=2\r\n");
    QTest::newRow("missing file created") << false << QByteArray() << false << "A" << "K" << "v"
                                          << QByteArray("[A]\r\nK=v\r\n");
    // Both "K" and "k" go, since names match without regard to case, while the K in section B
    // stays.
    QTest::newRow("delete removes the key from its section only")
        << true << QByteArray("; c\r\n[A]\r\nX=1\r\nK=old\r\nk=dup\r\nY=2\r\n[B]\r\nK=b\r\n") << true << "A" << "K" << ""
        << QByteArray("; c\r\n[A]\r\nX=1\r\nY=2\r\n[B]\r\nK=b\r\n");
    // The bytes stay identical, including the missing final line end.
    QTest::newRow("delete of a missing key changes nothing")
        << true << QByteArray("[A]\r\nX=1") << true << "A" << "K" << "" << QByteArray("[A]\r\nX=1");
    QTest::newRow("delete in a missing file creates nothing")
        << false << QByteArray() << true << "A" << "K" << "" << QByteArray();
}

void TstLanguage::writeKeepsRest() {
    QFETCH(bool, exists);
    QFETCH(QByteArray, before);
    QFETCH(bool, remove);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QByteArray, after);
    const QString path = folder_ + QStringLiteral("/w.ini");
    if (exists) writeFile(path, before);
    TIniFile ini(path);
    // Rows with remove set call DeleteKey, the rest WriteString; both must succeed, and on failure
    // the error text is printed.
    QVERIFY2(remove ? ini.DeleteKey(section, key) : ini.WriteString(section, key, value), qPrintable(ini.ErrorString()));
    QCOMPARE(readAll(path), after);
    // The file exists afterwards unless it was missing and the operation was a delete.
    QCOMPARE(QFile::exists(path), exists || !remove);
    // A fresh TIniFile rereads the file, so the check depends only on what is on disk.
    QCOMPARE(TIniFile(path).ReadString(section, key, QStringLiteral("<none>")), remove ? QStringLiteral("<none>") : value);
    // Exactly one file, or none after a delete on a missing file; this also asserts that no
    // temporary or backup file is left beside it.
    QCOMPARE(QDir(folder_).entryList(QDir::Files | QDir::Hidden).size(), exists || !remove ? 1 : 0);
}

// Each row holds a name or value that, written as given, would add or damage lines: a value with a
// line break, for example, would start a new [B] section.
void TstLanguage::writeRejectsUnusableNames_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    // A section of only a blank counts as empty.
    QTest::newRow("empty section") << " " << "K" << "v";
    QTest::newRow("empty key") << "A" << "" << "v";
    QTest::newRow("key with =") << "A" << "K=1" << "v";
    QTest::newRow("key that reads as a comment") << "A" << ";K" << "v";
    QTest::newRow("key that reads as a section") << "A" << "[K" << "v";
    QTest::newRow("value over two lines") << "A" << "K" << "v\r\n[B]";
    QTest::newRow("section over two lines") << "A]\nK=x\n[B" << "K" << "v";
}

void TstLanguage::writeRejectsUnusableNames() {
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, value);
    const QString path = folder_ + QStringLiteral("/w.ini");
    const QByteArray before = "[A]\r\nK=1\r\n";
    writeFile(path, before);
    TIniFile ini(path);
    QVERIFY(!ini.WriteString(section, key, value));
    QVERIFY(!ini.ErrorString().isEmpty());
    // A rejected write leaves the file byte for byte as it was.
    QCOMPARE(readAll(path), before);
}

void TstLanguage::writeNeverReplacesUnreadableFile() {
    // A folder where the file should be: nothing can be read, so nothing is written.
    const QString path = folder_ + QStringLiteral("/Halvard.ini");
    QVERIFY(QDir(folder_).mkdir(QStringLiteral("Halvard.ini")));
    TIniFile ini(path);
    QVERIFY(!ini.WriteString("A", "K", "v"));
    QVERIFY(!ini.DeleteKey("A", "K"));
    // The error text names the path that could not be read.
    QVERIFY(ini.ErrorString().contains(path));
    QVERIFY(QFileInfo(path).isDir());
    // Reading from a folder finds nothing and returns the default.
    QCOMPARE(ini.ReadString("A", "K", "-"), QStringLiteral("-"));
}

// ---- default language and template

void TstLanguage::defaultLanguageFile_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("file");
    // Each row maps a language id to the file WriteSettingsTemplate and the lookup use by default;
    // any id not listed, such as 4096, falls back to UserDefLang.ini.
    QTest::newRow("1028 Taiwan") << 1028 << "T_CHINESE.ini";
    QTest::newRow("3076 Hong Kong") << 3076 << "T_CHINESE.ini";
    QTest::newRow("4100 Singapore") << 4100 << "T_CHINESE.ini";
    // The locale rows map zh_MO to 5124, so a Macao locale gets UserDefLang.ini rather than either
    // Chinese file.
    QTest::newRow("5124 Macao is not among them") << 5124 << "UserDefLang.ini";
    QTest::newRow("2052 PRC") << 2052 << "S_CHINESE.ini";
    QTest::newRow("1033 US English") << 1033 << "English.ini";
    QTest::newRow("2057 UK English") << 2057 << "English.ini";
    QTest::newRow("1031 German") << 1031 << "UserDefLang.ini";
    QTest::newRow("4096 unknown") << 4096 << "UserDefLang.ini";
}

void TstLanguage::defaultLanguageFile() {
    QFETCH(int, id);
    QFETCH(QString, file);
    QCOMPARE(DefaultLanguageFile(id), file);
}

void TstLanguage::languageIdOfLocale_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("id");
    QTest::newRow("zh_CN") << "zh_CN" << 2052;
    QTest::newRow("zh_TW") << "zh_TW" << 1028;
    QTest::newRow("zh_HK") << "zh_HK" << 3076;
    QTest::newRow("zh_MO") << "zh_MO" << 5124;
    QTest::newRow("zh_SG") << "zh_SG" << 4100;
    QTest::newRow("en_US") << "en_US" << 1033;
    QTest::newRow("en_GB") << "en_GB" << 2057;
    QTest::newRow("en_AU") << "en_AU" << 3081;
    QTest::newRow("de_DE") << "de_DE" << 1031;
    QTest::newRow("fr_FR") << "fr_FR" << 1036;
    QTest::newRow("ja_JP") << "ja_JP" << 1041;
    // The plain "C" locale is expected to give the same id as en_US.
    QTest::newRow("C") << "C" << 1033;
}

void TstLanguage::languageIdOfLocale() {
    QFETCH(QString, locale);
    QFETCH(int, id);
    QCOMPARE(LanguageIdOf(QLocale(locale)), id);
}

void TstLanguage::templateBytes() {
    const QString path = folder_ + QStringLiteral("/Halvard.ini");
    // The id is given explicitly, so the output does not depend on the machine's language.
    WriteSettingsTemplate(path, programSections, 2052);
    QCOMPARE(readAll(path), template2052);
    // Nothing else is left in the folder (no temporary file).
    QCOMPARE(QDir(folder_).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("Halvard.ini")});
    // And the reader takes it as written.
    QCOMPARE(TIniFile(path).ReadString("halvardsrvc", "languagefile", "-"), QStringLiteral("S_CHINESE.ini"));
}

void TstLanguage::templateNeverRewritesExistingFile_data() {
    QTest::addColumn<QByteArray>("existing");
    QTest::newRow("file lacking sections") << QByteArray("[Other]\r\nKey=1\r\n");
    QTest::newRow("empty file") << QByteArray();
}

// Both the overload with an explicit id and the TLanguage one that uses the system language are
// called; neither may touch an existing file, even one that is empty or lacks every program
// section.
void TstLanguage::templateNeverRewritesExistingFile() {
    QFETCH(QByteArray, existing);
    const QString path = folder_ + QStringLiteral("/Halvard.ini");
    writeFile(path, existing);
    WriteSettingsTemplate(path, programSections, 2052);
    TLanguage::WriteSettingsTemplate(path, programSections);
    QCOMPARE(readAll(path), existing);
}

void TstLanguage::templateWithSystemLanguage() {
    const QString path = folder_ + QStringLiteral("/Halvard.ini");
    TLanguage::WriteSettingsTemplate(path, {QStringLiteral("HVAdmin")});
    // The expected bytes are built from the system language, so the test passes on any machine:
    // the header is the same for every id, and only the file name in the single section changes.
    const QByteArray expected = template2052.left(template2052.indexOf('[')) + "[HVAdmin]\r\nLanguageFile=" +
                                DefaultLanguageFile(SystemLanguageId()).toUtf8() + "\r\n\r\n";
    QCOMPARE(readAll(path), expected);
}

void TstLanguage::templateIntoMissingFolderWritesNothing() {
    const QString path = folder_ + QStringLiteral("/missing/Halvard.ini");
    // With the parent folder missing, nothing is written and the folder itself is not created
    // either.
    WriteSettingsTemplate(path, programSections, 1033);
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(folder_ + QStringLiteral("/missing")));
}

// ---- lookup

void TstLanguage::lookupFallsBackToDefaults_data() {
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<bool>("langres");
    // Each row removes one thing the lookup needs, and every one of them must end in the built-in
    // defaults.
    QTest::newRow("no LANGRES folder") << QByteArray("[HVAdmin]\r\nLanguageFile=English.ini\r\n") << false;
    // An empty byte array here means that no settings file is written at all (see the check in
    // lookupFallsBackToDefaults).
    QTest::newRow("no settings file") << QByteArray() << true;
    QTest::newRow("empty LanguageFile") << QByteArray("[HVAdmin]\r\nLanguageFile=\r\n") << true;
    QTest::newRow("language file missing") << QByteArray("[HVAdmin]\r\nLanguageFile=Klingon.ini\r\n") << true;
    // English.ini does exist in LANGRES, so this row asserts that a value with a folder part is
    // refused, not merely that it is missing.
    QTest::newRow("a path instead of a file name")
        << QByteArray("[HVAdmin]\r\nLanguageFile=../LANGRES/English.ini\r\n") << true;
}

void TstLanguage::lookupFallsBackToDefaults() {
    QFETCH(QByteArray, settings);
    QFETCH(bool, langres);
    if (!settings.isEmpty()) writeFile(folder_ + QStringLiteral("/Halvard.ini"), settings);
    if (langres) {
        QVERIFY(QDir(folder_).mkdir(QStringLiteral("LANGRES")));
        writeFile(folder_ + QStringLiteral("/LANGRES/English.ini"), "[HVAdmin]\r\nFrmLogin=Found\r\n");
    }
    // With no usable language file, FilePath is empty, Text returns the caller's default, and the
    // font falls back to "Courier New" at size 9.
    const TLanguage language(folder_, TLanguage::HVAdminSection());
    QVERIFY(language.FilePath().isEmpty());
    QCOMPARE(language.Text("FrmLogin", "Login"), QStringLiteral("Login"));
    QCOMPARE(language.FontName("FrmLogin"), QStringLiteral("Courier New"));
    QCOMPARE(language.FontSize("FrmLogin"), 9);
}

// The settings name a file whose case differs from the name on disk, and in one row the LANGRES
// folder itself is in small letters.
void TstLanguage::lookupFindsFileWithoutRegardToCase_data() {
    QTest::addColumn<QString>("folderOnDisk");
    QTest::addColumn<QString>("fileOnDisk");
    QTest::addColumn<QString>("named");
    // "S_Chinese.ini" is the spelling that SwitchLanguage writes for the simplified menu entry
    // (see switchCreatesMissingSettingsFile).
    QTest::newRow("menu form finds the shipped file") << "LANGRES" << "S_CHINESE.ini" << "S_Chinese.ini";
    QTest::newRow("shipped form finds a renamed file") << "LANGRES" << "t_chinese.INI" << "T_CHINESE.ini";
    QTest::newRow("folder in small letters") << "langres" << "English.ini" << "english.ini";
    QTest::newRow("exact name") << "LANGRES" << "UserDefLang.ini" << "UserDefLang.ini";
}

// Language files of the Windows installations are in their code page; each
// is read in it (and says so) when it is not UTF-8.
void TstLanguage::legacyCodePages_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("encoding");
    // When message is empty, no log message is expected, as for a file that is already UTF-8.
    QTest::addColumn<QString>("message");  // empty: none
    const QString simplified = QStringLiteral("\u4E2D\u6587\u670D\u52A1");   // in GBK: D6D0 CEC4 B7FE CEF1
    const QString traditional = QStringLiteral("\u4E2D\u6587\u670D\u52D9");  // in Big5: A4A4 A4E5 AA41 B0C8
    const QByteArray gbk("\xd6\xd0\xce\xc4\xb7\xfe\xce\xf1"), big5("\xa4\xa4\xa4\xe5\xaa\x41\xb0\xc8");
    QTest::newRow("S_CHINESE in GBK") << "S_CHINESE.ini" << gbk << simplified << QByteArray("GB18030")
                                      << "read as GB18030";
    QTest::newRow("UserDefLang in GBK") << "UserDefLang.ini" << gbk << simplified << QByteArray("GB18030")
                                        << "read as GB18030";
    QTest::newRow("menu spelling S_Chinese") << "S_Chinese.ini" << gbk << simplified << QByteArray("GB18030")
                                             << "read as GB18030";
    QTest::newRow("T_CHINESE in Big5") << "T_CHINESE.ini" << big5 << traditional << QByteArray("Big5")
                                       << "read as Big5";
    QTest::newRow("T_CHINESE in UTF-8") << "T_CHINESE.ini" << traditional.toUtf8() << traditional
                                        << QByteArray("UTF-8") << "";
    // The byte that is not valid UTF-8 becomes the replacement character, Encoding reports "not
    // UTF-8", and a warning rather than an info message is logged.
    QTest::newRow("English not UTF-8") << "English.ini" << QByteArray("caf\xe9") << QStringLiteral("caf\uFFFD")
                                       << QByteArray("not UTF-8") << "has no known code page";
}

void TstLanguage::legacyCodePages() {
    QFETCH(QString, file);
    QFETCH(QByteArray, value);
    QFETCH(QString, text);
    QFETCH(QByteArray, encoding);
    QFETCH(QString, message);
    writeFile(folder_ + QStringLiteral("/Halvard.ini"), "[HalvardSrvc]\r\nLanguageFile=" + file.toUtf8() + "\r\n");
    QVERIFY(QDir(folder_).mkdir(QStringLiteral("LANGRES")));
    writeFile(folder_ + QStringLiteral("/LANGRES/") + file, "[HalvardSrvc]\r\nmsg001=" + value + "\r\nmsg002=x\r\n");
    // QtTest fails the test if a message registered here is not emitted. The text is escaped so
    // that it is matched literally as a substring, and the level follows the row: a warning for an
    // unknown code page, info otherwise.
    if (!message.isEmpty())
        QTest::ignoreMessage(encoding == "not UTF-8" ? QtWarningMsg : QtInfoMsg,
                             QRegularExpression(QRegularExpression::escape(message)));
    const TLanguage language(folder_, TLanguage::HalvardSrvcSection());
    QCOMPARE(language.Encoding(), encoding);
    QCOMPARE(language.Text("msg001", "default"), text);
    // The plain ASCII value reads the same in every one of these encodings, so a wrong decoder
    // would show only in msg001.
    QCOMPARE(language.Text("msg002", "default"), QStringLiteral("x"));
}

void TstLanguage::lookupFindsFileWithoutRegardToCase() {
    QFETCH(QString, folderOnDisk);
    QFETCH(QString, fileOnDisk);
    QFETCH(QString, named);
    writeFile(folder_ + QStringLiteral("/Halvard.ini"), "[Tabwright]\r\nLanguageFile=" + named.toUtf8() + "\r\n");
    QVERIFY(QDir(folder_).mkdir(folderOnDisk));
    const QString file = folder_ + QLatin1Char('/') + folderOnDisk + QLatin1Char('/') + fileOnDisk;
    writeFile(file, "[Tabwright]\r\nFrmMain=Translated\r\n");
    const TLanguage language(folder_, TLanguage::TabwrightSection());
    // FilePath is the name as it is spelled on disk, not as it is spelled in the settings.
    QCOMPARE(language.FilePath(), file);
    // The key is matched without regard to case as well.
    QCOMPARE(language.Text("frmmain", "Main"), QStringLiteral("Translated"));
}

void TstLanguage::lookupEmptyValueAndOtherSection() {
    writeFile(folder_ + QStringLiteral("/Halvard.ini"), "[HVAdmin]\r\nLanguageFile=English.ini\r\n");
    QVERIFY(QDir(folder_).mkdir(QStringLiteral("LANGRES")));
    writeFile(folder_ + QStringLiteral("/LANGRES/English.ini"),
              "[HVAdmin]\r\nA_lbl1=\r\nA_lbl2=Second\r\n[Tabwright]\r\nT_RG_HVType_1=Table\r\n");
    const TLanguage language(folder_, TLanguage::HVAdminSection());
    // A key that is present with an empty value gives an empty string, not the caller's default.
    QCOMPARE(language.Text("A_lbl1", "First"), QString());
    QCOMPARE(language.Text("A_lbl2", "x"), QStringLiteral("Second"));
    QCOMPARE(language.Text("A_lbl3", "Third"), QStringLiteral("Third"));
    // Text looks only in the section given to the constructor, even when the key exists in another
    // section of the same file.
    QCOMPARE(language.Text("T_RG_HVType_1", "own section only"), QStringLiteral("own section only"));
    // SectionText reaches another section of the same language file.
    QCOMPARE(language.SectionText(TLanguage::TabwrightSection(), "T_RG_HVType_1", "x"), QStringLiteral("Table"));
}

void TstLanguage::fillPlaceholders_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");
    // Each %s is replaced by the next argument, from left to right.
    QTest::newRow("one") << "Task %s failed." << QStringList{"T1"} << "Task T1 failed.";
    QTest::newRow("in order") << "%s of %s" << QStringList{"3", "7"} << "3 of 7";
    // Placeholders left without an argument stay as %s, and surplus arguments are ignored.
    QTest::newRow("fewer arguments") << "%s and %s" << QStringList{"a"} << "a and %s";
    QTest::newRow("more arguments") << "only %s" << QStringList{"a", "b"} << "only a";
    // The first %s becomes "%s", and scanning goes on after the inserted text, so the second %s
    // gets "x", giving "%s/x".
    QTest::newRow("argument not scanned again") << "%s/%s" << QStringList{"%s", "x"} << "%s/x";
    // Only %s counts as a placeholder; a lone '%' and %d are left as text.
    QTest::newRow("other percent signs kept") << "100% %d %s" << QStringList{"z"} << "100% %d z";
}

void TstLanguage::fillPlaceholders() {
    QFETCH(QString, text);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QCOMPARE(TLanguage::FillPlaceholders(text, args), expected);
}

void TstLanguage::fontSize_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("valid");
    // The size is read from the key formed by the name plus "_FontSize". Rows marked invalid
    // expect FontSize to throw TLanguageError instead of returning a value.
    QTest::newRow("whole number") << QByteArray("FrmX_FontSize=12") << 12 << true;
    QTest::newRow("quoted with blanks") << QByteArray("FrmX_FontSize= \"10\" ") << 10 << true;
    QTest::newRow("negative") << QByteArray("FrmX_FontSize=-11") << -11 << true;
    // A missing key gives 9, the same size used when there is no language file at all.
    QTest::newRow("missing gives 9") << QByteArray("Other=1") << 9 << true;
    QTest::newRow("unit") << QByteArray("FrmX_FontSize=9pt") << 0 << false;
    QTest::newRow("fraction") << QByteArray("FrmX_FontSize=9.5") << 0 << false;
    QTest::newRow("empty") << QByteArray("FrmX_FontSize=") << 0 << false;
}

void TstLanguage::fontSize() {
    QFETCH(QByteArray, line);
    QFETCH(int, size);
    QFETCH(bool, valid);
    writeFile(folder_ + QStringLiteral("/Halvard.ini"), "[HVAdmin]\r\nLanguageFile=English.ini\r\n");
    QVERIFY(QDir(folder_).mkdir(QStringLiteral("LANGRES")));
    writeFile(folder_ + QStringLiteral("/LANGRES/English.ini"), "[HVAdmin]\r\n" + line + "\r\n");
    const TLanguage language(folder_, TLanguage::HVAdminSection());
    if (valid)
        QCOMPARE(language.FontSize("FrmX"), size);
    else
        QVERIFY_THROWS_EXCEPTION(TLanguageError, language.FontSize("FrmX"));
}

// ---- switching

void TstLanguage::switchKeepsOtherSectionsAndComments() {
    const QString path = folder_ + QStringLiteral("/Halvard.ini");
    WriteSettingsTemplate(path, programSections, 2052);
    QString error;
    // The error text is filled only on failure; the later call shows that the pointer may be left
    // out.
    QVERIFY2(TLanguage::SwitchLanguage(folder_, TLanguage::HVAdminSection(), TLanguage::EnglishFile(), &error),
             qPrintable(error));
    QByteArray expected = template2052;
    // Only the HVAdmin line changes; the header comments and the other sections stay byte for byte
    // as the template wrote them.
    expected.replace("[HVAdmin]\r\nLanguageFile=S_CHINESE.ini", "[HVAdmin]\r\nLanguageFile=English.ini");
    QCOMPARE(readAll(path), expected);

    QVERIFY(TLanguage::SwitchLanguage(folder_, TLanguage::HalvardSrvcSection(), TLanguage::TChineseMenuFile()));
    // The traditional menu entry writes "T_Chinese.ini", whose case differs from the shipped name;
    // the lookup finds it without regard to case.
    expected.replace("[HalvardSrvc]\r\nLanguageFile=S_CHINESE.ini", "[HalvardSrvc]\r\nLanguageFile=T_Chinese.ini");
    QCOMPARE(readAll(path), expected);

    // The switched program opens the new file at once.
    QVERIFY(QDir(folder_).mkdir(QStringLiteral("LANGRES")));
    writeFile(folder_ + QStringLiteral("/LANGRES/English.ini"), "[HVAdmin]\r\nFrmHVAdmin=Console\r\n");
    // A TLanguage built after the switch reads the new LanguageFile value at once.
    QCOMPARE(TLanguage(folder_, TLanguage::HVAdminSection()).Text("FrmHVAdmin", "x"), QStringLiteral("Console"));
}

void TstLanguage::switchCreatesMissingSettingsFile() {
    QVERIFY(TLanguage::SwitchLanguage(folder_, TLanguage::TabwrightSection(), TLanguage::SChineseMenuFile()));
    // With no settings file, only the one section is written, without the template's header or the
    // other programs' sections.
    QCOMPARE(readAll(folder_ + QStringLiteral("/Halvard.ini")), QByteArray("[Tabwright]\r\nLanguageFile=S_Chinese.ini\r\n"));
}

void TstLanguage::switchRejectsPath() {
    const QString path = folder_ + QStringLiteral("/Halvard.ini");
    WriteSettingsTemplate(path, programSections, 2052);
    QString error;
    // A value with a folder part is refused, and the error text names it.
    QVERIFY(!TLanguage::SwitchLanguage(folder_, TLanguage::HVAdminSection(), QStringLiteral("../x.ini"), &error));
    QVERIFY(error.contains(QStringLiteral("../x.ini")));
    // The settings file is still exactly the template.
    QCOMPARE(readAll(path), template2052);
}

// ---- applying

void TstLanguage::applierStopsAtMalformedFontSize() {
    writeFile(folder_ + QStringLiteral("/Halvard.ini"), "[HVAdmin]\r\nLanguageFile=English.ini\r\n");
    QVERIFY(QDir(folder_).mkdir(QStringLiteral("LANGRES")));
    writeFile(folder_ + QStringLiteral("/LANGRES/English.ini"),
              "[HVAdmin]\r\nFrmSetDB=Setup\r\nFrmSetDB_FontSize=nine\r\nA_lbl1=Server\r\n");
    const TLanguage language(folder_, TLanguage::HVAdminSection());
    QString caption = QStringLiteral("design caption"), label = QStringLiteral("design label");
    int fontSize = 0;
    TTextApplier applier;
    // Add returns the applier, so steps can be chained; Run is expected to run them in order and
    // to stop at the first one that throws.
    applier.Add([&] { caption = language.Text("FrmSetDB", "Admin database"); })
        .Add([&] { fontSize = language.FontSize("FrmSetDB"); })
        .Add([&] { label = language.Text("A_lbl1", "Server name"); });
    // The second step throws on "nine", so Run returns false: the caption from the first step is
    // kept, fontSize stays 0, and the third step never runs.
    QVERIFY(!applier.Run());
    QCOMPARE(caption, QStringLiteral("Setup"));
    QCOMPARE(fontSize, 0);
    QCOMPARE(label, QStringLiteral("design label"));

    // The file is rewritten with only a valid size. The same applier runs every step again, and
    // the language object reads the new content: fontSize becomes 11, and A_lbl1, now missing,
    // gives the default "Server name".
    writeFile(folder_ + QStringLiteral("/LANGRES/English.ini"), "[HVAdmin]\r\nFrmSetDB_FontSize=11\r\n");
    QVERIFY(applier.Run());
    QCOMPARE(fontSize, 11);
    QCOMPARE(label, QStringLiteral("Server name"));
}

// A test main that uses QCoreApplication and no GUI; the moc include below is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TstLanguage)
#include "tst_language.moc"
