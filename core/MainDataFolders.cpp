// Small services of the application data: the folder of received files, the
// organisation list at login, the sibling resource tool and the host of the
// groupware web pages.
#include "core/MainData.h"
#include "core/ReceivedFolder.h"

#include "core/DebugTrace.h"
#include "core/Markup.h"
#include "core/MessengerConnection.h"
#include "core/ServerInfo.h"
#include "core/StringUtil.h"
#include "platform/KnownFolders.h"
#include "platform/Process.h"
#include "platform/Registry.h"

#include <QDir>

#include <algorithm>
#include <iterator>

namespace {

// Received files land here below the documents folder.
constexpr char kReceivedFolder[] = "/Messenger/Received File/";
// The characters a sender's name may not carry into a folder name.
constexpr char kUnsafeNameChars[] = "/\\:*?\"<>|";
constexpr QChar kNameReplacement = QLatin1Char('_');
// Longest folder name the file systems take, in bytes of its UTF-8 form.
constexpr int kMaxComponentBytes = 255;
// The sibling resource tool, beside the program.
constexpr char kQevcolProgram[] = "qevcol.exe";

// Sections of the message set the received-message parser acts on.
constexpr const char16_t *kActionSections[] = {u"CHAT", u"ALARM", u"FILE", u"GUEST"};

QString WithSeparator(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Makes the folder's last level when it is missing; failures are left to the
// caller's file operations.
void MakeLastLevel(const QString &folder)
{
    QDir().mkdir(folder);
}

// A sender's display name as one folder name: the nine characters a file name
// may not hold and every control character become "_"; "." and ".." give
// nothing (no sub-folder); the name is cut to what a file system takes.
QString SenderFolderName(const QString &displayName)
{
    QString name = displayName;
    for (QChar &ch : name) {
        if (ch.category() == QChar::Other_Control || QLatin1String(kUnsafeNameChars).contains(ch))
            ch = kNameReplacement;
    }
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QString();
    while (name.toUtf8().size() > kMaxComponentBytes)
        name.chop(name.size() >= 2 && name.at(name.size() - 1).isLowSurrogate() ? 2 : 1);
    return name;
}

} // namespace

QString CMainData::GetReceiveFolder(const QString &userKey)
{
    AssertUiThread();
    QString folder = m_Setting.m_strSendFilePath.trimmed();
    m_Setting.m_strSendFilePath = folder;
    if (folder.isEmpty() || folder == QLatin1String("\\") || folder == QLatin1String("/") || !QDir(folder).exists()) {
        folder = platform::GetDocumentsFolder() + QLatin1String(kReceivedFolder);
        MakeLastLevel(folder);
        m_Setting.m_strSendFilePath = folder;
        // The folder is used all the same; the next run finds it again the same way.
        if (!m_Setting.Save()) {
            const QString text = QStringLiteral("[CMainData] settings not saved: ") + m_Setting.GetLastError();
            DebugTrace(text);
            WriteLog(text);
        }
    }
    if (m_Setting.m_bFileUser != 1)
        return folder;
    QString result = folder;
    if (const TreeCtrlItem *sender = FindUserItem(userKey)) {
        const QString name = SenderFolderName(sender->m_UserInfo.m_strName);
        if (!name.isEmpty())
            result = WithSeparator(folder) + name + QLatin1Char('/');
    }
    MakeLastLevel(result);
    return result;
}

bool CMainData::IsWholeUserList(const QString &text)
{
    // Walked as the received-message parser walks it: the first section it
    // would act on must be USER, holding a USERLIST that is its only page.
    COM_TXT::CMarkup doc;
    if (!doc.SetDocument(text))
        return false;
    while (doc.FindElement()) {
        const QString tag = doc.GetTagName();
        if (tag == u"XML") {
            doc.IntoElement();
        } else if (tag == u"USER") {
            doc.IntoElement();
            if (!doc.FindElement() || doc.GetTagName() != u"USERLIST")
                return false;
            const QString current = doc.GetAttribute("CUR");
            return current == doc.GetAttribute("TOTAL") && StrToInt(current) == 0;
        } else if (std::any_of(std::begin(kActionSections), std::end(kActionSections),
                               [&tag](const char16_t *section) { return tag == QStringView(section); })) {
            return false;
        }
    }
    return false;
}

void CMainData::LoadUserList(BOOL useCache)
{
    AssertUiThread();
    QString text = QString::fromLatin1(kTreeCacheUpdate);
    if (m_pMainDlg && useCache)
        text = m_pMainDlg->LoadTreeCache(m_strUserListStamp);
    if (!m_pRequestSink) {
        DebugTrace(QStringLiteral("CMainData::LoadUserList: no connection to the protocol layer"));
        return;
    }
    if (text != QLatin1String(kTreeCacheUpdate) && !IsWholeUserList(text)) {
        DebugTrace(QStringLiteral("CMainData::LoadUserList: the cached text is no user list"));
        text = QString::fromLatin1(kTreeCacheUpdate);
    }
    if (text == QLatin1String(kTreeCacheUpdate)) {
        GetMessengerConnection()->SendXml(m_pRequestSink->BuildUserUserList(QString()));
        return;
    }
    m_pRequestSink->ParseReceived(text);
    if (IOwnerWindow *owner = m_pMainDlg->GetOwnerWindow())
        owner->OnUserListReady(text);
}

void CMainData::RunQevcol()
{
    // One argument each: a blank or a quote in the domain or the ID can add
    // no argument of its own.
    const QString program = platform::GetProgramFolder() + QLatin1Char('/') + QLatin1String(kQevcolProgram);
    const QStringList arguments{QStringLiteral("/domain:") + m_Setting.m_strDomain,
                                QStringLiteral("/user:") + m_MyInfo.m_strId};
    platform::StartProgram(program, arguments);
}

QString CMainData::GetWebHost() const
{
    return g_ServerInfo.WebHostOf(m_strDomain);
}

// Only shows where the files go: the setting stays as it is (empty keeps
// meaning the default folder), so a window that merely shows it changes nothing.
QString ReceivedFilesFolder()
{
    const QString chosen = g_MainData.m_Setting.m_strSendFilePath.trimmed();
    if (!chosen.isEmpty() && chosen != QLatin1String("/") && chosen != QLatin1String("\\"))
        return chosen;
    const QString folder = platform::GetDocumentsFolder() + QLatin1String(kReceivedFolder);
    MakeLastLevel(folder);
    return folder;
}
