// The remote-control block of the chat windows: its layout and its making.
#include "ChatDlgFixture.h"

#include "chat/ChatVncBlock.h"

namespace kcchat {

TEST(ChatVncBlock, Layout)
{
    const QByteArray block = CChatVncBlock::Build(0x01020304u, QStringLiteral("u101"));
    ASSERT_EQ(block.size(), 208);
    EXPECT_EQ(block.left(8), QByteArray("\x04\x03\x02\x01\0\0\0\0", 8));
    EXPECT_EQ(block.mid(8, 5), QByteArray("u101\0", 5));
    EXPECT_EQ(block.mid(13).count('\0'), 208 - 13);
    // At most 49 characters of the key.
    const QByteArray longKey = CChatVncBlock::Build(0, QString(60, u'k'));
    EXPECT_EQ(longKey.mid(8, 49), QByteArray(49, 'k'));
    EXPECT_EQ(longKey.at(8 + 49), '\0');
}

TEST_F(CChatDlgFixture, EveryWindowMapsTheBlock)
{
    DLG_UI::CChatDlg *dlg = Open();
    ASSERT_TRUE(dlg->VncBlock().Memory().IsOpen());
    EXPECT_EQ(dlg->VncBlock().Memory().Size(), std::size_t(CChatVncBlock::kSize));
    EXPECT_TRUE(dlg->VncBlock().Write(7, QStringLiteral("me")));
    EXPECT_EQ(dlg->VncBlock().Memory().Read(0, 11), QByteArray("\x07\0\0\0\0\0\0\0me\0", 11));
}

} // namespace kcchat
