/*
 * Drives a head without its caller knowing the kind: each operation narrows the device pointer to
 * the Dalbox or the Trellon interface, forwards one call and passes back its answer. A device of
 * another kind, or a null one, falls through to the last return, which is a refusal for settings
 * and detection and a harmless value for stopping and waiting. No state is kept here, so the order
 * of calls is up to the caller and the device. Box thresholds are the exception to plain
 * forwarding: they travel as numbered commands, and the reply is checked for length before it is
 * read.
 */
#include "fusion/mul_dev_head_ops.h"

#include <cstring>

#include "head/chain/dalbox_device.h"
#include "head/chain/trellon_device.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/device.h"
#include "kernel/log.h"
#include "qxld/qxld_errors.h"

namespace QxMulDevHead {

namespace {

// Command 87 carries the new threshold as a 4-byte payload; 88 goes out without a payload and is
// answered with a notify record.
constexpr int32_t kDalboxSetThres = 87;
constexpr int32_t kDalboxGetThres = 88;

// The kind is tested before the cast, so an object is used as a box only if it both reports kind 1
// and implements the interface. Null in every other case, a null device included, which lets
// callers skip their own null check.
IQxDalboxDevice* Dalbox(IQxDevice* p)
{
    return p != nullptr && p->GetDeviceType() == 1 ? dynamic_cast<IQxDalboxDevice*>(p) : nullptr;
}

IQxTrellonDevice* Trellon(IQxDevice* p)
{
    if (p == nullptr) {
        return nullptr;
    }
    // Kinds 2 and 4 share one interface; kind 3, for example, gives null. A device reports one
    // kind, so callers may try Dalbox and Trellon in either order.
    const int nKind = p->GetDeviceType();
    return nKind == 2 || nKind == 4 ? dynamic_cast<IQxTrellonDevice*>(p) : nullptr;
}

}  // namespace

bool IsCapturing(IQxDevice* pIDevice)
{
    if (IQxDalboxDevice* pIBox = Dalbox(pIDevice)) {
        return pIBox->IsCapturing();
    }
    IQxTrellonDevice* pIHead = Trellon(pIDevice);
    return pIHead != nullptr && pIHead->IsCapturing();
}

bool GetTransPicMode(IQxDevice* pIDevice, uint8_t* pnMode)
{
    // A box's mode number is passed on as it is, while a Trellon head only knows on and off,
    // reported as 1 and 0. On false *pnMode is left untouched.
    if (IQxDalboxDevice* pIBox = Dalbox(pIDevice)) {
        *pnMode = pIBox->GetTransPicMode(0);
        return true;
    }
    if (IQxTrellonDevice* pIHead = Trellon(pIDevice)) {
        *pnMode = pIHead->IsEnableTransPicMode() ? 1 : 0;
        return true;
    }
    return false;
}

int SetTransPicMode(IQxDevice* pIDevice, uint8_t nMode)
{
    if (IQxDalboxDevice* pIBox = Dalbox(pIDevice)) {
        return pIBox->SetTransPicMode(nMode);
    }
    if (IQxTrellonDevice* pIHead = Trellon(pIDevice)) {
        // Any nonzero mode means on here: mode 3 reaches a box as 3 but a Trellon head as true,
        // which GetTransPicMode can then show only as 1.
        return pIHead->EnableTransPicMode(nMode != 0);
    }
    return QXLD_E_NOT_SUPPORTED;
}

int WaitIdle(IQxDevice* pIDevice)
{
    if (IQxDalboxDevice* pIBox = Dalbox(pIDevice)) {
        return pIBox->WaitIdle();
    }
    if (IQxTrellonDevice* pIHead = Trellon(pIDevice)) {
        return pIHead->WaitStopSignal();
    }
    // StartStream starts no head of another kind, so there is nothing to wait for and this counts
    // as success.
    return 0;
}

int SetTriggerMode(IQxDevice* pIDevice, int32_t nMode)
{
    if (IQxDalboxDevice* pIBox = Dalbox(pIDevice)) {
        return pIBox->SetTriggerMode(nMode);
    }
    if (IQxTrellonDevice* pIHead = Trellon(pIDevice)) {
        return pIHead->SetTriggerMode(nMode);
    }
    return QXLD_E_NOT_SUPPORTED;
}

int StartStream(IQxDevice* pIDevice, IQxEyeDeviceDataCallBack* pICallBack, IQxSignal** ppISignal)
{
    if (IQxDalboxDevice* pIBox = Dalbox(pIDevice)) {
        return pIBox->StartBlockCapture(pICallBack, ppISignal);
    }
    if (IQxTrellonDevice* pIHead = Trellon(pIDevice)) {
        return pIHead->StartCapture(0, pICallBack, ppISignal);
    }
    return kNotStarted;
}

int StopStream(IQxDevice* pIDevice)
{
    if (IQxDalboxDevice* pIBox = Dalbox(pIDevice)) {
        return pIBox->StopBlockCapture();
    }
    if (IQxTrellonDevice* pIHead = Trellon(pIDevice)) {
        return pIHead->StopCapture();
    }
    return 0;
}

void DetachReceiver(IQxDevice* pIDevice, IQxEyeDeviceDataCallBack* pICallBack)
{
    // This test goes by class, not by reported kind, and comes first because such a head can drop
    // its receiver without being stopped. The cast of a null device gives null, so null falls
    // through here and below.
    if (auto* pIXilinx = dynamic_cast<CQxXilinxTrellonDevice*>(pIDevice)) {
        pIXilinx->ClearDataCallBack(pICallBack);
        return;
    }
    // An idle box is left alone: no stop call and no warning.
    if (IQxDalboxDevice* pIBox = Dalbox(pIDevice); pIBox != nullptr && pIBox->IsCapturing()) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxMultiEyeSourceData: stopping a box whose receiver goes");
        pIBox->StopBlockCapture();
    }
}

