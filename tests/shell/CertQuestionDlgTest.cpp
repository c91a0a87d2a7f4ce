// The certificate question: the whole fingerprint, the server and the
// certificate's names, wrapped and inside a box sized to them, in both
// languages; and the owner window asks with it.
#include "ShellTestUtil.h"
#include "tests/TestDirs.h"

#include "shell/CertQuestionDlg.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QScreen>
#include <QTextLayout>
#include <QTimer>

#include <cstring>

namespace {

using kcshell::UseLanguage;

// Where the pictures of the box go, to be looked at.
const QString kShotDir = kctest::BinaryPath("/screenshots");
constexpr int kShownLimitMs = kctest::kHangMs;

COM_SOCKET::SSLCERTINFO LongCertificate()
{
    COM_SOCKET::SSLCERTINFO info{};
    std::strcpy(info.subject.CommonName, "messenger.branch-office.example.internal");
    std::strcpy(info.subject.Organization, "Kestrun Groupware Operations and Infrastructure Department");
    std::strcpy(info.subject.Country, "KR");
    std::strcpy(info.issuer.CommonName, "<b>Kestrun</b> Internal Certification Authority G2");
    std::strcpy(info.issuer.Mail, "pki-operations@branch-office.example.internal");
    for (int i = 0; i < 20; ++i)
        info.hash[i] = static_cast<unsigned char>(0xA0 + i * 3);
    info.certNotifyId = 7;
    return info;
}

class CertQuestionDlgTest : public kcshell::CLanguageTest
{};

TEST_P(CertQuestionDlgTest, ShowsTheWholeFingerprintAndNamesInsideTheBox)
{
    const COM_SOCKET::SSLCERTINFO info = LongCertificate();
    DLG_UI::CDlgCertQuestion box(QStringLiteral("messenger.example.internal:9443"), info);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box, kctest::kHangMs));

    EXPECT_EQ(box.windowTitle(), g_MainData.GetLangText(QStringLiteral("SSL_CERT_CAPTION")));
    EXPECT_FALSE(box.windowTitle().isEmpty());
    QLabel *print = box.FingerprintLabel();
    ASSERT_NE(print, nullptr);
    const QString whole = QStringLiteral("A0:A3:A6:A9:AC:AF:B2:B5:B8:BB:BE:C1:C4:C7:CA:CD:D0:D3:D6:D9");
    EXPECT_EQ(print->text(), whole);
    EXPECT_TRUE(print->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The line as drawn fits its label, and the label the box.
    EXPECT_LE(QFontMetrics(print->font()).horizontalAdvance(whole), print->width());
    const QRect client = box.ClientArea()->rect();
    for (QLabel *label : box.ClientArea()->findChildren<QLabel *>()) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_TRUE(client.contains(label->geometry())) << "cut by the box";
        EXPECT_EQ(label->textFormat(), Qt::PlainText); // certificate texts are never markup
        EXPECT_LT(label->geometry().bottom(), box.YesButton().geometry().top()) << "runs into the buttons";
        if (label->wordWrap()) {
            EXPECT_GE(label->height(), label->heightForWidth(label->width())) << "wrapped text cut at the bottom";
        }
    }
    EXPECT_TRUE(box.ClientArea()->findChildren<QLabel *>().size() >= 9);
    EXPECT_LT(box.YesButton().geometry().right(), box.NoButton().geometry().left());
    EXPECT_LE(box.NoButton().geometry().bottom(), client.bottom());

    QDir().mkpath(kShotDir);
    box.grab().save(kShotDir + QStringLiteral("/cert-question-%1.png").arg(QLatin1String(GetParam())));
    // Enter alone never trusts.
    QTest::keyClick(&box, Qt::Key_Return);
    EXPECT_NE(box.result(), DLG_UI::CDlgCertQuestion::kTrusted);
}

// What the box asked over the login window shows, read while it is up.
struct CAskedBox
{
    QRect frame;
    QRect client;
    QString fingerprint;
    bool printFits = true; // every line of the fingerprint fits its label
    bool labelsFit = true; // every label inside the box, above the buttons
    bool wordsFit = true;  // no word of a wrapped text wider than its label
    bool shown = false;
};

// Whether the label's text, wrapped at its width as the label wraps it, has
// no line wider than that: a piece with no place to break would be cut.
bool WrapsWithin(const QLabel &label)
{
    QTextLayout layout(label.text(), label.font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    bool fits = true;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(label.width());
        fits = fits && line.naturalTextWidth() <= label.width();
    }
    layout.endLayout();
    return fits;
}

