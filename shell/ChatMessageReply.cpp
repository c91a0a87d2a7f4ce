/*
 * Fills a message record from a reply's texts by their position, and builds a user node from
 * nothing but a key.
 */
#include "shell/ChatMessageReply.h"

#include "core/StringUtil.h"
#include "protocol/XmlWork.h"

namespace {

// The fields of a CHAT MSG reply in its text array.
enum : int { kMsgNumber, kMsgTime, kMsgFont, kMsgFormat, kMsgFontSize, kMsgClientKey };

} // namespace

void ReadChatMessage(const XMLRESULT &r, CHATMESSAGE &message)
{
    message.mText = r.text4;
    // value() gives an empty text for an index past the end, so a short reply needs no length
    // check.
    message.mNumber = r.list.value(kMsgNumber);
    message.mTime = r.list.value(kMsgTime);
    ReadMessageFont(r.list.value(kMsgFont), message);
    message.mFormat = r.list.value(kMsgFormat);
    message.mFormatSize = r.list.value(kMsgFontSize);
    const QString clientKey = r.list.value(kMsgClientKey);
    // Without a client key, both key fields keep what the caller had in them.
    if (!clientKey.isEmpty()) {
        message.mClientKeyText = clientKey;
        // remove() edits in place, so it works on a copy.
        message.mClientKey = StrToInt(QString(clientKey).remove(QLatin1String(kClientKeyPrefix)));
    }
}

std::unique_ptr<TreeCtrlItem> MakeStrangerNode(const QString &userKey)
{
    if (userKey.isEmpty())
        return nullptr;
    auto stranger = std::make_unique<TreeCtrlItem>(userKey);
    // The constructor's argument serves as the name; the key is set separately.
    stranger->m_UserInfo.m_strKey = userKey;
    return stranger;
}
