// Shared by the main panel's menu and command tests: a shown panel over a
// recording connection and owner, English texts, and the server switches and
// settings the tests change, restored after each.
#pragma once

#include "contacts/DlgMain.h"
#include "contacts/ListTalkBox.h"
#include "contacts/SimpleTreeCtrl.h"
#include "core/RoomRegistry.h"
#include "core/ServerInfo.h"
#include "tests/common/TestUtil.h"
#include "tests/contacts/TreeTestUtil.h"
#include "tests/core/FakeWindows.h"

#include <QCoreApplication>
#include <QMenu>
#include <QTest>

#include <memory>

namespace kctest {

// Keeps what the panel hands its owner, so that a test can compare it afterwards: each history
// request becomes one "names|keys" string, in call order, and the web login parameter is stored
// and handed back unchanged.
class CRecordingOwner : public FakeOwnerWindow
{
public:
    void OpenChatHistory(const QString &names, const QString &keys) override
    {
        m_arrHistory.append(names + QLatin1Char('|') + keys);
    }
    void SetWebLoginParameter(const QString &param) override { m_strWebLogin = param; }
    QString GetWebLoginParameter() const override { return m_strWebLogin; }
    QStringList m_arrHistory;
    QString m_strWebLogin;
};

class CPanelTest : public CTreeDataTest
{
protected:
    // The globals are copied before this method changes them or the test can, because TearDown
    // writes these copies back. The base class runs first, so the copies hold the state it leaves.
    void SetUp() override
    {
        CTreeDataTest::SetUp();
        // Values are appended in the order of kSwitches; TearDown pairs them with the fields by
        // index alone.
        for (int ServerInfo::*field : kSwitches)
            m_savedSwitches.append(g_ServerInfo.*field);
        m_savedPopup = g_ServerInfo.m_arrMainPopupMenu;
        m_savedPopupGroup = g_ServerInfo.m_arrMainPopupMenuGroup;
        m_savedMailUrl = g_ServerInfo.m_strMailUrl;
        m_savedSetting = {g_MainData.m_Setting.m_nTreeItemView, g_MainData.m_Setting.m_nTreeItemSort,
                          g_MainData.m_Setting.m_nOnlineView, g_MainData.m_Setting.m_bFirstTalkListSort};
        m_savedMyKey = g_MainData.m_MyInfo.m_strKey;
        g_MainData.m_MyInfo.m_strKey = QStringLiteral("ME");
        // The language is chosen before LoadLanguage so that the texts for it are loaded. Expect
        // looks its captions up in the same texts.
        g_MainData.m_Setting.m_nLanguage = 2;
        g_MainData.LoadLanguage();
        // One object serves as request sink and as messenger connection, so a test has a single
        // place to look.
        g_MainData.m_pRequestSink = &m_sink;
        SetMessengerConnection(&m_sink);
        g_MainData.m_pChatDlgFactory = &m_factory;
    }
    void TearDown() override
    {
        // The panel goes first, while the sink, connection and factory are still set, so nothing
        // it does while closing meets a cleared pointer.
        m_pPanel.reset();
        g_MainData.m_pTalkList = nullptr;
        g_MainData.DeleteAllChatDlgs();
        // Objects waiting for deferred deletion go now, before the pointers below are cleared and
        // before the fixture's own sink and factory are destroyed.
        RunDeferredDeletes();
        g_MainData.m_pRequestSink = nullptr;
        SetMessengerConnection(nullptr);
        g_MainData.m_pChatDlgFactory = nullptr;
        for (int i = 0; i < m_savedSwitches.size(); ++i)
            g_ServerInfo.*kSwitches[i] = m_savedSwitches[i];
        g_ServerInfo.m_arrMainPopupMenu = m_savedPopup;
        g_ServerInfo.m_arrMainPopupMenuGroup = m_savedPopupGroup;
        g_ServerInfo.m_strMailUrl = m_savedMailUrl;
        g_MainData.m_Setting.m_nTreeItemView = m_savedSetting[0];
        g_MainData.m_Setting.m_nTreeItemSort = m_savedSetting[1];
        g_MainData.m_Setting.m_nOnlineView = m_savedSetting[2];
        // The saved settings share one list of int, so this one is narrowed back to BYTE. The
        // indexes must match the order in which SetUp filled the list.
        g_MainData.m_Setting.m_bFirstTalkListSort = BYTE(m_savedSetting[3]);
        g_MainData.m_MyInfo.m_strKey = m_savedMyKey;
        CTreeDataTest::TearDown();
    }

    // A shown panel (favtab 1: organisation and favourites tabs) whose
    // menus are recorded instead of run.
    DLG_UI::CDlgMain *MakePanel()
    {
        // The fixture owns the panel: the returned pointer holds until TearDown or the next call,
        // which builds a new panel and then destroys this one.
        m_pPanel = std::make_unique<DLG_UI::CDlgMain>(&m_owner);
        m_pPanel->SetConnectionCheck([] { return true; });
        // Stands in for running the menu. The entry is returned, not triggered, and null means
        // that nothing was chosen. m_nChoose is read each time a menu runs, so a test may set it
        // after the panel is made.
        m_pPanel->SetMenuRunner([this](QMenu &menu, const QPoint &) -> QAction * {
            m_arrMenus.append(Dump(menu));
            for (QAction *action : AllActions(menu)) {
                // Zero means "choose nothing"; it is also what an entry without a number yields,
                // so such an entry can't be picked. Entries of sub-menus are searched too, and the
                // first match wins.
                if (m_nChoose != 0 && action->data().toInt() == m_nChoose)
                    return action;
            }
            return nullptr;
        });
        m_pPanel->resize(300, 600);
        m_pPanel->show();
        QCoreApplication::processEvents();
        // Whatever was sent while the panel was built and shown is dropped, so a test sees only
        // the requests it causes itself.
        m_sink.m_sent.clear();
        return m_pPanel.get();
    }

