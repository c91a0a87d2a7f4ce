/*
 * Slides a skinned notice out of the taskbar's edge and back, or hands it to the desktop's
 * notification service when one is set. ShowNotice stores the content, finds the taskbar edge and
 * computes the steps; timers then drive AppearStep, the stay and HideStep, which ends in
 * HideNotice. The rectangle in m_nX, m_nY, m_nWidth and m_nHeight is the shared state of the
 * slide, and Move copies it to the window. CreateNotifier and LoadSkin must both have succeeded
 * before a notice can slide; the desktop path needs neither.
 */
#include "shell/TaskbarNotifier.h"

#include "controls/OutsideText.h"
#include "controls/SkinImage.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/PhotoFiles.h"
#include "core/ResourcePath.h"
#include "platform/DesktopNotices.h"
#include "platform/SessionKind.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstdlib>

namespace COM_CONTROL {

namespace {

constexpr int kNearEdge = 20;     // a taskbar this close to a screen edge touches it
constexpr int kWideTaskbar = 500; // a taskbar wider than this lies along the top or bottom
// How long a self-deleting notifier waits for the desktop to report its notice
// closed: the desktop's list keeps notices to click later, but a service that
// never reports must not keep every notifier for the rest of the session.
constexpr UINT kDesktopKeepMs = 3600000;
constexpr int kNoticeUserKind = 0; // a user's log-on or log-off notice, with photo

// A QPointer, so it turns null by itself when the service object is destroyed, and later notices
// take the window path.
QPointer<platform::CDesktopNotices> g_pDesktopNotices;

const QColor kDefaultNormal(133, 146, 181);
const QColor kDefaultHover(10, 36, 106);
constexpr QRgb kSeeThrough = qRgb(0, 0, 0); // skin colour outside the notice's shape
// The skin is read at its own pixel size: the notice's shape is cut from
// those pixels one for one, whatever the screen's density.
constexpr qreal kSkinPixelRatio = 1.0;

// Text rectangles of the skin, right and bottom exclusive.
constexpr QRect Span(int left, int top, int right, int bottom)
{
    return QRect(left, top, right - left, bottom - top);
}
constexpr QRect kTitleRect = Span(100, 10, 230, 30);
// Given as x, y, width, height, unlike its neighbours: the photo covers x 7 to 64 and y 30 to 80,
// left of the text that starts at x 72.
constexpr QRect kPhotoRect(7, 30, 57, 50);
constexpr QRect kPhotoTextRect = Span(72, 50, 240, 70);
// Overlaps the next rectangle from y 60 to 70. The text is centred vertically, so the two lines
// sit around y 55 and y 75, 20 pixels apart.
constexpr QRect kFirstTextRect = Span(5, 40, 240, 70);
constexpr QRect kSecondTextRect = Span(5, 60, 240, 90);

// The exclusive right edge. QRect::right() gives x + width - 1 instead, so for x 0 and width 1920
// this is 1920 and right() is 1919.
int Right(const QRect &r)
{
    return r.x() + r.width();
}

int Bottom(const QRect &r)
{
    return r.y() + r.height();
}

// Measures with the painter's current font, so the font must be set before the call.
void DrawElided(QPainter &dc, const QRect &rect, const QString &text, Qt::Alignment align)
{
    const QString shown = ElideOutside(text, dc.fontMetrics(), rect.width());
    dc.drawText(rect, int(align | Qt::AlignVCenter | Qt::TextSingleLine), shown);
}

} // namespace

// Compares the screen with its available area and returns the strip between them for the first
// reserved edge found, in the order bottom, top, left, right. For a 1920 x 1080 screen at 0,0 with
// 1040 rows available from the top, it is 1920 x 40 at y 1040.
QRect CTaskbarNotifier::TaskbarRect(const QRect &screen, const QRect &available)
{
    const int right = Right(screen);
    const int bottom = Bottom(screen);
    if (Bottom(available) < bottom)
        return QRect(screen.x(), Bottom(available), screen.width(), bottom - Bottom(available));
    if (available.y() > screen.y())
        return QRect(screen.x(), screen.y(), screen.width(), available.y() - screen.y());
    if (available.x() > screen.x())
        return QRect(screen.x(), screen.y(), available.x() - screen.x(), screen.height());
    if (Right(available) < right)
        return QRect(Right(available), screen.y(), right - Right(available), screen.height());
    // No reserved edge: a bar of no height along the bottom, so notices come
    // up in the bottom right corner.
    return QRect(screen.x(), bottom, screen.width(), 0);
}

// Judges by shape first: a bar that spans the screen or is wider than kWideTaskbar is horizontal,
// and its y then tells top from bottom. On a screen 1920 wide, a bar from x 0 to 1920 at y 1040
// gives kBottom; one from x 0 to 60 gives kLeft, and one from x 1860 to 1920 gives kRight.
int CTaskbarNotifier::PlacementFor(const QRect &taskbar, int screenWidth)
{
    const int left = std::max(taskbar.x(), 0);
    const int right = Right(taskbar) == 0 ? screenWidth : Right(taskbar);
    if ((left < kNearEdge && std::abs(right - screenWidth) < kNearEdge)
        || std::abs(taskbar.x() - Right(taskbar)) > kWideTaskbar)
        return std::abs(taskbar.y()) >= kNearEdge ? kBottom : kTop;
    return left < kNearEdge ? kLeft : kRight;
}

void CTaskbarNotifier::SlideSteps(DWORD ms, DWORD precision, DWORD length, DWORD &interval, int &increment)
{
    if (ms > precision && length > 0) {
        // No more steps than pixels, so the increment is at least 1. With 500 ms, precision 10 and
        // length 100 there are 50 steps of 2 pixels, 10 ms apart; with 2000 ms there are 100 steps
        // of 1 pixel, 20 ms apart.
        const DWORD steps = std::min(ms / precision, length);
        interval = ms / steps;
        increment = int(length / steps);
        return;
    }
    // Too short a time for several steps: the first tick covers the whole length.
    interval = precision;
    increment = int(length);
}

std::optional<QList<QRect>> CTaskbarNotifier::RunsFromBitmap(const QImage &bitmap, QRgb transparent)
{
    if (bitmap.isNull())
        return std::nullopt;
    // One 32-bit value per pixel, which lets the scan line be read as QRgb below. The top byte is
    // masked off in each comparison, so alpha plays no part.
    const QImage image = bitmap.convertToFormat(QImage::Format_RGB32);
    const QRgb clear = transparent & RGB_MASK;
    QList<QRect> runs;
    for (int y = image.height() - 1; y >= 0; --y) {
        const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        int x = 0;
        // Each pass skips see-through pixels, then measures the run that follows. In a row with
        // two clear, three coloured and one clear pixel, the first pass appends x 2, width 3; the
        // second finds no run and appends nothing.
        while (x < image.width()) {
            while (x < image.width() && (row[x] & RGB_MASK) == clear)
                ++x;
            const int start = x;
            while (x < image.width() && (row[x] & RGB_MASK) != clear)
                ++x;
            if (x > start)
                runs.append(QRect(start, y, x - start, 1));
        }
    }
    return runs;
}

std::optional<QRegion> CTaskbarNotifier::RegionFromBitmap(const QImage &bitmap, QRgb transparent)
{
    const std::optional<QList<QRect>> runs = RunsFromBitmap(bitmap, transparent);
    if (!runs)
        return std::nullopt;
    QRegion region;
    region.setRects(runs->constData(), int(runs->size()));
    return region;
}

void CTaskbarNotifier::ChooseNoticePath()
{
    // The application object owns the service, so it must exist before this call.
    if (platform::GetSessionKind() == platform::SessionKind::kNativeWayland)
        SetDesktopNotices(new platform::CDesktopNotices(QCoreApplication::instance()));
}

void CTaskbarNotifier::SetDesktopNotices(platform::CDesktopNotices *notices)
{
    g_pDesktopNotices = notices;
}

platform::CDesktopNotices *CTaskbarNotifier::GetDesktopNotices()
{
    return g_pDesktopNotices;
}

CTaskbarNotifier::CTaskbarNotifier() : QWidget(nullptr), platform::MessageTarget(this)
{
    m_fontNormal = QApplication::font();
    m_fontHover = m_fontNormal;
    m_fontHover.setUnderline(true);
    m_crNormal = kDefaultNormal;
    m_crHover = kDefaultHover;
    // A user's photo is decoded off this thread: painted again once it is ready.
    connect(&CPhotoFiles::Instance(), &CPhotoFiles::Decoded, this, [this](const QString &path) {
        // The signal tells of any decoded photo; only this notice's own is worth a repaint.
        if (path == m_strPhotoPath)
            update();
    });
    setAttribute(Qt::WA_ShowWithoutActivating);
    // Without tracking, moves arrive only while a button is held, and the hover look could not
    // follow the cursor.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
}

CTaskbarNotifier::~CTaskbarNotifier()
{
    // The service was given this pointer as the notice's sender, so it is told before the pointer
    // goes stale.
    if (g_pDesktopNotices)
        g_pDesktopNotices->Forget(this);
}

BOOL CTaskbarNotifier::CreateNotifier(QWidget *)
{
    // A notice must not take the keyboard from the window the user is working in, and on X11 the
    // window manager must neither place nor decorate it.
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus
                   | Qt::X11BypassWindowManagerHint);
    setObjectName(QStringLiteral("TaskbarNotifierClass"));
    setGeometry(0, 0, 0, 0);
    m_bCreated = true;
    return TRUE;
}

