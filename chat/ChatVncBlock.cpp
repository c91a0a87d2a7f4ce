/*
 * Packs a window handle, little-endian, and a zero-padded user key into the start of a shared
 * memory block.
 */
#include "chat/ChatVncBlock.h"

#include "core/AnsiCodec.h"

#include <QtEndian>

QByteArray CChatVncBlock::Build(quint32 handle, const QString &userKey)
{
    QByteArray block(kUsedSize, '\0');
    qToLittleEndian<quint32>(handle, block.data() + kOffsetHandle);
    // Cutting the encoded key to 199 of the field's 200 bytes leaves its last byte zero as
    // terminator.
    const QByteArray key = CAnsiCodec::FromUnicode(userKey.left(kMaxUserKeyChars)).left(kUserKeyField - 1);
    block.replace(kOffsetUserKey, key.size(), key);
    return block;
}

BOOL CChatVncBlock::Create()
{
    return m_memory.Create(QString::fromLatin1(kName), kSize);
}

BOOL CChatVncBlock::Write(quint32 handle, const QString &userKey)
{
    return m_memory.IsOpen() ? m_memory.Write(0, Build(handle, userKey)) : FALSE;
}
