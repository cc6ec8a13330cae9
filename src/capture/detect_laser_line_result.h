// The laser-line result over one head result block: it holds the block and answers every
// question by asking it; the points are converted on demand by the block.
//
// Thread-safety: as the block's (frame data from any thread, point conversion from one
// consumer thread at a time).
#pragma once

#include "detect/detect_laser_result.h"
#include "head/frames/trellon_result_block.h"

// Coal statistics of the frame; nothing in the SDK calls it, it is there for the host.
class IQxCoalResultData {
public:
    virtual void GetCoalData(SQxCoalStatistics* pData) = 0;
    virtual uint16_t GetCoalValue() = 0;

protected:
    ~IQxCoalResultData() = default;
};

class CQxDetectLaserLineResult final : public IQxDetectLaserResult,
                                       public IQxCoalResultData,
                                       public IQxSEResultIntreface {
public:
    CQxDetectLaserLineResult(bool bFlag, IQxTrellonResultBlock* pIBlock);
    ~CQxDetectLaserLineResult() override;

    // IQxPoolElement
    void Reset() override;

    // IQxDetectResult
    int32_t GetType() override { return 0; }
    bool GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight) override;
    uint64_t GetTimeStamp() override;
    uint64_t GetFrameIndex() override;
    void GetName(char*) override {}
    bool GetAdditionData(IQxUnknown** ppIData) override;

    // IQxDetectLaserResult
    int SetAfterProcParam(const SQxLaserResultAfterProcParam* pParam) override;
    void GetColorSurface(IQxSurface** ppIColor) override;
    const void* Get3DResult(int32_t eDataType, int32_t* pnCount) override;
    const void* Get2DResult(int32_t eDataType, int32_t* pnCount) override;
    int GetStep(double* pdTotal, double* pdStep) override;
    uint64_t GetEncoderValue() override;
    float GetSwingAngle(bool* pbValid) override;
    bool IsSwingTurn() override;
    void ReservedA() override {}
    void NotifyMemBlock(void* pParam) override;

    // IQxDetectResultDebug
    uint32_t GetDataSize() override;
    void SaveToFolder(const char* szPath, double dValue, void* pContext) override;

    // IQxCoalResultData
    void GetCoalData(SQxCoalStatistics* pData) override;
    uint16_t GetCoalValue() override;

    // IQxSEResultIntreface: the block's answers when it has that face.
    bool GetProfileFlag() override;
    const void* GetTearList(bool bFirst, int* pnCount) override;
    uint16_t GetPartPointCount(bool bFirst) override;

    // Reserved; 0.
    int ReservedB(int32_t nValue);

    bool CreationFlag() const { return m_bFlag; }

private:
    IQxSEResultIntreface* _SEFace() const;

    IQxTrellonResultBlock* m_pIBlock = nullptr;
    bool m_bFlag = false;
};

// A new result (count 1, no pool) holding the block with a reference of its own. False and
// nothing made for a null block or out-pointer. Every caller passes bFlag true; nothing depends on it.
bool QxCreateDetectLaserLineResult(bool bFlag, IQxTrellonResultBlock* pIResultBlock, IQxDetectLaserResult** ppIResult);
