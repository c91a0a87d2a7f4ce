// The two Base64 codecs (standard alphabet, "=" padding): CBase64 for
// thumbnails and message bodies, lines of 76 characters; CBase64Coding for
// the proxy's Basic authorisation, lines of 72.
#pragma once

#include <QByteArray>

class CBase64
{
public:
    // CR LF follows every 76 characters of whole groups, also after the
    // last group when it completes a line.
    static QByteArray Encode(const QByteArray &data);
    // Stops before the first "="; skips CR and LF; skips any other character
    // outside the alphabet and sets the error flag, which stays set.
    QByteArray Decode(const QByteArray &text);
    bool IsError() const { return m_nError != 0; }

private:
    int m_nError = 0;
};

class CBase64Coding
{
public:
    virtual ~CBase64Coding();
    // Writes the text into out: CR LF after every 72 characters of whole
    // groups. Returns 1.
    virtual int Encode(const QByteArray &data, QByteArray &out);
};
