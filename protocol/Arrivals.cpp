#include "protocol/Arrivals.h"

CArrivals &Arrivals()
{
    static CArrivals arrivals;
    return arrivals;
}
