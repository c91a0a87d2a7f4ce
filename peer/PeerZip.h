// Builds the compressed reply: a whole zip archive with one deflated entry,
// written by hand (local header, data, central directory, end record) so the
// client's zip reader meets an archive that its own library did not make.
#pragma once

#include <QByteArray>

// Method 8 (raw deflate) with the entry's CRC-32 and both sizes; empty on failure.
QByteArray BuildPeerZip(const QByteArray &entryName, const QByteArray &content);
