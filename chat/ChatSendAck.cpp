/*
 * Prepares the texts that go out with a message and ties the server's echo to the item waiting for
 * it. FindSentItem locates that item by client key, and ApplyConfirmation then copies the echo's
 * fields into it. The remaining functions are plain conversions that keep no state.
 */
#include "chat/ChatSendAck.h"

#include "chat/ChatViewDefs.h"
#include "chat/ChatViewModel.h"
#include "core/DebugTrace.h"
#include "core/StringUtil.h"
#include "protocol/XmlWork.h"

#include <QDateTime>

namespace DLG_UI {

namespace {

constexpr char kColorPrefix[] = "RGB(";
constexpr char kColorSuffix[] = ")";
constexpr char kMillisecondsSuffix[] = "000";
constexpr char kSentTimeFormat[] = "MM-dd HH:mm";
// The window keeps its numbers in pages of 20: the last page starts 19 below
// its last number once there are more than 20.
constexpr int kNumberPage = 20;
constexpr int kNumberPageSpan = 19;
constexpr qint64 kMillisecondsPerSecond = 1000;

} // namespace

QString ClientKeyText(int sentCount)
{
    return QLatin1String(kClientKeyPrefix) + QString::number(sentCount);
}

QString ClientSendTimeText(qint64 secondsSinceEpoch)
{
    // The suffix turns seconds into milliseconds as text: 1700000000 becomes 1700000000000.
    return QString::number(quint64(secondsSinceEpoch)) + QLatin1String(kMillisecondsSuffix);
}

QString QuickTextHtml(const QString &text)
{
    // Escaping comes first; done after the replacement it would turn the inserted <br> into
    // visible text.
    QString body = text.toHtmlEscaped();
    body.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QLatin1String("<p>") + body + QLatin1String("</p>");
}

QString ChatFontColorText(BYTE red, BYTE green, BYTE blue)
{
    return QStringLiteral("RGB(%1,%2,%3)").arg(red).arg(green).arg(blue);
}

void ParseChatFontColor(const QString &text, BYTE rgb[3])
{
    QString inner = text;
    // "RGB(10,20,30)" is cut down to "10,20,30" before the tokens, counted from 1, are read. The
    // cast keeps the low eight bits, so 300 would end up as 44.
    inner.remove(QLatin1String(kColorPrefix)).remove(QLatin1String(kColorSuffix));
    const QString comma = QStringLiteral(",");
    for (int i = 0; i < 3; ++i)
        rgb[i] = BYTE(StrToInt(GetToken(inner, i + 1, comma)));
}

COM_CONTROL::CHATITEM *FindSentItem(const COM_CONTROL::CChatViewModel &model, int clientKey, const QString &ownKey)
{
    // Items without a client key hold 0, so a search for 0 would hit the first of those.
    if (clientKey == 0)
        return nullptr;
    for (int index = model.GetItemCount() - 1; index >= 0; --index) {
        COM_CONTROL::CHATITEM *item = model.GetItem(index);
        DebugTrace(QStringLiteral("item->mClientKey: %1,ms.mClientKey: %2").arg(item->mClientKey).arg(clientKey));
        if (item->mClientKey == clientKey)
            return item;
        // Looking for 5, items with key 7 or 0 are skipped; an item with key 4 ends the search if
        // it is the own user's, and is passed over if someone else sent it.
        if (unsigned(item->mClientKey) > unsigned(clientKey) || item->mClientKey == 0)
            continue;
        if (item->mUserKey == ownKey)
            return nullptr;
    }
    return nullptr;
}

void ApplyConfirmation(COM_CONTROL::CHATITEM *item, const CHATMESSAGE &msg, const QString &ownKey,
                       const FnLookupNode &lookupNode)
{
    item->mTime = msg.mTime;
    item->mNumber = ChatNumberText(msg.mNumber);
    for (int i = 0; i < 3; ++i)
        item->mColor[i] = msg.mColor[i];
    item->mReadByMe = msg.mRead;
    // Without a lookup function the key is still entered, with a null node, so the reader counts
    // as unread either way.
    for (const QString &key : msg.mUnreadKeys)
        item->mUnreadMap.SetAt(key, lookupNode ? lookupNode(key) : nullptr);
    item->mUserKey = ownKey;
    item->mKind = COM_CONTROL::CHATKIND_SEND_TEXT;
    item->mSendState = 1;
}

QString SentTimeText(qint64 milliseconds)
{
    const qint64 seconds = milliseconds / kMillisecondsPerSecond;
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::LocalTime).toString(QLatin1String(kSentTimeFormat));
}

int MinNumberFor(int number)
{
    // 50 gives 31, so the page covers 31 to 50; 21 gives 2, while 20 and below give 0.
    return number > kNumberPage ? number - kNumberPageSpan : 0;
}

} // namespace DLG_UI
