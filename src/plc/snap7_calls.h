// snap7_calls.h -- the Snap7 client calls the sensor makes, declared here
// with the library's exported prototypes. Snap7's own C++ wrapper header is
// not used: it declares a TS7Client class of its own.
#pragma once

#include <cstdint>
#include <ctime>

// The library's calling convention: __stdcall on Windows (which only 32-bit
// Windows tells apart), the default elsewhere.
#ifdef _WIN32
#define S7API __stdcall
#else
#define S7API
#endif

/// A Snap7 object reference, pointer-sized.
typedef std::uintptr_t S7Object;

// One item of a multi-item read, laid out as Snap7 lays it out. Snap7's own
// header defines it too; the declaration check uses that one and compares
// the layout of ours with it.
#ifndef TOLVIMARK_SNAP7_DATA_ITEM_DEFINED
#include "plc/snap7_data_item.h"
#endif
typedef TS7DataItem* PS7DataItem;
/// Numbers of the client parameters Cli_SetParam sets (Snap7's p_u16_* and
/// p_i32_*; the type in the name is the type the value points to).
constexpr int kParamRemotePort = 2;   ///< std::uint16_t, the PLC's TCP port
constexpr int kParamPingTimeout = 3;  ///< std::int32_t ms, bounds the TCP connect
constexpr int kParamRecvTimeout = 5;  ///< std::int32_t ms, bounds each wait for a reply

/// Snap7's area codes (S7AreaPE, ...) and word lengths (S7WLBit, ...).
constexpr int kAreaInputs = 0x81;
constexpr int kAreaOutputs = 0x82;
constexpr int kAreaMerkers = 0x83;
constexpr int kAreaDataBlock = 0x84;
constexpr int kAreaCounters = 0x1C;
constexpr int kAreaTimers = 0x1D;
constexpr int kWordLengthBit = 0x01;
constexpr int kWordLengthByte = 0x02;
constexpr int kWordLengthWord = 0x04;
constexpr int kWordLengthCounter = 0x1C;
constexpr int kWordLengthTimer = 0x1D;

extern "C" {
S7Object S7API Cli_Create();
void S7API Cli_Destroy(S7Object& Client);
int S7API Cli_SetConnectionType(S7Object Client, std::uint16_t ConnectionType);
int S7API Cli_ConnectTo(S7Object Client, const char* Address, int Rack, int Slot);
int S7API Cli_SetConnectionParams(S7Object Client, const char* Address, std::uint16_t LocalTSAP,
                                  std::uint16_t RemoteTSAP);
int S7API Cli_Connect(S7Object Client);
int S7API Cli_Disconnect(S7Object Client);
int S7API Cli_GetConnected(S7Object Client, int& Connected);
int S7API Cli_GetPduLength(S7Object Client, int& Requested, int& Negotiated);
int S7API Cli_GetPlcDateTime(S7Object Client, std::tm& DateTime);
/// Ours, patched in: the clock read with the milliseconds of its second.
int S7API Cli_GetPlcDateTimeMs(S7Object Client, std::tm& DateTime, int& Milliseconds);
int S7API Cli_CTRead(S7Object Client, int Start, int Amount, void* pUsrData);
int S7API Cli_ReadMultiVars(S7Object Client, PS7DataItem Item, int ItemsCount);
int S7API Cli_ReadArea(S7Object Client, int Area, int DBNumber, int Start, int Amount, int WordLen,
                       void* pUsrData);
int S7API Cli_ErrorText(int Error, char* Text, int TextLen);
int S7API Cli_SetParam(S7Object Client, int ParamNumber, void* pValue);
int S7API Cli_SetSessionPassword(S7Object Client, char* Password);
int S7API Cli_ReadSZL(S7Object Client, int ID, int Index, TS7SZL* pUsrData, int& Size);
}
