// Dust-cover (linear actuator) and camera-servo exports of Kestrin heads.
#include <cstring>

#include "head/chain/device_records.h"
#include "head/chain/kestrin_device.h"
#include "qxld/qxld_servo_cover.h"
#include "sdk/exports/export_rows.h"

using namespace qxexp;
using namespace qxexp::rows;

namespace {

// Heads are addressed here with two servos, 0 and 1. The command rows use this as their argument
// test, so an index of -1 or 2 ends in kRange and never reaches the head.
constexpr bool ServoIndex(int nIndex)
{
    return nIndex == 0 || nIndex == 1;
}

// The cover getters: the head's field as an unsigned number of nBits bits, -1 on failure; a
// null handle is reported before a missing SDK.
int CoverField(const char* szExport, void* hDevice, int* pStatus, int (K::*op)(int32_t*), int nBits)
{
    // The head's own code goes into n and from there to the status, while the lambda returns the
    // field. The -1 for failure cannot be mistaken for a field, because a masked value is never
    // negative.
    return DeviceValue<K, int>(HandleFirst(szExport), hDevice, pStatus, -1, [&](K* p, int& n) {
        // Starts with all bits set, so a getter that reports success without writing gives the
        // largest field value: 255 for 8 bits, 65535 for 16.
        int32_t nValue = -1;
        n = (p->*op)(&nValue);
        // The mask undoes sign extension. A byte of 200 that arrives as -56 is 0xFFFFFFC8
        // unsigned, and its low 8 bits give 200 again. nBits must stay below 32, since shifting a
        // 32-bit one by its full width is undefined.
        return static_cast<int>(static_cast<uint32_t>(nValue) & ((1u << nBits) - 1u));
    });
}
}  // namespace

// SetCoverParam and GetCoverParam copy the two record types into each other byte by byte, so they
// must have the same size. The assertion compares sizes only: a field moved in one record must be
// moved in the other by hand.
static_assert(sizeof(SQxLdAutoCoverControlParam) == sizeof(SQxAutoCoverControlParam), "one record");

// name, parameters, frame, miss code, interface, call
#define QXLD_COVER_COMMANDS(ROW)                                                                      \
    ROW(QxLd_EnableLinearActuatorCover, (QxLdDeviceHandle hDevice, QxLdBool b), Checked, kBad, K,      \
        (p->EnableLinearActuatorCover(b), 0))                                                         \
    ROW(QxLd_SetSupportLinearActuatorDevice, (QxLdDeviceHandle hDevice, QxLdBool b), Checked, kBad, K, \
        p->SetSupportLinearActuatorDevice(b))                                                         \
    ROW(QxLd_LinearActuatorFindZero, (QxLdDeviceHandle hDevice), Checked, kBad, K, p->LinearActuatorFindZero()) \
    ROW(QxLd_LinearActuatorMFindZero, (QxLdDeviceHandle hDevice), Checked, kBad, K, p->LinearActuatorMFindZero()) \
    ROW(QxLd_LinearActuatorSaveClosePos, (QxLdDeviceHandle hDevice), Checked, kBad, K,                \
        p->LinearActuatorSaveClosePos())                                                              \
    ROW(QxLd_SetOpenCoverRound, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K,                  \
        p->SetOpenCoverRound(static_cast<uint8_t>(n)))                                                \
    ROW(QxLd_SetDustOpenAngle, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K,                   \
        p->SetDustOpenAngle(static_cast<uint8_t>(n)))                                                 \
    ROW(QxLd_SetCloseCoverOffset, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K,                \
        p->SetCloseCoverOffset(static_cast<uint16_t>(n)))                                             \
    ROW(QxLd_SetCameraServoPola, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K, p->SetCameraServoPola(n)) \
    ROW(QxLd_SetCameraServoSpeedCycle, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K,           \
        p->SetCameraServoSpeedCycle(n))                                                               \
    ROW(QxLd_SetCameraServoWaitTime, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K,             \
        p->SetCameraServoWaitTime(n))                                                                 \
    ROW(QxLd_SetCameraServoMoveCount, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K,            \
        p->SetCameraServoMoveCount(n))                                                                \
    ROW(QxLd_SetCameraServoPlusWidth, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K,            \
        p->SetCameraServoPlusWidth(n))                                                                \
    ROW(QxLd_SetCameraServoDefaultPlusWidth, (QxLdDeviceHandle hDevice, int n), Checked, kBad, K,     \
        p->SetCameraServoDefaultPlusWidth(n))                                                         \
    ROW(QxLd_InstallServoMotor, (QxLdDeviceHandle hDevice, QxLdBool b), Checked, kBad, K, p->InstallServoMotor(b))

