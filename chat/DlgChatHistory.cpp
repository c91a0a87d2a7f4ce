/*
 * Drives a chat history window in which Search picks the server or the chosen archive, RunOnWorker
 * does the reading off the window's thread, and the function the work returns fills the list or
 * the message view back on that thread. Two lanes number the requests, and the view lane's number
 * also serves searches as a ticket for their notice. List items hold indexes into m_arrRows, so
 * both are cleared together. OnInitDialog must run before a search, because it creates the keyword
 * box and the view that notices are written to. The names and user keys must be set before it.
 */
#include "chat/DlgChatHistory.h"

#include "chat/ArchiveReader.h"
#include "chat/ChatDialogs.h"
#include "chat/DialogUnits.h"
#include "chat/RegistryKeys.h"
#include "controls/ControlTexts.h"
#include "controls/MessagePage.h"
#include "controls/OutsideText.h"
#include "controls/QHtmlView.h"
#include "controls/VEdit.h"
#include "core/DebugTrace.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "core/TreeCtrlItem.h"
#include "platform/KnownFolders.h"
#include "platform/Registry.h"

#include <QDateEdit>
#include <QFileInfo>
#include <QHideEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>

namespace DLG_UI {

namespace {

// The template's size in dialog units (DialogUnits.h).
constexpr int kTemplateWidth = 361;  // dialog units
constexpr int kTemplateHeight = 353; // dialog units

// The message view has no entry, because LayoutControls places it under the list. The keyword box
// has one, though it is only created in OnInitDialog.
constexpr CTemplateControl kControls[] = {
    {CDlgChatHistory::IDC_EDIT_SEARCH, 10, 7, 298, 18},   {CDlgChatHistory::IDC_LIST_HISTORY, 9, 55, 343, 137},
    {CDlgChatHistory::IDC_STATIC_DATE, 12, 36, 26, 12},   {CDlgChatHistory::IDC_DATE_FROM, 41, 31, 65, 16},
    {CDlgChatHistory::IDC_STATIC_TILDE, 115, 34, 10, 12}, {CDlgChatHistory::IDC_DATE_TO, 129, 31, 67, 16},
    {CDlgChatHistory::IDC_PERIOD, 206, 31, 103, 18},      {CDlgChatHistory::IDC_BUTTON_OPEN, 313, 31, 39, 18},
    {CDlgChatHistory::IDC_BUTTON_SEARCH, 314, 7, 39, 18},
};

// Colours of the window: its background (the labels' too) and the frame lines.
constexpr QRgb kBackground = 0xFFE9F4FC;
constexpr QRgb kFrameLine = 0xFFB7D2E6;
// The view's and list's spacing in the layout.
constexpr int kSideMargin = 10;
constexpr int kGap = 10;
// Column widths in pixels.
constexpr int kColumnWidths[] = {180, 270, 80, 1};
// One key for each entry of kColumnWidths; the null key gives the one-pixel marker column a blank
// heading.
const char *const kColumnKeys[] = {"HISTORY_CHATS", "HISTORY_TITLE", "HISTORY_DATE", nullptr};
// In the order of the PERIOD_ values: OnInitDialog adds the cells in this order, and the index of
// the chosen cell goes straight to PeriodFrom.
const char *const kPeriodKeys[] = {"HISTORY_WEEK", "HISTORY_MONTH", "HISTORY_3MONTH", "HISTORY_6MONTH"};
// The keyword box: margins and its font.
constexpr int kEditLeftMargin = 10;
constexpr int kEditRightMargin = 2;
constexpr int kEditPoints = 9;
// The template's texts that stay.
constexpr char kOpenText[] = "파일열기";
constexpr char kTildeText[] = "~";
// The period: a week back, and the months counted back for each cell.
constexpr qint64 kWeekSeconds = 604800;
constexpr qint64 kDaySeconds = 86400;
// Indexed by the PERIOD_ values. The week's 0 is never read, because PeriodFrom answers the week
// before it gets to this table.
constexpr int kMonthsBack[] = {0, 1, 3, 6};
constexpr int kMonthsInYear = 12;
// Where the default archive lives, and the registry value that names one.
constexpr char kArchiveFolder[] = "/Messenger/";
constexpr char kArchiveExtension[] = ".dat";
constexpr char kArchiveValue[] = "chatfile";
constexpr char kArchiveFilter[] = "*.dat";
// The history pages' workers: one search and one detail at a time is enough.
constexpr int kWorkerThreads = 2;
// The list's date column.
constexpr char kListDateFormat[] = "yyyy-MM-dd HH:mm:ss";
// The message view's paragraphs: the text as written (blanks and line ends
// kept, lines wrapped at blanks), and the grey line under a cut one.
constexpr char kTextHead[] = "<P style='white-space: pre-wrap'><font style='FONT-SIZE: 12px;' >";
constexpr char kNoteHead[] = "<P><font style='FONT-SIZE: 12px;' color='#808080' >";
constexpr char kParagraphTail[] = "</font></P>";

// An id without an entry gives a null rectangle, so a control added to the window without a line
// in kControls ends up with no size.
QRect TemplateRectOf(int id)
{
    for (const CTemplateControl &c : kControls) {
        if (c.id == id)
            return TemplateRect(c);
    }
    return QRect();
}

QString Lang(const char *key)
{
    return COM_CONTROL::GetControlLangText(QLatin1String(key));
}

// Reads the shared user tree, so it is called only from the part of a search that runs on the
// window's thread. A key without a node gives an empty name.
QString NameOfUser(const QString &userKey)
{
    const TreeCtrlItem *node = g_MainData.FindUserItem(userKey);
    return node ? node->m_UserInfo.m_strName : QString();
}

// drawRect with a one-pixel pen puts its right and bottom lines at x + width and y + height. For a
// control at 10 that is 100 wide (pixels 10 to 109), the rectangle starts at 9 with width 101, so
// the lines fall on 9 and 110, just outside the control.
QRect FrameAround(const QWidget *control)
{
    const QRect r = control->geometry();
    return QRect(r.left() - 1, r.top() - 1, r.width() + 1, r.height() + 1);
}

} // namespace

// The controls held by value are children of the client area too. They are destroyed as members
// before the base class goes, and a Qt widget takes itself off its parent then, so none is deleted
// twice.
CDlgChatHistory::CDlgChatHistory(QWidget *pParent)
    : CQevDialog(IDD, pParent), m_listHistory(ClientArea()), m_staticDate(ClientArea()), m_staticTilde(ClientArea()),
      m_btnPeriod(ClientArea()), m_pDateFrom(new QDateEdit(ClientArea())), m_pDateTo(new QDateEdit(ClientArea())),
      m_pOpenButton(new QPushButton(ClientArea())), m_pSearchButton(new QPushButton(ClientArea())),
      m_fnNow([] { return QDateTime::currentDateTime(); }), m_nArchiveBusyTimeoutMs(kArchiveBusyTimeoutMs)
{
    m_pool.setMaxThreadCount(kWorkerThreads);
    const QMargins frame = ClientMargins();
    // The template measures 542 by 574 pixels: (361 * 6 + 2) / 4 and (353 * 13 + 4) / 8. The frame
    // margins are added so that the client area keeps that size.
    resize(UnitsToX(kTemplateWidth) + frame.left() + frame.right(),
           UnitsToY(kTemplateHeight) + frame.top() + frame.bottom());
    setWindowTitle(QStringLiteral("Dialog"));
    CreateControls();
}

// The workers hold this window's pointer and post to it, so they must all have ended before the
// members go. Stopping them first keeps the wait short. Answers already posted but not yet run are
// discarded by Qt together with the object.
CDlgChatHistory::~CDlgChatHistory()
{
    StopAll();
    m_pool.waitForDone();
}

// Makes the part of the window that needs no owner data. The title, the search button's text and
// the date label set by now are replaced in OnInitDialog; the tilde and the open button keep
// theirs. Each control's object name is its id in decimal.
void CDlgChatHistory::CreateControls()
{
    m_staticDate.setText(QStringLiteral("Date"));
    m_staticTilde.setText(QLatin1String(kTildeText));
    m_pOpenButton->setText(QString::fromUtf8(kOpenText));
    m_pSearchButton->setText(QStringLiteral("검색2"));
    const std::pair<int, QWidget *> controls[] = {
        {IDC_LIST_HISTORY, &m_listHistory}, {IDC_STATIC_DATE, &m_staticDate},
        {IDC_STATIC_TILDE, &m_staticTilde}, {IDC_DATE_FROM, m_pDateFrom},
        {IDC_DATE_TO, m_pDateTo},           {IDC_PERIOD, &m_btnPeriod},
        {IDC_BUTTON_OPEN, m_pOpenButton},   {IDC_BUTTON_SEARCH, m_pSearchButton},
    };
    for (const auto &[id, control] : controls) {
        control->setObjectName(QString::number(id));
        control->setGeometry(TemplateRectOf(id));
    }
    for (QDateEdit *date : {m_pDateFrom, m_pDateTo}) {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    for (QPushButton *button : {m_pOpenButton, m_pSearchButton})
        button->setAutoDefault(false); // Enter is the window's: it searches
    connect(m_pSearchButton, &QPushButton::clicked, this, &CDlgChatHistory::Search);
    connect(m_pOpenButton, &QPushButton::clicked, this, &CDlgChatHistory::OnOpenArchive);
    connect(&m_btnPeriod, &COM_CONTROL::CSelectButton::SelectChange, this, &CDlgChatHistory::OnSelectChange);
    connect(&m_listHistory, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) { OnListClick(item); });
}

// Finishes the window once the owner has set m_strNames and m_strUserKeys, and starts the first
// search. The order matters near the end: SearchServer reads the two dates and the keyword box and
// writes its notice into the message view, so all of them must exist and be filled by then.
BOOL CDlgChatHistory::OnInitDialog()
{
    InitCaptionButtons();
    // Drops the last character, so the owner's list of names must end in a one-character
    // separator. An empty string stays empty, and the title is then the window's own text alone. A
    // second run would cut into the last name.
    m_strNames.chop(1);
    // The chosen contacts' names are the server's: the title takes what its
    // width can show of them, and says when there were more.
    bool cut = false;
    QString names = COM_CONTROL::ShowableText(m_strNames, width(), 1, &cut);
    if (cut)
        names += QChar(COM_CONTROL::kEllipsis);
    const QString title = Lang("HISTORY_TITLE_T");
    setWindowTitle(names.isEmpty() ? title : names + u' ' + title);

    m_pSearchEdit = new COM_CONTROL::CVEdit(ClientArea());
    m_pSearchEdit->setObjectName(QString::number(IDC_EDIT_SEARCH));
    m_pSearchEdit->setGeometry(TemplateRectOf(IDC_EDIT_SEARCH));
    m_pSearchEdit->SetMargins(kEditLeftMargin, kEditRightMargin);
    QFont editFont(COM_CONTROL::GetControlFontFace());
    editFont.setPointSize(kEditPoints);
    m_pSearchEdit->setFont(editFont);
    m_pSearchEdit->SetCueText(QString());
    m_pSearchEdit->show();

    for (const char *key : kPeriodKeys)
        m_btnPeriod.AddItem(Lang(key));
    // Setting the field emits no SelectChange, so no search starts here; the first one is the
    // SearchServer call below.
    m_btnPeriod.m_nSelected = PERIOD_WEEK;
    m_btnPeriod.update();

    QStringList headers;
    for (const char *key : kColumnKeys)
        headers << (key ? Lang(key) : QString());
    m_listHistory.setColumnCount(int(std::size(kColumnWidths)));
    m_listHistory.setHeaderLabels(headers);
    for (int i = 0; i < int(std::size(kColumnWidths)); ++i)
        m_listHistory.setColumnWidth(i, kColumnWidths[i]);
    m_listHistory.setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_listHistory.setSelectionBehavior(QAbstractItemView::SelectRows);
    m_listHistory.header()->setSectionsMovable(true);
    // Every row is one line: the list lays out only the rows in view.
    m_listHistory.setUniformRowHeights(true);

    m_staticDate.m_clrBackground = kBackground;
    m_staticTilde.m_clrBackground = kBackground;

    m_pHtmlView = new COM_CONTROL::CQHtmlView(ClientArea());
    m_pHtmlView->setObjectName(QString::number(IDC_HTML_VIEW));
    m_pHtmlView->m_pParentWnd = this;
    m_pHtmlView->Navigate(COM_CONTROL::GetMessagePageUrl());
    m_pHtmlView->show();

    // The clock is read once, so both dates come from the same moment. They match what the week
    // cell, selected above, would set.
    const QDateTime now = m_fnNow();
    m_pDateFrom->setDate(now.addSecs(-kWeekSeconds).date());
    m_pDateTo->setDate(now.date());

    // The open button shows only if the user's default archive exists or the registry value holds
    // some text. That text is only tested for being empty; the file to open still comes from the
    // dialog in OnOpenArchive.
    platform::CRegKey key;
    QString chatFile;
    const bool known = QFileInfo::exists(DefaultArchivePath())
                       || (key.Open(platform::RegRoot::CurrentUser, QLatin1String(kMessengerKey))
                           && key.QueryString(QLatin1String(kArchiveValue), chatFile) && !chatFile.isEmpty());
    m_pOpenButton->setVisible(known);

    m_pSearchButton->setText(Lang("SEARCHBUTTON"));
    m_staticDate.setText(Lang("SEARCHBUTTON"));
    SearchServer(g_MainData.m_strWebLoginKey);
    LayoutControls();
    return TRUE;
}

// --- period

bool CDlgChatHistory::IsLeapYear(int year)
{
    return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0);
}

