// The chat window's side of relayed files: offering a file, writing the own
// and the received file boxes, the server's progress, finish and want
// answers, and the clicks and double clicks on a box.
#include "chat/ChatDlg.h"
#include "core/CaptureWindowHost.h"

#include "chat/ChatDialogs.h"
#include "chat/ChatSound.h"
#include "chat/ChatTalkLine.h"
#include "chat/ChatTimeText.h"
#include "controls/FileTrancProgress.h"
#include "core/Base64.h"
#include "core/DebugTrace.h"
#include "core/FileTransferHost.h"
#include "core/MainData.h"
#include "core/OutsidePicture.h"
#include "core/ReceivedFolder.h"
#include "core/ResourcePath.h"
#include "core/ServerInfo.h"
#include "core/StringUtil.h"
#include "platform/ShellOpen.h"
#include "protocol/FileTransInfo.h"
#include "protocol/XmlWork.h"

#include <QApplication>
#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QMimeData>

#include <chrono>
#include <functional>
#include <limits>
#include <utility>

namespace DLG_UI {

namespace {

using COM_CONTROL::CFileTrancProgress;
using COM_CONTROL::CHATITEM;
using COM_CONTROL::ChatItemId;
using COM_CONTROL::FILEINFO;

// Thumbnails of offered pictures: side, JPEG quality, and the cut of the stream.
constexpr int kThumbnailSide = 200;
constexpr int kThumbnailQuality = 50;
constexpr qsizetype kThumbnailMaxBytes = 58096;
// Largest received thumbnail the picture gate takes, in bytes: a sender cuts
// its stream at kThumbnailMaxBytes.
constexpr qint64 kMaxReceivedThumbnailBytes = 384 * 1024;
// An offered file is the user's own and of any size: the decoder reads only
// as far as it needs.
constexpr qint64 kAnyFileBytes = std::numeric_limits<qint64>::max();
// The record's flag for quiet boxes: no alert, no automatic start.
constexpr int kQuiet = 1;
// A box whose file the server no longer has; an offer the server never took.
constexpr char kFileGoneText[] = "FILE_EXPIRED";
constexpr char kFileNotSentText[] = "FILE_NOT_SENT";

// The transfers' progress clock: steady milliseconds.
qint64 SteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool IsPictureName(const QString &name)
{
    const QString lower = name.toLower();
    for (const char *ext : {".jpg", ".png", ".bmp", ".gif"}) {
        if (lower.contains(QLatin1String(ext)))
            return true;
    }
    return false;
}

// Received thumbnails are anybody's bytes and an offered picture is any
// file: both go through the picture gate, read no larger than a box shows.
CPictureLimits ThumbnailLimits(qint64 maxBytes)
{
    CPictureLimits limits;
    limits.box = QSize(kThumbnailSide, kThumbnailSide);
    limits.maxBytes = maxBytes;
    return limits;
}

// The box takes its thumbnail when it is still in the window.
void ShowThumbnail(CChatDlg *dlg, ChatItemId id, const QImage &thumbnail)
{
    COM_CONTROL::CQChatView *view = dlg->ChatView();
    CHATITEM *item = view ? view->Model().ItemById(id) : nullptr;
    if (!item || !item->mFileInfo || thumbnail.isNull())
        return;
    item->mFileInfo->mThumbnail = thumbnail;
    view->viewport()->update();
}

// The received thumbnail decoded on the gate's worker and shown in its box
// once it comes; refused runs instead when there is none or the gate made no
// picture of it.
void ShowReceivedThumbnailLater(CChatDlg *dlg, ChatItemId id, const QString &base64,
                                const std::function<void()> &refused)
{
    CBase64 codec;
    const QByteArray bytes = base64.isEmpty() ? QByteArray() : codec.Decode(base64.toLatin1());
    if (bytes.isEmpty()) {
        if (refused)
            refused();
        return;
    }
    DecodeOutsidePictureLater(bytes, ThumbnailLimits(kMaxReceivedThumbnailBytes), dlg,
                              [dlg, id, refused](const QImage &thumbnail, EPictureRefusal) {
                                  if (!thumbnail.isNull())
                                      ShowThumbnail(dlg, id, thumbnail);
                                  else if (refused)
                                      refused();
                              });
}

// The stream cut at its limit, in Base64 lines of 76 characters.
QString EncodeThumbnail(const QImage &image, const char *format, int quality)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return QString::fromLatin1(CBase64::Encode(bytes.left(kThumbnailMaxBytes)));
}

// The user's own file, read where the user offers it: the gate's scaled read
// keeps it short.
QString OfferThumbnail(const QString &path, const QString &name)
{
    if (IsImageFile(name)) {
        const QImage image = DecodeOutsidePictureFile(path, ThumbnailLimits(kAnyFileBytes));
        if (image.isNull())
            return {};
        return EncodeThumbnail(
            image.scaled(kThumbnailSide, kThumbnailSide, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "jpg",
            kThumbnailQuality);
    }
    // The program's own picture of the file's type.
    return EncodeThumbnail(QImage(COM_CONTROL::FileTypeIconPath(name)), "png", -1);
}

// The text between the first and the second "." of a name.
QString SaveAsExtension(const QString &name)
{
    return name.section(u'.', 1, 1);
}

// The messenger server's host as the login connects to it.
QString MessengerRelayHost()
{
    QString host = ServerInfo::NormaliseServerName(g_MainData.m_strDomain.trimmed()).section(u'/', 0, 0);
    return host.count(u':') == 1 ? host.section(u':', 0, 0) : host;
}

} // namespace

// --- offering

void CChatDlg::SendFile(const QString &path)
{
    if (g_ServerInfo.m_bFileTrans == 0)
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QString receivers;
    for (int i = 0; m_listUser && i < m_listUser->GetCount(); ++i)
        receivers += m_listUser->GetItemData(i)->userKey + u'|';
    const QString name = QFileInfo(file).fileName();
    const QString size = QString::number(quint64(file.size()));
    file.close();
    const QString thumbnail = OfferThumbnail(path, name);
    if (receivers.isEmpty())
        return;
    CXmlWork xml;
    SendXml(xml.BuildFileMFileReq(size, mRoomKey, path, name, receivers, thumbnail));
    m_arrOfferedFiles.append(COfferedFile{path, name, size});
}

void CChatDlg::ReportUnsentOffers(bool closing)
{
    if (m_arrOfferedFiles.isEmpty())
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QString last;
    for (const COfferedFile &offer : std::exchange(m_arrOfferedFiles, {})) {
        last = g_MainData.GetLangText(QLatin1String(kFileNotSentText)) + u' ' + offer.name;
        if (!closing)
            WriteLocalLine(last, now);
    }
    // The talk list keeps the word after the window has gone; without a
    // line there, a notice gives it.
    if (CListTalkBoxItem *room = GetRoomItem()) {
        SetTalkLastMessage(room, QString(), last, room->m_strTime, room->m_nLastTime);
        RepaintTalkList();
    } else if (closing) {
        QMetaObject::invokeMethod(
            qApp, [last] { GetChatDialogs()->Notify(last, g_ServerInfo.m_strTitle, nullptr); }, Qt::QueuedConnection);
    }
}

bool CChatDlg::TakeOfferedFile(const FILETRANSINFO &info)
{
    if (info.m_strRoomKey != mRoomKey)
        return false;
    for (qsizetype i = 0; i < m_arrOfferedFiles.size(); ++i) {
        const COfferedFile &offer = m_arrOfferedFiles[i];
        if (offer.path == info.m_strLocalPath && offer.name == info.m_strFileName && offer.size == info.m_strFileSize) {
            m_arrOfferedFiles.removeAt(i);
            return true;
        }
    }
    return false;
}

// --- boxes

std::unique_ptr<COM_CONTROL::CHATITEM> CChatDlg::MakeFileBox(const FILETRANSINFO &info, int kind, const QString &host,
                                                             int port)
{
    auto item = std::make_unique<CHATITEM>();
    item->mKind = kind;
    item->mNumber = info.m_number;
    item->mTime = info.m_nTime;
    item->mTimeText = ChatItemTimeText(item->mTime);
    item->mFileInfo = std::make_unique<FILEINFO>();
    FILEINFO &file = *item->mFileInfo;
    // A received name is shown and proposed as it lands on disk, never as it came.
    file.mFileName =
        kind == COM_CONTROL::CHATKIND_RECEIVE_FILE ? ReduceToBaseName(info.m_strFileName) : info.m_strFileName;
    file.mIsImage = IsPictureName(file.mFileName) ? 1 : 0;
    file.mSize = info.m_strFileSize;
    file.mPath = info.m_strLocalPath;
    file.mSender = info.m_strSender;
    file.mReceiver = info.m_strReceiver;
    file.mRoomKey = info.m_strRoomKey;
    file.mFileKey = info.m_strFileKey;
    file.mState = info.m_bHistory;
    file.mCloudDisk = info.m_bCloudDisk;
    if (IFileTransferFactory *factory = GetFileTransferFactory()) {
        const int framing = g_ServerInfo.m_bNewVer ? 1 : 0;
        file.mTransfer = factory->CreateTransfer(host, port, framing, m_pChatView, this);
        SyncTransferBox(item.get());
    }
    return item;
}

void CChatDlg::SyncTransferBox(CHATITEM *item)
{
    const FILEINFO *file = item->mFileInfo.get();
    if (!file || !file->mTransfer)
        return;
    COM_CONTROL::TRANSFERBOX box;
    box.fileName = file->mFileName;
    box.size = file->mSize;
    box.path = file->mPath;
    box.fileKey = file->mFileKey;
    box.roomKey = file->mRoomKey;
    box.number = ChatNumberText(item->mNumber);
    box.time = item->mTime;
    file->mTransfer->SetBox(box);
}

void CChatDlg::TakeTransferBox(CHATITEM *item)
{
    FILEINFO *file = item->mFileInfo.get();
    if (!file || !file->mTransfer)
        return;
    const COM_CONTROL::TRANSFERBOX box = file->mTransfer->GetBox();
    file->mPath = box.path;
    file->mFileName = box.fileName;
    if (file->mTransfer->HasWrittenFile())
        file->mOwnPath = 1;
}

void CChatDlg::WriteFileItem(std::unique_ptr<FILETRANSINFO> info, int position, int noSend)
{
    if (!info || !m_pChatView)
        return;
    const bool live = noSend == 0 && info->m_bHistory != kQuiet;
    // The server names the number and the path to send: a live answer writes
    // a box only for a file this window offered, and only once per number.
    if (live && m_pChatView->Model().FindFile(info->m_number)) {
        DebugTrace(QStringLiteral("[FILE] second answer for a number that has its box: ignored"));
        return;
    }
    if (live && !TakeOfferedFile(*info)) {
        DebugTrace(QStringLiteral("[FILE] answer for a file this window did not offer: ignored"));
        return;
    }
    const int port = g_MainData.m_nServerPort;
    std::unique_ptr<CHATITEM> item = MakeFileBox(*info, COM_CONTROL::CHATKIND_SEND_FILE, MessengerRelayHost(), port);
    FILEINFO &file = *item->mFileInfo;
    file.mOwnPath = live ? 1 : 0;
    if (position != -1 && file.mTransfer)
        file.mTransfer->SetPos(CFileTrancProgress::PROGRESS_COMPLETE);
    const ChatItemId id = item->Id();
    const bool picture = IsImageFile(file.mFileName);
    const QString path = file.mPath;
    const QString name = file.mFileName;
    if (!m_pChatView->AddItem(std::move(item), position, BoxScroll()))
        return;
    // Without a thumbnail the gate makes a picture of, an own picture shows
    // its file, any other file the program's picture of its type.
    ShowReceivedThumbnailLater(this, id, info->m_strThumbnail, [this, id, picture, live, path, name] {
        if (!picture)
            ShowThumbnail(this, id, QImage(COM_CONTROL::FileTypeIconPath(name)));
        else if (live)
            DecodeOutsidePictureFileLater(
                path, ThumbnailLimits(kAnyFileBytes), this,
                [this, id](const QImage &thumbnail, EPictureRefusal) { ShowThumbnail(this, id, thumbnail); });
    });
    if (!live)
        return;
    if (file.mTransfer)
        file.mTransfer->StartSend();
}

void CChatDlg::WriteRevFile(std::unique_ptr<FILETRANSINFO> info, int position)
{
    if (!info)
        return;
    if (g_MainData.m_Setting.m_bContinueChatAlarm == 1)
        GetChatSound()->PlayFile(g_MainData.m_Setting.m_strAlarmSound1);
    if (mReady == 1) {
        RevFileProc(std::move(info), position);
        return;
    }
    // A history page may bring the box (its row with this time counts as
    // new); the offer waits for the first page and is written after it
    // unless the page held it, so that the box shows whichever comes first.
    mRevFileTime = info->m_nTime;
    if (info->m_bHistory != kQuiet) {
        ResetFlash();
        StartFlash("[WINDOWFLASH]  CChatDlg::WriteRevFile");
    }
    if (position == -1 && info->m_bHistory != kQuiet)
        m_arrWaitingFileOffers.push_back(std::move(info));
    if (mHistoryLoading == 0 && mHistoryEnd == 0)
        RequestHistory(QString());
}

void CChatDlg::WriteWaitingFileOffers()
{
    if (mReady != 1)
        return;
    for (std::unique_ptr<FILETRANSINFO> &info : std::exchange(m_arrWaitingFileOffers, {})) {
        if (m_pChatView && !m_pChatView->Model().FindFile(info->m_number))
            RevFileProc(std::move(info), -1);
    }
}

void CChatDlg::RevFileProc(std::unique_ptr<FILETRANSINFO> info, int position)
{
    if (!info || !m_pChatView)
        return;
    std::unique_ptr<CHATITEM> item =
        MakeFileBox(*info, COM_CONTROL::CHATKIND_RECEIVE_FILE, info->m_strIp, info->m_nPort);
    const ChatItemId id = item->Id();
    CHATMESSAGE message;
    message.mTime = item->mTime;
    WriteDateLine(item->mTime, &message, position);
    m_pChatView->AddItem(std::move(item), position, BoxScroll());
    // A colleague's thumbnail: never decoded here, on the windows' thread.
    ShowReceivedThumbnailLater(this, id, info->m_strThumbnail, nullptr);
    if (info->m_bHistory != kQuiet) {
        ResetFlash();
        StartFlash("[WINDOWFLASH]  CChatDlg::RevFileProc");
    }
}

void CChatDlg::UpdateFileProgress(std::unique_ptr<FILETRANSINFO> info)
{
    if (!info || !m_pChatView)
        return;
    CHATITEM *item = m_pChatView->Model().FindFile(info->m_number);
    if (!item || !item->mFileInfo) {
        WriteFileItem(std::move(info), -1, 1);
        return;
    }
    item->mFileInfo->mCloudDisk = info->m_bCloudDisk;
    item->mTime = info->m_nTime;
    CFileTrancProgress *transfer = item->mFileInfo->mTransfer;
    if (!transfer)
        return;
    const double percent =
        CFileTrancProgress::PercentOf(info->m_strSent.toULongLong(), info->m_strFileSize.toULongLong());
    transfer->SetPercent(percent);
    if (transfer->TakeProgressPost(SteadyMs(), percent))
        platform::PostMessage(m_pChatView, COM_CONTROL::UWM_FILEBOX_PROGRESS, WPARAM(item->Id()), 0);
}

void CChatDlg::OnFileFinish(const QString &number, int cloudDisk, std::optional<qint64> timeStamp)
{
    // The room's window is this one; the number names the box within it. A
    // finish may come without a time or with the server's own: the box is
    // done either way and shows the server's time when it has one.
    CHATITEM *item = m_pChatView ? m_pChatView->Model().FindFile(number) : nullptr;
    if (!item || !item->mFileInfo) {
        RepaintTranscript();
        return;
    }
    FILEINFO &file = *item->mFileInfo;
    file.mCloudDisk = cloudDisk;
    if (timeStamp) {
        item->mTime = *timeStamp;
        item->mTimeText = ChatItemTimeText(item->mTime);
    }
    if (file.mTransfer) {
        file.mTransfer->SetPos(CFileTrancProgress::PROGRESS_COMPLETE);
        TakeTransferBox(item);
    }
    if (file.mOpenWhenDone == 1) {
        file.mOpenWhenDone = 0;
        if (file.mOwnPath == 1)
            platform::ShellOpen(file.mPath);
    }
    RepaintTranscript();
}

void CChatDlg::OnFileWant(const QString &number, const QString &fileKey, const QString &result)
{
    CHATITEM *item = m_pChatView ? m_pChatView->Model().FindFile(number) : nullptr;
    if (!item || !item->mFileInfo || !item->mFileInfo->mTransfer)
        return;
    FILEINFO &file = *item->mFileInfo;
    if (result != u"1") {
        // The server has given the file up: neither side can go on, and the
        // box says so instead of waiting for good; a receiving side's bytes
        // so far go with it.
        file.mTransfer->StopRetry();
        if (file.mTransfer->m_bEnded == 0 && file.mTransfer->GetPos() != CFileTrancProgress::PROGRESS_COMPLETE)
            file.mTransfer->SetState(CFileTrancProgress::STATE_ENDED,
                                     g_MainData.GetLangText(QLatin1String(kFileGoneText)));
        RepaintTranscript();
        return;
    }
    if (item->mKind == COM_CONTROL::CHATKIND_SEND_FILE) {
        // Only the box written from this window's own offer reads its file.
        if (file.mOwnPath == 1)
            file.mTransfer->StartSend();
        else
            DebugTrace(QStringLiteral("[FILE] want answer for a box this window did not offer: nothing sent"));
        return;
    }
    // Only the key is new: the path stays the one the transfer writes.
    file.mFileKey = fileKey;
    COM_CONTROL::TRANSFERBOX box = file.mTransfer->GetBox();
    box.fileKey = fileKey;
    file.mTransfer->SetBox(box);
    file.mTransfer->StartReceive();
    TakeTransferBox(item);
    RepaintTranscript();
}

// --- dropped files

LRESULT CChatDlg::OnDropFiles(const QList<QUrl> &urls)
{
    int files = 0;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        ++files;
        SendFile(url.toLocalFile());
    }
    return files > 0 ? 1 : 0;
}