BOOL CTaskbarNotifier::LoadSkin()
{
    return LoadSkin(LoadSkinImage(kControlCategory, QLatin1String(kSkinFile), kSkinPixelRatio));
}

BOOL CTaskbarNotifier::LoadSkin(const QImage &skin)
{
    // The previous skin and mask stay in use when the new picture is null.
    if (skin.isNull())
        return FALSE;
    m_skin = skin.convertToFormat(QImage::Format_RGB32);
    // Only a real window system honours the mask; elsewhere the black corners show.
    if (const std::optional<QRegion> region = RegionFromBitmap(m_skin, kSeeThrough))
        setMask(*region);
    update();
    return TRUE;
}

void CTaskbarNotifier::SetTextColor(const QColor &normal, const QColor &hover)
{
    m_crNormal = normal;
    m_crHover = hover;
}

// Replaces the content at once, even while an earlier notice is on the screen; the animation state
// then decides whether the slide starts, goes on or turns back. While the program is locked the
// notice is dropped before anything is stored.
void CTaskbarNotifier::ShowNotice(int kind, const QString &key, const QString &title, const QString &text1,
                                  const QString &text2, DWORD showMs, DWORD stayMs, DWORD hideMs)
{
    if (g_MainData.m_bLocked != 0)
        return;
    m_nKind = kind;
    m_strKey = key;
    m_strText1 = text1;
    m_strText2 = text2;
    m_strTitle = title;
    m_dwStay = std::clamp(stayMs, kMinStayMs, kMaxStayMs);
    // Comes after the fields are stored, because ShowOnDesktop reads the kind, the title and the
    // stay time from them.
    if (platform::CDesktopNotices *notices = g_pDesktopNotices) {
        ShowOnDesktop(notices, text1, text2);
        return;
    }
    // Without a skin there is nothing to slide (and no length to divide by).
    if (!m_bCreated || m_skin.isNull())
        return;
    // For this kind the second text is the path of the photo, not a line to draw. An empty path
    // leaves the earlier one in place.
    if (kind == 0) {
        m_strText2.clear();
        if (!text2.isEmpty()) {
            m_strPhotoPath = text2; // unreadable: no photo
        }
    }
    // m_pScreen also reads as null once its screen object is destroyed, and the primary screen
    // then takes over.
    QScreen *screen = m_pScreen ? m_pScreen.data() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    m_rcTaskbar = TaskbarRect(screen->geometry(), screen->availableGeometry());
    if (IsDebugTraceEnabled())
        DebugOutput(QStringLiteral("[MESS]rcTaskbar: %1,%2,%3,%4")
                        .arg(m_rcTaskbar.x())
                        .arg(Right(m_rcTaskbar))
                        .arg(m_rcTaskbar.y())
                        .arg(Bottom(m_rcTaskbar)));
    m_nPlacement = PlacementFor(m_rcTaskbar, screen->geometry().width());
    const bool vertical = m_nPlacement == kTop || m_nPlacement == kBottom;
    // The skin's extent along the slide: its height for a horizontal taskbar, its width for a
    // vertical one.
    const DWORD length = DWORD(vertical ? m_skin.height() : m_skin.width());
    SlideSteps(showMs, kTimerPrecisionMs, length, m_dwShowInterval, m_nShowIncrement);
    SlideSteps(hideMs, kTimerPrecisionMs, length, m_dwHideInterval, m_nHideIncrement);
    switch (m_nAnimState) {
    case kIdle:
        SetStartGeometry();
        Move();
        show();
        StartTimer(kTimerAppear, m_dwShowInterval);
        break;
    case kAppearing:
        // The running slide goes on from its present size and starts the stay when it is full, so
        // new content needs only a repaint.
        update();
        break;
    case kStaying:
        update();
        // Starts the stay anew, so the new content gets its full time.
        StopTimer(kTimerStay);
        StartTimer(kTimerStay, m_dwStay);
        break;
    case kDisappearing:
        // Stops the way back and jumps to full size without a second slide. The state remains
        // kDisappearing during this stay, so a further notice takes this same branch and again
        // restarts the stay.
        StopTimer(kTimerHide);
        StartTimer(kTimerStay, m_dwStay);
        SetFullSize();
        Move();
        update();
        break;
    default:
        break;
    }
}

