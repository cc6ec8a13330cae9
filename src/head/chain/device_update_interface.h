// Firmware side interface of a head: update information and tag, firmware transfer, system
// projects. Reached by an interface cast from IQxDevice, which adds no reference.
#pragma once

#include <cstdint>

class IQxPackageStream;

// Progress of a firmware transfer, on the caller's thread: current and total (100) as floats.
class IQxUpdateProgressCallBack {
public:
    virtual ~IQxUpdateProgressCallBack() = default;
    virtual void OnProgress(float fCurrent, float fTotal) = 0;
};

class IQxDeviceUpdateInterface {
public:
    virtual ~IQxDeviceUpdateInterface() = default;

    // 16 bytes.
    virtual int WriteUpdateInfo(const void* pInfo) = 0;
    // 16 bytes.
    virtual int ReadUpdateInfo(void* pBuffer) = 0;
    // 8 bytes.
    virtual int WriteUpdateTag(const void* pTag) = 0;
    // 8 bytes.
    virtual int ReadUpdateTag(void* pBuffer) = 0;
    // pIProgress (may be null) is told the current and the total progress as floats. Signature
    // ours: the progress callback type.
    virtual int UpdateFromMemory(
        int32_t nUpdateType,
        const char* szProject,
        const char* szVersion,
        IQxPackageStream* pIStream,
        IQxUpdateProgressCallBack* pIProgress) = 0;
    // pIProgress (may be null) is told the current and the total progress as floats. Signature
    // ours: the progress callback type.
    virtual int UpdateFromFile(
        int32_t nUpdateType,
        const char* szProject,
        const char* szVersion,
        const char* szPath,
        IQxUpdateProgressCallBack* pIProgress) = 0;
    virtual int SendUpdateParam(int32_t nFirst, int32_t nSecond) = 0;
    virtual int EnableUpdateMode(bool bEnable) = 0;
    virtual int SwitchSystemPrj(int32_t nProject) = 0;
    // -1 when the query fails.
    virtual int32_t GetCurrentSystemPrj() = 0;
    virtual int SetSystemPrjParam(int32_t nValue) = 0;
    // First of *pnCount 64-byte names, owned by the device until the next call; null and 0 on
    // failure. Signature ours: the pointer type.
    virtual const char* GetSystemPrjArray(int32_t* pnCount) = 0;
    // -1 when the read fails.
    virtual int32_t GetSystemPrjValue() = 0;
};