BOOL CChatDlg::HasPendingOffer() const
{
    if (!m_arrWaitingCaptureOffers.isEmpty() || !m_arrWaitingRemoteOffers.isEmpty() || !m_arrWaitingFileOffers.empty()
        || (m_pCaptureView && m_pCaptureView->IsReceiving()))
        return TRUE;
    return m_pChatView ? m_pChatView->HasWaitingOffer() : FALSE;
}

// --- clicks

void CChatDlg::RepaintTranscript()
{
    if (m_pChatView)
        m_pChatView->viewport()->update();
}

void CChatDlg::SendFileStamped(CHATITEM *item, bool save)
{
    CXmlWork xml;
    const QString number = ChatNumberText(item->mNumber);
    SendXml(save ? xml.BuildFileMFileSave(mRoomKey, number, item->mTime)
                 : xml.BuildFileMFileWant(mRoomKey, number, item->mTime));
}

void CChatDlg::AcceptFile(CHATITEM *item)
{
    FILEINFO &file = *item->mFileInfo;
    file.mState = 0;
    if (file.mTransfer)
        file.mTransfer->SetPos(0);
    // The transfer writes where the box says now (a save-as may have chosen anew).
    SyncTransferBox(item);
    if (file.mFileKey.isEmpty() || !file.mTransfer) {
        SendFileStamped(item, false);
        return;
    }
    file.mTransfer->StartReceive();
    TakeTransferBox(item);
    RepaintTranscript();
}

