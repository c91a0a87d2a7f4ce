// The program's arguments read apart: a "kestrunchat://" link is a chat
// request and nothing else, so the switches ("-host:", "-guest") are looked
// for only in the other arguments. A link's text never sets the server.
#pragma once

#include <QString>
#include <QStringList>

struct CCommandLine
{
    QString m_strLink;     // the first argument holding a link, whole; empty without one
    QString m_strSwitches; // every argument that holds no link, joined by blanks

    bool HasLink() const { return !m_strLink.isEmpty(); }
    bool IsGuest() const;
    bool HasHost() const;
    // The text after "-host:" up to the end of the switches, bounded and trimmed.
    QString Host() const;
};

// Sorts the arguments (without the program path) into link and switches.
CCommandLine ReadCommandLine(const QStringList &arguments);
