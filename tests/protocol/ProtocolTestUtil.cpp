#include "ProtocolTestUtil.h"

#include <ostream>

// Readable failure output for texts (one definition in this test binary).
void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
