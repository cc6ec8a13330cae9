// The head's debug block: command 200 (sub-command first) and its registers. Debug memory
// (kinds 1-4, 12, 13) holds a known pattern for reads and keeps what was written; one
// memory transfer at a time (a second begin while one is open is refused and counted);
// pieces of at most 1024 bytes for reads. Kind 22 reboots (counted).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_registers.h"
#include "sim/sim_transport.h"

class CQxSimDebug {
public:
    // Replaces the model of one sub-command: pWords/nBytes are the payload after it.
    using SubCommandFn = std::function<int32_t(const uint8_t* pArgs, uint32_t nBytes, std::vector<uint8_t>& vetOut)>;

    explicit CQxSimDebug(CQxSimRegisterTable& oRegisters);

    int32_t OnCommand(const SQxSimPacket& sRequest, std::vector<uint8_t>& vetReply);
    void SetSubCommand(uint32_t nSub, SubCommandFn fn);

    // The byte at an address of a debug memory kind (what reads answer).
    static uint8_t MemoryByte(uint32_t nKind, uint32_t nAddress) { return static_cast<uint8_t>((nAddress * 7u) ^ (nKind * 0x35u)); }
    // The swing-log entry text of an index.
    static std::string SwingLogText(uint32_t nIndex);
    // The log data of a type: n bytes, byte i = (i + type) & 0xFF; 5000 bytes by default.
    void SetLogData(uint8_t nType, uint32_t nBytes);
    static uint8_t LogByte(uint8_t nType, uint32_t nOffset) { return static_cast<uint8_t>(nOffset + nType); }

    void SetSwingLogCount(uint32_t n);
    void Set3DRef(int32_t nX, int32_t nY, int32_t nZ);
    void SetSwingCalibROIs(const std::vector<uint8_t>& vet32);
    void SetUseCalibParam(uint32_t n);

    std::vector<uint8_t> MemoryWritten(uint32_t nKind);
    uint32_t Reboots();
    uint32_t RefusedBegins();

private:
    int32_t _OnMemory(uint32_t nKind, const uint8_t* pArgs, uint32_t nBytes, std::vector<uint8_t>& vetOut);

    std::mutex m_oLock;
    std::map<uint32_t, SubCommandFn> m_mapSub;
    std::map<uint8_t, uint32_t> m_mapLogBytes;
    std::map<uint32_t, std::vector<uint8_t>> m_mapWritten;
    uint32_t m_nSwingLogCount = 3;
    int32_t m_n3DRef[3] = {512, -256, 7};
    std::vector<uint8_t> m_vetCalibROIs;
    uint32_t m_nUseCalibParam = 1;
    // The open memory transfer: 0 none, 1 read, 2 write.
    uint32_t m_nTransfer = 0;
    uint32_t m_nTransferKind = 0;
    uint32_t m_nTransferLength = 0;
    uint32_t m_nReboots = 0;
    uint32_t m_nRefusedBegins = 0;
};