    // A real talk list in the panel's talk tab.
    COM_CONTROL::CListTalkBox *AddTalkList()
    {
        // Needs MakePanel first, since the panel is used without a check.
        auto *list = new COM_CONTROL::CListTalkBox;
        m_pPanel->SetTalkList(list, [list](const QString &key) { return list->FindOneToOneRoom(key); });
        g_MainData.m_pTalkList = list;
        return list;
    }
    static CListTalkBoxItem *Room(COM_CONTROL::CListTalkBox *list, const QString &key, const QStringList &members,
                                  int read = 1, const QString &lastTime = QStringLiteral("1000"))
    {
        CListTalkBoxItem *room = CRoomRegistry::Instance().Create();
        // The key is stored in the item and in its room info, so that both name the same room. Key
        // "r1" also gives the alias "r1 alias".
        room->m_strRoomKey = key;
        room->m_strAlias = key + QStringLiteral(" alias");
        room->m_bRead = read;
        room->m_strLastTime = lastTime;
        room->m_RoomInfo.m_strRoomKey = key;
        room->m_RoomInfo.m_arrUsers = members;
        list->AddItem(room);
        return room;
    }

    // Every entry as "id|caption|enabled|checked"; "-" for a separator and
    // "> " ahead of the entries of a sub-menu, whose own line has id 0.
    static QStringList Dump(const QMenu &menu, const QString &indent = QString())
    {
        QStringList lines;
        for (QAction *action : menu.actions()) {
            if (action->isSeparator()) {
                lines.append(indent + QLatin1Char('-'));
            } else if (action->menu()) {
                // A sub-menu's own line ends in "|1|0" whatever its state; only its caption is
                // read.
                lines.append(indent + QStringLiteral("0|") + action->text() + QStringLiteral("|1|0"));
                // The indent grows with each level: an entry two menus down starts with "> > ".
                lines += Dump(*action->menu(), indent + QStringLiteral("> "));
            } else {
                lines.append(indent
                             + QStringLiteral("%1|%2|%3|%4")
                                   .arg(action->data().toInt())
                                   .arg(action->text())
                                   .arg(action->isEnabled() ? 1 : 0)
                                   .arg(action->isChecked() ? 1 : 0));
            }
        }
        return lines;
    }
    static QList<QAction *> AllActions(const QMenu &menu)
    {
        // Lists an entry before those of its sub-menu; separators and the entries that open
        // sub-menus are included.
        QList<QAction *> all;
        for (QAction *action : menu.actions()) {
            all.append(action);
            if (action->menu())
                all += AllActions(*action->menu());
        }
        return all;
    }
    // An expected menu line from a language key: "id|KEY(&C)|1|0" becomes
    // "id|<text>(&C)|1|0"; "-", "> " and sub-menu lines likewise.
    static QString Expect(const QString &line)
    {
        QString indent;
        QString rest = line;
        while (rest.startsWith(QStringLiteral("> "))) {
            indent += QStringLiteral("> ");
            rest = rest.mid(2);
        }
        QStringList parts = rest.split(QLatin1Char('|'));
        // A separator has one part and passes unchanged. For "> 5|KEY(&C)|1|0" the indent is set
        // aside, "KEY" is looked up and "(&C)" is put back behind the text.
        if (parts.size() == 4) {
            const qsizetype paren = parts[1].indexOf(QLatin1Char('('));
            const QString key = paren < 0 ? parts[1] : parts[1].left(paren);
            parts[1] = g_MainData.GetLangText(key) + (paren < 0 ? QString() : parts[1].mid(paren));
        }
        return indent + parts.join(QLatin1Char('|'));
    }
    static QStringList Expect(const QStringList &lines)
    {
        QStringList out;
        for (const QString &line : lines)
            out.append(Expect(line));
        return out;
    }

    // A test that changes another int field of g_ServerInfo has to add it here, or the change
    // lasts into later tests.
    static inline int ServerInfo::*const kSwitches[] = {
        &ServerInfo::m_bFavTab,
        &ServerInfo::m_bMemo,
        &ServerInfo::m_bMail,
        &ServerInfo::m_bGroupware,
        &ServerInfo::m_bNotMailUserMenu,
        &ServerInfo::m_bSms,
        &ServerInfo::m_bRemoteControl,
        &ServerInfo::m_bSip,
        &ServerInfo::m_bSipVideo,
        &ServerInfo::m_bNickname,
        &ServerInfo::m_bUserSearch,
        &ServerInfo::m_nUserSearchMenu,
        &ServerInfo::m_bMemoLoginEnable,
        &ServerInfo::m_bKanaName,
        &ServerInfo::m_bSupportRoomName,
        &ServerInfo::m_nChatRoomOneLimit,
        &ServerInfo::m_bGuest,
        &ServerInfo::m_bPostit,
    };

    // The sink, factory and owner are declared ahead of the panel, so they outlive it when members
    // are destroyed in reverse order.
    FakeRequestSink m_sink;
    FakeChatFactory m_factory;
    CRecordingOwner m_owner;
    std::unique_ptr<DLG_UI::CDlgMain> m_pPanel;
    QList<QStringList> m_arrMenus; // every menu the panel ran, dumped
    int m_nChoose = 0;             // the command the recorded menus choose
    QList<int> m_savedSwitches;
    QStringList m_savedPopup;
    QStringList m_savedPopupGroup;
    QString m_savedMailUrl;
    QList<int> m_savedSetting;
    QString m_savedMyKey;
};

} // namespace kctest
