// A head seen from the head's side: command channel on TCP 6679, search answers on UDP 6789,
// a register table, a sparse flash behind the data-area commands, and fault switches.
// Several heads run in one process, one per address (127.0.0.2, 127.0.0.3, ...).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sim/sim_accessories.h"
#include "sim/sim_debug.h"
#include "sim/sim_discovery.h"
#include "sim/sim_faults.h"
#include "sim/sim_file_system.h"
#include "sim/sim_flash.h"
#include "sim/sim_net_config.h"
#include "sim/sim_registers.h"
#include "sim/sim_servo.h"
#include "sim/sim_transport.h"

struct SQxSimHeadConfig {
    std::string strAddress = "127.0.0.2";
    std::string strSerial;               // empty: made from the address; at most 16 characters go out
    std::string strName = "Sim Kestrin";
    std::string strFirmware = "sim-1.0.0";
    uint16_t nWidth = 1280;
    uint16_t nHeight = 1024;
    uint32_t nHardwareVersion = 4;
    uint32_t nCapability = 0x200;        // capability word of item 1 (bit 9: the word is valid)
    // What the host reads when it starts up a head.
    uint32_t nSensorWidth = 0;           // registers 0x710008/0x71000C; 0: the description's size
    uint32_t nSensorHeight = 0;
    uint32_t nRegCapability = 0;         // register 0x100034 (feature bits of the head)
    // Offers its hardware version's time-stamp tick through register 0x10005C with capability
    // bit 0x10, as heads that have it do; without it hosts take 5 ns ticks.
    bool bTickRegister = true;
    uint32_t nFrameHeaderVersion = 0;    // register 0x100078
    uint32_t nLinkSpeed = 1000;          // register 0x710018, Mbit/s
    uint32_t nMapScale = 1;              // registers 0x710030/0x710034: sampling step of the maps
    bool bSetIdentifier = false;         // use byIdentifier instead of one made from serial and address
    uint8_t byIdentifier[8] = {};
    uint16_t nTcpPort = 6679;
    // Tells the other connected hosts when one more connects (typed push 10011), as a head does.
    bool bNewPeerNotice = true;
    uint16_t nUdpPort = 6789;
    int nBroadcast = -1;                 // -1: listen for broadcasts unless the address is loopback
    uint32_t nResearchFlag = 1;          // search item 32: 0 asks hosts to set the head up over TCP
};

// The head's 255-byte camera-feature block: the 14-byte feature frame, then zeros.
std::vector<uint8_t> QxSimFeatureBlock(uint16_t nVersion, uint16_t nFlags, uint16_t nPupilDistance);

// One request as the head saw it.
struct SQxSimRequestRecord {
    uint32_t nType = 0;
    uint32_t nCommand = 0;
    uint32_t nSequence = 0;
    std::vector<uint8_t> vetPayload;     // the first 64 bytes
    uint32_t nPayloadLength = 0;
    std::chrono::steady_clock::time_point tpIn;
    std::chrono::steady_clock::time_point tpReplyDue;  // when its reply was due out (none: tpIn)
    bool bReplied = false;
};

class CQxSimHead {
public:
    // Returns the head code; vetReplyData is what follows the code in the reply.
    using CommandFn = std::function<int32_t(const SQxSimPacket& sRequest, std::vector<uint8_t>& vetReplyData)>;

    explicit CQxSimHead(SQxSimHeadConfig sConfig);
    ~CQxSimHead();

    bool Start(std::string* pstrError);
    void Stop();

    // Adds or replaces the handler of a command.
    void SetCommand(uint32_t nCommand, CommandFn fnHandler);
    // The handler of a command (empty when there is none), so a feature can wrap it.
    CommandFn Command(uint32_t nCommand);

