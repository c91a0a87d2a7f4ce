#pragma once

#include <QString>

// The source and build folders of the tree the tests were built in, for test
// data and the programs the tests start.
namespace kctest {

const char *SourceDir();
const char *BinaryDir();

// `relative` starts with a slash, or is empty for the folder itself.
inline QString SourcePath(const char *relative)
{
    return QString::fromUtf8(SourceDir()) + QString::fromUtf8(relative);
}

inline QString BinaryPath(const char *relative)
{
    return QString::fromUtf8(BinaryDir()) + QString::fromUtf8(relative);
}

} // namespace kctest
