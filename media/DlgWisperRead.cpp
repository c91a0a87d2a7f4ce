#include "media/DlgWisperRead.h"

#include "controls/BmpButton.h"
#include "controls/FileSizeText.h"
#include "controls/OleDataSourceEx.h"
#include "controls/OutsideHtml.h"
#include "controls/OutsideText.h"
#include "controls/QHtmlView.h"
#include "core/ChatWindowHost.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/ResourcePath.h"
#include "core/StringUtil.h"
#include "core/TreeCtrlItem.h"
#include "media/DlgMemoFile.h"
#include "media/DlgWisperWrite.h"
#include "media/DropWatch.h"
#include "media/MemoDialogs.h"
#include "platform/KnownFolders.h"
#include "protocol/ReceivedBounds.h"
#include "protocol/WebLoginKinds.h"
#include "protocol/XmlWork.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QHash>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTextDocument>
#include <QUrl>

namespace DLG_UI {

namespace {

constexpr UINT kFlashIntervalMs = 1000;
// A drop the watch has not reported by then was not into a watched folder.
constexpr UINT kDropWaitMs = 3000;
constexpr int kMaxFirstLineScan = 3000; // lines looked at for the notice text
constexpr int kReplyDashes = 53;
constexpr int kReplyAllDashes = 48;
constexpr QSize kInitialClient(440, 470);
constexpr QSize kMinimumTrack(370, 450);
constexpr QSize kButtonSize(70, 26);
constexpr QRect kSenderCaption(12, 12, 72, 20);
constexpr QRect kReceiversCaption(12, 42, 72, 20);
constexpr int kBodyTop = 75;
constexpr int kListHeight = 62;
constexpr QRgb kBandColour = 0xFFF5FAFE;
constexpr QRgb kLightLine = 0xFFEDF7FF;
constexpr QRgb kDarkLine = 0xFFB4CEE2;
constexpr QRgb kViewBottomLine = 0xFFC6C7C9;
constexpr int kBottomBand = 8;
constexpr char kStartSuffix[] = "_START";
constexpr char kEndSuffix[] = "_END";
constexpr int kFileKeyRole = Qt::UserRole;
constexpr int kFileNameRole = Qt::UserRole + 1;
// Receiver keys the receivers line looks up: many times the names it has room
// for; those beyond are only counted.
constexpr qsizetype kMaxReceiverKeys = 10000;

QString Text(const char *key)
{
    return g_MainData.GetLangText(QLatin1String(key));
}

COM_CONTROL::CBmpButton *MakeButton(QWidget *parent, int id, const char *caption)
{
    auto *button = new COM_CONTROL::CBmpButton(parent, id);
    const COM_CONTROL::CGetResourcePath paths;
    button->SetImages(paths.GetImagePath(kMemoCategory, QStringLiteral("whisper-big.bmp")),
                      paths.GetImagePath(kMemoCategory, QStringLiteral("whisper-big-cursor.bmp")),
                      paths.GetImagePath(kMemoCategory, QStringLiteral("whisper-big-in.bmp")), Text(caption));
    button->ShowImage(COM_CONTROL::CBmpButton::BMP_NORMAL);
    return button;
}

// The first line of a page with text on it. Lines are looked at in place:
// a body of many empty lines is not copied once for each.
QString FirstLineOf(const QTextDocument &doc)
{
    const QString text = doc.toPlainText(); // its line and paragraph breaks made "\n"
    qsizetype from = 0;
    for (int i = 0; i < kMaxFirstLineScan; ++i) {
        const qsizetype newline = text.indexOf(u'\n', from);
        if (newline < 0)
            return text.mid(from).trimmed();
        const QString line = text.mid(from, newline - from).trimmed();
        from = newline + 1;
        if (!line.isEmpty())
            return line;
    }
    return text.mid(from);
}

QString DisplayName(const QString &userKey)
{
    const TreeCtrlItem *node = g_MainData.FindUserItem(userKey);
    return node ? node->m_UserInfo.m_strName : QString();
}

} // namespace

CDlgWisperRead::CDlgWisperRead(const MEMOINFO &memo, QWidget *parent)
    : CQevDialog(IDD, parent), m_memo(memo), m_strIdentity(NextMemoWindowIdentity())
{
    // The sender wrote the body: the view, the notice and a reply's quote all
    // take it cut down to plain formatting, bounded before any of them parses
    // it. Its line ends show as line breaks, counted with its tags; a body
    // shown in part ends with the line the door puts under a body it cut.
    bool cut = false;
    m_memo.m_strMemo =
        COM_CONTROL::ReduceOutsideHtml(memo.m_strMemo, COM_CONTROL::EOutsideNewlines::AsLineBreaks, &cut);
    if (cut)
        CXmlWork::MarkBodyCut(m_memo.m_strMemo, true);
    // Made here, not in the member list: the base dialog filters events while they are built.
    m_pBodyView = new COM_CONTROL::CQHtmlView(ClientArea());
    m_stcSender = new QLabel(ClientArea());
    m_stcSender->setTextFormat(Qt::PlainText); // a user name, never markup
    m_editReceivers = new QLineEdit(ClientArea());
    m_stcSenderCaption = new QLabel(ClientArea());
    m_stcReceiversCaption = new QLabel(ClientArea());
    m_stcAttachCaption = new QLabel(ClientArea());
    m_btnOk = MakeButton(ClientArea(), IDC_OK, "TXT_CHECK");
    m_btnReply = MakeButton(ClientArea(), IDC_REPLY, "MEMO_REPLY");
    m_btnReplyAll = MakeButton(ClientArea(), IDC_REPLYALL, "MEMO_ALLREPLY");
    m_listAttach = new QListWidget(ClientArea());
    m_editReceivers->setReadOnly(true);
    m_editReceivers->setFrame(false);
    QPalette band = m_editReceivers->palette();
    band.setColor(QPalette::Base, QColor::fromRgba(kBandColour));
    m_editReceivers->setPalette(band);
    m_pBodyView->setOpenLinks(false);
    m_listAttach->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listAttach->setFlow(QListView::LeftToRight);
    m_listAttach->setWrapping(true);
    m_listAttach->viewport()->installEventFilter(this);
    connect(m_btnOk, &QAbstractButton::clicked, this, &CDlgWisperRead::OnOk);
    connect(m_btnReply, &QAbstractButton::clicked, this, &CDlgWisperRead::OnReply);
    connect(m_btnReplyAll, &QAbstractButton::clicked, this, &CDlgWisperRead::OnReplyAll);
    connect(m_listAttach, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { OnDoubleClickAttachment(item); });
    resize(kInitialClient.grownBy(ClientMargins()));
    setMinimumSize(kMinimumTrack);
}

CDlgWisperRead::~CDlgWisperRead()
{
    COM_CONTROL::UnregisterDropMarkers(this);
    g_MainData.m_arrMemoReadWnds.removeAll(this);
}

QString CDlgWisperRead::MakeTitle(const QString &sendTime)
{
    const qint64 seconds = sendTime.contains(u'T') ? ParseIsoTime(sendTime) : StrToInt64(sendTime);
    const QString time =
        QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return u'[' + Text("WHISPERREAD_TITLE") + QStringLiteral("] ") + time;
}

QString CDlgWisperRead::GetFirstBodyLine(const QString &html)
{
    COM_CONTROL::COutsideTextDocument doc;
    doc.setHtml(COM_CONTROL::ReduceOutsideHtml(html));
    return FirstLineOf(doc);
}

QString CDlgWisperRead::ReceiversText() const
{
    // Newest receiver first, names only between commas: a comma after the
    // last name reads like a name left out. One pass from the newest: the
    // line takes names while it has room, the receivers named beyond it (or
    // past the keys looked up) are counted at its end.
    QString line;
    qsizetype more = 0;
    const QStringList &keys = m_memo.m_arrCcKeys;
    qsizetype at = keys.size();
    for (qsizetype looked = 0; at > 0 && looked < kMaxReceiverKeys; ++looked) {
        const TreeCtrlItem *node = g_MainData.FindUserItem(keys.at(--at));
        if (!node)
            continue;
        if (line.size() >= COM_CONTROL::kMaxOutsideFieldUnits) {
            ++more;
            continue;
        }
        if (!line.isEmpty())
            line += u',';
        line +=
            COM_CONTROL::OutsideTextStart(node->m_UserInfo.m_strName, COM_CONTROL::kMaxOutsideFieldUnits - line.size());
    }
    more += at;
    if (more > 0)
        line += u' ' + Text("PEOPLE_MORE").arg(more);
    return line;
}

QString CDlgWisperRead::SenderText() const
{
    return m_stcSender->text();
}

BOOL CDlgWisperRead::OnInitDialog()
{
    CQevDialog::OnInitDialog();
    setWindowTitle(MakeTitle(m_memo.m_strSendTime));
    m_stcSenderCaption->setText(Text("MEMO_SENDER"));
    m_stcReceiversCaption->setText(Text("MEMO_REVER"));
    m_stcAttachCaption->setText(Text("MEMO_ATTACH"));
    m_stcSender->setText(COM_CONTROL::OutsideFieldText(DisplayName(m_memo.m_strSenderKey)));
    m_editReceivers->setText(ReceiversText());
    // The body is HTML already (plain bodies were escaped on arrival, every
    // body reduced at construction, its line ends made line breaks); the view
    // reads no file the body names.
    const QString &body = m_memo.m_strMemo;
    m_pBodyView->SetLongHtml(QStringLiteral("<p><font style='FONT-SIZE: 12px;'>") + body
                             + QStringLiteral("</font></p>"));
    if (!m_memo.m_arrFileNames.isEmpty())
        m_strDropMarker = COM_CONTROL::RegisterDropMarker(this);
    FillAttachments();
    RecalcLayout();
    // As GetFirstBodyLine(body) finds it, with its line breaks as the body
    // shows them, from the page the view holds: not parsed a second time.
    m_strFirstLine = FirstLineOf(*m_pBodyView->document());
    if (g_MainData.FindUserItem(m_memo.m_strSenderKey) && GetMemoNoticeHost())
        GetMemoNoticeHost()->ShowMemoNotice(m_stcSender->text(), m_strFirstLine);
    if (g_MainData.m_bLocked != 1)
        SetTimer(TIMER_FLASH, kFlashIntervalMs);
    installEventFilter(this);
    return TRUE;
}

void CDlgWisperRead::FillAttachments()
{
    // Rows of one file type share their icon: a memo of a few hundred
    // attachments reads each picture once.
    QHash<QString, QIcon> icons;
    for (qsizetype i = 0; i < m_memo.m_arrFileNames.size(); ++i) {
        // The sender's name as it is saved: nothing in it may reorder or break
        // the line. Read within the door's bound for a name, however the memo
        // came: the reduction reads every character of what it is given.
        const QString name =
            MemoFileApi::SafeBaseName(kcbounds::BoundedFileName(m_memo.m_arrFileNames[i], kcbounds::kMaxFileNameUnits));
        const QString size = COM_CONTROL::FileSizeText(m_memo.m_arrFileSizes.value(i));
        auto *item = new QListWidgetItem(name + u'(' + size + u')', m_listAttach);
        const QString iconPath = COM_CONTROL::FileTypeIconPath(name);
        auto icon = icons.find(iconPath);
        if (icon == icons.end())
            icon = icons.insert(iconPath, QIcon(iconPath));
        item->setIcon(*icon);
        item->setData(kFileKeyRole, m_memo.m_arrFileKeys.value(i));
        item->setData(kFileNameRole, name);
    }
    // The attachments the memo names beyond its listed ones: one row that
    // says how many, which names no file and cannot be chosen.
    if (m_memo.m_nMoreFiles > 0) {
        auto *more = new QListWidgetItem(Text("MEMO_ATTACH_MORE").arg(m_memo.m_nMoreFiles), m_listAttach);
        more->setFlags(Qt::NoItemFlags);
    }
}

void CDlgWisperRead::ShowWindow(int nCmdShow)
{
    if (nCmdShow == SW_HIDE) {
        hide();
        return;
    }
    show();
}

void CDlgWisperRead::OnTimer(UINT_PTR id)
{
    if (id == TIMER_FLASH) {
        if (m_nFlashCount < kFlashCount) {
            ++m_nFlashCount;
            QApplication::alert(this, int(kFlashIntervalMs / 2));
            return;
        }
        KillTimer(TIMER_FLASH);
        m_nFlashCount = 0;
        return;
    }
    if (id == TIMER_DROP_WAIT) {
        KillTimer(TIMER_DROP_WAIT);
        // The drop went where the watch does not look: ask where to save instead.
        if (!m_bDropSeen)
            OnDoubleClickAttachment();
        return;
    }
    CQevDialog::OnTimer(id);
}

void CDlgWisperRead::StopFlashing()
{
    if (m_bFlashStopped)
        return;
    m_bFlashStopped = 1;
    KillTimer(TIMER_FLASH);
    m_nFlashCount = kFlashCount;
}

void CDlgWisperRead::SendReadReceipt()
{
    if (m_bReceiptSent)
        return;
    m_bReceiptSent = true;
    CXmlWork xml;
    GetMessengerConnection()->SendXml(xml.BuildAlarmMemoRevDataResult(m_memo.m_strIndex));
}

void CDlgWisperRead::Finish()
{
    if (m_bFinished)
        return;
    m_bFinished = true;
    g_MainData.RemoveWisperRead(this);
    COM_CONTROL::UnregisterDropMarkers(this);
    hide();
    deleteLater();
}

void CDlgWisperRead::OnOk()
{
    SendReadReceipt();
    Finish();
}

void CDlgWisperRead::closeEvent(QCloseEvent *event)
{
    SendReadReceipt();
    CQevDialog::closeEvent(event);
    Finish();
}

void CDlgWisperRead::Reply(bool all)
{
    SendReadReceipt();
    auto *write = new CDlgWisperWrite();
    ApplyTopWindows(write);
    write->m_strQuoteHtml = QStringLiteral("<p>&nbsp;</p><p>") + QString(all ? kReplyAllDashes : kReplyDashes, u'-')
                            + QStringLiteral("</p>") + m_memo.m_strMemo;
    if (TreeCtrlItem *sender = g_MainData.FindUserItem(m_memo.m_strSenderKey))
        write->AddRecipient(sender->m_UserInfo.m_strName, sender);
    if (all) {
        for (const QString &key : std::as_const(m_memo.m_arrCcKeys)) {
            TreeCtrlItem *node = g_MainData.FindUserItem(key);
            if (node && key != g_MainData.m_MyInfo.m_strKey)
                write->AddRecipient(node->m_UserInfo.m_strName, node);
        }
    }
    write->ShowWindow(SW_SHOW);
    write->setGeometry(geometry());
    Finish();
}

void CDlgWisperRead::RequestDownloadKey(const QString &fileKey)
{
    CXmlWork xml;
    GetMessengerConnection()->SendXml(xml.BuildUserWebAutoLogin(kMemoDownload, m_strIdentity, fileKey));
}

void CDlgWisperRead::RequestSelected(int count)
{
    int n = 0;
    for (int row = 0; row < m_listAttach->count(); ++row) {
        const QListWidgetItem *item = m_listAttach->item(row);
        if (!item->isSelected())
            continue;
        ++n;
        QString key = item->data(kFileKeyRole).toString();
        if (n == count)
            key += QLatin1String(kEndSuffix);
        if (n == 1)
            key += QLatin1String(kStartSuffix);
        RequestDownloadKey(key);
    }
}

void CDlgWisperRead::OnDoubleClickAttachment(const QListWidgetItem *item)
{
    // A folder chosen before does not hold for this download: ask again.
    m_strTargetFolder.clear();
    if (!item) {
        RequestSelected(int(m_listAttach->selectedItems().size()));
        return;
    }
    // The row clicked, whatever else is selected; the count row names no file.
    if (item->data(kFileKeyRole).toString().isEmpty())
        return;
    RequestDownloadKey(item->data(kFileKeyRole).toString() + QLatin1String(kEndSuffix) + QLatin1String(kStartSuffix));
}

void CDlgWisperRead::OnDropFolderFound(const QString &folder)
{
    m_bDropSeen = true;
    m_strTargetFolder = folder;
    RequestSelected(int(m_listAttach->selectedItems().size()));
}

BOOL CDlgWisperRead::DownloadAttachment(const QString &accessKey, const QString &fileKey)
{
    QString key = fileKey;
    if (key.endsWith(QLatin1String(kStartSuffix)))
        key.chop(int(qstrlen(kStartSuffix)));
    if (key.endsWith(QLatin1String(kEndSuffix)))
        key.chop(int(qstrlen(kEndSuffix)));
    const QListWidgetItem *row = nullptr;
    for (int i = 0; i < m_listAttach->count() && !row; ++i) {
        if (m_listAttach->item(i)->data(kFileKeyRole).toString() == key)
            row = m_listAttach->item(i);
    }
    if (!row)
        return TRUE;
    const QString name = MemoFileApi::SafeBaseName(row->data(kFileNameRole).toString());
    QString target;
    if (!m_strTargetFolder.isEmpty()) {
        target = QDir(m_strTargetFolder).filePath(name);
    } else {
        target = MemoDialogs().ChooseSavePath(QDir(g_MainData.m_Setting.m_strSendFilePath).filePath(name), this);
        if (target.isEmpty())
            return FALSE;
    }
    if (!m_pDownload || !m_pDownload->AddDownload(key, target, accessKey, name)) {
        m_pDownload = std::make_unique<CDlgMemoFile>(this, m_pBodyView);
        m_pDownload->m_nDirection = 0;
        m_pDownload->AddDownload(key, target, accessKey, name);
    }
    m_pDownload->ShowCount();
    m_pDownload->move((m_pBodyView->width() - m_pDownload->width()) / 2,
                      (m_pBodyView->height() - m_pDownload->height()) / 2);
    m_pDownload->show();
    m_pDownload->Start();
    return TRUE;
}

LRESULT CDlgWisperRead::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == COM_CONTROL::UWM_DROP_FOLDER_FOUND) {
        QString folder;
        {
            QMutexLocker lock(&g_MainData.m_mutexDrop);
            folder = g_MainData.m_strDropFolder;
        }
        OnDropFolderFound(folder);
        return 1;
    }
    return CQevDialog::OnMessage(msg, wParam, lParam);
}

