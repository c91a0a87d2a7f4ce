#include "protocol/RequestsOut.h"

#include <array>
#include <cstddef>

namespace {

std::array<int, kAskedAnswerKinds> &Counts()
{
    static std::array<int, kAskedAnswerKinds> counts{};
    return counts;
}

} // namespace

void NoteRequestOut(AskedAnswer kind)
{
    ++Counts()[std::size_t(kind)];
}

bool TakeRequestOut(AskedAnswer kind)
{
    int &count = Counts()[std::size_t(kind)];
    if (count == 0)
        return false;
    --count;
    return true;
}

int RequestsOut(AskedAnswer kind)
{
    return Counts()[std::size_t(kind)];
}

void ForgetRequestsOut()
{
    Counts().fill(0);
}
