/*
 * Converts received number and time texts, keeping an empty text apart from zero.
 */
#include "protocol/ChatRecords.h"

#include "core/StringUtil.h"

ChatNumber ReadChatNumber(QStringView text)
{
    return text.isEmpty() ? ChatNumber() : ChatNumber(StrToInt(text));
}

ChatTime ReadChatTime(QStringView text)
{
    return text.isEmpty() ? ChatTime() : ChatTime(StrToInt64(text));
}
