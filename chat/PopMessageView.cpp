#include "chat/PopMessageView.h"

#include "controls/OutsideText.h"
#include "controls/QHtmlView.h"
#include "core/MainData.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

namespace COM_CONTROL {

namespace {

constexpr QSize kCreatedSize(600, 450);
constexpr QPoint kPointerOffset(10, 30); // the popup starts this far up and left of the pointer
constexpr int kMaxHeight = 500;
constexpr int kScreenBottomGap = 50; // kept free above the screen's bottom edge
// Near the very bottom the popup still shows a few lines rather than nothing.
constexpr int kMinHeight = 100;
constexpr int kViewMargin = 5;
constexpr int kViewBottomMargin = 15;

constexpr char kPageHead[] =
    "<html><head>   <style>html,BODY,p,font { margin:0;padding:0; line-height:1.5em; FONT-FAMILY: verdana; "
    "FONT-SIZE: 12px;word-break:break-all }  </style>  <meta content=ie=6 http-equiv=x-ua-compatible></head> "
    "\t\t\t\t\t\t\t\t\t\t\t\t<body scroll=auto > <p>";
constexpr char kPageTail[] = "</p> </body></html>";

// The line under a text that was cut is grey.
constexpr char kCutNoteHead[] = "<font color=\"#808080\">";
constexpr char kCutNoteTail[] = "</font>";

QString Escaped(QString text)
{
    // "&" first, or a message that spells "&lt;" would show "<".
    text.replace(u'&', QStringLiteral("&amp;"));
    text.replace(u'<', QStringLiteral("&lt;"));
    text.replace(u'>', QStringLiteral("&gt;"));
    return text;
}

} // namespace

CPopMessageView::CPopMessageView(QWidget *parent) : CPopUpWnd(parent)
{
    m_bFramed = TRUE;
}

BOOL CPopMessageView::CreatePopup(QWidget *parent)
{
    CPopUpWnd::CreateWnd(parent);
    if (!m_pView) {
        m_pView = new CQHtmlView(this);
        m_pView->setObjectName(QString::number(IDC_HTML_VIEW));
        m_pView->m_pParentWnd = this;
        m_pView->Navigate(QStringLiteral("res://%1/%2").arg(QCoreApplication::applicationFilePath()).arg(kEmptyPage));
    }
    resize(kCreatedSize);
    return TRUE;
}

QString CPopMessageView::BuildPage(const QString &text)
{
    QString body = text;
    body.replace(u'\n', QStringLiteral("<br>"));
    return QLatin1String(kPageHead) + body + QLatin1String(kPageTail);
}

void CPopMessageView::ShowText(const QString &text)
{
    bool cut = false;
    const QString shown = OutsideTextStart(text, kMaxShownChars, kMaxShownLines, &cut);
    QString page = Escaped(shown);
    if (cut) {
        page += QStringLiteral("\n\n") + QLatin1String(kCutNoteHead)
                + Escaped(g_MainData.GetLangText(QStringLiteral("BIGMESSAGE_CUT"))) + QLatin1String(kCutNoteTail);
    }
    if (m_pView) {
        m_pView->setWordWrapMode(HasLongUnbreakableRun(shown, kMaxWordWrapRunChars)
                                     ? QTextOption::WrapAnywhere
                                     : QTextOption::WrapAtWordBoundaryOrAnywhere);
    }
    SetText(page);
    ShowDelayed();
}

void CPopMessageView::SetText(const QString &text)
{
    if (m_pView)
        m_pView->SetHtml(BuildPage(text));
}

QRect CPopMessageView::ShowRect(const QPoint &point) const
{
    const QScreen *screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const int screenBottom = screen ? screen->geometry().bottom() + 1 : point.y() + kMaxHeight + kScreenBottomGap;
    const int height = std::max(kMinHeight, std::min(kMaxHeight, screenBottom - point.y() - kScreenBottomGap));
    return QRect(point - kPointerOffset, QSize(width(), height));
}

void CPopMessageView::resizeEvent(QResizeEvent *event)
{
    CPopUpWnd::resizeEvent(event);
    if (m_pView)
        m_pView->setGeometry(kViewMargin, kViewMargin, width() - 2 * kViewMargin, height() - kViewBottomMargin);
}

} // namespace COM_CONTROL
