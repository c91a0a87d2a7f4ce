// The settings window's personal page (presence automation, chat-window and
// talk-list options, the main panel's tab order) and the quick-text editor it
// opens beside the cursor.
#pragma once

#include "core/MainSetting.h"
#include "platform/Message.h"
#include "shell/DlgConfigPage.h"

#include <QPoint>
#include <QWidget>

class QListWidget;
class QPlainTextEdit;

namespace DLG_UI {

class CDlgAutoText : public QWidget, public platform::MessageTarget
{
    Q_OBJECT
public:
    static constexpr UINT_PTR kTimerShow = 100;  // shows the editor after the click
    static constexpr UINT_PTR kTimerWatch = 101; // copies the texts, hides once the cursor left
    static constexpr UINT kShowDelayMs = 250;
    static constexpr UINT kWatchMs = 50;
    static constexpr int kWidth = 390;
    static constexpr int kHeight = 500;

    explicit CDlgAutoText(QWidget *pParent);

    BOOL OnInitDialog();
    // The text edit of quick text S(n), n 0 .. 9.
    QPlainTextEdit *TextEdit(int n) const;
    void OnTimer(UINT_PTR id) override;
    // The cursor may rest on this point, even outside the editor, without hiding it.
    QPoint m_ptClick;
    UINT_PTR m_nTimer = 0;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool IsUnderCursor() const;

    QPlainTextEdit *m_pEdits[CMainSetting::AUTOTEXT_COUNT] = {}; // S1 .. S9, S0; children
};

class CDlgConfig_Person : public CDlgConfigPage
{
    Q_OBJECT
public:
    explicit CDlgConfig_Person(QWidget *pParent);

    BOOL OnInitDialog();
    void LoadSettings() override;
    void SaveSettings() override;
    void ApplySettings(const CMainSetting &onOpen) override;
    void OnQuickTextButton();
    void OnTabUp();
    void OnTabDown();

    CDlgAutoText *GetAutoText() const { return m_pAutoText; }
    QListWidget *GetTabList() const { return m_pTabList; }

protected:
    void OnCommand(int nID) override;

private:
    CDlgAutoText *m_pAutoText = nullptr; // child window
    QListWidget *m_pTabList = nullptr;   // child
};

} // namespace DLG_UI
