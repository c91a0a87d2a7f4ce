// The update check: the program's own version against the one the server
// description offers. No updater program exists on this platform, so an offer
// is only noted; nothing is downloaded or started.
#pragma once

#include "platform/WinTypes.h"

#include <QByteArray>
#include <QString>

// Negative, zero or positive as version a is older than, equal to or newer
// than b. Both are read component by component (separated by ",", "." or " ",
// each by its leading digits); missing components count as 0.
int CompareVersions(const QString &a, const QString &b);

// The program's own FileVersion from the version record it carries, noted in
// the server description (m_strClientVersion) for the about box; empty when
// the program carries no record, which no offered version is newer than.
QString ReadOwnFileVersion();

// Whether serverVersion is newer than ownVersion; an empty server version never is.
BOOL IsNewVersionAvailable(const QString &ownVersion, const QString &serverVersion);

// Downloads the server description from scheme + domain and takes the last
// `update` element's attributes; FALSE (outputs untouched) when the page cannot
// be read, lacks the page marker after its first character, or is too long.
// Blocking: call it from a worker thread.
BOOL GetServerUpdateInfo(const QString &scheme, const QString &domain, QString &version, QString &fileName,
                         QString &fileSize);

// Starts the updater when an update or the web-view runtime is due; TRUE only
// when one was started and the program must end, which never happens here.
BOOL RunUpdater();
// The update page's body as GetServerUpdateInfo reads it (up to a zero byte).
BOOL ParseUpdatePage(const QByteArray &body, QString &version, QString &fileName, QString &fileSize);
