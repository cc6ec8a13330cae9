// The simulated head's network settings: command 12 sub-kinds 2 (MAC), 5 (address mode),
// 7 (static address) and 8 (query) on the command channel, and the configuration requests
// (request kind 1, command 12) that reach it by UDP on port 6789. A UDP query is answered
// with kind 4 (mode, address, mask, gateway) and then kind 8; a change with kind 5. Every
// answer leaves from the head's own address with the request's sequence.
//
// Changing the address changes only the settings; CQxSimHead::MoveTo makes the head live at
// the new address (the test first gives its network card that address).
#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

struct SQxSimNetSettings {
    uint32_t nMode = 1;  // 1: static address
    uint8_t byIP[4] = {};
    uint8_t byMask[4] = {255, 0, 0, 0};
    uint8_t byGateway[4] = {};
    uint8_t byMAC[6] = {};
};

// One UDP configuration request as the head saw it.
struct SQxSimNetRequest {
    uint16_t nSubKind = 0;
    uint16_t nSequence = 0;
    std::vector<uint8_t> vetPayload;  // after the sub-kind
};

class CQxSimNetConfig {
public:
    // Sends one answer datagram; true when it went out.
    using SendFn = std::function<bool(const std::vector<uint8_t>& vetAnswer, const sockaddr_in& sTo)>;

    CQxSimNetConfig(const uint8_t* pbyIP, const uint8_t* pbyMAC);

    // Command 12 of the command channel; false for a sub-kind it does not handle.
    bool OnCommand(const std::vector<uint8_t>& vetPayload, int32_t* pnCode, std::vector<uint8_t>& vetOut);
    // A UDP datagram already addressed to this head (identifier checked). True when it was a
    // configuration request; its answers then are in vetAnswers (or went to the send hook).
    bool OnDatagram(const uint8_t* pData, size_t nLength, const uint8_t* pbyIdentifier, const sockaddr_in& sFrom,
                    std::vector<std::vector<uint8_t>>& vetAnswers);

    SQxSimNetSettings Settings();
    void SetSettings(const SQxSimNetSettings& s);
    std::vector<SQxSimNetRequest> UdpRequests();

    // Faults. Silent: UDP requests get no answer. Without settings: a query gets the kind-8
    // answer only. A code other than 0 is what the command channel's sub-kind 7 answers (the
    // settings then stay). A send hook takes every UDP answer instead of the head's socket.
    void SetSilent(bool b);
    void SetQueryWithoutSettings(bool b);
    void SetRefuseAddressCode(int32_t n);
    void SetSendHook(SendFn fn);
    // The reply data of sub-kind 8 on the command channel is cut to this many bytes (-1: whole).
    void SetQueryReplyBytes(int32_t n);

    // The UDP answer frame of a kind with a payload.
    static std::vector<uint8_t> BuildAnswer(const uint8_t* pbyIdentifier, uint16_t nKind, uint16_t nSequence,
                                            const std::vector<uint8_t>& vetPayload);

private:
    std::vector<uint8_t> _SettingsBytes();

    std::mutex m_oLock;
    SQxSimNetSettings m_sSettings;
    std::vector<SQxSimNetRequest> m_vetUdp;
    bool m_bSilent = false;
    bool m_bQueryWithoutSettings = false;
    int32_t m_nRefuseAddressCode = 0;
    int32_t m_nQueryReplyBytes = -1;
    SendFn m_fnSend;
};
