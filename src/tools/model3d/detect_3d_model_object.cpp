/*
 * Switches one Dalbox head to 3D model object detection, passes settings straight to it and hands
 * its results to the sink. The tool core holds the device and does the detecting; results from the
 * capture callback arrive in OnToolData, which gives them to the core for delivery. Init has to
 * succeed before the tool is used, and the factory releases the tool when it fails.
 */
#include "tools/model3d/detect_3d_model_object.h"

#include <new>

#include "head/chain/dalbox_device.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

CQxDetect3DModelObject::~CQxDetect3DModelObject()
{
    // The callback was built with pointers to this tool, and another holder may keep it alive
    // longer, so it is detached before the reference is dropped.
    if (m_pCallBack != nullptr) {
        m_pCallBack->Detach();
    }
    SafeRelease(&m_pCallBack);
}

bool CQxDetect3DModelObject::Init(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice)
{
    if (!m_oCore.Hold(pParam, pIDevice, "Do not Support This Device")) {
        return false;
    }
    // Created before the mode switch; if the switch fails, the destructor still detaches and
    // releases it.
    m_pCallBack = new CQx3DObjectDataCaptureCallback(this, this);
    IQxDalboxDevice* pIDalbox = m_oCore.Dalbox("CQxDetect3DModelObject::Init");
    const int nResult = pIDalbox != nullptr ? pIDalbox->SwitchDetectMode(keDetectType_3DObject, nullptr, 0)
                                            : QXLD_E_NOT_SUPPORTED;
    if (nResult != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "Switch 3D Model %d", nResult);
        return false;
    }
    return true;
}

int CQxDetect3DModelObject::GetAlgo(IQxEyeAlgo** ppIEyeAlgo)
{
    (void)ppIEyeAlgo;
    // ppIEyeAlgo is not written, so the caller's pointer keeps its old value.
    return QXLD_E_NO_ALGO;
}

int CQxDetect3DModelObject::ConfigDetectDistance(uint32_t nMin, uint32_t nMax)
{
    IQxDalboxDevice* p = m_oCore.Dalbox("ConfigDetectDistance");
    if (p == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    const int nResult = p->ConfigDetectDistance(nMin, nMax);
    // Stored once the head has accepted the range, so GetDetectDistance answers with the last
    // accepted pair, or 0 and 0 before the first, without asking the head.
    if (nResult == 0) {
        // Kept as the head's int32 words: a range above 2147483647 reads back negative.
        m_nMinDistance = static_cast<int32_t>(nMin);
        m_nMaxDistance = static_cast<int32_t>(nMax);
    }
    return nResult;
}

void CQxDetect3DModelObject::GetDetectDistance(int32_t* pnMin, int32_t* pnMax)
{
    if (pnMin != nullptr) {
        *pnMin = m_nMinDistance;
    }
    if (pnMax != nullptr) {
        *pnMax = m_nMaxDistance;
    }
}

int CQxDetect3DModelObject::ConfigDetectThres(double dThres1, double dThres2, double dThres3)
{
    IQxDalboxDevice* p = m_oCore.Dalbox("ConfigDetectThres");
    return p != nullptr ? p->ConfigDetectThres(dThres1, dThres2, dThres3) : QXLD_E_NOT_SUPPORTED;
}

int CQxDetect3DModelObject::ConfigDetectMinEdges(uint32_t nMinEdges)
{
    IQxDalboxDevice* p = m_oCore.Dalbox("ConfigDetectMinEdges");
    return p != nullptr ? p->ConfigDetectMinEdges(nMinEdges) : QXLD_E_NOT_SUPPORTED;
}

int CQxDetect3DModelObject::SetDetectObject(const void* pData, uint32_t nLength)
{
    IQxDalboxDevice* p = m_oCore.Dalbox("SetDetectObject");
    return p != nullptr ? p->SetDetectObject(pData, nLength) : QXLD_E_NOT_SUPPORTED;
}

void CQxDetect3DModelObject::OnToolData(IQxUnknown*, IQxDetectResult* pIResult)
{
    m_oCore.Deliver(pIResult);
}

bool QxCreateDetect3DModelObject(const SQxDetectCreateParam* pParam, IQxDevice* pIDevice, IQxDetect** ppIDetect)
{
    if (ppIDetect == nullptr) {
        return false;
    }
    // nothrow turns a failed allocation into null, so it shares the exit with a failed Init: false
    // and a null *ppIDetect.
    auto* pTool = new (std::nothrow) CQxDetect3DModelObject();
    if (pTool == nullptr || !pTool->Init(pParam, pIDevice)) {
        SafeRelease(&pTool);
        *ppIDetect = nullptr;
        return false;
    }
    *ppIDetect = pTool;
    return true;
}
