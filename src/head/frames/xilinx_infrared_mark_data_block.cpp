/*
 * Holds the circle marks of one infrared frame, together with its left and right images when it
 * was made from a raw frame section. Each of the two factory functions creates a block, fills it
 * through the matching Init method and hands it out only if that succeeds. Marks from a section
 * are sorted by position and may be logged for debugging, while marks from a message keep their
 * order and come without images. After that the getters lend out the marks and share the surfaces,
 * and SaveToFolder writes the images as bitmaps and hex text.
 */
#include "head/frames/xilinx_infrared_mark_data_block.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <new>
#include <string>
#include <thread>

#include "kernel/debug_profile.h"
#include "capture/test_factory.h"
#include "head/frames/coordinate_transforms.h"
#include "head/wire_bytes.h"
#include "kernel/files_utils.h"
#include "kernel/image_convert_utils.h"
#include "kernel/image_utils.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"

namespace {


// The new reference is taken before the old one is dropped, so storing the object the field
// already holds cannot destroy it in between.
template <typename T>
void Keep(T** ppIField, T* pINew)
{
    SafeAddRef(pINew);
    SafeRelease(ppIField);
    *ppIField = pINew;
}

// The image in BGR24 (or as it is when it already is), as "<dir>/<name><suffix>".
void SaveSideImage(IQxSurface* pISurface, IQxSurfacePool* pIPool, const std::string& strFile)
{
    if (pISurface == nullptr) {
        return;
    }
    QxRef<IQxSurface> converted;
    IQxSurface* pIOut = pISurface;
    // The converted surface belongs to this reference and pIOut merely borrows it, so it has to
    // live until SaveImage is done. When the conversion gives nothing, the source image is saved.
    if (QxImageConvertUtils::ConvertImage(keLdImage_BGR24, pIPool, pISurface, converted.Out())) {
        pIOut = converted.Get();
    }
    QxImageUtils::SaveImage(strFile.c_str(), pIOut);
}

// The first width bytes of every row, in row order.
std::vector<uint8_t> PixelBytes(IQxSurface* pISurface)
{
    std::vector<uint8_t> vetBytes;
    SQxSurfaceLock sLock{};
    if (!pISurface->Lock(&sLock)) {
        return vetBytes;
    }
    // A pitch below the width would make a row's copy run into the next row, so such a surface
    // yields no bytes.
    if (sLock.pData != nullptr && sLock.nPitch >= sLock.nFrameWidth) {
        vetBytes.reserve(static_cast<size_t>(sLock.nFrameWidth) * sLock.nFrameHeight);
        for (uint32_t y = 0; y < sLock.nFrameHeight; ++y) {
            // Rows start a pitch apart, so padding is left out: with width 640 and pitch 704, row
            // 2 starts at byte 1408 and 640 bytes are taken.
            const uint8_t* pRow = sLock.pData + static_cast<size_t>(y) * sLock.nPitch;
            vetBytes.insert(vetBytes.end(), pRow, pRow + sLock.nFrameWidth);
        }
    }
    pISurface->Unlock();
    return vetBytes;
}

// Writes two lower-case hex digits per byte, one byte to a line and no newline after the last:
// bytes 10 and 255 become "0a", newline, "ff".
void WriteVerilog(const std::vector<uint8_t>& vetBytes, const std::string& strFile)
{
    static const char kHex[] = "0123456789abcdef";
    std::string strText;
    strText.reserve(vetBytes.size() * 3);
    for (size_t i = 0; i < vetBytes.size(); ++i) {
        if (i != 0) {
            strText.push_back('\n');
        }
        strText.push_back(kHex[vetBytes[i] >> 4]);
        strText.push_back(kHex[vetBytes[i] & 0xF]);
    }
    QxFilesUtils::WriteFile(strFile.c_str(), strText.data(), static_cast<uint32_t>(strText.size()), false);
}

}  // namespace