// Takes months before January too, as PeriodFrom counts back over the new year: month 0 gives (-1
// + 12) % 12 = 11, December with 31 days, and month -1 gives November. The added 12 is needed
// because % keeps the sign of a negative number in C++.
int CDlgChatHistory::MonthLength(int month, bool leapYear)
{
    constexpr int kLengths[kMonthsInYear] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int index = ((month - 1) % kMonthsInYear + kMonthsInYear) % kMonthsInYear;
    return index == 1 && leapYear ? 29 : kLengths[index];
}

// Adds up the lengths of the current month and those before it, then goes back that many days.
// Three months from 15 May 2023 take 31 + 30 + 31 = 92 days and give 12 February. For an index out
// of range, from is left untouched.
BOOL CDlgChatHistory::PeriodFrom(int index, const QDateTime &now, QDateTime &from)
{
    if (index < PERIOD_WEEK || index >= PERIOD_COUNT)
        return FALSE;
    if (index == PERIOD_WEEK) {
        from = now.addSecs(-kWeekSeconds);
        return TRUE;
    }
    // One leap flag is enough while no cell goes back more than six months: from January the count
    // ends at August, so any February counted is in the current year. A twelve-month cell would
    // reach last year's February and need that year's flag.
    const bool leap = IsLeapYear(now.date().year());
    qint64 days = 0;
    for (int back = 0; back < kMonthsBack[index]; ++back)
        days += MonthLength(now.date().month() - back, leap);
    from = now.addSecs(-days * kDaySeconds);
    return TRUE;
}