void CTaskbarNotifier::ShowOnDesktop(platform::CDesktopNotices *notices, const QString &text1, const QString &text2)
{
    platform::CDesktopNotices::CNotice notice;
    notice.m_strSummary = OutsideLineText(m_strTitle);
    notice.m_nExpireMs = int(m_dwStay);
    if (m_nKind == kNoticeUserKind) {
        m_strText2.clear();
        if (!text2.isEmpty())
            m_strPhotoPath = text2;
        notice.m_strBody = OutsideLineText(text1);
        // Only a path to an existing file is passed on; otherwise the notice goes out without a
        // picture.
        if (!m_strPhotoPath.isEmpty() && QFileInfo(m_strPhotoPath).isFile())
            notice.m_strImagePath = m_strPhotoPath;
    } else {
        notice.m_strBody =
            text1.isEmpty() ? OutsideLineText(text2) : OutsideLineText(text1) + u'\n' + OutsideLineText(text2);
    }
    // Set before Show, so that a close reported during that call is not overwritten afterwards.
    m_bOnDesktop = true;
    if (m_bSelfDelete == 1)
        StartTimer(kTimerDesktopKeep, kDesktopKeepMs);
    // The callbacks can run long after this call, when the notifier may be gone. They hold a
    // QPointer, which is null by then, rather than the bare this.
    QPointer<CTaskbarNotifier> self(this);
    notices->Show(
        this, notice,
        [self] {
            // The desktop's click stands for a click on the body.
            if (self && self->m_pOwner)
                platform::PostMessage(self->m_pOwner, UWM_NOTIFIER_CLICK, 0, reinterpret_cast<LPARAM>(self.data()));
        },
        [self] {
            if (self)
                self->OnDesktopClosed();
        });
}