// Orders marks by Y, then X, then Z. Y is compared exactly, with no tolerance, so X decides only
// between marks whose Y is identical: (x 9, y 1.0) comes before (x 0, y 1.001).
bool CompareMarkPos(const SQxCircleMarkPosInfo& a, const SQxCircleMarkPosInfo& b)
{
    // NaN counts as larger than every number and equal to itself: the sort needs a strict
    // weak order whatever floats the head sent.
    const auto less = [](double x, double y) { return !std::isnan(x) && (std::isnan(y) || x < y); };
    if (less(a.dY, b.dY) || less(b.dY, a.dY)) {
        return less(a.dY, b.dY);
    }
    if (less(a.dX, b.dX) || less(b.dX, a.dX)) {
        return less(a.dX, b.dX);
    }
    return less(a.dZ, b.dZ);
}

CQxXilinxInfraredMarkDataBlock::~CQxXilinxInfraredMarkDataBlock()
{
    SafeRelease(&m_pILeftSurface);
    SafeRelease(&m_pIRightSurface);
    SafeRelease(&m_pISurfacePool);
}

// Either argument may be null to skip that side. False means a requested side has no image, but
// the other may still have been handed out with a reference, so the caller has to release what it
// got in that case too.
bool CQxXilinxInfraredMarkDataBlock::GetLRSurface(IQxSurface** ppILeftSurface, IQxSurface** ppIRightSurface)
{
    bool bAll = true;
    if (ppILeftSurface != nullptr) {
        SafeAddRef(m_pILeftSurface);
        *ppILeftSurface = m_pILeftSurface;
        bAll = bAll && m_pILeftSurface != nullptr;
    }
    if (ppIRightSurface != nullptr) {
        SafeAddRef(m_pIRightSurface);
        *ppIRightSurface = m_pIRightSurface;
        bAll = bAll && m_pIRightSurface != nullptr;
    }
    return bAll;
}

// The array stays owned by the block, so the pointer is good only while the caller keeps the block
// alive. Without marks it is null and the count 0.
const SQxCircleMarkPosInfo* CQxXilinxInfraredMarkDataBlock::GetMarkObjects(int* pnCount)
{
    if (pnCount != nullptr) {
        *pnCount = static_cast<int>(m_vetMarks.size());
    }
    return m_vetMarks.empty() ? nullptr : m_vetMarks.data();
}

// Takes no section length: the caller must have checked that nCount entries are readable, as
// QxAssembleInfraredMarkFrame does. Marks are copied out, so the section may go away afterwards.
bool CQxXilinxInfraredMarkDataBlock::InitFromSection(const void* pSection, int nCount,
                                                     const SQxPointConvertParam* pParam, int nRightOffset,
                                                     IQxSurface* pILeft, IQxSurface* pIRight, IQxSurfacePool* pIPool)
{
    if (nCount < 0 || (nCount > 0 && pSection == nullptr)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "CQxXilinxInfraredMarkDataBlock::InitFromSection: no section for %d marks", nCount);
        return false;
    }
    Keep(&m_pISurfacePool, pIPool);
    Keep(&m_pILeftSurface, pILeft);
    Keep(&m_pIRightSurface, pIRight);

    m_vetMarks.assign(static_cast<size_t>(nCount), SQxCircleMarkPosInfo{});
    const uint8_t* pEntry = static_cast<const uint8_t*>(pSection);
    for (SQxCircleMarkPosInfo& sMark : m_vetMarks) {
        sMark.nSequenceID = -1;
        sMark.dX = QxWire::GetF32LE(pEntry);
        sMark.dY = QxWire::GetF32LE(pEntry + 4);
        sMark.dZ = QxWire::GetF32LE(pEntry + 8);
        sMark.nMarkWord = QxWire::GetU32LE(pEntry + 12);
        // The low byte of the mark word is the ID, and the debug text uses the word divided by
        // 1024: 5123 (0x1403) holds ID 3 and the value 5.
        sMark.nMarkID = static_cast<int32_t>(sMark.nMarkWord & 0xFF);
        pEntry += kInfraredSectionEntry;
    }
    // Sorting comes before logging so that the object numbers in the text match the indices
    // GetMarkObjects gives.
    std::sort(m_vetMarks.begin(), m_vetMarks.end(), CompareMarkPos);
    _LogMarkDebugText(pParam, nRightOffset);
    return true;
}

