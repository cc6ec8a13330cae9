// The result sink of a tool and its current single-shot result, shared between host threads
// (set, clear, read) and the tool's delivering thread. A delivery holds its own reference on
// the sink, so a sink cleared meanwhile stays alive until the call returns.
#pragma once

#include <mutex>

#include "detect/current_result.h"
#include "detect/detect_result.h"
#include "detect/eye_device_sink.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

class CQxResultSinkSlot {
public:
    ~CQxResultSinkSlot()
    {
        SafeRelease(&m_pISink);
    }

    void SetSink(IQxEyeDeviceSink* pISink)
    {
        SafeAddRef(pISink);
        std::lock_guard<std::mutex> guard(m_oLock);
        SafeRelease(&m_pISink);
        m_pISink = pISink;
    }
    void ClearSink() { SetSink(nullptr); }
    bool HasSink()
    {
        std::lock_guard<std::mutex> guard(m_oLock);
        return m_pISink != nullptr;
    }
    // The result to the sink; false (nothing called) without one.
    bool Deliver(IQxDetectResult* pIResult)
    {
        QxRef<IQxEyeDeviceSink> sink;
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            sink = QxRef<IQxEyeDeviceSink>::Share(m_pISink);
        }
        if (!sink || pIResult == nullptr) {
            return false;
        }
        sink->OnDetectResult(pIResult);
        return true;
    }

    // The current result becomes pIResult, whose reference the slot takes over (null: none).
    void SetCurrent(IQxDetectResult* pIResult) { m_oCurrent.Set(pIResult); }
    // -79993 for a null out-pointer; -79979 with null without a current result; else 0 and
    // the result with a reference.
    int GetCurrent(IQxDetectResult** ppIResult)
    {
        if (ppIResult == nullptr) {
            return QXLD_E_NULL_INPUT;
        }
        *ppIResult = m_oCurrent.Get().Detach();
        return *ppIResult != nullptr ? 0 : QXLD_E_NO_CURRENT_RESULT;
    }

private:
    std::mutex m_oLock;  // the sink
    IQxEyeDeviceSink* m_pISink = nullptr;
    TQxCurrentResult<IQxDetectResult> m_oCurrent;
};