// Reached from the service's close callback and from the keep timer, so both ends clear the flag
// and free a self-deleting notifier in the same way.
void CTaskbarNotifier::OnDesktopClosed()
{
    m_bOnDesktop = false;
    StopTimer(kTimerDesktopKeep);
    if (m_bSelfDelete == 1)
        deleteLater(); // after a click's message, posted before it
}

// Lays the notice flat against the bar, with no extent along the slide and the skin's full size
// across it. For a bar 1920 x 40 at y 1040 and a skin 240 x 100, that is x 1680, y 1040, width
// 240, height 0.
void CTaskbarNotifier::SetStartGeometry()
{
    const QRect &bar = m_rcTaskbar;
    const int w = m_skin.width();
    const int h = m_skin.height();
    switch (m_nPlacement) {
    case kRight:
        m_nX = bar.x();
        m_nY = std::abs(Bottom(bar) - h);
        m_nWidth = 0;
        m_nHeight = h;
        break;
    case kLeft:
        m_nX = Right(bar);
        m_nY = std::abs(Bottom(bar) - h);
        m_nWidth = 0;
        m_nHeight = h;
        break;
    case kTop:
        m_nX = Right(bar) - w;
        m_nY = std::abs(Bottom(bar));
        m_nWidth = w;
        m_nHeight = 0;
        break;
    default:
        m_nX = Right(bar) - w;
        m_nY = std::abs(bar.y());
        m_nWidth = w;
        m_nHeight = 0;
        break;
    }
}