void CDlgWisperRead::StartDrag()
{
    if (m_listAttach->selectedItems().isEmpty() || m_strDropMarker.isEmpty())
        return;
    const QString marker = QDir(platform::GetCacheFolder()).filePath(m_strDropMarker);
    QDir().mkpath(marker);
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(marker)});
    data->setData(QLatin1String(COM_CONTROL::kPrivateDragFormat), QByteArray(1, '\0'));
    auto *drag = new QDrag(this);
    drag->setMimeData(data);
    m_bDropSeen = false;
    if (drag->exec(Qt::MoveAction) != Qt::MoveAction) {
        // Cancelled: the marker stays where it was made, and goes.
        QDir().rmdir(marker);
        return;
    }
    if (!m_bDropSeen)
        SetTimer(TIMER_DROP_WAIT, kDropWaitMs);
}

bool CDlgWisperRead::eventFilter(QObject *watched, QEvent *event)
{
    static QPoint pressAt;
    if (!m_listAttach)
        return CQevDialog::eventFilter(watched, event);
    // The filter sees the whole application: only a left press in this window stops its flashing.
    const auto *widget = qobject_cast<const QWidget *>(watched);
    if ((event->type() == QEvent::MouseButtonPress || event->type() == QEvent::NonClientAreaMouseButtonPress) && widget
        && widget->window() == this && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        StopFlashing();
    const bool mouseEvent = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove;
    if (watched == m_listAttach->viewport() && mouseEvent) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (event->type() == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton)
            pressAt = mouse->position().toPoint();
        if (event->type() == QEvent::MouseMove && (mouse->buttons() & Qt::LeftButton)
            && (mouse->position().toPoint() - pressAt).manhattanLength() >= QApplication::startDragDistance()) {
            StartDrag();
            return true;
        }
    }
    return CQevDialog::eventFilter(watched, event);
}

