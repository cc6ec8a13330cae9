// The coal application's side of a head: command 100 carries a u32 code and its data. A code
// with a set reply answers that reply (the query form); every other code is taken and
// answered 0. Every payload is logged whole. Takes over command 100 of the head.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class CQxSimHead;

class CQxSimCoal {
public:
    explicit CQxSimCoal(CQxSimHead& oHead);

    // Command 100 with this code answers nCode and (when nCode is 0) the reply bytes.
    void SetReply(uint32_t nCode, std::vector<uint8_t> vetReply, int32_t nAnswer = 0);
    // Command-100 payloads in arrival order (code first).
    std::vector<std::vector<uint8_t>> Log();

private:
    struct SQxReply {
        std::vector<uint8_t> vetBytes;
        int32_t nAnswer = 0;
    };
    std::mutex m_oLock;
    std::vector<std::vector<uint8_t>> m_vetLog;
    std::map<uint32_t, SQxReply> m_mapReplies;
};
