// The JSON algorithm-parameter exports through the C interface, against a simulated head.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <qxld/qxld.h>

#include "capi/open_device.h"
#include "head/wire_bytes.h"
#include "sim/sim_head.h"
#include "sim/sim_laser_algo.h"
#include "support/test_env.h"

namespace {

// Copies the bits and converts nothing, since a register holds a float as its 32-bit pattern:
// 0.25f becomes 0x3E800000, where a cast would give 0.
uint32_t FloatBits(float f)
{
    uint32_t n = 0;
    std::memcpy(&n, &f, 4);
    return n;
}

float BitsFloat(uint32_t n)
{
    float f = 0;
    std::memcpy(&f, &n, 4);
    return f;
}

// Each test gets its own simulated head, a freshly initialised SDK and one opened device. The head
// has to answer before the SDK searches for it.
class AlgoParamTest : public qxtest::WorkDirTest {
protected:
    void SetUp() override
    {
        SQxSimHeadConfig cfg;
        cfg.strAddress = qxtest::UniqueLoopback();
        m_pHead = std::make_unique<CQxSimHead>(cfg);
        // Adds two parameters that the head itself lists. The tests find them at 0x800000 and
        // 0x800004, the first handled as an integer and the second as a float.
        QxSimSetAlgoList(Regs(), {{"ExtGain", 1, 7}, {"ExtRatio", 2, FloatBits(0.25f)}});
        std::string strError;
        ASSERT_TRUE(m_pHead->Start(&strError)) << strError;
        // The list names the simulated head as the one device, so it has to be in place before the
        // SDK starts and the device is opened.
        m_oDir.WriteFile("DeviceList.ini", "[Global]\nDeviceCount=1\nDevice0=" + cfg.strAddress + "\n");
        int nInit = 0;
        ASSERT_EQ(QxLd_Init(&nInit), 0);
        m_hDevice = qxcapi::OpenSearched(0x10, nullptr, nullptr);
        ASSERT_NE(m_hDevice, nullptr);
    }
    void TearDown() override
    {
        // The SDK goes first, while the head can still answer it. RefusedInputs has already
        // destroyed the SDK by then, so this may be the second call.
        QxLd_Destroy();
        m_pHead->Stop();
    }
    CQxSimRegisterTable& Regs() { return m_pHead->Registers(); }
    // Changes the register inside the head without going through the SDK, with the value laid out
    // in little-endian order.
    void Set(uint32_t nAddress, uint32_t nValue)
    {
        std::vector<uint8_t> vet(4);
        QxWire::PutU32LE(vet.data(), nValue);
        ASSERT_TRUE(Regs().Poke(nAddress, 0, vet));
    }
    // The answer text, or the code when it is not 0.
    std::string Get(const char* szRequest, int* pnResult = nullptr)
    {
        char szAnswer[4096];
        unsigned nSize = sizeof(szAnswer);
        const int nResult = QxLd_GetAlgoParam(m_hDevice, szRequest, szAnswer, &nSize);
        if (pnResult != nullptr) {
            *pnResult = nResult;
        }
        // On success nSize is the text length without the terminator. On failure the text is
        // empty, and only pnResult tells that apart from an empty answer.
        return nResult == 0 ? std::string(szAnswer, nSize) : std::string();
    }
    // Drops blanks, line breaks and tabs, so the comparisons depend on names, values and their
    // order and not on how the JSON is indented.
    static std::string Squeeze(std::string str)
    {
        std::string out;
        for (char c : str) {
            if (c != ' ' && c != '\n' && c != '\t') {
                out += c;
            }
        }
        return out;
    }

