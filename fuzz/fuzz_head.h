// A head on loopback that answers each request of the command channel with the next reply of
// a script taken from the fuzz input, so readers that talk to a head through the command
// executor read fuzzed replies through their real path. Get(): a head on 127.0.0.1 at a port
// the system picks, with one executor for the process. OnCommandPort(): a head on the command
// port of a loopback address of this process's own (from its id), for devices that connect by
// themselves; every connection is answered from the same script.
//
// Script in the input: records {u8 tag, u16 length LE, length bytes}. Tag 0: code 0 and the
// bytes as reply data; other tags: code -tag and the bytes. A request after the script's end
// is answered with code -1 and no data.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "head/head_timing.h"
#include "head/wire_bytes.h"
#include "head/xilinx_cmd_packet.h"
#include "head/xilinx_device_tcp_transfer.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"

struct SQxFuzzReply {
    int32_t nCode = 0;
    std::vector<uint8_t> vetData;
};

// Cuts the script records off pData; what is left of a cut record is dropped.
inline std::deque<SQxFuzzReply> QxFuzzScript(const uint8_t* pData, size_t nSize)
{
    std::deque<SQxFuzzReply> lst;
    size_t nPos = 0;
    while (nPos + 3 <= nSize) {
        const uint8_t byTag = pData[nPos];
        const size_t nLength = QxWire::GetU16LE(pData + nPos + 1);
        nPos += 3;
        const size_t nTake = std::min(nLength, nSize - nPos);
        SQxFuzzReply s;
        s.nCode = byTag == 0 ? 0 : -static_cast<int32_t>(byTag);
        s.vetData.assign(pData + nPos, pData + nPos + nTake);
        lst.push_back(std::move(s));
        nPos += nTake;
    }
    return lst;
}

class CQxFuzzHead {
public:
    // The process-wide head with its executor (connected on first use).
    static CQxFuzzHead& Get()
    {
        static CQxFuzzHead* s_pHead = [] {
            auto* p = new CQxFuzzHead();
            p->_Listen(htonl(INADDR_LOOPBACK), 0);
            p->_Connect();
            return p;
        }();
        return *s_pHead;
    }

    static CQxFuzzHead& OnCommandPort()
    {
        static CQxFuzzHead* s_pHead = [] {
            auto* p = new CQxFuzzHead();
            const uint32_t nPid = static_cast<uint32_t>(getpid());
            p->_Listen(htonl((127u << 24) | (201u << 16) | ((nPid >> 8 & 0xFFu) << 8) | (nPid & 0xFFu)),
                       kXilinxCommandPort);
            return p;
        }();
        return *s_pHead;
    }

    CQxXilinxEyeCmdExecuter* Executer() const { return m_pIExecuter; }
    // The head's address as four bytes.
    void Address(uint8_t byIP[4]) const { std::memcpy(byIP, &m_sAddr.sin_addr.s_addr, 4); }

    void SetScript(std::deque<SQxFuzzReply> lst)
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        m_lstScript = std::move(lst);
    }

