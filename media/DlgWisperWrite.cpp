/*
 * Runs the window in which a memo is written and sent. Recipients arrive through AddRecipient or a
 * drop. A file is first announced to the server under its path, and it joins the memo when
 * AddAttachment gets the access key for that path. OnSend checks the memo, then sends it at once
 * or, with files attached, starts an upload whose end message leads back to SendMemo. The window
 * stands in the shared list of compose windows from construction until DestroyWindow or the
 * destructor takes it out, and it is freed by deferred deletion, not by closing.
 */
#include "media/DlgWisperWrite.h"
#include "controls/MessagePage.h"

#include "controls/BmpButton.h"
#include "controls/FileSizeText.h"
#include "controls/OleDataSourceEx.h"
#include "controls/OutsideHtml.h"
#include "controls/QHtmlEdit.h"
#include "controls/ScreenFit.h"
#include "core/ChatWindowHost.h"
#include "core/MainData.h"
#include "core/MessengerConnection.h"
#include "core/ServerInfo.h"
#include "core/TreeCtrlItem.h"
#include "media/DlgMemoFile.h"
#include "media/MemoDialogs.h"
#include "media/UserHair.h"
#include "protocol/WebLoginKinds.h"
#include "protocol/XmlWork.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QTextCursor>

namespace DLG_UI {

namespace {

constexpr UINT kQuoteDelayMs = 500; // the editor is up by then
constexpr QSize kInitialClient(420, 470);
constexpr QSize kMinimumTrack(370, 450);
// Control places in client pixels, from the window's template.
constexpr QSize kButtonSize(70, 26);
constexpr QRect kRecipientsCaption(12, 14, 80, 24);
// The zero width is a placeholder: RecalcLayout stretches the strip to the client width less 125
// (105 on the left, 20 on the right).
constexpr QRect kStripPlace(105, 10, 0, 47);
constexpr int kEditorTop = 65;
constexpr int kListHeight = 62;
constexpr QSize kAttachButton(50, 19);
// Used only to place the button, whose real width is in kAttachButton. In a client 420 wide the
// button starts at 420 - 48 - 20 = 352.
constexpr int kAttachPlaceWidth = 48;
constexpr QRgb kBandColour = 0xFFF5FAFE;
constexpr QRgb kLightLine = 0xFFEDF7FF;
constexpr QRgb kDarkLine = 0xFFB4CEE2;
constexpr QRgb kEditorBottomLine = 0xFFC6C7C9;
constexpr int kBottomBand = 8;

// Client keys are decimal seconds, made unique per window: two windows of
// one second must not share the key their confirmation closes by.
QString NextClientKey()
{
    // If the clock reads 1000 for two windows, the first gets 1000 and the second 1001. A third,
    // made when the clock reads 1001, gets 1002, so a key can run ahead of the clock but does not
    // repeat within one run.
    static quint64 last = 0;
    last = qMax<quint64>(quint64(QDateTime::currentSecsSinceEpoch()), last + 1);
    return QString::number(last);
}

QString Text(const char *key)
{
    return g_MainData.GetLangText(QLatin1String(key));
}

// The caption counts only for a big button; a small one ignores it, so its caller has to explain
// the picture in another way.
COM_CONTROL::CBmpButton *MakeButton(QWidget *parent, int id, const char *caption, bool big)
{
    auto *button = new COM_CONTROL::CBmpButton(parent, id);
    const COM_CONTROL::CGetResourcePath paths;
    const auto image = [&paths](const char *name) { return paths.GetImagePath(kMemoCategory, QLatin1String(name)); };
    if (big)
        button->SetImages(image("whisper-big.bmp"), image("whisper-big-cursor.bmp"), image("whisper-big-in.bmp"),
                          caption ? Text(caption) : QString());
    else
        button->SetImages(image("whisper-mypc.png"), image("whisper-mypc-cursor.png"), image("whisper-mypc-in.png"),
                          QString());
    button->ShowImage(COM_CONTROL::CBmpButton::BMP_NORMAL);
    return button;
}

} // namespace

CDlgWisperWrite::CDlgWisperWrite(QWidget *parent)
    : CQevDialog(IDD, parent), m_strClientKey(NextClientKey()), m_strIdentity(NextMemoWindowIdentity())
{
    // Made here, not in the member list: the base dialog filters events while they are built.
    m_wndRecipients = new COM_CONTROL::CUserHair(ClientArea());
    m_pEditor = new COM_CONTROL::CQHtmlEdit(ClientArea());
    m_btnSend = MakeButton(ClientArea(), IDC_SEND, "MEMO_SEND", true);
    m_btnCancelMemo = MakeButton(ClientArea(), IDC_CANCEL, "TXT_CANCLE", true);
    m_btnAttach = MakeButton(ClientArea(), IDC_ATTACH, nullptr, false);
    m_btnAttach->setToolTip(Text("MEMO_ADDFILE")); // a picture without a caption
    m_stcRecipients = new QLabel(ClientArea());
    m_stcAttach = new QLabel(ClientArea());
    m_listAttach = new QListWidget(ClientArea());
    // From here on, code that walks the list can meet this window, even before it is shown.
    g_MainData.m_arrMemoWriteWnds.append(this);
    // Closing must not free the window by itself; DestroyWindow does that after taking it out of
    // the list.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setAcceptDrops(true);
    m_wndRecipients->m_nMinItems = 1;
    m_listAttach->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listAttach->setFlow(QListView::LeftToRight);
    m_listAttach->setWrapping(true);
    m_listAttach->installEventFilter(this);
    // Both the editor and its viewport are watched: drags over the text arrive at the viewport,
    // keys at the editor.
    m_pEditor->viewport()->installEventFilter(this);
    m_pEditor->installEventFilter(this);
    m_btnCancelMemo->hide();
    connect(m_btnSend, &QAbstractButton::clicked, this, &CDlgWisperWrite::OnSend);
    connect(m_btnCancelMemo, &QAbstractButton::clicked, this, &CDlgWisperWrite::OnCancel);
    connect(m_btnAttach, &QAbstractButton::clicked, this, &CDlgWisperWrite::OnAddFile);
    // The first size is meant for the client area, so the frame's margins are added; the minimum
    // below is for the whole widget.
    resize(kInitialClient.grownBy(ClientMargins()));
    setMinimumSize(kMinimumTrack);
}

// Covers a window deleted without DestroyWindow, which would otherwise leave a dangling pointer in
// the list. After DestroyWindow the removal finds nothing and does no harm.
CDlgWisperWrite::~CDlgWisperWrite()
{
    g_MainData.m_arrMemoWriteWnds.removeAll(this);
}

BOOL CDlgWisperWrite::OnInitDialog()
{
    CQevDialog::OnInitDialog();
    setWindowTitle(Text("WHISPERWRITE_TITLE"));
    m_stcRecipients->setText(Text("MEMO_REVER"));
    m_stcAttach->setText(Text("MEMO_ATTACH"));
    m_pEditor->Navigate(COM_CONTROL::GetMessagePageUrl());
    RecalcLayout();
    // Started even without a quote, because InsertQuote also places the caret and the focus. The
    // quote is read when the timer fires, so it may still be set after this call.
    SetTimer(TIMER_QUOTE, kQuoteDelayMs);
    return TRUE;
}

// SW_HIDE hides; other values show the window, raise it and make it active, so a minimised or
// unactivated start is not offered here.
void CDlgWisperWrite::ShowWindow(int nCmdShow)
{
    if (nCmdShow == SW_HIDE) {
        hide();
        return;
    }
    // A new window, however it was opened (menu, tree, a reply), stands off the
    // last compose window instead of over it; one the user placed stays.
    if (!isVisible() && !testAttribute(Qt::WA_Moved)) {
        // The list holds this window too, since the constructor put it there.
        QList<const QWidget *> opened;
        for (IMemoWriteWindow *other : std::as_const(g_MainData.m_arrMemoWriteWnds))
            opened.append(dynamic_cast<const QWidget *>(other));
        CascadeFromLast(*this, opened);
    }
    show();
    raise();
    activateWindow();
}

// May be called more than once; the flag makes later calls do nothing. The window leaves the list
// at once, so nobody finds it there between this call and its deletion.
void CDlgWisperWrite::DestroyWindow()
{
    if (m_bDestroyed)
        return;
    m_bDestroyed = true;
    g_MainData.m_arrMemoWriteWnds.removeAll(this);
    hide();
    // Deletion waits for the event loop because SendMemo and OnCancel get here from the window's
    // own handlers, which still have to return through a live object.
    deleteLater();
}

void CDlgWisperWrite::OnTimer(UINT_PTR id)
{
    if (id != TIMER_QUOTE)
        return CQevDialog::OnTimer(id);
    // The timer would repeat, and the quote would be inserted again every half second.
    KillTimer(TIMER_QUOTE);
    InsertQuote();
}

// Inserts before whatever the editor holds, so words typed during the delay end up below the
// quote.
void CDlgWisperWrite::InsertQuote()
{
    QTextCursor cursor(m_pEditor->document());
    cursor.movePosition(QTextCursor::Start);
    if (!m_strQuoteHtml.isEmpty())
        cursor.insertHtml(m_strQuoteHtml);
    // The caret goes to the start, above the quote, ready for the answer.
    cursor.movePosition(QTextCursor::Start);
    m_pEditor->setTextCursor(cursor);
    m_pEditor->setFocus();
}

// A null user is ignored, and a user whose key already has a chip is not added twice. Dropping a
// group therefore adds just the members still missing.
void CDlgWisperWrite::AddRecipient(const QString &name, TreeCtrlItem *user)
{
    if (!user)
        return;
    for (const auto &chip : m_wndRecipients->m_arrChips) {
        if (chip->pUser && chip->strKey == user->m_UserInfo.m_strKey)
            return;
    }
    m_wndRecipients->AddItem(name, user);
}

// Builds the list back to front with a comma after each key: chips A, B, C give "C,B,A,". Chips
// without a user are left out, and with no users the result is empty.
QString CDlgWisperWrite::GetReceivers() const
{
    QString receivers;
    for (const auto &chip : m_wndRecipients->m_arrChips) {
        if (chip->pUser)
            receivers.prepend(chip->strKey + u',');
    }
    return receivers;
}

QString CDlgWisperWrite::GetBodyText() const
{
    // A quoted memo keeps the invisible breaks of its view while it is edited, not when it is sent.
    return COM_CONTROL::WithoutOutsideWordBreaks(m_pEditor->toPlainText());
}

// The path is noted before the request goes out, so the answer finds it. AddAttachment looks it up
// by the same string, so the path has to come back unchanged. Asking twice for one path before the
// answer leaves a single entry, which admits one file.
void CDlgWisperWrite::RequestAttachmentKey(const QString &path)
{
    m_setRequested.insert(path);
    CXmlWork xml;
    GetMessengerConnection()->SendXml(xml.BuildUserWebAutoLogin(kMemoAttach, m_strIdentity, path));
}

// Turns a granted key into an attachment. The request is used up even if a later check refuses the
// file, so another try needs a new request. The limits are checked here and not when asking,
// because several answers may be outstanding at once.
BOOL CDlgWisperWrite::AddAttachment(const QString &accessKey, const QString &path)
{
    // Only an answer to a request of this window adds a file.
    if (!m_setRequested.remove(path))
        return FALSE;
    // Refuses at the limit itself, so the list cannot grow past kMaxAttachments. The size check
    // below differs: a file of exactly kMaxAttachmentBytes passes.
    if (m_arrAttach.size() >= kMaxAttachments) {
        MemoDialogs().Notify(Text("MEMO_FILECOUNT"), this);
        return FALSE;
    }
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile())
        return FALSE;
    if (info.size() > kMaxAttachmentBytes) {
        MemoDialogs().Notify(Text("MEMO_FILESIZE"), this);
        return FALSE;
    }
    MEMOATTACH attach;
    attach.strFileName = info.fileName();
    attach.nFileSize = quint64(info.size());
    attach.strFileSize = QString::number(attach.nFileSize);
    attach.strFilePath = path;
    attach.strAccessKey = accessKey;
    // The entry and its list row are added together, so row n of the list is entry n here.
    // DeleteSelectedAttachments relies on that.
    m_arrAttach.append(attach);
    // The server is told the count of bytes; the user reads it in units.
    m_listAttach->addItem(attach.strFileName + u'(' + COM_CONTROL::FileSizeText(attach.strFileSize) + u')');
    return TRUE;
}