    std::unique_ptr<CQxSimHead> m_pHead;
    QxLdDeviceHandle m_hDevice = nullptr;
};

TEST_F(AlgoParamTest, AnswerHoldsTheNamedRegistersInByteOrder)
{
    Set(0x600064, 12);
    Set(0x60013C, 1);
    Set(0x600004, 3);
    EXPECT_EQ(Squeeze(Get(R"({"PlaneFlag": 0, "DistVarTh": null})")), R"({"DistVarTh":12,"PlaneFlag":1})");
    // Both names read the register at 0x600004. With 3 in it, SupportSS answers the whole value
    // and SupportSSPT only bit 0, which is 1. The shorter name sorts first, whatever the order of
    // the request.
    EXPECT_EQ(Squeeze(Get(R"({"SupportSSPT": 0, "SupportSS": 0})")), R"({"SupportSS":3,"SupportSSPT":1})");
    EXPECT_EQ(Squeeze(Get(R"({"ExtRatio": 0, "ExtGain": 0, "MultiMatch": 0})")),
              R"({"ExtGain":7,"ExtRatio":0.25,"MultiMatch":0})");
    int nResult = 1;
    // A name that is not known is no error. It is left out, and an answer with nothing in it is
    // the text null, not an empty object.
    EXPECT_EQ(Get(R"({"Nothing": 1})", &nResult), "null");
    EXPECT_EQ(nResult, 0);
}

TEST_F(AlgoParamTest, AnswerBufferSizing)
{
    const std::string strWhole = Get(R"({"DistVarTh": 0})");
    ASSERT_FALSE(strWhole.empty());
    std::vector<char> vet(strWhole.size() + 1, 'x');
    // Exactly the text length, so one byte short because of the terminator. The call is refused,
    // leaves the buffer alone and writes the size needed, which the next call passes on unchanged.
    unsigned nSize = static_cast<unsigned>(strWhole.size());
    EXPECT_EQ(QxLd_GetAlgoParam(m_hDevice, R"({"DistVarTh": 0})", vet.data(), &nSize), -79944);
    EXPECT_EQ(nSize, strWhole.size() + 1);
    EXPECT_EQ(vet[0], 'x');
    EXPECT_EQ(QxLd_GetAlgoParam(m_hDevice, R"({"DistVarTh": 0})", vet.data(), &nSize), 0);
    EXPECT_EQ(nSize, strWhole.size());
    EXPECT_STREQ(vet.data(), strWhole.c_str());
    nSize = 4096;  // a null buffer holds nothing
    EXPECT_EQ(QxLd_GetAlgoParam(m_hDevice, R"({"DistVarTh": 0})", nullptr, &nSize), -79944);
    EXPECT_EQ(nSize, strWhole.size() + 1);
}

TEST_F(AlgoParamTest, ValuesAreConvertedToTheRegisterType)
{
    Set(0x600004, 3);
    Set(0x60012C, 1);  // a window of one: SetSmoothingDigiGain would refuse 5
    // Fractions are cut off, so 1.9 becomes 1. The low byte of 256 is zero, so SupportSSPT clears
    // bit 0 and turns 3 into 2. The unknown name is passed over without an error.
    ASSERT_EQ(QxLd_SetAlgoParam(m_hDevice, R"({"PlaneFlag": 1.9, "ExtRatio": 7, "ExtGain": true,
        "SupportSSPT": 256, "MultiMatch": 2, "SmoothingDigiGain": 5, "Unknown": 4})"),
              0);
    EXPECT_EQ(Regs().PeekU32(0x60013C), 1u);
    EXPECT_FLOAT_EQ(BitsFloat(Regs().PeekU32(0x800004)), 7.0f);
    EXPECT_EQ(Regs().PeekU32(0x800000), 7u);  // booleans are skipped
    EXPECT_EQ(Regs().PeekU32(0x600004), 2u);  // bit 0 cleared, bit 1 kept
    EXPECT_EQ(Regs().PeekU32(0x600074), 2u);
    EXPECT_EQ(Regs().PeekU32(0x600130), 5u);
    ASSERT_EQ(QxLd_SetAlgoParam(m_hDevice, R"({"ExtGain": -2.7})"), 0);
    // Cut towards zero: -2.7 gives -2, where rounding down would give -3.
    EXPECT_EQ(Regs().PeekU32(0x800000), static_cast<uint32_t>(-2));
}

TEST_F(AlgoParamTest, FirstFailingWriteStopsTheRest)
{
    Regs().Remove(0x600054);  // CalibBetterRgnPtNumTh
    const int nResult = QxLd_SetAlgoParam(
        m_hDevice, R"({"DistVarTh": 9, "CalibBetterRgnPtNumTh": 1, "CalibBetterPtValTh": 4})");
    EXPECT_NE(nResult, 0);
    EXPECT_EQ(Regs().PeekU32(0x60004C), 4u);  // sorts before the failing one
    EXPECT_EQ(Regs().PeekU32(0x600064), 0u);  // sorts after it
}

TEST_F(AlgoParamTest, RefusedInputs)
{
    char sz[64];
    unsigned nSize = sizeof(sz);
    // A handle the SDK never gave out. Broken text with it answers -59998 and valid text -80000,
    // so the text is tested before the handle is looked up.
    void* hUnknown = reinterpret_cast<void*>(0x1234);
    struct {
        const char* szCase;
        int nGet;
        int nSet;
    } const cases[] = {
        {"not json", QxLd_GetAlgoParam(hUnknown, "{oops", sz, &nSize), QxLd_SetAlgoParam(hUnknown, "{oops")},
        {"null text", QxLd_GetAlgoParam(m_hDevice, nullptr, sz, &nSize), QxLd_SetAlgoParam(m_hDevice, nullptr)},
        {"array root", QxLd_GetAlgoParam(m_hDevice, "[1, 2]", sz, &nSize), QxLd_SetAlgoParam(m_hDevice, "[1]")},
        {"number root", QxLd_GetAlgoParam(m_hDevice, "5", sz, &nSize), QxLd_SetAlgoParam(m_hDevice, "\"x\"")},
        {"null size", QxLd_GetAlgoParam(m_hDevice, "{}", sz, nullptr), -59998},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.nGet, -59998) << c.szCase;
        EXPECT_EQ(c.nSet, -59998) << c.szCase;
    }
    EXPECT_EQ(QxLd_GetAlgoParam(nullptr, "{}", sz, &nSize), -79995);
    EXPECT_EQ(QxLd_SetAlgoParam(nullptr, "{}"), -79995);
    EXPECT_EQ(QxLd_GetAlgoParam(hUnknown, "{}", sz, &nSize), -80000);
    EXPECT_EQ(QxLd_SetAlgoParam(hUnknown, "{}"), -80000);
    nSize = sizeof(sz);
    // A null root is accepted, unlike an array or a number, and is answered with null.
    EXPECT_EQ(QxLd_GetAlgoParam(m_hDevice, "null", sz, &nSize), 0);
    EXPECT_STREQ(sz, "null");
    QxLd_Destroy();
    // The handle is the one that worked before, but without the SDK the answer is -60000, and no
    // longer a code about the handle.
    EXPECT_EQ(QxLd_GetAlgoParam(m_hDevice, "{}", sz, &nSize), -60000);
    EXPECT_EQ(QxLd_SetAlgoParam(m_hDevice, "{}"), -60000);
}

}  // namespace