private:
    void _Listen(uint32_t nAddress, uint16_t nPort)
    {
        QxLogUtils::SetLogParam(1, 0);
        SQxHeadTiming sTiming;
        sTiming.nCommandTimeoutMs = 2000;
        sTiming.nConnectTries = 1;
        sTiming.nSwingReadyWaitMs = 0;
        sTiming.nSwingReadyPollMs = 0;
        QxHeadTiming::SetForTest(sTiming);
        m_nListen = socket(AF_INET, SOCK_STREAM, 0);
        const int nOn = 1;
        setsockopt(m_nListen, SOL_SOCKET, SO_REUSEADDR, &nOn, sizeof(nOn));
        m_sAddr.sin_family = AF_INET;
        m_sAddr.sin_addr.s_addr = nAddress;
        m_sAddr.sin_port = htons(nPort);
        socklen_t nAddr = sizeof(m_sAddr);
        if (m_nListen < 0 || bind(m_nListen, reinterpret_cast<sockaddr*>(&m_sAddr), sizeof(m_sAddr)) != 0 ||
            listen(m_nListen, 16) != 0 || getsockname(m_nListen, reinterpret_cast<sockaddr*>(&m_sAddr), &nAddr) != 0) {
            __builtin_trap();
        }
        std::thread([this] { _Serve(); }).detach();
    }

    void _Connect()
    {
        IQxRandomMemBlockPool* pIPool = nullptr;
        QxCreateRandomMemPool(0.0, &pIPool);
        CQxXilinxDeviceTCPTransfer* pITransfer = nullptr;
        if (!QxCreateXilinxDeviceTCPTransfer(pIPool, "127.0.0.1", ntohs(m_sAddr.sin_port), &pITransfer)) {
            __builtin_trap();
        }
        m_pIExecuter = new CQxXilinxEyeCmdExecuter(pITransfer);
    }

    void _Serve()
    {
        for (;;) {
            const int nSocket = accept(m_nListen, nullptr, nullptr);
            if (nSocket < 0) {
                continue;
            }
            std::thread([this, nSocket] {
                _Answer(nSocket);
                close(nSocket);
            }).detach();
        }
    }

    void _Answer(int nSocket)
    {
        std::vector<uint8_t> vetIn;
        uint8_t byRead[65536];
        for (;;) {
            const ssize_t n = recv(nSocket, byRead, sizeof(byRead), 0);
            if (n <= 0) {
                return;
            }
            vetIn.insert(vetIn.end(), byRead, byRead + n);
            while (vetIn.size() >= 8) {
                const uint32_t nTotal = QxWire::GetU32LE(vetIn.data() + 4);
                if (nTotal < kXilinxPacketOverhead) {
                    return;  // our own client never sends this
                }
                if (vetIn.size() < nTotal) {
                    break;
                }
                SQxXilinxCmdPacket sIn{};
                const bool bParsed = ParseCommandPacket(vetIn.data(), nTotal, &sIn);
                if (bParsed && sIn.nType == keXilinxPacket_Request && !_Reply(nSocket, sIn)) {
                    return;
                }
                vetIn.erase(vetIn.begin(), vetIn.begin() + nTotal);
            }
        }
    }

    bool _Reply(int nSocket, const SQxXilinxCmdPacket& sIn)
    {
        SQxFuzzReply s;
        s.nCode = -1;
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            if (!m_lstScript.empty()) {
                s = std::move(m_lstScript.front());
                m_lstScript.pop_front();
            }
        }
        std::vector<uint8_t> vetPayload(4 + s.vetData.size());
        QxWire::PutU32LE(vetPayload.data(), static_cast<uint32_t>(s.nCode));
        if (!s.vetData.empty()) {
            std::memcpy(vetPayload.data() + 4, s.vetData.data(), s.vetData.size());
        }
        SQxXilinxCmdPacket sOut{keXilinxPacket_Reply, sIn.nCommand, sIn.nSequence, vetPayload.data(),
                                static_cast<uint32_t>(vetPayload.size())};
        uint32_t nLength = 0;
        PackCommandPacket(sOut, nullptr, &nLength);
        std::vector<uint8_t> vetOut(nLength);
        PackCommandPacket(sOut, vetOut.data(), &nLength);
        size_t nSent = 0;
        while (nSent < vetOut.size()) {
            const ssize_t n = send(nSocket, vetOut.data() + nSent, vetOut.size() - nSent, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            nSent += static_cast<size_t>(n);
        }
        return true;
    }

    int m_nListen = -1;
    sockaddr_in m_sAddr{};
    CQxXilinxEyeCmdExecuter* m_pIExecuter = nullptr;
    std::mutex m_oLock;
    std::deque<SQxFuzzReply> m_lstScript;
};
