// The thin bar between a chat window's transcript and its editor: image
// buttons on the left (file, font, capture, remote control), leave-room and
// room-alert buttons at the right end, tooltips and a grey status line for the
// typing indicator. A press reaches the chat window as UWM_CHATMENU_CLICK.
#pragma once

#include "controls/CustomBitmapButton.h"
#include "core/ResourcePath.h"
#include "platform/Message.h"

#include <QFont>
#include <QRgb>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

namespace COM_CONTROL {

// Posted to the chat window; wParam the button's command id, lParam 0.
inline constexpr UINT UWM_CHATMENU_CLICK = 3225;

// Command ids of the bar's buttons.
inline constexpr int ID_CHATMENU_FILE = 1125;
inline constexpr int ID_CHATMENU_FONT = 1126;
inline constexpr int ID_CHATMENU_CAPTURE = 1127;
inline constexpr int ID_CHATMENU_REMOTE = 1128;
inline constexpr int ID_CHATMENU_ROOMOUT = 3224;
inline constexpr int ID_CHATMENU_IGNORED = 3324; // accepted and ignored
inline constexpr int ID_CHATMENU_ALARM = 3424;

// The four pictures of one button, in the order LoadImages takes them.
struct CBarImages
{
    const char *normal;
    const char *focus;
    const char *selected;
    const char *disabled;
};

class CChatBuMenu : public QWidget, public platform::MessageTarget
{
    Q_OBJECT
public:
    // One button as the chat window hands it in; the bar owns it once added.
    struct BUITEM
    {
        int id = 0;
        QString tooltip;
        CCustomBitmapButton *button = nullptr; // made by the bar for 1125 to 1128
    };

    static constexpr int kBarHeight = 30;
    static constexpr int kSlotWidth = 28;

    explicit CChatBuMenu(QWidget *parent = nullptr);
    ~CChatBuMenu() override;

    // Appends the item and makes its button (ids 1125 to 1128 in their slot,
    // 3224 and 3424 at the right end); any other id is only kept.
    void AddButton(BUITEM *item);
    // Room alert on or off: the alert button's pictures.
    void SetAlarmState(BOOL on);
    void SetStatusText(const QString &text);
    QString GetStatusText() const { return mStatusText; }
    // The status text as drawn, and the width it may take from its start.
    QString ShownStatusText() const;
    int StatusTextRoom() const;
    // A command of one of the buttons: posted on to the chat window.
    void OnCommand(int id);

    // Where the pictures are read from (the program folder by default).
    void SetResourcePath(const CGetResourcePath &path) { mResourcePath = path; }

    const std::vector<std::unique_ptr<BUITEM>> &Buttons() const { return mButtons; }
    CCustomBitmapButton *OutButton() const { return mOutButton; }
    CCustomBitmapButton *AlarmButton() const { return mAlarmButton; }
    BOOL GetAlarmState() const { return m_bAlarmOn; }

    // The pictures of a button by its id (alarm on), and of the alarm-off set;
    // null for an id without pictures.
    static const CBarImages *ImagesFor(int id);
    static const CBarImages &AlarmOffImages();

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;

private:
    CCustomBitmapButton *MakeButton(int id, const QRect &rect, const QString &tooltip);
    void LoadImages(CCustomBitmapButton *button, const CBarImages &images);
    void PlaceRightButtons();

    CGetResourcePath mResourcePath;
    std::vector<std::unique_ptr<BUITEM>> mButtons;
    QString mStatusText;
    QFont StatusFont() const;
    CCustomBitmapButton *mOutButton = nullptr;   // child of the bar
    CCustomBitmapButton *mAlarmButton = nullptr; // child of the bar
    BOOL m_bAlarmOn = TRUE;
};

} // namespace COM_CONTROL
