// Helpers shared by the control tests: a parent that records WM_COMMAND,
// the language texts the controls ask for, and pixel probes.
#pragma once

#include "controls/ControlNotify.h"
#include "controls/ControlTexts.h"
#include "core/ResourcePath.h"
#include "platform/Message.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QWidget>

#include <functional>
#include <vector>

namespace kctest {

// A plain window that takes messages, as a dialog or settings page does.
class CCommandSink : public QWidget, public platform::MessageTarget
{
public:
    struct CCommand
    {
        int id;
        int code;
        LPARAM control;
    };

    CCommandSink() : platform::MessageTarget(this) {}

    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override
    {
        if (msg == COM_CONTROL::WM_COMMAND) {
            m_commands.push_back({COM_CONTROL::LOWORD(wParam), COM_CONTROL::HIWORD(wParam), lParam});
            if (m_onCommand)
                m_onCommand();
        }
        return 0;
    }

    std::vector<CCommand> m_commands;
    std::function<void()> m_onCommand;
};

// Language texts the controls use, installed for the life of a test.
class CLangTexts
{
public:
    CLangTexts()
    {
        const QHash<QString, QString> texts = {
            {"TXT_CHECK", "Confirm"}, {"TXT_CANCLE", "Cancel"}, {"YES", "Yes"}, {"NO", "No"}};
        COM_CONTROL::SetControlLangTextSource([texts](const QString &key) { return texts.value(key); });
    }
    ~CLangTexts() { COM_CONTROL::SetControlLangTextSource(nullptr); }
};

inline QString SkinPath(int category, const QString &name)
{
    return COM_CONTROL::CGetResourcePath().GetImagePath(category, name);
}

inline QRgb PixelAt(const QImage &image, int x, int y)
{
    return image.pixel(x, y) | 0xFF000000u;
}

// Bounding box of the pixels darker than `limit` in every channel.
inline QRect DarkBox(const QImage &image, int limit = 90)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() < limit && c.green() < limit && c.blue() < limit)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

} // namespace kctest
