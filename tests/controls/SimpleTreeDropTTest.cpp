// The shared drop target: which drops are people, which are files and which
// are nothing, what its window is sent, and the scrolling near the edges.
#include "controls/SimpleTreeDropT.h"
#include "MessageRecorder.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListWidget>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace COM_CONTROL;

namespace {

const QString kOwnFormat = QLatin1String(kFavSetFavFormat);

// Data with these formats, and a local file or a web address as its URL.
std::unique_ptr<QMimeData> Make(const QStringList &names, const char *url = nullptr)
{
    auto data = std::make_unique<QMimeData>();
    // The length 8 takes in the closing zero byte after the seven letters. The tests tell data
    // apart by its formats, so the same bytes serve for each.
    for (const QString &name : names)
        data->setData(name, QByteArray("kestrun", 8));
    // fromUserInput makes a file URL of an absolute path and keeps an https address as a web one,
    // which is the difference the file rows depend on.
    if (url)
        data->setUrls({QUrl::fromUserInput(QLatin1String(url))});
    return data;
}

constexpr char kLocalFile[] = "/tmp/a.txt";

TEST(SimpleTreeDropT, TellsPeopleFromFilesAndFromEverythingElse)
{
    struct Case
    {
        const char *what;
        QStringList formats;
        const char *url;
        DROPKIND kind;
    };
    const QString main = QLatin1String(kMainTreeFormat);
    // The rows with main plus text or a picture show that one such format turns a people drop into
    // nothing, and a local file wins even over two people formats. Of the two editor formats only
    // the one passed to Classify as the target's own counts.
    const Case cases[] = {
        {"main panel tree", {main}, nullptr, DROPKIND::DROP_USERS},
        {"chat window format", {QLatin1String(kChatDropFormat)}, nullptr, DROPKIND::DROP_USERS},
        {"memo window format", {QLatin1String(kMemoWriteFormat)}, nullptr, DROPKIND::DROP_USERS},
        {"private format", {QLatin1String(kPrivateDragFormat)}, nullptr, DROPKIND::DROP_USERS},
        {"the target's own", {kOwnFormat}, nullptr, DROPKIND::DROP_USERS},
        {"another editor tree", {QLatin1String(kFavSetOrgFormat)}, nullptr, DROPKIND::DROP_NONE},
        {"text of another program", {main, QStringLiteral("text/plain")}, nullptr, DROPKIND::DROP_NONE},
        {"a picture", {main, QStringLiteral("image/png")}, nullptr, DROPKIND::DROP_NONE},
        {"files come first", {main, QLatin1String(kPrivateDragFormat)}, kLocalFile, DROPKIND::DROP_FILES},
        {"a web link is no file", {}, "https://example.com/a.txt", DROPKIND::DROP_NONE},
        {"nothing", {}, nullptr, DROPKIND::DROP_NONE},
    };
    // The data made here lives until the end of the whole statement, so the reference stays valid
    // during the call.
    for (const Case &c : cases)
        EXPECT_EQ(CSimpleTreeDropT::Classify(*Make(c.formats, c.url), kOwnFormat), c.kind) << c.what;
}

// As the desktop delivers a drop: entered, maybe moved over, then dropped.
bool Deliver(QWidget *target, const QMimeData &data, Qt::KeyboardModifiers enter, bool moveOver)
{
    const QPoint at(12, 7);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    // Only the enter event carries the caller's modifiers; the move and the drop have none. A
    // refused drop thus shows that the target kept its decision from the enter.
    QDragEnterEvent entered(at, actions, &data, Qt::LeftButton, enter);
    // sendEvent returns after the event is handled, so events on the stack that point to the
    // caller's data are enough.
    QCoreApplication::sendEvent(target, &entered);
    if (moveOver) {
        QDragMoveEvent moved(at, actions, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &moved);
    }
    QDropEvent dropped(QPointF(at), actions, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &dropped);
    return dropped.isAccepted();
}

TEST(SimpleTreeDropT, SendsItsWindowOnlyCopyDrops)
{
    kctest::CMessageRecorder window;
    window.resize(200, 100);
    CSimpleTreeDropT target(&window);
    target.SetFormat(kOwnFormat);
    ASSERT_TRUE(target.Register(&window));
    EXPECT_TRUE(window.acceptDrops());
    // Kept in variables because the recorded messages carry the address of the data, which is
    // compared below.
    const auto people = Make({kOwnFormat});
    const auto files = Make({}, kLocalFile);

    // Shift as the drag came in asks to move: nothing, until a move over
    // the window makes it a copy again.
    EXPECT_FALSE(Deliver(&window, *people, Qt::ShiftModifier, false));
    EXPECT_TRUE(window.m_records.empty());
    // The move without Shift replaces the decision made at the enter, so this drop is taken as a
    // copy and gives the first record.
    EXPECT_TRUE(Deliver(&window, *people, Qt::ShiftModifier, true));
    EXPECT_TRUE(Deliver(&window, *files, Qt::NoModifier, false));
    EXPECT_FALSE(Deliver(&window, *Make({QStringLiteral("text/plain")}), Qt::NoModifier, false));

    // Four drops, two messages: the one held with Shift and the plain text sent nothing.
    ASSERT_EQ(window.m_records.size(), 2u);
    EXPECT_EQ(window.m_records[0].msg, UWM_DROP_USERS);
    EXPECT_EQ(window.m_records[0].wParam, reinterpret_cast<WPARAM>(people.get()));
    // The cast to the base comes first because a base class pointer can have another address than
    // the window object itself; the number must be made from the same pointer type as the sent
    // one.
    EXPECT_EQ(window.m_records[0].lParam, reinterpret_cast<LPARAM>(static_cast<platform::MessageTarget *>(&window)));
    EXPECT_EQ(window.m_records[1].msg, UWM_DROP_FILES);
    EXPECT_EQ(window.m_records[1].wParam, reinterpret_cast<WPARAM>(files.get()));
    EXPECT_EQ(target.GetDropPoint(), QPoint(12, 7));

    target.Revoke();
    EXPECT_FALSE(window.acceptDrops());
    // The result does not matter here; the unchanged record count shows that a revoked target
    // sends nothing.
    Deliver(&window, *people, Qt::NoModifier, false);
    EXPECT_EQ(window.m_records.size(), 2u);
}

TEST(SimpleTreeDropT, DraggingNearAnEdgeScrollsOneLine)
{
    kctest::CMessageRecorder window;
    QListWidget list(&window);
    for (int i = 0; i < 100; ++i)
        list.addItem(QStringLiteral("row %1").arg(i));
    list.resize(150, 200);
    window.show();
    // Lays the rows out at once, so the scroll bar has its range before the checks. With a maximum
    // of 0 no drag could scroll.
    list.doItemsLayout();
    ASSERT_GT(list.verticalScrollBar()->maximum(), 0);
    CSimpleTreeDropT target(&window);
    // The messages' window and the widget dropped on may differ: here the target is made for the
    // parent but watches the list.
    ASSERT_TRUE(target.Register(&list));
    // A scroll area gets its drag events through the viewport, so the events are sent there and
    // the heights are taken from it.
    QWidget *viewport = list.viewport();
    const auto people = Make({QLatin1String(kMainTreeFormat)});
    const auto moveTo = [&](QPoint at) {
        QDragMoveEvent moved(at, Qt::CopyAction, people.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &moved);
        // The scroll position after the move, so that each call can be compared with the one
        // before.
        return list.verticalScrollBar()->value();
    };
    const int middle = viewport->height() / 2;
    // A drag begins with an enter event. The middle is away from both edges, so the first move
    // there must not scroll.
    QDragEnterEvent entered(QPoint(50, middle), Qt::CopyAction, people.get(), Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &entered);
    EXPECT_EQ(moveTo(QPoint(50, middle)), 0);
    const int down = moveTo(QPoint(50, viewport->height() - 3));
    EXPECT_GT(down, 0);
    // A second move at the same point scrolls again by exactly one step, so the pointer need not
    // change place.
    EXPECT_EQ(moveTo(QPoint(50, viewport->height() - 3)), down + list.verticalScrollBar()->singleStep());
    // Near the top the list goes back one step, from down plus a step to down.
    EXPECT_EQ(moveTo(QPoint(50, 2)), down);
}

} // namespace
