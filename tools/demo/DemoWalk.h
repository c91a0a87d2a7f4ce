// The walk along the main road: the ordinary start-up, owner, login, main
// panel, talk list and chat windows of the client in this process, signed in
// to a local peer, step by step, with a picture of each window on the way.
// The demo script and the end-to-end test both run it.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// Writes the ordinary settings document of the home folder (KESTRUN_HOME) so
// that the client signs in by itself: the server, the ID, the password and
// auto login, stored as the settings code stores them. FALSE with the reason
// in error when the document could not be written.
bool WriteAutoLoginSettings(const QString &server, const QString &id, const QString &password, QString &error);

struct CWalkStep
{
    QString strName;
    bool bOk = false;
    QString strDetail;
};

struct CWalkOptions
{
    // The peer's control channel: one command, the answer's lines (the last
    // one starts "OK" or "ERR").
    std::function<QStringList(const QString &)> fnControl;
    // The colleague whose one-to-one chat is opened, and the room it has.
    QString strColleagueKey = QStringLiteral("u102");
    QString strRoomKey = QStringLiteral("r1");
    // Where the pictures go; none when empty.
    QString strShotDir;
    // Types and sends a message from the chat window and waits for its echo.
    bool bTypeMessage = true;
    // Told as each step ends, before the next begins.
    std::function<void(const CWalkStep &)> fnStepDone;
};

class CDemoWalk
{
public:
    // The texts the walk sends and has the colleague send.
    static const QString kTypedText;
    static const QString kInjectedText;

    explicit CDemoWalk(CWalkOptions options);
    ~CDemoWalk();

    // Runs every step until one fails; TRUE when all passed. Needs the
    // application object and a settings document with auto login.
    bool Run();

    const QList<CWalkStep> &Steps() const { return m_arrSteps; }
    // The pictures saved, in the order taken.
    const QStringList &Shots() const { return m_arrShots; }
    // The message boxes the client raised ("caption|text"), all answered yes.
    const QStringList &Boxes() const { return m_arrBoxes; }

private:
    class CRun;

    CWalkOptions m_options;
    QList<CWalkStep> m_arrSteps;
    QStringList m_arrShots;
    QStringList m_arrBoxes;
};
