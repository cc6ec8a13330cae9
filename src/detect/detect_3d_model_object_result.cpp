/*
 * Turns one packet into lists of objects, line records and an image, which the getters then lend
 * out. Parsing runs one bounds-checked cursor through the sections in order, so each helper must
 * consume exactly its own bytes or everything after it is misread. 3D entries create the objects,
 * and 2D entries then fill the same objects by position. Pointers from the getters stay valid
 * until the next Reset or ParseData.
 */
#include "detect/detect_3d_model_object_result.h"

#include <cstring>

#include "detect/packet_reader.h"
#include "detect/shape_records.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "kernel/surface.h"
#include "qxld/qxld_errors.h"

namespace {

// Reads of one packet; each answers false when the packet has fewer bytes than it needs.
class CModelPacket {
public:
    CModelPacket(const uint8_t* pData, uint32_t nLength) : m_oReader(pData, nLength) {}

    // Hands out the cursor itself, not a copy, so single words read through it and blocks taken by
    // the helpers advance the same position.
    CQxPacketReader& Reader() { return m_oReader; }

    // A count of records of nSize bytes that must lie in the packet.
    bool Count(int32_t* pnCount, uint32_t nSize)
    {
        // The product is formed in 64 bits: 536870912 records of 8 bytes would wrap to 0 in 32
        // bits and pass the check.
        return m_oReader.Read(pnCount) && *pnCount >= 0 &&
               static_cast<uint64_t>(*pnCount) * nSize <= m_oReader.Remaining();
    }
    // The counted records of nSize bytes in place, after their count; null when they do
    // not fit.
    const uint8_t* Block(int32_t* pnCount, uint32_t nSize)
    {
        return Count(pnCount, nSize) ? m_oReader.Take(static_cast<uint64_t>(*pnCount) * nSize) : nullptr;
    }
    // Reads 24 bytes without a check; the caller must have taken them from the reader first.
    static SQxLd3DPoint Point3D(const uint8_t* p)
    {
        return {QxPacketDouble(p), QxPacketDouble(p + 8), QxPacketDouble(p + 16)};
    }
    // Left and right image positions (x, y doubles each).
    static void PointPair(const uint8_t* p, SQxLd2DPoint* pLeft, SQxLd2DPoint* pRight)
    {
        *pLeft = {QxPixelFromReal(QxPacketDouble(p)), QxPixelFromReal(QxPacketDouble(p + 8))};
        *pRight = {QxPixelFromReal(QxPacketDouble(p + 16)), QxPixelFromReal(QxPacketDouble(p + 24))};
    }
    bool Edges(std::vector<uint64_t>* pvet)
    {
        int32_t nCount = 0;
        const uint8_t* p = Block(&nCount, 8);
        if (p == nullptr) {
            return false;
        }
        // The block is already known to lie in the packet, so a corrupt count cannot cause a huge
        // allocation here.
        pvet->resize(static_cast<size_t>(nCount));
        for (size_t i = 0; i < pvet->size(); ++i) {
            (*pvet)[i] = QxPacketU64(p + 8 * i);
        }
        return true;
    }
    bool Panels(std::vector<std::vector<int32_t>>* pvet)
    {
        int32_t nPanels = 0;
        // Every panel holds at least its count word.
        if (!Count(&nPanels, 4)) {
            return false;
        }
        // The check above bounds this resize: with 40 bytes left, at most 10 panels are accepted.
        pvet->resize(static_cast<size_t>(nPanels));
        for (std::vector<int32_t>& vetPanel : *pvet) {
            int32_t nValues = 0;
            // Each panel's count is checked against what the earlier panels left over, as the
            // first check covered only the count words.
            const uint8_t* p = Block(&nValues, 4);
            if (p == nullptr) {
                return false;
            }
            vetPanel.resize(static_cast<size_t>(nValues));
            for (size_t i = 0; i < vetPanel.size(); ++i) {
                vetPanel[i] = QxPacketI32(p + 4 * i);
            }
        }
        return true;
    }
    bool Object3D(SQx3DObject3DInfo* p)
    {
        int32_t nIgnored = 0;
        int32_t nGrab = 0;
        // 24 bytes is the smallest entry: two ignored words and the four counts of grab points,
        // points, edges and panels, with every list empty.
        if (m_oReader.Remaining() < 24 || !m_oReader.Read(&nIgnored) || !m_oReader.Read(&nIgnored) ||
            !Count(&nGrab, 24)) {
            return false;
        }
        if (nGrab > 0) {
            // All grab points are taken so that the cursor reaches the point count, though only
            // the first is decoded; 3 of them advance it by 72 bytes.
            p->sGrabPoint = Point3D(m_oReader.Take(static_cast<uint64_t>(nGrab) * 24));
        }
        int32_t nPoints = 0;
        const uint8_t* pPoints = Block(&nPoints, 24);
        if (pPoints == nullptr) {
            return false;
        }
        p->vetPoint.resize(static_cast<size_t>(nPoints));
        for (size_t i = 0; i < p->vetPoint.size(); ++i) {
            p->vetPoint[i] = Point3D(pPoints + 24 * i);
        }
        return Edges(&p->vetEdge) && Panels(&p->vetPanel);
    }
    bool Object2D(SQx3DModelInfo* p)
    {
        int32_t nIgnored = 0;
        int32_t nFlag = 0;
        if (!m_oReader.Read(&nIgnored) || !m_oReader.Read(&p->nID) || !m_oReader.Read(&nFlag)) {
            return false;
        }
        SQx3DObject2DInfo& s = p->s2DInfo;
        // Without the flag the 32 bytes are absent from the packet, so nothing may be skipped for
        // them.
        if (nFlag != 0) {
            const uint8_t* pGrab = m_oReader.Take(32);
            if (pGrab == nullptr) {
                return false;
            }
            PointPair(pGrab, &s.sLeftGrabPoint, &s.sRightGrabPoint);
        }
        int32_t nPoints = 0;
        const uint8_t* pPoints = Block(&nPoints, 32);
        if (pPoints == nullptr) {
            return false;
        }
        // One count sizes both lists, which keeps left and right positions paired by index.
        s.vetLeftPoint.resize(static_cast<size_t>(nPoints));
        s.vetRightPoint.resize(static_cast<size_t>(nPoints));
        for (size_t i = 0; i < s.vetLeftPoint.size(); ++i) {
            PointPair(pPoints + 32 * i, &s.vetLeftPoint[i], &s.vetRightPoint[i]);
        }
        return Edges(&s.vetEdge) && Panels(&s.vetPanel);
    }

private:
    CQxPacketReader m_oReader;
};

// Logs where the reader stands and answers the error code, so that a failed step can return it
// directly.
int Broken(const char* szWhere, uint32_t nPos, uint32_t nLength)
{
    QxLogUtils::PrintLog(QxLogUtils::keLogError, "3D model result: %s breaks off at byte %u of %u", szWhere, nPos,
                         nLength);
    return QXLD_E_INVALID_ARG;
}

}  // namespace