    CQxSimFaults& Faults() { return m_oFaults; }
    CQxSimRegisterTable& Registers() { return m_oRegisters; }
    CQxSimFlash& Flash() { return m_oFlash; }
    // Command 200 and the debug registers.
    CQxSimDebug& Debug() { return *m_pDebug; }
    // Accessory registers and the colour camera's mapping.
    CQxSimAccessories& Accessories() { return *m_pAccessories; }
    // Command 19.
    CQxSimFileSystem& FileSystem() { return m_oFileSystem; }
    // Camera servo of the dust cover.
    CQxSimServo& Servo() { return *m_pServo; }
    // Network settings: command 12 and the UDP configuration requests.
    CQxSimNetConfig& NetConfig() { return *m_pNetConfig; }
    // Stops the head and starts it again at another address (as a head that took a new
    // address does); the caller's namespace must hold that address.
    bool MoveTo(const std::string& strAddress, std::string* pstrError);

    // The head's clock at a moment as its frames carry it: time since the head started in its
    // time-stamp ticks (the tick length of register 0x10005C when the capability word says the
    // head gives one, else 5 ns), wrapping at its hardware version's mask (version 4: 0x7FFFF,
    // every 5.24 s in 10 us ticks).
    uint32_t ClockStamp(std::chrono::steady_clock::time_point tpAt);
    // The mask and the tick length (seconds) of a hardware version's time stamps.
    static uint32_t TimeStampMask(uint32_t nHardwareVersion);
    static double TimeStampTick(uint32_t nHardwareVersion);

    // A type-3 packet to every connected host.
    void Push(uint32_t nCommand, const std::vector<uint8_t>& vetPayload);
    // A whole type-3 packet (QxSimBuildPacket) to every connected host, written without a copy
    // where the connection can take it at once.
    void PushPacket(const std::vector<uint8_t>& vetPacket) { m_oTransport.SendToAll(vetPacket); }
    void CutConnections() { m_oTransport.CutAll(); }
    size_t LiveConnections() { return m_oTransport.LiveConnections(); }
    uint64_t AcceptedConnections() const { return m_oTransport.AcceptedConnections(); }
    // Waits until n hosts are connected; false after the time-out.
    bool WaitForConnections(size_t n, int nTimeoutMs);

    std::vector<SQxSimRequestRecord> Requests();
    void ClearRequests();
    uint64_t SearchesSeen() const { return m_oDiscovery.SearchesSeen(); }
    // The two use words of the description (items 2 and 4); a head in use by another host
    // answers them non-zero.
    void SetUseWords(uint32_t nItem2, uint32_t nItem4)
    {
        m_nUseItem2 = nItem2;
        m_nUseItem4 = nItem4;
    }

    const SQxSimHeadConfig& Config() const { return m_sConfig; }
    const std::string& Serial() const { return m_strSerial; }
    const uint8_t* Identifier() const { return m_byIdentifier; }
    std::vector<uint8_t> Description() const;

