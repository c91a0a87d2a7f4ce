#include "protocol/RequestsOut.h"

#include <QHash>

#include <array>
#include <cstddef>

namespace {

// Per kind, the requests out by key; a key none is out for is not held, so
// what is kept never outgrows the requests made.
using CRequestsByKey = QHash<QString, int>;

std::array<CRequestsByKey, kAskedAnswerKinds> &Requests()
{
    static std::array<CRequestsByKey, kAskedAnswerKinds> requests;
    return requests;
}

CRequestsByKey &OfKind(AskedAnswer kind)
{
    return Requests()[std::size_t(kind)];
}

} // namespace

void NoteRequestOut(AskedAnswer kind, const QString &key)
{
    ++OfKind(kind)[key];
}

bool TakeRequestOut(AskedAnswer kind, const QString &key)
{
    CRequestsByKey &requests = OfKind(kind);
    const auto out = requests.find(key);
    if (out == requests.end())
        return false;
    if (--out.value() <= 0)
        requests.erase(out);
    return true;
}

int RequestsOut(AskedAnswer kind, const QString &key)
{
    return OfKind(kind).value(key);
}

void ForgetRequestsOut(AskedAnswer kind)
{
    OfKind(kind).clear();
}

void ForgetRequestsOut()
{
    for (CRequestsByKey &requests : Requests())
        requests.clear();
}
