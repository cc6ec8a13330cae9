/*
 * Converts the height compensation table between its byte form, a pair of P and Q arrays, and a
 * list of height ranges. Reading goes from the parser to the range builder, while the byte builder
 * runs the opposite way. The functions share no state, and a parse that fails leaves both output
 * arrays as they were.
 */
#include "head/compensate_data.h"

#include <algorithm>
#include <cstring>

#include "head/xilinx_reg_value.h"
#include "head/wire_bytes.h"
#include "kernel/log.h"
#include "qxld/qxld_errors.h"

int QxParseCompensateData(const uint8_t* pData, size_t nLength, std::vector<float>* pvetP, std::vector<float>* pvetQ)
{
    if (pData == nullptr || pvetP == nullptr || pvetQ == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (nLength < 4) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "compensation data of %zu bytes has no count", nLength);
        return QXLD_E_FAILED;
    }
    const uint32_t nCount = QxWire::GetU32LE(pData);
    // Tested before the size check, which would otherwise reject this count as too large instead
    // of reporting success with no table.
    if (nCount == 0xFFFFFFFFu) {
        // An erased area: the head was never given a table.
        pvetP->clear();
        pvetQ->clear();
        return 0;
    }
    // The product is taken in 64 bits: in 32 bits a count of 0x20000000 would wrap to 0 and pass.
    if (static_cast<uint64_t>(nCount) * 8 > nLength - 4) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "compensation count %u does not fit %zu bytes", nCount, nLength);
        return QXLD_E_FAILED;
    }
    pvetP->resize(nCount);
    pvetQ->resize(nCount);
    for (uint32_t i = 0; i < nCount; ++i) {
        (*pvetP)[i] = QxRegValue::Get<float>(pData + 4 + 4 * static_cast<size_t>(i));
        (*pvetQ)[i] = QxRegValue::Get<float>(pData + 4 + 4 * (static_cast<size_t>(nCount) + i));
    }
    return 0;
}

std::vector<uint8_t> QxBuildCompensateData(const std::vector<float>& vetP, const std::vector<float>& vetQ)
{
    const size_t n = std::min(vetP.size(), vetQ.size());
    // 511 pairs take 4092 bytes and fit; 512 would need 4100.
    if (4 + 8 * n > kCompensateDataBytes) {
        return {};
    }
    std::vector<uint8_t> vet(kCompensateDataBytes, 0);
    QxWire::PutU32LE(vet.data(), static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        QxRegValue::Put<float>(vet.data() + 4 + 4 * i, vetP[i]);
        QxRegValue::Put<float>(vet.data() + 4 + 4 * (n + i), vetQ[i]);
    }
    return vet;
}

std::vector<SQxHeightCompensation> QxBuildHeightCompensation(const std::vector<float>& vetP,
                                                             const std::vector<float>& vetQ)
{
    const size_t n = std::min(vetP.size(), vetQ.size());
    std::vector<SQxHeightCompensation> vet;
    if (n == 0) {
        return vet;
    }
    vet.reserve(n + 1);
    // P = {10, 20} with Q = {1, 3} gives {0, 10, 1}, {10, 20, 2} and, from the push after the
    // loop, {20, 1e8, 3}.
    for (size_t j = 0; j < n; ++j) {
        const float fLow = j == 0 ? 0.0f : vetP[j - 1];
        const float fPrevQ = j == 0 ? vetQ[0] : vetQ[j - 1];
        vet.push_back(SQxHeightCompensation{fLow, vetP[j], (fPrevQ + vetQ[j]) / 2.0f});
    }
    vet.push_back(SQxHeightCompensation{vetP[n - 1], 1e8f, vetQ[n - 1]});
    return vet;
}