// Only the cells and the two search controls start a search; changing a date by hand does not,
// because no signal of the date boxes is connected. Both dates are set before Search, which reads
// them.
void CDlgChatHistory::OnSelectChange(int index)
{
    const QDateTime now = m_fnNow();
    QDateTime from;
    if (!PeriodFrom(index, now, from))
        return;
    m_pDateFrom->setDate(from.date());
    m_pDateTo->setDate(now.date());
    Search();
}

// --- searching

void CDlgChatHistory::Search()
{
    // Once an archive is chosen, every later search goes to it, as nothing in this class empties
    // the path again. SearchArchive clears the list itself; for the server it is done below, so
    // that old rows do not stand beside the running search's notice.
    if (!m_strArchivePath.isEmpty()) {
        SearchArchive(m_pSearchEdit ? m_pSearchEdit->text() : QString());
        return;
    }
    ClearRows();
    SearchServer(g_MainData.m_strWebLoginKey);
}

// The items carry indexes into m_arrRows, so neither may be emptied without the other.
void CDlgChatHistory::ClearRows()
{
    m_listHistory.clear();
    m_arrRows.clear();
}

// The record index is kept in the first column's user data. Rows with no server record get -1:
// archive rows and the line that says there were more. The item has no owner until ListRows hands
// it to the list.
QTreeWidgetItem *CDlgChatHistory::MakeRow(const QStringList &columns, int record)
{
    auto *item = new QTreeWidgetItem(columns);
    item->setData(COL_CHATS, Qt::UserRole, record);
    return item;
}