CQxDetect3DModelObjectResult::~CQxDetect3DModelObjectResult() { SafeRelease(&m_pISurface); }

// The time stamp and the result flag are left as they were; only parsed content goes.
void CQxDetect3DModelObjectResult::Reset()
{
    SafeRelease(&m_pISurface);
    m_vetDetect3DObjResult.clear();
    m_vet3DLineResult.clear();
    m_vet2DLineResult.clear();
}

bool CQxDetect3DModelObjectResult::GetLRSurface(IQxSurface** ppILeft, IQxSurface**)
{
    if (ppILeft == nullptr) {
        return false;
    }
    // The caller receives a reference of its own and must release it; the image then outlives a
    // Reset of this result.
    SafeAddRef(m_pISurface);
    *ppILeft = m_pISurface;
    return m_pISurface != nullptr;
}

void CQxDetect3DModelObjectResult::GetName(char* szName)
{
    if (szName != nullptr) {
        // Writes 9 bytes including the terminator; the caller's buffer must have room for them.
        std::strcpy(szName, "3DObject");
    }
}

const SQx3DModelInfo* CQxDetect3DModelObjectResult::_At(int32_t nIndex) const
{
    return nIndex >= 0 && static_cast<size_t>(nIndex) < m_vetDetect3DObjResult.size()
               ? &m_vetDetect3DObjResult[static_cast<size_t>(nIndex)]
               : nullptr;
}

int32_t CQxDetect3DModelObjectResult::GetResultID(int32_t nIndex)
{
    const SQx3DModelInfo* p = _At(nIndex);
    return p != nullptr ? p->nID : -1;
}

const SQx3DObject3DInfo* CQxDetect3DModelObjectResult::Get3DResult(int32_t nIndex)
{
    const SQx3DModelInfo* p = _At(nIndex);
    return p != nullptr ? &p->s3DInfo : nullptr;
}

const SQx3DObject2DInfo* CQxDetect3DModelObjectResult::Get2DResult(int32_t nIndex)
{
    const SQx3DModelInfo* p = _At(nIndex);
    return p != nullptr ? &p->s2DInfo : nullptr;
}

