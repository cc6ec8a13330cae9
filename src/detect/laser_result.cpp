/*
 * Decodes a laser packet lazily into point records, matching pixel pairs and images. The getters
 * take m_oLock and go through _Convert, which locks the packet block, skips the header, runs the
 * converter for the requested type and then decodes the images once. Generations drive the
 * caching: a new packet or changed after-processing raises m_bNeedConvert, the next request
 * advances m_nGeneration, and any type or image stamped with an older generation is redone on
 * demand.
 */
#include "detect/laser_result.h"

#include <cstring>

#include "detect/obj_info_manager.h"
#include "head/frames/coordinate_transforms.h"
#include "kernel/image_utils.h"
#include "kernel/log.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "qxld/qxld_errors.h"
#include "head/wire_bytes.h"

namespace {

constexpr int32_t kRecordSize = 32;
constexpr int kNoRecords = -59997;

// N of the point list, or -1 when the bytes cannot hold the list it announces.
int32_t CheckedPointCount(const uint8_t* pPoints, int32_t nLength)
{
    if (nLength < 4) {
        return -1;
    }
    const auto n = static_cast<int32_t>(QxWire::GetU32LE(pPoints));
    // The size is computed in 64 bits so a large count cannot overflow. Three records need 4 + 32
    // * 3 = 100 bytes: a list of 100 bytes passes and one of 99 gives -1. Extra bytes are allowed
    // because images may follow.
    if (n < 0 || static_cast<int64_t>(nLength) < 4 + static_cast<int64_t>(kRecordSize) * n) {
        return -1;
    }
    return n;
}

}  // namespace

uint32_t QxLaserPacketHeaderSize(uint32_t nFirstWord)
{
    // Without a header the first word is N itself, so this test works only for counts below
    // 16777216. For example, 0x00000005 gives 0, 0x01000005 gives 4 and 0x01000000 gives 12.
    if ((nFirstWord & 0xFF000000u) == 0) {
        return 0;
    }
    return (nFirstWord & 0x00FFFFFFu) == 0 ? 12 : 4;
}

int CQxDetectLaserResult::SetResultData(IQxMemBlock* pIPacket, IQxSurfacePool* pISurfacePool,
                                        const SQxDetectImageInfo& sLeftInfo, const SQxDetectImageInfo& sRightInfo,
                                        const double dQMatrix[16], uint64_t nTimeStamp, uint64_t nFrameIndex,
                                        int32_t nRightOffsetX)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    _AttachPacket(pIPacket, pISurfacePool, sLeftInfo, sRightInfo, dQMatrix, nTimeStamp, nFrameIndex, nRightOffsetX);
    // Nothing is converted here. The old records stay in place until their type is next requested.
    m_bNeedConvert = true;
    return 0;
}

void CQxDetectLaserResult::Reset()
{
    // Back to the pool: nobody holds the result, so its records may go.
    std::lock_guard<std::mutex> guard(m_oLock);
    // A cleared state has generation 0, which m_nGeneration never takes, so every type converts
    // again on its next request. m_nGeneration itself runs on and needs no reset.
    for (SQxTypeState& s : m_aTypes) {
        s = SQxTypeState{};
    }
    m_vec2DPosition.clear();
    m_vec3DPosition.clear();
    m_vec3DPointF.clear();
    m_vec2DPointPair.clear();
    _ClearFrame();
    m_nImageGeneration = 0;
    m_nLastConvert = 0;
}

void CQxDetectLaserResult::GetName(char* szName)
{
    if (szName != nullptr) {
        // The copy pads with zeros up to 256 bytes, so the caller's buffer must hold that many.
        std::strncpy(szName, "Laser", 256);
    }
}

int CQxDetectLaserResult::SetAfterProcParam(const SQxLaserResultAfterProcParam* pParam)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    _SetAfterProc(pParam);
    return 0;
}

bool CQxDetectLaserResult::GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    // Images are decoded only as part of a point conversion, hence the request for positions. If
    // the other type has already converted this generation, its images are kept and only the
    // points are added.
    _Convert(keResultDataType_Position);
    _HandOutImages(ppILeft, ppIRight);
    // Only the left image decides the answer; a caller wanting just the right one gets false even
    // when it is handed out.
    return ppILeft != nullptr && m_pLeftSurface != nullptr;
}

