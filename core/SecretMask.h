// The one list of secrets that never reach the file log or the debug trace,
// named by element and attribute, and the masking of them in document text.
#pragma once

#include <QByteArray>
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
    // The masked text appended to out as UTF-8: the text is encoded and its
    // bytes masked in place.
    static void AppendMaskedUtf8(QByteArray &out, QStringView text);
    // The same for the UTF-8 bytes a text was read from, which are appended
    // and masked as they stand: true. False, with out untouched, for bytes
    // the reading would not give back as they are (not valid UTF-8, or a byte
    // order mark in front, which a reader may drop): those take the text's way.
    static bool AppendMaskedBytes(QByteArray &out, QByteArrayView bytes);
    // Plain ASCII bytes without a tag that may open a secret element, copied to out: true; else false.
    static bool PutPlainBytes(char *out, QByteArrayView bytes);
};
