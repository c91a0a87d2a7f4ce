/*
 * Copies text to the desktop clipboard through Qt and reports FALSE when Qt returns no clipboard.
 */
#include "chat/ChatViewSeams.h"

#include <QClipboard>
#include <QGuiApplication>

namespace COM_CONTROL {

BOOL CSystemClipboard::SetText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return FALSE;
    clipboard->setText(text);
    return TRUE;
}

} // namespace COM_CONTROL
