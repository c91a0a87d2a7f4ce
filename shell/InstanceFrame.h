// One message between instances on the local socket: a big-endian length,
// then the kind byte and the UTF-8 text. The bytes come from any program of
// the user, so they are read with every length checked.
#pragma once

#include "shell/ChatRequest.h"

#include <QByteArray>
#include <QString>

inline constexpr int kInstanceLengthBytes = 4; // big-endian length of kind + UTF-8 text
// Largest message: the kind byte and the longest request in UTF-8.
inline constexpr quint32 kMaxInstanceMessageBytes = 1 + kMaxChatRequestLength * 3;

// What the bytes a sender has written so far hold: not yet a whole message,
// one that is malformed (the sender is dropped) or one whole message.
enum class EInstanceFrame { Incomplete, Malformed, Complete };

// The message for the kind and text.
QByteArray BuildInstanceFrame(char kind, const QString &text);

// Reads one message from the start of bytes; kind and text are set when it is
// Complete, consumed tells how many bytes it took.
EInstanceFrame ReadInstanceFrame(const QByteArray &bytes, char &kind, QString &text, qsizetype &consumed);