const void* CQxDetectLaserResult::Get3DResult(int32_t eDataType, int32_t* pnCount)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    // The returned pointer is used after the lock is gone. It holds until this type converts again
    // or the result is reset.
    return _Records(eDataType, true, pnCount);
}

const void* CQxDetectLaserResult::Get2DResult(int32_t eDataType, int32_t* pnCount)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return _Records(eDataType, false, pnCount);
}

const void* CQxDetectLaserResult::_Records(int32_t eDataType, bool b3D, int32_t* pnCount)
{
    const SQxTypeState* pState = _Convert(eDataType);
    // An unknown type has no state and so a count of 0, which means the second branch below is
    // reached only for PointF.
    const int32_t n = pState != nullptr ? pState->nCount : 0;
    const void* p = nullptr;
    if (n > 0 && eDataType == keResultDataType_Position) {
        p = b3D ? static_cast<const void*>(m_vec3DPosition.data()) : m_vec2DPosition.data();
    } else if (n > 0) {
        p = b3D ? static_cast<const void*>(m_vec3DPointF.data()) : m_vec2DPointPair.data();
    }
    if (pnCount != nullptr) {
        *pnCount = n;
    }
    return p;
}

int CQxDetectLaserResult::GetStep(double* pdTotal, double* pdStep)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    _GetStep(pdTotal, pdStep);
    return 0;
}

float CQxDetectLaserResult::GetSwingAngle(bool* pbValid)
{
    if (pbValid != nullptr) {
        *pbValid = false;
    }
    return 0.0f;
}

bool CQxDetectLaserResult::_HasAfterProc() const
{
    // A step alone does not count as after-processing; the plain route of _ConvertPosition adds
    // dTotleStep itself.
    return m_sAfterProcParam.bEnableTransform || m_sAfterProcParam.nFilterFlags != 0 ||
           m_sAfterProcParam.nYFlipMode != 0;
}

const CQxDetectLaserResult::SQxTypeState* CQxDetectLaserResult::_Convert(int32_t eDataType)
{
    if (m_bNeedConvert) {
        // A new packet or after-processing: every type converts again, the images too.
        m_bNeedConvert = false;
        // On wrap-around 0 is skipped, because it marks a type or image that was never converted.
        if (++m_nGeneration == 0) {
            m_nGeneration = 1;
        }
    }
    if (eDataType != keResultDataType_Position && eDataType != keResultDataType_PointF) {
        m_nLastConvert = QXLD_E_FAILED;
        return nullptr;
    }
    SQxTypeState& state = m_aTypes[eDataType == keResultDataType_Position ? 0 : 1];
    // A stored failure is returned in the same way as a success, and m_nLastConvert is set again
    // to match the type just asked for.
    if (state.nGeneration == m_nGeneration) {
        m_nLastConvert = state.nResult;
        return &state;
    }
    // The generation is stamped before the work starts, so the early return below also counts as
    // done.
    state = SQxTypeState{m_nGeneration, 0, 0};
    // Images of an older generation are dropped before decoding; those the other type decoded in
    // this generation stay.
    if (m_nImageGeneration != m_nGeneration) {
        _ReleaseImages();
    }
    // The lock lasts until the function returns, since both the points and the images are read
    // straight from the block.
    CQxBlockLock lock(m_pResultData);
    if (!lock.Usable()) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxDetectLaserResult: frame %llu has no usable packet",
                             static_cast<unsigned long long>(m_nFrameIndex));
        state.nResult = QXLD_E_INVALID_ARG;
        m_nLastConvert = state.nResult;
        return &state;
    }
    const int32_t nHeader = static_cast<int32_t>(QxLaserPacketHeaderSize(QxWire::GetU32LE(lock.Data())));
    // A header longer than the block leaves a length of 0, so the converter reports a short list.
    // A 12-byte header in an 8-byte block is such a case.
    const uint8_t* pPoints = lock.Data() + (nHeader <= lock.Length() ? nHeader : lock.Length());
    const int32_t nLength = nHeader <= lock.Length() ? lock.Length() - nHeader : 0;
    const bool bAfterProc = _HasAfterProc();
    int32_t nCount = 0;
    const int nResult = eDataType == keResultDataType_Position
                            ? _ConvertPosition(pPoints, nLength, bAfterProc, &nCount)
                            : _ConvertPointF(pPoints, nLength, bAfterProc, &nCount);
    if (nResult != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                             "CQxDetectLaserResult: frame %llu packet of %d bytes holds less than its point count (%d)",
                             static_cast<unsigned long long>(m_nFrameIndex), lock.Length(), nResult);
        // A failed conversion leaves no points behind, so no count outlives the arrays it counted.
        nCount = 0;
    } else if (m_nImageGeneration != m_nGeneration) {
        // The packet's own N is used and not nCount, which is smaller when after-processing
        // dropped points. With N = 3 the images start 100 bytes after pPoints, even if only 2
        // points were kept.
        const int32_t nUsed = 4 + kRecordSize * static_cast<int32_t>(QxWire::GetU32LE(pPoints));
        _DecodeImages(pPoints + nUsed, nLength - nUsed);
        // The stamp is set even if an image could not be decoded, so it is not tried again in this
        // generation.
        m_nImageGeneration = m_nGeneration;
    }
    state.nCount = nCount;
    state.nResult = nResult;
    m_nLastConvert = nResult;
    return &state;
}