bool CChatDlg::ChooseSavePath(CHATITEM *item)
{
    FILEINFO &file = *item->mFileInfo;
    // A path chosen to write a file to is never one to read and send from.
    if (item->mKind != COM_CONTROL::CHATKIND_RECEIVE_FILE)
        return false;
    const QString ext = SaveAsExtension(file.mFileName);
    QString path = GetChatDialogs()->SaveFileAs(file.mFileName, ReceivedFilesFolder(), this);
    if (path.isEmpty())
        return false;
    if (!QFileInfo(path).fileName().contains(u'.') && !ext.isEmpty())
        path += u'.' + ext;
    file.mPath = path;
    file.mFileName = QFileInfo(path).fileName();
    file.mOwnPath = 1;
    return true;
}

LRESULT CChatDlg::OnFileClick(int code, CHATITEM *item)
{
    if (!item->mFileInfo)
        return 1;
    FILEINFO &file = *item->mFileInfo;
    switch (code) {
    case COM_CONTROL::LINKCODE_FILE_CANCEL:
        if (file.mTransfer)
            file.mTransfer->SetState(CFileTrancProgress::STATE_ENDED,
                                     g_MainData.GetLangText(QStringLiteral("FILE_CALCLE_TXT")));
        RepaintTranscript();
        return 1;
    case COM_CONTROL::LINKCODE_FILE_CLOUD:
        SendFileStamped(item, true);
        return 1;
    case COM_CONTROL::LINKCODE_FILE_SAVEAS:
        if (!ChooseSavePath(item))
            return 0;
        AcceptFile(item);
        return 1;
    case COM_CONTROL::LINKCODE_FILE_ACCEPT:
        AcceptFile(item);
        return 1;
    case COM_CONTROL::LINKCODE_FILE_REFUSE:
        if (file.mTransfer)
            file.mTransfer->SetState(CFileTrancProgress::STATE_REFUSED,
                                     g_MainData.GetLangText(QStringLiteral("FILE_REFUSAL_TXT")));
        RepaintTranscript();
        return 1;
    case COM_CONTROL::LINKCODE_FILE_OPENFOLDER:
        // A received file's folder is the receive folder or one the user chose.
        if (file.mOwnPath == 1 || item->mKind == COM_CONTROL::CHATKIND_RECEIVE_FILE)
            platform::ShellOpen(QFileInfo(file.mPath).absolutePath());
        return 1;
    case COM_CONTROL::LINKCODE_FILE_OPEN:
        return OpenFileBox(item);
    default:
        return 1;
    }
}

