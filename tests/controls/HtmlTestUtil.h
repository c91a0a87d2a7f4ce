// Shared pieces of the HTML editor and view tests: a parent window that
// records the messages it gets, and an application environment with chosen
// texts, chat font and trace.
#pragma once

#include "controls/HtmlEnv.h"
#include "platform/Message.h"

#include <QHash>
#include <QList>
#include <QStringList>
#include <QWidget>

namespace kctest {

struct CRecordedMessage
{
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

class CRecordingParent : public QWidget, public platform::MessageTarget
{
public:
    CRecordingParent() : platform::MessageTarget(this) {}

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        messages.append({msg, wParam, lParam});
        return 1;
    }

    int Count(UINT msg) const
    {
        int count = 0;
        for (const CRecordedMessage &m : messages)
            count += m.msg == msg ? 1 : 0;
        return count;
    }

    QList<CRecordedMessage> messages;
};

class CTestHtmlEnv : public COM_CONTROL::CHtmlEnv
{
public:
    CTestHtmlEnv() { COM_CONTROL::SetHtmlEnv(this); }
    ~CTestHtmlEnv() override { COM_CONTROL::SetHtmlEnv(nullptr); }

    QString GetLangText(const QString &key) override { return texts.value(key); }
    COM_CONTROL::CHtmlChatFont GetChatFont() override { return chatFont; }
    QString GetDefaultFontFace() override { return QStringLiteral("Tahoma"); }
    void DebugTrace(const QString &text) override { trace.append(text); }

    QHash<QString, QString> texts;
    COM_CONTROL::CHtmlChatFont chatFont;
    QStringList trace;
};

} // namespace kctest