int CQxDetectLaserResult::_ConvertPosition(const uint8_t* pPoints, int32_t nLength, bool bAfterProc,
                                           int32_t* pnCount)
{
    if (!bAfterProc) {
        m_vec3DPosition.clear();
        if (ReadLaserPointList(pPoints, nLength, &m_vec3DPosition, nullptr) != 0) {
            return kNoRecords;
        }
        const auto n = static_cast<int32_t>(m_vec3DPosition.size());
        m_vec2DPosition.assign(static_cast<size_t>(n), SQxLd2DPosition{});
        for (int32_t i = 0; i < n; ++i) {
            SQxLd3DPosition& s3 = m_vec3DPosition[static_cast<size_t>(i)];
            SQxLd2DPosition& s2 = m_vec2DPosition[static_cast<size_t>(i)];
            SQxLd2DPoint left{};
            SQxLd2DPoint right{};
            // The projection comes before the step is added to dX, so the pixels belong to the
            // point as measured.
            StereoProject3DTo2D(m_dQMatrix, &s3.dX, left, right, m_nRightOffsetX);
            s2 = {s3.nIndex, left.nX, left.nY, right.nX, right.nY};
            s3.dX += m_sAfterProcParam.dTotleStep;
        }
        *pnCount = n;
        return 0;
    }
    const int32_t n = CheckedPointCount(pPoints, nLength);
    if (n < 0) {
        return QXLD_E_SHORT_PACKET;
    }
    m_vec3DPosition.resize(static_cast<size_t>(n));
    m_vec2DPosition.resize(static_cast<size_t>(n));
    int32_t k = 0;
    const uint8_t* p = pPoints + 4;
    for (int32_t i = 0; i < n; ++i, p += kRecordSize) {
        // Slot k is the next free one and moves on only when a point is accepted, so a rejected
        // point is overwritten by its successor. With n = 4 and record 1 rejected, records 0, 2
        // and 3 land in slots 0, 1 and 2 and are renumbered to match. The arrays keep size 4, so
        // only the count of 3 tells how many entries are valid.
        SQxLd3DPosition& s3 = m_vec3DPosition[static_cast<size_t>(k)];
        SQxLd2DPosition& s2 = m_vec2DPosition[static_cast<size_t>(k)];
        s3.nIndex = k;
        s3.reserved = static_cast<int32_t>(QxWire::GetU32LE(p + 4));
        s3.dX = QxWire::GetF64LE(p + 8);
        s3.dY = QxWire::GetF64LE(p + 16);
        s3.dZ = QxWire::GetF64LE(p + 24);
        SQxLd2DPoint left{};
        SQxLd2DPoint right{};
        StereoProject3DTo2D(m_dQMatrix, &s3.dX, left, right, m_nRightOffsetX);
        s2 = {k, left.nX, left.nY, right.nX, right.nY};
        if (AfterProcessLaserPoint<EQxTransformPrecision::Double>(m_sAfterProcParam, &s3.dX)) {
            ++k;
        }
    }
    *pnCount = k;
    return 0;
}

