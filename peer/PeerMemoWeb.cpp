/*
 * Serves memo attachments and a small cloud disk over HTTP. Install binds the routes; an upload
 * passes a chain of checks, is stored under a new id, and a download finds it again by that id.
 * The handlers run on the web server's threads, so m_lock guards the file table and the id
 * counter, while the stall flag and the count of held uploads are atomics that can be read without
 * it. The cloud disk touches none of this state and answers from the request body alone.
 */
#include "peer/PeerMemoWeb.h"

#include "peer/PeerGroupware.h"
#include "peer/PeerLog.h"

#include <httplib.h>

#include <QRegularExpression>

#include <chrono>
#include <thread>

namespace {

// Compared with the whole header value, so the boundary has to match to the last character.
constexpr char kBoundaryType[] = "multipart/form-data; boundary=--------------------123456789";
// The leading space is part of the field name.
constexpr char kFormField[] = " userfile";
// The expected header value itself repeats the header's name.
constexpr char kXmlType[] = "Content-Type: xml";
// A stalled download or upload waits at most this long, looking this often whether to go on.
constexpr int kStallLimitMs = 30000;
// At 20 ms a look, the limit of 30000 ms comes to 1500 looks.
constexpr int kStallPollMs = 20;

QString FromStd(const std::string &text)
{
    return QString::fromStdString(text);
}

// Returns nothing so that a handler can leave with "return Refuse(...)". The client gets the same
// page for each status; the reason goes only to the log.
void Refuse(httplib::Response &response, int status, const QString &why)
{
    PeerLog::Reject(QStringLiteral("web"), why);
    response.status = status;
    response.set_content("<html><body><h1>Refused</h1></body></html>", "text/html");
}

// The key of "Token api_key='<key>'" when it is one the messenger issued.
bool Authorised(const httplib::Request &request, const CPeerGroupware &keys)
{
    // Anchored at both ends, so text before or after the quoted key makes the header fail.
    static const QRegularExpression form(QStringLiteral("^Token api_key='([^']*)'$"));
    const auto match = form.match(FromStd(request.get_header_value("Authorization")));
    return match.hasMatch() && keys.IsIssuedKey(match.captured(1));
}

// The first attribute of that name anywhere in the text; a missing one and an empty one both give
// an empty string. The name goes into the pattern unescaped, so pass plain words only.
QString Attribute(const QString &xml, const QString &name)
{
    const QRegularExpression pattern(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(name));
    return pattern.match(xml).captured(1);
}

} // namespace

// The routes hold this object and the groupware by address, so both must outlive the server's
// handling of requests.
void CPeerMemoWeb::Install(httplib::Server &server, const CPeerGroupware &groupware)
{
    const CPeerGroupware *keys = &groupware;
    server.Post("/ngw/whisper/api/files", [this, keys](const httplib::Request &request, httplib::Response &response) {
        ServeUpload(request, response, *keys);
    });
    // The group captures the id, one path segment without a slash, which ServeDownload reads as
    // matches[1].
    server.Get(R"(/ngw/whisper/api/files/([^/]+))",
               [this, keys](const httplib::Request &request, httplib::Response &response) {
                   ServeDownload(request, response, *keys);
               });
    server.Post("/cgi-bin/cloudXml.cgi",
                [](const httplib::Request &request, httplib::Response &response) { ServeCloud(request, response); });
}

// The checks run in order and the first that fails answers; nothing is stored before the last has
// passed.
void CPeerMemoWeb::ServeUpload(const httplib::Request &request, httplib::Response &response, const CPeerGroupware &keys)
{
    if (request.version != "HTTP/1.0")
        return Refuse(response, 400, QStringLiteral("memo upload sent as %1").arg(FromStd(request.version)));
    if (request.get_header_value("Content-Type") != kBoundaryType)
        return Refuse(response, 400,
                      QStringLiteral("memo upload of type %1").arg(FromStd(request.get_header_value("Content-Type"))));
    if (!request.has_header("KESTRUN_USERKEY"))
        return Refuse(response, 400, QStringLiteral("memo upload without KESTRUN_USERKEY"));
    if (!Authorised(request, keys))
        return Refuse(response, 403, QStringLiteral("memo upload with a key the messenger did not issue"));
    if (!request.has_file(kFormField))
        return Refuse(response, 400, QStringLiteral("memo upload without the \" userfile\" part"));
    const httplib::MultipartFormData part = request.get_file_value(kFormField);
    // The hold comes before the lock, so other uploads and downloads go on meanwhile, and before
    // the file gets its id. When the time-out passes, the upload is still stored and answered as a
    // success.
    if (m_bStall) {
        // Counted only once the upload has been received and checked, so a caller of HeldUploads
        // knows that it arrived.
        ++m_nHeldUploads;
        for (int waited = 0; m_bStall && waited < kStallLimitMs; waited += kStallPollMs)
            std::this_thread::sleep_for(std::chrono::milliseconds(kStallPollMs));
        --m_nHeldUploads;
    }
    QString id;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The number is padded to six digits: the first id is F000001, and past F999999 the ids
        // simply grow longer.
        id = QStringLiteral("F%1").arg(++m_nNextId, 6, 10, QLatin1Char('0'));
        m_files.insert(id, {FromStd(part.filename), QByteArray::fromStdString(part.content)});
    }
    PeerLog::Info(QStringLiteral("memo attachment \"%1\" stored as %2 (%3 bytes)")
                      .arg(FromStd(part.filename), id)
                      .arg(part.content.size()));
    response.status = 200;
    response.set_content("{\"result\":\"success\",\"id\":\"" + id.toStdString() + "\"}", "application/json");
}

