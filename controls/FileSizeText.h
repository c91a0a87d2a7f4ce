// How a file size given by the server or read from disk reads to the user,
// wherever a file is shown: the chat window's file boxes and the memo
// windows' attachment rows.
#pragma once

#include <QString>

namespace COM_CONTROL {

// A file size given in bytes as people read it ("900 B", "512 KB", "3.3 MB");
// a text that is no count of bytes comes back as it is, cut to the length of
// a size field (a text of megabytes is no size, and no row lays it out).
QString FileSizeText(const QString &bytes);

} // namespace COM_CONTROL
