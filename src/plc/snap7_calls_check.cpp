// snap7_calls_check.cpp -- compiled, never linked: Snap7's own declarations
// and ours in one unit. A declaration of ours that drifts from Snap7's is a
// conflicting declaration of a C function (or a redefined S7API), and the
// build stops here, as it does on a parameter number of ours that is not
// Snap7's.

// Snap7's header comes first, so that ours is checked against it.
#include "plc/snap7_calls.h"
#include "snap7_libmain.h"

static_assert(kParamRemotePort == p_u16_RemotePort);
static_assert(kParamPingTimeout == p_i32_PingTimeout);
static_assert(kParamRecvTimeout == p_i32_RecvTimeout);
