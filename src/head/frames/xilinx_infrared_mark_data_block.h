// The marks an infrared-mark head found, from a detection frame (with its two side images)
// or from a mark message (marks only, with the head's own numbers).
#pragma once

#include <cstdint>
#include <vector>

#include "head/frames/data_block.h"
#include "head/point_convert_param.h"
#include "qxld/qxld_circle_mark.h"

class IQxSurface;
class IQxSurfacePool;

// One detection-line entry: f32 x, y, z, u32 mark word (low 8 bits: mark number; the word
// / 1024: a left-image row). A mark message: two unread words, u32 count N, then N entries
// of i32 number and f32 x, y, z.
constexpr uint32_t kInfraredSectionEntry = 16;
constexpr uint32_t kInfraredMessageHeader = 12;
constexpr uint32_t kInfraredMessageEntry = 16;

// Made on the device's process thread and not changed afterwards; any thread may read it.
class IQxXilinxInfraredMarkDataBlock : public IQxBaseDataBlock {
public:
    virtual const SQxCircleMarkPosInfo* GetMarkObjects(int* pnCount) = 0;
    // Writes "<dir>/<name>_L.bmp" and "_R.bmp", and with both images the hex test vectors
    // "<dir>/<name>_L_verilog.txt" and "_R_verilog.txt" (one "%02x" byte a line, no line
    // break after the last). A missing image or a failed write is skipped silently.
    virtual void SaveToFolder(const char* szPath) = 0;
};

class CQxXilinxInfraredMarkDataBlock : public IQxXilinxInfraredMarkDataBlock {
public:
    ~CQxXilinxInfraredMarkDataBlock() override;

    // False when a requested image is missing (that out-parameter then receives null).
    bool GetLRSurface(IQxSurface** ppILeftSurface, IQxSurface** ppIRightSurface) override;
    // No colour image: the out-parameter is left as it was.
    void GetColorSurface(IQxSurface**) override {}
    uint64_t GetFrameIndex() override { return 0; }
    uint64_t GetTimeStamp() override { return 0; }
    const SQxCircleMarkPosInfo* GetMarkObjects(int* pnCount) override;
    void SaveToFolder(const char* szPath) override;

    // Marks of a detection frame, sorted by y, then x, then z. The caller has checked that
    // the section holds nCount entries. In the debug profile's mark debug mode the marks are
    // logged as "Obj<j> <left - right column> <left row - mark word / 1024> " (projected
    // through the Q matrix of pParam), at most once per the profile's interval process-wide.
    bool InitFromSection(const void* pSection, int nCount, const SQxPointConvertParam* pParam, int nRightOffset,
                         IQxSurface* pILeft, IQxSurface* pIRight, IQxSurfacePool* pIPool);
    // Marks of a mark message of nLength bytes; false (logged) for a null pointer, fewer than
    // 12 bytes, or a count whose entries do not fit.
    bool InitFromMemory(const void* pData, int nLength);

private:
    void _LogMarkDebugText(const SQxPointConvertParam* pParam, int nRightOffset);

    IQxSurface* m_pILeftSurface = nullptr;
    IQxSurface* m_pIRightSurface = nullptr;
    IQxSurfacePool* m_pISurfacePool = nullptr;
    std::vector<SQxCircleMarkPosInfo> m_vetMarks;
};

// Ascending y; equal y by ascending x; equal x too by ascending z. NaN sorts last.
bool CompareMarkPos(const SQxCircleMarkPosInfo& a, const SQxCircleMarkPosInfo& b);

bool QxCreateXilinxInfraredMarkDataBlock(const void* pSection, int nCount, const SQxPointConvertParam* pParam,
                                         int nRightOffset, IQxSurface* pILeft, IQxSurface* pIRight,
                                         IQxSurfacePool* pIPool, IQxXilinxInfraredMarkDataBlock** ppIBlock);
// Null through ppIBlock when the message is refused.
bool QxCreateXilinxInfraredMarkDataBlock(const void* pData, int nLength, IQxXilinxInfraredMarkDataBlock** ppIBlock);
