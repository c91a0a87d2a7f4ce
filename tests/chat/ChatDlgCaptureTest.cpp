// The chat window's side of shared captures with a recording capture window:
// when it is made, what reaches it, and when a capture is offered.
#include "core/CaptureWindowHost.h"
#include "tests/chat/ChatDlgFixture.h"

namespace kcchat {

namespace {

// Notes each call in public members for the tests to read. It is hidden at first, and becomes
// visible through ShowWindow or a test that sets m_bVisible itself.
class CRecordingCapture : public ICaptureWindow
{
public:
    void WriteImageChunk(const QByteArray &data, int index) override { m_chunks.append({data, index}); }
    void ShowReceivedImage() override { ++m_nShowReceived; }
    void DockBesideChat(const QRect *) override { ++m_nDocked; }
    bool AddRemoteStroke(const QByteArray &body, int count) override
    {
        m_strokes.append({body, count});
        // Accepts a body that has room for 6 bytes and 8 more for each counted item. The product
        // is taken in 64 bits because a count of 999999999 gives 7999999992, more than an int
        // holds.
        return body.size() >= 6 + 8 * qint64(count);
    }
    void ClearStrokes() override { ++m_nClears; }
    void ShowWindow(bool show) override { m_bVisible = show; }
    bool IsWindowVisible() const override { return m_bVisible; }
    bool IsReceiving() const override { return false; }

