// Detection switches, thresholds and calibration switches through the exports, on a
// simulated Kestrin head and on a device of another kind.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "head/wire_bytes.h"
#include "head/features/hardware_status_info.h"
#include "head/xilinx_trellon_device.h"
#include "kestrin_export_fixture.h"
#include "qxld/qxld_algo_switch.h"
#include "qxld/qxld_errors.h"
#include "sdk/exports/export_frame.h"
#include "sim/sim_laser_algo.h"

namespace algo_switch_exports_test {

using namespace qxtest;

constexpr uint32_t kRegDistVarth = 0x600064;
constexpr uint32_t kRegMultiMatch = 0x600074;
constexpr uint32_t kRegEmitterOnCamera = 0x600154;
// A marker put into status variables before a call; finding it afterwards proves that the export
// did not write the status.
constexpr int kUntouched = 12345;

class AlgoSwitchExports : public KestrinExportTest {
protected:
    // Sets a register of the simulated head directly, as four little-endian bytes, so a getter can
    // be tested against values no setter would write.
    void Poke(uint32_t nAddress, uint32_t nValue)
    {
        std::vector<uint8_t> vet(4);
        QxWire::PutU32LE(vet.data(), nValue);
        ASSERT_TRUE(m_pHead->Registers().Poke(nAddress, 0, vet));
    }
    // Takes the laser algorithm away from the head behind m_hHead, for the calls that must cope
    // without one. The handle itself stays valid. The change lasts, so a test does this after its
    // checks on a complete head.
    void DropLaserAlgo()
    {
        QxRef<IQxDevice> device;
        ASSERT_TRUE(qxexp::ConvertDetectDevice<IQxDevice>(m_hHead, device.Out()));
        // Gives null for a device of another class, which the assertion turns into a failure
        // instead of a call through a null pointer.
        auto* p = dynamic_cast<CQxXilinxTrellonDevice*>(device.Get());
        ASSERT_NE(p, nullptr);
        p->_DropLaserAlgoForTest();
    }
};

// A getter with a status pointer, as the tables run it.
using FnValue = std::function<int(void*, int*)>;
using FnCode = std::function<int(void*)>;

struct SValueRow {
    const char* szExport;
    FnValue fn;
    // What the getter returns when the lookup fails. Since 0 may also be a real value, only the
    // status tells the two apart.
    int nFailValue;
};

// Getters that return bool are widened to int so that one loop can run them all. The detect object
// type is the only row whose failure value is -1.
const SValueRow kAlgoValues[] = {
    {"IsEnableSupportSS", [](void* h, int* e) { return int(QxLd_IsEnableSupportSS(h, e)); }, 0},
    {"IsEnableSupportSingleReflect", [](void* h, int* e) { return int(QxLd_IsEnableSupportSingleReflect(h, e)); }, 0},
    {"GetDistVarth", [](void* h, int* e) { return QxLd_GetDistVarth(h, e); }, 0},
    {"GetCalibBetterRgnPtNumTh", [](void* h, int* e) { return QxLd_GetCalibBetterRgnPtNumTh(h, e); }, 0},
    {"GetMaxLineWidth", [](void* h, int* e) { return QxLd_GetMaxLineWidth(h, e); }, 0},
    {"IsEnableMultiMatch", [](void* h, int* e) { return int(QxLd_IsEnableMultiMatch(h, e)); }, 0},
    {"GetSmoothingLL", [](void* h, int* e) { return QxLd_GetSmoothingLL(h, e); }, 0},
    {"GetSmoothingDigiGain", [](void* h, int* e) { return QxLd_GetSmoothingDigiGain(h, e); }, 0},
    {"GetDetectObjectType", [](void* h, int* e) { return QxLd_GetDetectObjectType(h, e); }, -1},
    {"HasLaserEmitterOnCamera", [](void* h, int* e) { return int(QxLd_HasLaserEmitterOnCamera(h, e)); }, 0},
};

// Exports that report failure in their return value. The name and value rows pass real buffers,
// because a null one is refused as an invalid argument and would hide the code the handle lookup
// gives.
const std::pair<const char*, FnCode> kAlgoCodes[] = {
    {"EnableSupportSS", [](void* h) { return QxLd_EnableSupportSS(h, true); }},
    {"EnableSupportSingleReflect", [](void* h) { return QxLd_EnableSupportSingleReflect(h, true); }},
    {"SetDistVarth", [](void* h) { return QxLd_SetDistVarth(h, 3); }},
    {"SetCalibBetterRgnPtNumTh", [](void* h) { return QxLd_SetCalibBetterRgnPtNumTh(h, 3); }},
    {"SetMaxLineWidth", [](void* h) { return QxLd_SetMaxLineWidth(h, 3); }},
    {"EnableMultiMatch", [](void* h) { return QxLd_EnableMultiMatch(h, true); }},
    {"SetSmoothingLL", [](void* h) { return QxLd_SetSmoothingLL(h, 3); }},
    {"SetSmoothingDigiGain", [](void* h) { return QxLd_SetSmoothingDigiGain(h, 1); }},
    {"SetDetectObjectType", [](void* h) { return QxLd_SetDetectObjectType(h, 1); }},
    {"GetAutoRegCount", [](void* h) { return QxLd_GetAutoRegCount(h, nullptr); }},
    {"GetAutoRegType", [](void* h) { return QxLd_GetAutoRegType(h, 0, nullptr); }},
    {"GetAutoRegName", [](void* h) { char sz[64]; return QxLd_GetAutoRegName(h, 0, sz); }},
    {"GetAutoRegVal", [](void* h) { uint8_t by[4]; return QxLd_GetAutoRegVal(h, 0, by); }},
    {"SetAutoRegVal", [](void* h) { const uint8_t by[4] = {}; return QxLd_SetAutoRegVal(h, 0, by, 4); }},
    {"LaserEmitterOnCamera", [](void* h) { return QxLd_LaserEmitterOnCamera(h, true); }},
};

TEST_F(AlgoSwitchExports, LaserAlgorithmLookupMissesAndStatus)
{
    // A valid handle to a device of another kind, which separates "not supported" from the "bad
    // handle" of a null pointer.
    void* hOther = OpenFake(2);
    for (const SValueRow& r : kAlgoValues) {
        int nStatus = kUntouched;
        EXPECT_EQ(r.fn(hOther, &nStatus), r.nFailValue) << r.szExport;
        EXPECT_EQ(nStatus, QXLD_E_NOT_SUPPORTED) << r.szExport;
        // The status pointer is optional: passing null must change neither the result nor crash
        // the getter.
        EXPECT_EQ(r.fn(hOther, nullptr), r.nFailValue) << r.szExport;
        nStatus = kUntouched;
        EXPECT_EQ(r.fn(nullptr, &nStatus), r.nFailValue) << r.szExport;
        EXPECT_EQ(nStatus, QXLD_E_BAD_HANDLE) << r.szExport;
        nStatus = kUntouched;
        // The value depends on the head's registers and is ignored; only the status matters, which
        // must change from the marker to 0.
        r.fn(m_hHead, &nStatus);
        EXPECT_EQ(nStatus, 0) << r.szExport;
    }
    // A plain 0 would pass for success here, so each miss has to show up as the code itself.
    for (const auto& [szExport, fn] : kAlgoCodes) {
        EXPECT_EQ(fn(hOther), QXLD_E_NOT_SUPPORTED) << szExport;
        EXPECT_EQ(fn(nullptr), QXLD_E_BAD_HANDLE) << szExport;
    }
    // The counting and typing rows hand the status on only when the lookup succeeded.
    int nStatus = kUntouched;
    EXPECT_EQ(QxLd_GetAutoRegCount(hOther, &nStatus), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(QxLd_GetAutoRegType(hOther, 40, &nStatus), QXLD_E_NOT_SUPPORTED);
    // Checked once after both calls, so neither may have written the status although each returned
    // an error.
    EXPECT_EQ(nStatus, kUntouched);
}

TEST_F(AlgoSwitchExports, ValuesReachTheRegisters)
{
    ASSERT_EQ(QxLd_SetDistVarth(m_hHead, 77), 0);
    // Reads the register inside the simulated head, so setter and getter cannot agree on a wrong
    // address unnoticed.
    EXPECT_EQ(m_pHead->Registers().PeekU32(kRegDistVarth), 77u);
    int nStatus = kUntouched;
    EXPECT_EQ(QxLd_GetDistVarth(m_hHead, &nStatus), 77);
    EXPECT_EQ(nStatus, 0);

    // Only the low byte of the multi-match register counts.
    Poke(kRegMultiMatch, 256);
    // 256 is 0x100, whose low byte is 0, so the switch reads as off although the register is not
    // zero.
    EXPECT_FALSE(QxLd_IsEnableMultiMatch(m_hHead, &nStatus));
    Poke(kRegMultiMatch, 1);
    EXPECT_TRUE(QxLd_IsEnableMultiMatch(m_hHead, &nStatus));
    ASSERT_EQ(QxLd_EnableMultiMatch(m_hHead, false), 0);
    EXPECT_EQ(m_pHead->Registers().PeekU32(kRegMultiMatch), 0u);

    // The emitter sits on the camera only for exactly 1.
    Poke(kRegEmitterOnCamera, 2);
    nStatus = kUntouched;
    // A register value of 2 is answered with false and status 0: it is a valid reading, not a
    // failed one.
    EXPECT_FALSE(QxLd_HasLaserEmitterOnCamera(m_hHead, &nStatus));
    EXPECT_EQ(nStatus, 0);
    ASSERT_EQ(QxLd_LaserEmitterOnCamera(m_hHead, true), 0);
    EXPECT_EQ(m_pHead->Registers().PeekU32(kRegEmitterOnCamera), 1u);
    EXPECT_TRUE(QxLd_HasLaserEmitterOnCamera(m_hHead, nullptr));

    // Presets.
    ASSERT_EQ(QxLd_SetDetectObjectType(m_hHead, 2), 0);
    EXPECT_EQ(QxLd_GetDetectObjectType(m_hHead, &nStatus), 2);
    EXPECT_EQ(nStatus, 0);
    // Preset 4 is refused as an argument, while 2 is accepted above.
    EXPECT_EQ(QxLd_SetDetectObjectType(m_hHead, 4), QXLD_E_INVALID_ARG);

    // The automatic-register space: 38 fixed registers without head-described ones.
    nStatus = kUntouched;
    // The count is the return value and the status comes separately through the pointer.
    EXPECT_EQ(QxLd_GetAutoRegCount(m_hHead, &nStatus), 38);
    EXPECT_EQ(nStatus, 0);
    char szName[64] = {};
    ASSERT_EQ(QxLd_GetAutoRegName(m_hHead, 0, szName), 0);
    EXPECT_GT(std::strlen(szName), 0u);
    int32_t nValue = 5;
    // The length is given in bytes, four for this 32-bit value. The getter takes no length, so its
    // buffer must be large enough for the register.
    ASSERT_EQ(QxLd_SetAutoRegVal(m_hHead, 1, &nValue, 4), 0);
    int32_t nRead = 0;
    ASSERT_EQ(QxLd_GetAutoRegVal(m_hHead, 1, &nRead), 0);
    EXPECT_EQ(nRead, 5);
}

TEST_F(AlgoSwitchExports, RequiredBuffersAreRefusedBeforeTheHead)
{
    // Opening the head may already have left writes and requests in the records. Clearing them
    // makes the two checks for emptiness speak only of the calls below.
    m_pHead->Registers().ClearWrites();
    m_pHead->ClearRequests();
    EXPECT_EQ(QxLd_GetAutoRegName(m_hHead, 0, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_GetAutoRegVal(m_hHead, 0, nullptr), QXLD_E_INVALID_ARG);
    // The null buffer is refused although a length of 4 comes with it.
    EXPECT_EQ(QxLd_SetAutoRegVal(m_hHead, 0, nullptr, 4), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_SetSingleCameraRefPlaneCalibParam(m_hHead, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_GetSingleCameraRefPlaneCalibParam(m_hHead, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_SetCompute3DSEParam(m_hHead, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_GetCompute3DSEParam(m_hHead, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_TRUE(m_pHead->Registers().Writes().empty());
    EXPECT_TRUE(m_pHead->Requests().empty()) << "nothing asked of the head";
}

TEST_F(AlgoSwitchExports, CalibrationSwitchesOfAKestrinHead)
{
    void* hOther = OpenFake(2);
    // Codes for a handle that is no Kestrin head.
    EXPECT_EQ(QxLd_UseStaticCalibParam(hOther, true), QXLD_E_NOT_SUPPORTED);
    // On the same handle the exports answer with different codes: the static switch says "not
    // supported", this one and the three below "bad handle". Callers may depend on either, so both
    // are pinned.
    EXPECT_EQ(QxLd_UseSingleCameraCalibParam(hOther, true), QXLD_E_BAD_HANDLE);
    EXPECT_EQ(QxLd_EnableCompute3DSingleEye(hOther, true), QXLD_E_BAD_HANDLE);
    const double dPlane[5] = {1, 2, 3, 4, 5};
    const float fSE[4] = {1, 2, 3, 4};
    EXPECT_EQ(QxLd_SetSingleCameraRefPlaneCalibParam(hOther, dPlane), QXLD_E_BAD_HANDLE);
    EXPECT_EQ(QxLd_SetCompute3DSEParam(hOther, fSE), QXLD_E_BAD_HANDLE);
    int nStatus = kUntouched;
    EXPECT_FALSE(QxLd_IsSupportStaticCalibParam(hOther, &nStatus));
    EXPECT_EQ(nStatus, QXLD_E_NOT_SUPPORTED);
    nStatus = kUntouched;
    EXPECT_FALSE(QxLd_IsUseStaticCalibParam(hOther, &nStatus));
    EXPECT_EQ(nStatus, QXLD_E_NOT_SUPPORTED);
    nStatus = kUntouched;
    EXPECT_FALSE(QxLd_IsUseSingleCameraCalibParam(hOther, &nStatus));
    EXPECT_FALSE(QxLd_IsEnableCompute3DSingleEye(nullptr, &nStatus));
    // Covers the two calls before it. Unlike the static pair above, these getters return false on
    // a miss without writing the status.
    EXPECT_EQ(nStatus, kUntouched);

    // On the head: the blocks travel whole.
    ASSERT_EQ(QxLd_SetCompute3DSEParam(m_hHead, fSE), 0);
    float fRead[4] = {};
    ASSERT_EQ(QxLd_GetCompute3DSEParam(m_hHead, fRead), 0);
    // Compares raw bytes, so the block must come back bit for bit without any conversion or
    // rounding.
    EXPECT_EQ(std::memcmp(fRead, fSE, sizeof(fSE)), 0);
    ASSERT_EQ(QxLd_SetSingleCameraRefPlaneCalibParam(m_hHead, dPlane), 0);
    double dRead[5] = {};
    ASSERT_EQ(QxLd_GetSingleCameraRefPlaneCalibParam(m_hHead, dRead), 0);
    EXPECT_EQ(std::memcmp(dRead, dPlane, sizeof(dPlane)), 0);
    ASSERT_EQ(QxLd_EnableCompute3DSingleEye(m_hHead, true), 0);
    nStatus = kUntouched;
    EXPECT_TRUE(QxLd_IsEnableCompute3DSingleEye(m_hHead, &nStatus));
    EXPECT_EQ(nStatus, 0);

    // A head without laser algorithm: setters of the blocks answer 0 and send nothing, the
    // getters say so and leave the buffer as it was.
    DropLaserAlgo();
    // Forgets the writes made by the setters above, so the check below sees only those made
    // without the algorithm.
    m_pHead->Registers().ClearWrites();
    EXPECT_EQ(QxLd_SetCompute3DSEParam(m_hHead, fSE), 0);
    EXPECT_EQ(QxLd_SetSingleCameraRefPlaneCalibParam(m_hHead, dPlane), 0);
    EXPECT_TRUE(m_pHead->Registers().Writes().empty());
    // Filled with a value the head was never given, so a getter that writes before it fails would
    // be noticed.
    float fKept[4] = {9, 9, 9, 9};
    EXPECT_EQ(QxLd_GetCompute3DSEParam(m_hHead, fKept), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(fKept[0], 9.0f);
    double dKept[5] = {9, 9, 9, 9, 9};
    EXPECT_EQ(QxLd_GetSingleCameraRefPlaneCalibParam(m_hHead, dKept), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(dKept[4], 9.0);
    EXPECT_EQ(QxLd_UseStaticCalibParam(m_hHead, true), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(QxLd_UseSingleCameraCalibParam(m_hHead, true), QXLD_E_BAD_HANDLE);
    nStatus = kUntouched;
    EXPECT_FALSE(QxLd_IsUseSingleCameraCalibParam(m_hHead, &nStatus));
    // Even on a real head, a missing algorithm makes this getter answer false with no sign in the
    // status, as it does for a foreign device.
    EXPECT_EQ(nStatus, kUntouched);
    int nGetStatus = kUntouched;
    EXPECT_EQ(QxLd_GetDetectObjectType(m_hHead, &nGetStatus), -1);
    EXPECT_EQ(nGetStatus, QXLD_E_NOT_SUPPORTED);
}

// The lookup the identity exports use: the head's status object with a reference of its own.
TEST_F(AlgoSwitchExports, StatusInfoOfAKestrinHead)
{
    qxexp::FeatureRef<IQxHardwareStatusInfo> status;
    ASSERT_EQ(qxexp::GetStatusInfoFromHandle(m_hHead, &status), 0);
    ASSERT_TRUE(status);
    // The reference carries the device along with the feature, so the object cannot outlive the
    // head it belongs to.
    EXPECT_NE(status.Device(), nullptr) << "the head is held with its status object";
    qxexp::FeatureRef<IQxHardwareStatusInfo> miss;
    EXPECT_EQ(qxexp::GetStatusInfoFromHandle(OpenFake(2), &miss), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(qxexp::GetStatusInfoFromHandle(nullptr, &miss), QXLD_E_BAD_HANDLE);
    int nUnknown = 0;
    // The address of a local variable is not null but belongs to no device. It gets the same code
    // as a device of another kind; only null is a "bad handle".
    EXPECT_EQ(qxexp::GetStatusInfoFromHandle(&nUnknown, &miss), QXLD_E_NOT_SUPPORTED);
    // One reference went through all three failed lookups and must still be empty.
    EXPECT_FALSE(miss) << "nothing handed out on a miss";
}

// Uses no fixture, so nothing has initialised the SDK here. The handle value 1 is no valid
// address, so each export has to answer before it follows the handle.
TEST(AlgoSwitchExportsWithoutSdk, AnswerFromTheFrame)
{
    int nStatus = kUntouched;
    EXPECT_FALSE(QxLd_IsUseSingleCameraCalibParam(reinterpret_cast<void*>(1), &nStatus));
    // This getter stays silent about its status here too, whereas the next one reports that the
    // SDK is not initialised.
    EXPECT_EQ(nStatus, kUntouched);
    EXPECT_FALSE(QxLd_IsSupportStaticCalibParam(reinterpret_cast<void*>(1), &nStatus));
    EXPECT_EQ(nStatus, QXLD_E_NOT_INIT);
    EXPECT_EQ(QxLd_GetDistVarth(reinterpret_cast<void*>(1), &nStatus), 0);
    EXPECT_EQ(nStatus, QXLD_E_NOT_INIT);
    EXPECT_EQ(QxLd_SetDistVarth(reinterpret_cast<void*>(1), 1), QXLD_E_NOT_INIT);
    EXPECT_EQ(QxLd_UseSingleCameraCalibParam(reinterpret_cast<void*>(1), true), QXLD_E_NOT_INIT);
    // The buffer is null as well, yet the answer is "not initialised", so that check comes before
    // the one on arguments.
    EXPECT_EQ(QxLd_GetCompute3DSEParam(reinterpret_cast<void*>(1), nullptr), QXLD_E_NOT_INIT);
    qxexp::FeatureRef<IQxHardwareStatusInfo> status;
    EXPECT_EQ(qxexp::GetStatusInfoFromHandle(reinterpret_cast<void*>(1), &status), QXLD_E_NOT_INIT);
    EXPECT_FALSE(status);
}

}  // namespace algo_switch_exports_test