CAskedBox AskOverTheLoginWindow(CQuillonDlg &owner, const QString &shot)
{
    CAskedBox seen;
    QTimer::singleShot(0, [&] {
        (void)QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, kShownLimitMs);
        auto *box = qobject_cast<DLG_UI::CDlgCertQuestion *>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.shown = true;
        seen.frame = box->frameGeometry();
        seen.client = box->ClientArea()->rect();
        QLabel *print = box->FingerprintLabel();
        seen.fingerprint = print->text();
        for (const QString &line : print->text().split(u'\n'))
            seen.printFits = seen.printFits && QFontMetrics(print->font()).horizontalAdvance(line) <= print->width();
        for (QLabel *label : box->ClientArea()->findChildren<QLabel *>()) {
            seen.labelsFit = seen.labelsFit && seen.client.contains(label->geometry())
                             && label->geometry().bottom() < box->YesButton().geometry().top();
            if (!label->wordWrap())
                continue;
            seen.wordsFit = seen.wordsFit && WrapsWithin(*label);
        }
        if (QDir().mkpath(kShotDir))
            box->grab().save(kShotDir + u'/' + shot);
        QTest::mouseClick(&box->NoButton(), Qt::LeftButton);
    });
    owner.OnMessage(UWM_SSL_UNKNOWN_CERT, reinterpret_cast<WPARAM>(new COM_SOCKET::SSLCERTINFO(LongCertificate())), 0);
    return seen;
}

// Asked over the login window, the box is no wider than it, stands centred
// over it and on its screen, and shows every text whole, wrapped: at the
// screen's middle and at its left and right edges.
TEST_P(CertQuestionDlgTest, FitsTheLoginWindowsWidthCentredOverItOnTheScreen)
{
    g_MainData.m_strDomain = QStringLiteral("messenger.example.internal:9443");
    CQuillonDlg::SetMessageBoxFunction({});
    CQuillonDlg owner;
    owner.OnInitDialog();
    owner.resize(owner.minimumSize()); // the narrowest login window
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner, kShownLimitMs));
    const QRect area = owner.screen()->availableGeometry();
    const int width = owner.frameGeometry().width();
    for (const int left : {area.left() + (area.width() - width) / 2, area.left(), area.right() + 1 - width}) {
        SCOPED_TRACE(left);
        owner.move(left, area.top() + 20);
        ASSERT_TRUE(QTest::qWaitFor([&] { return owner.frameGeometry().left() == left; }, kShownLimitMs));
        const CAskedBox seen = AskOverTheLoginWindow(
            owner, QStringLiteral("cert-question-over-login-%1.png").arg(QLatin1String(GetParam())));
        ASSERT_TRUE(seen.shown);
        const QRect login = owner.frameGeometry();
        EXPECT_LE(seen.frame.width(), login.width());
        EXPECT_LE(std::abs(seen.frame.center().x() - login.center().x()), 1)
            << seen.frame.x() << "+" << seen.frame.width() << " over " << login.x() << "+" << login.width();
        EXPECT_TRUE(area.contains(seen.frame)) << seen.frame.x() << "," << seen.frame.y();
        EXPECT_EQ(QString(seen.fingerprint).remove(u'\n'),
                  QStringLiteral("A0:A3:A6:A9:AC:AF:B2:B5:B8:BB:BE:C1:C4:C7:CA:CD:D0:D3:D6:D9"));
        EXPECT_TRUE(seen.printFits) << seen.fingerprint.toStdString();
        EXPECT_TRUE(seen.labelsFit);
        EXPECT_TRUE(seen.wordsFit);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, CertQuestionDlgTest, ::testing::Values("en", "ko"));

// Without a box set in its place, the owner asks with the certificate question.
TEST(CertQuestionOwnerTest, TheOwnerAsksWithTheCertificateQuestion)
{
    if (!CMainData::Exists())
        CMainData::Create();
    UseLanguage("en");
    g_MainData.m_strDomain = QStringLiteral("127.0.0.1:9443");
    CQuillonDlg::SetMessageBoxFunction({});
    CQuillonDlg owner;
    QString shown;
    QTimer::singleShot(0, [&] {
        // A box that never shows is caught by the check on what it showed.
        (void)QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, kShownLimitMs);
        if (auto *box = qobject_cast<DLG_UI::CDlgCertQuestion *>(QApplication::activeModalWidget())) {
            shown = box->FingerprintLabel()->text();
            QTest::mouseClick(&box->NoButton(), Qt::LeftButton);
        }
    });
    owner.OnMessage(UWM_SSL_UNKNOWN_CERT, reinterpret_cast<WPARAM>(new COM_SOCKET::SSLCERTINFO(LongCertificate())), 0);
    EXPECT_EQ(shown, QStringLiteral("A0:A3:A6:A9:AC:AF:B2:B5:B8:BB:BE:C1:C4:C7:CA:CD:D0:D3:D6:D9"));
}

} // namespace