void CDlgWisperWrite::DeleteSelectedAttachments()
{
    // Goes from the last row up, so a removal does not shift rows still to be visited. With rows 1
    // and 2 selected, going forward would remove 1, move 2 into its place and step over it.
    for (int row = m_listAttach->count() - 1; row >= 0; --row) {
        if (m_listAttach->item(row)->isSelected()) {
            // takeItem hands the item over to the caller, so it has to be deleted here.
            delete m_listAttach->takeItem(row);
            m_arrAttach.removeAt(row);
        }
    }
}

// Only asks for keys; the rows appear later, as the answers reach AddAttachment.
void CDlgWisperWrite::OnAddFile()
{
    for (const QString &path : MemoDialogs().ChooseFiles(g_MainData.m_Setting.m_strSendFilePath, this))
        RequestAttachmentKey(path);
}

// The first check that fails tells the user and leaves the memo as it is. Without attachments the
// memo goes out now; with them this only starts the upload, and OnMessage continues when it ends.
void CDlgWisperWrite::OnSend()
{
    if (m_wndRecipients->m_arrChips.empty()) {
        MemoDialogs().Notify(Text("MEMO_NORECEIVER"), this);
        return;
    }
    if (GetBodyText().trimmed().isEmpty()) {
        MemoDialogs().Notify(Text("MEMO_NOTEXT"), this);
        return;
    }
    if (!GetMessengerConnection()->IsConnected()) {
        MemoDialogs().Notify(Text("MEMO_NOTSENT"), this);
        return;
    }
    if (m_pUpload && m_pUpload->GetState() == CDlgMemoFile::STATE_RUNNING)
        return; // one upload at a time; its end sends the memo
    // A finished or cancelled upload must go first: SendMemo would stop at its cancelled state, or
    // send its file lists with a memo that no longer has attachments.
    m_pUpload.reset();
    if (m_arrAttach.isEmpty())
        return SendMemo();
    m_pUpload = std::make_unique<CDlgMemoFile>(this, m_pEditor);
    for (const MEMOATTACH &attach : std::as_const(m_arrAttach))
        m_pUpload->AddUpload(attach.strFilePath, attach.strFileName, attach.strFileSize, attach.strAccessKey);
    m_pUpload->m_strReceivers = GetReceivers();
    m_pUpload->move((m_pEditor->width() - m_pUpload->width()) / 2, (m_pEditor->height() - m_pUpload->height()) / 2);
    m_pUpload->show();
    m_pUpload->Start();
}

