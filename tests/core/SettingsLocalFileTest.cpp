// The settings in the local file: first run, the enciphered form, the plain
// form, a damaged file, atomic private writes and the passwords with and
// without a keyring.
#include "core/Aes.h"
#include "core/CipherKeys.h"
#include "core/MainSetting.h"
#include "core/SettingsTestUtil.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace {

// Turns the content of an enciphered file back into the document. Any failure gives a null string,
// which then fails the comparison or search in the calling test.
QString Decipher(const QByteArray &hex)
{
    COM_ENCRYPTION::CAes aes;
    QByteArray utf8;
    if (!aes.SetKey(CCipherKeys::GetSettingsTextKey()) || !aes.Decrypt(hex, utf8))
        return QString();
    return QString::fromUtf8(utf8);
}

QByteArray Encipher(const QString &text)
{
    COM_ENCRYPTION::CAes aes;
    QByteArray hex;
    // EXPECT and not ASSERT, because ASSERT needs a function returning void and this one returns
    // the bytes.
    EXPECT_TRUE(aes.SetKey(CCipherKeys::GetSettingsTextKey()) && aes.Encrypt(text.toUtf8(), hex));
    return hex;
}

class SettingsLocalFile : public kctest::CSettingsFixture
{
protected:
    // Shared by the first run and the damaged files, which must both end in the same state. Change
    // it together with the first run document.
    void ExpectFirstRunValues(const CMainSetting &s)
    {
        EXPECT_EQ(s.m_bWindowStart, 0);
        EXPECT_EQ(s.m_bSeatCheck, 1); // stored as 5
        EXPECT_EQ(s.m_nSeatCheckMin, 10);
        EXPECT_EQ(s.m_nMessengerLockMin, 10);
        EXPECT_EQ(s.m_bDocAlarm, 1);
        EXPECT_EQ(s.m_bMailAlarm, 1);
        EXPECT_EQ(s.m_bSound, 1);
        EXPECT_EQ(s.m_bProxy, 0);
        EXPECT_EQ(s.m_strProxyKind, QStringLiteral("SOCKS5"));
        EXPECT_TRUE(s.m_strSendFilePath.isEmpty()); // empty: the default folder
        EXPECT_EQ(s.m_arrTabMenu, (QStringList{QStringLiteral("ORG"), QStringLiteral("FAV"), QStringLiteral("TLIST")}));
        EXPECT_EQ(s.m_nTabCount, 3);
        EXPECT_EQ(s.m_strAlarmSound1, CMainSetting::GetDefaultSoundPath());
    }
};

} // namespace

TEST_F(SettingsLocalFile, FirstRunWritesThePlainDocumentAndAppliesIt)
{
    CMainSetting s;
    // There is no file yet. Load still reports success, writes the first run document itself and
    // takes over its values, so no Save is needed before the read below.
    EXPECT_TRUE(s.Load());
    ExpectFirstRunValues(s);
    const QByteArray bytes = ReadFile(CMainSetting::GetFilePath());
    EXPECT_TRUE(bytes.startsWith("<XML>\r\n<WINDOWSTART>0</WINDOWSTART>\r\n")) << bytes.left(60).toStdString();
    EXPECT_TRUE(kctest::CSettingsFixture::IsPrivate(CMainSetting::GetFilePath()));
    // The plain file reads again as it is.
    CMainSetting again;
    EXPECT_TRUE(again.Load());
    ExpectFirstRunValues(again);
    // Loading does not convert the plain document into the enciphered form; the file keeps the
    // same bytes.
    EXPECT_EQ(ReadFile(CMainSetting::GetFilePath()), bytes);
}

