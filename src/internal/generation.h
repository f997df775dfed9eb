// generation.h - the few places where the older library generation differs.
//
// The same session sources build both generations; the older one is compiled
// with ZAK_OLDER_GENERATION=1. Everything here has internal linkage, so the two
// builds never share a definition that differs between them.
#pragma once

#include "ZAK_all.h"

#ifndef ZAK_OLDER_GENERATION
#define ZAK_OLDER_GENERATION 0
#endif

namespace zak::internal {
namespace {

constexpr bool kOlderGeneration = ZAK_OLDER_GENERATION != 0;

// Code for a PDU kind the sending role may not send.
constexpr int kRefusedKindCode = kOlderGeneration ? ZAK_ERR_ENVFILE : ZAK_ERR_PARAM;

// The role the operations act in: the older generation never looks at Actflag
// and always acts as a client.
inline std::uint32_t session_role()
{
    if constexpr (kOlderGeneration)
        return ZAK_ROLE_CLIENT;
    else
        return com.Actflag;
}

} // namespace
} // namespace zak::internal