// Reads receivers and body at the moment of sending, while the file lists come from the upload and
// not from m_arrAttach. After a cancelled upload or a failed send the window stays open with its
// content, so the user can try again.
void CDlgWisperWrite::SendMemo()
{
    if (m_pUpload && m_pUpload->GetState() == CDlgMemoFile::STATE_CANCELLED)
        return;
    CXmlWork xml;
    const QStringList none;
    const QString request = xml.BuildAlarmMemoSendData(
        GetReceivers(), m_strClientKey, GetBodyText(), 0, m_pUpload ? m_pUpload->m_arrFileKey : none,
        m_pUpload ? m_pUpload->m_arrFileName : none, m_pUpload ? m_pUpload->m_arrFileSize : none, 0);
    if (GetMessengerConnection()->SendXml(request) < 0) {
        MemoDialogs().Notify(Text("MEMO_NOTSENT"), this);
        return;
    }
    // Without send results announced nothing will confirm it: the window goes now.
    if (g_ServerInfo.m_bSupportWhisperResult != 1)
        DestroyWindow();
}

// Text or attachments make it ask first. A quote counts as text, so an untouched reply with a
// quote also asks; recipients alone do not.
void CDlgWisperWrite::OnCancel()
{
    const bool empty = GetBodyText().trimmed().isEmpty() && m_arrAttach.isEmpty();
    if (!empty && !MemoDialogs().AskYesNo(Text("MEMO_CANCELASK"), this))
        return;
    DestroyWindow();
}

