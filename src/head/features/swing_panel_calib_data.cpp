/*
 * Converts the swing-panel table to and from its packed bytes. Packing can be done in two calls,
 * the first with a null buffer to learn the size and the second to fill a buffer of that size.
 * Parsing checks the whole length before it writes an output, so a refused block leaves the
 * caller's step and table as they were.
 */
#include "head/features/swing_panel_calib_data.h"

#include <cstring>

#include "head/wire_bytes.h"
#include "qxld/qxld_errors.h"

namespace {

// Copies the bits through an integer, so the byte order is the same on every host and p needs no
// alignment.
void PutF32(uint8_t* p, float f)
{
    uint32_t n = 0;
    std::memcpy(&n, &f, 4);
    QxWire::PutU32LE(p, n);
}

float GetF32(const uint8_t* p)
{
    const uint32_t n = QxWire::GetU32LE(p);
    float f = 0;
    std::memcpy(&f, &n, 4);
    return f;
}

}  // namespace

int QxPackageSwingPanelCalibData(const SQxPanelCalibData* pTable, uint32_t nCount, float fAngleStep, uint8_t* pBuffer,
                                 uint32_t* pnLength)
{
    if (pnLength == nullptr || (pTable == nullptr && nCount != 0) || nCount > kSwingPanelMaxRecords) {
        return QXLD_E_INVALID_ARG;
    }
    // The record limit keeps this far from 32-bit overflow: 4096 records need 81928 bytes.
    const uint32_t nNeeded = kSwingPanelHeaderBytes + nCount * kSwingPanelRecordBytes;
    if (pBuffer == nullptr) {
        *pnLength = nNeeded;
        return 0;
    }
    if (*pnLength < nNeeded) {
        *pnLength = nNeeded;
        return QXLD_E_BUFFER_TOO_SMALL;
    }
    QxWire::PutU32LE(pBuffer, nCount);
    PutF32(pBuffer + 4, fAngleStep);
    for (uint32_t i = 0; i < nCount; ++i) {
        uint8_t* p = pBuffer + kSwingPanelHeaderBytes + i * kSwingPanelRecordBytes;
        PutF32(p, pTable[i].fAngle);
        for (uint32_t k = 0; k < 4; ++k) {
            PutF32(p + 4 + 4 * k, pTable[i].fPlane[k]);
        }
    }
    *pnLength = nNeeded;
    return 0;
}

int QxParseSwingPanelCalibData(const uint8_t* pData, size_t nLength, float* pfAngleStep,
                               std::vector<SQxPanelCalibData>* pvetTable)
{
    if (pData == nullptr || pfAngleStep == nullptr || pvetTable == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (nLength < kSwingPanelHeaderBytes) {
        return QXLD_E_FAILED;
    }
    const uint32_t nCount = QxWire::GetU32LE(pData);
    // Three records need exactly 68 bytes; 67 and 69 are both refused. The limit is tested first,
    // which bounds the allocation below.
    if (nCount > kSwingPanelMaxRecords ||
        nLength != kSwingPanelHeaderBytes + static_cast<size_t>(nCount) * kSwingPanelRecordBytes) {
        return QXLD_E_FAILED;
    }
    *pfAngleStep = GetF32(pData + 4);
    // Replaces earlier contents, so a reused vector keeps no old records.
    pvetTable->assign(nCount, SQxPanelCalibData{});
    for (uint32_t i = 0; i < nCount; ++i) {
        const uint8_t* p = pData + kSwingPanelHeaderBytes + i * kSwingPanelRecordBytes;
        (*pvetTable)[i].fAngle = GetF32(p);
        for (uint32_t k = 0; k < 4; ++k) {
            (*pvetTable)[i].fPlane[k] = GetF32(p + 4 + 4 * k);
        }
    }
    return 0;
}
