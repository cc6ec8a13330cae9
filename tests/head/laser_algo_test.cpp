// The laser-algorithm registers against the simulated head: register shapes, the switch bits
// of 0x600004, the gain guard, presets, the automatic-register index space and the parameter
// file.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "device_fixture.h"
#include "head/features/xilinx_hardware_laser_algo.h"
#include "head/wire_bytes.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "head/xilinx_reg_value.h"
#include "sim/sim_laser_algo.h"

namespace {

using qxtest::DeviceTest;

// The four bytes as a register holds them, low byte first: 5 becomes 5, 0, 0, 0.
std::vector<uint8_t> U32(uint32_t n)
{
    std::vector<uint8_t> vet(4);
    QxWire::PutU32LE(vet.data(), n);
    return vet;
}

// Packs the values back to back, four bytes each, to compare with or fill a block register. Three
// values give 12 bytes, with the second starting at offset 4.
std::vector<uint8_t> Floats(std::initializer_list<float> lst)
{
    std::vector<uint8_t> vet(4 * lst.size());
    size_t i = 0;
    for (float f : lst) {
        QxRegValue::Put<float>(vet.data() + 4 * i++, f);
    }
    return vet;
}

// Creates the algorithm object on a started device whose head describes three extra registers.
// Tests change registers directly on the head with Set() or Poke, call the object, and then look
// at the register value, the recorded writes or the requests to see what travelled.
class LaserAlgoTest : public DeviceTest {
protected:
    // The list is placed on the head before the device starts and the algorithm object is created.
    // Both clears come last, so that start-up traffic does not disturb the tests that expect no
    // request.
    void SetUp() override
    {
        DeviceTest::SetUp();
        // These follow the 38 fixed registers, so they get indexes 38, 39 and 40, with values at
        // 0x800000, 0x800004 and 0x800008. Type 2 holds the raw bits of a float and type 1 an
        // integer.
        QxSimSetAlgoList(Regs(), {{"ExtGain", 1, 7}, {"ExtRatio", 2, FloatBits(0.5f)}, {"ExtLimit", 1, 100}});
        MakeDevice();
        StartUp(Dev());
        ASSERT_TRUE(QxCreateXilinxHardwareLaserAlgo(Dev()->_CmdExecuter(), Dev(), &m_nCapability, m_pAlgo.Out()));
        m_pHead->ClearRequests();
        Regs().ClearWrites();
    }
    // The algorithm object was created with the device and its executor, so it is released before
    // the base class takes those down.
    void TearDown() override
    {
        m_pAlgo.Reset();
        DeviceTest::TearDown();
    }

    // Copies the bit pattern rather than converting the number: 0.5 gives 0x3F000000, not 0.
    static uint32_t FloatBits(float f)
    {
        uint32_t n = 0;
        std::memcpy(&n, &f, 4);
        return n;
    }
    CQxSimRegisterTable& Regs() { return m_pHead->Registers(); }
    void Set(uint32_t nAddress, uint32_t nValue) { ASSERT_TRUE(Regs().Poke(nAddress, 0, U32(nValue))); }
    // Keeps the order of the writes. An empty result means nothing was written there since the
    // last clear.
    std::vector<SQxSimRegWrite> WritesTo(uint32_t nAddress)
    {
        std::vector<SQxSimRegWrite> vet;
        for (auto& w : Regs().Writes()) {
            if (w.nAddress == nAddress) {
                vet.push_back(w);
            }
        }
        return vet;
    }