    QList<QPair<QByteArray, int>> m_chunks;
    QList<QPair<QByteArray, int>> m_strokes;
    int m_nShowReceived = 0;
    int m_nDocked = 0;
    int m_nClears = 0;
    bool m_bVisible = false;
};

// Owns the windows it hands out as bare pointers, so they stay valid for the tests until the
// fixture goes. A growing vector moves the unique_ptrs, not the windows.
class CRecordingCaptureFactory : public ICaptureWindowFactory
{
public:
    ICaptureWindow *CreateCaptureView(const CaptureWindowSetup &setup) override
    {
        m_setups.append(setup);
        m_windows.push_back(std::make_unique<CRecordingCapture>());
        return m_windows.back().get();
    }
    CRecordingCapture *Last() const { return m_windows.empty() ? nullptr : m_windows.back().get(); }
    QList<CaptureWindowSetup> m_setups;
    std::vector<std::unique_ptr<CRecordingCapture>> m_windows;
};

class CCaptureTest : public CChatDlgFixture
{
protected:
    void SetUp() override
    {
        CChatDlgFixture::SetUp();
        SetCaptureWindowFactory(&m_factory);
        m_dlg = Open();
        ASSERT_NE(m_dlg, nullptr);
        // Ready from the start, so an offer is written at once; the history test sets this back to
        // 0.
        m_dlg->SetReady(1);
    }
    void TearDown() override
    {
        // The factory is a member of the fixture, so the global pointer to it must not outlive the
        // test.
        SetCaptureWindowFactory(nullptr);
        CChatDlgFixture::TearDown();
    }
    // Counts the offers written in the transcript, not one that is still waiting for the history
    // page.
    int Offers() const
    {
        int count = 0;
        const auto &model = m_dlg->ChatView()->Model();
        for (int i = 0; i < model.GetItemCount(); ++i)
            count += model.GetItem(i)->mKind == COM_CONTROL::CHATKIND_CAPTURE_OFFER ? 1 : 0;
        return count;
    }
    CRecordingCaptureFactory m_factory;
    DLG_UI::CChatDlg *m_dlg = nullptr;
};

TEST_F(CCaptureTest, OwnCaptureCommandOpensTheWindowBesideTheChat)
{
    // A size of -1 with no sender is the user's own command; received frames come with a sender
    // and a size of 0 or more.
    m_dlg->OnCaptureView(QByteArray(), -1, 0, QString());
    CRecordingCapture *capture = m_factory.Last();
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(m_factory.m_setups[0].roomKey, QLatin1String(kRoom));
    EXPECT_EQ(m_factory.m_setups[0].userKey, QStringLiteral("me"));
    EXPECT_EQ(m_factory.m_setups[0].chatWindow, m_dlg);
    EXPECT_TRUE(capture->m_bVisible);
    EXPECT_EQ(capture->m_nDocked, 1);
    EXPECT_EQ(capture->m_nShowReceived, 1);
    EXPECT_EQ(Offers(), 0);
    // One window per room.
    m_dlg->OnCaptureView(QByteArray(), -1, 0, QString());
    // The second command has to find the window of the first and not ask the factory again.
    EXPECT_EQ(m_factory.m_windows.size(), 1u);
}

TEST_F(CCaptureTest, WithoutCaptureWindowsTheCommandSaysSo)
{
    // Takes away the factory that SetUp installed, so the command has nothing to make a window
    // with.
    SetCaptureWindowFactory(nullptr);
    m_dlg->OnCaptureView(QByteArray(), -1, 0, QString());
    ASSERT_EQ(m_dialogs.m_shown.size(), 1);
    EXPECT_EQ(m_dialogs.m_shown[0].text, g_MainData.GetLangText(QStringLiteral("CAPTURE_NOT_INSTALL")));
}

TEST_F(CCaptureTest, PictureEndsAreOfferedOnlyWhileTheWindowIsNotShown)
{
    struct Row
    {
        const char *sender;
        int size;
        int expectedOffers;
    };
    // First frame: no window yet -> offer; then hidden -> offer; own -> none;
    // data chunks -> none.
    const Row rows[] = {{"u1", 0, 1}, {"u1", 0, 2}, {"me", 0, 2}, {"u1", 100, 2}};
    for (const Row &row : rows) {
        // A size of 0 goes in with index -1 and ends a picture; the 100 byte chunk goes in with
        // index 1.
        m_dlg->OnCaptureView(QByteArray(row.size, 'j'), row.size, row.size ? 1 : -1, QLatin1String(row.sender));
        EXPECT_EQ(Offers(), row.expectedOffers) << row.sender << " " << row.size;
    }
    EXPECT_EQ(m_factory.m_windows.size(), 1u);
    // All four frames reach the window, the user's own and the plain chunk included; only the
    // offers are selective.
    EXPECT_EQ(m_factory.Last()->m_chunks.size(), 4);
    EXPECT_EQ(m_dlg->ChatView()->Model().GetItem(0)->mText,
              QStringLiteral("Una") + g_MainData.GetLangText(QStringLiteral("CAPTURE_YESNO")));
    EXPECT_EQ(m_dlg->mFlashStopped, 0);
    // Set by hand, as if the user had opened the window: the next picture end then needs no offer.
    m_factory.Last()->m_bVisible = true;
    m_dlg->OnCaptureView(QByteArray(), 0, -1, QStringLiteral("u1"));
    EXPECT_EQ(Offers(), 2);
}

TEST_F(CCaptureTest, OfferWaitsForTheFirstHistoryPage)
{
    m_dlg->SetReady(0);
    m_dlg->OnCaptureView(QByteArray(), 0, -1, QStringLiteral("u1"));
    EXPECT_EQ(Offers(), 0);
    EXPECT_TRUE(m_dlg->HasPendingOffer());
    m_dlg->SetReady(1);
    // The chat window keeps the offer until this call, which writes it and clears the pending
    // mark.
    m_dlg->SignalHistoryEvent();
    EXPECT_EQ(Offers(), 1);
    EXPECT_FALSE(m_dlg->HasPendingOffer());
}

TEST_F(CCaptureTest, StrokesReachOnlyAnOpenCaptureWindow)
{
    m_dlg->OnCaptureDraw(QByteArray(6, 0), QStringLiteral("u1"), 1, 0);
    EXPECT_TRUE(m_factory.m_windows.empty()); // dropped, no window made
    m_dlg->OnCaptureView(QByteArray(), -1, 0, QString());
    // An empty body with a count of 0 clears the strokes and is not recorded as one, which is why
    // the list below holds a single entry.
    m_dlg->OnCaptureDraw(QByteArray(), QStringLiteral("u1"), 0, 0);
    EXPECT_EQ(m_factory.Last()->m_nClears, 1);
    m_dlg->OnCaptureDraw(QByteArray(10, 0), QStringLiteral("u1"), 1, 999999999); // malformed: refused
    ASSERT_EQ(m_factory.Last()->m_strokes.size(), 1);
    // The count is passed on as received; refusing it is left to AddRemoteStroke, which finds 10
    // bytes too few for it.
    EXPECT_EQ(m_factory.Last()->m_strokes[0].second, 999999999);
}

TEST_F(CCaptureTest, CaptureOfAnUnknownRoomOpensNoWindow)
{
    const qsizetype before = g_MainData.m_arrChatDlgs.size();
    // Goes through the application data and not through a window: a room key that matches nothing
    // must not open a chat or a capture window.
    g_MainData.OnCaptureView(QByteArray(), 0, -1, QStringLiteral("nosuchroom"), QStringLiteral("u1"));
    g_MainData.OnCaptureDraw(QByteArray(), 0, 0, 0, QStringLiteral("nosuchroom"), QStringLiteral("u1"));
    EXPECT_EQ(g_MainData.m_arrChatDlgs.size(), before);
    EXPECT_TRUE(m_factory.m_windows.empty());
}

} // namespace

} // namespace kcchat
