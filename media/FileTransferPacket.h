// The packets of a relayed file transfer: "<MDS>" (the receiver's request and
// acknowledgement with its file length), "<MDQ>" (a block of the file: the
// sender's form carries the block's offset, the form the receiver reads does
// not) and "<MDE>" (a code from the relay). The file key fills bytes 5 to 20 of
// every packet.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

namespace COM_CONTROL {

inline constexpr char FILEPACKET_MDS[] = "<MDS>";
inline constexpr char FILEPACKET_MDQ[] = "<MDQ>";
inline constexpr char FILEPACKET_MDE[] = "<MDE>";
// The text a TLS relay connection sends before its side starts.
inline constexpr char FILE_START_TEXT[] = "FILESTART....";

// Tag, then key: the header every packet starts with.
constexpr int FILEPACKET_TAG_SIZE = 5;
constexpr int FILEPACKET_KEY_SIZE = 16;
constexpr int FILEPACKET_HEADER_SIZE = FILEPACKET_TAG_SIZE + FILEPACKET_KEY_SIZE;
// A received "<MDQ>" shorter than this ends the file (its bytes are not written).
constexpr int FILEPACKET_MIN_DATA_PACKET = 27;
// "<MDE>" carries a two-character code after the header.
constexpr int FILEPACKET_CODE_SIZE = 2;
// The largest block of the file one "<MDQ>" carries.
constexpr int FILE_BLOCK_SIZE = 61440;

enum class EFilePacket { Request, Data, Code, Other };

// The kind of a packet by its first five bytes.
EFilePacket FilePacketKind(QByteArrayView packet);
// The first 16 bytes of the key, padded with blanks when shorter.
QByteArray FilePacketKey(const QByteArray &key);
// "%02d" of the length of "%I64u" of value, then that text.
QByteArray OffsetText(quint64 value);
// "<MDS>" + key + the offset text of length.
QByteArray BuildRequest(const QByteArray &key, quint64 length);
// "<MDQ>" + key + the offset text of offset + the block.
QByteArray BuildSendBlock(const QByteArray &key, quint64 offset, QByteArrayView block);
// "<MDQ>" + key + data, as the relay forwards it (no data: the end packet).
QByteArray BuildForwardBlock(const QByteArray &key, QByteArrayView data);
// "<MDE>" + key + the code as two characters ("-1", "01").
QByteArray BuildCode(const QByteArray &key, int code);
// The code of an "<MDE>" read as text to integer ("-1" -1, "01" 1); 0 when the
// packet is too short or the characters are no number.
int ReadCode(QByteArrayView packet);
// The offset text after the header of "<MDS>" or the sender's "<MDQ>": the
// value, and in textEnd the index after its last digit; false when malformed.
bool ReadOffsetText(QByteArrayView packet, quint64 &value, int &textEnd);

} // namespace COM_CONTROL
