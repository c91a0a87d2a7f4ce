#include "shell/UpdateCheck.h"

#include "core/AcceptedCerts.h"
#include "core/DebugTrace.h"
#include "core/Markup.h"
#include "core/ServerInfo.h"
#include "core/ServerPage.h"
#include "platform/FileVersionInfo.h"
#include "platform/KnownFolders.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

constexpr qint64 kMaxPageBytes = 200000; // longest server description read for its update block
constexpr int kTimeoutMs = 5000;         // connect and idle time of that read
constexpr int kCutRepairAttempts = 64;   // tags stepped back over to make a cut page whole
constexpr char kWebViewLibrary[] = "/MQWebView/libcef.dll";

// The components of a version text; each is its leading digits without
// leading zeros ("" for none), so that long texts compare without overflow.
QStringList Components(const QString &version)
{
    static const QRegularExpression separators(QStringLiteral("[,. ]+"));
    QStringList parts;
    for (const QString &part : version.split(separators, Qt::SkipEmptyParts)) {
        qsizetype digits = 0;
        while (digits < part.size() && part[digits].isDigit() && part[digits].unicode() < 128)
            ++digits;
        qsizetype zeros = 0;
        while (zeros < digits && part[zeros] == u'0')
            ++zeros;
        parts.append(part.mid(zeros, digits - zeros));
    }
    return parts;
}

// A page cut at the read cap, made whole again: the text is cut back to the
// start of a tag and the root element closed, until the children read so far
// parse (a cut inside a comment or an element's text costs one try).
bool SetCutDocument(COM_TXT::CMarkup &page, const QString &text)
{
    static const QRegularExpression root(QStringLiteral("<([A-Za-z_][^\\s/>]*)"));
    const QString name = root.match(text).captured(1);
    if (name.isEmpty())
        return false;
    const QString end = QStringLiteral("</") + name + u'>';
    qsizetype at = text.size();
    for (int attempt = 0; attempt < kCutRepairAttempts && at > 0; ++attempt) {
        at = text.lastIndexOf(u'<', at - 1);
        if (at <= 0)
            return false;
        if (page.SetDocument(text.left(at) + end))
            return true;
    }
    return false;
}

} // namespace

int CompareVersions(const QString &a, const QString &b)
{
    const QStringList left = Components(a);
    const QStringList right = Components(b);
    for (qsizetype i = 0; i < std::max(left.size(), right.size()); ++i) {
        const QString x = left.value(i);
        const QString y = right.value(i);
        if (x.size() != y.size())
            return x.size() < y.size() ? -1 : 1;
        if (const int order = x.compare(y))
            return order < 0 ? -1 : 1;
    }
    return 0;
}

BOOL IsNewVersionAvailable(const QString &ownVersion, const QString &serverVersion)
{
    return CompareVersions(ownVersion, serverVersion) < 0 ? TRUE : FALSE;
}

BOOL GetServerUpdateInfo(const QString &scheme, const QString &domain, QString &version, QString &fileName,
                         QString &fileSize)
{
    platform::CHttpRequest request;
    request.m_strUrl = CServerPageLoader::PageUrl(scheme, domain);
    request.m_bNoCache = true;
    request.m_bFollowRedirects = !scheme.startsWith(QLatin1String("https"));
    request.m_nConnectTimeoutMs = kTimeoutMs;
    request.m_nIdleTimeoutMs = kTimeoutMs;
    request.m_nMaxResponseBytes = kMaxPageBytes;
    request.m_bTruncateAtLimit = true; // a longer page is read as far as the cap
    const platform::CHttpResponse response = CAcceptedCerts::Perform(request);
    if (!response.IsSuccess() || response.m_body.isEmpty()) {
        DebugTrace(QStringLiteral("[GetServerUpdateInfo] ") + response.m_strError);
        return FALSE;
    }
    return ParseUpdatePage(response.m_body, version, fileName, fileSize);
}

BOOL ParseUpdatePage(const QByteArray &body, QString &version, QString &fileName, QString &fileSize)
{
    const qsizetype end = body.indexOf('\0');
    const QString text = QString::fromUtf8(end < 0 ? body : body.left(end));
    COM_TXT::CMarkup page;
    if (!ServerInfo::HasPageMarker(text))
        return FALSE;
    const bool cut = body.size() >= kMaxPageBytes;
    const bool parsed = page.SetDocument(text) || (cut && SetCutDocument(page, text));
    if (!parsed || !page.FindElement() || !page.IntoElement())
        return FALSE;
    bool found = false;
    while (page.FindElement()) {
        if (page.GetTagName() != u"update")
            continue;
        version = page.GetAttribute("version");
        fileName = page.GetAttribute("filename");
        fileSize = page.GetAttribute("filesize");
        found = true;
    }
    return found ? TRUE : FALSE;
}

QString ReadOwnFileVersion()
{
    COM_CONTROL::CFileVersionInfo info;
    info.CreateForModule();
    g_ServerInfo.m_strClientVersion = info.GetFileVersion();
    return g_ServerInfo.m_strClientVersion;
}

BOOL RunUpdater()
{
    // The installers the server offers are Windows programs and nothing here
    // could check them: neither the web-view runtime nor a newer version is
    // fetched or started, and the program runs on.
    if (g_ServerInfo.m_bGroupwareView == 1
        && !QFileInfo::exists(platform::GetProgramFolder() + QLatin1String(kWebViewLibrary))) {
        DebugTrace(QStringLiteral("[RunUpdater] the web-view runtime installer is not available here"));
        return FALSE;
    }
    if (IsNewVersionAvailable(ReadOwnFileVersion(), g_ServerInfo.m_strUpdateVersion))
        DebugTrace(QStringLiteral("[RunUpdater] no updater for version ") + g_ServerInfo.m_strUpdateVersion);
    return FALSE;
}