// The extra line carries record -1, so for a server list RowRecord finds nothing for it and a
// click on it alone requests nothing. The items go in as one batch, and the list owns them from
// then on.
void CDlgChatHistory::ListRows(QList<QTreeWidgetItem *> items, bool more)
{
    if (more)
        items.append(MakeRow({QString(), Lang("HISTORY_MORE_ROWS"), QString(), QString()}, -1));
    m_listHistory.addTopLevelItems(items);
}

// Gives null for no item, for record -1 and for an index past the end. The pointer is into
// m_arrRows, so it holds only until the rows are next cleared or added to; ShowServerDetail copies
// what it needs before it starts a worker.
const HISTORYROW *CDlgChatHistory::RowRecord(const QTreeWidgetItem *item) const
{
    const int record = item ? item->data(COL_CHATS, Qt::UserRole).toInt() : -1;
    return record >= 0 && record < int(m_arrRows.size()) ? &m_arrRows[size_t(record)] : nullptr;
}

QString CDlgChatHistory::HistoryHost()
{
    return g_ServerInfo.HttpsHostOf(g_MainData.m_strDomain);
}

// Must be called on the window's thread, as the numbers and the pending count are plain integers
// touched only there. If request 1 is running when request 2 starts, nLatest becomes 2; the answer
// to 1 then fails the comparison and is dropped, but still lowers m_nPending. Setting the stop
// only ends the old work sooner, while the number decides what lands.
void CDlgChatHistory::RunOnWorker(CLane &lane, FnWork work)
{
    if (lane.pStop)
        lane.pStop->Set();
    lane.pStop = std::make_shared<CStop>();
    const int request = ++lane.nLatest;
    ++m_nPending;
    CLane *pLane = &lane;
    // The worker holds its own share of the stop, because the lane replaces or releases its share
    // while the work may still be using it. The lane itself is a member and outlives the workers,
    // since the destructor waits for them.
    m_pool.start([this, pLane, request, stop = lane.pStop, work = std::move(work)] {
        const std::function<void()> then = work(*stop);
        // Queued to this object, so the result is handled on the window's thread, where the
        // widgets and the counters may be touched.
        QMetaObject::invokeMethod(
            this,
            [this, pLane, request, then] {
                --m_nPending;
                if (request == pLane->nLatest && then)
                    then();
            },
            Qt::QueuedConnection);
    });
}

