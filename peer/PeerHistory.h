// The groupware server's message history as the peer answers it: the search
// and detail pages (XML "row" answers in the "uxml" form) built from the
// peer's rooms, and a page with a head and an og:image for link previews.
// The answers are built on the rooms' thread; the web threads only ask.
#pragma once

#include <QHash>
#include <QString>

class CPeerDirectory;
class CPeerRoomStore;

namespace PeerHistory {

// Rows of the user's rooms between the two days (local dates "YYYY-MM-DD",
// both whole), whose text contains the keyword; with roomone ("k1,k2") only
// rooms holding all those users.
QString Search(CPeerRoomStore &rooms, const CPeerDirectory &directory, const QString &userKey,
               const QHash<QString, QString> &params);
// The message named by uuid ("room:number") and the rows after it in its
// room, when the user is a member; an empty answer otherwise.
QString Detail(CPeerRoomStore &rooms, const CPeerDirectory &directory, const QString &userKey,
               const QHash<QString, QString> &params);

// The preview page for a host ("127.0.0.1:port"): title, description and an
// og:image on the same host ("image.png" or "big.png").
QString PreviewPage(const QString &host, const QString &image);
// A small PNG for the page's og:image.
QByteArray PreviewImage();

} // namespace PeerHistory
