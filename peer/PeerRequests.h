// The client's request shapes: for every request element, its section, its
// attributes in order (some optional, some with fixed values), whether it
// carries text and which children it has. A document is accepted only when it
// is exactly the text that the client's writing rules give for one of them.
#pragma once

#include "peer/PeerXml.h"

#include <QString>

struct CPeerRequest
{
    QString section;             // USER, CHAT, ALARM, FILE, GUEST, USERFOLDER
    CPeerElement element;        // the request element
    CPeerElement sectionElement; // the whole section (FILE siblings, thumbnails)
};

// The TLS start text that the client sends before its login.
inline constexpr char kTlsStartText[] = "START........";

// Checks the envelope, the exact text and the shape. On failure error says
// what deviates.
bool ParsePeerRequest(const QString &text, CPeerRequest &request, QString &error);