// Raising the number also drops answers whose work was already finished when the stop was set. The
// lanes stay usable: the next RunOnWorker finds no stop to set and makes a new one. m_nPending is
// left alone, as each stopped request still reports back and lowers it.
void CDlgChatHistory::StopAll()
{
    for (CLane *lane : {&m_search, &m_view}) {
        ++lane->nLatest; // whatever is on its way no longer lands
        if (lane->pStop)
            lane->pStop->Set();
        lane->pStop.reset();
    }
}

// Takes the next number of the view lane without starting a request there. If nLatest was 4, the
// search holds ticket 5; a row clicked meanwhile makes it 6, and the search's end sees that the
// view now belongs to that message and leaves it alone.
int CDlgChatHistory::BeginSearchNotice()
{
    // The notice is the view's newest content: a message on its way is dropped.
    if (m_view.pStop)
        m_view.pStop->Set();
    ShowNotice("HISTORY_SEARCHING");
    return ++m_view.nLatest;
}

void CDlgChatHistory::EndSearchNotice(int ticket)
{
    if (ticket == m_view.nLatest)
        SetMessageHtml(QString());
}

// Whatever the worker needs is read here and captured by value; the worker part touches no widget,
// and uses this only to pass it on to the function it returns.
void CDlgChatHistory::SearchServer(const QString &loginKey)
{
    const QString url =
        CHistoryServer::SearchUrl(HistoryHost(), g_MainData.m_MyInfo.m_strKey, m_pDateFrom->date(), m_pDateTo->date(),
                                  m_pSearchEdit ? m_pSearchEdit->text() : QString(), loginKey, m_strUserKeys);
    DebugTrace(CHistoryServer::TraceUrl(url));
    const QString ownKey = g_MainData.m_MyInfo.m_strKey;
    const int ticket = BeginSearchNotice();
    RunOnWorker(m_search, [this, url, ownKey, ticket](CStop &stop) -> std::function<void()> {
        QString body;
        QString error;
        bool cut = false;
        bool more = false;
        // Filled on the worker with a lookup that returns empty names; the real names are put in
        // when the result lands.
        QList<HISTORYROW> rows;
        BOOL ok = CHistoryServer::HttpGetText(url, body, error, &stop.http, &cut);
        // Names come from the user registry, which only this window's thread reads.
        if (ok
            && !CHistoryServer::ParseSearch(
                body, ownKey, [](const QString &) { return QString(); }, rows, &more)) {
            ok = FALSE;
            error = QStringLiteral("not XML");
        }
        // The date texts are made on the worker to spare the window's thread, and are matched to
        // the rows by index, so both lists must keep the same order and length.
        QStringList dates;
        dates.reserve(rows.size());
        for (const HISTORYROW &row : rows)
            dates.append(CHistoryServer::TimeText(row.timestamp, QLatin1String(kListDateFormat)));
        // A page that was cut and a parse that left rows out lead to the same closing line in the
        // list.
        return [this, ok, error, cut = cut || more, rows, dates, ownKey, ticket] {
            // A failed search leaves the list as it is, and tells of the failure only while the
            // view still shows this search's notice.
            if (!ok) {
                if (ticket == m_view.nLatest)
                    ShowError("HISTORY_SEARCH_FAIL", error);
                return;
            }
            ClearRows();
            m_arrRows.reserve(size_t(rows.size()));
            QList<QTreeWidgetItem *> items;
            items.reserve(rows.size());
            // The rows of one room name the same members: each room's names are looked up once.
            QHash<QString, QString> participants;
            for (qsizetype i = 0; i < rows.size(); ++i) {
                // A copy, because the captured rows are constant. The record stored in m_arrRows
                // gets the names, and its index there, size - 1 after the push, goes into the
                // item.
                HISTORYROW row = rows.at(i);
                auto known = participants.constFind(row.roomone);
                if (known == participants.constEnd())
                    known =
                        participants.insert(row.roomone, CHistoryServer::Participants(row.roomone, ownKey, NameOfUser));
                row.participants = known.value();
                m_arrRows.push_back(row);
                items.append(MakeRow({row.participants, row.text, dates.at(i), QLatin1String(CHistoryServer::kMarker)},
                                     int(m_arrRows.size()) - 1));
            }
            ListRows(items, cut);
            // An empty result that was cut still lists the line saying there were more, so it does
            // not count as no result.
            if (rows.isEmpty() && !cut && ticket == m_view.nLatest)
                ShowNotice("HISTORY_NO_RESULT"); // an empty list alone reads as a search still running
            else
                EndSearchNotice(ticket);
        };
    });
}