void CPeerMemoWeb::ServeDownload(const httplib::Request &request, httplib::Response &response,
                                 const CPeerGroupware &keys)
{
    const QString id = FromStd(request.matches[1]);
    // The header has to name the same file as the path; this is checked before the key and the
    // lookup.
    if (request.get_header_value("KESTRUN_FILEKEY") != request.matches[1].str())
        return Refuse(response, 400, QStringLiteral("memo download of %1 with another KESTRUN_FILEKEY").arg(id));
    if (!Authorised(request, keys))
        return Refuse(response, 403, QStringLiteral("memo download with a key the messenger did not issue"));
    std::lock_guard<std::mutex> lock(m_lock);
    const auto it = m_files.constFind(id);
    if (it == m_files.constEnd())
        return Refuse(response, 404, QStringLiteral("memo download of unknown %1").arg(id));
    response.status = 200;
    if (!m_bStall) {
        response.set_content(it->second.toStdString(), "application/octet-stream");
        return;
    }
    // The provider runs after this method has returned and released the lock, so it works on its
    // own copy of the bytes and not on the table.
    const std::string body = it->second.toStdString();
    // The server calls the provider again with the next offset until the whole size is out. For 10
    // bytes the first call writes bytes 0 to 4; the second, at offset 5, waits and then writes the
    // rest. A single byte has a half of 0, so the wait comes before anything is sent.
    response.set_content_provider(body.size(), "application/octet-stream",
                                  [this, body](size_t offset, size_t, httplib::DataSink &sink) {
                                      const size_t half = body.size() / 2;
                                      if (offset < half)
                                          return sink.write(body.data() + offset, half - offset);
                                      for (int waited = 0; m_bStall && waited < kStallLimitMs; waited += kStallPollMs) {
                                          // The is_writable function may be unset, so it is tested
                                          // before the call. Returning false ends the transfer
                                          // once the client has gone.
                                          if (sink.is_writable && !sink.is_writable())
                                              return false;
                                          std::this_thread::sleep_for(std::chrono::milliseconds(kStallPollMs));
                                      }
                                      return sink.write(body.data() + offset, body.size() - offset);
                                  });
}

// A body with a LOGIN element is a sign-in; any other is a request for a listing and needs the
// session that a sign-in hands out.
void CPeerMemoWeb::ServeCloud(const httplib::Request &request, httplib::Response &response)
{
    if (request.get_header_value("Content-Type") != kXmlType)
        return Refuse(
            response, 400,
            QStringLiteral("cloud disk request of type %1").arg(FromStd(request.get_header_value("Content-Type"))));
    const QString body = FromStd(request.body);
    QString reply;
    if (body.contains(QStringLiteral("<LOGIN"))) {
        // Any non-empty ID and PASSWORD will do, but CLIENT must match exactly; otherwise the
        // session returned is "-1".
        const bool known = !Attribute(body, QStringLiteral("ID")).isEmpty()
                           && !Attribute(body, QStringLiteral("PASSWORD")).isEmpty()
                           && Attribute(body, QStringLiteral("CLIENT")) == u"SYNC_WIN_MESSAGE";
        reply = QStringLiteral("<XML><LOGIN RESULT=\"%1\"/></XML>")
                    .arg(known ? QLatin1String(kCloudSession) : QLatin1String("-1"));
    } else if (Attribute(body, QStringLiteral("SESSION")) != QLatin1String(kCloudSession)) {
        // A wrong or missing session gets an empty list with status 200, not an error.
        reply = QStringLiteral("<XML><LIST/></XML>");
    } else {
        static const QRegularExpression dirKey(QStringLiteral("<DIRKEY>([^<]*)</DIRKEY>"));
        const QString folder = dirKey.match(body).captured(1);
        // No folder key means the root, whose file size of 5000000000 does not fit in 32 bits. Any
        // other key gets a listing made from the key: d1 gives a folder d1 and the files d1-1.txt
        // and d1-2.txt with the keys d1f1 and d1f2.
        if (folder.isEmpty())
            reply = QStringLiteral(
                "<XML><LIST><DIR MD5=\"\" NAME=\"Docs\" KEY=\"d1\">Docs</DIR>"
                "<DIR MD5=\"\" NAME=\"Photos\" KEY=\"d2\">Photos</DIR>"
                "<FILE SIZE=\"5000000000\" MD5=\"9e\" NAME=\"a.txt\" KEY=\"f1\">a.txt</FILE></LIST></XML>");
        else
            reply = QStringLiteral("<XML><LIST><DIR MD5=\"\" NAME=\"%1\" KEY=\"%1\">self</DIR>"
                                   "<FILE SIZE=\"10\" MD5=\"1\" NAME=\"%1-1.txt\" KEY=\"%1f1\">x</FILE>"
                                   "<FILE SIZE=\"20\" MD5=\"2\" NAME=\"%1-2.txt\" KEY=\"%1f2\">y</FILE></LIST></XML>")
                        .arg(folder.toHtmlEscaped());
    }
    response.status = 200;
    response.set_content(reply.toStdString(), "text/xml; charset=utf-8");
}