void CDlgWisperWrite::reject()
{
    OnCancel();
}

// The message's parameters are not read: SendMemo learns how the upload ended from the state of
// m_pUpload.
LRESULT CDlgWisperWrite::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == UWM_MEMO_UPLOAD_DONE) {
        SendMemo();
        return 1;
    }
    return CQevDialog::OnMessage(msg, wParam, lParam);
}

bool CDlgWisperWrite::eventFilter(QObject *watched, QEvent *event)
{
    // The base dialog watches the whole application, also while this one is being built.
    if (!m_listAttach || !m_pEditor)
        return CQevDialog::eventFilter(watched, event);
    if (event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Delete removes attachments only where the attachment list has the keys.
        if (key->key() == Qt::Key_Delete && watched == m_listAttach) {
            DeleteSelectedAttachments();
            return true;
        }
    }
    // Ctrl+S acts on the press: a quick one lets go of Ctrl before the S.
    // The filter sees the whole application: only keys of this window send its memo.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const auto *widget = qobject_cast<const QWidget *>(watched);
        // Auto-repeat is left out so that holding the keys down does not call OnSend again and
        // again.
        if (key->key() == Qt::Key_S && (key->modifiers() & Qt::ControlModifier) && !key->isAutoRepeat() && widget
            && widget->window() == this) {
            OnSend();
            return true;
        }
    }
    // The text editor would handle these drags itself, so people and files are passed to the
    // window's own handlers. Other drags, such as plain text, stay with the editor.
    if (watched == m_pEditor->viewport() && (event->type() == QEvent::DragEnter || event->type() == QEvent::Drop)) {
        // QDragEnterEvent derives from QDropEvent, so this cast holds for both event types.
        auto *drop = static_cast<QDropEvent *>(event);
        const QMimeData *data = drop->mimeData();
        if (data && (data->hasFormat(QLatin1String(COM_CONTROL::kPrivateDragFormat)) || data->hasUrls())) {
            event->type() == QEvent::DragEnter ? dragEnterEvent(static_cast<QDragEnterEvent *>(event))
                                               : dropEvent(drop);
            return true;
        }
    }
    return CQevDialog::eventFilter(watched, event);
}

