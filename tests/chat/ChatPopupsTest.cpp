// The chat window's popups: a click on the member strip shows the members
// beside the pointer, the link under a cut message shows the whole text as
// plain text, and the long-message popup's page, place and height.
#include "ChatDlgFixture.h"
#include "tests/TestDirs.h"

#include "chat/PopChatUserList.h"
#include "chat/PopMessageView.h"
#include "controls/CloudDiskListBox.h"
#include "controls/PopUpCloudDisk.h"
#include "controls/QHtmlView.h"

#include <QCursor>
#include <QDir>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>

namespace kcchat {

using COM_CONTROL::CHATITEM;
using COM_CONTROL::CPopMessageView;
using DLG_UI::CChatDlg;

namespace {

void Shoot(QWidget *widget, const QString &name)
{
    QDir().mkpath(kctest::BinaryPath("/screenshots"));
    widget->grab().save(kctest::BinaryPath("/screenshots/") + name + QStringLiteral(".png"));
}

} // namespace

class CChatPopupsTest : public CChatDlgFixture
{
protected:
    void SetUp() override
    {
        CChatDlgFixture::SetUp();
        m_dlg = Open();
        ASSERT_NE(m_dlg, nullptr);
        AddUser(QStringLiteral("u2"), QStringLiteral("Ivo"));
        m_dlg->AddMember(QStringLiteral("u1"), QStringLiteral("Una"), QString());
        m_dlg->AddMember(QStringLiteral("u2"), QStringLiteral("Ivo"), QString());
        m_dlg->AddMember(QStringLiteral("me"), QStringLiteral("Me"), QString());
        m_dlg->mReady = 1;
        m_dlg->show();
        m_connection.m_sent.clear();
    }

    CChatDlg *m_dlg = nullptr;
};

TEST_F(CChatPopupsTest, MemberStripClickShowsTheMembersBesideThePointer)
{
    COM_CONTROL::CListUserBox *strip = m_dlg->MemberList();
    ASSERT_NE(strip, nullptr);
    const QPoint click(20, 10);
    const QPoint global = strip->viewport()->mapToGlobal(click);
    QCursor::setPos(global);
    QTest::mouseClick(strip->viewport(), Qt::LeftButton, {}, click);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_dlg->MemberPopup() && m_dlg->MemberPopup()->isVisible(); }, 3000));
    COM_CONTROL::CPopChatUserList *popup = m_dlg->MemberPopup();
    EXPECT_EQ(popup->geometry(), QRect(global - QPoint(10, 10), QSize(196, 273)));
    COM_CONTROL::CListUserBox *list = popup->GetList();
    EXPECT_EQ(list->geometry(), QRect(3, 3, 190, 267));
    ASSERT_EQ(list->GetCount(), strip->GetCount());
    for (int i = 0; i < list->GetCount(); ++i)
        EXPECT_EQ(list->GetItemData(i)->userKey, strip->GetItemData(i)->userKey);
    EXPECT_FALSE(popup->isActiveWindow());
    Shoot(popup, QStringLiteral("member-popup"));

    // The popup keeps its own rows: the room losing members takes none from under it.
    m_dlg->MemberList()->ResetContent();
    EXPECT_EQ(list->GetCount(), 3);
    popup->grab();
}

TEST_F(CChatPopupsTest, WholeTextLinkShowsTheFullMessageAsPlainText)
{
    const QString longText = QString(600, u'x') + QStringLiteral("\n<b>bold?</b> &lt;");
    m_dlg->SendChatText(longText);
    CHATITEM *item = m_dlg->ChatView()->GetLastItem();
    ASSERT_NE(item, nullptr);
    ASSERT_EQ(item->mCut, 1);
    COM_CONTROL::LINK link;
    link.code = COM_CONTROL::LINKCODE_WHOLE_TEXT;
    link.item = item;
    QCursor::setPos(QPoint(300, 200));
    m_dlg->OnMessage(COM_CONTROL::UWM_CHATITEM_CLICK, reinterpret_cast<WPARAM>(&link), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_dlg->MessagePopup() && m_dlg->MessagePopup()->isVisible(); }, 3000));
    CPopMessageView *popup = m_dlg->MessagePopup();
    const QString shown = popup->GetView()->toPlainText();
    EXPECT_TRUE(shown.contains(QString(600, u'x'))) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QStringLiteral("<b>bold?</b> &lt;"))) << shown.toStdString();
    EXPECT_EQ(popup->x(), 290);
    EXPECT_EQ(popup->y(), 170);
    EXPECT_EQ(popup->width(), 600);
    EXPECT_EQ(popup->GetView()->geometry(), QRect(5, 5, 590, popup->height() - 15));
    Shoot(popup, QStringLiteral("message-popup"));
}

TEST_F(CChatPopupsTest, TranscriptMenuCloudDiskShowsTheListOnTopAtThePointer)
{
    QCursor::setPos(QPoint(320, 240));
    m_dlg->OnMessage(COM_CONTROL::UWM_CHATVIEW_MENU, 2, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_dlg->CloudDiskPopup() && m_dlg->CloudDiskPopup()->isVisible(); }, 3000));
    COM_CONTROL::CPopUpCloudDisk *popup = m_dlg->CloudDiskPopup();
    EXPECT_EQ(popup->geometry(), QRect(310, 230, 300, 400));
    EXPECT_TRUE(popup->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_NE(qobject_cast<COM_CONTROL::CCloudDiskListBox *>(popup->GetContent()), nullptr);

    // A second choice shows the same popup and list again.
    QWidget *list = popup->GetContent();
    m_dlg->OnMessage(COM_CONTROL::UWM_CHATVIEW_MENU, 2, 0);
    EXPECT_EQ(m_dlg->CloudDiskPopup(), popup);
    EXPECT_EQ(popup->GetContent(), list);
}

TEST(CPopMessageViewTest, PageTemplateAndPlaceNearTheScreensBottom)
{
    EXPECT_EQ(CPopMessageView::BuildPage(QStringLiteral("a\nb")),
              QStringLiteral("<html><head>   <style>html,BODY,p,font { margin:0;padding:0; line-height:1.5em; "
                             "FONT-FAMILY: verdana; FONT-SIZE: 12px;word-break:break-all }  </style>  <meta "
                             "content=ie=6 http-equiv=x-ua-compatible></head> ")
                  + QString(12, u'\t') + QStringLiteral("<body scroll=auto > <p>a<br>b</p> </body></html>"));

    QWidget owner;
    CPopMessageView popup;
    popup.CreatePopup(&owner);
    EXPECT_EQ(popup.size(), QSize(600, 450));
    EXPECT_EQ(popup.GetView()->objectName(), QStringLiteral("809"));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const int bottom = screen.bottom() + 1;
    struct CASE
    {
        int y;
        int height;
    };
    // min(500, screen bottom - y - 50); never less than 100.
    const CASE cases[] = {{screen.top() + 40, 500}, {bottom - 350, 300}, {bottom - 60, 100}};
    for (const CASE &c : cases) {
        const QPoint pointer(screen.left() + 200, c.y);
        QCursor::setPos(pointer);
        popup.ShowText(QStringLiteral("line"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return popup.isVisible(); }, 3000));
        EXPECT_EQ(popup.geometry(), QRect(pointer - QPoint(10, 30), QSize(600, c.height))) << c.y;
        popup.HidePopup();
    }
}

} // namespace kcchat
