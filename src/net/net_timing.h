// Time-outs of the network layer in one place. The values are the real ones; tests may
// shorten them through Set (an internal hook, not part of the exported interface).
#pragma once

#include <cstdint>

struct SQxNetTiming {
    int32_t nConnectTimeoutMs = 500;     // TCP client: wait for the connection to be made
    int32_t nSendWaitMs = 1000;          // TCP client and server: wait for the socket to take bytes
    int32_t nThreadJoinMs = 2000;        // wait for a receive or accept thread to end
    int32_t nServerBodyStallMs = 1000;   // TCP server: a frame body without bytes this long ends the client
    int32_t nSerialReopenMs = 15;        // serial port: retry reopening a port closed after a line error
    int32_t nRelayReplyWaitMs = 3000;    // serial relay board: wait for the reply to one frame
};

namespace QxNetTiming {
// A copy of the record in force. Thread-safe.
SQxNetTiming Get();
void Set(const SQxNetTiming& sTiming);
// Back to the real values.
void Reset();
}  // namespace QxNetTiming