// Commands with a required pointer or a servo index, tested before the lookup.
#define QXLD_COVER_CHECKED_COMMANDS(ROW)                                                              \
    ROW(QxLd_SetAutoCoverControlParam, (QxLdDeviceHandle hDevice, const SQxLdAutoCoverControlParam* pParam), \
        Checked, kBad, K, pParam != nullptr, kArg, SetCoverParam(p, pParam))                          \
    ROW(QxLd_GetAutoCoverControlParam, (QxLdDeviceHandle hDevice, SQxLdAutoCoverControlParam* pParam), \
        Checked, kBad, K, pParam != nullptr, kArg,                                                    \
        GetCoverParam(p, pParam))                                                                     \
    ROW(QxLd_GetCameraServoPola, (QxLdDeviceHandle hDevice, int* pn), Checked, kBad, K, pn != nullptr, kArg, \
        p->GetCameraServoPola(pn))                                                                    \
    ROW(QxLd_SetCameraServoStatusPlusWidth, (QxLdDeviceHandle hDevice, int nIndex, int nWidth), Checked, \
        kBad, K, ServoIndex(nIndex), kRange, p->SetCameraServoStatusPlusWidth(nIndex, nWidth))        \
    ROW(QxLd_GetCameraServoStatusPlusWidth, (QxLdDeviceHandle hDevice, int nIndex, int* pn), Checked, kBad, \
        K, ServoIndex(nIndex) && pn != nullptr, ServoIndex(nIndex) ? kArg : kRange,                   \
        p->GetCameraServoStatusPlusWidth(nIndex, pn))                                                 \
    ROW(QxLd_GetCameraServoSpeedCycle, (QxLdDeviceHandle hDevice, int* pn), Checked, kBad, K, pn != nullptr, \
        kArg, p->GetCameraServoSpeedCycle(pn))                                                        \
    ROW(QxLd_GetCameraServoWaitTime, (QxLdDeviceHandle hDevice, int* pn), Checked, kBad, K, pn != nullptr, \
        kArg, p->GetCameraServoWaitTime(pn))                                                          \
    ROW(QxLd_GetCameraServoMoveCount, (QxLdDeviceHandle hDevice, int* pn), Checked, kBad, K, pn != nullptr, \
        kArg, p->GetCameraServoMoveCount(pn))                                                         \
    ROW(QxLd_GetCameraServoDefaultPlusWidth, (QxLdDeviceHandle hDevice, int* pn), Checked, kBad, K,   \
        pn != nullptr, kArg, p->GetCameraServoDefaultPlusWidth(pn))

// name, value type, variant, frame, miss code, interface, default, shape, operation
#define QXLD_COVER_VALUES(ROW)                                                                        \
    ROW(QxLd_IsSupportLinearActuatorCover, QxLdBool, DeviceValue, Checked, kBad, K, false, ValueDirect, \
        IsSupportLinearActuatorCover)                                                                 \
    ROW(QxLd_IsInstallServoMotor, QxLdBool, DeviceValue, Checked, kBad, K, false, ValueDirect, IsInstallServoMotor)

namespace {
// The record is copied first: the head keeps its own, whatever the caller does with its copy.
int SetCoverParam(K* p, const SQxLdAutoCoverControlParam* pParam)
{
    // The public record is copied into the head's own type rather than cast to it. The head
    // receives the address of this local, which is valid only until the call returns.
    SQxAutoCoverControlParam s{};
    std::memcpy(&s, pParam, sizeof(s));
    // The head's code goes back unchanged, unlike in GetCoverParam, which answers 0 once the head
    // has been asked.
    return p->SetAutoCoverControlParam(&s);
}
int GetCoverParam(K* p, SQxLdAutoCoverControlParam* pParam)
{
    // Zeroed first, so whatever the head leaves unwritten reaches the caller as 0 and not as stack
    // contents.
    SQxAutoCoverControlParam s{};
    p->GetAutoCoverControlParam(&s);
    std::memcpy(pParam, &s, sizeof(s));
    return 0;
}
}  // namespace

extern "C" {
// The tables become exports here, below the two record helpers, because their rows call
// SetCoverParam and GetCoverParam. Setters for byte and 16-bit fields keep only the low bits: a
// round of 300 goes out as 44, an offset of -10 as 65526. A row written as (call, 0) answers 0
// whatever the head does. In the status width getter a bad index outranks a null pointer: index 2
// with null gives kRange, index 1 with null gives kArg.
QXLD_COVER_COMMANDS(QXLD_COMMAND_ROW)
QXLD_COVER_CHECKED_COMMANDS(QXLD_ARGS_ROW)
QXLD_COVER_VALUES(QXLD_VALUE_ROW)

// The head's answer is not the cover's state: false unless the device says otherwise.
QXLD_API QxLdBool QxLd_IsEnableLinearActuatorCover(QxLdDeviceHandle hDevice, int* pStatus)
{
    // The lambda leaves its status argument unnamed, so *pStatus tells only how the lookup went,
    // not how the head answered the question.
    return DeviceValue<K, bool>(Checked("QxLd_IsEnableLinearActuatorCover"), hDevice, pStatus, false,
        [](K* p, int&) {
            // Preset because the head writes through the pointer; if it writes nothing, the cover
            // counts as not enabled.
            bool bEnabled = false;
            p->IsEnableLinearActuatorCover(&bEnabled);
            return bEnabled;
        });
}

QXLD_API int QxLd_GetOpenCoverRound(QxLdDeviceHandle hDevice, int* pStatus)
{
    // One byte, matching the uint8_t cast in QxLd_SetOpenCoverRound, so a result lies in 0 to 255
    // and -1 means failure.
    return CoverField("QxLd_GetOpenCoverRound", hDevice, pStatus, &K::GetOpenCoverRound, 8);
}

QXLD_API int QxLd_GetDustOpenAngle(QxLdDeviceHandle hDevice, int* pStatus)
{
    // The same byte width as its setter. An angle the head holds as 0xFF comes back as 255, which
    // keeps it apart from the -1 of a failed call.
    return CoverField("QxLd_GetDustOpenAngle", hDevice, pStatus, &K::GetDustOpenAngle, 8);
}

QXLD_API int QxLd_GetCloseCoverOffset(QxLdDeviceHandle hDevice, int* pStatus)
{
    // Two bytes, as in the setter, and read as unsigned: an offset stored as 65526 comes back as
    // 65526 and not as -10. A caller that works with negative offsets has to convert the value
    // itself.
    return CoverField("QxLd_GetCloseCoverOffset", hDevice, pStatus, &K::GetCloseCoverOffset, 16);
}
}