    // Calibration maps: left, right and centre live in flash (areas 0x1000000, 0x3000000,
    // 0xC000000; numbers 1, 2, 5 of command 208) and command 204 {1, side} answers them.
    // Size: (width / map scale x) x (height / map scale y) x 8, from the description size and
    // the map-scale registers as they are now.
    uint32_t CalibMapSize();
    // Writes a known map into each area: point i of side s holds {x * 1024 + s, y * 1024}.
    void SeedCalibMaps();
    // The bytes of one stored map (1 left, 2 right, 3 centre).
    std::vector<uint8_t> CalibMap(uint32_t nSide);
    // Maps of a known shift: calibrated pixel (x, y) lies at sensor (x + dx, y + dy), dx, dy
    // per side, as Q10 fixed-point pairs; bColumnMajor stores them column after column (as
    // heads with register 0x3000D8 deliver them).
    void SeedShiftedCalibMaps(int32_t nLeftDx, int32_t nLeftDy, int32_t nRightDx, int32_t nRightDy,
                              bool bColumnMajor);
    // Colour camera calibration: registers 0x300300 ({fx, cx, fy, cy}) and 0x300310 (3 x 4
    // rotation-translation), and a remap table of nWidth x nHeight in the centre-map area
    // whose entry (u, v) at u x H + v sends the pixel to (W - 1 - u, v).
    void SeedColorCalibration(const float* pfCamInfo, const float* pfRT, uint32_t nWidth, uint32_t nHeight);
    // Command 207, the colour mapping. Operation 0 answers the feature word. Model of the
    // colour camera: operations 1 and 3 give {l/2 + 40, r/2 + 40, t/2 + 36, b/2 + 36} of the
    // left record (operation 3: of the calibrated colour record plus the same offsets),
    // operation 2 gives {l/2, r/2, t/2, b/2} of the left record.
    void SetColorMapFeature(uint32_t nFeature) { m_nColorMapFeature = nFeature; }
    // Faults of one operation (-1: every one): a non-zero nErrorCode is answered instead;
    // nReplyBytes >= 0 cuts the reply data to that many bytes. nOperation -2 clears.
    void SetColorMapFault(int32_t nOperation, int32_t nErrorCode, int32_t nReplyBytes);
    // Last sub-command and data of command 100 (parameter command), for tests.
    std::vector<uint8_t> LastParamCommand();
    bool IsStreaming() const { return m_bStreaming; }
    // ROI alignment: the head takes the left columns of a sensor-ROI record rounded down to a
    // multiple of nColumns (0 or 1: as they come), as sensors with a coarse window raster do.
    void SetROIColumnAlign(uint32_t nColumns) { m_nROIColumnAlign = nColumns; }

private:
    struct SQxArea {
        bool bBegun = false;
        uint32_t nTotal = 0;
    };
    void _OnPacket(CQxSimConnection& oConn, const SQxSimPacket& sPacket);
    void _InstallDefaults();
    // Registers a host reads at start-up, with the values of a plain head.
    void _InstallStartupRegisters();
    // The open path's remaining registers, the settings registers and command 207.
    void _InstallSettingRegisters();
    void _InstallCalibCommands();
    // ROI registers (0x400214 and 0x400000 writes show in 0x40006C) and command 207.
    void _InstallROIAndColorMap();
    static uint64_t _MapArea(uint32_t nSide);
    int32_t _OnDataArea(const SQxSimPacket& sRequest, bool bWrite, std::vector<uint8_t>& vetReply);
    size_t _Log(const SQxSimPacket& sPacket);
    void _LogReply(size_t nIndex, std::chrono::steady_clock::time_point tpDue);

    SQxSimHeadConfig m_sConfig;
    std::string m_strSerial;
    uint8_t m_byIdentifier[8] = {};
    uint8_t m_byAddress[4] = {};
    uint8_t m_byMAC[6] = {};
    CQxSimFaults m_oFaults;
    CQxSimRegisterTable m_oRegisters;
    CQxSimFlash m_oFlash;
    std::unique_ptr<CQxSimDebug> m_pDebug;
    std::unique_ptr<CQxSimAccessories> m_pAccessories;
    std::unique_ptr<CQxSimServo> m_pServo;
    CQxSimFileSystem m_oFileSystem;
    std::unique_ptr<CQxSimNetConfig> m_pNetConfig;
    CQxSimTransport m_oTransport;
    CQxSimDiscovery m_oDiscovery;
    std::mutex m_oLock;
    std::map<uint32_t, CommandFn> m_mapCommands;
    std::map<uint32_t, SQxArea> m_mapAreas;
    std::deque<SQxSimRequestRecord> m_deqLog;
    uint64_t m_nLogBase = 0;  // index of m_deqLog.front() among all requests
    std::atomic<bool> m_bStreaming{false};
    std::atomic<uint32_t> m_nUseItem2{0};
    std::atomic<uint32_t> m_nUseItem4{0};
    std::vector<uint8_t> m_vetLastParam;
    std::atomic<uint32_t> m_nColorMapFeature{0};
    std::atomic<int32_t> m_nColorFaultOp{-2};
    std::atomic<int32_t> m_nColorFaultCode{0};
    std::atomic<int32_t> m_nColorFaultBytes{-1};
    std::atomic<uint32_t> m_nCenterMapBytes{0};  // 0: the stereo map size
    std::atomic<uint32_t> m_nROIColumnAlign{0};  // ROI alignment
    std::chrono::steady_clock::time_point m_tpStart = std::chrono::steady_clock::now();
    bool m_bStarted = false;
};
