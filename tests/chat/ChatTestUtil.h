// Helpers shared by the transcript tests: items, a measurer with fixed glyph
// sizes, a host and a chat window that record what the transcript asks of
// them, language texts, settings and transfers the tests control.
#pragma once

#include "chat/ChatItem.h"
#include "chat/ChatPainter.h"
#include "chat/ChatViewModel.h"
#include "controls/ControlTexts.h"
#include "controls/FileTrancProgress.h"
#include "core/MainData.h"
#include "core/ServerInfo.h"
#include "platform/Message.h"
#include "protocol/RequestsOut.h"

#include <QHash>
#include <QImage>
#include <QWidget>

#include <cmath>
#include <memory>
#include <vector>

namespace kctest {

using COM_CONTROL::CHATITEM;

// Every character 7 wide, every line 16 high; lines wrap at the width.
class CFixedMeasurer : public COM_CONTROL::ITextMeasurer
{
public:
    static constexpr qreal kCharWidth = 7;
    static constexpr qreal kLineHeight = 16;

    QRectF Measure(const QString &text, const QString &, int, qreal width, bool *wrapped) override
    {
        ++m_nCalls;
        if (wrapped)
            *wrapped = false;
        if (text.isEmpty())
            return {};
        const QStringList paragraphs = text.split(u'\n');
        qreal widest = 0;
        int lines = 0;
        for (const QString &paragraph : paragraphs) {
            const qreal natural = paragraph.size() * kCharWidth;
            const int need = width > 0 ? qMax(1, int(std::ceil(natural / width))) : 1;
            lines += need;
            widest = qMax(widest, width > 0 ? qMin(natural, width) : natural);
        }
        if (wrapped)
            *wrapped = lines > paragraphs.size();
        return QRectF(0, 0, widest, lines * kLineHeight + m_extraHeight);
    }

    int m_nCalls = 0;
    qreal m_extraHeight = 0; // added to every height (fractions test truncation)
};

// Records what the model asks of its window.
class CRecordingHost : public COM_CONTROL::IChatViewHost
{
public:
    void Invalidate(BOOL erase) override { (erase ? m_nErases : m_nInvalidates)++; }
    void OnScrollChanged() override { ++m_nScrollChanges; }
    void OnAckDeadlineChanged() override { ++m_nDeadlineChanges; }
    void OnLayoutPending() override { ++m_nLayoutPending; }
    void ShowLastMessage(const CHATITEM &item) override { m_strShown = item.mText; }
    void ClearLastMessage() override
    {
        ++m_nCleared;
        m_strShown.clear();
    }
    void OnNewerWanted() override { ++m_nNewerWanted; }

    int m_nInvalidates = 0;
    int m_nErases = 0;
    int m_nScrollChanges = 0;
    int m_nDeadlineChanges = 0;
    int m_nLayoutPending = 0;
    int m_nCleared = 0;
    int m_nNewerWanted = 0;
    QString m_strShown;
};

// A transfer whose bar position and percentage the test sets.
class CFakeTransfer : public COM_CONTROL::CFileTrancProgress
{
public:
    explicit CFakeTransfer(int pos = 0, int ended = 0)
    {
        m_nPos = pos;
        m_bEnded = ended;
        m_dPercent = pos / 100.0;
    }
    int GetPos() const override { return m_nPos; }
    int m_nPos = 0;
};

inline std::unique_ptr<CHATITEM> MakeItem(int kind, const QString &text, const QString &number = QStringLiteral("0"),
                                          const QString &userKey = QString())
{
    auto item = std::make_unique<CHATITEM>();
    item->mKind = kind;
    item->mText = text;
    item->mNumber = number.isEmpty() ? ChatNumber() : ChatNumber(number.toInt());
    item->mUserKey = userKey;
    item->mName = userKey.isEmpty() ? QString() : QStringLiteral("Name ") + userKey;
    return item;
}

inline std::unique_ptr<CHATITEM> MakeFileItem(int kind, int isImage,
                                              COM_CONTROL::CFileTrancProgress *transfer = nullptr)
{
    std::unique_ptr<CHATITEM> item = MakeItem(kind, QString());
    item->mFileInfo = std::make_unique<COM_CONTROL::FILEINFO>();
    item->mFileInfo->mIsImage = isImage;
    item->mFileInfo->mTransfer = transfer;
    return item;
}

// A model on the fixed measurer, sized, with a recording host.
struct CModelRig
{
    explicit CModelRig(int width = 605, int height = 400)
        : measurer(new CFixedMeasurer), model(std::unique_ptr<COM_CONTROL::ITextMeasurer>(measurer))
    {
        model.SetHost(&host);
        model.SetClock([this] { return now; });
        model.OnSize(width, height);
    }
    // The item as the model holds it (null when refused).
    CHATITEM *Add(std::unique_ptr<CHATITEM> item, int page = -1, int scroll = 0)
    {
        return model.AddItem(std::move(item), page, scroll);
    }
    QStringList Texts() const
    {
        QStringList texts;
        for (int i = 0; i < model.GetItemCount(); ++i)
            texts << model.GetItem(i)->mText;
        return texts;
    }

