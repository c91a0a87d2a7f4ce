// The work-time page the time card reads after a punch: an "XML" document
// with the day's START and END as "hhmm" texts.
#pragma once

#include <QString>

// "hhmm" (or "hmm") as "hh:mm"; empty stays empty.
QString WorkTimeText(const QString &hhmm);

// The page's start and end as "hh:mm"; each is left as it is when the page
// does not name it.
void ReadWorkTimes(const QString &page, QString &start, QString &end);