int DetectBlock(IQxDevice* pIDevice, IQxTrellonResultBlock** ppIBlock)
{
    if (IQxDalboxDevice* pIBox = Dalbox(pIDevice)) {
        return pIBox->DetectBlock(ppIBlock);
    }
    if (IQxTrellonDevice* pIHead = Trellon(pIDevice)) {
        return pIHead->Detect(ppIBlock);
    }
    return QXLD_E_NOT_SUPPORTED;
}

int SetThres(IQxDevice* pIDevice, uint32_t nThres)
{
    if (IQxDalboxDevice* pIBox = Dalbox(pIDevice)) {
        const int32_t nValue = static_cast<int32_t>(nThres);
        return pIBox->SendCommand(kDalboxSetThres, &nValue, sizeof(nValue), true, -1);
    }
    if (IQxTrellonDevice* pIHead = Trellon(pIDevice)) {
        return pIHead->SetLinePDMinGap(static_cast<int32_t>(nThres));
    }
    return QXLD_E_NOT_SUPPORTED;
}

int QueryWholeReply(IQxDalboxDevice* pIBox, int32_t nCommand, SQxDalboxNotifyData* pReply)
{
    // Starting from 0 makes a query that succeeds without reporting a length fail the size check
    // below, instead of passing off an unfilled record as a reply.
    uint32_t nReplied = 0;
    const int nResult = pIBox->QueryCommandReply(nCommand, nullptr, 0, pReply, &nReplied);
    if (nResult != 0) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxMultiEyeSourceData: query %d failed (%d)", nCommand, nResult);
        return nResult;
    }
    if (nReplied < sizeof(SQxDalboxNotifyData)) {
        QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "CQxMultiEyeSourceData: query %d answered %u of %u bytes",
                             nCommand, nReplied, static_cast<uint32_t>(sizeof(SQxDalboxNotifyData)));
        return QXLD_E_REG_LENGTH;
    }
    return 0;
}

int32_t GetThres(IQxDevice* pIDevice)
{
    if (IQxDalboxDevice* pIBox = Dalbox(pIDevice)) {
        SQxDalboxNotifyData sReply{};
        if (QueryWholeReply(pIBox, kDalboxGetThres, &sReply) != 0) {
            return 0;
        }
        int32_t nThres = 0;
        // The threshold is the first four bytes of the reply's data; memcpy reads them whatever
        // the alignment of the byte array.
        std::memcpy(&nThres, sReply.byData, sizeof(nThres));
        return nThres;
    }
    int32_t nThres = 0;
    // The value counts only when the head answers 0. As a failed read also gives 0, callers cannot
    // tell it from a threshold of 0.
    if (IQxTrellonDevice* pIHead = Trellon(pIDevice); pIHead != nullptr && pIHead->GetLinePDMinGap(&nThres) == 0) {
        return nThres;
    }
    return 0;
}

}  // namespace QxMulDevHead
