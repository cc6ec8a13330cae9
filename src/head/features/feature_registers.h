// Register helpers of the head's feature objects: one register access each, with the value
// rules of the head (a switch is a 32-bit 0 or 1 read back by its lowest byte; integers and
// floats are four little-endian bytes). Outputs are written only after a successful read.
#pragma once

#include <cstdint>
#include <cstring>

#include "head/xilinx_eye_cmd_executer.h"
#include "head/xilinx_reg_value.h"
#include "qxld/qxld_errors.h"

namespace QxFeatureReg {

template <typename T>
int Set(CQxXilinxEyeCmdExecuter* pIExec, uint32_t nAddress, T value)
{
    uint8_t by[8];
    QxRegValue::Put<T>(by, value);
    return pIExec->WriteReg(nAddress, by, QxRegValue::Size<T>());
}

inline int SetBytes(CQxXilinxEyeCmdExecuter* pIExec, uint32_t nAddress, const void* pData, uint32_t nWidth)
{
    if (pData == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    return pIExec->WriteReg(nAddress, pData, nWidth);
}

// The caller's bytes change only when the read succeeds.
inline int GetBytes(CQxXilinxEyeCmdExecuter* pIExec, uint32_t nAddress, void* pBuffer, uint32_t nWidth)
{
    if (pBuffer == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    uint8_t byLocal[128];
    if (nWidth > sizeof(byLocal)) {
        return QXLD_E_INVALID_ARG;
    }
    const int nResult = pIExec->ReadReg(nAddress, byLocal, nWidth);
    if (nResult == 0) {
        std::memcpy(pBuffer, byLocal, nWidth);
    }
    return nResult;
}

// The value read into a zeroed word (0 after a failure); the read's code through pnError.
template <typename T>
T Value(CQxXilinxEyeCmdExecuter* pIExec, uint32_t nAddress, int32_t* pnError)
{
    uint8_t by[8] = {};
    const int nResult = pIExec->ReadReg(nAddress, by, QxRegValue::Size<T>());
    if (pnError != nullptr) {
        *pnError = nResult;
    }
    return nResult == 0 ? QxRegValue::Get<T>(by) : T{};
}

// A value into *pOut on success only; -79993 for a null pointer.
template <typename T>
int Get(CQxXilinxEyeCmdExecuter* pIExec, uint32_t nAddress, T* pOut)
{
    if (pOut == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    int32_t nResult = 0;
    const T value = Value<T>(pIExec, nAddress, &nResult);
    if (nResult == 0) {
        *pOut = value;
    }
    return nResult;
}

// A switch whose out value is written also after a failed read (then false).
inline int GetFlagAlways(CQxXilinxEyeCmdExecuter* pIExec, uint32_t nAddress, bool* pbOut)
{
    if (pbOut == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    int32_t nResult = 0;
    *pbOut = Value<bool>(pIExec, nAddress, &nResult);
    return nResult;
}

}  // namespace QxFeatureReg
