/*
 * Turns the digits of a time into clock text and pulls the START and END elements out of an XML
 * page, passing each through the same formatter.
 */
#include "shell/WorkTimePage.h"

#include "core/Markup.h"

namespace {
constexpr int kTimeDigits = 4; // "hhmm"
constexpr int kHourDigits = 2;
} // namespace

QString WorkTimeText(const QString &hhmm)
{
    if (hhmm.isEmpty())
        return {};
    QString digits = hhmm;
    if (digits.size() == kTimeDigits - 1)
        digits.prepend(u'0'); // "930": half past nine, not "93:0"
    return digits.left(kHourDigits) + u':' + digits.mid(kHourDigits);
}

void ReadWorkTimes(const QString &page, QString &start, QString &end)
{
    COM_TXT::CMarkup xml;
    if (page.isEmpty() || !xml.SetDocument(page) || !xml.FindElement("XML") || !xml.IntoElement()
        || !xml.FindElement("TIME") || !xml.IntoElement())
        return;
    // FindElement without a name steps to the next child of TIME, so START and END may come in
    // either order; a repeated one overwrites the earlier.
    while (xml.FindElement()) {
        if (xml.GetTagName() == u"START")
            start = WorkTimeText(xml.GetElementData());
        else if (xml.GetTagName() == u"END")
            end = WorkTimeText(xml.GetElementData());
    }
}