    // Passed by address when the object is created. With this value static calibration counts as
    // supported, with 0 it does not.
    uint32_t m_nCapability = 0x2000000;
    QxRef<IQxHardwareLaserAlgo> m_pAlgo;
};

// The switches share one word, so each setter has to preserve the other's bit. From 2, setting bit
// 0 gives 3; clearing bit 1 then leaves 1.
TEST_F(LaserAlgoTest, SwitchBitsKeepTheOtherBit)
{
    Set(0x600004, 2);
    EXPECT_EQ(m_pAlgo->EnableSupportSS(true), 0);
    EXPECT_EQ(Regs().PeekU32(0x600004), 3u);
    EXPECT_TRUE(m_pAlgo->IsEnableSupportSingleReflect());
    EXPECT_EQ(m_pAlgo->EnableSupportSingleReflect(false), 0);
    EXPECT_EQ(Regs().PeekU32(0x600004), 1u);
    EXPECT_TRUE(m_pAlgo->IsEnableSupportSS());
}

// Each switch is changed by reading the word and writing it back. If the two sequences overlapped,
// both could read 0 and the later write would leave 1 or 2 instead of 3. Thirty rounds, each from
// 0, give an overlap many chances to appear.
TEST_F(LaserAlgoTest, SwitchBitsSetTogetherFromTwoThreadsBothLand)
{
    for (int i = 0; i < 30; ++i) {
        Set(0x600004, 0);
        std::thread t([&] { m_pAlgo->EnableSupportSS(true); });
        m_pAlgo->EnableSupportSingleReflect(true);
        t.join();
        ASSERT_EQ(Regs().PeekU32(0x600004), 3u) << "round " << i;
    }
}

TEST_F(LaserAlgoTest, PresetsOutsideTheRangeSendNothing)
{
    struct {
        int32_t nPreset;
        int nResult;
        bool bWritten;
    } const cases[] = {{-1, 0, false}, {4, -59998, false}, {-2, -59998, false}, {3, 0, true}};
    for (const auto& c : cases) {
        m_pHead->ClearRequests();
        EXPECT_EQ(m_pAlgo->SetDetectObjectType(c.nPreset), c.nResult) << c.nPreset;
        EXPECT_EQ(m_pHead->Requests().empty(), !c.bWritten) << c.nPreset;
    }
    EXPECT_EQ(Regs().PeekU32(0x60014C), 3u);
    // A value outside the accepted presets, so the getter has to replace it.
    int32_t nPreset = -5;
    EXPECT_EQ(m_pAlgo->GetDetectObjectType(&nPreset), 0);
    EXPECT_EQ(nPreset, 3);
}

// The limit depends on the window stored in the head. With window 1, gain 1 passes and 2 is
// refused; 0xFFFFFFFF is refused as well, so the gain is compared as an unsigned number and not as
// -1. With window 5 the same large gain passes.
TEST_F(LaserAlgoTest, GainGuardRefusesGainsAboveOneForAWindowOfOne)
{
    struct {
        uint32_t nWindow;
        uint32_t nGain;
        int nResult;
    } const cases[] = {{1, 1, 0}, {1, 2, -79945}, {1, 0xFFFFFFFF, -79945}, {5, 0xFFFFFFFF, 0}};
    for (const auto& c : cases) {
        Set(0x60012C, c.nWindow);
        // A known old value: finding 0x55 after a refusal proves that the register was not
        // written.
        Set(0x600130, 0x55);
        EXPECT_EQ(m_pAlgo->SetSmoothingDigiGain(c.nGain), c.nResult) << c.nWindow << " " << c.nGain;
        EXPECT_EQ(Regs().PeekU32(0x600130), c.nResult == 0 ? c.nGain : 0x55u);
    }
}

TEST_F(LaserAlgoTest, GetterOfAnOfflineHeadAnswersZeroAndTheCode)
{
    Set(0x600064, 9);
    int32_t nError = 1;
    EXPECT_EQ(m_pAlgo->GetDistVarth(&nError), 9);
    EXPECT_EQ(nError, 0);
    m_pHead->Stop();
    // Waits until the connections are gone, so the next call meets an offline head and not one
    // that is still closing.
    ASSERT_TRUE(NoConnectionsWithin(2000));
    EXPECT_EQ(m_pAlgo->GetDistVarth(&nError), 0);
    EXPECT_EQ(nError, -79996);
    // The error pointer is optional; without it the caller sees just the 0.
    EXPECT_EQ(m_pAlgo->GetDistVarth(), 0);
}

TEST_F(LaserAlgoTest, StaticCalibrationSupportIsTheCapabilityAtCreation)
{
    EXPECT_TRUE(m_pAlgo->IsSupportStaticCalibParam());
    // Changed after the object exists. It must go on answering true, because it keeps the value
    // read at creation; only the second object, created with 0, answers false.
    m_nCapability = 0;
    EXPECT_TRUE(m_pAlgo->IsSupportStaticCalibParam());
    QxRef<IQxHardwareLaserAlgo> other;
    ASSERT_TRUE(QxCreateXilinxHardwareLaserAlgo(Dev()->_CmdExecuter(), Dev(), &m_nCapability, other.Out()));
    EXPECT_FALSE(other->IsSupportStaticCalibParam());
}

TEST_F(LaserAlgoTest, CreationNeedsExecutorAndDevice)
{
    // A non-null value that is never followed. A failed creation has to overwrite it with null, so
    // the caller is not left with a stale pointer.
    IQxHardwareLaserAlgo* p = reinterpret_cast<IQxHardwareLaserAlgo*>(0x1);
    EXPECT_FALSE(QxCreateXilinxHardwareLaserAlgo(nullptr, Dev(), &m_nCapability, &p));
    EXPECT_EQ(p, nullptr);
    p = reinterpret_cast<IQxHardwareLaserAlgo*>(0x1);
    EXPECT_FALSE(QxCreateXilinxHardwareLaserAlgo(Dev()->_CmdExecuter(), nullptr, &m_nCapability, &p));
    EXPECT_EQ(p, nullptr);
}

TEST_F(LaserAlgoTest, BlocksAndSwitchesReachTheirRegisters)
{
    const std::vector<uint8_t> vetSE = Floats({1.5f, -2.0f, 3.25f, 4.0f});
    EXPECT_EQ(m_pAlgo->SetCompute3DSEParam(vetSE.data()), 0);
    std::vector<uint8_t> vet;
    ASSERT_TRUE(Regs().Peek(0x300130, vet));
    EXPECT_EQ(vet, vetSE);
    uint8_t byBack[16] = {};
    EXPECT_EQ(m_pAlgo->GetCompute3DSEParam(byBack), 0);
    EXPECT_EQ(std::vector<uint8_t>(byBack, byBack + 16), vetSE);
    // The low byte of 0x100 is 0, so the switch reads as off although the word is not zero.
    // Switching it on stores exactly 1 and the old upper byte is gone.
    Set(0x300404, 0x100);  // only the low byte counts
    EXPECT_FALSE(m_pAlgo->IsUseStaticCalibParam());
    EXPECT_EQ(m_pAlgo->UseStaticCalibParam(true), 0);
    EXPECT_EQ(Regs().PeekU32(0x300404), 1u);
    EXPECT_TRUE(m_pAlgo->IsUseStaticCalibParam());
}

// A shorter table has to replace a longer one completely: after two records, writing one and
// reading again must give count 1 and the new step, with nothing left of the first read.
TEST_F(LaserAlgoTest, SwingPanelTableRoundTripsAndASecondReadReplacesTheFirst)
{
    const SQxPanelCalibData sTable[2] = {{-10.0f, {0.1f, 0.2f, 0.3f, 0.4f}}, {10.0f, {1.0f, 2.0f, 3.0f, 4.0f}}};
    ASSERT_EQ(m_pAlgo->SetSwingPanelCalibData(sTable, 2, 0.5f), 0);
    uint32_t nCount = 0;
    int32_t nError = 1;
    float fStep = 0;
    const SQxPanelCalibData* p = m_pAlgo->GetSwingPanelCalibData(&nCount, &nError, &fStep);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(nError, 0);
    ASSERT_EQ(nCount, 2u);
    EXPECT_FLOAT_EQ(fStep, 0.5f);
    EXPECT_FLOAT_EQ(p[1].fPlane[3], 4.0f);
    ASSERT_EQ(m_pAlgo->SetSwingPanelCalibData(sTable, 1, 2.0f), 0);
    // The pointer is fetched again; the one from the first read is not used after this call.
    p = m_pAlgo->GetSwingPanelCalibData(&nCount, &nError, &fStep);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(nCount, 1u);
    EXPECT_FLOAT_EQ(fStep, 2.0f);
    SQxPanelCalibData sCopy[4] = {};
    // Used in both directions: on entry the room in the caller's array, 4 records, and on return
    // the number copied, 1.
    uint32_t nCapacity = 4;
    EXPECT_EQ(m_pAlgo->CopySwingPanelCalibData(sCopy, &nCapacity, &fStep), 0);
    EXPECT_EQ(nCapacity, 1u);
    EXPECT_FLOAT_EQ(sCopy[0].fAngle, -10.0f);
}

TEST_F(LaserAlgoTest, SwingPanelTableOfWrongLengthIsRefused)
{
    // Head bytes claiming three records but holding one.
    std::vector<uint8_t> vet(8 + 20, 0);
    QxWire::PutU32LE(vet.data(), 3);
    ASSERT_EQ(Dev()->_CmdExecuter()->WriteReg(0x300400, vet.data(), static_cast<uint32_t>(vet.size())), 0);
    // The marker must survive: a refused table leaves the caller's count unwritten.
    uint32_t nCount = 77;
    int32_t nError = 0;
    EXPECT_EQ(m_pAlgo->GetSwingPanelCalibData(&nCount, &nError, nullptr), nullptr);
    EXPECT_NE(nError, 0);
    EXPECT_EQ(nCount, 77u);
    std::vector<SQxPanelCalibData> vetTable;
    float fStep = 0;
    // Seven bytes are shorter than the header alone, so parsing has to stop before it reads the
    // count.
    EXPECT_NE(QxParseSwingPanelCalibData(vet.data(), 7, &fStep, &vetTable), 0);
}

// ---- automatic registers ----------------------------------------------------------------

TEST_F(LaserAlgoTest, CountIsThirtyEightWithoutADescribedList)
{
    // 38 fixed registers plus the three from SetUp.
    EXPECT_EQ(m_pAlgo->GetAutoRegCount(), 41u);
    QxSimSetAlgoList(Regs(), {});
    int32_t nError = 5;
    EXPECT_EQ(m_pAlgo->GetAutoRegCount(&nError), 38u);
    EXPECT_EQ(nError, 0);
    // An empty list and a missing list register are treated alike: the fixed 38 remain and the
    // error code is 0.
    Regs().Remove(0x700064);
    nError = 5;
    EXPECT_EQ(m_pAlgo->GetAutoRegCount(&nError), 38u);
    EXPECT_EQ(nError, 0);
}

TEST_F(LaserAlgoTest, FixedIndexesNeedNoHeadDescribedOnesAsk)
{
    char szName[64] = {};
    int32_t nError = 5;
    // 37 is the last fixed index. Its type and the name of index 34 come from the host's own
    // table, as the check for no requests confirms before the described indexes are used.
    EXPECT_EQ(m_pAlgo->GetAutoRegType(37, &nError), 1);
    EXPECT_EQ(nError, 0);
    EXPECT_EQ(m_pAlgo->GetAutoRegName(34, szName), 0);
    EXPECT_STREQ(szName, "CalibParallaxOffset");
    EXPECT_TRUE(m_pHead->Requests().empty());
    EXPECT_EQ(m_pAlgo->GetAutoRegType(39, &nError), 2);
    EXPECT_EQ(nError, 0);
    EXPECT_EQ(m_pAlgo->GetAutoRegName(38, szName), 0);
    EXPECT_STREQ(szName, "ExtGain");
    uint8_t by[4] = {};
    EXPECT_EQ(m_pAlgo->GetAutoRegVal(40, by), 0);
    EXPECT_EQ(QxWire::GetU32LE(by), 100u);
    const uint8_t byNew[4] = {5, 0, 0, 0};
    EXPECT_EQ(m_pAlgo->SetAutoRegVal(40, byNew, 4), 0);
    // Index 40 is the third described register: 0x800000 + 4 * (40 - 38) = 0x800008.
    EXPECT_EQ(WritesTo(0x800008).size(), 1u);
    // The value comes back as four raw bytes whatever its type, so the caller has to turn them
    // into a float itself.
    EXPECT_EQ(m_pAlgo->GetAutoRegValByName("ExtRatio", by), 0);
    float f = 0;
    std::memcpy(&f, by, 4);
    EXPECT_FLOAT_EQ(f, 0.5f);
}

TEST_F(LaserAlgoTest, BadIndexesLengthsAndNamesSendNothing)
{
    const uint8_t by[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    uint8_t byOut[4] = {};
    char szName[64] = {};
    struct {
        int32_t nIndex;
        int32_t nLength;
    } const cases[] = {{-1, 4}, {41, 4}, {1000, 4}, {3, 0}, {3, 5}, {40, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(m_pAlgo->SetAutoRegVal(c.nIndex, by, c.nLength), -59998) << c.nIndex << " " << c.nLength;
    }
    EXPECT_EQ(m_pAlgo->GetAutoRegVal(-1, byOut), -59998);
    EXPECT_EQ(m_pAlgo->GetAutoRegVal(41, byOut), -59998);
    EXPECT_EQ(m_pAlgo->GetAutoRegName(-1, szName), -59998);
    int32_t nError = 0;
    EXPECT_EQ(m_pAlgo->GetAutoRegType(41, &nError), 0);
    EXPECT_EQ(nError, -59998);
    // An unknown name has its own code, different from the one for a bad index.
    EXPECT_EQ(m_pAlgo->SetAutoRegValByName("NoSuchRegister", by, 4), -80021);
    EXPECT_EQ(m_pAlgo->GetAutoRegValByName("", byOut), -80021);
    // Checked once for the whole sequence: none of the refusals may have reached the head.
    EXPECT_TRUE(m_pHead->Requests().empty());
}

TEST_F(LaserAlgoTest, LongHeadNamesKeepSixtyThreeCharacters)
{
    const std::string strLong(100, 'n');
    QxSimSetAlgoList(Regs(), {{strLong, 1, 0}});
    // Larger than the 64 bytes the call may fill: 63 characters and the terminator at index 63.
    // The 'x' still at index 64 shows that nothing was written beyond them.
    char szName[80];
    std::memset(szName, 'x', sizeof(szName));
    ASSERT_EQ(m_pAlgo->GetAutoRegName(38, szName), 0);
    EXPECT_EQ(std::strlen(szName), 63u);
    EXPECT_EQ(szName[64], 'x');
}

// ---- parameter file ----------------------------------------------------------------------

class AlgoFileTest : public LaserAlgoTest {
protected:
    // Read in binary mode, so a carriage return in the file would remain visible to the line-end
    // check.
    std::string ReadAll(const std::string& strPath)
    {
        std::ifstream in(strPath, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Binary mode writes the line ends exactly as the test composed them, including "\r\n".
    void WriteAll(const std::string& strPath, const std::string& str)
    {
        std::ofstream out(strPath, std::ios::binary);
        out << str;
    }
    // Each fixed register gets 100 plus its index, so a value in the file or on another head tells
    // which register it came from: 103 is index 3, 137 is index 37. The blocks and switches are
    // filled separately because they have lines of their own.
    void SeedHead()
    {
        for (int32_t i = 0; i < 38; ++i) {
            Set(CQxXilinxHardwareLaserAlgo::FixedAddress(i), 100 + i);
        }
        ASSERT_TRUE(Regs().Poke(0x4000AC, 0, Floats({1.5f, 2.25f, -3.0f})));
        Set(0x300100, 1);
        Set(0x600144, 2);
        Set(0x30012C, 1);
        ASSERT_TRUE(Regs().Poke(0x300130, 0, Floats({0.5f, 1.5f, 2.5f, 3.5f})));
    }
};

TEST_F(AlgoFileTest, SavedFileHasOneLinePerSettingInCLocaleText)
{
    SeedHead();
    m_pAlgo->SaveAlgoParamFile("algo.txt");
    const std::string str = ReadAll("algo.txt");
    EXPECT_NE(str.find("keXilinxReg_Algo_SupportSS : 100\n"), std::string::npos);
    EXPECT_NE(str.find("keXilinxReg_Algo_PlaneFlag : 137\n"), std::string::npos);
    EXPECT_NE(str.find("Tu : 1.500000\nTv : 2.250000\nTk : -3.000000\n"), std::string::npos);
    // Matched as one piece, which fixes the order of the lines as well as their text. Block values
    // have six decimals, while the described float below appears as plain 0.5.
    EXPECT_NE(str.find("IsUseCalibParam: 2\nCalibParam: 0.000000 0.000000 0.000000 0.000000 0.000000\n"
                       "IsUseSingleEye: 1\nSingleEyeParam: 0.500000 1.500000 2.500000 3.500000\n"),
              std::string::npos);
    EXPECT_NE(str.find("ExtGain : 7\nExtRatio : 0.5\nExtLimit : 100\n"), std::string::npos);
    EXPECT_EQ(str.find('\r'), std::string::npos);
}

// The two lists differ in order and length, so described values must be matched by name. ExtLimit
// has index 40 on the first head and index 39 on the second, and its 100 has to arrive at
// 0x800004.
TEST_F(AlgoFileTest, FileMovesToAHeadWithAnotherList)
{
    SeedHead();
    m_pAlgo->SaveAlgoParamFile("algo.txt");

    // A second head: other values, a list sharing one name.
    SQxSimHeadConfig sOther = m_sConfig;
    // The neighbour of this test's own address.
    const size_t nDot = m_sConfig.strAddress.rfind('.');
    const int nLast = std::stoi(m_sConfig.strAddress.substr(nDot + 1));
    // Takes the next address in the same range, 17 becoming 18, and wraps to 1 from 254 on, to
    // avoid 255.
    sOther.strAddress = m_sConfig.strAddress.substr(0, nDot + 1) + std::to_string(nLast >= 254 ? 1 : nLast + 1);
    CQxSimHead oHead(sOther);
    std::string strError;
    ASSERT_TRUE(oHead.Start(&strError)) << strError;
    QxSimSetAlgoList(oHead.Registers(), {{"Other", 1, 1}, {"ExtLimit", 1, 5}});
    SQxNetCardInfo sCard{};
    SQxLdEyeDeviceInfoEx sInfo{};
    const std::vector<uint8_t> vet = oHead.Description();
    ASSERT_TRUE(ParseDeviceInfoReply(vet.data(), static_cast<uint32_t>(vet.size()), &sCard, &sInfo));
    QxRef<IQxKestrinDevice> device;
    ASSERT_TRUE(QxCreateXilinxTrellonDevice(&sInfo, m_pSurfacePool.Get(), m_pPool.Get(), device.Out()));
    auto* pOther = static_cast<CQxXilinxTrellonDevice*>(device.Get());
    StartUp(pOther);
    QxRef<IQxHardwareLaserAlgo> algo;
    ASSERT_TRUE(QxCreateXilinxHardwareLaserAlgo(pOther->_CmdExecuter(), pOther, &m_nCapability, algo.Out()));
    algo->LoadAlgoParamFile("algo.txt");

    CQxSimRegisterTable& r = oHead.Registers();
    for (int32_t i = 0; i < 38; ++i) {
        // The fixed registers have the same indexes on every head, so all 38 values must arrive
        // unchanged.
        EXPECT_EQ(r.PeekU32(CQxXilinxHardwareLaserAlgo::FixedAddress(i)), static_cast<uint32_t>(100 + i)) << i;
    }
    EXPECT_EQ(r.PeekU32(0x600160), 137u);  // PlaneFlag twice
    std::vector<uint8_t> vetBlock;
    ASSERT_TRUE(r.Peek(0x4000AC, vetBlock));
    EXPECT_EQ(vetBlock, Floats({1.5f, 2.25f, -3.0f}));
    ASSERT_TRUE(r.Peek(0x60015C, vetBlock));
    // The flag was saved from 0x600144, but loading puts it into the first word of the block at
    // 0x60015C.
    EXPECT_EQ(QxWire::GetU32LE(vetBlock.data()), 2u);
    EXPECT_EQ(r.PeekU32(0x30012C), 1u);
    ASSERT_TRUE(r.Peek(0x300130, vetBlock));
    EXPECT_EQ(vetBlock, Floats({0.5f, 1.5f, 2.5f, 3.5f}));
    EXPECT_EQ(r.PeekU32(0x800000), 1u);  // "Other": not in the file
    EXPECT_EQ(r.PeekU32(0x800004), 100u);
    // The users of the second head are released first, then the head is stopped.
    algo.Reset();
    device->Stop();
    device.Reset();
    oHead.Stop();
}

TEST_F(AlgoFileTest, MissingLineOrCutFileLeavesTheRestAsItWas)
{
    SeedHead();
    m_pAlgo->SaveAlgoParamFile("algo.txt");
    std::string str = ReadAll("algo.txt");
    // A recognisable fill for the whole 48-byte block; if loading writes any part of it, the
    // comparison fails.
    const std::vector<uint8_t> vetCalib(48, 0x11);
    struct {
        const char* szCase;
        std::string strFile;
    } const cases[] = {
        // One fixed line gone; Windows line ends.
        {"missing line", [&] {
             std::string s = str;
             const size_t n = s.find("keXilinxReg_Algo_LinePDMinGap");
             // The length reaches from the start of the name through its newline, hence the + 1,
             // so no empty line stays behind.
             s.erase(n, s.find('\n', n) + 1 - n);
             std::string t;
             for (char c : s) {
                 t += c == '\n' ? std::string("\r\n") : std::string(1, c);
             }
             return t;
         }()},
        {"cut after the fixed lines", str.substr(0, str.find("Tu :"))},
    };
    for (const auto& c : cases) {
        // Values the file does not contain. After loading, each register tells whether it was
        // written or left as it was.
        ASSERT_TRUE(Regs().Poke(0x4000AC, 0, Floats({9.0f, 8.0f, 7.0f})));
        ASSERT_TRUE(Regs().Poke(0x60015C, 0, vetCalib));
        Set(0x600010, 555);
        WriteAll("cut.txt", c.strFile);
        m_pAlgo->LoadAlgoParamFile("cut.txt");
        std::vector<uint8_t> vet;
        ASSERT_TRUE(Regs().Peek(0x60015C, vet));
        if (std::string(c.szCase) == "missing line") {
            EXPECT_EQ(QxWire::GetU32LE(vet.data()), 2u) << c.szCase;
            ASSERT_TRUE(Regs().Peek(0x4000AC, vet));
            EXPECT_EQ(vet, Floats({1.5f, 2.25f, -3.0f})) << c.szCase;
            // The register whose line is missing keeps 555, and the next one still gets its own
            // 104. A gap must not shift later values to other registers.
            EXPECT_EQ(Regs().PeekU32(0x600010), 555u) << c.szCase;
            EXPECT_EQ(Regs().PeekU32(0x600014), 104u) << c.szCase;
        } else {
            // Without their lines, both blocks keep the fill, while the fixed lines before the cut
            // are still applied: index 3 gets 103.
            EXPECT_EQ(vet, vetCalib) << c.szCase;
            ASSERT_TRUE(Regs().Peek(0x4000AC, vet));
            EXPECT_EQ(vet, Floats({9.0f, 8.0f, 7.0f})) << c.szCase;
            EXPECT_EQ(Regs().PeekU32(0x600010), 103u) << c.szCase;
        }
    }
}

TEST_F(AlgoFileTest, SingleEyeLineSwitchesAndEmptyLinesAreSkipped)
{
    // Starts switched on, so the 0 found after loading can only come from the file. The second
    // file then switches it on again.
    Set(0x30012C, 1);
    WriteAll("se.txt", "IsUseSingleEye: 0\n\nExtGain : 12\n\n");
    m_pAlgo->LoadAlgoParamFile("se.txt");
    EXPECT_EQ(Regs().PeekU32(0x30012C), 0u);
    EXPECT_EQ(Regs().PeekU32(0x800000), 12u);
    // The file has no lines for these two blocks, so loading must not write them, not even with
    // zeros.
    EXPECT_TRUE(WritesTo(0x4000AC).empty());
    EXPECT_TRUE(WritesTo(0x60015C).empty());
    WriteAll("se.txt", "IsUseSingleEye: 1\n");
    m_pAlgo->LoadAlgoParamFile("se.txt");
    EXPECT_EQ(Regs().PeekU32(0x30012C), 1u);
}

}  // namespace