void CDlgWisperRead::OnActivate(UINT nState, QWidget *pWndOther, BOOL bMinimized)
{
    if (nState != WA_INACTIVE)
        ApplyTopWindows(this);
    CQevDialog::OnActivate(nState, pWndOther, bMinimized);
}

void CDlgWisperRead::resizeEvent(QResizeEvent *event)
{
    CQevDialog::resizeEvent(event);
    RecalcLayout();
}

void CDlgWisperRead::RecalcLayout()
{
    const int w = ClientRect().width();
    const int h = ClientRect().height();
    m_stcSenderCaption->setGeometry(kSenderCaption);
    m_stcReceiversCaption->setGeometry(kReceiversCaption);
    const int left = kSenderCaption.right() + 10;
    m_stcSender->setGeometry(left, kSenderCaption.y(), w - left - 10, kSenderCaption.height());
    m_editReceivers->setGeometry(left, kReceiversCaption.y(), w - left - 10, kReceiversCaption.height());
    const int top = h - kButtonSize.height() - 10;
    m_btnOk->setGeometry(w - kButtonSize.width() - 10, top, kButtonSize.width(), kButtonSize.height());
    m_btnReply->setGeometry(w - 2 * kButtonSize.width() - 20, top, kButtonSize.width(), kButtonSize.height());
    m_btnReplyAll->setGeometry(w - 3 * kButtonSize.width() - 30, top, kButtonSize.width(), kButtonSize.height());
    m_listAttach->setGeometry(10, top - kListHeight - 10, w - 20, kListHeight);
    m_stcAttachCaption->setGeometry(10, m_listAttach->y() - 18, w - 20, 16);
    m_pBodyView->setGeometry(0, kBodyTop, w, m_stcAttachCaption->y() - kBodyTop - 10);
    update();
}

