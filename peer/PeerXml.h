// The peer's own view of a message document: a small element tree, a strict
// reader for the forms the client writes, the client's writing rules (to
// check that a request is exactly what they produce) and the server's
// whitespace-free reply form.
#pragma once

#include <QList>
#include <QPair>
#include <QString>

struct CPeerElement
{
    QString name;
    QList<QPair<QString, QString>> attributes; // in document order
    QString text;
    QList<CPeerElement> children;

    CPeerElement() = default;
    explicit CPeerElement(const QString &elementName) : name(elementName) {}

    CPeerElement &Set(const QString &attribute, const QString &value);
    CPeerElement &SetText(const QString &value);
    CPeerElement &Add(const CPeerElement &child);

    bool Has(const QString &attribute) const;
    QString Attr(const QString &attribute) const;
};

// Elements, double-quoted attributes, text with the five named references,
// line breaks between elements. Anything else (comments, declarations,
// single quotes, text after the root) is an error.
bool ParsePeerXml(const QString &text, CPeerElement &root, QString &error);

// The text the client's document class gives for this tree: no indentation,
// an element with text followed by CR LF, an empty element as "<name/>", a
// container opened with CR LF after its start tag.
QString WriteRequestForm(const CPeerElement &element);

// The server's form: no line breaks at all.
QString WriteReplyForm(const CPeerElement &element);

QString EscapePeerText(const QString &text, bool attribute);

// The message envelope: XML, VER "20150915", one section holding the body.
inline constexpr char kMessageVersion[] = "20150915";
CPeerElement MakeEnvelope(const QString &section, const CPeerElement &body);
// The envelope around a section element that holds several replies.
CPeerElement MakeEnvelope(const CPeerElement &section);
