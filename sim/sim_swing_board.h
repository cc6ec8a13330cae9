// The motor board of a swing head, as the head passes its frames on: 14-byte motor frames
// (and data frames) arrive in command 18 and the board's 32-bit answer goes back as the reply
// data. It also owns the head's swing registers 0x500000..0x500014 and 0x500034, sets
// capability bit 0x200 of register 0x100034, and answers the debug data block
// {27, 76, 17} of command 200 with what its last data-read request asked for.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

class CQxSimHead;

// One motor frame as the board saw it.
struct SQxSimSwingFrame {
    uint16_t nWriteFlag = 0;
    uint8_t nRegister = 0;
    uint8_t nSequence = 0;
    uint16_t nParameter = 0;
    int32_t nValue = 0;              // bytes 10..13: high half first
    std::vector<uint8_t> vetData;    // a data frame's bytes after byte 10
    uint32_t nLength = 0;            // whole frame
};

class CQxSimSwingBoard {
public:
    // Installs the board on a started head.
    explicit CQxSimSwingBoard(CQxSimHead& oHead);

    // Firmware version code the board reports (command 36).
    void SetVersion(int32_t nVersion);
    void SetResolution(uint32_t nResolution);
    void SetAngles(uint32_t nFullTenths, uint32_t nLimitTenths);
    // The swing's position in tenths of a degree.
    void SetPositionTenths(int32_t nTenths);
    int32_t PositionTenths();
    // Status polls that read "busy" after every move (0: moves end at once).
    void SetBusyPolls(int32_t nPolls);
    // Error bits or-ed into the status word; bClearDriverBit takes bit 15 away.
    void SetStatusBits(uint32_t nBits, bool bClearDriverBit = false);
    // Answer of the cover-motor status (command 66); by default idle for the version.
    void SetCoverStatus(uint32_t nStatus);
    // Answer of the cover open / close (commands 60, 61).
    void SetCoverAnswer(uint32_t nAnswer);
    // Raw answer of commands that should answer something else (by board register).
    void SetAnswer(uint8_t nRegister, uint32_t nAnswer);
    void ClearAnswer(uint8_t nRegister);
    void SetStatusEx(uint32_t nStatus);
    void SetSpeedRaw(uint32_t nRaw);
    void SetLinearActuator(bool bFitted);
    // The board log served by a data read at offset 0 when nothing was written.
    void SetLog(std::vector<uint8_t> vetLog);
    // Bytes served per data-read request (the read-back of written data).
    void SetReadChunk(uint32_t nBytes);
    // Debug blocks served instead of the board's own (an empty vector: the board's again).
    void SetDebugBlockOverride(std::vector<uint8_t> vetBlock);
    // The next n frames are answered with the head code nCode and not handled.
    void FailNextFrames(int32_t n, int32_t nCode);
    // Every frame to one board register is answered with the head code nCode and not
    // handled (a board that cannot answer that question); nCode 0 takes the rule away.
    void FailRegister(uint8_t nRegister, int32_t nCode);
    // Reply data cut to n bytes for the next frame.
    void CutNextAnswer(int32_t nBytes);
    // 0x500000 answers an error (no board behind it).
    void SetPresenceFails(bool bFail);
    // Capability bit 0x200 of register 0x100034.
    void SetCapabilityBit(bool bSet);

    std::vector<SQxSimSwingFrame> Frames();
    // Frames of one board register, oldest first.
    std::vector<SQxSimSwingFrame> Frames(uint8_t nRegister);
    void ClearFrames();
    // What the transfer commands left on the board.
    std::vector<uint8_t> ReceivedData();
    uint32_t UpdateBeginLength();
    bool UpdateEnded(uint16_t* pnCRC);
    bool LaserOn();
    uint32_t SpeedRaw();
    int32_t StartTenths();
    int32_t EndTenths();

    // CRC-16/MODBUS as the board checks pieces (from 0xFFFF).
    static uint16_t Crc16(const uint8_t* p, uint32_t n);

private:
    int32_t _OnFrame(const uint8_t* p, uint32_t n, std::vector<uint8_t>& vetOut);
    uint32_t _Handle(const SQxSimSwingFrame& s, bool* pbAnswer);
    uint32_t _StatusWord();
    int32_t _PositionInUnit() const;
    void _StartMove(int32_t nTarget);
    std::vector<uint8_t> _DebugBlock();

    CQxSimHead& m_oHead;
    std::mutex m_oLock;
    std::vector<SQxSimSwingFrame> m_vetFrames;
    int32_t m_nVersion = 30;
    uint32_t m_nResolution = 360;
    uint32_t m_nFullTenths = 750;
    uint32_t m_nLimitTenths = 600;
    int32_t m_nPosition = 300;
    int32_t m_nStart = 100;
    int32_t m_nEnd = 500;
    int32_t m_nBusyPolls = 1;
    int32_t m_nBusyLeft = 0;
    uint32_t m_nStatusBits = 0;
    bool m_bClearDriverBit = false;
    bool m_bCoverStatusSet = false;
    uint32_t m_nCoverStatus = 0;
    int32_t m_nCoverBusyLeft = 0;
    uint32_t m_nCoverAnswer = 0;
    std::vector<std::pair<uint8_t, uint32_t>> m_vetAnswers;
    uint32_t m_nStatusEx = 0;
    bool m_bLinearActuator = false;
    bool m_bLaser = false;
    uint32_t m_nLaserLevel = 500;
    uint32_t m_nSpeed = 960;
    uint32_t m_nSpeedPI = 0;
    uint32_t m_nCurrentPI = 0;
    uint32_t m_nOpenRound = 0;
    uint32_t m_nDustAngle = 0;
    uint32_t m_nCloseOffset = 0;
    std::vector<uint8_t> m_vetLog;
    uint32_t m_nReadChunk = 48;
    std::vector<uint8_t> m_vetBlockOverride;
    uint32_t m_nReadOffset = 0;
    bool m_bReadAsked = false;
    int32_t m_nFailFrames = 0;
    std::map<uint8_t, int32_t> m_mapFailRegister;
    int32_t m_nFailCode = 0;
    int32_t m_nCutAnswer = -1;
    uint32_t m_nBeginLength = 0;
    std::vector<uint8_t> m_vetReceived;
    bool m_bEnded = false;
    uint16_t m_nEndCRC = 0;
};
