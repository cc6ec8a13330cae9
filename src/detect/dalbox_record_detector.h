// The rectangle and triangle detectors share their records: kept as the caller gives them and
// sent with Detect as shape code, 1, record count, records.
#pragma once

#include <vector>

#include "detect/dalbox_detector.h"

template <class I, int32_t kKind, class TRecord, int32_t kShapeCode, int32_t kDetectCommand>
class TQxDalboxRecordDetector : public TQxDalboxShapeDetector<I, kKind> {
public:
    int Detect() override
    {
        if (!this->_IsBound()) {
            return QXLD_E_FAILED;
        }
        m_oBlock.Clear();
        m_oBlock.PutInt(kShapeCode);
        m_oBlock.PutInt(1);
        m_oBlock.PutInt(static_cast<int32_t>(m_vecRecords.size()));
        m_oBlock.PutBytes(m_vecRecords.data(), m_vecRecords.size() * sizeof(TRecord));
        return this->_Send(kDetectCommand, m_oBlock.Data(), m_oBlock.Length());
    }
    int SetDetectPoints(const std::vector<TRecord>& vecRecords) override
    {
        if (!this->_IsBound()) {
            return QXLD_E_FAILED;
        }
        m_vecRecords = vecRecords;
        return 0;
    }
    void GetDetectPoints(std::vector<TRecord>* pvecRecords) override
    {
        if (pvecRecords != nullptr) {
            *pvecRecords = m_vecRecords;
        }
    }

protected:
    CQxDalboxCommandBlock m_oBlock{1024};

private:
    std::vector<TRecord> m_vecRecords;
};
