// The memo file store's answer to an upload and the attachment names from
// other users, apart from the window: outside input read without any widget.
#include "media/DlgMemoFile.h"

#include "protocol/FileTransInfo.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace DLG_UI::MemoFileApi {

namespace {
constexpr char kUnnamedAttachment[] = "attachment"; // an attachment whose name leaves nothing
} // namespace

QString ParseUploadReply(const QByteArray &reply)
{
    const QJsonObject object = QJsonDocument::fromJson(reply).object();
    if (object.value(QLatin1String("result")).toString() != u"success")
        return {};
    return object.value(QLatin1String("id")).toString();
}

QString SafeBaseName(const QString &name)
{
    return ReduceToBaseName(name, QString::fromLatin1(kUnnamedAttachment));
}

} // namespace DLG_UI::MemoFileApi
