// Entry points of the fake sibling device libraries, under the names and types the SDK looks
// up (sdk/sibling_libraries.h), and the hooks tests reach with dlsym. The libraries define
// what is declared here, so a type that drifts fails to build; tests cast dlsym results to
// decltype(&Name).
//
// To reach the instance the SDK loaded, dlopen the same path (the SDK opens
// $QXLD_SIBLING_DIR/lib<Name>.so with RTLD_LOCAL); dlopen hands back the same library.
#pragma once

#include <cstdint>

class IQxDalboxEnumrator;
class IQxDevice;
class IQxEthernetEyeConfig;
class IQxEyeDeviceEnumrator;
class IQxRandomMemBlockPool;
class IQxSurfacePool;
struct SQxLdEyeDeviceInfoEx;

#define QX_FAKE_EXPORT __attribute__((visibility("default")))

extern "C" {

// libQxDalboxDevice.so ---------------------------------------------------------------------
// A device over a copy of the 736-byte record; false for a null argument or a kind other
// than 1. The pools are not used.
QX_FAKE_EXPORT bool QxCreateDalboxDevice(
    const void* pRecord736, IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool,
    IQxDevice** ppIDevice);
// Records its arguments; answers the value set with QxFakeSetResetResult (0 at first).
QX_FAKE_EXPORT int QxResetDalboxDevice(
    void* pHost, IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool);
// Records the pointer; 0.
QX_FAKE_EXPORT int QxTestLaserData(void* pData);
// A finder listing, after its research, boxes "Dalbox-A" (127.31.0.1) and "Dalbox-B"
// (127.31.0.2), kind 1.
QX_FAKE_EXPORT bool QxCreateDalboxEnumrator(IQxDalboxEnumrator** ppIFinder);

// Hooks of the Dalbox library only.
// Number of QxResetDalboxDevice calls; the last call's arguments into the non-null pointers.
QX_FAKE_EXPORT int QxFakeLastReset(void** ppHost, void** ppSurfacePool, void** ppMemPool);
QX_FAKE_EXPORT void QxFakeSetResetResult(int nResult);
// The last laser-accelerator switch a Dalbox box was given: 1 on, 0 off, -1 none yet.
QX_FAKE_EXPORT int QxFakeDalboxLaserAccelerator();
// Number of QxTestLaserData calls; the last pointer into *ppData when not null.
QX_FAKE_EXPORT int QxFakeLastTestLaserData(void** ppData);
// Number of Detect calls of a Dalbox device (-1 for another object); the last parameter
// bytes into pOut (at most nCapacity) and their size into *pnSize when not null.
QX_FAKE_EXPORT int QxFakeLastDalboxDetect(
    IQxDevice* pIDevice, void* pOut, uint32_t nCapacity, uint32_t* pnSize);
// From now on the device's Detect and result stream hand out laser results decoded from
// packets of the scene of fake_laser_packet.h (header form nHeader 0 none, 1 four bytes, 2
// twelve bytes; nPoints points; both images when bImages), made through the detect factory
// with a pinhole Q matrix (focal 1000, centre (8, 4), disparity 100000 / z). nHeader -1
// returns to plain indexed results. 0, or -1 for an object that is no Dalbox device.
QX_FAKE_EXPORT int QxFakeSetDalboxLaserPackets(IQxDevice* pIDevice, int nHeader, int nPoints, int bImages);
// The numbered commands a Dalbox device received (SendCommand), oldest first: returns their
// number (-1 for an object that is no Dalbox device) and writes command nIndex's number, its
// payload (at most nCapacity bytes), payload length, wait flag and time-out into the non-null
// pointers.
QX_FAKE_EXPORT int QxFakeDalboxCommand(IQxDevice* pIDevice, int nIndex, int32_t* pnCommand, void* pPayload,
                                       uint32_t nCapacity, uint32_t* pnLength, int* pbWait, int32_t* pnTimeOut);
// What the device answers to nCommand from now on (0 at first: accepted); -1 for another object.
QX_FAKE_EXPORT int QxFakeSetDalboxCommandAnswer(IQxDevice* pIDevice, int32_t nCommand, int nAnswer);
// Forgets the received commands; -1 for another object.
QX_FAKE_EXPORT int QxFakeClearDalboxCommands(IQxDevice* pIDevice);

// Block stream of a box in a group of heads (StartBlockCapture): later starts answer nStart,
// the next nStopFailures stops answer nStop (then 0), DetectBlock answers nDetect (0: a block
// of frame index 0). -1 for an object that is no Dalbox device.
QX_FAKE_EXPORT int QxFakeSetDalboxBlockAnswers(IQxDevice* pIDevice, int nStart, int nStop, int nStopFailures, int nDetect);
// One block of frame index nIndex (three points along Y; bNoLaser: a data block that is no
// laser frame) to the stream's callback, on the caller's thread: 0, 1 when the box does not
// stream, -1 for another object.
QX_FAKE_EXPORT int QxFakeDalboxDeliverBlock(IQxDevice* pIDevice, uint64_t nIndex, int bNoLaser);
// Raises the finish signal of the last start that asked for one: 0, 1 when none is held.
QX_FAKE_EXPORT int QxFakeDalboxRaiseFinish(IQxDevice* pIDevice);
// From now on the device's Detect and result stream hand out results of the scenes of
// fake_dalbox_packets.h, decoded from their packets by the box's detect factory: nKind 12
// circle results, 18 infrared-mark results, with both images when bImages; 0 returns to the
// results above. 0, or -1 for an object that is no Dalbox device (as for every hook below).
QX_FAKE_EXPORT int QxFakeSetDalboxDetection(IQxDevice* pIDevice, int nKind, int bImages);
// What later SwitchDetectMode calls answer (0 at first).
QX_FAKE_EXPORT int QxFakeSetDalboxSwitchAnswer(IQxDevice* pIDevice, int nAnswer);
// A refused command (QxFakeSetDalboxCommandAnswer) keeps nothing and sends no reply; the
// answer also holds for query 133.
// The bytes the box replies to request 131 (its template list) or 135 (the third parameter).
// By default: the list {version 1, 2 templates: type 3 radius 20 deviation 4; type 4 radii
// 10, 25 deviations 3, 3} and the floats 1.5, 2.5, 3.5; command 134 sets what 135 answers and
// command 132 what query 133 answers. Replies go to the device callback on a thread of the
// box; the request returns after the reply was handed over.
QX_FAKE_EXPORT int QxFakeSetDalboxReply(IQxDevice* pIDevice, int32_t nCommand, const void* pData, uint32_t nLength);
// From now on each send of nSent (0..255) also hands the box's reply nReply (as above) to the
// device callback on the sending thread before the send returns, as a library that delivers
// pending replies there does; nReply 0 ends it. -1 for a command out of range.
QX_FAKE_EXPORT int QxFakeSetDalboxReplyOnSend(IQxDevice* pIDevice, int32_t nSent, int32_t nReply);
// Number of SendCommand calls of nCommand, refused ones too (SwitchDetectMode of mode m:
// 1000 + m); the last
// payload into pOut (at most nCapacity bytes) and its size into *pnSize when not null.
QX_FAKE_EXPORT int QxFakeDalboxPayload(IQxDevice* pIDevice, int32_t nCommand, void* pOut, uint32_t nCapacity,
                                       uint32_t* pnSize);
// Replies handed to a device callback so far.
QX_FAKE_EXPORT int QxFakeDalboxCallBackCalls(IQxDevice* pIDevice);
// A box that detects by itself (3D model objects, gangue, counting). The named operation
// ("SwitchDetectMode<mode>", "SendCommand<n>", "QueryCommand<n>", "ConfigDetectDistance",
// "ConfigDetectThres", "ConfigDetectMinEdges", "SetDetectObject", "ReadCounterResult")
// answers nCode from now on (0: accepted again). 0, or -1 for another object.
QX_FAKE_EXPORT int QxFakeSetDalboxRefusal(IQxDevice* pIDevice, const char* szOp, int nCode);
// The data bytes of the last command or query nCommand into pOut (at most nCapacity); their
// number, or -1 when none came (or for another object).
QX_FAKE_EXPORT int QxFakeLastDalboxCommand(IQxDevice* pIDevice, int32_t nCommand, void* pOut, uint32_t nCapacity);
// From now on Detect and the result stream hand out 3D model results of the scene of
// fake_shape_packet.h with nObjects objects (frame index k: time stamp k x 1000); -1 returns
// to the results before.
QX_FAKE_EXPORT int QxFakeSetDalboxModelScene(IQxDevice* pIDevice, int nObjects);
// The box sends command nCommand with the bytes to its registered receiver, from a thread of
// its own, and this returns once it was taken: the receiver's answer, -2 without a receiver.
QX_FAKE_EXPORT int QxFakeDalboxPush(IQxDevice* pIDevice, int32_t nCommand, const void* pData, uint32_t nLength);
// What ReadCounterResult hands out: nRecords records (record i filled with the byte i + 1),
// the 56-byte block filled with 0x5A, an 8 x 4 image when bImage, the time stamp.
QX_FAKE_EXPORT int QxFakeSetDalboxCount(IQxDevice* pIDevice, int nRecords, int bImage, int32_t nTimeStamp);
// Queued results the result stream has not handed out yet.
QX_FAKE_EXPORT int QxFakeDalboxPendingResults(IQxDevice* pIDevice);
// The pool of result kind nKind in the box's detect factory (laser, circle, mark and 3D model
// results come from it): how many results it made and how many are free; 0, or -1 for
// another object or a kind without a pool.
QX_FAKE_EXPORT int QxFakeDalboxResultPool(IQxDevice* pIDevice, int nKind, int* pnElements, int* pnFree);
// What every box answers SetRobotCalibParam with from now on (0: it takes the matrix).
QX_FAKE_EXPORT void QxFakeSetDalboxRobotCalibRefusal(int nCode);

// libQxTrellonDevice.so --------------------------------------------------------------------
// A finder whose research lists, by the kind bits it is given: 0x2 the Trellon head
// "Trellon-A" (kind 2, 127.31.1.1), 0x4 the Corvane head "Corvane-A" (kind 3, flag 0x2000,
// 127.31.1.2), 0x8 the small Corvane head "Corvane-S" (kind 3, flag 0x1000, 127.31.1.3).
QX_FAKE_EXPORT bool QxCreateTrellonDeviceEnumrator(IQxEyeDeviceEnumrator** ppIFinder);
// A pass-through wrapper of the SDK's own object that records bind and unbind calls in the
// library's op log (fake_eth_config_wrapper.h); false for a null argument or after
// QxFakeSetDeclineEthernetEyeConfig(1).
QX_FAKE_EXPORT bool QxCreateTrellonEthernetEyeConfig(
    IQxEthernetEyeConfig* pIOwn, IQxEthernetEyeConfig** ppIConfig);
// A device over a copy of the 1084-byte record; false for a null argument or a kind other
// than 2.
QX_FAKE_EXPORT bool QxCreateTrellonDevice(
    const SQxLdEyeDeviceInfoEx* pInfo, IQxSurfacePool* pISurfacePool,
    IQxRandomMemBlockPool* pIMemPool, IQxDevice** ppIDevice);
QX_FAKE_EXPORT void QxConfigTrellonLogLevel(int nLevel);

// Hooks of the Trellon library only.
// Number of QxConfigTrellonLogLevel calls; the last level into *pnLevel when not null.
QX_FAKE_EXPORT int QxFakeLastLogLevel(int* pnLevel);
// Number of QxCreateTrellonEthernetEyeConfig calls; the last object given into *ppIOwn.
// The finder records every UpdateDeviceInfo call as op "UpdateDeviceInfo", "<GUID>=<a.b.c.d>".
QX_FAKE_EXPORT int QxFakeLastEthernetEyeConfig(void** ppIOwn);
QX_FAKE_EXPORT void QxFakeSetDeclineEthernetEyeConfig(int bDecline);

// libQxCorvaneDevice.so --------------------------------------------------------------------
// Devices of kind 3 over a copy of the 1084-byte record: QxCreateSmartDevice wants flag
// 0x2000 at byte 492, QxCreateSmallSmartDevice flag 0x1000; false otherwise or for a null
// argument. Their version texts are "corvane-fake" and "corvane-small-fake".
QX_FAKE_EXPORT bool QxCreateSmartDevice(
    const SQxLdEyeDeviceInfoEx* pInfo, IQxSurfacePool* pISurfacePool,
    IQxRandomMemBlockPool* pIMemPool, IQxDevice** ppIDevice);
QX_FAKE_EXPORT bool QxCreateSmallSmartDevice(
    const SQxLdEyeDeviceInfoEx* pInfo, IQxSurfacePool* pISurfacePool,
    IQxRandomMemBlockPool* pIMemPool, IQxDevice** ppIDevice);

// Hooks of the Corvane library only.
// The flag of the last device made: 0x2000 (QxCreateSmartDevice), 0x1000 (small), 0 none.
QX_FAKE_EXPORT uint32_t QxFakeLastCreatedModel(void);
// From now on the device's pairs are frames of the disc scene of fake_disc_scene.h
// (DefaultScene(nWidth, nHeight), frame index k as frame k, packed BGR), and it answers the
// scene's Q matrix and keeps detection ROIs (the scene's at first); a negative nHeight gives pairs without a right image.
// nWidth 0 returns to the grey 4 x 4 pairs. 0, or -1 for
// an object that is no Corvane device.
QX_FAKE_EXPORT int QxFakeSetDiscScene(IQxDevice* pIDevice, int nWidth, int nHeight);

// Hooks of the Corvane and Dalbox devices (fake_capture_script.h) ----------------------------
// Every library has them; each answers -1 for an object that is no Corvane or Dalbox device.
// Corvane devices pull by default: the SDK's loop fetches with GetImageFrame. In push mode
// the device's own thread hands pairs to the data callback until a successful stop returns.
QX_FAKE_EXPORT int QxFakeSetPushMode(IQxDevice* pIDevice, int bPush);
// nCount image pairs stamped with frame indices nFirstIndex and up (frame information
// {index, index x 1000} where the device hands one); each is due nIntervalMs after the
// previous one was due (the first after the capture start). Single GetImage calls take a due one, or fail.
QX_FAKE_EXPORT int QxFakeQueuePairs(IQxDevice* pIDevice, int nCount, int nIntervalMs, uint64_t nFirstIndex);
// Dalbox results with these frame indices, due at once.
QX_FAKE_EXPORT int QxFakeQueueResults(IQxDevice* pIDevice, const uint64_t* pIndices, int nCount);
// What later starts and stops answer (0 by default); a refused one changes nothing.
QX_FAKE_EXPORT int QxFakeSetCaptureAnswers(IQxDevice* pIDevice, int nStart, int nStop);
QX_FAKE_EXPORT int QxFakeSetCapturing(IQxDevice* pIDevice, int bCapturing);
// One pair to the data callback of the last start, now, on the caller's thread.
QX_FAKE_EXPORT int QxFakeDeliverPair(IQxDevice* pIDevice, uint64_t nIndex);
// Queued pairs not yet handed out.
QX_FAKE_EXPORT int QxFakePendingPairs(IQxDevice* pIDevice);
// Queued Dalbox results not yet fetched.
QX_FAKE_EXPORT int QxFakePendingResults(IQxDevice* pIDevice);
// Seven counts: starts, stops, starts made under the device lock, stops made under it, the
// detect type of the last start (-1 for image streams), Lock calls, Unlock calls.
QX_FAKE_EXPORT int QxFakeCaptureCounts(IQxDevice* pIDevice, int* pnCounts7);

// Hooks of every fake library, each about its own objects -----------------------------------
// Number of Open calls on the library's devices; the last SQxDeviceOpenParam (20 bytes) into
// pOut20Bytes when not null and at least one Open came.
QX_FAKE_EXPORT int QxFakeLastOpenParam(void* pOut20Bytes);
QX_FAKE_EXPORT int QxFakeCloseCount(void);
QX_FAKE_EXPORT int QxFakeReconnectCount(void);
// Number of finder researches; the last one's kind bits into *pnFlags (0 for the Dalbox
// finder, whose research takes none).
QX_FAKE_EXPORT int QxFakeResearchCount(uint32_t* pnFlags);
// Objects of the library alive now: a leaked or over-released reference shows here.
QX_FAKE_EXPORT int QxFakeLiveDevices(void);
QX_FAKE_EXPORT int QxFakeLiveFinders(void);
// ReadCustomData calls of kinds 1 to 3 on the library's devices.
QX_FAKE_EXPORT int QxFakeCustomDataReads(void);
// Every live device of the library reports nStatus to the status notifier it was given;
// answers how many had one.
QX_FAKE_EXPORT int QxFakeRaiseStatus(int nStatus);
// Forgets what was recorded (counts, last arguments, set answers, the operation log of
// fake_op_log.h); live counts stay.
QX_FAKE_EXPORT void QxFakeReset(void);

// From now on query nCommand of a Dalbox device replies only its first nLength bytes (-1: the
// whole record again); 0, or -1 for an object that is no Dalbox device.
QX_FAKE_EXPORT int QxFakeSetDalboxReplyLength(IQxDevice* pIDevice, int32_t nCommand, int32_t nLength);

// References the SDK still holds to the last image ReadCounterResult handed out: -1 when none
// was, -2 for an object that is no Dalbox device.
QX_FAKE_EXPORT int QxFakeDalboxCountImageRefs(IQxDevice* pIDevice);

}  // extern "C"