// Page, list and notice are set up before the worker starts, and the page comes first because the
// notice is written into its body. The path, the dates and the timeout are copied, so later
// changes in the window do not affect a running read.
void CDlgChatHistory::SearchArchive(const QString &keyword)
{
    m_pHtmlView->Navigate(COM_CONTROL::GetMessagePageUrl());
    m_pHtmlView->show();
    ClearRows();
    const int ticket = BeginSearchNotice();
    const QString path = m_strArchivePath;
    const QDate from = m_pDateFrom->date();
    const QDate to = m_pDateTo->date();
    const int busyMs = m_nArchiveBusyTimeoutMs;
    RunOnWorker(m_search, [this, path, from, to, keyword, ticket, busyMs](CStop &stop) -> std::function<void()> {
        QList<ARCHIVEROW> rows;
        QString error;
        ARCHIVEREAD read{&stop.flag, busyMs};
        bool more = false;
        CArchiveReader::Search(path, from, to, keyword, rows, error, &read, &more);
        const ArchiveResult result = read.result;
        return [this, rows, error, result, more, ticket] {
            ClearRows();
            QList<QTreeWidgetItem *> items;
            items.reserve(rows.size());
            // Archive rows carry no record; a click finds the message by the text of the date
            // column instead.
            for (const ARCHIVEROW &row : rows)
                items.append(MakeRow({row.participants, row.summary, row.date, row.marker}, -1));
            ListRows(items, more);
            // The rows are listed even if a message was opened meanwhile; only the notices are
            // held back, so that they do not replace that message.
            if (ticket != m_view.nLatest)
                return;
            if (result == ArchiveResult::Busy)
                ShowNotice("HISTORY_ARCHIVE_BUSY");
            else if (result != ArchiveResult::Ok)
                ShowError("HISTORY_ARCHIVE_FAIL", error);
            else if (rows.isEmpty())
                ShowNotice("HISTORY_NO_RESULT"); // an empty list alone reads as a search still running
            else
                EndSearchNotice(ticket);
        };
    });
}

