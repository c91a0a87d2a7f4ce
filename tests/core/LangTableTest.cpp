// Language texts: the profile reader's rules, the lookup, the choice of the
// language from the setting or the system, the fall-back file, and the two
// shipped files.
#include "core/LangTable.h"
#include "core/MainData.h"
#include "tests/TestDirs.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

namespace {

// QStringEncoder writes no byte order mark unless it is asked to, so the mark is put in front by
// hand: FF FE for little-endian, FE FF for big-endian. The reader needs it to tell the two byte
// orders apart.
QByteArray Utf16(const QString &text, bool littleEndian)
{
    QStringEncoder encoder(littleEndian ? QStringEncoder::Utf16LE : QStringEncoder::Utf16BE);
    return QByteArray(littleEndian ? "\xFF\xFE" : "\xFE\xFF") + QByteArray(encoder.encode(text));
}

// A short write counts as a failure. The file closes when the function returns, so the bytes are
// out of the buffer before a reader opens the path.
bool WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Nearly every line stands for one rule of the reader, and the tests count the keys, so a line
// added here changes the expected total. The doubled backslash in TWO puts a backslash and an n
// into the text, not a line feed.
const QString kSample = QStringLiteral("; comment line\r\n"
                                       "[other]\r\n"
                                       "TITLE=not this one\r\n"
                                       "[ Messenger ]\r\n"
                                       "TITLE = 메신저 \r\n"
                                       "  TWO=a\\nb\r\n"
                                       "QUOTED=\"  kept blanks \"\r\n"
                                       "SINGLE='x'\r\n"
                                       "HALF=\"open\r\n"
                                       "TITLE=second one ignored\r\n"
                                       "title=lower case is another key\r\n"
                                       "; KEY=commented out\r\n"
                                       "no equals sign\r\n"
                                       "=no key\r\n"
                                       "EMPTY=\r\n"
                                       "EQUALS=a=b\r\n"
                                       "[messenger]\r\n"
                                       "LATE=second section of the name is not read\r\n");

} // namespace

TEST(LangTable, ProfileSectionInEveryEncoding)
{
    // The same text as UTF-8 without a mark, UTF-8 with its mark, and UTF-16 in both byte orders.
    // All four must give the same table.
    const QByteArray encodings[] = {
        kSample.toUtf8(),
        QByteArray("\xEF\xBB\xBF") + kSample.toUtf8(),
        Utf16(kSample, true),
        Utf16(kSample, false),
    };
    for (const QByteArray &bytes : encodings) {
        // The section is asked for in lower case but stands in the text as "[ Messenger ]", so the
        // blanks inside the brackets and the case of the name do not count. The first match wins:
        // the later "[messenger]" is spelled exactly as asked, and yet LATE is not read.
        const QHash<QString, QString> texts = CLangTable::ReadSection(bytes, QStringLiteral("messenger"));
        EXPECT_EQ(texts.value(QStringLiteral("TITLE")), QStringLiteral("메신저"));
        // ReadSection leaves the backslash and the n as two characters. Turning them into a line
        // feed is the work of Lookup, tested further down.
        EXPECT_EQ(texts.value(QStringLiteral("TWO")), QStringLiteral("a\\nb"));
        EXPECT_EQ(texts.value(QStringLiteral("QUOTED")), QStringLiteral("  kept blanks "));
        EXPECT_EQ(texts.value(QStringLiteral("SINGLE")), QStringLiteral("x"));
        // Quotes are taken off only as a pair, so a lone opening quote stays part of the value.
        EXPECT_EQ(texts.value(QStringLiteral("HALF")), QStringLiteral("\"open"));
        EXPECT_EQ(texts.value(QStringLiteral("title")), QStringLiteral("lower case is another key"));
        EXPECT_EQ(texts.value(QStringLiteral("EQUALS")), QStringLiteral("a=b"));
        // Asked with contains, because value() gives an empty text for an absent key too and could
        // not tell the two apart.
        EXPECT_TRUE(texts.contains(QStringLiteral("EMPTY")));
        EXPECT_FALSE(texts.contains(QStringLiteral("KEY")));
        EXPECT_FALSE(texts.contains(QStringLiteral("LATE")));
        // The eight are TITLE, TWO, QUOTED, SINGLE, HALF, title, EMPTY and EQUALS. The total also
        // catches entries made from the line without an equals sign, the line without a key or the
        // section before.
        EXPECT_EQ(texts.size(), 8);
    }
}

