// A small reader and writer of style-sheet text (rules of declarations) and
// of the CSS values the HTML wrappers set: colours and lengths.
#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <QString>

namespace COM_CONTROL {

struct CHtmlCssRule
{
    QString selector;
    QList<QPair<QString, QString>> declarations; // name in lower case, value
};

class CHtmlCss
{
public:
    // Grouped selectors ("p, font") become one rule each, as the browser
    // lists them; comments and HTML comment marks are skipped.
    static QList<CHtmlCssRule> Parse(const QString &css);
    static QString Write(const QList<CHtmlCssRule> &rules);
    // Declarations of "name:value; ..." text.
    static QList<QPair<QString, QString>> ParseDeclarations(const QString &text);

    static QString Value(const CHtmlCssRule &rule, const QString &name);
    // An empty value removes the declaration.
    static void SetValue(CHtmlCssRule &rule, const QString &name, const QString &value);

    // "#rgb", "#rrggbb", "rgb(r,g,b)" in any letter case, or a colour name.
    static bool ParseColor(const QString &text, QColor *color);
    // A number and its unit in lower case ("" for a bare number).
    static bool ParseLength(const QString &text, double *value, QString *unit);
    // A length in pixels: px or a bare number as it stands, pt, mm, cm, pc
    // and in converted; false for other units.
    static bool LengthToPixels(const QString &text, double *pixels);
};

} // namespace COM_CONTROL