    CFixedMeasurer *measurer; // owned by the model
    CRecordingHost host;
    COM_CONTROL::CChatViewModel model;
    qint64 now = 1000;
};

// Sets the server's chat-sort switch for one test.
class CChatSort
{
public:
    explicit CChatSort(int value) : m_nOld(g_ServerInfo.m_nChatRoomSort) { g_ServerInfo.m_nChatRoomSort = value; }
    ~CChatSort() { g_ServerInfo.m_nChatRoomSort = m_nOld; }

private:
    int m_nOld;
};

// The application data for one test (settings such as TALKUSERCOPY).
class CAppData
{
public:
    CAppData()
    {
        CMainData::Destroy();
        CMainData::Create();
        ForgetRequestsOut(); // none of an earlier test's requests is answered here
    }
    ~CAppData() { CMainData::Destroy(); }
};

// The language texts the transcript draws and shows.
class CChatTexts
{
public:
    CChatTexts()
    {
        const QHash<QString, QString> texts = {{"BIGMESSAGEVIEW", "Show all"},
                                               {"MENU_CUT", "Cut"},
                                               {"MENU_COPY", "Copy"},
                                               {"MENU_ATTACH", "Paste"},
                                               {"MENU_DEL", "Delete"}};
        COM_CONTROL::SetControlLangTextSource([texts](const QString &key) { return texts.value(key); });
    }
    ~CChatTexts() { COM_CONTROL::SetControlLangTextSource(nullptr); }
};

// A chat window stand-in that records the messages its transcript posts.
class CMessageSink : public QWidget, public platform::MessageTarget
{
public:
    struct CPosted
    {
        UINT msg;
        WPARAM wParam;
        LPARAM lParam;
        int code;                       // LINK code for clicks
        QString text;                   // LINK text for clicks
        COM_CONTROL::ChatItemId itemId; // the item a click or double click names
    };

    CMessageSink() : platform::MessageTarget(this) {}

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        CPosted posted{msg, wParam, lParam, 0, QString(), 0};
        if (msg == COM_CONTROL::UWM_CHATITEM_CLICK) {
            const auto *link = reinterpret_cast<const COM_CONTROL::LINK *>(wParam);
            posted.code = link->code;
            posted.text = link->text;
            posted.itemId = link->itemId;
        } else if (msg == COM_CONTROL::UWM_CHATITEM_DBLCLK) {
            posted.itemId = reinterpret_cast<const COM_CONTROL::FILEINFOBOX *>(wParam)->itemId;
        }
        m_posted.push_back(posted);
        return 0;
    }

    int Count(UINT msg) const
    {
        int n = 0;
        for (const CPosted &p : m_posted)
            n += p.msg == msg;
        return n;
    }

    std::vector<CPosted> m_posted;
};

// Pixels of a picture that are not (nearly) white.
inline int InkCount(const QImage &image, const QRect &area, int limit = 240)
{
    int count = 0;
    const QRect box = area.intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() < limit || c.green() < limit || c.blue() < limit;
        }
    return count;
}

// Pixels close to a colour.
inline int ColourCount(const QImage &image, const QRect &area, QRgb colour, int tolerance = 24)
{
    int count = 0;
    const QRect box = area.intersected(image.rect());
    const QColor want = QColor::fromRgb(colour);
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += std::abs(c.red() - want.red()) <= tolerance && std::abs(c.green() - want.green()) <= tolerance
                     && std::abs(c.blue() - want.blue()) <= tolerance;
        }
    return count;
}

} // namespace kctest
