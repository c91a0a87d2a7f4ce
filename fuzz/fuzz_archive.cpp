// Feeds a database file a user may be handed to the local archive reader: the
// input is the file. A search over every day and keyword lists its messages,
// and the first and last listed are read whole, as the archive browser does.
//
// Speed: the file is written to a memory file system where there is one (a
// disk write per input otherwise), and the names SQLite makes beside it (a
// journal, a write-ahead log) are removed after each input.
#include "chat/ArchiveReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstddef>
#include <cstdint>

namespace {

constexpr char kMemoryFolder[] = "/dev/shm";
constexpr const char *kSideSuffixes[] = {"-journal", "-wal", "-shm"};
// Every day the archive could hold: its times are 14 digits from the year on.
constexpr int kFirstYear = 1;
constexpr int kLastYear = 9999;
constexpr int kLastMonth = 12;
constexpr int kLastDay = 31;

QString g_path;
std::size_t g_sink = 0;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QString folder =
        QDir(QLatin1String(kMemoryFolder)).exists() ? QLatin1String(kMemoryFolder) : QDir::tempPath();
    g_path = QDir(folder).filePath(QStringLiteral("kc-fuzz-archive-%1.db").arg(QCoreApplication::applicationPid()));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    {
        QFile file(g_path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }
    DLG_UI::ARCHIVEREAD read;
    read.busyTimeoutMs = 0; // nobody else writes this file
    QList<DLG_UI::ARCHIVEROW> rows;
    QString error;
    DLG_UI::CArchiveReader::Search(g_path, QDate(kFirstYear, 1, 1), QDate(kLastYear, kLastMonth, kLastDay), QString(),
                                   rows, error, &read);
    for (const DLG_UI::ARCHIVEROW &row : rows)
        g_sink += std::size_t(row.participants.size() + row.summary.size() + row.date.size());
    if (!rows.isEmpty()) {
        QString text;
        DLG_UI::CArchiveReader::ReadMessage(g_path, rows.first().date, text, error, &read);
        g_sink += std::size_t(DLG_UI::CArchiveReader::MessageHtml(text).size());
        DLG_UI::CArchiveReader::ReadMessage(g_path, rows.last().date, text, error, &read);
        g_sink += std::size_t(text.size());
    }
    for (const char *suffix : kSideSuffixes)
        QFile::remove(g_path + QLatin1String(suffix));
    return 0;
}