TEST(LangTable, LongKeysSkippedAndLongValuesCut)
{
    // The limit lies between these two: a key of 100 characters is dropped with its line, one of
    // 99 is kept.
    const QString longKey(100, u'K');
    const QString okKey(99, u'K');
    // The lines end with a bare line feed here, while the sample above uses carriage return and
    // line feed. Both must work.
    const QByteArray bytes =
        QStringLiteral("[messenger]\n%1=skipped\n%2=%3\n").arg(longKey, okKey, QString(2000, u'v')).toUtf8();
    const QHash<QString, QString> texts = CLangTable::ReadSection(bytes, QStringLiteral("messenger"));
    EXPECT_FALSE(texts.contains(longKey));
    // The value of 2000 characters is cut to its first 1023, not dropped like the key that is too
    // long.
    EXPECT_EQ(texts.value(okKey).size(), 1023);
}

TEST(LangTable, GarbageIsReadWithoutHarm)
{
    // The length is given because the data holds zero bytes, and without it the array would end at
    // the first of them.
    QByteArray bytes("[messenger]\nA=\xFF\xFE\xC3\n\0\0B=1\n[", 22);
    const QHash<QString, QString> texts = CLangTable::ReadSection(bytes, QStringLiteral("messenger"));
    // The value bytes are not valid UTF-8, so only the presence of the key is checked, not what
    // the decoder made of them.
    EXPECT_TRUE(texts.contains(QStringLiteral("A")));
    EXPECT_TRUE(CLangTable::ReadSection(QByteArray(), QStringLiteral("messenger")).isEmpty());
    // A byte order mark with nothing after it is an empty text, not an error.
    EXPECT_TRUE(CLangTable::ReadSection(QByteArray("\xFF\xFE", 2), QStringLiteral("messenger")).isEmpty());
}

// Gives each test a table that reads from a temporary folder of its own, so the outcome depends on
// the files the test writes and not on the shipped ones.
class LangTableFiles : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without a
        // folder.
        ASSERT_TRUE(m_folder.isValid());
        m_table.SetFolder(m_folder.path());
    }
    // Adds the section line itself, so callers pass only the key lines. The assertion leaves just
    // this function when it fails; the calling test runs on and fails at its lookups.
    void Write(const char *code, const QString &body)
    {
        ASSERT_TRUE(
            WriteFile(QDir(m_folder.path()).filePath(QStringLiteral("messenger_%1.ini").arg(QLatin1String(code))),
                      (QStringLiteral("[messenger]\n") + body).toUtf8()));
    }

    QTemporaryDir m_folder;
    CLangTable m_table;
};

TEST_F(LangTableFiles, LookupTurnsBackslashNIntoLineFeedAndMissingKeysIntoEmpty)
{
    Write("ko", QStringLiteral("MSG=첫 줄\\n둘째 줄\nKEY=upper\n"));
    // The language must be set before Load, which builds the file name from it: "ko" leads to
    // messenger_ko.ini.
    m_table.m_strLanguage = QStringLiteral("ko");
    m_table.Load();
    EXPECT_EQ(m_table.Lookup(QStringLiteral("MSG")), QStringLiteral("첫 줄\n둘째 줄"));
    // Keys are matched with their case, unlike section names, so "key" does not find KEY.
    EXPECT_EQ(m_table.Lookup(QStringLiteral("key")), QString());
    EXPECT_EQ(m_table.Lookup(QStringLiteral("NONE")), QString());
    EXPECT_EQ(m_table.m_strSection, QStringLiteral("messenger"));
}

TEST_F(LangTableFiles, MissingLanguageFallsBackToEnglishAndNeitherGivesNothing)
{
    Write("en", QStringLiteral("HELLO=Hello\n"));
    // No messenger_jp.ini was written, so Load takes the English file. The language name still
    // reads "jp" afterwards: the fall-back changes the texts, not the choice.
    m_table.m_strLanguage = QStringLiteral("jp");
    m_table.Load();
    EXPECT_EQ(m_table.Lookup(QStringLiteral("HELLO")), QStringLiteral("Hello"));
    EXPECT_EQ(m_table.m_strLanguage, QStringLiteral("jp"));

    // With the English file gone as well, the second Load must leave the table empty rather than
    // keep "Hello" from the first.
    QFile::remove(QDir(m_folder.path()).filePath(QStringLiteral("messenger_en.ini")));
    m_table.Load();
    EXPECT_EQ(m_table.Count(), 0);
    EXPECT_EQ(m_table.Lookup(QStringLiteral("HELLO")), QString());
}

