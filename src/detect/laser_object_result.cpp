/*
 * Collects referenced laser lines into one object and hands the object out as line records.
 * AddLaserResult decides from the heights of a line whether the object is open, and
 * GetLaserLineList answers only while it is closed. The records carry the point pointers the held
 * lines returned, so a caller must finish with them before the next AddLaserResult or Reset.
 */
#include "detect/laser_object_result.h"

#include <cstring>

#include "detect/detect_laser_result.h"
#include "detect/laser_result_list.h"
#include "qxld/qxld_points.h"

CQxDetectLaserObjectResult::~CQxDetectLaserObjectResult() { ReleaseLaserResultList(&m_listLaserResult); }

void CQxDetectLaserObjectResult::Reset()
{
    ReleaseLaserResultList(&m_listLaserResult);
    m_vecLineInfo.clear();
    m_nTimeStamp = 0;
    m_bResultFlag = false;
    m_bObjectInProgress = false;
}

void CQxDetectLaserObjectResult::GetName(char* szName)
{
    if (szName != nullptr) {
        std::strncpy(szName, "LaserObject", 255);
        szName[255] = '\0';
    }
}

int CQxDetectLaserObjectResult::AddLaserResult(IQxDetectLaserResult* pILaserResult)
{
    // A null line, or one without points, discards even an open object.
    if (pILaserResult == nullptr) {
        Reset();
        return 0;
    }
    int32_t nCount = 0;
    const auto* pPoints =
        static_cast<const SQxLd3DPosition*>(pILaserResult->Get3DResult(keResultDataType_Position, &nCount));
    if (pPoints == nullptr || nCount <= 0) {
        Reset();
        return 0;
    }
    if (!m_bObjectInProgress) {
        // Lines before an object, or a closed object nobody collected, are dropped.
        Reset();
    }
    bool bAbove = false;
    // The comparison is strict: a point exactly at the threshold does not open or continue an
    // object.
    for (int32_t i = 0; i < nCount && !bAbove; ++i) {
        bAbove = pPoints[i].dZ > m_dObjectThreshold;
    }
    m_bObjectInProgress = bAbove;
    m_vecLineInfo.clear();
    // At the limit a line is no longer kept, but its heights have already updated the state, so a
    // long object can still close.
    if (m_listLaserResult.size() < kLaserObjectMaxLines) {
        pILaserResult->AddRef();
        m_listLaserResult.push_back(pILaserResult);
    }
    return 0;
}

const SQxLaserLineInfo* CQxDetectLaserObjectResult::GetLaserLineList(int32_t* pnCount)
{
    if (pnCount != nullptr) {
        *pnCount = 0;
    }
    // Three lines above and the closing one make 4 and give nothing; four above and the closing
    // one make 5 and are handed out.
    if (m_listLaserResult.empty() || m_bObjectInProgress || m_listLaserResult.size() < kLaserObjectMinLines) {
        return nullptr;
    }
    m_vecLineInfo.clear();
    m_vecLineInfo.reserve(m_listLaserResult.size());
    for (IQxDetectLaserResult* pILine : m_listLaserResult) {
        int32_t nPoints = 0;
        const auto* pPoints =
            static_cast<const SQxLd3DPosition*>(pILine->Get3DResult(keResultDataType_Position, &nPoints));
        m_vecLineInfo.push_back({pPoints, nPoints, pILine->GetTimeStamp()});
    }
    if (pnCount != nullptr) {
        *pnCount = static_cast<int32_t>(m_vecLineInfo.size());
    }
    return m_vecLineInfo.data();
}
