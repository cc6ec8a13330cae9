// The head operations a group of heads needs, one place for the branch on the head's kind:
// Dalbox boxes (kind 1) through the Dalbox interface, Trellon and Kestrin heads (kinds 2 and
// 4) through the Trellon interface; other heads are neither started nor stopped.
#pragma once

#include <cstdint>

class IQxDalboxDevice;
class IQxDevice;
class IQxEyeDeviceDataCallBack;
class IQxSignal;
class IQxTrellonResultBlock;
struct SQxDalboxNotifyData;

namespace QxMulDevHead {

// StartStream's answer for a head of a kind that is not started.
constexpr int kNotStarted = 1;

bool IsCapturing(IQxDevice* pIDevice);
// The picture-transfer mode; false when the kind has none to read.
bool GetTransPicMode(IQxDevice* pIDevice, uint8_t* pnMode);
int SetTransPicMode(IQxDevice* pIDevice, uint8_t nMode);
int WaitIdle(IQxDevice* pIDevice);
int SetTriggerMode(IQxDevice* pIDevice, int32_t nMode);
// ppISignal may be null. kNotStarted for a head of another kind.
int StartStream(IQxDevice* pIDevice, IQxEyeDeviceDataCallBack* pICallBack, IQxSignal** ppISignal);
// 0 for a head of another kind.
int StopStream(IQxDevice* pIDevice);
// Once this returns the head calls pICallBack no more, whether its stream stopped or not, so
// its owner may free it: a Trellon head forgets it after the delivery in progress; a Dalbox box,
// which cannot, is stopped if it still streams. Never from inside that callback.
void DetachReceiver(IQxDevice* pIDevice, IQxEyeDeviceDataCallBack* pICallBack);
// One single detection as a result block with a reference.
int DetectBlock(IQxDevice* pIDevice, IQxTrellonResultBlock** ppIBlock);
int SetThres(IQxDevice* pIDevice, uint32_t nThres);
// A box query whose reply must fill the whole record: a shorter reply is a failed query
// (QXLD_E_REG_LENGTH, logged).
int QueryWholeReply(IQxDalboxDevice* pIBox, int32_t nCommand, SQxDalboxNotifyData* pReply);
// The threshold; 0 when it cannot be read.
int32_t GetThres(IQxDevice* pIDevice);

}  // namespace QxMulDevHead
