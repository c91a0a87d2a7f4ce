#include "shell/ProgramWiring.h"

#include "chat/ChatDlgFactory.h"
#include "core/MainData.h"
#include "media/DlgCaptureView.h"
#include "media/DlgSipStart.h"
#include "media/DlgWisperWrite.h"
#include "media/FileTransferFactory.h"
#include "platform/HttpClient.h"
#include "platform/ScreenGrabber.h"
#include "shell/DlgConfigAlarm.h"
#include "shell/FirstPaintMark.h"
#include "shell/IdleSource.h"
#include "shell/ShellArrivals.h"
#include "shell/TaskbarNotifier.h"
#include "transport/SocketConnection.h"

void WireProgram()
{
    // Where idle times and notices come from is fixed for the run.
    ChooseIdleSource();
    COM_CONTROL::CTaskbarNotifier::ChooseNoticePath();
    DLG_UI::InstallFirstPaintMark();
    platform::CHttpClient::GlobalInit();
    if (!CMainData::Exists())
        CMainData::Create();
    InstallChatDlgFactory();
    InstallShellArrivals();
    InstallFileTransferFactory();
    DLG_UI::InstallMemoWriteFactory();
    // The owner window puts its own in front of this one while it lives.
    InstallMessengerConnection();
    DLG_UI::InstallCallWindowFactory();
    DLG_UI::InstallCaptureWindowFactory();
    platform::InstallSessionScreenGrabber();
    DLG_UI::InstallSoftPhoneDeviceLister();
}
