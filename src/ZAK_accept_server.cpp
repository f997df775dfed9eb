// ZAK_accept_server - take over an accepted connection in the server role.
#include "ZAK_all.h"
#include "internal/clock.h"

#include <algorithm>

// Starts a server session on an already accepted socket by filling the control block `com`;
// nothing is sent or received here. The parameters are checked first, so a refused call leaves
// `com` as it was.
int ZAK_accept_server(int sock, const unsigned char *own_id, const unsigned char *peer_id,
                      int data_type, int t_mode)
{
    if (sock < 0 || (t_mode != ZAK_TMODE_ACK && t_mode != ZAK_TMODE_UNACK) || own_id == nullptr ||
        peer_id == nullptr)
        return ZAK_ERR_PARAM;
    // Clears what an earlier session left, so it must come before the fields are set.
    com = ZAK_COM{};
    std::copy_n(own_id, 6, com.Moto_id);
    std::copy_n(peer_id, 6, com.Saki_id);
    com.Sock_id = static_cast<std::uint32_t>(sock);
    com.Actflag = ZAK_ROLE_SERVER;
    com.status = ZAK_ST_CLOSED;
    com.Data_sts = ZAK_DS_IDLE;
    com.T_mode = static_cast<std::uint32_t>(t_mode);
    com.Data_type = static_cast<std::uint32_t>(data_type);
    com.Tm0_val = zak::internal::timer_length_from_env("TIME0");
    com.Tm1_val = zak::internal::timer_length_from_env("TIME1");
    return 0;
}