TEST_F(LangTableFiles, ReloadReplacesTheTexts)
{
    Write("ko", QStringLiteral("A=가\n"));
    Write("en", QStringLiteral("B=b\n"));
    m_table.m_strLanguage = QStringLiteral("ko");
    m_table.Load();
    m_table.m_strLanguage = QStringLiteral("en");
    m_table.Load();
    // The key A exists only in the Korean file. If Load added to the table instead of replacing
    // it, the Korean text would still be found here.
    EXPECT_EQ(m_table.Lookup(QStringLiteral("A")), QString());
    EXPECT_EQ(m_table.Lookup(QStringLiteral("B")), QStringLiteral("b"));
}

// --- the language choice of the application data

class LoadLanguage : public LangTableFiles
{
protected:
    // The application data must exist before g_MainData is used. Each file holds its own language
    // code under CODE, so a lookup tells which file was really read.
    void SetUp() override
    {
        LangTableFiles::SetUp();
        CMainData::Create();
        g_MainData.m_LangTable.SetFolder(m_folder.path());
        for (const char *code : {"ko", "en", "jp", "cn_simple", "cn", "vn", "id", "sp"})
            Write(code, QStringLiteral("CODE=%1\n").arg(QLatin1String(code)));
    }
    // The application data lives on after the test while the temporary folder is deleted with the
    // fixture, so its table must not go on pointing there.
    void TearDown() override { g_MainData.m_LangTable.SetFolder(QString()); }
};

TEST_F(LoadLanguage, SettingOrSystemChoosesTheFile)
{
    // One row gives the stored setting and the system locale going in, then the language code, the
    // stored setting and the font face expected afterwards.
    struct CCase
    {
        int setting;
        QLocale system;
        const char *code;
        int settingAfter;
        const char *fontFace;
    };
    const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
    const QLocale japanese(QLocale::Japanese, QLocale::Japan);
    // In the first seven rows the setting decides, whatever the system is, and stays as it was.
    // The values -1, 5 and 18 follow the system, and the setting may be rewritten: 5 on a Korean
    // system gives "ko" and 18. Taiwan and Spain keep -1. The country counts too: Chinese for
    // Taiwan gives "cn", but Chinese for China falls to "en" with 9.
    const CCase cases[] = {
        {1, japanese, "ko", 1, "Tahoma"},
        {2, korean, "en", 2, "Tahoma"},
        {3, korean, "jp", 3, "Tahoma"},
        {4, korean, "cn_simple", 4, "Tahoma"},
        {6, korean, "vn", 6, "Tahoma"},
        {10, korean, "id", 10, "Tahoma"},
        {11, japanese, "cn", 11, "Tahoma"},
        {-1, korean, "ko", 18, "Tahoma"},
        {5, korean, "ko", 18, "Tahoma"},
        {18, korean, "ko", 18, "Tahoma"},
        {-1, japanese, "jp", 17, "MS PGothic"},
        {-1, QLocale(QLocale::Vietnamese, QLocale::Vietnam), "vn", 42, "Tahoma"},
        {-1, QLocale(QLocale::Indonesian, QLocale::Indonesia), "id", 33, "Tahoma"},
        {-1, QLocale(QLocale::Chinese, QLocale::Taiwan), "cn", -1, "Tahoma"},
        {-1, QLocale(QLocale::Spanish, QLocale::Spain), "sp", -1, "Tahoma"},
        {-1, QLocale(QLocale::Chinese, QLocale::China), "en", 9, "Tahoma"},
        {-1, QLocale(QLocale::Spanish, QLocale::Mexico), "en", 9, "Tahoma"},
        {-1, QLocale(QLocale::English, QLocale::UnitedStates), "en", 9, "Tahoma"},
        {-1, QLocale(QLocale::German, QLocale::Germany), "en", 9, "Tahoma"},
        {-1, QLocale::c(), "en", 9, "Tahoma"},
    };
    for (const CCase &c : cases) {
        SCOPED_TRACE(QStringLiteral("LANGUAGE %1, system %2").arg(c.setting).arg(c.system.name()).toStdString());
        // LoadLanguage writes to the setting and to both fonts, so all three are set anew for each
        // row; otherwise one row would start from the result of the row before.
        g_MainData.m_Setting.m_nLanguage = c.setting;
        g_MainData.m_strFontFace = QStringLiteral("Tahoma");
        g_MainData.m_Setting.m_strChatFont = QStringLiteral("Gulim");
        // The locale is passed in, so the rows do not depend on the machine that runs them.
        g_MainData.LoadLanguage(c.system);
        EXPECT_EQ(g_MainData.m_strLanguage, QLatin1String(c.code));
        EXPECT_EQ(g_MainData.m_LangTable.m_strLanguage, QLatin1String(c.code));
        // The two checks before compare names only. This one proves that the texts came from the
        // file of that language and not from the fall-back.
        EXPECT_EQ(g_MainData.GetLangText(QStringLiteral("CODE")), QLatin1String(c.code));
        EXPECT_EQ(g_MainData.m_Setting.m_nLanguage, c.settingAfter);
        EXPECT_EQ(g_MainData.m_strFontFace, QLatin1String(c.fontFace));
        // Both fonts change only when the language is taken from a Japanese system. Setting 3
        // picks Japanese on a Korean system and keeps them, as does setting 1 on a Japanese
        // system.
        const bool japaneseSystem = QLatin1String(c.fontFace) == QLatin1String("MS PGothic");
        EXPECT_EQ(g_MainData.m_Setting.m_strChatFont,
                  japaneseSystem ? QStringLiteral("MS PGothic") : QStringLiteral("Gulim"));
    }
}

