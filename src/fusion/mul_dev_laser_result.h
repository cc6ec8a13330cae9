// One fused laser frame of a group of heads: each head's result block of the frame with the
// head's convert matrix and Y range, fused into one point list on the first request for a
// result data type and kept for that type until the type, the after-processing parameters or
// the calibration change.
//
// Thread safety: one mutex per result serialises fusion with every reader of the output.
// CopyResult fuses and copies under the lock: the host's polling exports use it, since several
// host threads may poll the current result at once. Get3DResult and Get2DResult hand out the
// result's own arrays, which stay valid only until the next request that fuses again (another
// type, new parameters or calibration); they suit a single reader, which is what a scan's
// result has: the capture thread sets its parameters and its sink reads it while the scan
// runs, and the re-fusion of the kept results is refused until the scan has stopped.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "detect/detect_laser_result.h"
#include "fusion/mul_dev_records.h"
#include "head/frames/laser_after_proc_param.h"
#include "qxld/qxld_multi_device.h"

class IQxMemBlock;
class IQxRandomMemBlockPool;

class CQxTrellonDetectMulDevLaserResult final : public IQxDetectLaserResult {
public:
    CQxTrellonDetectMulDevLaserResult();
    ~CQxTrellonDetectMulDevLaserResult() override;

    // Keeps the pool and a copy of the list, with one reference to each block and device;
    // the time stamp is the last entry's. True.
    bool Init(IQxRandomMemBlockPool* pIPool, const std::vector<SQxBlockResultPair>& vetPairs, bool bEnableCalcMatrix,
              bool bUseAllPoint, int32_t nOverlayProcessType);

    // IQxPoolElement: lets go of the output, the blocks and the devices; keeps the pool.
    void Reset() override;

    // IQxDetectResult
    int32_t GetType() override { return 0; }
    // The fused frame has no images: false; both out-parameters that are given receive null
    // unless the first is null.
    bool GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight) override;
    uint64_t GetTimeStamp() override { return m_nTimeStamp; }
    uint64_t GetFrameIndex() override { return 0; }
    void GetName(char*) override {}

    // IQxDetectLaserResult
    // Copies the parameters and makes the next request fuse again (even for equal values). 0,
    // or QXLD_E_INVALID_ARG for null.
    int SetAfterProcParam(const SQxLaserResultAfterProcParam* pParam) override;
    void GetColorSurface(IQxSurface**) override {}
    // The fused records of the type (0..6) and their count; null with 0 when there are none.
    // Another type leaves what the previous request gave.
    const void* Get3DResult(int32_t eDataType, int32_t* pnCount) override;
    const void* Get2DResult(int32_t eDataType, int32_t* pnCount) override;
    int GetStep(double* pdTotal, double* pdStep) override;
    // The master's block value (first entry without the convert flag), else the first entry's.
    uint64_t GetEncoderValue() override;
    float GetSwingAngle(bool* pbValid) override;
    bool IsSwingTurn() override { return false; }
    // Reserved slot of this class.
    virtual void SetReservedFlag(bool) {}

    // The records of the frame in their order (the result keeps the references).
    const std::vector<SQxBlockResultPair>& Pairs() const { return m_vetResultPair; }
    bool IsUseAllPoint() const { return m_bUseAllPoint; }

    // Next request fuses again whatever the type.
    void InvalidateParse();
    // Copies the matrix and Y range of every record whose device is in the list (a later
    // record for one device wins). Changes no cached state. 0, or QXLD_E_INVALID_ARG for null
    // arrays with a count.
    int UpdateCalibration(uint32_t nCount, IQxDevice* const* ppIDevices, const SQxLdMulDevCalibInfo* pInfos);

    // Fuses for the type and copies the records into the caller's arrays under the result's
    // lock: up to nCapacity records each (either array may be null). *pnCount receives the
    // number of fused points; returns the number copied, or a negative code for a type
    // outside 0..6 (QXLD_E_INVALID_ARG).
    int32_t CopyResult(int32_t eDataType, void* p3D, void* p2D, uint32_t nCapacity, int32_t* pnCount);

private:
    // Brings the output up to date for the type; called with m_oLock held.
    void _ParseData(int32_t eDataType);
    // Output or scratch memory of at least nBytes, 8-byte aligned; null when the pool gives none.
    uint8_t* _Memory(IQxMemBlock** ppIBlock, uint32_t nBytes);
    void _ReleaseEntries();

    uint32_t m_nRealResultCount = 0;
    uint8_t* m_pOut3DPoints = nullptr;
    uint8_t* m_pOut2DPoints = nullptr;
    int32_t m_eParsedDataType = -1;
    uint64_t m_nTimeStamp = 0;
    std::vector<SQxBlockResultPair> m_vetResultPair;
    SQxLaserResultAfterProcParam m_sAfterProcParam;
    bool m_bAfterProcParamChanged = true;
    bool m_bUseAllPoint = false;
    bool m_bEnableCalcMatrix = true;
    int32_t m_nOverlayProcessType = 0;
    IQxMemBlock* m_pIOutputMemBlock = nullptr;
    IQxRandomMemBlockPool* m_pIRandomBlockPool = nullptr;
    IQxMemBlock* m_pITempMemBlock = nullptr;

    std::vector<SQxResultPairEx> m_vetResultPairEx;  // list of one run, kept for its capacity
    std::mutex m_oLock;
    bool m_bNoMemoryLogged = false;
};

// Makes a result over the list with the settings in force; the caller owns the one reference.
// False (and null) when none could be made.
bool QxCreateTrellonDetectMulDevLaserResult(IQxRandomMemBlockPool* pIPool, const std::vector<SQxBlockResultPair>& vetPairs,
                                            bool bEnableCalcMatrix, bool bUseAllPoint, int32_t nOverlayProcessType,
                                            CQxTrellonDetectMulDevLaserResult** ppIResult);
