// The application data's requests and parses through the protocol layer: the
// organisation list asked for or read from the cache, the room-list refresh.
#include "ArrivalFakes.h"
#include "ProtocolTestUtil.h"

#include "core/MessengerConnection.h"
#include "protocol/XmlRequestSink.h"

#include <gtest/gtest.h>

namespace {

using kctest::ProtocolFixture;

class RequestSink : public ProtocolFixture
{
protected:
    void SetUp() override
    {
        ProtocolFixture::SetUp();
        WirePanel();
        g_MainData.m_pRequestSink = &m_xmlSink; // the fixture's sink stays the connection
    }

    CXmlRequestSink m_xmlSink;
};

TEST_F(RequestSink, UserListIsAskedForWhenTheCacheIsStale)
{
    g_MainData.m_strLanguage.clear();
    g_MainData.LoadUserList();
    EXPECT_EQ(m_sink.m_sent, QStringList{QStringLiteral("<XML>\r\n<VER>20150915</VER>\r\n<USER>\r\n"
                                                        "<USERLIST USERKEY=\"u0\" SORT=\"JOBTITLE\"/></USER></XML>")});
}

TEST_F(RequestSink, CachedUserListIsParsedIntoTheRegistries)
{
    kctest::ArrivalFakes arrivals;
    m_panel.m_strCache = QStringLiteral("<XML><VER>20150915</VER><USER><USERLIST CUR=\"0\" TOTAL=\"0\">"
                                        "<ITEM KEY=\"u1\" NAME=\"Bob\"/></USERLIST></USER></XML>");
    g_MainData.LoadUserList();
    EXPECT_TRUE(m_sink.m_sent.isEmpty());
    // The parsed list's nodes go to the USER section's receiver.
    ASSERT_NE(arrivals.user.FindUser(QStringLiteral("u1")), nullptr);
    EXPECT_EQ(m_owner.m_arrReady, QStringList{m_panel.m_strCache});
}

TEST_F(RequestSink, RoomListRefreshAndNoConnection)
{
    EXPECT_EQ(m_xmlSink.BuildChatRoomList(QString(), QStringLiteral("17"), QStringLiteral("UPDATE")),
              QStringLiteral("<XML>\r\n<VER>20150915</VER>\r\n<CHAT>\r\n<ROOMLIST STATUSTIME=\"17\" MODE=\"UPDATE\"/>"
                             "</CHAT></XML>"));
    SetMessengerConnection(nullptr);
    EXPECT_EQ(GetMessengerConnection()->SendXml(QStringLiteral("<XML/>")), -1);
    CXmlRequestSink unconnected;
    Asked(AskedAnswer::Password);
    EXPECT_EQ(unconnected.ParseReceived(QStringLiteral("<USER><PASSWORD RESULT=\"1\"/></USER>")), 142);
}

} // namespace