const SQxLd3DLineResult* CQxDetect3DModelObjectResult::GetLine3DResult(int32_t* pnCount)
{
    if (pnCount != nullptr) {
        *pnCount = static_cast<int32_t>(m_vet3DLineResult.size());
    }
    // An empty vector's data pointer need not be null, hence the explicit test.
    return m_vet3DLineResult.empty() ? nullptr : m_vet3DLineResult.data();
}

const SQxLd2DLineResult* CQxDetect3DModelObjectResult::GetLine2DResult(int32_t* pnCount)
{
    if (pnCount != nullptr) {
        *pnCount = static_cast<int32_t>(m_vet2DLineResult.size());
    }
    return m_vet2DLineResult.empty() ? nullptr : m_vet2DLineResult.data();
}

int CQxDetect3DModelObjectResult::ParseData(const void* pData, int32_t nLength, IQxSurfacePool* pIPool)
{
    if (pData == nullptr || nLength <= 0) {
        return QXLD_E_INVALID_ARG;
    }
    // Needed before parsing, because objects are appended and would otherwise follow those of the
    // previous packet.
    Reset();
    return _Parse(static_cast<const uint8_t*>(pData), static_cast<uint32_t>(nLength), pIPool);
}

int CQxDetect3DModelObjectResult::_Parse(const uint8_t* pData, uint32_t nLength, IQxSurfacePool* pIPool)
{
    CModelPacket oPacket(pData, nLength);
    CQxPacketReader& r = oPacket.Reader();
    int32_t nHeader[5] = {};
    for (int32_t& n : nHeader) {
        if (!r.Read(&n)) {
            return Broken("the header", r.Pos(), nLength);
        }
    }
    // The object count is not checked beforehand: a negative one reads no objects, and one too
    // large ends at the first entry that does not fit.
    for (int32_t i = 0; i < nHeader[4]; ++i) {
        SQx3DModelInfo sObject;
        if (!oPacket.Object3D(&sObject.s3DInfo)) {
            return Broken("an object's 3D entry", r.Pos(), nLength);
        }
        // Added only once its 3D entry is complete, so a broken entry never shows up in the list.
        m_vetDetect3DObjResult.push_back(std::move(sObject));
    }
    int32_t n2DCount = 0;
    if (!r.Read(&n2DCount) || n2DCount < 0) {
        return Broken("the 2D count", r.Pos(), nLength);
    }
    for (int32_t k = 0; k < n2DCount; ++k) {
        // The k-th 2D entry belongs to the k-th object. With 5 entries for 3 objects, the first
        // three are decoded and the fourth ends the parse.
        if (static_cast<size_t>(k) >= m_vetDetect3DObjResult.size()) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "3D model result: %d 2D entries for %zu objects", n2DCount,
                                 m_vetDetect3DObjResult.size());
            return QXLD_E_INVALID_ARG;
        }
        // Decodes straight into the stored object, so a break inside the entry leaves the parts
        // already read in place.
        if (!oPacket.Object2D(&m_vetDetect3DObjResult[static_cast<size_t>(k)])) {
            return Broken("an object's 2D entry", r.Pos(), nLength);
        }
    }
    // The line section (none when H3 lies beyond the packet): its count word is consumed
    // whenever the section has a length, so the image after an empty section starts after it.
    const int64_t nLineLength = static_cast<int64_t>(nLength) - nHeader[3];
    // The length only tells whether the section exists; its size comes from the line count. A
    // 100-byte packet with H3 of 120 gives -20 and no section, while 80 gives 20 and the count is
    // read.
    if (nLineLength > 0) {
        int32_t nLines = 0;
        if (!r.Read(&nLines)) {
            return Broken("the line count", r.Pos(), nLength);
        }
        if (nLines > 0) {
            const uint8_t* pLines = r.Take(static_cast<uint64_t>(nLines) * kQxLineRecordSize);
            if (pLines == nullptr) {
                return Broken("the line section", r.Pos(), nLength);
            }
            // Each record fills the same index in both lists, so the 2D and 3D line counts are
            // equal.
            m_vet3DLineResult.resize(static_cast<size_t>(nLines));
            m_vet2DLineResult.resize(static_cast<size_t>(nLines));
            for (size_t i = 0; i < m_vet3DLineResult.size(); ++i) {
                QxDecodeLineRecord(pLines + i * kQxLineRecordSize, &m_vet2DLineResult[i], &m_vet3DLineResult[i]);
            }
        }
    }
    // The image takes whatever the cursor has not consumed. The answer is 0 even when no surface
    // results; GetLRSurface tells whether there is one.
    QxDecodePacketImage(pData + r.Pos(), r.Remaining(), pIPool, &m_pISurface);
    return 0;
}
