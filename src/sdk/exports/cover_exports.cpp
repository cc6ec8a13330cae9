// Dust-cover and IO-control exports: one Kestrin-device operation each.
#include "head/chain/kestrin_device.h"
#include "qxld/qxld_cover.h"
#include "sdk/exports/export_frame.h"

using namespace qxexp;

namespace {

// A handle of another kind is answered like a null handle.
constexpr SFrame Cmd(const char* szExport)
{
    // With the SDK down and a null handle at once, a command reports the SDK's code, because that
    // is tested first.
    return {szExport, QXLD_E_BAD_HANDLE, ECheckOrder::SdkFirst};
}
// Queries test the handle before the SDK.
constexpr SFrame Query(const char* szExport)
{
    // In the same case a query reports the bad handle.
    return {szExport, QXLD_E_BAD_HANDLE, ECheckOrder::HandleFirst};
}

// The code tells only whether the device was reached, since the lambda itself answers 0.
// *pbSupport is written only then, so the caller has to set it beforehand.
int IsSupportCoverCameraFromHandle(void* hDevice, bool* pbSupport)
{
    const SFrame frame{"QxLd_IsSupportCoverCamera", QXLD_E_BAD_HANDLE, ECheckOrder::SdkFirst};
    return DeviceCall<IQxKestrinDevice>(frame, hDevice, [&](IQxKestrinDevice* p) {
        *pbSupport = p->IsSupportCoverCamera();
        return 0;
    });
}

}  // namespace

// Command rows: name, parameter type, the device call on p with argument v.
#define QXLD_COVER_COMMANDS(ROW)                                                           \
    ROW(QxLd_CoverCamera, QxLdBool, p->CoverCamera(v))                                     \
    ROW(QxLd_EnableAutoCoverControl, QxLdBool, p->EnableAutoCoverControl(v))               \
    ROW(QxLd_EnableIOControl, QxLdBool, p->EnableIOControl(v))                             \
    ROW(QxLd_SetIOControlDbcTh, int, p->SetIOControlDbcTh(v))                              \
    ROW(QxLd_SaveDustCoverConfigType, int, p->SaveDustCoverConfigType(v))                  \
    ROW(QxLd_ApplyDustCoverConfigType, int, p->ApplyDustCoverConfigType(v))

// Query rows: name, value type, default, body on p writing the code to n.
#define QXLD_COVER_QUERIES(ROW)                                                                         \
    ROW(QxLd_IsCoverCamera, bool, false, bool b = false; n = p->IsCoverCamera(&b); return b;)            \
    ROW(QxLd_IsEnableAutoCoverControl, bool, false, return p->IsEnableAutoCoverControl();)               \
    ROW(QxLd_IsSupportIOControl, bool, false, return p->IsSupportIOControl();)                           \
    ROW(QxLd_GetIOControlDbcTh, int, 1000, int32_t v = 1000; n = p->GetIOControlDbcTh(&v); return v;)    \
    ROW(QxLd_QueryDustCoverConfigType, int, 0, int32_t v = 0; n = p->QueryDustCoverConfigType(&v);       \
        return v;)                                                                                       \
    ROW(QxLd_IsSupportApplyDustCoverConfig, bool, false, int32_t v = 0;                                  \
        return p->QueryDustCoverConfigType(&v) == 0;)

// Turns one row into an exported function. The row's call text is pasted into the lambda and uses
// p and v by name, so renaming either here breaks the rows. #NAME gives the frame the export's own
// name.
#define QXLD_COVER_COMMAND(NAME, ARG, CALL)                                                            \
    QXLD_API int NAME(QxLdDeviceHandle hDevice, ARG v)                                                 \
    {                                                                                                  \
        return DeviceCall<IQxKestrinDevice>(Cmd(#NAME), hDevice, [&](IQxKestrinDevice* p) { return CALL; }); \
    }

// The row's body is pasted in with p and n in scope, and it must return a value. It is variadic so
// that a body may contain commas. DEFAULT is the answer when the device isn't reached:
// QxLd_GetIOControlDbcTh then gives 1000. Some bodies leave n alone, hence the (void)n;
// QxLd_IsSupportApplyDustCoverConfig does so to make a failed query a plain false and not an
// error.
#define QXLD_COVER_QUERY(NAME, TYPE, DEFAULT, ...)                                                     \
    QXLD_API TYPE NAME(QxLdDeviceHandle hDevice, int* pError)                                         \
    {                                                                                                  \
        return DeviceValue<IQxKestrinDevice, TYPE>(Query(#NAME), hDevice, pError, DEFAULT,             \
            [&](IQxKestrinDevice* p, int& n) -> TYPE {                                                 \
                (void)n;                                                                               \
                __VA_ARGS__                                                                            \
            });                                                                                        \
    }

extern "C" {
// Expanded inside extern "C" so that the generated exports keep their unmangled names. A new row
// in either table becomes an export here.
QXLD_COVER_COMMANDS(QXLD_COVER_COMMAND)
QXLD_COVER_QUERIES(QXLD_COVER_QUERY)

// The operation's value even when its read failed (it answers true then, as hosts expect).
QXLD_API QxLdBool QxLd_IsEnableIOControl(QxLdDeviceHandle hDevice, int* pError)
{
    // Written out by hand because the query macro has no place for the final true, which keeps the
    // value of a failed read. The false before the lambda still answers when the device isn't
    // reached.
    return DeviceValue<IQxKestrinDevice, bool>(
        Query("QxLd_IsEnableIOControl"), hDevice, pError, false,
        [](IQxKestrinDevice* p, int& n) {
            bool b = false;
            // The code goes out through n, so a host can tell a true from a failed read apart from
            // a real one by pError.
            n = p->IsEnableIOControl(&b);
            return b;
        },
        true);
}

QXLD_API QxLdBool QxLd_IsSupportCoverCamera(QxLdDeviceHandle hDevice, int* pError)
{
    // Stays false when the lookup fails and the helper writes nothing.
    bool bSupport = false;
    const int nCode = IsSupportCoverCameraFromHandle(hDevice, &bSupport);
    if (pError != nullptr) {
        *pError = nCode;
    }
    // Any error reads as unsupported; a host that needs the difference passes pError.
    return nCode == 0 && bSupport;
}
}