// Qt delivers a drop only where the drag was accepted, so what is refused here does not reach
// dropEvent.
void CDlgWisperWrite::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (data->hasFormat(QLatin1String(COM_CONTROL::kPrivateDragFormat)) || data->hasUrls())
        event->acceptProposedAction();
}

void CDlgWisperWrite::dropEvent(QDropEvent *event)
{
    DropData(*event->mimeData());
    event->acceptProposedAction();
}

void CDlgWisperWrite::DropData(const QMimeData &mime)
{
    const QMimeData *data = &mime;
    // People: the dragged ones, whatever the tree's selection is.
    for (const QString &key : COM_CONTROL::DraggedUserKeys(*data)) {
        // A key that matches no user is taken as a group's, and the group's users are added one by
        // one.
        TreeCtrlItem *node = g_MainData.FindUserItem(key);
        if (node) {
            AddRecipient(node->m_UserInfo.m_strName, node);
            continue;
        }
        QList<TreeCtrlItem *> users;
        g_MainData.GetAllGroupUsers(key, users);
        for (TreeCtrlItem *user : std::as_const(users))
            AddRecipient(user->m_UserInfo.m_strName, user);
    }
    // A drag in the private format is read for people only; its URLs are not attached. For other
    // drags, URLs that are not local files are skipped.
    if (!data->hasFormat(QLatin1String(COM_CONTROL::kPrivateDragFormat))) {
        for (const QUrl &url : data->urls()) {
            if (url.isLocalFile())
                RequestAttachmentKey(url.toLocalFile());
        }
    }
}

void CDlgWisperWrite::OnActivate(UINT nState, QWidget *pWndOther, BOOL bMinimized)
{
    // Applied at activation, so a changed setting reaches a window that is already open.
    if (nState != WA_INACTIVE)
        ApplyTopWindows(this);
    CQevDialog::OnActivate(nState, pWndOther, bMinimized);
}