// With rows 2, 5 and 9 selected, a click on 9 shows row 2. If nothing is selected, or the first
// one has no record, the view keeps what it shows.
void CDlgChatHistory::ShowServerDetail(const QString &loginKey)
{
    const QList<QTreeWidgetItem *> selected = m_listHistory.selectedItems();
    // The first selected row in list order, whichever row was clicked.
    QTreeWidgetItem *first = nullptr;
    for (QTreeWidgetItem *item : selected) {
        if (!first || m_listHistory.indexOfTopLevelItem(item) < m_listHistory.indexOfTopLevelItem(first))
            first = item;
    }
    const HISTORYROW *row = RowRecord(first);
    if (!row)
        return;
    const QString url = CHistoryServer::DetailUrl(HistoryHost(), row->uuid, loginKey);
    DebugTrace(CHistoryServer::TraceUrl(url));
    RunOnWorker(m_view, [this, url](CStop &stop) -> std::function<void()> {
        QString body;
        QString error;
        QString text;
        BOOL ok = CHistoryServer::HttpGetText(url, body, error, &stop.http);
        if (ok && !CHistoryServer::DetailText(body, text)) {
            ok = FALSE;
            error = QStringLiteral("not XML");
        }
        return [this, ok, error, text] {
            if (!ok)
                return ShowError("HISTORY_SEARCH_FAIL", error);
            ShowMessageText(text);
        };
    });
}

// The source is told by the archive path, not by the row. That holds because choosing an archive
// clears the server rows at once and overtakes any server search still running.
void CDlgChatHistory::OnListClick(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const QString marker = item->text(COL_MARKER);
    const QString date = item->text(COL_DATE);
    if (m_strArchivePath.isEmpty())
        ShowServerDetail(g_MainData.m_strWebLoginKey);
    else if (marker == QLatin1String(CArchiveReader::kMarker))
        ShowArchiveMessage(date);
}

// The date text is the key for the lookup, so the list must show it just as CArchiveReader
// returned it; reformatting that column would break the detail view.
void CDlgChatHistory::ShowArchiveMessage(const QString &dateText)
{
    const QString path = m_strArchivePath;
    const int busyMs = m_nArchiveBusyTimeoutMs;
    RunOnWorker(m_view, [this, path, dateText, busyMs](CStop &stop) -> std::function<void()> {
        QString text;
        QString error;
        ARCHIVEREAD read{&stop.flag, busyMs};
        CArchiveReader::ReadMessage(path, dateText, text, error, &read);
        const ArchiveResult result = read.result;
        return [this, text, error, result] {
            if (result == ArchiveResult::Busy)
                return ShowNotice("HISTORY_ARCHIVE_BUSY");
            if (result != ArchiveResult::Ok)
                return ShowError("HISTORY_ARCHIVE_FAIL", error);
            ShowMessageText(text);
        };
    });
}

// The text is cut before it is escaped: the limits then count the message's own characters, and
// the cut cannot fall inside an entity such as &amp;. Of 20,000 letters at most 16,384 are shown,
// with the note below. The long-run test looks only at the part shown, so a long run beyond the
// cut does not change the wrapping.
QString CDlgChatHistory::MessagePage(const QString &text, const QString &cutNote, bool *wrapAnywhere)
{
    bool cut = false;
    const QString shown = COM_CONTROL::OutsideTextStart(text, kMaxShownUnits, kMaxShownLines, &cut);
    if (wrapAnywhere)
        *wrapAnywhere = COM_CONTROL::HasLongUnbreakableRun(shown, kMaxWordWrapRunUnits);
    // The text was written by other users: their markup is shown, never applied.
    QString page = QLatin1String(kTextHead) + shown.toHtmlEscaped() + QLatin1String(kParagraphTail);
    if (cut)
        page += QLatin1String(kNoteHead) + cutNote.toHtmlEscaped() + QLatin1String(kParagraphTail);
    return page;
}

