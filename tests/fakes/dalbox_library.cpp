// libQxDalboxDevice.so: a fake of the Dalbox sibling library. Its finder lists two boxes held
// in memory; its device is the eye layer's defaults over IQxDalboxDevice plus the operations
// the SDK calls on a box, with image and result streams a test scripts (fake_capture_script.h).
#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <cstddef>
#include <cstring>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "fake_capture_script.h"
#include "fake_shape_packet.h"
#include "detect/detect_3d_model_object_result.h"
#include "kernel/surface.h"
#include "kernel/surface_pool.h"
#include "detect/detect_factory.h"
#include "fake_dalbox_packets.h"
#include "fake_dalbox_enumrator.h"
#include "fake_dalbox_network.h"
#include "fake_laser_packet.h"
#include "fake_detect_result.h"
#include "fake_result_block.h"
#include "fake_dalbox_identity.h"
#include "head/chain/eye_device_data_callback.h"
#include "head/frames/data_block.h"
#include "kernel/event.h"
#include "fake_device.h"
#include "fake_entries.h"
#include "fake_library_state.h"
#include "fake_op_log.h"
#include "fake_trigger_defaults.h"
#include "head/chain/dalbox_device.h"
#include "head/chain/eye_device_defaults.h"
#include "kernel/mem_block.h"
#include "kernel/safe.h"

