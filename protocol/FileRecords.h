// The records of the FILE section, and the receiver they are handed to, one
// member per record. A record that carries a transfer hands it over with it.
#pragma once

#include "protocol/FileTransInfo.h"

#include <QString>

#include <memory>
#include <optional>

// MFILERES: the relay took a file this client offers into a room.
struct CFileRes
{
    std::unique_ptr<FILETRANSINFO> transfer; // the room key, name, size, file key, number ...
};

// MFILEREQ: a file offered into a room; MFILESENDING: the progress of this
// client's own sending. The offer's name is the safe base of what the sender
// wrote; its local path is the receiver's to choose.
struct CFileOffer
{
    bool request = false; // MFILEREQ
    std::unique_ptr<FILETRANSINFO> transfer;
};

// MFILEFINISH: a relayed transfer ended.
struct CFileFinish
{
    QString roomKey;                 // ROOMKEY
    QString number;                  // NUMBER: the transcript item's message number
    bool done = false;               // RESULT "1": it ended well
    int cloudDisk = 0;               // CLOUDDISK
    std::optional<qint64> timeStamp; // TIMESTAMP, milliseconds since 1970; none when empty or missing

    bool operator==(const CFileFinish &) const = default;
};

// MFILEWANT: the answer to a request to resume a transfer.
struct CFileWant
{
    QString roomKey; // ROOMKEY
    QString number;  // NUMBER
    QString fileKey; // FILEKEY
    QString result;  // RESULT

    bool operator==(const CFileWant &) const = default;
};

// MFILESAVE: the answer to saving a file into the cloud disk.
struct CFileSave
{
    bool saved = false; // RESULT "1"

    bool operator==(const CFileSave &) const = default;
};

class IFileArrivals
{
public:
    virtual ~IFileArrivals() = default;

    virtual void OnFileRes(CFileRes &&res) = 0;
    virtual void OnFileOffer(CFileOffer &&offer) = 0;
    virtual void OnFileFinish(const CFileFinish &finish) = 0;
    virtual void OnFileWant(const CFileWant &want) = 0;
    virtual void OnFileSave(const CFileSave &save) = 0;
};
