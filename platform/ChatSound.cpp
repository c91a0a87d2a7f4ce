#include "platform/ChatSound.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>

namespace {

// Players tried in this order: PulseAudio/PipeWire, then plain ALSA.
constexpr const char *kPlayers[] = {"paplay", "pw-play", "aplay"};

IChatSound *g_pSound = nullptr;

} // namespace

IChatSound *GetChatSound()
{
    static CPlayerSound player;
    return g_pSound ? g_pSound : &player;
}

void SetChatSound(IChatSound *sound)
{
    g_pSound = sound;
}

void CPlayerSound::PlayFile(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    Stop();
    for (const char *name : kPlayers) {
        const QString program = QStandardPaths::findExecutable(QLatin1String(name));
        if (!program.isEmpty()) {
            // An argument list: the file name never passes through a shell. The
            // player is kept by its handle, so that Stop ends exactly this one.
            // Owned by the application, so that a player still running when
            // the program ends is ended and freed with it.
            auto *player = new QProcess(QCoreApplication::instance());
            QObject::connect(player, &QProcess::finished, player, &QObject::deleteLater);
            QObject::connect(player, &QProcess::errorOccurred, player, &QObject::deleteLater);
            // A player stuck on a device that does not answer is ended; its own
            // end then deletes it.
            QTimer::singleShot(m_nLimitMs, player, [player] {
                if (player->state() != QProcess::NotRunning)
                    player->kill();
            });
            player->start(program, {path});
            m_arrPlaying.append(player);
            return;
        }
    }
}

CPlayerSound::~CPlayerSound()
{
    Stop();
}

int CPlayerSound::RunningCount() const
{
    int n = 0;
    for (const QPointer<QProcess> &player : m_arrPlaying)
        n += player && player->state() != QProcess::NotRunning ? 1 : 0;
    return n;
}

void CPlayerSound::Stop()
{
    for (const QPointer<QProcess> &player : std::as_const(m_arrPlaying)) {
        if (player && player->state() != QProcess::NotRunning)
            player->kill();
    }
    m_arrPlaying.removeAll(nullptr);
}
