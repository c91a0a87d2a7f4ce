// One offered, sent or received file as the FILE replies and the file rows of
// a history page carry it to the chat window, which takes it over; and the
// reduction of a received file name to what may join the receive folder.
#pragma once

#include "core/ChatMessage.h"

#include <QString>

// The highest "(n)" a receiver numbers a taken name with before it gives up.
inline constexpr int kMaxReceivedNameNumber = 9999;
// What a received file is called until it is whole: its name and this.
inline constexpr char kPartialFileSuffix[] = ".part";

struct FILETRANSINFO
{
    QString m_strFileName;  // NAME or FILENAME, as received (shown)
    QString m_strLocalPath; // own path of a sent file; receive folder + base name of a received one
    QString m_strFileSize;  // bytes, decimal text
    QString m_strSent;      // bytes sent so far
    QString m_strStatus;    // STATUS of a progress report
    QString m_strFileKey;
    QString m_strSender;
    QString m_strReceiver;
    QString m_strRoomKey;
    QString m_strFlag1; // "1" from offers and history rows
    QString m_strReserved;
    QString m_strFlag2;  // "1" from every builder
    qint64 m_nTime = 0;  // milliseconds since 1970
    ChatNumber m_number; // message number in the room; none when the server gave none
    QString m_strThumbnail;
    QString m_strIp;      // relay address
    int m_nPort = 0;      // relay port
    int m_nSending = 0;   // 1 for progress reports and offers
    int m_nReceiving = 0; // 1 for progress reports and offers
    int m_bHistory = 0;   // 1 for a history row that is not the awaited offer
    int m_bCloudDisk = 0;
};

// The last path component of a name from another user, safe to join to a
// folder and to show: no separator of either kind, no control character (C0,
// C1, DEL), no format character (Unicode category Cf: the bidirectional
// controls, which would show "gpj.exe" reversed as "exe.jpg", zero-width
// characters, the Arabic letter mark), no line or paragraph separator, no
// leading dot (so neither "." nor ".." nor a hidden file); cut, its extension
// kept, to what a file system takes with the last "(n)" and the partial-file
// suffix added (255 UTF-8 bytes in all); `empty` (by default "_") when nothing
// is left. Linear in the name's length.
QString ReduceToBaseName(const QString &name, const QString &empty = QString());
// The receive folder of the sender followed by the name reduced to its base.
QString ReceivePath(const QString &senderKey, const QString &name);
// A name of a URL-encoded offer: percent escapes as UTF-8 bytes, "+" a blank.
QString DecodeOfferName(const QString &name);
