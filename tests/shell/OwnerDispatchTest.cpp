// The shared block's bytes and the dispatch of received texts that need no server.
#include "shell/ShellTestUtil.h"

#include <QtEndian>

using kcshell::CShellFixture;

// Pins the byte layout of the block built from two texts and two numbers, then feeds an owner that
// has no connection a run of received texts and checks that status and socket stay unset.
TEST(MessengerIdBlockTest, BytesSitAtTheirOffsetsAndThePasswordStaysEmpty)
{
    const QByteArray block =
        CMessengerIdBlock::Build(QStringLiteral("alice@kestrun.test"), QStringLiteral("srv"), 4242, 101);
    // Stops the test on a wrong size, since the reads through constData() below would run past a
    // shorter block.
    ASSERT_EQ(block.size(), 3036);
    // Texts are UTF-16LE, two bytes a character; the explicit length is needed because the literal
    // holds zeros.
    EXPECT_EQ(block.mid(0, 10), QByteArray("a\0l\0i\0c\0e\0", 10));
    EXPECT_EQ(block.mid(256, 256), QByteArray(256, '\0'));
    EXPECT_EQ(block.mid(512, 8), QByteArray("s\0r\0v\0\0\0", 8));
    EXPECT_EQ(qFromLittleEndian<quint32>(block.constData() + 768), 0u);
    EXPECT_EQ(qFromLittleEndian<quint32>(block.constData() + 772), 4242u);
    EXPECT_EQ(qFromLittleEndian<quint32>(block.constData() + 776), 101u);
    EXPECT_EQ(block.mid(780), QByteArray(3036 - 780, '\0'));
    // A long text keeps its terminating zero inside the field.
    const QByteArray longBlock = CMessengerIdBlock::Build(QString(300, u'x'), QString(), 0, 0);
    // The 256-byte field has room for 127 characters, bytes 0 to 253, so the 300 given are cut and
    // the terminator sits at 254.
    EXPECT_EQ(longBlock.mid(254, 2), QByteArray(2, '\0'));
}

class OwnerDispatchTest : public CShellFixture
{};

TEST_F(OwnerDispatchTest, TextsWithoutAConnectionChangeNothingAndNeverCrash)
{
    MakeOwner();
    struct Case
    {
        const char *text;
    };
    const Case cases[] = {
        {"short"},
        {"<XML><VER>20150915</VER><USER><CLOSE/></USER></XML>"},
        {"<XML><VER>20150915</VER><USER><USERLIST CUR=\"1\" TOTAL=\"3\"/></USER></XML>"},
        {"<XML><VER>20150915</VER><USER><LOGONOFF USERKEY=\"u9\" LOGIN=\"0\"/></USER></XML>"},
        {"<XML><VER>20150915</VER><CHAT><ROOMLIST/></CHAT></XML>"},
        {"<XML><VER>20150915</VER><ALARM><LIVE/></ALARM></XML>"},
        {"<XML><broken"},
    };
    // One owner takes all the texts in turn, so a change left by one would also show in the later
    // checks.
    for (const Case &c : cases) {
        m_pOwner->HandleReceivedText(QString::fromUtf8(c.text));
        EXPECT_EQ(CQuillonDlg::GetStatus(), 0) << c.text;
        EXPECT_EQ(g_pMessengerSocket, nullptr) << c.text;
    }
}
