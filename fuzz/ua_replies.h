// ua_replies.h -- an OPC UA server's replies to the real client
// (Open62541Connection) from bytes: a loopback peer that answers each of the
// client's messages with the next reply the input holds (the input format is
// described in ua_replies.cpp). The fuzz target, the tests that replay its
// seeds and the program that records them share it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

/// The client's calls, in the order they are made: each one that succeeds
/// counts one.
enum class UaStep { Connect = 1, NamespaceIndex, ServerStatus, Read };

/// What the input's first byte may ask for.
inline constexpr std::uint8_t kUaKeepIds = 0x01;      ///< request ids and sequence numbers as given
inline constexpr std::uint8_t kUaSilentAtEnd = 0x02;  ///< silent, not closed, once the replies run out
inline constexpr std::uint8_t kUaWithUser = 0x04;     ///< a user with a password, so the endpoints first

/// Makes the client's calls against `endpoint` (connect with security None,
/// anonymous or with a user, the SIMATIC namespace's index, the server's
/// status, a Read of a few nodes in as many Reads as its limit asks, then
/// disconnect) and returns how many succeeded in a row. Traps when a
/// failure is not the client's own ("OPC UA : ..."), when a call succeeds
/// after the connection failed, when a Read gives a number of values other
/// than its number of nodes, and with `checkBounds` when a call takes longer
/// than its bound: 2 s and three times `timeoutMs`, which bounds each of
/// the client's waits.
int ExerciseUaClient(const std::string& endpoint, bool withUser, std::int32_t timeoutMs, bool checkBounds);

/// The same calls against a peer on loopback that answers with the replies
/// `data` holds.
int ExerciseUaReplies(const std::uint8_t* data, std::size_t size, std::int32_t timeoutMs, bool checkBounds);
