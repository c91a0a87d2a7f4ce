// The key-value store standing for the registry, and the application profile.
#include "platform/Registry.h"
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace platform;

namespace {

// Texts that INI files and QSettings treat specially, and some that they do not.
const QString kTrickyTexts[] = {
    QString(),
    QStringLiteral("8443"),
    QStringLiteral("a,b,c"),
    QStringLiteral("  blanks around  "),
    QStringLiteral("\"quoted\" ; semi = equals # hash"),
    QStringLiteral("@Variant(\\0\\0\\0\\x7f)"),
    QStringLiteral("C:\\Program Files\\Kestrun\\webdisk"),
    QStringLiteral("line1\nline2\r\n"),
    QStringLiteral("\ud55c\uad6d\uc5b4 \u00e9\u00e8 \U0001F600"),
    QStringLiteral("%key"),
};

TEST(Registry, TextValuesRoundTripThroughTheFile)
{
    CRegKey key;
    ASSERT_TRUE(key.Create(RegRoot::CurrentUser, QStringLiteral("Software\\Kestrun")));
    int index = 0;
    for (const QString &text : kTrickyTexts) {
        SCOPED_TRACE(text.toStdString());
        // Each text gets a value of its own, value0 to value9, in a key that stays open while the
        // reader looks.
        const QString name = QStringLiteral("value%1").arg(index++);
        ASSERT_TRUE(key.SetString(name, text));
        CRegKey reader; // a second key reads what the file holds
        ASSERT_TRUE(reader.Open(RegRoot::CurrentUser, QStringLiteral("Software\\Kestrun")));
        // The preset differs from the texts, so a query that succeeds without filling it in fails
        // the comparison, even for the empty text.
        QString back = QStringLiteral("unset");
        ASSERT_TRUE(reader.QueryString(name, back));
        EXPECT_EQ(back, text);
    }
    EXPECT_TRUE(QFileInfo::exists(GetConfigFolder() + QStringLiteral("/registry.ini")));
}

TEST(Registry, KeysAndValueNamesIgnoreCaseAndRootsStayApart)
{
    CRegKey key;
    ASSERT_TRUE(key.Create(RegRoot::CurrentUser, QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run")));
    ASSERT_TRUE(key.SetString(QStringLiteral("Kestrun Messenger"), QStringLiteral("/opt/kestrunchat")));

    CRegKey other;
    // Spelled in a different case from the path given to Create, yet it must find the same key.
    ASSERT_TRUE(other.Open(RegRoot::CurrentUser, QStringLiteral("Software\\microsoft\\windows\\currentversion\\run")));
    QString value;
    EXPECT_TRUE(other.QueryString(QStringLiteral("KESTRUN MESSENGER"), value));
    EXPECT_EQ(value, QStringLiteral("/opt/kestrunchat"));
    // The levels above a created key exist too; the other root does not share it.
    EXPECT_TRUE(other.Open(RegRoot::CurrentUser, QStringLiteral("Software\\Microsoft")));
    // The path is the same, but this test creates nothing under LocalMachine, so the root has to
    // be part of what identifies a key.
    EXPECT_FALSE(
        other.Open(RegRoot::LocalMachine, QStringLiteral("SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run")));
}

TEST(Registry, MissingKeysAndValuesAndWrongTypesFail)
{
    CRegKey key;
    EXPECT_FALSE(key.Open(RegRoot::CurrentUser, QStringLiteral("Software\\Kestrun\\nowhere")));
    EXPECT_FALSE(key.IsOpen());
    QString text;
    DWORD number = 7;
    // The failed Open left the key closed, so reading and writing through it must fail rather than
    // land somewhere else.
    EXPECT_FALSE(key.QueryString(QStringLiteral("x"), text));
    EXPECT_FALSE(key.SetString(QStringLiteral("x"), QStringLiteral("y")));

    ASSERT_TRUE(
        key.Create(RegRoot::CurrentUser,
                   QStringLiteral("Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\3")));
    EXPECT_FALSE(key.QueryDword(QStringLiteral("1407"), number));
    ASSERT_TRUE(key.SetDword(QStringLiteral("1407"), 3));
    EXPECT_TRUE(key.QueryDword(QStringLiteral("1407"), number));
    EXPECT_EQ(number, 3u);
    EXPECT_FALSE(key.QueryString(QStringLiteral("1407"), text)); // a DWORD is no text
    ASSERT_TRUE(key.SetString(QStringLiteral("text"), QStringLiteral("5")));
    EXPECT_FALSE(key.QueryDword(QStringLiteral("text"), number)); // and a text no DWORD
    // The largest DWORD does not fit a signed 32-bit int, so storing or parsing it as one would
    // lose it.
    ASSERT_TRUE(key.SetDword(QStringLiteral("max"), 0xFFFFFFFFu));
    EXPECT_TRUE(key.QueryDword(QStringLiteral("max"), number));
    EXPECT_EQ(number, 0xFFFFFFFFu);

    EXPECT_TRUE(key.DeleteValue(QStringLiteral("1407")));
    EXPECT_FALSE(key.QueryDword(QStringLiteral("1407"), number));
    // Deleting reports whether a value was there, so the second call for the same name fails.
    EXPECT_FALSE(key.DeleteValue(QStringLiteral("1407")));
    key.Close();
    // The value named text is still stored; the query fails because the key is closed.
    EXPECT_FALSE(key.QueryString(QStringLiteral("text"), text));
}

TEST(Registry, NamesWithSeparatorsStayDistinct)
{
    CRegKey key;
    ASSERT_TRUE(key.Create(RegRoot::CurrentUser, QStringLiteral("Software\\Kestrun\\messenger")));
    // a%2fb is what a/b looks like with its slash percent-encoded, so a store that escapes the
    // slash must escape the percent sign too, or the two would meet.
    const QString names[] = {QStringLiteral("a/b"), QStringLiteral("a\\b"), QStringLiteral("a%2fb"),
                             QStringLiteral("a")};
    // The names are all written before the first is read: if a/b and a%2fb shared an entry, the
    // later write would win and a/b would read back as a%2fb!.
    for (const QString &name : names)
        ASSERT_TRUE(key.SetString(name, name + QStringLiteral("!")));
    for (const QString &name : names) {
        QString value;
        EXPECT_TRUE(key.QueryString(name, value));
        EXPECT_EQ(value, name + QStringLiteral("!"));
    }
    // A value with a separator in its name makes no key of its own.
    CRegKey sub;
    EXPECT_FALSE(sub.Open(RegRoot::CurrentUser, QStringLiteral("Software\\Kestrun\\messenger\\a")));
}

TEST(Registry, ProfileEntriesRoundTrip)
{
    // These two reads need the entry to be absent, so they come before the write: without a
    // default the answer is empty, with one it is that default.
    EXPECT_EQ(GetProfileString(QStringLiteral("KestrunChat"), QStringLiteral("MAINPOS")), QString());
    EXPECT_EQ(GetProfileString(QStringLiteral("KestrunChat"), QStringLiteral("MAINPOS"), QStringLiteral("none")),
              QStringLiteral("none"));
    ASSERT_TRUE(WriteProfileString(QStringLiteral("KestrunChat"), QStringLiteral("MAINPOS"),
                                   QStringLiteral("-500 20 150 620")));
    EXPECT_EQ(GetProfileString(QStringLiteral("kestrunchat"), QStringLiteral("mainpos")),
              QStringLiteral("-500 20 150 620"));
    for (const QString &text : kTrickyTexts) {
        SCOPED_TRACE(text.toStdString());
        ASSERT_TRUE(WriteProfileString(QStringLiteral("Tricky"), QStringLiteral("entry"), text));
        // The default shows that a stored empty text counts as present: the first pass must give
        // an empty string and not "default".
        EXPECT_EQ(GetProfileString(QStringLiteral("Tricky"), QStringLiteral("entry"), QStringLiteral("default")), text);
    }
    ASSERT_TRUE(WriteProfileInt(QStringLiteral("KestrunChat"), QStringLiteral("count"), -42));
    EXPECT_EQ(GetProfileInt(QStringLiteral("KestrunChat"), QStringLiteral("count"), 0), -42);
    // MAINPOS holds "-500 20 150 620", which is not a single whole number, so the default 9 comes
    // back and not the leading -500.
    EXPECT_EQ(GetProfileInt(QStringLiteral("KestrunChat"), QStringLiteral("MAINPOS"), 9), 9);
    EXPECT_EQ(GetProfileInt(QStringLiteral("KestrunChat"), QStringLiteral("absent"), 9), 9);
}

} // namespace
