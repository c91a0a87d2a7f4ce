// Sending the crash dumps that earlier runs left in the dump folder to the
// groupware web server, one POST per file, after a sign-in; only the files
// the server took are deleted.
#pragma once

#include "platform/WinTypes.h"

#include <QString>

#include <functional>
#include <vector>

namespace COM_CONTROL {

// One file to send.
struct FILEITEM
{
    int m_nState = 0; // CDlgProgress::State
    quint64 m_nSize = 0;
    QString m_strUrl;
    QString m_strFileName;
    QString m_strFilePath;
    QString m_strHeader; // the QEV_EXE value
};

// The uploader: sends its items in order and stops at the first failure.
// Blocking; runs on a worker thread.
class CDlgProgress
{
public:
    enum State { kNew = 0, kSending = 1, kFailed = 2, kSent = 3, kOpenFailed = 4 };
    enum Result { kNothing = -1, kAllSent = 1, kStopped = 2 };

    void Add(FILEITEM item) { m_items.push_back(std::move(item)); }
    int Run();
    const std::vector<FILEITEM> &Items() const { return m_items; }
    // The text of the last answer.
    QString GetAnswer() const { return m_strAnswer; }

private:
    bool Send(FILEITEM &item);

    std::vector<FILEITEM> m_items;
    QString m_strAnswer;
};

} // namespace COM_CONTROL

// The dump folder under the documents folder.
QString GetDumpFolder();

// Sends every dump of the dump folder on a worker thread and deletes those
// sent; done gets the uploader's result on the user-interface thread. No dump:
// no request, and done gets kNothing. While an earlier call's upload runs,
// nothing more is sent (its files are the same) and done gets kNothing. Returns 1.
int UploadCrashDumps(std::function<void(int result)> done = {});
// Uploads that have ended since the program started (tests wait on it).
int GetFinishedDumpUploads();