// Sets position and size along the slide only. The other axis keeps what SetStartGeometry gave it,
// so that must have run for this notice first.
void CTaskbarNotifier::SetFullSize()
{
    const QRect &bar = m_rcTaskbar;
    switch (m_nPlacement) {
    case kRight:
        m_nWidth = m_skin.width();
        m_nX = bar.x() - m_skin.width();
        break;
    case kLeft:
        m_nX = Right(bar);
        m_nWidth = m_skin.width();
        break;
    case kTop:
        m_nY = Bottom(bar);
        m_nHeight = m_skin.height();
        break;
    default:
        m_nHeight = m_skin.height();
        m_nY = bar.y() - m_skin.height();
        break;
    }
}

void CTaskbarNotifier::Move()
{
    // A hide step can take the stored size below zero, as from 1 to -1 with increment 2; the
    // window gets 0 instead.
    setGeometry(m_nX - kOffsetX, m_nY, std::max(m_nWidth, 0), std::max(m_nHeight, 0));
    update();
}

void CTaskbarNotifier::HideNotice()
{
    // Ends the three slide timers but not kTimerDesktopKeep, which still limits the wait for a
    // notice on the desktop's list. Title and key are kept too, so the getters still answer after
    // hiding.
    StopTimer(kTimerAppear);
    StopTimer(kTimerStay);
    StopTimer(kTimerHide);
    m_nX = m_nY = m_nWidth = m_nHeight = 0;
    setGeometry(0, 0, 0, 0);
    hide();
    m_nAnimState = kIdle;
    m_strText1.clear();
    m_strText2.clear();
    // A notice the desktop still lists can still be clicked: its notifier
    // goes once the desktop has closed it.
    if (m_bSelfDelete == 1 && !m_bOnDesktop)
        deleteLater();
}

void CTaskbarNotifier::OnTimer(UINT_PTR id)
{
    switch (id) {
    case kTimerAppear:
        AppearStep();
        break;
    case kTimerStay:
        // The timer is left running here, so the notice stays as long as the cursor rests on its
        // body and is asked about again at each stay interval.
        if (m_bHover)
            break; // fires again after the stay time
        StopTimer(kTimerStay);
        StartTimer(kTimerHide, m_dwHideInterval);
        break;
    case kTimerHide:
        HideStep();
        break;
    case kTimerDesktopKeep:
        // The desktop has not reported an end in time: the notice is given up and treated as
        // closed.
        if (g_pDesktopNotices)
            g_pDesktopNotices->Forget(this);
        OnDesktopClosed();
        break;
    default:
        break;
    }
}

// One tick of the way out. Left and top notices grow away from a fixed corner; right and bottom
// ones must also move their origin back by the same amount, so that the far edge stays on the
// taskbar.
void CTaskbarNotifier::AppearStep()
{
    m_nAnimState = kAppearing;
    const int w = m_skin.width();
    const int h = m_skin.height();
    bool done = false;
    switch (m_nPlacement) {
    case kLeft:
        m_nWidth += m_nShowIncrement;
        done = m_nWidth >= w;
        if (done)
            m_nWidth = w;
        break;
    case kTop:
        m_nHeight += m_nShowIncrement;
        done = m_nHeight >= h;
        if (done)
            m_nHeight = h;
        break;
    case kRight:
        if (m_nWidth + m_nShowIncrement >= w) {
            // The last step takes only what is left, so the notice ends exactly one skin width
            // from the bar. With 239 of 240 pixels shown and increment 2, x moves by 1, not by 2.
            m_nX -= w - m_nWidth;
            m_nWidth = w;
            done = true;
        } else {
            m_nWidth += m_nShowIncrement;
            m_nX -= m_nShowIncrement;
        }
        break;
    default:
        if (m_nHeight + m_nShowIncrement >= h) {
            m_nY -= h - m_nHeight;
            m_nHeight = h;
            done = true;
        } else {
            m_nHeight += m_nShowIncrement;
            m_nY -= m_nShowIncrement;
        }
        break;
    }
    if (done) {
        // Without this the slide timer would go on ticking and restart the stay at each tick.
        StopTimer(kTimerAppear);
        StartTimer(kTimerStay, m_dwStay);
        m_nAnimState = kStaying;
    }
    Move();
}

