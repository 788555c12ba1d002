// snap7_calls_check.cpp -- compiled, never linked: Snap7's own declarations
// and ours in one unit. A declaration of ours that drifts from Snap7's is a
// conflicting declaration of a C function (or a redefined S7API), and the
// build stops here, as it does on a parameter number, area code or word length of
// ours that is not Snap7's.

// Snap7's header first, before every standard one: once std::byte is
// declared, its own `byte` typedef is ambiguous inside its headers.
// clang-format off
#include "snap7_libmain.h"
// clang-format on

#include <cstddef>

namespace own {
#include "plc/snap7_data_item.h"
}  // namespace own

// Our multi-item record must be laid out as Snap7's.
static_assert(sizeof(own::TS7DataItem) == sizeof(TS7DataItem));
static_assert(offsetof(own::TS7DataItem, Area) == offsetof(TS7DataItem, Area));
static_assert(offsetof(own::TS7DataItem, WordLen) == offsetof(TS7DataItem, WordLen));
static_assert(offsetof(own::TS7DataItem, Result) == offsetof(TS7DataItem, Result));
static_assert(offsetof(own::TS7DataItem, DBNumber) == offsetof(TS7DataItem, DBNumber));
static_assert(offsetof(own::TS7DataItem, Start) == offsetof(TS7DataItem, Start));
static_assert(offsetof(own::TS7DataItem, Amount) == offsetof(TS7DataItem, Amount));
static_assert(offsetof(own::TS7DataItem, pdata) == offsetof(TS7DataItem, pdata));
// So must our system status list.
static_assert(sizeof(own::TS7SZL) == sizeof(TS7SZL));
static_assert(offsetof(own::TS7SZL, Header.N_DR) == offsetof(TS7SZL, Header.N_DR));
static_assert(offsetof(own::TS7SZL, Data) == offsetof(TS7SZL, Data));

// From here on Snap7's TS7DataItem stands for ours.
#define TOLVIMARK_SNAP7_DATA_ITEM_DEFINED
#include "plc/snap7_calls.h"

static_assert(kParamRemotePort == p_u16_RemotePort);
static_assert(kParamPingTimeout == p_i32_PingTimeout);
static_assert(kParamRecvTimeout == p_i32_RecvTimeout);
static_assert(kAreaInputs == S7AreaPE && kAreaOutputs == S7AreaPA && kAreaMerkers == S7AreaMK);
static_assert(kAreaDataBlock == S7AreaDB && kAreaCounters == S7AreaCT && kAreaTimers == S7AreaTM);
static_assert(kWordLengthBit == S7WLBit && kWordLengthByte == S7WLByte && kWordLengthWord == S7WLWord);
static_assert(kWordLengthCounter == S7WLCounter && kWordLengthTimer == S7WLTimer);
