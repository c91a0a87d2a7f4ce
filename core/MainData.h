// The one application-data object, g_MainData: the settings record, the login
// server, the language and its texts, and the way into the file log. Made once
// after the Qt application object (fonts and screens need it); it then serves
// the server description (g_ServerInfo) as its host. Later work adds the
// registries and the window lists.
#pragma once

#include "core/LangTable.h"
#include "core/MainSetting.h"

#include <QLocale>
#include <QString>

#include <memory>

class CServerInfoHost;

class CMainData
{
public:
    // Makes g_MainData; call once, after the Qt application object exists.
    // It is destroyed with the application object (or by Destroy).
    static CMainData &Create();
    static void Destroy();
    static bool Exists();

    // Chooses the language from the LANGUAGE setting or else from the
    // system's language, and loads its texts.
    void LoadLanguage();
    void LoadLanguage(const QLocale &systemLocale);
    // The text for the key; empty when the key is missing.
    QString GetLangText(const QString &key) const;

    // Appends an entry to the file log of the current server while the server
    // description's SAVELOG switch is on.
    void WriteLog(const QString &text);

    CMainData(const CMainData &) = delete;
    CMainData &operator=(const CMainData &) = delete;

    CMainSetting m_Setting;
    QString m_strFontFace;  // face of the text of the skinned windows
    QString m_strDomain;    // name of the messenger server of the login
    QString m_strLanguage;  // code of the language texts
    CLangTable m_LangTable;

private:
    CMainData();
    ~CMainData();

    // What the server description reads and writes of this object.
    std::unique_ptr<CServerInfoHost> m_pServerInfoHost;
};

// Valid between CMainData::Create and the end of the application object.
extern CMainData &g_MainData;
