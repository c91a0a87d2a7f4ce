// The FILE section: offers, progress and ends of relayed file transfers, read
// into records for the section's receiver.
#include "protocol/XmlWork.h"

#include "core/StringUtil.h"
#include "protocol/Arrivals.h"
#include "protocol/FileRecords.h"

#include <memory>

namespace {

constexpr int kCodeFileRes = 301;
constexpr int kCodeFileReq = 302;
constexpr int kCodeFileFinish = 303;
constexpr int kCodeFileWant = 304;
constexpr int kCodeFileSending = 305;
constexpr int kCodeFileSave = 306;
// Longest thumbnail taken, in characters: a sender cuts its thumbnail at
// 58,096 bytes, some 80,000 characters of Base64. A longer one is dropped
// whole (a cut one is no picture) before anything decodes it.
constexpr qsizetype kMaxThumbnailChars = 512 * 1024;

} // namespace

QString CXmlWork::ReadThumbnail()
{
    QString thumbnail;
    IntoElement();
    while (FindElement("THUMBNAIL"))
        thumbnail = GetElementData();
    OutOfElement();
    return thumbnail.size() <= kMaxThumbnailChars ? thumbnail : QString();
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
        info->m_strFileName = GetAttribute("NAME");
        info->m_strFileSize = GetAttribute("SIZE");
        info->m_strFileKey = GetAttribute("FILEKEY");
        info->m_strSender = GetAttribute("SENDER");
        info->m_strReceiver = GetAttribute("RECVER");
        info->m_strRoomKey = GetAttribute("ROOMKEY");
        info->m_strLocalPath = GetAttribute("PATH");
        info->m_strFlag2 = QLatin1String(kFlagSet);
        info->m_strTime = GetAttribute("TIME");
        info->m_strNumber = GetAttribute("NUMBER");
        if (arrivals)
            arrivals->OnFileRes(CFileRes{std::move(info)});
        return kCodeFileRes;
    }
    if (IsTag(tag, u"MFILESENDING") || IsTag(tag, u"MFILEREQ")) {
        ParseFileOffer(IsTag(tag, u"MFILEREQ"));
        return IsTag(tag, u"MFILEREQ") ? kCodeFileReq : kCodeFileSending;
    }
    const QString number = GetAttribute("NUMBER");
    const QString roomKey = GetAttribute("ROOMKEY");
    const QString fileResult = GetAttribute("RESULT");
    if (IsTag(tag, u"MFILEFINISH")) {
        if (arrivals)
            arrivals->OnFileFinish(CFileFinish{roomKey, number, fileResult == QLatin1String(kFlagSet),
                                               StrToInt(GetAttribute("CLOUDDISK")), GetAttribute("TIMESTAMP")});
        return kCodeFileFinish;
    }
    if (IsTag(tag, u"MFILEWANT")) {
        if (arrivals)
            arrivals->OnFileWant(CFileWant{roomKey, number, GetAttribute("FILEKEY"), fileResult});
        return kCodeFileWant;
    }
    if (IsTag(tag, u"MFILESAVE")) {
        if (arrivals)
            arrivals->OnFileSave(CFileSave{fileResult == QLatin1String(kFlagSet)});
        return kCodeFileSave;
    }
    return 0;
}

void CXmlWork::ParseFileOffer(bool bRequest)
{
    auto info = std::make_unique<FILETRANSINFO>();
    info->m_bCloudDisk = StrToInt(GetAttribute("CLOUDDISK"));
    info->m_strFileName = GetAttribute("NAME");
    if (GetAttribute("URLENCODE") == QLatin1String(kFlagSet))
        info->m_strFileName = DecodeOfferName(info->m_strFileName);
    // Shown and saved under this name: only the safe base of what the sender wrote.
    info->m_strFileName = ReduceToBaseName(info->m_strFileName);
    if (!bRequest) {
        info->m_strSent = GetAttribute("SENT");
        info->m_strStatus = GetAttribute("STATUS");
    }
    info->m_strFileSize = GetAttribute("SIZE");
    info->m_strFileKey = GetAttribute("FILEKEY");
    if (bRequest)
        info->m_strSender = GetAttribute("SENDER");
    info->m_strReceiver = GetAttribute("RECVER");
    info->m_strRoomKey = GetAttribute("ROOMKEY");
    info->m_strIp = GetAttribute("IP");
    info->m_nPort = StrToInt(GetAttribute("PORT"));
    info->m_strFlag2 = QLatin1String(kFlagSet);
    info->m_strTime = GetAttribute("TIME");
    info->m_strNumber = GetAttribute("NUMBER");
    info->m_nSending = 1;
    info->m_nReceiving = 1;
    info->m_strThumbnail = ReadThumbnail();
    if (IFileArrivals *arrivals = Arrivals().pFile)
        arrivals->OnFileOffer(CFileOffer{bRequest, std::move(info)});
}