void CDlgChatHistory::ShowMessageText(const QString &text)
{
    bool wrapAnywhere = false;
    const QString page = MessagePage(text, Lang("BIGMESSAGE_CUT"), &wrapAnywhere);
    SetMessageHtml(page, wrapAnywhere);
}

// The wrap mode is set before the text, so that a long run is never laid out at word breaks first.
// Notices use the default, which undoes the wrapping a long-run message left behind.
void CDlgChatHistory::SetMessageHtml(const QString &html, bool wrapAnywhere)
{
    m_pHtmlView->setWordWrapMode(wrapAnywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    m_pHtmlView->doc.GetBody().SetInnerHtml(html);
}

// Failures are told in the message view, so that they never pass for an
// empty result.
void CDlgChatHistory::ShowError(const char *key, const QString &reason)
{
    DebugTrace(QStringLiteral("[CDlgChatHistory] ") + QLatin1String(key) + QStringLiteral(": ") + reason);
    ShowNotice(key);
}

void CDlgChatHistory::ShowNotice(const char *key)
{
    SetMessageHtml(QStringLiteral("<P><font style='FONT-SIZE: 12px;' >") + Lang(key).toHtmlEscaped()
                   + QStringLiteral(" </font></P>"));
}

// An empty path means that no file was chosen, and the window stays with its current source.
// Otherwise the window turns to the archive for good, and searches it with the present keyword and
// dates.
void CDlgChatHistory::OnOpenArchive()
{
    const QString path = GetChatDialogs()->ChooseOpenFile(
        platform::GetDocumentsFolder() + QLatin1String(kArchiveFolder), QLatin1String(kArchiveFilter), this);
    if (path.isEmpty())
        return;
    m_strArchivePath = path;
    SearchArchive(m_pSearchEdit ? m_pSearchEdit->text() : QString());
}

// The file name is the user id, an @ and the user's own domain, with the .dat extension.
// OnInitDialog only checks whether this file exists; it is not opened from here.
QString CDlgChatHistory::DefaultArchivePath()
{
    return platform::GetDocumentsFolder() + QLatin1String(kArchiveFolder) + g_MainData.m_strUserId + u'@'
           + g_MainData.m_MyInfo.m_strDomain + QLatin1String(kArchiveExtension);
}

// --- layout, painting, keys

void CDlgChatHistory::LayoutControls()
{
    if (!m_pHtmlView)
        return;
    const QRect client = ClientRect();
    const int top = m_listHistory.geometry().top();
    const int bottom = m_listHistory.geometry().bottom() + 1;
    m_listHistory.setGeometry(kSideMargin, top, client.width() - 2 * kSideMargin, bottom - top);
    m_pHtmlView->setGeometry(kSideMargin, bottom + kGap, client.width() - 2 * kSideMargin,
                             client.height() - bottom - 2 * kGap);
}

// Closing hides this window: what it was still reading is stopped and dropped.
// A minimised window (a hide the system sends) keeps its requests.
void CDlgChatHistory::hideEvent(QHideEvent *event)
{
    if (!event->spontaneous())
        StopAll();
    CQevDialog::hideEvent(event);
}

void CDlgChatHistory::resizeEvent(QResizeEvent *event)
{
    CQevDialog::resizeEvent(event);
    LayoutControls();
}

void CDlgChatHistory::OnPaint(QPainter &dc)
{
    // The fill covers the whole client area, so it must come before the two frames.
    dc.fillRect(ClientRect(), QColor::fromRgba(kBackground));
    dc.setPen(QPen(QColor::fromRgba(kFrameLine), 1));
    dc.setBrush(Qt::NoBrush);
    dc.drawRect(FrameAround(&m_listHistory));
    if (m_pHtmlView)
        dc.drawRect(FrameAround(m_pHtmlView));
}

void CDlgChatHistory::keyPressEvent(QKeyEvent *event)
{
    // Return and the keypad's Enter are separate keys in Qt, so both are listed. These two and
    // Escape end here and do not reach the base class.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        Search();
        event->accept();
        return;
    case Qt::Key_Escape:
        event->accept(); // the window stays open
        return;
    default:
        CQevDialog::keyPressEvent(event);
    }
}

} // namespace DLG_UI