void CDlgWisperWrite::resizeEvent(QResizeEvent *event)
{
    CQevDialog::resizeEvent(event);
    RecalcLayout();
}

// Works from the bottom up, each place derived from one set before it, so the order matters. For a
// client of 420 x 470 the send button is at y 432, the list at 360 and the attach button at 338,
// which leaves the editor 338 - 65 - 10 = 263 high.
void CDlgWisperWrite::RecalcLayout()
{
    const QRect client = ClientRect();
    const int w = client.width();
    const int h = client.height();
    m_btnSend->setGeometry(w - kButtonSize.width() - 12, h - kButtonSize.height() - 12, kButtonSize.width(),
                           kButtonSize.height());
    m_btnCancelMemo->setGeometry(w - 2 * kButtonSize.width() - 24, m_btnSend->y(), kButtonSize.width(),
                                 kButtonSize.height());
    m_listAttach->setGeometry(10, m_btnSend->y() - kListHeight - 10, w - 20, kListHeight);
    m_stcAttach->setGeometry(10, m_listAttach->y() - 20, w / 2, 16);
    m_btnAttach->setGeometry(w - kAttachPlaceWidth - 20, m_listAttach->y() - 22, kAttachButton.width(),
                             kAttachButton.height());
    m_pEditor->setGeometry(3, kEditorTop, w - 3, m_btnAttach->y() - kEditorTop - 10);
    m_stcRecipients->setGeometry(kRecipientsCaption);
    m_wndRecipients->setGeometry(kStripPlace.x(), kStripPlace.y(), w - kStripPlace.x() - 20, kStripPlace.height());
    // OnPaint draws its bands and lines from the editor's place, so a new layout needs a repaint.
    update();
}

void CDlgWisperWrite::OnPaint(QPainter &dc)
{
    const int w = ClientRect().width();
    const int h = ClientRect().height();
    const int top = m_pEditor->y();
    dc.fillRect(0, 0, w, top, QColor::fromRgba(kBandColour));
    dc.setPen(QColor::fromRgba(kLightLine));
    dc.drawLine(0, top - 2, w, top - 2);
    dc.setPen(QColor::fromRgba(kDarkLine));
    dc.drawLine(0, top - 1, w, top - 1);
    // The white area comes before the lower line and band, which it would otherwise cover.
    dc.fillRect(0, top, w, h - top, Qt::white);
    dc.setPen(QColor::fromRgba(kEditorBottomLine));
    // QRect's bottom is the last row inside, so one more is the first row below the editor.
    dc.drawLine(0, m_pEditor->geometry().bottom() + 1, w, m_pEditor->geometry().bottom() + 1);
    dc.fillRect(0, h - kBottomBand, w, kBottomBand, QColor::fromRgba(kBandColour));
    dc.setPen(QColor::fromRgba(kDarkLine));
    dc.drawLine(0, h - kBottomBand, w, h - kBottomBand);
}

// Returns a hidden window without a parent; the caller shows it through ShowWindow, and
// DestroyWindow later frees it. Setting the flag before the first show avoids hiding and showing
// it again.
IMemoWriteWindow *CMemoWriteFactory::CreateMemoWrite()
{
    auto *window = new CDlgWisperWrite();
    ApplyTopWindows(window);
    return window;
}

void ApplyTopWindows(QWidget *window)
{
    const bool onTop = g_MainData.m_Setting.m_bTopWindows == 1;
    // Returning early when nothing changes avoids flicker, and stops the loop when showing the
    // window again activates it and OnActivate calls back here.
    if (window->windowFlags().testFlag(Qt::WindowStaysOnTopHint) == onTop)
        return;
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
    if (visible)
        window->show(); // a change of flags hides the window
}

void InstallMemoWriteFactory()
{
    // Static, so the pointer stays valid after this function returns; calling it again installs
    // the same object.
    static CMemoWriteFactory factory;
    g_MainData.m_pMemoWriteFactory = &factory;
}

} // namespace DLG_UI