LRESULT CChatDlg::OnChatItemDblClk(const COM_CONTROL::FILEINFOBOX *box)
{
    // Posted: the box may have left the transcript since.
    CHATITEM *item = box && m_pChatView ? m_pChatView->Model().ItemById(box->itemId) : nullptr;
    if (!item || !item->mFileInfo)
        return 1;
    return OpenFileBox(item);
}

LRESULT CChatDlg::OpenFileBox(CHATITEM *item)
{
    FILEINFO &file = *item->mFileInfo;
    // Received files are only ever handed to the desktop's opener, never
    // started; and only a file the user chose or this client wrote is opened,
    // never one that merely carries a name the server gave.
    if (file.mOwnPath == 1 && QFileInfo::exists(file.mPath)) {
        platform::ShellOpen(file.mPath);
        return 1;
    }
    // An own box whose source is gone has nothing to fetch.
    if (item->mKind != COM_CONTROL::CHATKIND_RECEIVE_FILE)
        return 1;
    if (!ChooseSavePath(item))
        return 0;
    file.mState = 0;
    if (file.mTransfer) {
        // A new transfer into the chosen path, retried like a first one.
        file.mTransfer->Renew();
        file.mTransfer->SetPos(0);
    }
    file.mFileKey.clear();
    file.mOpenWhenDone = 1;
    SyncTransferBox(item);
    SendFileStamped(item, false);
    RepaintTranscript();
    return 1;
}

} // namespace DLG_UI
