// Feeds arbitrary text to the received-document dispatch with a signed-in
// state: a panel, a talk list, chat windows and users the handlers can reach,
// so that history pages, presence lists, file offers and message fonts are
// all parsed. Every input starts from a fresh application data, so an input
// behaves the same whatever ran before it.
//
// Speed: a fresh application data has no folder for received files, and the
// first file offer makes one and saves the settings file, a disk write per
// input. The folder is made once, before the first input, and every fresh
// state is pointed at it.
#include "protocol/ReplyFakes.h"

#include <QGuiApplication>
#include <cstddef>
#include <cstdint>

namespace {

QString g_receiveFolder;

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
        g_MainData.m_Setting.m_strSendFilePath = g_receiveFolder;
    }
    void End() { TearDown(); }
    int Parse(const QString &text) { return m_work.ParseReceived(text); }
    void TestBody() override {}
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    static QGuiApplication app(*argc, *argv);
    ReceivedState state;
    state.Begin();
    g_receiveFolder = g_MainData.GetReceiveFolder(QString());
    state.End();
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
