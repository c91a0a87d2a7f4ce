// Number, field, 8-bit text, URL and time helpers used all over the client.
// None keeps state between calls; failures show only in the result.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Numbers and small texts.
int StrToInt(const QString &text);
int StrToInt(QStringView text);
qint64 StrToInt64(const QString &text);
qint64 StrToInt64(QStringView text);
QString IntToStr(int value);
QString Parenthesize(const QString &text);
QString FirstString(const QString &a, const QString &b);
bool IsImageFile(const QString &fileName);
int GetOsVersionClass();

// Whether two texts hold the very same characters (the same place and
// length), which tells a kept text from a copy of it cheaply. Unlike sharing,
// it also tells an empty text and a text of static data, which share nothing.
inline bool HoldsSameCharacters(const QString &a, const QString &b)
{
    return a.constData() == b.constData() && a.size() == b.size();
}

// The code point at `at` and the UTF-16 units it takes (a lone surrogate is
// itself, one unit).
inline char32_t CodePointAt(const QString &text, qsizetype at, qsizetype &units)
{
    const QChar first = text.at(at);
    if (first.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate()) {
        units = 2;
        return QChar::surrogateToUcs4(first, text.at(at + 1));
    }
    units = 1;
    return first.unicode();
}

// Field splitting. Fields of GetToken count from 1, those of GetAt from 0.
QString GetToken(const QString &text, int n, const QString &delimiter);

class CStrTokenizer
{
public:
    explicit CStrTokenizer(const QString &text, const QString &delimiter = QStringLiteral("|"));

    // A field past the last one yields the last field.
    QString GetAt(int index) const;

private:
    QString m_strText;
    QString m_strDelimiter;
};

// 8-bit texts stand for zero-terminated strings: the bytes up to their first zero byte.
QByteArrayView UpToZero(QByteArrayView bytes);
// 8-bit text to wide text. The bytes are read up to their first zero byte,
// as the zero-terminated texts they stand for; a null pointer is empty.
QString AnsiToString(QByteArrayView bytes);
QString Utf8ToString(QByteArrayView bytes);
// False, with out untouched, for an empty text or bytes that are not UTF-8.
bool Utf8Decode(QByteArrayView utf8, QString &out);
// UTF-8 when the flag is exactly "U", otherwise the ANSI code page.
QString BytesToStringByFlag(const QString &flag, QByteArrayView bytes);

// Wide text to 8-bit text.
QByteArray StringToAnsi(const QString &text);
QByteArray StringToUtf8(const QString &text);
QByteArray StringToBytesByFlag(const QString &text, const QString &flag);
// Fixed-buffer forms: the text and its terminating zero must fit in size
// bytes, otherwise the buffer holds an empty text. Return the bytes written
// without the zero.
int StringToAnsi(const QString &text, char *buffer, int size);
int StringToUtf8(const QString &text, char *buffer, int size);
int StringToBytesByFlag(const QString &text, const QString &flag, char *buffer, int size);

// URL and entity codings.
// Keeps - . / 0-9 : @ A-Z \ _ a-z; every other byte becomes "%" and two
// lower-case hex digits.
QByteArray UrlEncode(QByteArrayView bytes);
// "%" and two hex digits give one byte, "+" a blank. Writes at most size - 1
// bytes and a zero; returns the count written. A "%" without two characters
// after it is copied as it stands.
int UrlDecode(const char *text, char *buffer, int size);
QByteArray UrlDecode(QByteArrayView text);
// application/x-www-form-urlencoded over the UTF-8 form of the text.
bool FormEncode(const QString &text, QString &out);
void FormEncodeBytes(QByteArrayView bytes, QString &out);
QString DecodeNumericEntities(const QString &text);
// "YYYY-MM-DDTHH:MM:SS" with an optional "+HH" or "-HH" zone, as seconds
// since 1970; a text without a zone is taken as UTC. Empty gives 0.
qint64 ParseIsoTime(const QString &text);
