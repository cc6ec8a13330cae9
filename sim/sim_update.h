// The head's firmware side: command 202 (decryption record, begin, package information,
// numbered pieces written at their offsets, end with an MD5 check, update mode, system
// projects), the update registers 0x100040 (16 bytes), 0x100038 (8) and 0x700020 (4), and
// the raw channels: command 20 (data to the embedded Linux), 21 (its activation) and 22
// (processing-system items: {2, flag} activation, {1, 1, total}, {1, 2, offset, size, data},
// {1, 3}).
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_transport.h"

class CQxSimHead;

constexpr int32_t kSimErrUpdateMD5 = -20;
constexpr int32_t kSimErrUpdateOrder = -21;

// One finished (or running) transfer as the head took it.
struct SQxSimUpdateTransfer {
    std::vector<uint32_t> vetOps;     // sub-ops of command 202 in order, from the last 8 on
    uint32_t nUpdateType = 0;
    uint32_t nTotal = 0;
    uint32_t nSystemType = 0;
    std::string strProject;
    std::string strVersion;
    uint32_t nDecryptFlag = 0;
    uint8_t byMask[8] = {};
    std::vector<uint32_t> vetPieceSizes;
    std::vector<uint8_t> vetData;      // bytes as they arrived, at their offsets
    std::string strSentMD5;            // the 32 characters of sub-op 2
    std::string strDataMD5;            // MD5 of vetData when sub-op 2 came
    bool bEnded = false;
};

struct SQxSimPSChannel {
    std::vector<uint32_t> vetItems;    // item kinds in order (1 header, 2 piece, 3 end)
    uint32_t nTotal = 0;
    std::vector<uint32_t> vetPieceSizes;
    std::vector<uint32_t> vetPieceOffsets;  // the offset each piece announced
    std::vector<uint8_t> vetData;
    std::vector<uint32_t> vetActivations;
};

class CQxSimUpdate {
public:
    // Installs commands 20, 21, 22, 202 and the update registers on the head.
    explicit CQxSimUpdate(CQxSimHead& oHead);

    SQxSimUpdateTransfer Transfer();
    SQxSimPSChannel PSChannel();
    std::vector<std::vector<uint8_t>> PetaData();
    std::vector<uint32_t> PetaActivations();
    // The system projects the head reports, and its current one.
    void SetProjects(const std::vector<std::string>& vetNames, int32_t nCurrent);
    // Sub-op 7 answers with this code instead (0: normal).
    void SetProjectListError(int32_t nCode);
    // Sub-op 7's reply cut to this many bytes (-1: whole).
    void SetProjectListBytes(int32_t nBytes);
    // Count word of sub-op 7 (-1: the real count).
    void SetProjectListCount(int64_t nCount);
    // Last value of sub-ops 4, 5, 9, 10.
    std::vector<uint32_t> LastArgs(uint32_t nSubOp);

private:
    int32_t _OnUpdate(const SQxSimPacket& sRequest, std::vector<uint8_t>& vetReply);
    int32_t _OnPSChannel(const SQxSimPacket& sRequest);

    std::mutex m_oLock;
    SQxSimUpdateTransfer m_sTransfer;
    SQxSimPSChannel m_sPS;
    std::vector<std::vector<uint8_t>> m_vetPeta;
    std::vector<uint32_t> m_vetPetaActive;
    std::vector<std::string> m_vetProjects{"Standard", "Seam"};
    int32_t m_nCurrentProject = 0;
    int32_t m_nListError = 0;
    int32_t m_nListBytes = -1;
    int64_t m_nListCount = -1;
    std::vector<uint32_t> m_vetLastArgs[11];
};
