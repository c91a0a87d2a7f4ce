// The one list of secrets that never reach the file log or the debug trace,
// named by element and attribute, and the masking of them in document text.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <span>

// One secret: the value of this attribute on this element.
struct CSecretField
{
    const char *m_pszElement;
    const char *m_pszAttribute;
};

class CSecretMask
{
public:
    // What a masked value reads as; the same for every value, so that not even
    // the length of a secret shows.
    static constexpr char kMasked[] = "****";

    // Every secret the logs mask; user and department keys are not among them.
    static std::span<const CSecretField> Fields();

    // The text with the value of every listed attribute replaced by kMasked.
    // Works on whole documents and on cut pieces of one (a value cut short is
    // masked to the end of the text); text without markup comes back as it is.
    static QString Mask(const QString &text);
    // The same masked text appended to out as UTF-8, in one walk over the
    // text and without a masked copy of it; the bytes before and after go
    // around it as they stand, with the same growth of out.
    static void AppendMaskedUtf8(QStringView text, QByteArray &out, QByteArrayView before = {},
                                 QByteArrayView after = {});

    // The text's first characters, as AppendMaskedUtf8 writes them, to `to`
    // (room for a byte a character), up to the first one that walk writes
    // otherwise or looks at: one outside ASCII, or a "<" that may open a
    // listed element. Returns how many were copied: the whole text, for most
    // documents. The masked form of the rest, appended behind, completes the
    // text's.
    static qsizetype CopyPlainAscii(QStringView text, char *to);
};