void CTaskbarNotifier::HideStep()
{
    m_nAnimState = kDisappearing;
    const bool horizontal = m_nPlacement == kLeft || m_nPlacement == kRight;
    // Tested before shrinking, so the tick that reaches zero still moves the window, and the next
    // one hides it and resets the state.
    if ((horizontal ? m_nWidth : m_nHeight) <= 0) {
        StopTimer(kTimerHide);
        HideNotice();
        return;
    }
    switch (m_nPlacement) {
    case kLeft:
        m_nWidth -= m_nHideIncrement;
        break;
    case kTop:
        m_nHeight -= m_nHideIncrement;
        break;
    case kRight:
        // The origin moves toward the bar as the width shrinks, which keeps the right edge in
        // place.
        m_nX += m_nHideIncrement;
        m_nWidth -= m_nHideIncrement;
        break;
    default:
        m_nY += m_nHideIncrement;
        m_nHeight -= m_nHideIncrement;
        break;
    }
    Move();
}

// All timers go through this pair, which keeps m_arrRunning in step with them for IsTimerRunning.
// Starting a running id sets its new interval and adds no second entry.
void CTaskbarNotifier::StartTimer(UINT_PTR id, DWORD ms)
{
    SetTimer(id, UINT(ms));
    if (!m_arrRunning.contains(id))
        m_arrRunning.append(id);
}

void CTaskbarNotifier::StopTimer(UINT_PTR id)
{
    KillTimer(id);
    m_arrRunning.removeAll(id);
}

void CTaskbarNotifier::paintEvent(QPaintEvent *)
{
    QPainter dc(this);
    if (!m_skin.isNull())
        dc.drawImage(QPoint(0, 0), m_skin, QRect(0, 0, std::max(m_nWidth, 0), std::max(m_nHeight, 0)));
    dc.setFont(m_fontNormal);
    dc.setPen(m_crNormal);
    DrawElided(dc, kTitleRect, m_strTitle, Qt::AlignLeft);
    // Only the body changes its look under the cursor; the title above was drawn in the normal
    // font and colour.
    dc.setFont(m_bHover ? m_fontHover : m_fontNormal);
    dc.setPen(m_bHover ? m_crHover : m_crNormal);
    if (m_nKind == 0) {
        const QImage photo = PhotoPicture();
        if (!photo.isNull()) {
            dc.setRenderHint(QPainter::SmoothPixmapTransform);
            dc.drawImage(kPhotoRect, photo);
        }
        DrawElided(dc, kPhotoTextRect, m_strText1, Qt::AlignHCenter);
    } else if (!m_strText1.isEmpty()) {
        // With both texts there are two lines; when the first is empty, the second moves up into
        // the first line's place.
        DrawElided(dc, kFirstTextRect, m_strText1, Qt::AlignHCenter);
        DrawElided(dc, kSecondTextRect, m_strText2, Qt::AlignHCenter);
    } else {
        DrawElided(dc, kFirstTextRect, m_strText2, Qt::AlignHCenter);
    }
}

void CTaskbarNotifier::SetHover(int y)
{
    const int was = m_bHover;
    m_bHover = y > kTitleStrip ? 1 : 0;
    // Mouse moves come in great numbers, so it repaints only when the cursor crosses the strip's
    // border.
    if (m_bHover != was)
        update();
}

void CTaskbarNotifier::enterEvent(QEnterEvent *event)
{
    SetHover(int(event->position().y()));
}

void CTaskbarNotifier::mouseMoveEvent(QMouseEvent *event)
{
    SetHover(int(event->position().y()));
}

void CTaskbarNotifier::leaveEvent(QEvent *)
{
    if (m_bHover == 1) {
        m_bHover = 0;
        update();
    }
}

void CTaskbarNotifier::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    // Any left click sends the notice back without waiting for the stay to end; only one below the
    // title strip also tells the owner.
    StartTimer(kTimerHide, m_dwHideInterval);
    // Posted, not called, so the owner acts after this handler has returned. The message carries a
    // bare pointer to the notifier.
    if (int(event->position().y()) >= kTitleStrip && m_pOwner)
        platform::PostMessage(m_pOwner, UWM_NOTIFIER_CLICK, 0, reinterpret_cast<LPARAM>(this));
}

QImage CTaskbarNotifier::PhotoPicture() const
{
    // An empty picture means no photo to show yet; paintEvent then leaves its place bare, and the
    // Decoded signal brings the repaint.
    return m_strPhotoPath.isEmpty() ? QImage() : CPhotoFiles::Instance().Picture(m_strPhotoPath);
}

} // namespace COM_CONTROL
