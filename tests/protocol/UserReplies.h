// What the tests of the USER section share: a reply wrapped in its
// document, the sign-in answer as a server sends it, and fakes of the
// program starter and of the panel the favourites answers reach.
#pragma once

#include "core/TreeCtrlItem.h"
#include "platform/Process.h"
#include "protocol/UserReplyHost.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace kctest {

inline QString UserDoc(const QString &inner)
{
    return QStringLiteral("<XML><VER>20150915</VER><USER>") + inner + QStringLiteral("</USER></XML>");
}

// The login reply as a server sends it, with a TIMESTAMP placeholder.
inline constexpr char16_t kLoginReply[] =
    uR"(<LOGIN RESULT="1" USERKEY="u0" USERNAME="Alice" NICKNAME="Al" LOCALPHONE="201" ID="alice" DOMAIN="dom" )"
    uR"(MOBILEPHONE="010" SEX="2" MYSIP="7001" MYSIPPASS="sip-secret" RUNRESOURCE="0" DECIDE="1" CIRCULATION="2" )"
    uR"(MAIL="3" MEMO="4" REPORT="5" TODO="6" BOARD="7" NOTFILE="8" SETPASSWORD="9" AUTOLOGIN="10" )"
    uR"(AUTOLOGINKEY="webkey" LASTMODIFIED_USERLIST="20240101" TIMESTAMP="%1" MODE="SILENT" PUSHALWAYS="1"/>)";

class FakeUserReplyHost : public IUserReplyHost
{
public:
    void CopyToFavourites(TreeCtrlItem *source, TreeCtrlItem *favParent) override
    {
        m_arrCopied.append(source->m_UserInfo);
        m_arrParents.append(favParent);
    }
    void SetFavEditorFolder(const QString &name, const QString &folderKey) override
    {
        m_arrEditorFolders.append(name + QLatin1Char('|') + folderKey);
    }
    void RepaintTalkList() override { ++m_nRepaints; }

    QList<USERINFO> m_arrCopied;
    QList<TreeCtrlItem *> m_arrParents;
    QStringList m_arrEditorFolders;
    int m_nRepaints = 0;
};

class FakeStarter : public platform::CProcessStarter
{
public:
    BOOL StartDetached(const QString &program, const QStringList &arguments, const QString &) override
    {
        m_arrStarts.append(program + QLatin1Char('|') + arguments.join(QLatin1Char('|')));
        return FALSE; // not installed here
    }
    QStringList m_arrStarts;
};

} // namespace kctest
