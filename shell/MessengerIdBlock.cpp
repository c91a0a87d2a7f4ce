/*
 * Lays out the sign-in data at fixed offsets in a byte block and copies it into shared memory.
 */
#include "shell/MessengerIdBlock.h"

#include <QtEndian>

namespace {

// Texts keep room for their terminating zero within the field.
constexpr int kMaxTextChars = CMessengerIdBlock::kTextField / 2 - 1;

void PutText(QByteArray &block, int offset, const QString &text)
{
    // At most 256 / 2 - 1 = 127 UTF-16 units are written, so the field's last two bytes stay zero
    // and end the text.
    const QString cut = text.left(kMaxTextChars);
    for (int i = 0; i < cut.size(); ++i)
        qToLittleEndian<quint16>(cut.at(i).unicode(), block.data() + offset + 2 * i);
}

void PutNumber(QByteArray &block, int offset, quint32 value)
{
    qToLittleEndian<quint32>(value, block.data() + offset);
}

} // namespace

QByteArray CMessengerIdBlock::Build(const QString &userAtDomain, const QString &server, quint32 ownerId,
                                    quint32 userKey)
{
    // The zero fill supplies the text terminators and leaves the password field empty.
    QByteArray block(kSize, '\0');
    PutText(block, kOffsetUser, userAtDomain);
    PutText(block, kOffsetServer, server);
    PutNumber(block, kOffsetSibling, 0);
    PutNumber(block, kOffsetOwner, ownerId);
    PutNumber(block, kOffsetUserKey, userKey);
    return block;
}

BOOL CMessengerIdBlock::Create()
{
    return m_memory.Create(QString::fromLatin1(kName), kSize);
}

BOOL CMessengerIdBlock::Write(const QByteArray &bytes)
{
    // The first write creates the block if Create was not called before.
    if (!m_memory.IsOpen() && !Create())
        return FALSE;
    return m_memory.Write(0, bytes);
}
