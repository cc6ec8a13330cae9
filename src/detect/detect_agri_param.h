// Red-dates (kind 9) and asparagus (kind 10) detection in a Dalbox head: command 91; their
// detect parameter is kept only.
#pragma once

#include "detect/dalbox_detector.h"

template <class I, int32_t kKind>
class TQxDalboxParamDetector : public TQxDalboxDetector<I, kKind> {
public:
    int Detect() override { return this->_Send(91, nullptr, 0); }
    int ConfigDetectParam(double dParam) override
    {
        m_dDetectParam = dParam;
        return 0;
    }
    double GetDetectParam() const { return m_dDetectParam; }

    virtual int AttachDevice(IQxDevice* pIDevice) { return this->_Bind(pIDevice); }
    virtual void DetachDevice() { this->_Unbind(); }

private:
    double m_dDetectParam = 0.0;
};

class CQxDetectRedDates final : public TQxDalboxParamDetector<IQxDetectRedDates, keDetectType_RedDates> {};
class CQxDetectAsparagus final : public TQxDalboxParamDetector<IQxDetectAsparagus, keDetectType_Asparagus> {};