TEST_F(LoadLanguage, FollowingTheSystemAgainOnTheNextLoad)
{
    // A Chinese (Taiwan) system must not turn into a LANGUAGE choice that
    // selects another language on the next start.
    g_MainData.m_Setting.m_nLanguage = -1;
    const QLocale taiwan(QLocale::Chinese, QLocale::Taiwan);
    g_MainData.LoadLanguage(taiwan);
    // The second call starts from the setting the first one left behind, as the next start of the
    // program would. It gives "cn" again only if that value still means following the system.
    g_MainData.LoadLanguage(taiwan);
    EXPECT_EQ(g_MainData.m_strLanguage, QStringLiteral("cn"));
}

// --- the shipped files

TEST(ShippedLanguageFiles, BothHoldTheSameKeysWithTexts)
{
    const QString folder = kctest::SourcePath("/resources/Lang");
    QHash<QString, QString> texts[2];
    const char *codes[] = {"en", "ko"};
    for (int i = 0; i < 2; ++i) {
        QFile file(QStringLiteral("%1/messenger_%2.ini").arg(folder, QLatin1String(codes[i])));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << codes[i];
        // The bytes go straight to ReadSection instead of through Load, because Load would put the
        // English file in place of a missing one and hide the gap.
        texts[i] = CLangTable::ReadSection(file.readAll(), QStringLiteral("messenger"));
        EXPECT_GT(texts[i].size(), 0);
        // A text of blanks alone counts as empty here. Blanks at the edge of a real text are fine.
        for (auto it = texts[i].cbegin(); it != texts[i].cend(); ++it)
            EXPECT_FALSE(it.value().trimmed().isEmpty()) << codes[i] << " " << it.key().toStdString();
    }
    // Keys are compared in both directions and gathered, so one failure names every key that
    // stands in one file only.
    QStringList onlyOne;
    for (const QString &key : texts[0].keys()) {
        if (!texts[1].contains(key))
            onlyOne << key;
    }
    for (const QString &key : texts[1].keys()) {
        if (!texts[0].contains(key))
            onlyOne << key;
    }
    EXPECT_TRUE(onlyOne.isEmpty()) << onlyOne.join(u' ').toStdString();
}

TEST(ShippedLanguageFiles, LieBesideTheProgram)
{
    // No folder is set, so this table looks where the program itself would look. The test needs
    // the language files to be in place there.
    CLangTable table;
    table.m_strLanguage = QStringLiteral("ko");
    table.Load();
    EXPECT_EQ(table.Lookup(QStringLiteral("TXT_CHECK")), QStringLiteral("확인"));
    EXPECT_EQ(table.Lookup(QStringLiteral("PERSONEN")), QStringLiteral("명"));
    table.m_strLanguage = QStringLiteral("en");
    table.Load();
    // The leading blank belongs to the text. The reader trims unquoted values, so the entry must
    // stand in quotes in the file to keep it.
    EXPECT_EQ(table.Lookup(QStringLiteral("PERSONEN")), QStringLiteral(" people"));
}
