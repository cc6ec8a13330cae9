// Detection switches, calibration and debug exports resolved by name from the SDK library:
// each route's check order and miss codes on every kind of handle, before and after
// QxLd_Init, with no request reaching the head on a miss.
#include <filesystem>
#include <string>

#include "capi/advanced_fixture.h"
#include "support/loaded_fake.h"

namespace switch_calib_frames_test {

using qxadv::EAt;
using qxadv::ESig;
using qxadv::SFrameCase;

// The laser-algorithm object of a Trellon-family head: every other kind misses with -80000.
const std::vector<SFrameCase> kAlgoRows = {
    {"QxLd_EnableSupportSS", ESig::Bool, EAt::Result, -60000, -79995, -80000},
    {"QxLd_IsEnableSupportSS", ESig::BoolStatus, EAt::Status, -60000, -79995, -80000},
    {"QxLd_EnableSupportSingleReflect", ESig::Bool, EAt::Result, -60000, -79995, -80000},
    {"QxLd_IsEnableSupportSingleReflect", ESig::BoolStatus, EAt::Status, -60000, -79995, -80000},
    {"QxLd_SetDistVarth", ESig::Int, EAt::Result, -60000, -79995, -80000},
    {"QxLd_GetDistVarth", ESig::IntOut, EAt::Status, -60000, -79995, -80000},
    {"QxLd_SetCalibBetterRgnPtNumTh", ESig::Int, EAt::Result, -60000, -79995, -80000},
    {"QxLd_GetCalibBetterRgnPtNumTh", ESig::IntOut, EAt::Status, -60000, -79995, -80000},
    {"QxLd_SetMaxLineWidth", ESig::Int, EAt::Result, -60000, -79995, -80000},
    {"QxLd_GetMaxLineWidth", ESig::IntOut, EAt::Status, -60000, -79995, -80000},
    {"QxLd_EnableMultiMatch", ESig::Bool, EAt::Result, -60000, -79995, -80000},
    {"QxLd_IsEnableMultiMatch", ESig::BoolStatus, EAt::Status, -60000, -79995, -80000},
    {"QxLd_SetSmoothingLL", ESig::Int, EAt::Result, -60000, -79995, -80000},
    {"QxLd_GetSmoothingLL", ESig::IntOut, EAt::Status, -60000, -79995, -80000},
    {"QxLd_SetSmoothingDigiGain", ESig::Int, EAt::Result, -60000, -79995, -80000},
    {"QxLd_GetSmoothingDigiGain", ESig::IntOut, EAt::Status, -60000, -79995, -80000},
    {"QxLd_SetDetectObjectType", ESig::Int, EAt::Result, -60000, -79995, -80000},
    {"QxLd_GetDetectObjectType", ESig::IntOut, EAt::Status, -60000, -79995, -80000, -1},
    // The status pointer goes to the operation: on a miss the lookup code is the value.
    {"QxLd_GetAutoRegCount", ESig::IntOut, EAt::Result, -60000, -79995, -80000},
    {"QxLd_GetAutoRegName", ESig::IndexText, EAt::Result, -60000, -79995, -80000},
    {"QxLd_GetAutoRegType", ESig::IntIntOut, EAt::Result, -60000, -79995, -80000},
    {"QxLd_GetAutoRegVal", ESig::IntIntOut, EAt::Result, -60000, -79995, -80000},
    {"QxLd_LaserEmitterOnCamera", ESig::Bool, EAt::Result, -60000, -79995, -80000},
    {"QxLd_HasLaserEmitterOnCamera", ESig::BoolStatus, EAt::Status, -60000, -79995, -80000},
};

// The Kestrin head's calibration switches: each row has its own code for another kind.
const std::vector<SFrameCase> kKestrinSwitchRows = {
    {"QxLd_IsSupportStaticCalibParam", ESig::BoolStatus, EAt::Status, -60000, -79995, -80000},
    {"QxLd_UseStaticCalibParam", ESig::Bool, EAt::Result, -60000, -79995, -80000},
    {"QxLd_IsUseStaticCalibParam", ESig::BoolStatus, EAt::Status, -60000, -79995, -80000},
    {"QxLd_UseSingleCameraCalibParam", ESig::Bool, EAt::Result, -60000, -79995, -79995},
    {"QxLd_SetSingleCameraRefPlaneCalibParam", ESig::Ptr, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetSingleCameraRefPlaneCalibParam", ESig::Ptr, EAt::Result, -60000, -79995, -79995},
    {"QxLd_EnableCompute3DSingleEye", ESig::Bool, EAt::Result, -60000, -79995, -79995},
    {"QxLd_SetCompute3DSEParam", ESig::Ptr, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetCompute3DSEParam", ESig::Ptr, EAt::Result, -60000, -79995, -79995},
};

// The Dalbox box's own settings: the common frame with -80000 for any other kind.
const std::vector<SFrameCase> kDalboxRows = {
    {"QxLd_ConfigThres", ESig::Ptr, EAt::Result, -60000, -79995, -80000},
    {"QxLd_GetDetectThres", ESig::DoublesOut, EAt::Result, -60000, -79995, -80000},
    {"QxLd_SetExposeThres", ESig::IntInt, EAt::Result, -60000, -79995, -80000},
    {"QxLd_GetExposeThres", ESig::DoublesOut, EAt::Result, -60000, -79995, -80000},
    {"QxLd_EnableEyeROI", ESig::Int, EAt::Result, -60000, -79995, -80000},
    {"QxLd_IsEnableEyeROI", ESig::IntOut, EAt::Result, -60000, -79995, -80000},
    {"QxLd_EnableEdgeImage", ESig::Int, EAt::Result, -60000, -79995, -80000},
    {"QxLd_IsEnableEdgeImage", ESig::IntOut, EAt::Result, -60000, -79995, -80000},
    {"QxLd_EnableEnhancedDetection", ESig::Bool, EAt::Result, -60000, -79995, -80000},
    {"QxLd_IsEnableEnhancedDetection", ESig::BoolStatus, EAt::Status, -60000, -79995, -80000},
    {"QxLd_EnableDetectLowLevelLaser", ESig::Bool, EAt::Result, -60000, -79995, -80000},
    {"QxLd_IsEnableDetectLowLevelLaser", ESig::BoolStatus, EAt::Status, -60000, -79995, -80000},
};

// Calibration data, left-eye records and debug functions of a Kestrin head.
const std::vector<SFrameCase> kCalibRows = {
    {"QxLd_Read3DRef", ESig::Ptr, EAt::Result, -80000, -80000, -80000},
    {"QxLd_Write3DRef", ESig::Ptr, EAt::Result, -80000, -80000, -80000},
    {"QxLd_GetLaserFilterYData", ESig::Ptr, EAt::Result, -60000, -79995, -79995},
    {"QxLd_SetLaserFilterYData", ESig::Ptr, EAt::Result, -60000, -79995, -79995},
    {"QxLd_GetLaserFilterZData", ESig::Ptr, EAt::Result, -60000, -79995, -79995},
    {"QxLd_SetLaserFilterZData", ESig::Ptr, EAt::Result, -60000, -79995, -79995},
    {"QxLd_IsDownloadMap", ESig::BoolStatus, EAt::Status, -60000, -79995, -79995},
    {"QxLd_QueryInverseRT", ESig::Ptr, EAt::Result, -60000, -79995, -79995},
    {"QxLd_EnableLeftEyeOrigin", ESig::Bool, EAt::Result, -60000, -79995, -89995},
    {"QxLd_IsEnableLeftEyeOrigin", ESig::BoolStatus, EAt::Inline, -60000, -79995, -89995},
    {"QxLd_SaveLeftEyeCalibData", ESig::Ptr, EAt::Result, -60000, -79995, -89995},
    {"QxLd_QueryLeftEyeCalibData", ESig::Ptr, EAt::Result, -60000, -79995, -89995},
    {"QxLd_SaveLeftEye2StereoMatrix", ESig::Ptr, EAt::Result, -60000, -79995, -89995},
    {"QxLd_QueryLeftEye2StereoMatrix", ESig::Ptr, EAt::Result, -60000, -79995, -89995},
    {"QxLd_SaveStereo2LeftEyeMatrix", ESig::Ptr, EAt::Result, -60000, -79995, -89995},
    {"QxLd_QueryStereo2LeftEyeMatrix", ESig::Ptr, EAt::Result, -60000, -79995, -89995},
    {"QxLd_EnterDebugMode", ESig::Bool, EAt::Result, -80000, -80000, -80000},
    {"QxLd_IsEnterDebugMode", ESig::BoolStatus, EAt::Status, -80000, -80000, -80000},
    {"QxLd_EnableCModeImage", ESig::Bool, EAt::Result, -60000, -79995, -80000},
    {"QxLd_EnableFreeFrameRate", ESig::Bool, EAt::Result, -60000, -79995, -80000},
    {"QxLd_SetTestPatten", ESig::Int, EAt::Result, -80000, -80000, -80000},
    {"QxLd_SetEthSendDataLength", ESig::Int, EAt::Result, -80000, -80000, -80000},
    {"QxLd_GetRTCStatus", ESig::IntOut, EAt::Status, -80000, -80000, -80000},
    {"QxLd_WriteDebugRegister", ESig::IntInt, EAt::Result, -60000, -79995, -79995},
    {"QxLd_QueryDeviceDebugDataTotleSize", ESig::Handle, EAt::Result, 0, 0, 0},
};

// The Dalbox box's robot calibration and frame rate: no SDK test, every miss -79995.
const std::vector<SFrameCase> kDalboxDirectRows = {
    {"QxLd_Get3399FrameRate", ESig::IntOut, EAt::Result, -79995, -79995, -79995},
    {"QxLd_GetRobotCalibParam", ESig::Ptr, EAt::Result, -79995, -79995, -79995},
    {"QxLd_SetRobotCalibParam", ESig::Ptr, EAt::Result, -79995, -79995, -79995},
    {"QxLd_ResetRobotCalibParam", ESig::Handle, EAt::Result, -79995, -79995, -79995},
};

// The base fixture supplies the open handles of each kind (m_hDalbox, m_hKestrin, m_hTrellon,
// m_hCorvane), the head m_pHead and the scratch directory m_oDir. A test passes the kinds that
// must miss and leaves out the kind that owns the rows.
class SwitchCalibFrames : public qxadv::AdvancedExportTest {};
// Kept apart from the fixture above because these checks need a process state in which the SDK has
// not been initialised, so no device handle is open here.
class SwitchCalibBeforeInit : public qxtest::WorkDirTest {};

// The expected code is the first of the three in a row. It is not the same everywhere:
// QxLd_EnableSupportSS gives -60000, QxLd_Read3DRef -80000, QxLd_Get3399FrameRate -79995 and
// QxLd_QueryDeviceDebugDataTotleSize 0.
TEST_F(SwitchCalibBeforeInit, EachRowReportsItsNoSdkCode)
{
    // The braces hold addresses, so the tables are walked without being copied. A new table has to
    // be added here as well as to its own CheckFrames call, or its first code goes unchecked.
    for (const auto* pRows : {&kAlgoRows, &kKestrinSwitchRows, &kDalboxRows, &kCalibRows, &kDalboxDirectRows}) {
        qxadv::CheckBeforeInit(*pRows);
    }
    // Rows that hand their status to the operation: false, the status untouched.
    for (const char* sz : {"QxLd_IsUseSingleCameraCalibParam", "QxLd_IsEnableCompute3DSingleEye"}) {
        // The sentinel makes a write visible: false alone could also be an ordinary "switched off"
        // answer, so the status is what shows that the export wrote nothing.
        int nStatus = qxadv::kUntouched;
        EXPECT_FALSE(qxadv::Sym<bool (*)(void*, int*)>(sz)(nullptr, &nStatus)) << sz;
        EXPECT_EQ(nStatus, qxadv::kUntouched) << sz;
    }
    // The address of a local serves as a handle that is not null but was never issued by the
    // library. Getting -60000 for it shows that the missing SDK is reported ahead of any complaint
    // about the handle.
    int nUnknown = 0;
    EXPECT_EQ(qxadv::Sym<int (*)(void*, const char*, double, void*)>("QxLd_SaveDeviceDebugInfo")(&nUnknown, ".", 0.0,
                                                                                                nullptr),
              -60000);
    // These exports take argument lists of their own, so they are called directly instead of
    // through a table row. The buffer is real and its length true, which leaves the SDK state and
    // the null handle as the only reasons to miss.
    uint8_t by[64] = {};
    EXPECT_EQ(qxadv::Sym<int (*)(void*, void*, unsigned)>("QxLd_ReadColorCalibInfo")(nullptr, by, 64), -60000);
    EXPECT_EQ(qxadv::Sym<int (*)(void*, bool, bool, void*, int)>("QxLd_ReadSparseMapData")(nullptr, 0, 1, by, 64),
              -60000);
    // A null handle gives -60000 here. After initialisation the second code of a row applies to
    // null, -79995 in the laser-algorithm table, so the two answers together fix the order of the
    // checks.
    EXPECT_EQ(qxadv::Sym<int (*)(void*, int, const void*, int)>("QxLd_SetAutoRegVal")(nullptr, 0, by, 4), -60000);
}

TEST_F(SwitchCalibFrames, LaserAlgorithmRowsMissOnEveryOtherKind)
{
    // m_hTrellon is absent because it is the kind these rows work on; passing it would run the
    // operation instead of missing.
    CheckFrames(kAlgoRows, {m_hDalbox, m_hCorvane});
    int nStatus = qxadv::kUntouched;
    // The value goes in as a pointer and a byte count, here the four bytes of an int. nStatus is
    // only readable input for the call, not a status to be checked afterwards.
    EXPECT_EQ(qxadv::Sym<int (*)(void*, int, const void*, int)>("QxLd_SetAutoRegVal")(m_hDalbox, 0, &nStatus, 4),
              -80000);
}

TEST_F(SwitchCalibFrames, KestrinSwitchRowsHaveTheirOwnMissCodes)
{
    // The third code differs within this table. On the Dalbox handle QxLd_UseStaticCalibParam
    // gives -80000, while QxLd_UseSingleCameraCalibParam gives -79995, the same code it gives for
    // a null handle.
    CheckFrames(kKestrinSwitchRows, {m_hDalbox, m_hTrellon, m_hCorvane});
    // Neither a miss code nor a status comes back from these two, so a row of expected codes could
    // not describe them: false is the whole answer for a wrong kind and for null alike.
    for (const char* sz : {"QxLd_IsUseSingleCameraCalibParam", "QxLd_IsEnableCompute3DSingleEye"}) {
        // The cast is needed because a braced list in a range-for must deduce one element type,
        // and a bare nullptr has a type of its own.
        for (void* h : {m_hDalbox, m_hTrellon, static_cast<void*>(nullptr)}) {
            // Set afresh for each handle, so a write made for one handle cannot carry over into
            // the check of the next.
            int nStatus = qxadv::kUntouched;
            EXPECT_FALSE(qxadv::Sym<bool (*)(void*, int*)>(sz)(h, &nStatus)) << sz;
            EXPECT_EQ(nStatus, qxadv::kUntouched) << sz;
        }
    }
}

TEST_F(SwitchCalibFrames, DalboxRowsMissOnEveryOtherKind)
{
    CheckFrames(kDalboxRows, {m_hKestrin, m_hTrellon, m_hCorvane});
    // The same handles answer differently by table: m_hKestrin gets -80000 from
    // QxLd_GetDetectThres above but -79995 from QxLd_GetRobotCalibParam here. Merging the tables
    // must keep each row's own code.
    CheckFrames(kDalboxDirectRows, {m_hKestrin, m_hTrellon, m_hCorvane});
}

TEST_F(SwitchCalibFrames, CalibrationAndDebugRowsMissOnEveryOtherKind)
{
    // Codes vary by group for one wrong handle: the laser filter rows give -79995, the left-eye
    // rows -89995 and the debug mode rows -80000. QxLd_QueryDeviceDebugDataTotleSize answers 0
    // even on a miss, so its result cannot reveal one.
    CheckFrames(kCalibRows, {m_hDalbox, m_hTrellon, m_hCorvane});
    uint8_t by[64] = {};
    using FnColour = int (*)(void*, void*, unsigned);
    using FnSparse = int (*)(void*, bool, bool, void*, int);
    using FnDump = int (*)(void*, const char*, double, void*);
    using FnBayer = int (*)(void*, const char*, const char*);
    // Both image arguments of QxLd_SaveLRBayerImage get this one path, so a single existence check
    // at the end covers the left and the right file.
    const std::string strBayer = m_oDir.Path() + "/bayer.raw";
    // One wrong handle draws three codes from these five exports: -80000 for the colour data and
    // the debug dump, -89995 for reading and writing the sparse map, -79995 for the Bayer images.
    for (void* h : {m_hDalbox, m_hTrellon}) {
        EXPECT_EQ(qxadv::Sym<FnColour>("QxLd_ReadColorCalibInfo")(h, by, 64), -80000);
        EXPECT_EQ(qxadv::Sym<FnSparse>("QxLd_ReadSparseMapData")(h, false, true, by, 64), -89995);
        EXPECT_EQ(qxadv::Sym<FnSparse>("QxLd_WriteSparseMapData")(h, false, true, by, 64), -89995);
        EXPECT_EQ(qxadv::Sym<FnDump>("QxLd_SaveDeviceDebugInfo")(h, m_oDir.Path().c_str(), 0.0, nullptr), -80000);
        EXPECT_EQ(qxadv::Sym<FnBayer>("QxLd_SaveLRBayerImage")(h, strBayer.c_str(), strBayer.c_str()), -79995);
    }
    // With the SDK up, null is told apart from a wrong kind: the colour read changes from -80000
    // to -79995, and so does the debug dump below.
    EXPECT_EQ(qxadv::Sym<FnColour>("QxLd_ReadColorCalibInfo")(nullptr, by, 64), -79995);
    EXPECT_EQ(qxadv::Sym<FnDump>("QxLd_SaveDeviceDebugInfo")(nullptr, m_oDir.Path().c_str(), 0.0, nullptr), -79995);
    // Null and a wrong kind share -79995 in this export, so a caller cannot tell the two apart by
    // the code.
    EXPECT_EQ(qxadv::Sym<FnBayer>("QxLd_SaveLRBayerImage")(nullptr, strBayer.c_str(), strBayer.c_str()), -79995);
    // The miss has to be decided before the output file is opened; an export that created the file
    // first would still return the right code and fail only here.
    EXPECT_FALSE(std::filesystem::exists(strBayer));
    // Placed last so that it follows the table rows and the direct calls alike.
    EXPECT_TRUE(m_pHead->Requests().empty());
}

// A box that refuses the identity: the reset still answers 0, and the box keeps its matrix.
TEST_F(SwitchCalibFrames, ARefusedRobotCalibrationResetAnswersZero)
{
    // The entries run from 2 to 17, so none equals 0 or 1 and the matrix differs from the identity
    // in every place. Even a partly written identity would show in the comparison below.
    double dMatrix[16] = {};
    for (int i = 0; i < 16; ++i) {
        dMatrix[i] = 2.0 + i;
    }
    // Stored while the box still accepts, which gives it a known matrix to keep. The later
    // comparison means nothing without this, hence the assertion.
    ASSERT_EQ(QxLd_SetRobotCalibParam(m_hDalbox, dMatrix), 0);
    // The refusal switch belongs to the box library, so it is looked up there by name. The handle
    // is given back with dlclose at the end.
    void* pLibrary = LoadedFakeLibrary("libQxDalboxDevice.so");
    ASSERT_NE(pLibrary, nullptr);
    auto fnRefuse = reinterpret_cast<void (*)(int)>(dlsym(pLibrary, "QxFakeSetDalboxRobotCalibRefusal"));
    ASSERT_NE(fnRefuse, nullptr);
    // From here the box answers a new matrix with -5, until the switch is set back to 0.
    fnRefuse(-5);
    // This is the control for the next line: it proves the refusal is in force and that the setter
    // passes the box's code on. Without it, a reset answering 0 could simply mean that the box had
    // accepted the identity.
    EXPECT_EQ(QxLd_SetRobotCalibParam(m_hDalbox, dMatrix), -5);
    // Unlike the setter, the reset does not report the refusal, so a caller who must know whether
    // it took effect has to read the matrix back.
    EXPECT_EQ(QxLd_ResetRobotCalibParam(m_hDalbox), 0);
    // Starts as zeros, which match no entry of dMatrix, so a read that filled in nothing could not
    // pass for the kept matrix.
    double dRead[16] = {};
    ASSERT_EQ(QxLd_GetRobotCalibParam(m_hDalbox, dRead), 0);
    // A byte comparison suits values that are stored and read back without arithmetic. Had the
    // identity landed, the first entry would be 1 instead of 2.
    EXPECT_EQ(std::memcmp(dRead, dMatrix, sizeof(dMatrix)), 0) << "the refused identity did not land";
    // The refusal is state inside the library and outlasts this call, so it is cleared for later
    // users. This must come before dlclose, since fnRefuse points into that library.
    fnRefuse(0);
    dlclose(pLibrary);
}

}  // namespace switch_calib_frames_test
