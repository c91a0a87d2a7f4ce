// The prompt shown while the own screen is shared by the remote-control
// program: an animated picture and one button that stops the sharing.
#pragma once

#include "controls/PictureEx.h"
#include "platform/WinTypes.h"

#include <QDialog>

class QPushButton;

namespace DLG_UI {

class CChatDlg;

inline constexpr UINT IDD_DLG_REMOTE = 167;
inline constexpr UINT IDC_REMOTE_STOP = 33172;
inline constexpr UINT IDC_REMOTE_PICTURE = 1072;
// The chat window's remote-control messages: the stop button's (with its
// code), and those the remote-control program sends.
inline constexpr UINT UWM_REMOTE_STOP = 1224;
inline constexpr WPARAM REMOTE_STOP_CODE = 777;
inline constexpr UINT UWM_REMOTE_SHOWSTATUS = 1225;
inline constexpr UINT UWM_REMOTE_READY = 1227;
inline constexpr UINT UWM_REMOTE_CONNECT = 1228;

class CDlgRemote : public QDialog
{
    Q_OBJECT
public:
    explicit CDlgRemote(QWidget *owner = nullptr);

    BOOL OnInitDialog();
    // The stop button: the chat window stops the program (one stop path, its
    // own), then the prompt ends with IDOK.
    void OnStop();

    CChatDlg *m_pChatDlg = nullptr;
    COM_CONTROL::CPictureEx m_Picture;
    QPushButton *m_pStop = nullptr;
};

} // namespace DLG_UI