bool CQxXilinxInfraredMarkDataBlock::InitFromMemory(const void* pData, int nLength)
{
    if (pData == nullptr || nLength < static_cast<int>(kInfraredMessageHeader)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "CQxXilinxInfraredMarkDataBlock::InitFromMemory: %d-byte mark message refused", nLength);
        return false;
    }
    const uint8_t* pBytes = static_cast<const uint8_t*>(pData);
    const uint32_t nCount = QxWire::GetU32LE(pBytes + 8);
    // The size is computed in 64 bits because the count comes from the message: with 16-byte
    // entries, a count of 0x10000000 would wrap to 0 in 32 bits. Checking it before the assign
    // also keeps a false count from driving the allocation. Bytes beyond the last mark are
    // accepted.
    const uint64_t nNeeded = kInfraredMessageHeader + static_cast<uint64_t>(nCount) * kInfraredMessageEntry;
    if (nNeeded > static_cast<uint64_t>(nLength)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "CQxXilinxInfraredMarkDataBlock::InitFromMemory: %u marks do not fit in %d bytes", nCount,
                             nLength);
        return false;
    }
    m_vetMarks.assign(nCount, SQxCircleMarkPosInfo{});
    const uint8_t* pEntry = pBytes + kInfraredMessageHeader;
    for (SQxCircleMarkPosInfo& sMark : m_vetMarks) {
        const int32_t nId = static_cast<int32_t>(QxWire::GetU32LE(pEntry));
        // A message carries one ID per mark, which fills both fields; a section leaves the
        // sequence ID at -1.
        sMark.nSequenceID = nId;
        sMark.nMarkID = nId;
        sMark.dX = QxWire::GetF32LE(pEntry + 4);
        sMark.dY = QxWire::GetF32LE(pEntry + 8);
        sMark.dZ = QxWire::GetF32LE(pEntry + 12);
        pEntry += kInfraredMessageEntry;
    }
    return true;
}

void CQxXilinxInfraredMarkDataBlock::_LogMarkDebugText(const SQxPointConvertParam* pParam, int nRightOffset)
{
    // The profile lives as long as the factory: the reference is held to the end.
    const QxRef<IQxTestFactory> factory = QxGetTestFactory();
    IQxDebugProfile* pIProfile = nullptr;
    if (pParam == nullptr || !factory || !factory->GetDebugProfile(&pIProfile) || pIProfile == nullptr ||
        !pIProfile->IsMarkDebugMode()) {
        return;
    }
    // One time for the whole process, whichever block logs: the first text always goes out,
    // later ones when more than the profile's interval has passed since the last.
    static std::atomic<int64_t> s_nLastLoggedNs{std::numeric_limits<int64_t>::min()};
    const int64_t nNow = std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count();
    // The profile gives the interval in seconds: 2 becomes 2000000000 ns.
    const int64_t nInterval = static_cast<int64_t>(pIProfile->GetSaveMarkInterval()) * 1000000000LL;
    int64_t nLast = s_nLastLoggedNs.load();
    // Lets one thread through per interval. If another thread stores its time first, the exchange
    // fails and reloads nLast, so the test runs again and the loser returns. The start value is
    // tested before the subtraction, which would overflow with it.
    do {
        if (nLast != std::numeric_limits<int64_t>::min() && nNow - nLast <= nInterval) {
            return;
        }
    } while (!s_nLastLoggedNs.compare_exchange_weak(nLast, nNow));

    std::string strText;
    char szPart[64];
    for (size_t j = 0; j < m_vetMarks.size(); ++j) {
        const SQxCircleMarkPosInfo& sMark = m_vetMarks[j];
        SQxLd2DPoint sLeft{};
        SQxLd2DPoint sRight{};
        // The projection gets the address of dX alone, so dX, dY and dZ must stay adjacent and in
        // this order in the struct.
        StereoProject3DTo2D(pParam->dQMatrix, &sMark.dX, sLeft, sRight, nRightOffset);
        // In 64 bits: pixels far out of the images must not overflow the differences.
        std::snprintf(szPart, sizeof(szPart), "Obj%d %lld %lld ", static_cast<int>(j),
                      static_cast<long long>(sLeft.nX) - sRight.nX,
                      static_cast<long long>(sLeft.nY) - static_cast<long long>(sMark.nMarkWord / 1024));
        strText += szPart;
    }
    QxLogUtils::PrintLog(QxLogUtils::keLogInfo, "%s", strText.c_str());
}

