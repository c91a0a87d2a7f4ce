// The archive browser: lists past messages of a period that contain a
// keyword, from the groupware server's history or, once the user has chosen
// an archive file, from that local SQLite archive; a click shows the message
// below the list. Server requests and archive reads run on worker threads; the
// newest search and the newest message request win, older answers are dropped,
// and an archive read that a newer one or the window's closing overtook is stopped.
// What comes from outside is bounded where the window shows it: the list takes
// a bounded number of rows at once, the message view a bounded start of a text.
#pragma once

#include "chat/HistoryServer.h"
#include "controls/QevDialog.h"
#include "controls/SelectButton.h"
#include "controls/SkinListCtrl.h"
#include "controls/StaticEx.h"
#include "platform/HttpClient.h"

#include <QDateTime>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QDateEdit;
class QPushButton;
class QTreeWidgetItem;

namespace COM_CONTROL {
class CQHtmlView;
class CVEdit;
} // namespace COM_CONTROL

namespace DLG_UI {

class CDlgChatHistory : public CQevDialog
{
    Q_OBJECT
public:
    enum : UINT { IDD = 153 };
    enum {
        IDC_EDIT_SEARCH = 1037,
        IDC_LIST_HISTORY = 1038,
        IDC_DATE_FROM = 1039,
        IDC_DATE_TO = 1040,
        IDC_STATIC_DATE = 1042,
        IDC_STATIC_TILDE = 1043,
        IDC_PERIOD = 1045,
        IDC_HTML_VIEW = 809,
        IDC_BUTTON_OPEN = 33130,
        IDC_BUTTON_SEARCH = 33131,
    };
    // List columns.
    enum { COL_CHATS, COL_TITLE, COL_DATE, COL_MARKER };
    // The period cells.
    enum { PERIOD_WEEK, PERIOD_MONTH, PERIOD_3MONTH, PERIOD_6MONTH, PERIOD_COUNT };

    using FnNow = std::function<QDateTime()>;

    // What the message view shows of a message: the view lays the text out
    // at once on the user-interface thread, and a stored message may be
    // megabytes. Within these a page takes some tens of milliseconds.
    // Characters shown, in UTF-16 units: 16,384 of short words are laid out
    // in some 30 ms at the view's width (a megabyte held the window for minutes).
    static constexpr qsizetype kMaxShownUnits = 16 * 1024;
    // Line ends shown: each begins a paragraph of its own, some 20
    // microseconds of the layout (600,000 held the window for minutes).
    static constexpr int kMaxShownLines = 1000;
    // Longest run without a place to break a line that the view wraps at
    // words: it looks over the rest of a run for every line of it (262,144
    // characters took 10 s, broken anywhere 0.2 s). A text with a longer run
    // wraps anywhere.
    static constexpr qsizetype kMaxWordWrapRunUnits = 1024;

    explicit CDlgChatHistory(QWidget *pParent = nullptr);
    // Stops the running requests and waits for their workers.
    ~CDlgChatHistory() override;

    BOOL OnInitDialog() override;

    // The first day a period cell reaches back to from now; FALSE for an
    // index that is no cell (nothing changes then).
    static BOOL PeriodFrom(int index, const QDateTime &now, QDateTime &from);
    // Days of a month (1 to 12) in a year of that leap kind.
    static int MonthLength(int month, bool leapYear);
    static bool IsLeapYear(int year);

    // The one search entry point (period cell, search button, Enter).
    void Search();
    void SearchServer(const QString &loginKey);
    void SearchArchive(const QString &keyword);
    void ShowServerDetail(const QString &loginKey);
    void OnSelectChange(int index);
    void OnOpenArchive();
    void OnListClick(QTreeWidgetItem *item);
    void LayoutControls();

    // The message view's page for a text: its start within the bounds above,
    // escaped, its blanks and line ends as written; under a cut text a grey
    // line with cutNote. *wrapAnywhere (optional) tells that a run in it is
    // too long to wrap at words.
    static QString MessagePage(const QString &text, const QString &cutNote, bool *wrapAnywhere = nullptr);

    // Where the open button looks for the default archive.
    static QString DefaultArchivePath();
    // The host of the history pages: the messenger server's name, on the
    // installation's HTTPS web port when one is set.
    static QString HistoryHost();

    // Read by tests and the owner.
    COM_CONTROL::CVEdit *m_pSearchEdit = nullptr;
    COM_CONTROL::CQHtmlView *m_pHtmlView = nullptr;
    QString m_strNames;
    QString m_strUserKeys;
    QString m_strArchivePath;
    COM_CONTROL::CSkinListCtrl m_listHistory;
    COM_CONTROL::CStaticEx m_staticDate;
    COM_CONTROL::CStaticEx m_staticTilde;
    COM_CONTROL::CSelectButton m_btnPeriod;
    QDateEdit *m_pDateFrom;
    QDateEdit *m_pDateTo;
    QPushButton *m_pOpenButton;
    QPushButton *m_pSearchButton;
    // The current time; a test sets a fixed clock before the window is shown.
    FnNow m_fnNow;
    // How long an archive read waits for the writer's lock before it says the archive is busy.
    int m_nArchiveBusyTimeoutMs;
    // Requests in flight (server pages and archive reads).
    int PendingRequests() const { return m_nPending; }
    const HISTORYROW *RowRecord(const QTreeWidgetItem *item) const;

protected:
    void OnPaint(QPainter &dc) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // What stops one request: its archive read and its page fetch.
    struct CStop
    {
        std::atomic<bool> flag{false};
        platform::CHttpCancel http;
        void Set()
        {
            flag.store(true);
            http.Cancel();
        }
    };
    // One kind of request (searches, or what the message view shows): only its
    // newest request may land, and starting one stops the one before.
    struct CLane
    {
        int nLatest = 0;
        std::shared_ptr<CStop> pStop;
    };
    // Work for a worker thread: given the request's stop, it returns what the
    // user-interface thread then does with the result.
    using FnWork = std::function<std::function<void()>(CStop &stop)>;

    void CreateControls();
    void ClearRows();
    static QTreeWidgetItem *MakeRow(const QStringList &columns, int record);
    // Lists the rows at once, with the line that says there were more.
    void ListRows(QList<QTreeWidgetItem *> items, bool more);
    void ShowArchiveMessage(const QString &dateText);
    void ShowError(const char *key, const QString &reason);
    void ShowNotice(const char *key);
    void ShowMessageText(const QString &text);
    void SetMessageHtml(const QString &html, bool wrapAnywhere = false);
    // Starts a request of that lane on a worker; what the work returns runs
    // on this thread unless a newer request of the lane was started meanwhile.
    void RunOnWorker(CLane &lane, FnWork work);
    // Marks a search as running in the message view, which its end then clears.
    int BeginSearchNotice();
    void EndSearchNotice(int ticket);
    void StopAll();

    std::vector<HISTORYROW> m_arrRows; // the server rows' records, by row
    QThreadPool m_pool;
    CLane m_search; // server and archive searches
    CLane m_view;   // server details and archived messages: the newest one shows
    int m_nPending = 0;
};

} // namespace DLG_UI