TEST_F(SettingsLocalFile, SaveWritesUpperCaseHexOfTheDocumentAndLoadReadsItBack)
{
    CMainSetting source;
    kctest::FillEveryField(source);
    // Without a keyring the passwords stay in the document, which is why the deciphered text is
    // compared with the form built with secrets.
    m_pKeyring->m_bAvailable = false;
    ASSERT_TRUE(source.Save()) << source.GetLastError().toStdString();
    const QByteArray bytes = ReadFile(CMainSetting::GetFilePath());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]+$")).match(QString::fromLatin1(bytes)).hasMatch());
    // AES works on blocks of 16 bytes, and each byte takes two hex digits, so the length must be a
    // multiple of 32.
    EXPECT_EQ(bytes.size() % 32, 0);
    EXPECT_EQ(Decipher(bytes), source.BuildDocument(true));
    EXPECT_TRUE(kctest::CSettingsFixture::IsPrivate(CMainSetting::GetFilePath()));

    CMainSetting loaded;
    EXPECT_TRUE(loaded.Load());
    kctest::ExpectSameStoredFields(source, loaded);
}

TEST_F(SettingsLocalFile, PlainFileIsReadAsUtf8)
{
    // The nickname is not ASCII, so reading the bytes in another encoding would give a different
    // text, while the number would still come out right.
    ASSERT_TRUE(
        WriteFile(CMainSetting::GetFilePath(),
                  QStringLiteral("<XML><NICKNAME>별명</NICKNAME><TREEITEMSORT>3</TREEITEMSORT></XML>").toUtf8()));
    CMainSetting s;
    EXPECT_TRUE(s.Load());
    EXPECT_EQ(s.m_strNickname, QStringLiteral("별명"));
    EXPECT_EQ(s.m_nTreeItemSort, 3);
}

TEST_F(SettingsLocalFile, DamagedFileIsKeptAsBadCopyAndReplacedByTheFirstRunDocument)
{
    // Each entry fails at a different step: recognising hex, pairing the digits, deciphering, or
    // reading the document. The cut entry keeps 32 digits, which is 16 bytes, while its document
    // alone has 23.
    const QByteArray damaged[] = {
        QByteArray("not a settings file"),                            // not hex
        QByteArray("0123ABC"),                                        // odd length
        Encipher(QStringLiteral("<XML><ID>kim</ID></XML>")).left(32), // cut short: no document
        QByteArray(64, 'F'),                                          // hex of garbage
        QByteArray("<XML><ID>kim</ID"),                               // plain but broken
    };
    for (const QByteArray &bytes : damaged) {
        SCOPED_TRACE(bytes.toStdString());
        // Clears away what the round before left, so that the .bad copy checked below comes from
        // this round.
        RemoveFiles();
        ASSERT_TRUE(WriteFile(CMainSetting::GetFilePath(), bytes));
        CMainSetting s;
        s.m_strId = QStringLiteral("typed");
        s.Load();
        ExpectFirstRunValues(s);
        // The copy must hold the damaged bytes unchanged, so that nothing the user had is lost
        // when the first run document takes the file's place. It may hold personal settings and is
        // therefore kept private too.
        EXPECT_EQ(ReadFile(CMainSetting::GetFilePath() + QLatin1String(".bad")), bytes);
        EXPECT_TRUE(kctest::CSettingsFixture::IsPrivate(CMainSetting::GetFilePath() + QLatin1String(".bad")));
        EXPECT_TRUE(ReadFile(CMainSetting::GetFilePath()).startsWith("<XML>"));
    }
}