void CQxXilinxInfraredMarkDataBlock::SaveToFolder(const char* szPath)
{
    if (szPath == nullptr) {
        return;
    }
    char szDir[256] = {};
    QxFilesUtils::GetPurePath(szPath, szDir, sizeof(szDir));
    const std::string strPath(szPath);
    const size_t nSlash = strPath.find_last_of('/');
    const std::string strName = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    const std::string strBase = std::string(szDir) + "/" + strName;

    // The threads use the block's raw surface pointers without references of their own. Joining
    // both before going on keeps the block, and with it the surfaces, alive for them.
    std::thread oLeft(SaveSideImage, m_pILeftSurface, m_pISurfacePool, strBase + "_L.bmp");
    std::thread oRight(SaveSideImage, m_pIRightSurface, m_pISurfacePool, strBase + "_R.bmp");
    oLeft.join();
    oRight.join();

    // The bitmaps are written for whichever side exists, the hex text only for a complete pair.
    if (m_pILeftSurface == nullptr || m_pIRightSurface == nullptr) {
        return;
    }
    const std::vector<uint8_t> vetLeft = PixelBytes(m_pILeftSurface);
    const std::vector<uint8_t> vetRight = PixelBytes(m_pIRightSurface);
    // Each thread reads its vector by reference, so the vectors must outlive the joins below.
    std::thread oLeftHex(WriteVerilog, std::cref(vetLeft), strBase + "_L_verilog.txt");
    std::thread oRightHex(WriteVerilog, std::cref(vetRight), strBase + "_R_verilog.txt");
    oLeftHex.join();
    oRightHex.join();
}

// On success the caller receives the block's initial reference and must release it. On failure
// that reference is released here, which also gives up whatever the block had kept, and *ppIBlock
// stays null.
bool QxCreateXilinxInfraredMarkDataBlock(const void* pSection, int nCount, const SQxPointConvertParam* pParam,
                                         int nRightOffset, IQxSurface* pILeft, IQxSurface* pIRight,
                                         IQxSurfacePool* pIPool, IQxXilinxInfraredMarkDataBlock** ppIBlock)
{
    if (ppIBlock == nullptr) {
        return false;
    }
    *ppIBlock = nullptr;
    CQxXilinxInfraredMarkDataBlock* pBlock = new (std::nothrow) CQxXilinxInfraredMarkDataBlock();
    if (pBlock == nullptr) {
        return false;
    }
    if (!pBlock->InitFromSection(pSection, nCount, pParam, nRightOffset, pILeft, pIRight, pIPool)) {
        pBlock->Release();
        return false;
    }
    *ppIBlock = pBlock;
    return true;
}

// The message variant, told apart by its shorter argument list. It follows the same ownership
// rules, but nLength bounds what is read.
bool QxCreateXilinxInfraredMarkDataBlock(const void* pData, int nLength, IQxXilinxInfraredMarkDataBlock** ppIBlock)
{
    if (ppIBlock == nullptr) {
        return false;
    }
    *ppIBlock = nullptr;
    CQxXilinxInfraredMarkDataBlock* pBlock = new (std::nothrow) CQxXilinxInfraredMarkDataBlock();
    if (pBlock == nullptr) {
        return false;
    }
    if (!pBlock->InitFromMemory(pData, nLength)) {
        pBlock->Release();
        return false;
    }
    *ppIBlock = pBlock;
    return true;
}