int CQxDetectLaserResult::_ConvertPointF(const uint8_t* pPoints, int32_t nLength, bool bAfterProc, int32_t* pnCount)
{
    const int32_t n = CheckedPointCount(pPoints, nLength);
    if (n < 0) {
        // The same short list has two codes, depending on whether after-processing is in force, as
        // in _ConvertPosition.
        return bAfterProc ? QXLD_E_SHORT_PACKET : kNoRecords;
    }
    m_vec3DPointF.resize(static_cast<size_t>(n));
    m_vec2DPointPair.resize(static_cast<size_t>(n));
    int32_t k = 0;
    const uint8_t* p = pPoints + 4;
    for (int32_t i = 0; i < n; ++i, p += kRecordSize) {
        // The coordinates are narrowed to float first, so projection and after-processing both
        // start from the single-precision values.
        float xyz[3] = {static_cast<float>(QxWire::GetF64LE(p + 8)), static_cast<float>(QxWire::GetF64LE(p + 16)),
                        static_cast<float>(QxWire::GetF64LE(p + 24))};
        SQxLd2DPointPair& s2 = m_vec2DPointPair[static_cast<size_t>(k)];
        StereoProject3DTo2D(m_dQMatrix, xyz, s2.sLeft, s2.sRight, m_nRightOffsetX);
        // This call is made even without after-processing, unlike in _ConvertPosition. The pixel
        // pair is already in slot k and is overwritten if the point is rejected.
        if (AfterProcessLaserPoint<EQxTransformPrecision::Float>(m_sAfterProcParam, xyz)) {
            m_vec3DPointF[static_cast<size_t>(k)] = {xyz[0], xyz[1], xyz[2]};
            ++k;
        }
    }
    *pnCount = k;
    return 0;
}

void QxDecodeLaserPacketImages(const uint8_t* pData, int32_t nLength, const SQxDetectImageInfo& sLeftInfo,
                               const SQxDetectImageInfo& sRightInfo, IQxSurfacePool* pISurfacePool,
                               uint64_t nFrameIndex, IQxSurface** ppILeft, IQxSurface** ppIRight)
{
    IQxSurface** ppSides[2] = {ppILeft, ppIRight};
    const SQxDetectImageInfo* pInfos[2] = {&sLeftInfo, &sRightInfo};
    // Four bytes or fewer cannot hold a length and image data, so they end the loop without a
    // message.
    for (int nSide = 0; nSide < 2 && nLength > 4; ++nSide) {
        const uint32_t nImage = QxWire::GetU32LE(pData);
        pData += 4;
        nLength -= 4;
        if (nImage > static_cast<uint32_t>(nLength)) {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning,
                                 "laser packet: frame %llu %s image of %u bytes exceeds the %d bytes left; skipped",
                                 static_cast<unsigned long long>(nFrameIndex), nSide == 0 ? "left" : "right", nImage,
                                 nLength);
            return;
        }
        // A length of 0 leaves this side's pointer untouched, and the loop goes on to the next
        // side.
        if (nImage > 0) {
            const SQxLd2DPoint sSize{pInfos[nSide]->nWidth, pInfos[nSide]->nHeight};
            if (!QxImageUtils::CompressData2Surface(pData, nImage, sSize, pISurfacePool, ppSides[nSide])) {
                QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "laser packet: frame %llu %s image not decoded",
                                     static_cast<unsigned long long>(nFrameIndex), nSide == 0 ? "left" : "right");
            }
        }
        // The position advances even when decoding failed, so a damaged left image does not cost
        // the right one. With 100 bytes and a left image of 60, 100 - 4 - 60 = 36 remain for the
        // right.
        pData += nImage;
        nLength -= static_cast<int32_t>(nImage);
    }
}
