// SDK lifetime and information exports.
#include "qxld/qxld_sdk.h"

#include <cstring>

#include "kernel/global_setting.h"
#include "kernel/mem_block.h"
#include "kernel/log.h"
#include "sdk/application.h"
#include "sdk/delivery_mark.h"
#include "sdk/exports/export_frame.h"
#include "sdk/exports/mul_dev_tools.h"

using namespace qxexp;

namespace {

// The values EQxLdImageType names; any other int a C host passes is no format.
bool IsImageType(uint32_t nType)
{
    switch (nType) {
    case keLdImage_Unknown:
    case keLdImage_RGB24:
    case keLdImage_BGR24:
    case keLdImage_BayerRG8:
    case keLdImage_BayerGB8:
    case keLdImage_BayerGR8:
    case keLdImage_BayerBG8:
    case keLdImage_Mono8:
    case keLdImage_BGRA32:
    case keLdImage_YUV422:
        return true;
    default:
        return false;
    }
}

}  // namespace

extern "C" {

QXLD_API int QxLd_Init(int* pInitValue)
{
    return Guarded("QxLd_Init", QXLD_E_NOT_INIT, [&]() -> int {
        return pInitValue == nullptr ? QXLD_E_INVALID_ARG : SDKInit(*pInitValue);
    });
}

QXLD_API void QxLd_Destroy(void)
{
    GuardedVoid("QxLd_Destroy", [] {
        // Inside a tool's result callback the tools and captures to be freed are the caller's own.
        if (CQxDeliveryMark::Any()) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError,
                                 "QxLd_Destroy: refused in a tool's result callback; call it from another thread");
            return;
        }
        // The multi-head tools the host did not end hold every head of their groups.
        RetireMulDevTools("QxLd_Destroy");
        SDKDestroy();
    });
}

QXLD_API int QxLd_GetErrorInfo(int nErrorCode, char* szBuffer)
{
    GuardedVoid("QxLd_GetErrorInfo", [&] {
        CQxApplication* pApp = GetApplication();
        if (pApp == nullptr) {
            SafeStrcpy(szBuffer, QXLD_ERROR_TEXT_SIZE, "No Init SDK");
            return;
        }
        pApp->GetErrorInfo(nErrorCode, szBuffer, QXLD_ERROR_TEXT_SIZE);
    });
    return 0;
}

QXLD_API uint32_t QxLd_GetUsingMemorySize(int* pError)
{
    int nError = 0;
    const uint32_t nSize = Guarded("QxLd_GetUsingMemorySize", 0, [&]() -> uint32_t {
        CQxApplication* pApp = GetApplication();
        if (pApp == nullptr) {
            nError = QXLD_E_NOT_INIT;
            return 0;
        }
        QxRef<IQxRandomMemBlockPool> pool;
        if (!pApp->QueryMemPool(pool.Out())) {
            nError = QXLD_E_FAILED;
            return 0;
        }
        return pool->Query();
    });
    if (pError != nullptr) {
        *pError = nError;
    }
    return nSize;
}

QXLD_API void QxLd_SetOutputImageFormat(EQxLdImageType eType)
{
    GuardedVoid("QxLd_SetOutputImageFormat", [&] {
        // Read as the int a C host may have passed, never as the enum.
        static_assert(sizeof(eType) == sizeof(uint32_t));
        uint32_t nType = 0;
        std::memcpy(&nType, &eType, sizeof(nType));
        if (!IsImageType(nType)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                                 "QxLd_SetOutputImageFormat: %d is no image type; the format is kept",
                                 static_cast<int32_t>(nType));
            return;
        }
        QxGlobalSetting::SetOutputImageFormat(nType);
    });
}

}  // extern "C"
