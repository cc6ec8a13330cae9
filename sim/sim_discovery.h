// The simulated head's UDP side: answers the search datagram on port 6789 from its own
// address. Broadcasts reach it through a second socket tied to the card holding its address.
#pragma once

#include <netinet/in.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class CQxSimDiscovery {
public:
    using AnswerFn = std::function<std::vector<uint8_t>(uint16_t nSequence)>;
    // Configuration requests (request kind 1) addressed to this head: true when handled, with
    // the answers to send back from the head's address. Set before Start.
    using ConfigFn = std::function<bool(const uint8_t* pData, size_t nLength, const sockaddr_in& sFrom,
                                        std::vector<std::vector<uint8_t>>& vetAnswers)>;
    void SetConfigHandler(ConfigFn fn) { m_fnConfig = std::move(fn); }

    ~CQxSimDiscovery();
    bool Start(const std::string& strAddress, uint16_t nPort, bool bBroadcast, const uint8_t byIdentifier[8],
               AnswerFn fnAnswer, std::string* pstrError);
    void Stop();

    uint64_t SearchesSeen() const { return m_nSearches; }
    uint64_t DatagramsSeen() const { return m_nDatagrams; }

private:
    void _Loop();
    void _Handle(int nSocket);

    int m_nUnicast = -1;
    int m_nBroadcast = -1;
    int m_nWakeFd = -1;
    uint8_t m_byIdentifier[8] = {};
    AnswerFn m_fnAnswer;
    ConfigFn m_fnConfig;
    std::thread m_oThread;
    std::atomic<uint64_t> m_nSearches{0};
    std::atomic<uint64_t> m_nDatagrams{0};
};
