// The owner's answer to the server's device and security-card inquiry.
#include "shell/QuillonDlg.h"

#include "core/DebugTrace.h"
#include "core/StringUtil.h"
#include "protocol/XmlWork.h"
#include "shell/DlgLoingCard.h"

namespace {

enum { kUsbText, kMacText, kCardText, kCardKeyText, kInquiryTexts };

platform::CDeviceRoots &DeviceRoots()
{
    static platform::CDeviceRoots roots;
    return roots;
}

} // namespace

void CQuillonDlg::SetDeviceRoots(const platform::CDeviceRoots &roots)
{
    DeviceRoots() = roots;
}

void CQuillonDlg::OnLoginReq(const XMLRESULT &r)
{
    const auto text = [&r](int i) { return i < r.list.size() ? r.list.at(i) : QString(); };
    const bool usbFlag = StrToInt(text(kUsbText)) == 1;
    const bool macFlag = StrToInt(text(kMacText)) == 1;
    const bool cardFlag = StrToInt(text(kCardText)) == 1;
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
        dialog.SetCardKey(text(kCardKeyText));
        if (dialog.exec() != DLG_UI::CDlgLoingCard::kConfirmed)
            return; // no answer: the server's next word decides
        card = dialog.GetAnswer();
    }
    CXmlWork request;
    SendXml(request.BuildUserLoginRes(usb, mac, card));
}
