// The small skinned notice that slides out of the taskbar edge, stays (longer
// while the cursor rests on it), slides back and hides; a click on its body
// tells the owner window which notice was clicked.
#pragma once

#include "platform/Message.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <optional>

#include <QScreen>

namespace platform {
class CDesktopNotices;
}

// Posted to the owner window when a notice body is clicked: wParam 0,
// lParam the notifier.
constexpr UINT UWM_NOTIFIER_CLICK = 1147;

namespace COM_CONTROL {

class CTaskbarNotifier : public QWidget, public platform::MessageTarget
{
public:
    enum State { kIdle = 0, kAppearing = 1, kStaying = 2, kDisappearing = 3 };
    enum Placement { kLeft = 0, kTop = 1, kRight = 2, kBottom = 3 };
    static constexpr UINT_PTR kTimerAppear = 1;
    static constexpr UINT_PTR kTimerStay = 2;
    static constexpr UINT_PTR kTimerHide = 3;
    static constexpr UINT_PTR kTimerDesktopKeep = 4; // a desktop notice's sender waits no longer for its end
    static constexpr DWORD kTimerPrecisionMs = 10;   // the step of the slide
    // Bounds of the stay: below the floor a hovered notice would re-arm its timer in a busy loop;
    // past the ceiling the timer cannot be set and the notice would never slide back.
    static constexpr DWORD kMinStayMs = 10;
    static constexpr DWORD kMaxStayMs = 2147483647; // the largest interval a timer takes
    static constexpr int kTitleStrip = 25;          // clicks above it only close
    static constexpr int kOffsetX = 10;             // every move lands this much left of x
    // File of the skin under the control pictures; pure black is see-through.
    static constexpr char kSkinFile[] = "taskbarnotifier.bmp";

    // The taskbar as a screen rectangle, right and bottom exclusive; an empty
    // one where the screen reserves no edge.
    static QRect TaskbarRect(const QRect &screen, const QRect &available);
    // Which edge a notice slides out of for that taskbar on a screen of this width.
    static int PlacementFor(const QRect &taskbar, int screenWidth);
    // Interval and pixels of one slide step over ms for a slide of length pixels.
    static void SlideSteps(DWORD ms, DWORD precision, DWORD length, DWORD &interval, int &increment);
    // One-pixel rectangles over the runs of colours other than transparent,
    // rows from the bottom up, left to right; nullopt for a null picture.
    static std::optional<QList<QRect>> RunsFromBitmap(const QImage &bitmap, QRgb transparent);
    static std::optional<QRegion> RegionFromBitmap(const QImage &bitmap, QRgb transparent);

    // Chooses once, at start, where notices go: to the desktop's notification
    // service where the program runs natively on Wayland (a window of ours
    // could neither be placed nor keep off the keyboard there), else slide-in
    // windows.
    static void ChooseNoticePath();
    // The desktop's notification service in use (not owned); null: windows.
    static void SetDesktopNotices(platform::CDesktopNotices *notices);
    static platform::CDesktopNotices *GetDesktopNotices();

    CTaskbarNotifier();
    ~CTaskbarNotifier() override;

    // Makes the frameless, topmost window at 0 x 0; parent is ignored (a
    // notice is a window of its own) and kept for the system's signature.
    BOOL CreateNotifier(QWidget *parent);
    // The skin from the control pictures; FALSE (size kept) when unreadable.
    BOOL LoadSkin();
    BOOL LoadSkin(const QImage &skin);
    void ShowNotice(int kind, const QString &key, const QString &title, const QString &text1, const QString &text2,
                    DWORD showMs, DWORD stayMs, DWORD hideMs);
    void HideNotice();

    void SetOwner(platform::MessageTarget *owner) { m_pOwner = owner; }
    void SetTextColor(const QColor &normal, const QColor &hover);
    // 1: the notifier deletes itself once it has slid back.
    void SetSelfDelete(int on) { m_bSelfDelete = on; }
    // The screen whose taskbar the notice uses; null: the primary screen.
    void SetScreen(QScreen *screen) { m_pScreen = screen; }

    int GetNoticeKind() const { return m_nKind; }
    QString GetNoticeKey() const { return m_strKey; }
    QString GetTitle() const { return m_strTitle; }
    QString GetText1() const { return m_strText1; }
    QString GetText2() const { return m_strText2; }
    int GetState() const { return m_nAnimState; }
    int GetPlacement() const { return m_nPlacement; }
    int IsHovered() const { return m_bHover; }
    DWORD GetStayMs() const { return m_dwStay; }
    DWORD GetAppearInterval() const { return m_dwShowInterval; }
    DWORD GetHideInterval() const { return m_dwHideInterval; }
    int GetAppearIncrement() const { return m_nShowIncrement; }
    int GetHideIncrement() const { return m_nHideIncrement; }
    QSize GetSkinSize() const { return m_skin.size(); }
    // Whether the user's photo is there to show: it is decoded off the
    // user-interface thread, and shown once ready.
    bool HasPhoto() const { return !PhotoPicture().isNull(); }
    // Where the window is put: x already 10 pixels to the left.
    QRect GetNoticeRect() const { return QRect(m_nX - kOffsetX, m_nY, m_nWidth, m_nHeight); }
    // Whether a notice of this notifier is on the desktop's notification list.
    bool IsOnDesktop() const { return m_bOnDesktop; }
    // Timers that are running now, by id.
    bool IsTimerRunning(UINT_PTR id) const { return m_arrRunning.contains(id); }

    void OnTimer(UINT_PTR id) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void StartTimer(UINT_PTR id, DWORD ms);
    void StopTimer(UINT_PTR id);
    void SetStartGeometry();
    void SetFullSize();
    void Move();
    void AppearStep();
    void HideStep();
    void SetHover(int y);
    void ShowOnDesktop(platform::CDesktopNotices *notices, const QString &text1, const QString &text2);
    void OnDesktopClosed();

    QPointer<QScreen> m_pScreen;
    platform::MessageTarget *m_pOwner = nullptr;
    QFont m_fontNormal;
    QFont m_fontHover;
    QColor m_crNormal;
    QColor m_crHover;
    QImage m_skin;
    QImage PhotoPicture() const;
    QString m_strPhotoPath; // of the log-on notice's user
    QString m_strText1;
    QString m_strText2;
    QString m_strTitle;
    QString m_strKey;
    int m_nKind = 0;
    int m_bSelfDelete = 0;
    int m_bHover = 0;
    int m_nAnimState = kIdle;
    int m_nPlacement = kBottom;
    bool m_bCreated = false;
    bool m_bOnDesktop = false;
    QRect m_rcTaskbar;
    DWORD m_dwStay = 0;
    DWORD m_dwShowInterval = 0;
    DWORD m_dwHideInterval = 0;
    int m_nX = 0;
    int m_nY = 0;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nShowIncrement = 0;
    int m_nHideIncrement = 0;
    QList<UINT_PTR> m_arrRunning;
};

} // namespace COM_CONTROL
