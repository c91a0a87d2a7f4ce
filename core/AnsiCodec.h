// The "ANSI code page" of the client: the locale's code set unless a setting
// names another (CP949 for data written by Windows clients, for instance).
// Every conversion to or from it goes through Convert, backed by iconv.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

class CAnsiCodec
{
public:
    // An empty name goes back to the locale's code set. False, with the
    // code page unchanged, when iconv knows no such code set.
    static bool SetCodePage(const QByteArray &codeSet);
    // The code set in effect, as iconv names it.
    static QByteArray CodePage();

    // Bytes that do not decode become U+FFFD; characters the code page
    // cannot hold become "?".
    static QString ToUnicode(QByteArrayView bytes);
    static QByteArray FromUnicode(QStringView text);
    // The same bytes appended to out, which keeps its room between calls: for a
    // UTF-8 code page the text is encoded straight into it.
    static void AppendFromUnicode(QStringView text, QByteArray &out);
    // True when the code page is UTF-8 (the POSIX locale's ASCII counts as
    // such): text then goes out as plain UTF-8, with no conversion.
    static bool IsUtf8CodePage();

private:
    static QByteArray Convert(QByteArrayView in, bool toAnsi);
};
