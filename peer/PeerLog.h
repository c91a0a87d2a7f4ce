// The peer's log: one line per event on standard error, with the secrets of
// the message set masked, and the list of rejected frames and documents that
// the control channel reads back.
#pragma once

#include <QString>
#include <QStringList>

namespace PeerLog {

void Info(const QString &text);
// A frame or document that deviates from the wire format: logged and kept.
void Reject(const QString &where, const QString &why);
QStringList Rejects();
void ClearRejects();
// Every document that the peer sends or receives, when verbose.
void SetVerbose(bool verbose);
void Document(const QString &direction, const QString &session, const QString &text);
// Replaces the values of password, key and card attributes by "***".
QString MaskSecrets(const QString &text);

} // namespace PeerLog
