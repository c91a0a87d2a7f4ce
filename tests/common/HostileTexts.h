// Plain texts from outside that once held the user-interface thread for
// seconds or minutes wherever a window measured, elided or painted them (a
// colleague's name, a message, a file name): one table, shared by the tests
// of every window that shows such text.
#pragma once

#include "tests/common/HostilePictures.h"

#include <QString>
#include <QVector>

namespace kctest {

struct CHostileText
{
    const char *what;
    QString text;
};

// `piece` repeated up to `units` UTF-16 units.
inline QString RepeatedTo(const QString &piece, qsizetype units)
{
    QString text;
    text.reserve(units + piece.size());
    while (text.size() < units)
        text += piece;
    return text;
}

inline const QVector<CHostileText> &HostileTexts()
{
    constexpr qsizetype kKilo = 1024;
    constexpr qsizetype kMarks = 120000;
    // Lines of one character each: a preformatted block of them stays within
    // the characters a memo body is laid out with, while the engine makes
    // every line a paragraph of its own.
    constexpr qsizetype kShortLines = 64000;
    static const QVector<CHostileText> texts = {
        {"40 KB name of words between blanks", RepeatedTo(QStringLiteral("Kim Lee "), 40 * kKilo)},
        {"60 KB of blanks", QStringLiteral("a") + QString(60 * kKilo, u' ') + QStringLiteral("b")},
        {"1 MB word", QString(kKilo * kKilo, u'x')},
        {"120,000 marks on one letter", QStringLiteral("a") + QString(kMarks, QChar(0x0301)) + QStringLiteral(" b")},
        {"4 MB mixed",
         RepeatedTo(
             QString::fromUtf8(
                 "Grüße 中文名 تجربة a\u0301\u0302\u0303 ไทย 👨‍👩‍👧 \U0001D11E\n   "),
             4 * kKilo * kKilo)},
        {"pre block of 64,000 short lines",
         QStringLiteral("<pre>") + QStringLiteral("7\n").repeated(kShortLines) + QStringLiteral("</pre>")},
    };
    return texts;
}

// Values a server may put in any field of a received document, beyond the
// texts above: one that unescaping shrinks (the bound holds for what the record
// keeps, not for the document), and one of surrogate pairs throughout (a cut
// never leaves half of one).
inline const QVector<CHostileText> &HostileFieldValues()
{
    constexpr qsizetype kKilo = 1024;
    static const QVector<CHostileText> values = [] {
        QVector<CHostileText> all = HostileTexts();
        all.append({"a million ampersands, five million units escaped", QString(kKilo * kKilo, u'&')});
        all.append({"a million surrogate pairs", RepeatedTo(QString::fromUtf8("\U0001F600"), 2 * kKilo * kKilo)});
        return all;
    }();
    return values;
}

// Entries of a list a server sends past every count a list may hold (the
// organisation's own list aside).
inline constexpr int kHostileListEntries = 250000;

// Lists from outside (a room's visitors, a memo's receivers) that once made
// a window rebuild its title or scan its list once for every item, for
// seconds or minutes: how many items each holds.
struct CHostileCount
{
    const char *what;
    qsizetype count;
};

// The visitors a member answer lists: the last makes a document of about
// 4 MB, the largest a server sends.
inline const QVector<CHostileCount> &HostileVisitorCounts()
{
    static const QVector<CHostileCount> counts = {
        {"10,000 visitors", 10000},
        {"40,000 visitors", 40000},
        {"80,000 visitors", 80000},
    };
    return counts;
}

// The receivers (CC) a memo names.
inline const QVector<CHostileCount> &HostileReceiverCounts()
{
    static const QVector<CHostileCount> counts = {
        {"1,000 CC", 1000},
        {"100,000 CC", 100000},
    };
    return counts;
}

} // namespace kctest
