// What the Dalbox detectors share: the bound device and the numbered commands sent to it,
// the IQxDetect operations they do not offer, and (for the shape detectors) the distance
// range, the shape option and the command block.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "detect/detect_shape.h"
#include "head/chain/dalbox_device.h"
#include "kernel/device.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

// Every command of these detectors is sent with this time-out: the device's own.
constexpr int32_t kDalboxCommandTimeOut = -1;

template <class I, int32_t kKind>
class TQxDalboxDetector : public I {
public:
    ~TQxDalboxDetector() override { _Unbind(); }

    int32_t GetDetectType() override { return kKind; }
    void GetResolution(SQxVideoResolution*) override {}
    // The head detects on command only.
    int StartAutoDetect(bool) override { return QXLD_E_NOT_SUPPORTED; }
    bool IsAutoDetecting() override { return false; }
    // Results come back through the device, not through the detector.
    int GetDetectResult(IQxDetectResult**) override { return QXLD_E_FAILED; }
    void SetResultSink(IQxEyeDeviceSink*) override {}
    void ClearResultSink() override {}
    int GetAlgo(IQxEyeAlgo**) override { return QXLD_E_NO_ALGO; }

protected:
    // -1 when a device is bound already or the given one is not a Dalbox detection device
    // (nothing bound then); 0 with one reference held.
    int _Bind(IQxDevice* pIDevice)
    {
        if (m_pIDevice != nullptr) {
            return QXLD_E_FAILED;
        }
        auto* pIDetectDevice = dynamic_cast<IQxDalboxDetectDevice*>(pIDevice);
        if (pIDetectDevice == nullptr) {
            QxLogUtils::PrintLog(QxLogUtils::keLogError, "Dalbox detector %d: the device is not a Dalbox", kKind);
            return QXLD_E_FAILED;
        }
        pIDevice->AddRef();
        m_pIDevice = pIDevice;
        m_pIDetectDevice = pIDetectDevice;
        return 0;
    }
    void _Unbind()
    {
        m_pIDetectDevice = nullptr;
        SafeRelease(&m_pIDevice);
    }
    bool _IsBound() const { return m_pIDetectDevice != nullptr; }
    // The head's answer; -1 without a device.
    int _Send(int32_t nCommand, const void* pData, uint32_t nLength, bool bWait = true)
    {
        if (m_pIDetectDevice == nullptr) {
            return QXLD_E_FAILED;
        }
        return m_pIDetectDevice->SendCommand(nCommand, pData, nLength, bWait, kDalboxCommandTimeOut);
    }

private:
    IQxDevice* m_pIDevice = nullptr;                   // the reference held
    IQxDalboxDetectDevice* m_pIDetectDevice = nullptr;  // the same object, cast
};

// The command block of the detectors that build theirs from 32-bit integers and records:
// cleared before each block, reused by every call.
class CQxDalboxCommandBlock {
public:
    explicit CQxDalboxCommandBlock(size_t nCapacity) { m_vecBytes.reserve(nCapacity); }
    void Clear() { m_vecBytes.clear(); }
    // Little-endian, as the head reads it.
    void PutInt(int32_t n)
    {
        const auto u = static_cast<uint32_t>(n);
        const uint8_t by[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                               static_cast<uint8_t>(u >> 24)};
        PutBytes(by, sizeof(by));
    }
    void PutBytes(const void* p, size_t n)
    {
        const auto* pBytes = static_cast<const uint8_t*>(p);
        m_vecBytes.insert(m_vecBytes.end(), pBytes, pBytes + n);
    }
    const uint8_t* Data() const { return m_vecBytes.data(); }
    uint32_t Length() const { return static_cast<uint32_t>(m_vecBytes.size()); }

private:
    std::vector<uint8_t> m_vecBytes;
};

// Shape detectors (line, rectangle, triangle, work-piece slot): the distance range and the
// shape option. A pair is stored once the head accepted it, so a refused pair is sent again.
template <class I, int32_t kKind>
class TQxDalboxShapeDetector : public TQxDalboxDetector<I, kKind> {
public:
    void GetDetectDistance(int32_t* pnMin, int32_t* pnMax) override
    {
        if (pnMin != nullptr) {
            *pnMin = m_nMinDistance;
        }
        if (pnMax != nullptr) {
            *pnMax = m_nMaxDistance;
        }
    }
    void SetShapeOption(int32_t nOption) override { m_nShapeOption = nOption; }
    int32_t GetShapeOption() override { return m_nShapeOption; }

protected:
    // The distance block (shape code, 0, minimum, maximum) with its command; the pair is
    // stored when the head accepted it.
    int _SendDistance(CQxDalboxCommandBlock& oBlock, int32_t nShapeCode, int32_t nCommand, int32_t nMin, int32_t nMax)
    {
        oBlock.Clear();
        oBlock.PutInt(nShapeCode);
        oBlock.PutInt(0);
        oBlock.PutInt(nMin);
        oBlock.PutInt(nMax);
        return _StoreIfAccepted(this->_Send(nCommand, oBlock.Data(), oBlock.Length()), nMin, nMax);
    }
    bool _IsStoredPair(int32_t nMin, int32_t nMax) const { return nMin == m_nMinDistance && nMax == m_nMaxDistance; }
    // Stores the pair when the head answered 0; passes the answer on.
    int _StoreIfAccepted(int nAnswer, int32_t nMin, int32_t nMax)
    {
        if (nAnswer == 0) {
            m_nMinDistance = nMin;
            m_nMaxDistance = nMax;
        } else {
            QxLogUtils::PrintLog(QxLogUtils::keLogWarning, "Dalbox detector %d: distance %d..%d refused (%d)", kKind,
                                 nMin, nMax, nAnswer);
        }
        return nAnswer;
    }

private:
    int32_t m_nMinDistance = 0;
    int32_t m_nMaxDistance = 0;
    int32_t m_nShapeOption = 0;
};
