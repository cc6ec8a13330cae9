// Calibration data, left-eye records and debug functions through the exports, on a simulated
// Kestrin head and on a device of another kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "head/wire_bytes.h"
#include "kestrin_export_fixture.h"
#include "qxld/qxld_calib.h"
#include "qxld/qxld_capture.h"
#include "qxld/qxld_errors.h"

namespace calib_debug_exports_test {

using namespace qxtest;

constexpr uint32_t kDebugCommand = 200;
// Start value for error variables. It differs from 0 and from the codes expected here, so a
// variable the export left alone can be told from one it set.
constexpr int kUntouched = 12345;

// Adds a filter over the requests recorded by the simulated head, so a test can check which debug
// commands went out and in what order.
class CalibDebugExports : public KestrinExportTest {
protected:
    // The first two words of every debug command the head saw.
    std::vector<std::pair<uint32_t, uint32_t>> DebugWords()
    {
        std::vector<std::pair<uint32_t, uint32_t>> v;
        for (const SQxSimRequestRecord& r : m_pHead->Requests()) {
            // The two words take 8 bytes; a shorter payload is skipped rather than read past its
            // end.
            if (r.nCommand == kDebugCommand && r.vetPayload.size() >= 8) {
                v.emplace_back(QxWire::GetU32LE(r.vetPayload.data()), QxWire::GetU32LE(r.vetPayload.data() + 4));
            }
        }
        return v;
    }
};

TEST_F(CalibDebugExports, LeftEyeRecordsRoundTrip)
{
    // The calibration record has 14 values and the two matrices have 16 each.
    std::vector<double> vetCalib(14), vetToStereo(16), vetToLeft(16);
    // The three series differ, so mixed-up records would be noticed: they start 1.0, 1.5, then
    // -3.25, -2.25, then 0, 2. Halves and quarters are exact in a double, which allows comparison
    // without a tolerance.
    for (size_t i = 0; i < 16; ++i) {
        if (i < 14) {
            vetCalib[i] = 0.5 * static_cast<double>(i) + 1.0;
        }
        vetToStereo[i] = static_cast<double>(i) - 3.25;
        vetToLeft[i] = static_cast<double>(i) * 2.0;
    }
    ASSERT_EQ(QxLd_SaveLeftEyeCalibData(m_hHead, vetCalib.data()), 0);
    ASSERT_EQ(QxLd_SaveLeftEye2StereoMatrix(m_hHead, vetToStereo.data()), 0);
    ASSERT_EQ(QxLd_SaveStereo2LeftEyeMatrix(m_hHead, vetToLeft.data()), 0);
    ASSERT_EQ(QxLd_EnableLeftEyeOrigin(m_hHead, true), 0);
    // Filled with -1, a value that occurs in none of the three records. One buffer of 16 serves
    // all reads, and the calibration check looks at its first 14 elements.
    std::vector<double> vetRead(16, -1.0);
    ASSERT_EQ(QxLd_QueryLeftEyeCalibData(m_hHead, vetRead.data()), 0);
    EXPECT_EQ(std::vector<double>(vetRead.begin(), vetRead.begin() + 14), vetCalib);
    ASSERT_EQ(QxLd_QueryLeftEye2StereoMatrix(m_hHead, vetRead.data()), 0);
    EXPECT_EQ(vetRead, vetToStereo);
    ASSERT_EQ(QxLd_QueryStereo2LeftEyeMatrix(m_hHead, vetRead.data()), 0);
    EXPECT_EQ(vetRead, vetToLeft);
    int nError = kUntouched;
    EXPECT_TRUE(QxLd_IsEnableLeftEyeOrigin(m_hHead, &nError));
    EXPECT_EQ(nError, 0);

    void* hOther = OpenFake(2);
    // A device without the left-eye tool answers with a code of its own, both as a return value
    // and through the error pointer.
    EXPECT_EQ(QxLd_QueryLeftEyeCalibData(hOther, vetRead.data()), QXLD_E_NO_TOOL);
    nError = kUntouched;
    EXPECT_FALSE(QxLd_IsEnableLeftEyeOrigin(hOther, &nError));
    EXPECT_EQ(nError, QXLD_E_NO_TOOL);
    nError = kUntouched;
    // With a null handle the error variable is not written at all, so a caller cannot rely on it
    // being set whenever the answer is false.
    EXPECT_FALSE(QxLd_IsEnableLeftEyeOrigin(nullptr, &nError));
    EXPECT_EQ(nError, kUntouched);
}

TEST_F(CalibDebugExports, RequiredBuffersAreRefusedBeforeTheHead)
{
    // Drops the requests made while opening the head, so the list at the end shows just what these
    // calls sent.
    m_pHead->ClearRequests();
    EXPECT_EQ(QxLd_Read3DRef(m_hHead, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_Write3DRef(m_hHead, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_GetLaserFilterYData(m_hHead, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_SetLaserFilterYData(m_hHead, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_GetLaserFilterZData(m_hHead, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_SetLaserFilterZData(m_hHead, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_SaveLeftEyeCalibData(m_hHead, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_QueryLeftEyeCalibData(m_hHead, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_SaveLeftEye2StereoMatrix(m_hHead, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_EQ(QxLd_QueryStereo2LeftEyeMatrix(m_hHead, nullptr), QXLD_E_INVALID_ARG);
    // No request at all means each null buffer was refused on the host side.
    EXPECT_TRUE(m_pHead->Requests().empty());
}

TEST_F(CalibDebugExports, CalibrationDataCodes)
{
    void* hOther = OpenFake(2);
    uint8_t by[64] = {};
    // The code for a device of the wrong kind depends on the export: the filter tables answer bad
    // handle, the 3D reference and colour calibration answer not supported.
    EXPECT_EQ(QxLd_GetLaserFilterYData(hOther, by), QXLD_E_BAD_HANDLE);
    EXPECT_EQ(QxLd_Read3DRef(hOther, by), QXLD_E_NOT_SUPPORTED);
    // A null handle gets the same code here as a device of another kind.
    EXPECT_EQ(QxLd_Read3DRef(nullptr, by), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(QxLd_ReadColorCalibInfo(hOther, by, 64), QXLD_E_NOT_SUPPORTED);
    int nError = kUntouched;
    // The return value is the yes or no answer, so the failure travels through nError.
    EXPECT_FALSE(QxLd_IsDownloadMap(hOther, &nError));
    EXPECT_EQ(nError, QXLD_E_BAD_HANDLE);

    // A head without fitting maps: refused, nothing asked.
    m_pHead->ClearRequests();
    std::vector<uint8_t> vetMap(1024);
    EXPECT_EQ(QxLd_ReadSparseMapData(m_hHead, false, true, vetMap.data(), 1024), QXLD_E_NO_TOOL);
    EXPECT_EQ(QxLd_WriteSparseMapData(m_hHead, false, true, vetMap.data(), 1024), QXLD_E_NO_TOOL);
    EXPECT_TRUE(m_pHead->Requests().empty());

    // The filter tables go to the head and back.
    const double dY[2] = {-12.5, 40.0};
    // The table is passed as two doubles. Both values are exact in binary, so they must come back
    // unchanged.
    ASSERT_EQ(QxLd_SetLaserFilterYData(m_hHead, dY), 0);
    double dRead[2] = {};
    ASSERT_EQ(QxLd_GetLaserFilterYData(m_hHead, dRead), 0);
    EXPECT_EQ(dRead[0], -12.5);
    EXPECT_EQ(dRead[1], 40.0);
}

TEST_F(CalibDebugExports, DebugFunctions)
{
    m_pHead->ClearRequests();
    ASSERT_EQ(QxLd_EnableFreeFrameRate(m_hHead, true), 0);
    ASSERT_EQ(QxLd_EnableFreeFrameRate(m_hHead, false), 0);
    // Taken before the debug mode is entered below, so commands sent by that call cannot add to
    // the two expected.
    const auto words = DebugWords();
    ASSERT_EQ(words.size(), 2u);
    // The first word is 10 both times; the second tells the direction, 136 for on and 138 for off.
    EXPECT_EQ(words[0], std::make_pair(10u, 136u));
    EXPECT_EQ(words[1], std::make_pair(10u, 138u));

    ASSERT_EQ(QxLd_EnterDebugMode(m_hHead, true), 0);
    int nError = kUntouched;
    EXPECT_TRUE(QxLd_IsEnterDebugMode(m_hHead, &nError));
    EXPECT_EQ(nError, 0);

    void* hOther = OpenFake(2);
    nError = kUntouched;
    // The return value is the status itself, 0 here, so a caller must look at nError to tell a
    // failure from a status of 0.
    EXPECT_EQ(QxLd_GetRTCStatus(hOther, &nError), 0);
    EXPECT_EQ(nError, QXLD_E_NOT_SUPPORTED);
    nError = kUntouched;
    EXPECT_FALSE(QxLd_IsEnterDebugMode(nullptr, &nError));
    EXPECT_EQ(nError, QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(QxLd_EnterDebugMode(hOther, true), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(QxLd_EnableCModeImage(hOther, true), QXLD_E_NOT_SUPPORTED);
    // This export does separate the two cases: bad handle for null, not supported for a device of
    // another kind.
    EXPECT_EQ(QxLd_EnableCModeImage(nullptr, true), QXLD_E_BAD_HANDLE);
    EXPECT_EQ(QxLd_WriteDebugRegister(hOther, 1, 2), QXLD_E_BAD_HANDLE);
}

// Capture is started with a frame callback, and the test has no use for the frames.
void IgnoreFrame(const SQxLdImageData*, const SQxLdImageData*, const SQxLdImageData*, const SQxLdFrameInfo*, void*) {}

// The free frame rate changes only while the head does not stream; nothing is sent then.
TEST_F(CalibDebugExports, FreeFrameRateIsRefusedWhileCapturing)
{
    ASSERT_EQ(QxLd_StartCapture(m_hHead, &IgnoreFrame, nullptr), 0);
    // Cleared after the start, so that what the start itself sent is not counted.
    m_pHead->ClearRequests();
    EXPECT_EQ(QxLd_EnableFreeFrameRate(m_hHead, true), QXLD_E_BUSY);
    EXPECT_TRUE(DebugWords().empty());
    ASSERT_EQ(QxLd_StopCapture(m_hHead), 0);
    // The same call succeeds once capture has stopped, so the refusal leaves no lasting state.
    EXPECT_EQ(QxLd_EnableFreeFrameRate(m_hHead, true), 0);
    EXPECT_EQ(DebugWords().size(), 1u);
}

// The head keeps a rigid transform; the export answers its inverse, or the identity when the
// head's matrix cannot be read.
TEST_F(CalibDebugExports, InverseRTOfTheHeadsMatrix)
{
    // A quarter turn about z, then a shift of (10, 20, 30).
    const double dRT[16] = {0, -1, 0, 10, 1, 0, 0, 20, 0, 0, 1, 30, 0, 0, 0, 1};
    std::vector<uint8_t> vet(sizeof(dRT));
    std::memcpy(vet.data(), dRT, sizeof(dRT));
    // The matrix is put straight into the simulated register as 16 doubles, row by row, without a
    // write through the exports.
    ASSERT_TRUE(m_pHead->Registers().Poke(0x600088, 0, vet));
    double dInverse[16] = {};
    ASSERT_EQ(QxLd_QueryInverseRT(m_hHead, dInverse), 0);
    // The inverse is the transposed rotation R' with the shift -R't. For t = (10, 20, 30), R't is
    // (20, -10, 30), which gives the last column (-20, 10, -30).
    const double dWant[16] = {0, 1, 0, -20, -1, 0, 0, 10, 0, 0, 1, -30, 0, 0, 0, 1};
    for (int i = 0; i < 16; ++i) {
        EXPECT_DOUBLE_EQ(dInverse[i], dWant[i]) << i;
    }

    m_pHead->ClearRequests();
    EXPECT_EQ(QxLd_QueryInverseRT(m_hHead, nullptr), QXLD_E_INVALID_ARG);
    EXPECT_TRUE(m_pHead->Requests().empty());
    EXPECT_EQ(QxLd_QueryInverseRT(OpenFake(2), dInverse), QXLD_E_BAD_HANDLE);
    EXPECT_EQ(QxLd_QueryInverseRT(nullptr, dInverse), QXLD_E_BAD_HANDLE);

    // With the register gone the matrix read fails. The export still returns 0, so the result code
    // does not tell a caller that it got the identity.
    m_pHead->Registers().Remove(0x600088);
    // The buffer holds 7s beforehand, so the identity below must have been written by the call and
    // cannot be left over.
    std::fill(dInverse, dInverse + 16, 7.0);
    ASSERT_EQ(QxLd_QueryInverseRT(m_hHead, dInverse), 0);
    for (int i = 0; i < 16; ++i) {
        // In a 4 by 4 matrix stored by rows the diagonal sits at 0, 5, 10 and 15, the indices
        // divisible by 5.
        EXPECT_EQ(dInverse[i], i % 5 == 0 ? 1.0 : 0.0) << i;
    }
}

// Uses no fixture, because the SDK must not be running. The handle value 1 is not null but points
// at nothing, so these answers have to come without reading through it.
TEST(CalibDebugExportsWithoutSdk, ResolveOnlyRowsSayNotSupported)
{
    uint8_t by[64] = {};
    EXPECT_EQ(QxLd_Read3DRef(reinterpret_cast<void*>(1), by), QXLD_E_NOT_SUPPORTED);
    EXPECT_EQ(QxLd_SetTestPatten(reinterpret_cast<void*>(1), 1), QXLD_E_NOT_SUPPORTED);
    int nError = kUntouched;
    EXPECT_EQ(QxLd_GetRTCStatus(reinterpret_cast<void*>(1), &nError), 0);
    EXPECT_EQ(nError, QXLD_E_NOT_SUPPORTED);
    // This export reports the missing init, whereas the ones above answer not supported whether or
    // not the SDK runs.
    EXPECT_EQ(QxLd_GetLaserFilterYData(reinterpret_cast<void*>(1), by), QXLD_E_NOT_INIT);
    double dMatrix[16] = {};
    EXPECT_EQ(QxLd_QueryInverseRT(reinterpret_cast<void*>(1), dMatrix), QXLD_E_NOT_INIT);
    nError = kUntouched;
    EXPECT_FALSE(QxLd_IsEnableLeftEyeOrigin(reinterpret_cast<void*>(1), &nError));
    EXPECT_EQ(nError, kUntouched);
}

}  // namespace calib_debug_exports_test
