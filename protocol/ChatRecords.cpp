#include "protocol/ChatRecords.h"

#include "core/StringUtil.h"

ChatNumber ReadChatNumber(QStringView text)
{
    return text.isEmpty() ? ChatNumber() : ChatNumber(StrToInt(text));
}
