// com_aschex_ - hexadecimal text (either case) to bytes, two digits a byte.
#include "ZAK_all.h"
#include "internal/conv_chars.h"

int com_aschex_(const char *str, unsigned char *out, const int *ndig, int *rc,
                const int *spos, const int *dpos)
{
    return zak::internal::text_to_nibbles<zak::internal::htoi>(str, out, ndig, rc, spos, dpos);
}
