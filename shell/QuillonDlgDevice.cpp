// The owner's answer to the server's device and security-card inquiry.
#include "shell/QuillonDlg.h"

#include "core/DebugTrace.h"
#include "core/StringUtil.h"
#include "protocol/UserRecords.h"
#include "protocol/XmlWork.h"
#include "shell/DlgLoingCard.h"

namespace {

platform::CDeviceRoots &DeviceRoots()
{
    // Built on the first call and shared by all later ones until the process ends.
    static platform::CDeviceRoots roots;
    return roots;
}

} // namespace

// Takes effect from the next inquiry, since OnLoginReq builds its drive table anew each time.
void CQuillonDlg::SetDeviceRoots(const platform::CDeviceRoots &roots)
{
    DeviceRoots() = roots;
}

void CQuillonDlg::OnLoginReq(const CLoginReq &inquiry)
{
    // Only a value of 1 requests an item: usb 1, mac 0, card 2 gathers just the drive list.
    const bool usbFlag = StrToInt(inquiry.usb) == 1;
    const bool macFlag = StrToInt(inquiry.mac) == 1;
    const bool cardFlag = StrToInt(inquiry.card) == 1;
    platform::CLocalDriveTable drives(DeviceRoots());
    QString usb, mac, card;
    DebugTrace(QStringLiteral("Before GetUsb.."));
    if (usbFlag)
        usb = drives.GetUsbList();
    DebugTrace(QStringLiteral("Before GetMac.."));
    if (macFlag)
        mac = platform::GetMacList();
    if (cardFlag) {
        DLG_UI::CDlgLoingCard dialog;
        dialog.SetCardKey(inquiry.cardKey);
        // Any other result also drops the usb and mac lists gathered above.
        if (dialog.exec() != DLG_UI::CDlgLoingCard::kConfirmed)
            return; // no answer: the server's next word decides
        card = dialog.GetAnswer();
    }
    // Items not requested stay empty, and the answer still goes out.
    CXmlWork request;
    SendXml(request.BuildUserLoginRes(usb, mac, card));
}