namespace {

// The identity layer records the rename, ID, gap, debug code and log type.
using DalboxBase = TQxFakeDevice<TQxFakeDalboxIdentity<TQxFakeDalboxNetwork<TQxEyeDeviceDefaults<IQxDalboxDevice>>>>;

// What every box answers a robot matrix with (0: it takes it).
std::atomic<int> g_nRobotCalibRefusal{0};

// Plays a box from memory: settings are kept and logged, commands change a small state that
// queries read back, and images and results come from a capture script. Results pass through
// _MakeResult, which picks the kind a test selected last by priority and, except for plain ones,
// decodes a packet with the box's own factory. Separate mutexes guard the command log, the box
// state, the detection data, the receiver and the block stream. Methods usually finish with one
// lock before taking the next, which keeps the lock order simple.
class CQxFakeDalboxDevice final : public DalboxBase,
                                  public IQxDalboxDetectDevice,
                                  public IQxFakeScripted,
                                  public CQxFakeTriggerDefaults {
public:
    explicit CQxFakeDalboxDevice(const void* pRecord736)
        : DalboxBase(QXLD_DEVICE_DALBOX, pRecord736, kDalboxRecordSize, "dalbox-fake")
    {
        // The box library makes its pooled results through a detect factory of its own.
        CreateDetectFactory(m_factory.Out());
    }

    // Records the parameters; answers a result of frame index 0.
    int Detect(const void* pParam, uint32_t nParamSize, IQxDetectResult** ppIResult) override
    {
        {
            // The inner block frees the lock before _MakeResult, which takes the same
            // non-recursive mutex.
            std::lock_guard<std::mutex> guard(m_oDetectLock);
            ++m_nDetectCalls;
            const auto* p = static_cast<const uint8_t*>(pParam);
            // A null parameter gives an empty copy, while m_nDetectParamSize below still keeps the
            // size the caller stated.
            m_vetDetectParam.assign(p, p + (p != nullptr ? nParamSize : 0));
            m_nDetectParamSize = nParamSize;
        }
        // The call has been counted and its parameters kept by now, so a test can see it even
        // though it is refused.
        if (ppIResult == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        *ppIResult = _MakeResult(0);
        return *ppIResult != nullptr ? 0 : QXLD_E_FAILED;
    }

    // Laser packets of the fake scene for every later result (nHeader -1: plain results again).
    void SetLaserPackets(int nHeader, int nPoints, bool bImages)
    {
        {
            std::lock_guard<std::mutex> guard(m_oDetectLock);
            // The header number becomes an EQxFakePacketHeader in _MakeResult. It takes effect
            // only while no detection kind and no model scene is set, as both of those are tested
            // first.
            m_nPacketHeader = nHeader;
            m_nPacketPoints = nPoints;
            m_bPacketImages = bImages;
        }
        // The maker reads the settings anew for each result, so a later change also applies to
        // frames of a stream already running. It holds a plain pointer to this box, whose member
        // the script is.
        m_oScript.SetResultMaker([this](uint64_t nIndex) { return _MakeResult(nIndex); });
    }
    int StartImageCapture() override { return m_oScript.Start(nullptr, IsLocked(), -1); }
    int GetImagePair(IQxSurface** ppILeft, IQxSurface** ppIRight, int32_t nTimeOut) override
    {
        return m_oScript.NextPair(ppILeft, ppIRight, nullptr, nTimeOut, true);
    }
    int StopImageCapture() override { return m_oScript.Stop(IsLocked()); }
    // Image and result streams share one script; this start passes the detect type where
    // StartImageCapture passes -1.
    int StartResultCapture(int32_t eDetectType) override { return m_oScript.Start(nullptr, IsLocked(), eDetectType); }
    int GetDetectResult(IQxDetectResult** ppIResult, int32_t nTimeOut) override
    {
        return m_oScript.NextResult(ppIResult, nTimeOut);
    }
    int StopResultCapture() override { return m_oScript.Stop(IsLocked()); }
    // The block stream has its own flag, because it does not run through the capture script.
    bool IsCapturing() override { return m_oScript.IsCapturing() || m_bBlockStreaming.load(); }
    // The box keeps the accelerator switch; the hook below reads it.
    int EnableLaserAccelerator(bool bEnable) override;
    int EnableTransPicMode(bool bEnable) override
    {
        QxFakeRecordOp("EnableTransPicMode", bEnable ? "1" : "0");
        return 0;
    }
    // A single pair: the next queued one that is due, or none.
    int GetImage(IQxSurface** ppILeft, IQxSurface** ppIRight, int32_t) override
    {
        return m_oScript.NextPair(ppILeft, ppIRight, nullptr, 0, false);
    }

    CQxFakeCaptureScript& Script() override { return m_oScript; }
    int LockCalls() const override { return DalboxBase::LockCalls(); }
    int UnlockCalls() const override { return DalboxBase::UnlockCalls(); }

    // Camera settings: kept and recorded as the box keeps them.
    int ConfigEyeExpose(int32_t nCamera, int32_t nExpose) override
    {
        QxFakeRecordOp("ConfigEyeExpose", std::to_string(nCamera) + "," + std::to_string(nExpose));
        // One pair is kept, not one per camera: setting camera 1 after camera 0 replaces what
        // GetConfigEyeExpose returns.
        m_nExposeCamera = nCamera;
        m_nExpose = nExpose;
        return 0;
    }
    int GetConfigEyeExpose(int32_t* pnCamera, int32_t* pnExpose) override
    {
        // Both pointers are checked before either is written, so a refused call changes nothing.
        if (pnCamera == nullptr || pnExpose == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        *pnCamera = m_nExposeCamera;
        *pnExpose = m_nExpose;
        return 0;
    }
    int EnableDenoiseMode(bool bEnable) override
    {
        QxFakeRecordOp("EnableDenoiseMode", bEnable ? "1" : "0");
        m_bDenoise = bEnable;
        return 0;
    }
    bool IsEnableDenoiseMode() override { return m_bDenoise; }
    int SetCameraGain(int32_t nCamera, uint16_t nGain) override
    {
        QxFakeRecordOp("SetCameraGain", std::to_string(nCamera) + "," + std::to_string(nGain));
        return 0;
    }
    int SetFrameRate(uint16_t nFrameRate) override
    {
        QxFakeRecordOp("SetFrameRate", std::to_string(nFrameRate));
        m_nFrameRate = nFrameRate;
        return 0;
    }
    int GetFrameRate(uint16_t* pnFrameRate) override
    {
        if (pnFrameRate == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        *pnFrameRate = m_nFrameRate;
        return 0;
    }
    int ConfigImageQuality(int32_t nQuality) override
    {
        QxFakeRecordOp("ConfigImageQuality", std::to_string(nQuality));
        return 0;
    }
    // Commands keep what they set, as the box does: 87 the laser threshold (query 88); the
    // gangue settings 123 (24 bytes), 126 calibration, 46 the PLC address text, 128 the point
    // interval, 98 the belt speed, 147 the base-height filter, answered by queries 124, 125, 47,
    // 129, 99 and 148. Every command's last bytes are kept for QxFakeLastDalboxCommand.
    int SendCommand(int32_t nCommand, const void* pData, uint32_t nLength, bool bWait, int32_t nTimeOut) override
    {
        // The first four bytes are read as an integer for the log and the threshold; a shorter
        // payload counts as 0.
        int32_t nValue = 0;
        if (pData != nullptr && nLength >= 4) {
            std::memcpy(&nValue, pData, 4);
        }
        // Command 87 with the integer 30, waiting with a time-out of 500, is logged as
        // "87,30,4,1,500".
        QxFakeRecordOp("SendCommand", std::to_string(nCommand) + "," + std::to_string(nValue) + "," +
                                          std::to_string(nLength) + "," + (bWait ? "1" : "0") + "," +
                                          std::to_string(nTimeOut));
        const auto* p = static_cast<const uint8_t*>(pData);
        // A null pointer gives an empty payload whatever the length says; the log entry keeps the
        // stated length beside it.
        std::vector<uint8_t> bytes(p, p + (p != nullptr ? nLength : 0));
        _Log({ECommandOp::Send, nCommand, bytes, nLength, bWait, nTimeOut});
        {
            // The box lock covers the refusal test and the change of state, and is free again
            // before answers and replies are handled.
            std::lock_guard<std::mutex> guard(m_oBoxLock);
            // The refusal key is the operation name with the number attached, such as
            // "SendCommand87". A refusal returns before the box state changes and before a reply
            // is sent.
            const int nRefusal = _Refusal("SendCommand" + std::to_string(nCommand));
            if (nRefusal != 0) {
                return nRefusal;
            }
            if (nCommand == 87) {
                m_nThres = nValue;
            } else if (nCommand == 126) {
                // The payload does not matter here: receiving the command is enough for query 125
                // to answer 1.
                m_bCalibrated = true;
            } else if (nCommand == 46) {
                unsigned a = 0, b = 0, c = 0, d = 0;
                // The text ends at the first zero byte or at the end of the payload, so the sender
                // need not terminate it.
                const std::string strText(bytes.begin(), std::find(bytes.begin(), bytes.end(), uint8_t{0}));
                // Unless four numbers are read, the former address stays.
                if (std::sscanf(strText.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) == 4) {
                    m_byPLC = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                               static_cast<uint8_t>(d)};
                }
            } else {
                // The payload is stored under the sender's number; queries find it through the
                // table in QueryCommand.
                m_mapSettings[nCommand] = bytes;
            }
        }
        // Unlike a refusal, this scripted answer comes after the state has changed: with an answer
        // set for 87, the call fails but query 88 already returns the new threshold. Replies to
        // the command are left out.
        const int nAnswer = _CommandAnswer(nCommand);
        if (nAnswer != 0) {
            return nAnswer;
        }
        // The bytes are kept under the next number, where they are looked for later: what 132
        // sends is returned by query 133, and what 134 sends is the reply to command 135.
        if (nCommand == 132 || nCommand == 134) {
            std::lock_guard<std::mutex> guard(m_oDetectLock);
            m_mapKept[nCommand + 1].assign(static_cast<const uint8_t*>(pData),
                                           static_cast<const uint8_t*>(pData) + (pData != nullptr ? nLength : 0));
        }
        // These two are requests: their data comes through the receiver, not through this call,
        // and has been delivered when SendCommand returns.
        if (nCommand == 131 || nCommand == 135) {
            _Reply(nCommand);
        }
        // The table covers commands 0 to 255, and others have no scripted reply. The entry names
        // the reply's command number, which may differ from the one sent.
        if (nCommand >= 0 && static_cast<size_t>(nCommand) < m_nReplyOnSend.size()) {
            if (const int32_t nReply = m_nReplyOnSend[static_cast<size_t>(nCommand)].load(); nReply != 0) {
                _ReplyOnThisThread(nReply);
            }
        }
        return 0;
    }
    // The log's views. The sends since the last ClearCommands, oldest first: their number, and
    // send nIndex's fields into the non-null pointers.
    int Command(int nIndex, int32_t* pnCommand, void* pPayload, uint32_t nCapacity, uint32_t* pnLength, int* pbWait,
                int32_t* pnTimeOut)
    {
        std::lock_guard<std::mutex> guard(m_oCommandLock);
        // The pointers lead into the log itself, so they are good only while the lock keeps it
        // from growing.
        std::vector<const SCommand*> vetSends;
        for (size_t i = m_nFirstListed; i < m_vetCommands.size(); ++i) {
            if (m_vetCommands[i].eOp == ECommandOp::Send) {
                vetSends.push_back(&m_vetCommands[i]);
            }
        }
        // An index out of range leaves the outputs alone but still returns the count, so -1 can be
        // used just to ask how many sends there are.
        if (nIndex >= 0 && static_cast<size_t>(nIndex) < vetSends.size()) {
            const SCommand& c = *vetSends[static_cast<size_t>(nIndex)];
            if (pnCommand != nullptr) {
                *pnCommand = c.nCommand;
            }
            if (pPayload != nullptr && !c.vetPayload.empty()) {
                // A small buffer gets the first bytes; *pnLength still reports the length stated
                // by the sender.
                std::memcpy(pPayload, c.vetPayload.data(), std::min<size_t>(nCapacity, c.vetPayload.size()));
            }
            if (pnLength != nullptr) {
                *pnLength = c.nLength;
            }
            if (pbWait != nullptr) {
                *pbWait = c.bWait ? 1 : 0;
            }
            if (pnTimeOut != nullptr) {
                *pnTimeOut = c.nTimeOut;
            }
        }
        return static_cast<int>(vetSends.size());
    }
    // Sends and mode switches (1000 + mode) of nCommand: how many, and the last one's payload.
    int Payload(int32_t nCommand, void* pOut, uint32_t nCapacity, uint32_t* pnSize)
    {
        std::lock_guard<std::mutex> guard(m_oCommandLock);
        const SCommand* pLast = nullptr;
        // The whole log is searched, so ClearCommands has no effect here. A switch to mode 12 is
        // found under 1012.
        const int nCalls = _Matching(nCommand, ECommandOp::Send, ECommandOp::Switch, &pLast);
        if (pLast != nullptr && pOut != nullptr && !pLast->vetPayload.empty()) {
            std::memcpy(pOut, pLast->vetPayload.data(), std::min<size_t>(nCapacity, pLast->vetPayload.size()));
        }
        // Without a matching entry *pnSize is not written, and the returned 0 tells the caller so.
        if (pLast != nullptr && pnSize != nullptr) {
            *pnSize = static_cast<uint32_t>(pLast->vetPayload.size());
        }
        return nCalls;
    }
    // The data bytes of the last send or query of nCommand: their number, -1 when none came.
    int LastCommand(int32_t nCommand, void* pOut, uint32_t nCapacity)
    {
        std::lock_guard<std::mutex> guard(m_oCommandLock);
        const SCommand* pLast = nullptr;
        _Matching(nCommand, ECommandOp::Send, ECommandOp::Query, &pLast);
        if (pLast == nullptr) {
            return -1;
        }
        // The copy is cut to the buffer, but the return value is the full payload size. An entry
        // with an empty payload gives 0, which differs from the -1 for no entry.
        if (pOut != nullptr && !pLast->vetPayload.empty()) {
            std::memcpy(pOut, pLast->vetPayload.data(), std::min<size_t>(nCapacity, pLast->vetPayload.size()));
        }
        return static_cast<int>(pLast->vetPayload.size());
    }
    void SetCommandAnswer(int32_t nCommand, int nAnswer)
    {
        std::lock_guard<std::mutex> guard(m_oCommandLock);
        // An answer of 0 brings back normal behaviour, since it is also what a command without an
        // entry gets.
        m_mapAnswers[nCommand] = nAnswer;
    }
    // Hides the sends so far from Command; the other views keep them.
    void ClearCommands()
    {
        std::lock_guard<std::mutex> guard(m_oCommandLock);
        // Only the starting point moves. Erasing the entries would also take them from Payload and
        // LastCommand.
        m_nFirstListed = m_vetCommands.size();
    }
    int QueryCommand(int32_t nCommand, const void* pData, uint32_t nLength, SQxDalboxNotifyData* pReply) override
    {
        QxFakeRecordOp("QueryCommand", std::to_string(nCommand));
        const auto* p = static_cast<const uint8_t*>(pData);
        // A query has no wait flag or time-out of its own, so the entry carries true and 0 as
        // fixed values.
        _Log({ECommandOp::Query, nCommand, std::vector<uint8_t>(p, p + (p != nullptr ? nLength : 0)), nLength, true, 0});
        // This query has its own path: the data comes from what command 132 or SetReply stored,
        // and the result from SetCommandAnswer instead of the refusals. The reply is filled even
        // if that result is an error.
        if (nCommand == 133 && pReply != nullptr) {
            const int nAnswer = _CommandAnswer(nCommand);
            std::lock_guard<std::mutex> guard(m_oDetectLock);
            const std::vector<uint8_t>& vet = m_mapKept[133];
            // Clearing first makes the bytes behind a short record zero instead of leftovers of
            // the caller's buffer.
            std::memset(pReply->byData, 0, sizeof(pReply->byData));
            if (!vet.empty()) {
                std::memcpy(pReply->byData, vet.data(), std::min(vet.size(), sizeof(pReply->byData)));
            }
            return nAnswer;
        }
        std::lock_guard<std::mutex> guard(m_oBoxLock);
        const int nRefusal = _Refusal("QueryCommand" + std::to_string(nCommand));
        // A scripted refusal wins over the error for a missing reply buffer.
        if (nRefusal != 0 || pReply == nullptr) {
            return nRefusal != 0 ? nRefusal : QXLD_E_INVALID_ARG;
        }
        // From query number to the command that sets the value: query 124 returns the bytes last
        // sent with 123.
        static const std::map<int32_t, int32_t> mapSetter = {{124, 123}, {129, 128}, {99, 98}, {148, 147}};
        if (nCommand == 88) {
            const int32_t nThres = m_nThres;
            std::memcpy(pReply->byData, &nThres, 4);
        } else if (nCommand == 125) {
            const int32_t nCalibrated = m_bCalibrated ? 1 : 0;
            std::memcpy(pReply->byData, &nCalibrated, 4);
        } else if (nCommand == 47) {
            std::memcpy(pReply->byData, m_byPLC.data(), 4);
        } else if (auto it = mapSetter.find(nCommand); it != mapSetter.end()) {
            // Looking up a setting that was never sent creates an empty entry. The query then
            // succeeds without writing the reply, so the caller sees its own former bytes.
            const std::vector<uint8_t>& v = m_mapSettings[it->second];
            if (!v.empty()) {
                std::memcpy(pReply->byData, v.data(), std::min(v.size(), sizeof(pReply->byData)));
            }
        } else {
            return QXLD_E_NOT_SUPPORTED;
        }
        return 0;
    }
    int SwitchDetectMode(int32_t nMode, const void* pParam, uint32_t nLength) override
    {
        QxFakeRecordOp("SwitchDetectMode", std::to_string(nMode) + "," + std::to_string(nLength));
        const auto* p = static_cast<const uint8_t*>(pParam);
        // The mode is moved up by 1000 in the log, so mode 12 is stored as 1012. The entry is made
        // before the refusal test, which keeps refused switches visible.
        _Log({ECommandOp::Switch, kSwitchBase + nMode, std::vector<uint8_t>(p, p + (p != nullptr ? nLength : 0)), nLength,
              true, 0});
        {
            std::lock_guard<std::mutex> guard(m_oBoxLock);
            const int nRefusal = _Refusal("SwitchDetectMode" + std::to_string(nMode));
            if (nRefusal != 0) {
                return nRefusal;
            }
        }
        // A refusal for the particular mode comes first; otherwise this one answer holds for every
        // mode.
        return m_nSwitchAnswer.load();
    }
    int EnableLocalDetect(bool bEnable) override
    {
        QxFakeRecordOp("EnableLocalDetect", bEnable ? "1" : "0");
        return 0;
    }

    // The box's own detection: settings recorded (each refusable), the receiver of what it
    // sends by itself, its count.
    void SetDeviceCallBack(IQxDalboxDeviceCallBack* pICallBack) override
    {
        // The lock is also held while a receiver runs, so replacing or clearing the receiver waits
        // for a running call to end. For the same reason a receiver must not call this from inside
        // its callback.
        std::lock_guard<std::mutex> guard(m_oCallbackLock);
        m_pICallBack = pICallBack;
    }
    int ConfigDetectDistance(uint32_t nMin, uint32_t nMax) override
    {
        return _Setting("ConfigDetectDistance", std::to_string(nMin) + "," + std::to_string(nMax));
    }
    int ConfigDetectThres(double d1, double d2, double d3) override
    {
        char sz[96] = {};
        // %g drops trailing zeros, so 0.5, 1.0 and 2.25 are logged as "0.5,1,2.25".
        std::snprintf(sz, sizeof(sz), "%g,%g,%g", d1, d2, d3);
        return _Setting("ConfigDetectThres", sz);
    }
    int ConfigDetectMinEdges(uint32_t nMinEdges) override
    {
        return _Setting("ConfigDetectMinEdges", std::to_string(nMinEdges));
    }
    int SetDetectObject(const void* pData, uint32_t nLength) override
    {
        std::string strText = std::to_string(nLength);
        const auto* p = static_cast<const uint8_t*>(pData);
        // The log gets the length and at most the first 8 bytes: bytes 7, 8, 9 give "3,7,8,9", and
        // a null pointer gives the length alone.
        for (uint32_t i = 0; p != nullptr && i < std::min<uint32_t>(nLength, 8); ++i) {
            strText += "," + std::to_string(p[i]);
        }
        return _Setting("SetDetectObject", strText);
    }
    int ReadCounterResult(SQxDalboxRebarResult* pResult) override
    {
        // Held to the end, so the records, the image switch and the time stamp come from one
        // SetCount call.
        std::lock_guard<std::mutex> guard(m_oBoxLock);
        QxFakeRecordOp("ReadCounterResult", std::to_string(m_nCountRecords));
        const int nRefusal = _Refusal("ReadCounterResult");
        if (nRefusal != 0 || pResult == nullptr) {
            return nRefusal != 0 ? nRefusal : QXLD_E_INVALID_ARG;
        }
        pResult->nTimeStamp = m_nCountTimeStamp;
        for (int i = 0; i < m_nCountRecords; ++i) {
            // Each record is filled with its number counted from 1, so the third consists of bytes
            // of value 3 and a mixed-up order can be seen.
            SQxLdRebarInfo s{};
            std::memset(s.byData, i + 1, sizeof(s.byData));
            // The records are appended; entries already in the caller's vector stay in front of
            // them.
            pResult->vetRebar.push_back(s);
        }
        std::memset(pResult->byInfo, 0x5A, sizeof(pResult->byInfo));
        if (m_bCountImage) {
            const SQxSurfaceDesc d{8, 4, 0, keLdImage_Mono8, 0, 0};
            QxRequestSurface(nullptr, d, &pResult->pISurface);
            // The box gives up the image of the previous read and takes a reference of its own to
            // the new one, beside the one that goes out in the result. CountImageRefs relies on
            // this extra reference.
            SafeRelease(&m_pILastCountImage);
            m_pILastCountImage = pResult->pISurface;
            SafeAddRef(m_pILastCountImage);
        }
        return 0;
    }
    // References to the last count image beside the box's own; -1 when none was handed out.
    int CountImageRefs()
    {
        std::lock_guard<std::mutex> guard(m_oBoxLock);
        // One reference is the box's own. A result of 0 therefore means that the receiver has
        // released its image, and 1 that a single reference is still held.
        return m_pILastCountImage != nullptr ? m_pILastCountImage->RefCount() - 1 : -1;
    }

    // Test side.
    void SetRefusal(const std::string& strOp, int nCode)
    {
        std::lock_guard<std::mutex> guard(m_oBoxLock);
        // Code 0 lifts a refusal, because the callers of _Refusal take 0 as permission.
        m_mapRefusals[strOp] = nCode;
    }
    void SetCount(int nRecords, bool bImage, int32_t nTimeStamp)
    {
        std::lock_guard<std::mutex> guard(m_oBoxLock);
        m_nCountRecords = nRecords;
        m_bCountImage = bImage;
        m_nCountTimeStamp = nTimeStamp;
    }
    // From now on Detect and the result stream hand out 3D model results of the box's scene.
    void SetModelScene(int nObjects)
    {
        {
            std::lock_guard<std::mutex> guard(m_oDetectLock);
            // 0 is a valid scene without objects; a negative number turns the model scene off
            // again.
            m_nModelObjects = nObjects;
        }
        m_oScript.SetResultMaker([this](uint64_t nIndex) { return _MakeResult(nIndex); });
    }
    // What the box sends by itself, from a thread of its own; the receiver's answer, or -2
    // without a receiver.
    int Push(int32_t nCommand, const std::vector<uint8_t>& bytes)
    {
        int nAnswer = -2;
        // The receiver runs on a thread other than the caller's. The join makes it valid to
        // capture locals by reference and to read nAnswer afterwards.
        std::thread oBoxThread([&] {
            std::lock_guard<std::mutex> guard(m_oCallbackLock);
            if (m_pICallBack != nullptr) {
                // Empty data reaches the receiver as a null pointer with length 0.
                nAnswer = m_pICallBack->OnDeviceData(nCommand, bytes.empty() ? nullptr : bytes.data(),
                                                     static_cast<uint32_t>(bytes.size()));
            }
        });
        oBoxThread.join();
        return nAnswer;
    }

    // Detection ROI: the box keeps the pair it is given and records the write.
    int ConfigDetectROI(const SQxLdROIRect* pLeft, const SQxLdROIRect* pRight) override
    {
        if (pLeft == nullptr || pRight == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        // The log gets eight numbers, left rectangle first, each in the order left, right, top,
        // bottom.
        QxFakeRecordOp("ConfigDetectROI", RectText(*pLeft) + "," + RectText(*pRight));
        std::lock_guard<std::mutex> guard(m_oDetectLock);
        m_sROI[0] = *pLeft;
        m_sROI[1] = *pRight;
        return 0;
    }
    int GetConfigDetectROI(SQxLdROIRect* pLeft, SQxLdROIRect* pRight) override
    {
        if (pLeft == nullptr || pRight == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        // Taking the lock ConfigDetectROI writes under keeps the two rectangles from different
        // writes apart.
        std::lock_guard<std::mutex> guard(m_oDetectLock);
        *pLeft = m_sROI[0];
        *pRight = m_sROI[1];
        return 0;
    }
    int GetParallaxOffset(int32_t* pnOffset) override
    {
        if (pnOffset == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        *pnOffset = kParallaxOffset;
        return 0;
    }
    int ConfigDynamicROI(bool bEnable) override
    {
        QxFakeRecordOp("ConfigDynamicROI", bEnable ? "1" : "0");
        return 0;
    }

    // Trigger settings of the box: the debounce is kept (25 at first), the trigger mode is 5.
    int SetTriggerDebounce(int32_t nDebounce) override
    {
        QxFakeRecordOp("SetTriggerDebounce", std::to_string(nDebounce));
        // Kept as given, without a range check, and returned by GetTriggerDebounce.
        m_nDebounce = nDebounce;
        return 0;
    }
    int GetTriggerDebounce(int32_t* pnDebounce) override
    {
        QxFakeRecordOp("GetTriggerDebounce", "");
        if (pnDebounce == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        *pnDebounce = m_nDebounce;
        return 0;
    }
    int GetTriggerMode(int32_t* pnMode) override
    {
        QxFakeRecordOp("GetTriggerMode", "");
        if (pnMode == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        *pnMode = 5;
        return 0;
    }

    // Block stream of a group of heads: the test hands blocks over with DeliverBlock.
    int StartBlockCapture(IQxEyeDeviceDataCallBack* pICallBack, IQxSignal** ppIFinishSignal) override
    {
        std::lock_guard<std::mutex> guard(m_oBlockLock);
        // Logged before the tests, so a refused start shows up as well.
        QxFakeRecordOp("StartBlockCapture", ppIFinishSignal != nullptr ? "signal" : "");
        // A running stream is reported as busy even if another start answer is scripted.
        if (m_bBlockStreaming) {
            return QXLD_E_BUSY;
        }
        if (m_nBlockStartAnswer != 0) {
            return m_nBlockStartAnswer;
        }
        m_pIBlockCallBack = pICallBack;
        m_bBlockStreaming = true;
        SafeRelease(&m_pIFinishSignal);
        if (ppIFinishSignal != nullptr && QxKernel::QxCreateSignal(&m_pIFinishSignal)) {
            // The box and the caller each hold a reference, so either may release its own while
            // the other still uses the signal.
            m_pIFinishSignal->AddRef();
            *ppIFinishSignal = m_pIFinishSignal;
        }
        return 0;
    }
    int StopBlockCapture() override
    {
        std::lock_guard<std::mutex> guard(m_oBlockLock);
        QxFakeRecordOp("StopBlockCapture", "");
        // With 2 failures scripted, the first two stops return the scripted answer and the stream
        // goes on; the third one ends it.
        if (m_nBlockStopFailures > 0) {
            --m_nBlockStopFailures;
            return m_nBlockStopAnswer;
        }
        m_bBlockStreaming = false;
        m_pIBlockCallBack = nullptr;
        if (m_pIFinishSignal != nullptr) {
            // The signal is cancelled while the box still holds its reference; the caller's own
            // reference outlives the release that follows.
            m_pIFinishSignal->Cancel();
        }
        SafeRelease(&m_pIFinishSignal);
        return 0;
    }
    uint8_t GetTransPicMode(int32_t nChannel) override
    {
        QxFakeRecordOp("GetTransPicMode", std::to_string(nChannel));
        // One mode is kept for the box, so the channel is logged but does not affect the answer.
        return m_nTransPicMode;
    }
    int SetTransPicMode(uint8_t nMode) override
    {
        QxFakeRecordOp("SetTransPicMode", std::to_string(nMode));
        m_nTransPicMode = nMode;
        return 0;
    }
    int SetTriggerMode(int32_t nMode) override
    {
        QxFakeRecordOp("SetTriggerMode", std::to_string(nMode));
        return 0;
    }
    int WaitIdle() override
    {
        QxFakeRecordOp("WaitIdle", "");
        return 0;
    }
    int DetectBlock(IQxTrellonResultBlock** ppIBlock) override
    {
        QxFakeRecordOp("DetectBlock", "");
        if (ppIBlock == nullptr) {
            return QXLD_E_INVALID_ARG;
        }
        // A scripted answer returns before a block is made and leaves *ppIBlock untouched.
        if (m_nDetectBlockAnswer != 0) {
            return m_nDetectBlockAnswer;
        }
        *ppIBlock = new CQxFakeIndexedBlock(0);
        return 0;
    }
    // Test side of the block stream.
    void SetBlockAnswers(int nStart, int nStop, int nStopFailures, int nDetect)
    {
        std::lock_guard<std::mutex> guard(m_oBlockLock);
        m_nBlockStartAnswer = nStart;
        m_nBlockStopAnswer = nStop;
        m_nBlockStopFailures = nStopFailures;
        m_nDetectBlockAnswer = nDetect;
    }
    // Hands a block of the index (bNoLaser: a block that is no laser frame) to the stream's
    // callback, on the caller's thread; false when the box does not stream.
    bool DeliverBlock(uint64_t nIndex, bool bNoLaser)
    {
        // The lock is held during the callback, so a stop from another thread waits until the
        // block was handled, and no block follows a successful stop. The callback must not start
        // or stop the block stream itself, as this thread already owns the mutex.
        std::lock_guard<std::mutex> guard(m_oBlockLock);
        if (!m_bBlockStreaming || m_pIBlockCallBack == nullptr) {
            return false;
        }
        // Both branches are cast to the common base because the conditional operator needs one
        // type.
        IQxDataBlock* pIBlock = bNoLaser ? static_cast<IQxDataBlock*>(new CQxFakePlainBlock())
                                         : static_cast<IQxDataBlock*>(new CQxFakeIndexedBlock(nIndex));
        m_pIBlockCallBack->OnDataBlock(pIBlock);
        // This gives up the reference from creation; a receiver that wants the block after its
        // callback has to take its own.
        pIBlock->Release();
        return true;
    }
    bool RaiseFinish()
    {
        std::lock_guard<std::mutex> guard(m_oBlockLock);
        // There is no signal when the stream was started without asking for one, or after a
        // successful stop. Raising it leaves the stream running.
        if (m_pIFinishSignal == nullptr) {
            return false;
        }
        m_pIFinishSignal->Raise();
        return true;
    }
    ~CQxFakeDalboxDevice() override
    {
        // These two are raw pointers with counted references, so they need releasing by hand;
        // m_factory releases itself.
        SafeRelease(&m_pIFinishSignal);
        SafeRelease(&m_pILastCountImage);
    }
    // Thresholds and switches, kept as set (thresholds 10 and 20, switches off at first).
    int ConfigThres(int32_t nFirst, int32_t nSecond) override
    {
        QxFakeRecordOp("ConfigThres", std::to_string(nFirst) + "," + std::to_string(nSecond));
        // The thresholds are atomics, so they are read and written without a lock.
        m_nDetectThres[0] = nFirst;
        m_nDetectThres[1] = nSecond;
        return 0;
    }
    int GetDetectThres(int32_t* pnFirst, int32_t* pnSecond) override
    {
        *pnFirst = m_nDetectThres[0];
        *pnSecond = m_nDetectThres[1];
        return 0;
    }
    int SetExposeThres(int32_t nFirst, int32_t nSecond) override
    {
        QxFakeRecordOp("SetExposeThres", std::to_string(nFirst) + "," + std::to_string(nSecond));
        m_nExposeThres[0] = nFirst;
        m_nExposeThres[1] = nSecond;
        return 0;
    }
    int GetExposeThres(int32_t* pnFirst, int32_t* pnSecond) override
    {
        *pnFirst = m_nExposeThres[0];
        *pnSecond = m_nExposeThres[1];
        return 0;
    }
    // The four on/off settings share _Switch, which logs the call and stores the value in the
    // member passed by reference.
    int EnableEyeROI(bool bEnable) override { return _Switch("EnableEyeROI", m_bEyeROI, bEnable); }
    int IsEnableEyeROI(int32_t* pnState) override
    {
        *pnState = m_bEyeROI ? 1 : 0;
        return 0;
    }
    int EnableEdgeImage(bool bEnable) override { return _Switch("EnableEdgeImage", m_bEdgeImage, bEnable); }
    int IsEnableEdgeImage(int32_t* pnState) override
    {
        *pnState = m_bEdgeImage ? 1 : 0;
        return 0;
    }
    int EnableEnhancedDetection(bool bEnable) override { return _Switch("EnableEnhancedDetection", m_bEnhanced, bEnable); }
    bool IsEnableEnhancedDetection(int32_t* pnError) override { return _State(m_bEnhanced, pnError); }
    int EnableDetectLowLevelLaser(bool bEnable) override { return _Switch("EnableDetectLowLevelLaser", m_bLowLevel, bEnable); }
    bool IsEnableDetectLowLevelLaser(int32_t* pnError) override { return _State(m_bLowLevel, pnError); }

    // The robot matrix as set (zeros at first); a matrix whose first value is -1 is refused.
    int GetRobotCalibParam(double* pMatrix) override
    {
        // The lock makes the copy of 16 values come from a single write.
        std::lock_guard<std::mutex> guard(m_oDetectLock);
        std::memcpy(pMatrix, m_dRobot, sizeof(m_dRobot));
        return 0;
    }
    int SetRobotCalibParam(const double* pMatrix) override
    {
        // The log shows two of the 16 values, elements 0 and 5, and a matrix that is refused below
        // is logged too.
        QxFakeRecordOp("SetRobotCalibParam", std::to_string(pMatrix[0]) + "," + std::to_string(pMatrix[5]));
        if (pMatrix[0] == -1.0) {
            return QXLD_E_INVALID_ARG;
        }
        // This refusal is shared by the boxes of the library. As with the -1 marker, the matrix
        // set earlier stays in place.
        if (const int nRefusal = g_nRobotCalibRefusal.load(); nRefusal != 0) {
            return nRefusal;
        }
        std::lock_guard<std::mutex> guard(m_oDetectLock);
        std::memcpy(m_dRobot, pMatrix, sizeof(m_dRobot));
        return 0;
    }
    // Detection results from the circle (12) or mark (18) scene, decoded by their result
    // classes; 0 returns to what SetLaserPackets set.
    void SetDetection(int nKind, bool bImages)
    {
        {
            std::lock_guard<std::mutex> guard(m_oDetectLock);
            // Kind 12 leads to the circle scene, and other values except 0 to the mark scene. The
            // image switch below is shared with SetLaserPackets, so the later call decides it for
            // both.
            m_nDetectionKind = nKind;
            m_bPacketImages = bImages;
        }
        m_oScript.SetResultMaker([this](uint64_t nIndex) { return _MakeResult(nIndex); });
    }
    void SetSwitchAnswer(int nAnswer) { m_nSwitchAnswer = nAnswer; }
    void SetReply(int32_t nCommand, const void* pData, uint32_t nLength)
    {
        std::lock_guard<std::mutex> guard(m_oDetectLock);
        const auto* p = static_cast<const uint8_t*>(pData);
        // An entry without data still counts as an entry: the reply is then empty instead of the
        // default one. Commands 132 and 134 write to the same map.
        m_mapKept[nCommand].assign(p, p + (p != nullptr ? nLength : 0));
    }
    int CallBackCalls() const { return m_nCallBackCalls.load(); }
    bool SetReplyOnSend(int32_t nSent, int32_t nReply)
    {
        // Commands outside 0 to 255 have no slot; a reply of 0 clears the slot.
        if (nSent < 0 || static_cast<size_t>(nSent) >= m_nReplyOnSend.size()) {
            return false;
        }
        m_nReplyOnSend[static_cast<size_t>(nSent)] = nReply;
        return true;
    }

    int LastDetect(void* pOut, uint32_t nCapacity, uint32_t* pnSize)
    {
        std::lock_guard<std::mutex> guard(m_oDetectLock);
        if (pOut != nullptr) {
            // The copy is cut to the buffer, while *pnSize gets the size stated in the Detect
            // call.
            std::memcpy(pOut, m_vetDetectParam.data(), std::min<size_t>(nCapacity, m_vetDetectParam.size()));
        }
        if (pnSize != nullptr) {
            *pnSize = m_nDetectParamSize;
        }
        return m_nDetectCalls;
    }

private:
    static constexpr int32_t kParallaxOffset = 24;
    static constexpr int32_t kSwitchBase = 1000;
    // One log of what the box was given, in order, before it acts on it (refused ones too).
    enum class ECommandOp { Send, Query, Switch };
    struct SCommand {
        ECommandOp eOp;
        int32_t nCommand;  // a switch: kSwitchBase + its mode
        std::vector<uint8_t> vetPayload;
        // The length as stated by the caller; it differs from the payload's size when the data
        // pointer was null.
        uint32_t nLength;
        bool bWait;
        int32_t nTimeOut;
    };
    void _Log(SCommand sCommand)
    {
        std::lock_guard<std::mutex> guard(m_oCommandLock);
        // The payload is moved in, so the log owns its bytes and the sender's buffer may change
        // afterwards.
        m_vetCommands.push_back(std::move(sCommand));
    }
    // Entries of nCommand made by either operation: their number and the last one. Under
    // m_oCommandLock.
    int _Matching(int32_t nCommand, ECommandOp eOp1, ECommandOp eOp2, const SCommand** ppLast) const
    {
        int n = 0;
        for (const SCommand& c : m_vetCommands) {
            // *ppLast ends up at the newest match, as later entries overwrite it. It points into
            // the vector, which may move its entries once the lock is released and the log grows;
            // without a match it is left as it was.
            if (c.nCommand == nCommand && (c.eOp == eOp1 || c.eOp == eOp2)) {
                ++n;
                *ppLast = &c;
            }
        }
        return n;
    }
    int _CommandAnswer(int32_t nCommand)
    {
        std::lock_guard<std::mutex> guard(m_oCommandLock);
        auto it = m_mapAnswers.find(nCommand);
        // Commands without a script succeed.
        return it != m_mapAnswers.end() ? it->second : 0;
    }
    // The box answers a request on its own thread; the command returns once the answer was
    // handed over.
    void _Reply(int32_t nCommand)
    {
        std::vector<uint8_t> vet;
        {
            // The reply is copied and the lock freed before the receiver runs, so the receiver can
            // call methods that take m_oDetectLock.
            std::lock_guard<std::mutex> guard(m_oDetectLock);
            auto it = m_mapKept.find(nCommand);
            vet = it != m_mapKept.end() ? it->second : DefaultReply(nCommand);
        }
        // The receiver sees a foreign thread, and the sender waits for it at the join. A lock that
        // the sender holds and the receiver needs would therefore block both.
        std::thread t([this, nCommand, vet] {
            std::lock_guard<std::mutex> guard(m_oCallbackLock);
            if (m_pICallBack != nullptr) {
                ++m_nCallBackCalls;
                m_pICallBack->OnDeviceData(nCommand, vet.data(), static_cast<uint32_t>(vet.size()));
            }
        });
        t.join();
    }
    // As a library that hands pending replies over on the thread that sends.
    void _ReplyOnThisThread(int32_t nCommand)
    {
        std::vector<uint8_t> vet;
        {
            // Same choice of data as in _Reply: what was kept for the number, or else the default.
            std::lock_guard<std::mutex> guard(m_oDetectLock);
            auto it = m_mapKept.find(nCommand);
            vet = it != m_mapKept.end() ? it->second : DefaultReply(nCommand);
        }
        // The receiver is entered from inside SendCommand, on the sender's stack. With this lock
        // held it must not replace the receiver or send a command that brings another reply.
        std::lock_guard<std::mutex> guard(m_oCallbackLock);
        if (m_pICallBack != nullptr) {
            ++m_nCallBackCalls;
            m_pICallBack->OnDeviceData(nCommand, vet.data(), static_cast<uint32_t>(vet.size()));
        }
    }
    // The head's stored template list: a single circle of radius 20 (deviation 4) and two
    // concentric ones of radii 10 and 25 (deviations 3); the third parameter 1.5, 2.5, 3.5.
    static std::vector<uint8_t> DefaultReply(int32_t nCommand)
    {
        std::vector<int32_t> vetWords;
        // The template list belongs to 131 alone; another number without kept data gets the three
        // floats.
        if (nCommand == 131) {
            vetWords = {1, 2, 3, 1, 20, 4, 4, 2, 10, 25, 3, 3};
        } else {
            const float af[3] = {1.5f, 2.5f, 3.5f};
            vetWords.resize(3);
            // The bits of the floats are copied into the words, so both branches can share the
            // byte copy below.
            std::memcpy(vetWords.data(), af, 12);
        }
        // Four bytes per word: 48 bytes for the list and 12 for the floats.
        std::vector<uint8_t> vet(vetWords.size() * 4);
        std::memcpy(vet.data(), vetWords.data(), vet.size());
        return vet;
    }
    // A pooled result of the kind decoded from the packet by the box's factory, or null.
    IQxDetectResult* _FromPacket(int nKind, const std::vector<uint8_t>& vetPacket, const SQxDetectFrameInfo& sFrame)
    {
        QxRef<IQxMemBlock> packet(QxFakePacketBlock(vetPacket));
        IQxDetectResult* pIResult = nullptr;
        // Tested from left to right: a missing packet block or factory ends in null before the
        // factory is used. On success the caller gets the reference.
        if (!packet || !m_factory || !m_factory->CreateResult(nKind, packet.Get(), nullptr, &sFrame, &pIResult)) {
            return nullptr;
        }
        return pIResult;
    }
    // A circle or mark result of the scene (frame nIndex).
    IQxDetectResult* _MakeDetection(int nKind, bool bImages, uint64_t nIndex)
    {
        std::vector<std::vector<uint8_t>> vetImages;
        if (bImages) {
            // The two images come from neighbouring scene indices, so left and right can be told
            // apart.
            vetImages = {QxFakeScenePng(16, 8, nIndex), QxFakeScenePng(16, 8, nIndex + 1)};
        }
        SQxDetectFrameInfo sFrame{};
        QxFakeDalboxQMatrix(sFrame.dQMatrix);
        // Width 16 and height 8 match the pictures made above.
        sFrame.sLeftImageInfo = sFrame.sRightImageInfo = {16, 0, 8, 0};
        // Time stamps are 1000 times the frame index: frame 3 has 3000.
        sFrame.nTimeStamp = nIndex * 1000;
        sFrame.nFrameIndex = nIndex;
        // The two packets also differ in their header, short for circles and long for marks.
        if (nKind == 12) {
            return _FromPacket(nKind, QxFakeCirclePacket(EQxFakePacketHeader::Short, QxFakeCircleScene(), vetImages),
                               sFrame);
        }
        return _FromPacket(nKind, QxFakeMarkPacket(EQxFakePacketHeader::Long, QxFakeMarkScene(), -1, vetImages), sFrame);
    }
    // Under m_oBoxLock.
    int _Refusal(const std::string& strOp)
    {
        // An operation without an entry is allowed, which is expressed by 0.
        auto it = m_mapRefusals.find(strOp);
        return it != m_mapRefusals.end() ? it->second : 0;
    }
    int _Setting(const char* szOp, const std::string& strArgs)
    {
        // The setting is logged before the refusal is looked up, so a refused one is still visible
        // to the test.
        QxFakeRecordOp(szOp, strArgs);
        std::lock_guard<std::mutex> guard(m_oBoxLock);
        return _Refusal(szOp);
    }
    std::mutex m_oBoxLock;  // the box state below
    // Keyed by operation name, for commands, queries and mode switches with the number attached.
    std::map<std::string, int> m_mapRefusals;
    std::map<int32_t, std::vector<uint8_t>> m_mapSettings;
    std::array<uint8_t, 4> m_byPLC{};
    bool m_bCalibrated = false;
    int m_nCountRecords = 0;
    bool m_bCountImage = false;
    IQxSurface* m_pILastCountImage = nullptr;
    int32_t m_nCountTimeStamp = 0;
    std::mutex m_oCallbackLock;
    IQxDalboxDeviceCallBack* m_pICallBack = nullptr;
    std::array<std::atomic<int32_t>, 256> m_nReplyOnSend{};  // by sent command: the reply it brings, 0 none
    static std::string RectText(const SQxLdROIRect& s)
    {
        return std::to_string(s.nLeft) + "," + std::to_string(s.nRight) + "," + std::to_string(s.nTop) + "," +
               std::to_string(s.nBottom);
    }
    SQxLdROIRect m_sROI[2] = {};  // guarded by m_oDetectLock
    std::atomic<int32_t> m_nExposeCamera{0};
    std::atomic<int32_t> m_nExpose{0};
    std::atomic<bool> m_bDenoise{false};
    std::atomic<uint16_t> m_nFrameRate{0};
    std::atomic<int32_t> m_nThres{0};
    std::atomic<int32_t> m_nDebounce{25};
    std::atomic<int32_t> m_nDetectThres[2] = {10, 20};
    std::atomic<int32_t> m_nExposeThres[2] = {10, 20};
    double m_dRobot[16] = {};  // guarded by m_oDetectLock
    std::atomic<bool> m_bEyeROI{false};
    std::atomic<bool> m_bEdgeImage{false};
    std::atomic<bool> m_bEnhanced{false};
    std::atomic<bool> m_bLowLevel{false};
    // Works for several members because the atomic comes in by reference; static, as it needs
    // nothing else from the box.
    static int _Switch(const char* szOp, std::atomic<bool>& b, bool bEnable)
    {
        QxFakeRecordOp(szOp, bEnable ? "1" : "0");
        b = bEnable;
        return 0;
    }
    static bool _State(const std::atomic<bool>& b, int32_t* pnError)
    {
        // The caller may leave out the error pointer; if given, it reports success.
        if (pnError != nullptr) {
            *pnError = 0;
        }
        return b;
    }
    // A laser result of the scene's frame made as the library makes them, through the detect
    // factory from the packet, or a plain indexed result.
    IQxDetectResult* _MakeResult(uint64_t nIndex)
    {
        SQxFakeLaserFrame f;
        {
            // The branches copy the settings they need and unlock early, so packets are built and
            // decoded without the lock. The order of the tests is the priority: detection kind,
            // model scene, plain result, then laser packet.
            std::unique_lock<std::mutex> guard(m_oDetectLock);
            if (m_nDetectionKind != 0) {
                const int nKind = m_nDetectionKind;
                const bool bImages = m_bPacketImages;
                guard.unlock();
                return _MakeDetection(nKind, bImages, nIndex);
            }
            // -1 means no model scene, so a scene of 0 objects still produces a result.
            if (m_nModelObjects >= 0) {
                const int nObjects = m_nModelObjects;
                guard.unlock();
                IQxDetectResult* pIResult = _FromPacket(11, QxFakeModelScenePacket(nObjects, nIndex), {});
                // The model packet is decoded with an empty frame description, so the time stamp
                // has to be set on the result itself. The cast also covers a null result, which is
                // passed on unchanged.
                if (auto* pResult = dynamic_cast<CQxDetect3DModelObjectResult*>(pIResult)) {
                    pResult->SetTimeStamp(static_cast<int32_t>(nIndex * 1000));
                }
                return pIResult;
            }
            if (m_nPacketHeader < 0) {
                return new CQxFakeDetectResult(nIndex);
            }
            // The remaining fields of f keep their defaults; the lock is freed at the end of this
            // block.
            f.eHeader = static_cast<EQxFakePacketHeader>(m_nPacketHeader);
            f.nPoints = m_nPacketPoints;
            f.bImages = m_bPacketImages;
            f.nFrameIndex = nIndex;
        }
        SQxDetectFrameInfo sFrame = QxFakeSceneFrame(nIndex);
        // The sizes are taken from the frame the packet is made from, so the description and the
        // packet agree.
        sFrame.sLeftImageInfo = {f.nWidth, 0, f.nHeight, 0};
        sFrame.sRightImageInfo = {f.nWidth, 0, f.nHeight, 0};
        return _FromPacket(0, QxFakeLaserPacket(f), sFrame);
    }
public:
    // Results of the kind's pool in the box's factory and the free ones among them.
    bool ResultPool(int nKind, int* pnElements, int* pnFree)
    {
        size_t nElements = 0, nFree = 0;
        // The counts come from the factory this box decodes with, so results of another box do not
        // appear in them. Elements minus free ones are the results still held.
        if (!QxGetDetectResultPoolCounts(m_factory.Get(), nKind, &nElements, &nFree)) {
            return false;
        }
        if (pnElements != nullptr) {
            *pnElements = static_cast<int>(nElements);
        }
        if (pnFree != nullptr) {
            *pnFree = static_cast<int>(nFree);
        }
        return true;
    }

private:

    std::mutex m_oCommandLock;
    std::vector<SCommand> m_vetCommands;  // guarded by m_oCommandLock
    size_t m_nFirstListed = 0;            // the first send Command lists; guarded by m_oCommandLock
    std::map<int32_t, int> m_mapAnswers;  // guarded by m_oCommandLock

    CQxFakeCaptureScript m_oScript;
    std::mutex m_oDetectLock;
    int m_nDetectCalls = 0;
    std::vector<uint8_t> m_vetDetectParam;
    uint32_t m_nDetectParamSize = 0;
    // -1 selects plain results; from 0 on it is a packet header kind.
    int m_nPacketHeader = -1;
    int m_nModelObjects = -1;
    int m_nPacketPoints = 0;
    bool m_bPacketImages = false;
    QxRef<IQxDetectFactory> m_factory;  // made with the box, unchanged after

    // A laser frame of a chosen index with three points along Y.
    class CQxFakeIndexedBlock final : public qxfake::CFakeResultBlock {
    public:
        // The index is kept for GetFrameIndex, and the base gets 1000 times it as time: block 4
        // has 4000.
        explicit CQxFakeIndexedBlock(uint64_t nIndex)
            : CFakeResultBlock(qxfake::PointsAlongY({0.0, 1.0, 2.0}), nIndex * 1000), m_nIndex(nIndex)
        {
        }
        uint64_t GetFrameIndex() override { return m_nIndex; }

    private:
        uint64_t m_nIndex;
    };
    class CQxFakePlainBlock final : public IQxDataBlock {};

    std::mutex m_oBlockLock;
    // Atomic because IsCapturing reads it without m_oBlockLock, which also lets a block receiver
    // ask for it during its callback.
    std::atomic<bool> m_bBlockStreaming{false};
    IQxEyeDeviceDataCallBack* m_pIBlockCallBack = nullptr;
    IQxSignal* m_pIFinishSignal = nullptr;
    std::atomic<uint8_t> m_nTransPicMode{0};
    int m_nBlockStartAnswer = 0;
    int m_nBlockStopAnswer = 0;
    int m_nBlockStopFailures = 0;
    std::atomic<int> m_nDetectBlockAnswer{0};
    int m_nDetectionKind = 0;
    std::map<int32_t, std::vector<uint8_t>> m_mapKept;  // replies and kept records by command
    std::atomic<int> m_nSwitchAnswer{0};
    std::atomic<int> m_nCallBackCalls{0};

    // Queries answered short (QxFakeSetDalboxReplyLength): only the first bytes reach the reply.
public:
    // Cuts an answer of QueryCommand to a scripted length, so a caller can be tested against a
    // short reply.
    int QueryCommandReply(int32_t nCommand, const void* pData, uint32_t nLength, SQxDalboxNotifyData* pReply,
                          uint32_t* pnReplied) override
    {
        int32_t nShort = -1;
        {
            // Freed before the query runs, so this mutex is not held together with the locks
            // QueryCommand takes.
            std::lock_guard<std::mutex> guard(m_oReplyLengthLock);
            if (auto it = m_mapReplyLength.find(nCommand); it != m_mapReplyLength.end()) {
                nShort = it->second;
            }
        }
        // Without a scripted length the base class answers in its usual way.
        if (nShort < 0 || pReply == nullptr) {
            return DalboxBase::QueryCommandReply(nCommand, pData, nLength, pReply, pnReplied);
        }
        // The full answer goes to a zeroed local first, so bytes beyond the cut do not reach the
        // caller's buffer.
        SQxDalboxNotifyData sWhole{};
        const int nResult = QueryCommand(nCommand, pData, nLength, &sWhole);
        // A length of 2 for query 88 passes on two of the four threshold bytes and reports 2; a
        // length above the buffer is limited to its size.
        const uint32_t nCopy = std::min<uint32_t>(static_cast<uint32_t>(nShort), sizeof(sWhole.byData));
        std::memcpy(pReply->byData, sWhole.byData, nCopy);
        // A failed query reports 0 bytes, whatever length is scripted.
        if (pnReplied != nullptr) {
            *pnReplied = nResult == 0 ? nCopy : 0u;
        }
        return nResult;
    }
    void SetReplyLength(int32_t nCommand, int32_t nLength)
    {
        std::lock_guard<std::mutex> guard(m_oReplyLengthLock);
        // 0 is a valid length and gives an empty reply; a negative one switches the shortening
        // off.
        m_mapReplyLength[nCommand] = nLength;
    }

private:
    std::mutex m_oReplyLengthLock;
    std::map<int32_t, int32_t> m_mapReplyLength;
};

// Records the calls made to the library as a whole, which belong to no single box. The pointers
// are kept for comparison and are not followed here.
struct SDalboxCalls {
    std::mutex oLock;
    int nResetResult = 0;
    int nResetCount = 0;
    void* pResetHost = nullptr;
    void* pResetSurfacePool = nullptr;
    void* pResetMemPool = nullptr;
    int nTestLaserCount = 0;
    void* pTestLaserData = nullptr;
};

SDalboxCalls& Calls()
{
    // A local static is made on first use, and the language guarantees this happens once even with
    // several threads.
    static SDalboxCalls s;
    return s;
}

// One value for the library, not per box: the box that was switched last decides it.
std::atomic<int> g_nLaserAccelerator{-1};

// Defined outside the class because the global it writes is declared after the class.
int CQxFakeDalboxDevice::EnableLaserAccelerator(bool bEnable)
{
    g_nLaserAccelerator = bEnable ? 1 : 0;
    return 0;
}

// Runs fn on the box behind the interface, or returns -1 for null and for other devices. The
// helpers below use fn's own result as theirs.
template <typename Fn>
int WithDalbox(IQxDevice* pIDevice, Fn&& fn)
{
    auto* pDevice = dynamic_cast<CQxFakeDalboxDevice*>(pIDevice);
    return pDevice != nullptr ? fn(pDevice) : -1;
}

}  // namespace

void QxFakeResetLibrary()
{
    SDalboxCalls& s = Calls();
    // Only library-wide records are reset. Logs, scripts and refusals live in each box and go away
    // with it.
    std::lock_guard<std::mutex> guard(s.oLock);
    s.nResetResult = 0;
    s.nResetCount = 0;
    s.pResetHost = s.pResetSurfacePool = s.pResetMemPool = nullptr;
    s.nTestLaserCount = 0;
    s.pTestLaserData = nullptr;
    g_nLaserAccelerator = -1;
    g_nRobotCalibRefusal = 0;
}

extern "C" {

bool QxCreateDalboxDevice(
    const void* pRecord736, IQxSurfacePool* /*pISurfacePool*/, IQxRandomMemBlockPool* /*pIMemPool*/,
    IQxDevice** ppIDevice)
{
    if (pRecord736 == nullptr || ppIDevice == nullptr) {
        return false;
    }
    // The record arrives untyped, so the kind is copied out of its byte offset instead of being
    // read through a cast pointer.
    int32_t nKind = 0;
    std::memcpy(
        &nKind, static_cast<const uint8_t*>(pRecord736) + offsetof(SQxLdDalboxInfo, nDeviceType),
        sizeof(nKind));
    // A record of another kind is refused and *ppIDevice stays as it was.
    if (nKind != QXLD_DEVICE_DALBOX) {
        return false;
    }
    *ppIDevice = new CQxFakeDalboxDevice(pRecord736);
    return true;
}

int QxResetDalboxDevice(
    void* pHost, IQxSurfacePool* pISurfacePool, IQxRandomMemBlockPool* pIMemPool)
{
    SDalboxCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    // The call is recorded even when a failure is scripted as its result.
    ++s.nResetCount;
    s.pResetHost = pHost;
    s.pResetSurfacePool = pISurfacePool;
    s.pResetMemPool = pIMemPool;
    return s.nResetResult;
}

int QxTestLaserData(void* pData)
{
    SDalboxCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    ++s.nTestLaserCount;
    // Just the address is kept; the data is not read.
    s.pTestLaserData = pData;
    return 0;
}

bool QxCreateDalboxEnumrator(IQxDalboxEnumrator** ppIFinder)
{
    if (ppIFinder == nullptr) {
        return false;
    }
    *ppIFinder = new CQxFakeDalboxEnumrator();
    return true;
}

int QxFakeLastDalboxDetect(IQxDevice* pIDevice, void* pOut, uint32_t nCapacity, uint32_t* pnSize)
{
    auto* pDevice = dynamic_cast<CQxFakeDalboxDevice*>(pIDevice);
    return pDevice != nullptr ? pDevice->LastDetect(pOut, nCapacity, pnSize) : -1;
}

int QxFakeLastReset(void** ppHost, void** ppSurfacePool, void** ppMemPool)
{
    SDalboxCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    // Each output may be left out; the number of resets is returned in either case.
    if (ppHost != nullptr) {
        *ppHost = s.pResetHost;
    }
    if (ppSurfacePool != nullptr) {
        *ppSurfacePool = s.pResetSurfacePool;
    }
    if (ppMemPool != nullptr) {
        *ppMemPool = s.pResetMemPool;
    }
    return s.nResetCount;
}

int QxFakeSetDalboxLaserPackets(IQxDevice* pIDevice, int nHeader, int nPoints, int bImages)
{
    auto* pDevice = dynamic_cast<CQxFakeDalboxDevice*>(pIDevice);
    if (pDevice == nullptr) {
        return -1;
    }
    // The C interface carries switches as int, and a non-zero value turns the images on.
    pDevice->SetLaserPackets(nHeader, nPoints, bImages != 0);
    return 0;
}

int QxFakeDalboxCommand(IQxDevice* pIDevice, int nIndex, int32_t* pnCommand, void* pPayload, uint32_t nCapacity,
                        uint32_t* pnLength, int* pbWait, int32_t* pnTimeOut)
{
    auto* pDevice = dynamic_cast<CQxFakeDalboxDevice*>(pIDevice);
    // -1 tells a wrong device from a box that got no sends, which gives 0.
    return pDevice != nullptr ? pDevice->Command(nIndex, pnCommand, pPayload, nCapacity, pnLength, pbWait, pnTimeOut)
                              : -1;
}

int QxFakeSetDalboxCommandAnswer(IQxDevice* pIDevice, int32_t nCommand, int nAnswer)
{
    auto* pDevice = dynamic_cast<CQxFakeDalboxDevice*>(pIDevice);
    if (pDevice == nullptr) {
        return -1;
    }
    pDevice->SetCommandAnswer(nCommand, nAnswer);
    return 0;
}

int QxFakeClearDalboxCommands(IQxDevice* pIDevice)
{
    auto* pDevice = dynamic_cast<CQxFakeDalboxDevice*>(pIDevice);
    if (pDevice == nullptr) {
        return -1;
    }
    pDevice->ClearCommands();
    return 0;
}

void QxFakeSetResetResult(int nResult)
{
    SDalboxCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    // Stays in force for later resets until it is changed or the library is reset.
    s.nResetResult = nResult;
}

int QxFakeLastTestLaserData(void** ppData)
{
    SDalboxCalls& s = Calls();
    std::lock_guard<std::mutex> guard(s.oLock);
    if (ppData != nullptr) {
        *ppData = s.pTestLaserData;
    }
    return s.nTestLaserCount;
}

int QxFakeSetDalboxDetection(IQxDevice* pIDevice, int nKind, int bImages)
{
    // The lambda runs before WithDalbox returns, so capturing the parameters by reference is
    // valid.
    return WithDalbox(pIDevice, [&](CQxFakeDalboxDevice* p) {
        p->SetDetection(nKind, bImages != 0);
        return 0;
    });
}

int QxFakeSetDalboxSwitchAnswer(IQxDevice* pIDevice, int nAnswer)
{
    return WithDalbox(pIDevice, [&](CQxFakeDalboxDevice* p) {
        p->SetSwitchAnswer(nAnswer);
        return 0;
    });
}

int QxFakeSetDalboxReply(IQxDevice* pIDevice, int32_t nCommand, const void* pData, uint32_t nLength)
{
    return WithDalbox(pIDevice, [&](CQxFakeDalboxDevice* p) {
        p->SetReply(nCommand, pData, nLength);
        return 0;
    });
}

int QxFakeDalboxPayload(IQxDevice* pIDevice, int32_t nCommand, void* pOut, uint32_t nCapacity, uint32_t* pnSize)
{
    return WithDalbox(pIDevice, [&](CQxFakeDalboxDevice* p) { return p->Payload(nCommand, pOut, nCapacity, pnSize); });
}

int QxFakeSetDalboxReplyOnSend(IQxDevice* pIDevice, int32_t nSent, int32_t nReply)
{
    // -1 stands for a device of another class as well as for a command outside the table.
    return WithDalbox(pIDevice, [&](CQxFakeDalboxDevice* p) { return p->SetReplyOnSend(nSent, nReply) ? 0 : -1; });
}

int QxFakeDalboxCallBackCalls(IQxDevice* pIDevice)
{
    return WithDalbox(pIDevice, [&](CQxFakeDalboxDevice* p) { return p->CallBackCalls(); });
}

// The last accelerator switch a box was given: 1 on, 0 off, -1 none yet.
int QxFakeDalboxLaserAccelerator()
{
    return g_nLaserAccelerator;
}

namespace {
// Null for a null pointer or another device; callers below test it before use.
CQxFakeDalboxDevice* Box(IQxDevice* pIDevice) { return dynamic_cast<CQxFakeDalboxDevice*>(pIDevice); }
}  // namespace

int QxFakeSetDalboxRefusal(IQxDevice* pIDevice, const char* szOp, int nCode)
{
    if (Box(pIDevice) == nullptr || szOp == nullptr) {
        return -1;
    }
    // Examples of operation names are "ConfigDetectThres" and "SendCommand126". The name has to
    // match exactly, or the refusal has no effect.
    Box(pIDevice)->SetRefusal(szOp, nCode);
    return 0;
}

int QxFakeLastDalboxCommand(IQxDevice* pIDevice, int32_t nCommand, void* pOut, uint32_t nCapacity)
{
    // -1 can mean another device or a command that never came.
    return Box(pIDevice) != nullptr ? Box(pIDevice)->LastCommand(nCommand, pOut, nCapacity) : -1;
}

int QxFakeSetDalboxModelScene(IQxDevice* pIDevice, int nObjects)
{
    if (Box(pIDevice) == nullptr) {
        return -1;
    }
    Box(pIDevice)->SetModelScene(nObjects);
    return 0;
}

int QxFakeDalboxPush(IQxDevice* pIDevice, int32_t nCommand, const void* pData, uint32_t nLength)
{
    if (Box(pIDevice) == nullptr) {
        return -1;
    }
    const auto* p = static_cast<const uint8_t*>(pData);
    // The bytes are copied into a vector; a null pointer gives an empty one, which Push hands on
    // as null.
    return Box(pIDevice)->Push(nCommand, std::vector<uint8_t>(p, p + (p != nullptr ? nLength : 0)));
}

int QxFakeDalboxCountImageRefs(IQxDevice* pIDevice)
{
    // -2 marks a wrong device, since -1 already says that no count image was handed out.
    return Box(pIDevice) != nullptr ? Box(pIDevice)->CountImageRefs() : -2;
}

int QxFakeDalboxPendingResults(IQxDevice* pIDevice)
{
    return Box(pIDevice) != nullptr ? Box(pIDevice)->Script().PendingResults() : -1;
}

int QxFakeSetDalboxCount(IQxDevice* pIDevice, int nRecords, int bImage, int32_t nTimeStamp)
{
    if (Box(pIDevice) == nullptr) {
        return -1;
    }
    Box(pIDevice)->SetCount(nRecords, bImage != 0, nTimeStamp);
    return 0;
}

}  // extern "C"

int QxFakeSetDalboxBlockAnswers(IQxDevice* pIDevice, int nStart, int nStop, int nStopFailures, int nDetect)
{
    auto* pDevice = dynamic_cast<CQxFakeDalboxDevice*>(pIDevice);
    if (pDevice == nullptr) {
        return -1;
    }
    // The four values are set together, so a call that leaves one at 0 clears what was scripted
    // for it before.
    pDevice->SetBlockAnswers(nStart, nStop, nStopFailures, nDetect);
    return 0;
}

int QxFakeDalboxDeliverBlock(IQxDevice* pIDevice, uint64_t nIndex, int bNoLaser)
{
    auto* pDevice = dynamic_cast<CQxFakeDalboxDevice*>(pIDevice);
    // Three outcomes: -1 for another device, 0 when the block was delivered, 1 when the box was
    // not streaming or had no receiver.
    return pDevice == nullptr ? -1 : (pDevice->DeliverBlock(nIndex, bNoLaser != 0) ? 0 : 1);
}

int QxFakeDalboxRaiseFinish(IQxDevice* pIDevice)
{
    auto* pDevice = dynamic_cast<CQxFakeDalboxDevice*>(pIDevice);
    // 1 says that the box has no finish signal to raise.
    return pDevice == nullptr ? -1 : (pDevice->RaiseFinish() ? 0 : 1);
}

void QxFakeSetDalboxRobotCalibRefusal(int nCode)
{
    // Applies to boxes already open and to those made later, until it is set to 0 or the library
    // is reset.
    g_nRobotCalibRefusal = nCode;
}

int QxFakeDalboxResultPool(IQxDevice* pIDevice, int nKind, int* pnElements, int* pnFree)
{
    auto* pDevice = dynamic_cast<CQxFakeDalboxDevice*>(pIDevice);
    // The outputs are written only on success; -1 covers another device as well as a pool without
    // counts.
    return pDevice != nullptr && pDevice->ResultPool(nKind, pnElements, pnFree) ? 0 : -1;
}

int QxFakeSetDalboxReplyLength(IQxDevice* pIDevice, int32_t nCommand, int32_t nLength)
{
    auto* pDevice = dynamic_cast<CQxFakeDalboxDevice*>(pIDevice);
    if (pDevice == nullptr) {
        return -1;
    }
    // Affects QueryCommandReply alone; a direct QueryCommand still gets the whole answer.
    pDevice->SetReplyLength(nCommand, nLength);
    return 0;
}
