/*
 * Turns a head packet into paired 3D and 2D circle records and keeps the two images that follow
 * them. ParseData clears the old frame, stores the Q matrix and walks the object list through a
 * bounded reader, while _ReadObject projects each point with that matrix as it reads. The records
 * hold raw pointers into the arrays of m_vetStore, so the record lists and the store must be
 * filled and cleared together. The getters lend the records, but GetLRSurface hands out counted
 * references.
 */
#include "detect/circle_result.h"

#include <cstring>

#include "detect/dalbox_packet.h"
#include "head/frames/coordinate_transforms.h"
#include "head/wire_bytes.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "qxld/qxld_errors.h"

namespace {

// 4 + 16 + 16 + 4 bytes: the least an object can take, when it has no circles, which lets
// ParseData bound the object count.
constexpr uint32_t kObjectHeadBytes = 40;  // id, two info blocks, circle count
// 4 + 3 * 12 + 4 bytes: the least a circle can take, when it has no points.
constexpr uint32_t kCircleHeadBytes = 44;  // value, three triples, point count
constexpr uint32_t kPointBytes = 24;       // the point and its extra triple

}  // namespace

// Reads little-endian values and keeps the bytes left honest.
class CQxDetectCircleResult::CQxReader : public QxWire::CQxWireReader {
public:
    using CQxWireReader::CQxWireReader;
    // On failure *p keeps its old value, so a caller's starting 0 survives a short packet.
    bool I32(int32_t* p)
    {
        uint32_t n = 0;
        if (!U32LE(&n)) {
            return false;
        }
        *p = static_cast<int32_t>(n);
        return true;
    }
    bool F32(float* p)
    {
        uint32_t n = 0;
        if (!U32LE(&n)) {
            return false;
        }
        // Copies the bit pattern; a cast of the pointer would break the aliasing rules, and a cast
        // of the value would convert the number.
        std::memcpy(p, &n, 4);
        return true;
    }
    bool Triple(SQxLd3DPointF* p) { return F32(&p->fX) && F32(&p->fY) && F32(&p->fZ); }
};

CQxDetectCircleResult::~CQxDetectCircleResult()
{
    SafeRelease(&m_pILeftSurface);
    SafeRelease(&m_pIRightSurface);
}

void CQxDetectCircleResult::Reset()
{
    SafeRelease(&m_pILeftSurface);
    SafeRelease(&m_pIRightSurface);
    m_nTimeStamp = 0;
    m_nFrameIndex = 0;
    m_bResultFlag = true;
    // The records go together with the store below, as their pointers lead into it.
    m_vet3DCircleObj.clear();
    m_vet2DCircleObj.clear();
    m_vetStore.clear();
    std::memset(m_dQMatrix, 0, sizeof(m_dQMatrix));
}

bool CQxDetectCircleResult::GetLRSurface(IQxSurface** ppILeft, IQxSurface** ppIRight)
{
    if (ppILeft == nullptr) {
        return false;
    }
    // The caller must release each image it gets; its own reference lets the image outlive a Reset
    // of this result.
    SafeAddRef(m_pILeftSurface);
    *ppILeft = m_pILeftSurface;
    if (ppIRight != nullptr) {
        SafeAddRef(m_pIRightSurface);
        *ppIRight = m_pIRightSurface;
    }
    return m_pILeftSurface != nullptr;
}

const SQxLd3DCircleObjectResult* CQxDetectCircleResult::Get3DResult(int32_t* pnCount)
{
    if (pnCount != nullptr) {
        *pnCount = static_cast<int32_t>(m_vet3DCircleObj.size());
    }
    return m_vet3DCircleObj.empty() ? nullptr : m_vet3DCircleObj.data();
}

const SQxLd2DCircleObjectResult* CQxDetectCircleResult::Get2DResult(int32_t* pnCount)
{
    if (pnCount != nullptr) {
        *pnCount = static_cast<int32_t>(m_vet2DCircleObj.size());
    }
    return m_vet2DCircleObj.empty() ? nullptr : m_vet2DCircleObj.data();
}

