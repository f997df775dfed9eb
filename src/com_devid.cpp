// com_devid_ - integer division with remainder (truncating toward zero).
#include "ZAK_all.h"

#include <climits>

void com_devid_(const int *a, const int *b, int *quot, int *rem)
{
    // A division by zero has no result: the outputs are left as they are.
    if (*b == 0)
        return;
    // INT_MIN / -1 does not fit an int; its exact remainder is 0 and the
    // quotient wraps to INT_MIN, as the hardware division would give it.
    if (*a == INT_MIN && *b == -1) {
        *quot = INT_MIN;
        *rem = 0;
        return;
    }
    *quot = *a / *b;
    *rem = *a % *b;
}