TEST_F(SettingsLocalFile, FailedWriteIsReportedAndLeavesTheOldFile)
{
    CMainSetting s;
    ASSERT_TRUE(s.Save());
    const QByteArray before = ReadFile(CMainSetting::GetFilePath());
    // The document's folder is, for the save, a plain file: no one can write
    // under it, root included. The folder itself waits aside meanwhile.
    const QString folder = QFileInfo(CMainSetting::GetFilePath()).absolutePath();
    const QString aside = folder + QStringLiteral(".aside");
    // From here until the folder is renamed back, the settings path leads nowhere.
    ASSERT_TRUE(QDir().rename(folder, aside));
    {
        // The inner block closes the file before the save, leaving an empty plain file under the
        // folder's name.
        QFile plain(folder);
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    s.m_strId = QStringLiteral("changed");
    // The result is put aside and checked after the folder is back in place. An ASSERT failing at
    // this point would leave the test with a plain file where its folder should be.
    const BOOL saved = s.Save();
    ASSERT_TRUE(QFile::remove(folder));
    ASSERT_TRUE(QDir().rename(aside, folder));
    EXPECT_FALSE(saved);
    EXPECT_FALSE(s.GetLastError().isEmpty());
    EXPECT_EQ(ReadFile(CMainSetting::GetFilePath()), before);
    // A failed save does not undo the change in memory, so the same object can be saved again.
    EXPECT_EQ(s.m_strId, QStringLiteral("changed"));
}

TEST_F(SettingsLocalFile, WriteIntoAFolderOfTheSameNameFails)
{
    // Makes a directory at the path of the settings file itself, which no file can then replace.
    ASSERT_TRUE(QDir().mkpath(CMainSetting::GetFilePath()));
    CMainSetting s;
    EXPECT_FALSE(s.Save());
    EXPECT_FALSE(s.GetLastError().isEmpty());
}

// --- passwords

TEST_F(SettingsLocalFile, WithAKeyringPasswordsLeaveTheDocument)
{
    CMainSetting source;
    kctest::FillEveryField(source);
    ASSERT_TRUE(source.Save());
    // The keyring entries bear the names of the document's elements.
    EXPECT_EQ(m_pKeyring->m_mapEntries.value(QStringLiteral("PASS")), source.m_strPass);
    EXPECT_EQ(m_pKeyring->m_mapEntries.value(QStringLiteral("PROXYUSERPASS")), source.m_strProxyUserPass);
    const QString stored = Decipher(ReadFile(CMainSetting::GetFilePath()));
    EXPECT_TRUE(stored.contains(QStringLiteral("<PASS/>")));
    EXPECT_FALSE(stored.contains(QStringLiteral("proxy-secret")));

    CMainSetting loaded;
    EXPECT_TRUE(loaded.Load());
    // The file holds neither password, so the equal fields show that Load fetched both from the
    // keyring.
    kctest::ExpectSameStoredFields(source, loaded);
}

TEST_F(SettingsLocalFile, WithoutAKeyringTheDocumentKeepsThePasswords)
{
    m_pKeyring->m_bAvailable = false;
    CMainSetting source;
    kctest::FillEveryField(source);
    ASSERT_TRUE(source.Save());
    EXPECT_TRUE(Decipher(ReadFile(CMainSetting::GetFilePath())).contains(QStringLiteral("proxy-secret")));
    // With no keyring, the passwords do not go to the separate secret file either; the enciphered
    // document is their one place.
    EXPECT_FALSE(QFile::exists(CMainSetting::GetSecretFilePath()));
    CMainSetting loaded;
    loaded.Load();
    kctest::ExpectSameStoredFields(source, loaded);
}

TEST_F(SettingsLocalFile, PasswordFoundInTheDocumentMovesIntoTheKeyring)
{
    m_pKeyring->m_bAvailable = false;
    CMainSetting source;
    kctest::FillEveryField(source);
    ASSERT_TRUE(source.Save());
    // The keyring becomes available after the passwords have already been written to the file.
    m_pKeyring->m_bAvailable = true;

    CMainSetting loaded;
    loaded.Load();
    EXPECT_EQ(loaded.m_strPass, source.m_strPass);
    EXPECT_EQ(m_pKeyring->m_mapEntries.value(QStringLiteral("PASS")), source.m_strPass);
    // No Save was called in between: Load itself moved the passwords and wrote the document again
    // without them.
    const QString stored = Decipher(ReadFile(CMainSetting::GetFilePath()));
    EXPECT_TRUE(stored.contains(QStringLiteral("<PASS/>"))) << stored.toStdString();
    EXPECT_FALSE(stored.contains(QStringLiteral("proxy-secret")));
}

TEST_F(SettingsLocalFile, ClearedPasswordLeavesTheKeyring)
{
    CMainSetting s;
    s.m_strPass = QStringLiteral("secret");
    ASSERT_TRUE(s.Save());
    s.m_strPass.clear();
    // Saving an empty password has to remove the entry. If the old one stayed in the keyring, the
    // next Load would bring the cleared password back.
    ASSERT_TRUE(s.Save());
    EXPECT_FALSE(m_pKeyring->m_mapEntries.contains(QStringLiteral("PASS")));
    CMainSetting loaded;
    loaded.Load();
    EXPECT_TRUE(loaded.m_strPass.isEmpty());
}

TEST_F(SettingsLocalFile, UnchangedPasswordsAreNotWrittenAgain)
{
    CMainSetting s;
    s.m_strPass = QStringLiteral("secret");
    ASSERT_TRUE(s.Save());
    const int writes = m_pKeyring->m_nWrites;
    ASSERT_TRUE(s.Save());
    // The write counter, taken after the first save, must stand still: the second save finds the
    // same password stored and leaves the keyring alone.
    EXPECT_EQ(m_pKeyring->m_nWrites, writes);
}

// A save that changes nothing leaves the file as it is: the same bytes
// written again would only wait for the disk. A change is written, and so is
// the same document in a file that others may read, which becomes private.
TEST_F(SettingsLocalFile, SaveThatChangesNothingLeavesTheFileAsItIs)
{
    m_pKeyring->m_bAvailable = false;
    CMainSetting s;
    kctest::FillEveryField(s);
    ASSERT_TRUE(s.Save()) << s.GetLastError().toStdString();
    const QString path = CMainSetting::GetFilePath();
    // The file's time is moved far back, so a write shows as a new time even when both saves fall
    // within the same tick of the clock.
    ASSERT_TRUE(kctest::SetLongPastTime(path));
    ASSERT_TRUE(s.Save()) << s.GetLastError().toStdString();
    EXPECT_TRUE(kctest::HasLongPastTime(path));

    s.m_strNickname = QStringLiteral("changed");
    ASSERT_TRUE(s.Save()) << s.GetLastError().toStdString();
    EXPECT_FALSE(kctest::HasLongPastTime(path));
    CMainSetting loaded;
    EXPECT_TRUE(loaded.Load());
    EXPECT_EQ(loaded.m_strNickname, QStringLiteral("changed"));

    // The content stays the same and only the permissions are widened. Comparing the bytes alone
    // would skip this save and leave the file readable by others.
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther));
    // Needed again, because the save of the changed nickname gave the file a current time.
    ASSERT_TRUE(kctest::SetLongPastTime(path));
    ASSERT_TRUE(s.Save()) << s.GetLastError().toStdString();
    EXPECT_FALSE(kctest::HasLongPastTime(path));
    EXPECT_TRUE(kctest::CSettingsFixture::IsPrivate(path));
}

TEST_F(SettingsLocalFile, KeyringThatRefusesAWriteLeavesThePasswordInTheDocument)
{
    // The keyring is available but refuses to store. The save still succeeds and keeps the
    // password in the enciphered document; taking it out before the keyring has accepted it would
    // lose it.
    m_pKeyring->m_bFailWrites = true;
    CMainSetting s;
    s.m_strPass = QStringLiteral("secret");
    ASSERT_TRUE(s.Save());
    EXPECT_TRUE(Decipher(ReadFile(CMainSetting::GetFilePath())).contains(QStringLiteral("<PASS>secret</PASS>")));
    CMainSetting loaded;
    loaded.Load();
    EXPECT_EQ(loaded.m_strPass, QStringLiteral("secret"));
}
