// The program's arguments read apart: an argument of the program's link scheme
// is a chat request and nothing else, and the switches ("-host:", "-guest")
// are read only from whole arguments that begin with "-". The desktop hands a
// link over as one argument, so no text of a link ever sets the server.
#pragma once

#include <QString>
#include <QStringList>

struct CCommandLine
{
    QString m_strLink;     // the first link argument, whole; empty without one
    QString m_strSwitches; // every argument that begins with "-", joined by blanks

    bool HasLink() const { return !m_strLink.isEmpty(); }
    bool IsGuest() const;
    bool HasHost() const;
    // The text after "-host:" up to the end of the switches, bounded and trimmed.
    QString Host() const;
};

// Sorts the arguments (without the program path) into link and switches;
// any other argument is ignored.
CCommandLine ReadCommandLine(const QStringList &arguments);
