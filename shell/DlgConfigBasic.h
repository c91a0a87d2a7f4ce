// The settings window's basic page (start at desktop log-in, windows on top,
// nicknames, popup start, several instances, received-file folder, language)
// and its connection page (sign-in data and the proxy).
#pragma once

#include "shell/DlgConfigPage.h"

namespace DLG_UI {

class CDlgMain;

// The desktop entry that starts the program at log-in, written and removed.
BOOL SetRunAtStartup();
void RemoveRunAtStartup();
// The file name of that entry in the autostart folder.
QString RunAtStartupFileName();
// The main panel's tab captions and search cue from the language texts now loaded.
void RefreshTabTexts(CDlgMain *panel);

class CDlgConfig_Basic : public CDlgConfigPage
{
    Q_OBJECT
public:
    explicit CDlgConfig_Basic(QWidget *pParent);

    BOOL OnInitDialog();
    void LoadSettings() override;
    void SaveSettings() override;
    void ApplySettings(const CMainSetting &onOpen) override;
    void OnBrowseFolder();

protected:
    void OnCommand(int nID) override;

private:
    int m_nShownLanguage = -1;  // the box's entry when the page loaded
    int m_nLoadedLanguage = -1; // the setting as the page loaded it
};

class CDlgConfig_Connect : public CDlgConfigPage
{
    Q_OBJECT
public:
    explicit CDlgConfig_Connect(QWidget *pParent);

    BOOL OnInitDialog();
    void LoadSettings() override;
    void SaveSettings() override;
    void OnProxyCheck();
    void OnProxyKindChange();

protected:
    void OnCommand(int nID) override;
};

} // namespace DLG_UI
