// The FILE section: offers, progress and ends of relayed file transfers, read
// into records for the section's receiver.
#include "protocol/XmlWork.h"

#include "core/StringUtil.h"
#include "protocol/Arrivals.h"
#include "protocol/ChatRecords.h"
#include "protocol/FileRecords.h"
#include "protocol/ReceivedBounds.h"

#include <memory>

namespace {

using namespace kcbounds;

constexpr int kCodeFileRes = 301;
constexpr int kCodeFileReq = 302;
constexpr int kCodeFileFinish = 303;
constexpr int kCodeFileWant = 304;
constexpr int kCodeFileSending = 305;
constexpr int kCodeFileSave = 306;

} // namespace

QString CXmlWork::ReadThumbnail()
{
    QString thumbnail;
    IntoElement();
    while (FindElement("THUMBNAIL")) {
        // A cut picture shows nothing either: one longer than any sender makes is none.
        if (GetBoundedElementData(thumbnail, kMaxThumbnailUnits))
            thumbnail.clear();
    }
    OutOfElement();
    return thumbnail;
}

int CXmlWork::ParseFile()
{
    IntoElement();
    if (!FindElement())
        return 0;
    const QString tag = GetTagName();
    IFileArrivals *arrivals = Arrivals().pFile;
    if (IsTag(tag, u"MFILERES")) {
        auto info = std::make_unique<FILETRANSINFO>();
        info->m_strFlag1 = QLatin1String(kFlagSet);
        info->m_strFileName = BoundedFileName(GetAttributeView("NAME"), kMaxFileNameUnits);
        info->m_strFileSize = GetBoundedAttribute("SIZE", kMaxNumberUnits);
        info->m_strFileKey = GetBoundedAttribute("FILEKEY", kMaxKeyUnits);
        info->m_strSender = GetBoundedAttribute("SENDER", kMaxKeyUnits);
        info->m_strReceiver = GetBoundedAttribute("RECVER", kMaxKeyListUnits);
        info->m_strRoomKey = GetBoundedAttribute("ROOMKEY", kMaxKeyUnits);
        info->m_strLocalPath = GetBoundedAttribute("PATH", kMaxFileNameUnits);
        info->m_strFlag2 = QLatin1String(kFlagSet);
        info->m_nTime = StrToInt64(GetBoundedAttributeView("TIME", kMaxTimeUnits));
        info->m_number = ReadChatNumber(GetBoundedAttributeView("NUMBER", kMaxNumberUnits));
        if (arrivals)
            arrivals->OnFileRes(CFileRes{std::move(info)});
        return kCodeFileRes;
    }
    if (IsTag(tag, u"MFILESENDING") || IsTag(tag, u"MFILEREQ")) {
        ParseFileOffer(IsTag(tag, u"MFILEREQ"));
        return IsTag(tag, u"MFILEREQ") ? kCodeFileReq : kCodeFileSending;
    }
    const QString number = GetBoundedAttribute("NUMBER", kMaxNumberUnits);
    const QString roomKey = GetBoundedAttribute("ROOMKEY", kMaxKeyUnits);
    const QString fileResult = GetBoundedAttribute("RESULT", kMaxNumberUnits);
    if (IsTag(tag, u"MFILEFINISH")) {
        if (arrivals)
            arrivals->OnFileFinish(CFileFinish{roomKey, number, fileResult == QLatin1String(kFlagSet),
                                               StrToInt(GetBoundedAttributeView("CLOUDDISK", kMaxNumberUnits)),
                                               ReadChatTime(GetBoundedAttributeView("TIMESTAMP", kMaxTimeUnits))});
        return kCodeFileFinish;
    }
    if (IsTag(tag, u"MFILEWANT")) {
        if (arrivals)
            arrivals->OnFileWant(CFileWant{roomKey, number, GetBoundedAttribute("FILEKEY", kMaxKeyUnits), fileResult});
        return kCodeFileWant;
    }
    if (IsTag(tag, u"MFILESAVE")) {
        if (!TakeAsked(AskedAnswer::FileSave))
            return 0;
        if (arrivals)
            arrivals->OnFileSave(CFileSave{fileResult == QLatin1String(kFlagSet)});
        return kCodeFileSave;
    }
    return 0;
}

void CXmlWork::ParseFileOffer(bool bRequest)
{
    auto info = std::make_unique<FILETRANSINFO>();
    info->m_bCloudDisk = StrToInt(GetBoundedAttributeView("CLOUDDISK", kMaxNumberUnits));
    info->m_strFileName = BoundedFileName(GetAttributeView("NAME"), kMaxFileNameUnits);
    if (GetAttributeView("URLENCODE") == QLatin1String(kFlagSet))
        info->m_strFileName = DecodeOfferName(info->m_strFileName);
    // Shown and saved under this name: only the safe base of what the sender wrote.
    info->m_strFileName = ReduceToBaseName(info->m_strFileName);
    if (!bRequest) {
        info->m_strSent = GetBoundedAttribute("SENT", kMaxNumberUnits);
        info->m_strStatus = GetBoundedAttribute("STATUS", kMaxWordUnits);
    }
    info->m_strFileSize = GetBoundedAttribute("SIZE", kMaxNumberUnits);
    info->m_strFileKey = GetBoundedAttribute("FILEKEY", kMaxKeyUnits);
    if (bRequest)
        info->m_strSender = GetBoundedAttribute("SENDER", kMaxKeyUnits);
    info->m_strReceiver = GetBoundedAttribute("RECVER", kMaxKeyListUnits);
    info->m_strRoomKey = GetBoundedAttribute("ROOMKEY", kMaxKeyUnits);
    info->m_strIp = GetBoundedAttribute("IP", kMaxShortTextUnits);
    info->m_nPort = StrToInt(GetBoundedAttributeView("PORT", kMaxNumberUnits));
    info->m_strFlag2 = QLatin1String(kFlagSet);
    info->m_nTime = StrToInt64(GetBoundedAttributeView("TIME", kMaxTimeUnits));
    info->m_number = ReadChatNumber(GetBoundedAttributeView("NUMBER", kMaxNumberUnits));
    info->m_nSending = 1;
    info->m_nReceiving = 1;
    info->m_strThumbnail = ReadThumbnail();
    if (IFileArrivals *arrivals = Arrivals().pFile)
        arrivals->OnFileOffer(CFileOffer{bRequest, std::move(info)});
}
