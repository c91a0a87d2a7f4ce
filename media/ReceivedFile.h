// Received files on disk, for relayed chat files and memo attachments alike:
// the bytes wait under a partial name until the file is whole, which then
// takes the first free name of "name", "name(1)", ... and never goes over a
// file that is there, nor under the real name while it is cut.
#pragma once

#include <QString>

namespace ReceivedFile {

// Where the bytes of a file received to path wait until it is whole.
QString PartialPath(const QString &path);
// path for n 0, else "report(n).pdf" in the same folder.
QString CandidatePath(const QString &path, int n);
// Creates a file that did not exist (never one that appeared in between):
// its descriptor, or -1 with errno set.
int CreateNew(const QString &path);
// The first name for path that is free and whose partial file this call
// created: the partial file's descriptor (or -1 with errno set), the name in target.
int CreateFreePartial(const QString &path, QString &target);
// The whole file moved from partial to the first free name for target: that
// name, or empty (errno set) when none could be taken.
QString PromotePartial(const QString &partial, const QString &target);

} // namespace ReceivedFile
