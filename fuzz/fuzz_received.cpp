// Feeds arbitrary text to the received-document dispatch with a signed-in
// state: a panel, a talk list, chat windows and users the handlers can reach,
// so that history pages, presence lists, file offers and message fonts are
// all parsed. Every input starts from a fresh application data.
#include "protocol/ReplyFakes.h"

#include <QGuiApplication>
#include <cstddef>
#include <cstdint>

namespace {

class ReceivedState : public kctest::ReplyFixture
{
public:
    void Begin()
    {
        SetUp();
        // The users and the room the test documents name.
        for (const char *key : {"u0", "u1", "u2", "me"})
            AddNamedUser(QLatin1String(key), QLatin1String(key));
        OpenWindow(QStringLiteral("r1"));
        g_ServerInfo.m_bSaveLog = 0;
    }
    void End() { TearDown(); }
    int Parse(const QString &text) { return m_work.ParseReceived(text); }
    void TestBody() override {}
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    ReceivedState state;
    state.Begin();
    state.Parse(text);
    state.End();
    return 0;
}