void CDlgWisperRead::OnPaint(QPainter &dc)
{
    const int w = ClientRect().width();
    const int h = ClientRect().height();
    const int top = m_pBodyView->y();
    const int bottom = m_pBodyView->geometry().bottom() + 1;
    dc.setPen(QColor::fromRgba(kLightLine));
    dc.drawLine(0, 0, w, 0);
    dc.setPen(QColor::fromRgba(kDarkLine));
    dc.drawLine(0, 1, w, 1);
    dc.fillRect(0, 3, w, top - 3, QColor::fromRgba(kBandColour));
    dc.setPen(QColor::fromRgba(kLightLine));
    dc.drawLine(0, top - 2, w, top - 2);
    dc.setPen(QColor::fromRgba(kDarkLine));
    dc.drawLine(0, top - 1, w, top - 1);
    dc.setPen(QColor::fromRgba(kViewBottomLine));
    dc.drawLine(0, bottom, w, bottom);
    dc.fillRect(0, bottom + 2, w, h - bottom - 2, Qt::white);
    dc.fillRect(0, h - kBottomBand, w, kBottomBand, QColor::fromRgba(kBandColour));
    dc.setPen(QColor::fromRgba(kDarkLine));
    dc.drawLine(0, h - kBottomBand, w, h - kBottomBand);
}

} // namespace DLG_UI
