// com_ascbcd_ - decimal text to packed BCD.
#include "ZAK_all.h"
#include "internal/conv_chars.h"

int com_ascbcd_(const char *str, unsigned char *out, const int *ndig, int *rc,
                const int *spos, const int *dpos)
{
    return zak::internal::text_to_nibbles<zak::internal::loc_atoi>(str, out, ndig, rc, spos, dpos);
}