// Builds one object in local variables and appends it to the member lists only when it is whole,
// so a false return leaves the earlier objects untouched. m_dQMatrix must be set before the call.
bool CQxDetectCircleResult::_ReadObject(CQxReader& r)
{
    SQxLd3DCircleObjectResult s3{};
    int32_t nCircles = 0;
    // The sign is tested before the cast, and the product is taken in 64 bits: 100,000,000 circles
    // need 4,400,000,000 bytes, which would wrap in 32 bits and could pass.
    if (!r.I32(&s3.nID) || !r.Bytes(s3.sInfo1, 16) || !r.Bytes(s3.sInfo2, 16) || !r.I32(&nCircles) ||
        nCircles < 0 || static_cast<uint64_t>(nCircles) * kCircleHeadBytes > r.Left()) {
        return false;
    }
    SQxObjectStore store;
    const auto n = static_cast<size_t>(nCircles);
    // The outer arrays get their final size before the loop, so the references and pointers taken
    // inside it are not moved by later growth.
    store.vet3D.resize(n);
    store.vet2D.resize(n);
    store.vetPoints.resize(n);
    store.vetExtras.resize(n);
    store.vetLeft.resize(n);
    store.vetRight.resize(n);
    for (size_t c = 0; c < n; ++c) {
        SQxLd3DCircleResult& c3 = store.vet3D[c];
        SQxLd2DCircleResult& c2 = store.vet2D[c];
        uint32_t nPoints = 0;
        // Dividing the bytes left avoids an overflow: with 100 bytes left, 100 / 24 allows at most
        // 4 points. This must pass before the four point arrays are sized.
        if (!r.F32(&c3.fValue) || !r.Triple(&c3.sPoint) || !r.Triple(&c3.sExtra1) || !r.Triple(&c3.sExtra2) ||
            !r.U32LE(&nPoints) || nPoints > r.Left() / kPointBytes) {
            return false;
        }
        c2.dValue = c3.fValue;
        // The point is passed by the address of its first float, so fX, fY and fZ must stay
        // adjacent and in this order.
        StereoProject3DTo2D(m_dQMatrix, &c3.sPoint.fX, c2.sLeftPoint, c2.sRightPoint, 0);
        store.vetPoints[c].resize(nPoints);
        store.vetExtras[c].resize(nPoints);
        store.vetLeft[c].resize(nPoints);
        store.vetRight[c].resize(nPoints);
        for (uint32_t k = 0; k < nPoints; ++k) {
            SQxLd3DPointF& sPoint = store.vetPoints[c][k];
            if (!r.Triple(&sPoint) || !r.Triple(&store.vetExtras[c][k])) {
                return false;
            }
            StereoProject3DTo2D(m_dQMatrix, &sPoint.fX, store.vetLeft[c][k], store.vetRight[c][k], 0);
        }
        c3.nPointCount = c2.nPointCount = static_cast<int32_t>(nPoints);
        // Taken once the arrays have their final size; an empty list gets null, as in the getters.
        c3.pPointList = nPoints > 0 ? store.vetPoints[c].data() : nullptr;
        c3.pExtraList = nPoints > 0 ? store.vetExtras[c].data() : nullptr;
        c2.pLeftPointList = nPoints > 0 ? store.vetLeft[c].data() : nullptr;
        c2.pRightPointList = nPoints > 0 ? store.vetRight[c].data() : nullptr;
    }
    SQxLd2DCircleObjectResult s2{};
    s2.nID = s3.nID;
    std::memcpy(s2.sInfo1, s3.sInfo1, 16);
    std::memcpy(s2.sInfo2, s3.sInfo2, 16);
    s3.nCircleCount = s2.nCircleCount = nCircles;
    // Moving the store keeps the arrays where the records point.
    m_vetStore.push_back(std::move(store));
    // Read from the stored element, because the local store no longer owns the arrays after the
    // move.
    s3.pCircle = n > 0 ? m_vetStore.back().vet3D.data() : nullptr;
    s2.pCircle = n > 0 ? m_vetStore.back().vet2D.data() : nullptr;
    // Both lists grow by one here, so the same index names the same object in space and in the
    // images.
    m_vet3DCircleObj.push_back(s3);
    m_vet2DCircleObj.push_back(s2);
    return true;
}

int CQxDetectCircleResult::ParseData(const void* pData, uint32_t nLength, IQxSurfacePool* pIPool,
                                     const SQxDetectImageInfo& sLeftImageInfo,
                                     const SQxDetectImageInfo& sRightImageInfo, uint64_t nTimeStamp,
                                     uint64_t nFrameIndex, const SQxDetectFrameInfo& sFrameInfo)
{
    if (pData == nullptr || nLength == 0) {
        return QXLD_E_INVALID_ARG;
    }
    // Comes after the argument check, so a refused call keeps the previous frame, and before the
    // matrix copy, since Reset zeroes the matrix.
    Reset();
    std::memcpy(m_dQMatrix, sFrameInfo.dQMatrix, sizeof(m_dQMatrix));
    m_nTimeStamp = nTimeStamp;
    m_nFrameIndex = nFrameIndex;
    const auto* p = static_cast<const uint8_t*>(pData);
    // The header length comes off both the start and the size, so Left() counts only the list and
    // the images.
    const uint32_t nHeader = QxDalboxPacket::HeaderSize(p, nLength);
    CQxReader r(p + nHeader, nLength - nHeader);
    int32_t nObjects = 0;
    // The order matters: the count is used only if it was read and is not negative. With 1,000
    // bytes left at most 25 objects pass, which also bounds the reserve below.
    bool bWhole = r.I32(&nObjects) && nObjects >= 0 &&
                  static_cast<uint64_t>(nObjects) * kObjectHeadBytes <= r.Left();
    if (bWhole) {
        m_vetStore.reserve(static_cast<size_t>(nObjects));
        for (int32_t i = 0; i < nObjects && bWhole; ++i) {
            bWhole = _ReadObject(r);
        }
    }
    // After a cut list the start of the images is unknown, so they are not decoded.
    if (!bWhole) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError,
                             "CQxDetectCircleResult: frame %llu: %u-byte packet ends inside its list of %d objects; "
                             "%zu kept",
                             static_cast<unsigned long long>(nFrameIndex), nLength, nObjects, m_vet3DCircleObj.size());
        return QXLD_E_SHORT_PACKET;
    }
    // The reader now stands just behind the last object, so all that is left belongs to the
    // images.
    QxDalboxPacket::DecodeImages(r.Cur(), static_cast<uint32_t>(r.Left()), sLeftImageInfo, sRightImageInfo, pIPool,
                                 &m_pILeftSurface, &m_pIRightSurface, "CQxDetectCircleResult");
    return 0;
}
