// Extend and user data areas, the ROI offsets by swing angle and their trace table, the kept
// side images written to files, and the 3D-to-left-pixel conversion.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "head/features/swing_motor_device.h"
#include "head/frames/coordinate_transforms.h"
#include "head/frames/frame_assembler.h"
#include "head/wire_bytes.h"
#include "head/xilinx_commands.h"
#include "head/xilinx_eye_cmd_executer.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/log.h"
#include "kernel/safe.h"
#include "qxld/qxld_errors.h"

namespace {

constexpr uint32_t kExtendArea = 0x48000000;
constexpr uint32_t kUserArea = 0x40041C00;
// Upper bound for offset plus length in the user area calls. A range may end exactly here: offset
// 0x1FFF0 with 0x10 bytes passes, with 0x11 bytes it is refused.
constexpr uint64_t kUserAreaSize = 0x20000;
constexpr uint32_t kRegROIOffsetByAngle = 0x500044;

// False when the file cannot be opened or written.
bool WriteImageFile(const char* szPath, const std::vector<uint8_t>& vetPixels)
{
    // A null path skips this side without a log entry, unlike a failed open or write, which is
    // logged.
    if (szPath == nullptr) {
        return false;
    }
    FILE* pFile = std::fopen(szPath, "wb");
    if (pFile == nullptr) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "SaveLRBayerImage: cannot open \"%s\"", szPath);
        return false;
    }
    bool bOk = true;
    // An empty image still leaves a file of zero bytes, because the open above has already created
    // or truncated it. The write is skipped since data() of an empty vector may be null.
    if (!vetPixels.empty()) {
        bOk = std::fwrite(vetPixels.data(), 1, vetPixels.size(), pFile) == vetPixels.size();
    }
    // fclose stands first so that the file is closed even after a short write. Its result counts
    // as well, because buffered bytes may reach the disk only here and fail then.
    bOk = std::fclose(pFile) == 0 && bOk;
    if (!bOk) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "SaveLRBayerImage: cannot write \"%s\"", szPath);
    }
    return bOk;
}

}  // namespace

// A null buffer is accepted only with a length of zero. The arguments are checked before the
// executer, so a bad argument gives the same error on a closed device.
int CQxXilinxTrellonDevice::ReadExtendData(uint32_t nOffset, void* pBuffer, uint32_t nLength)
{
    if (nLength != 0 && pBuffer == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    return ReadDataArea(m_pICmdExecuter, kExtendArea + nOffset, pBuffer, nLength, nullptr, 0,
                        keXilinxCmd_ReadDataArea);
}

int CQxXilinxTrellonDevice::WriteExtendData(uint32_t nOffset, const void* pData, uint32_t nLength)
{
    if (nLength != 0 && pData == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    return WriteDataArea(m_pICmdExecuter, kExtendArea + nOffset, pData, nLength, nullptr, 0,
                         keXilinxCmd_WriteDataArea, 0);
}

// The range is checked before the buffer and the executer, so a range outside the area gives
// QXLD_E_BAD_SLOT even with a null buffer or a closed device. Nothing is sent in that case.
int CQxXilinxTrellonDevice::ReadUserData(uint32_t nOffset, void* pBuffer, uint32_t nLength)
{
    // In 64 bits: an offset near 2^32 must not wrap back into the area.
    if (static_cast<uint64_t>(nOffset) + nLength > kUserAreaSize) {
        return QXLD_E_BAD_SLOT;
    }
    if (nLength != 0 && pBuffer == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    return ReadDataArea(m_pICmdExecuter, kUserArea + nOffset, pBuffer, nLength, nullptr, 0, keXilinxCmd_ReadDataArea);
}

int CQxXilinxTrellonDevice::WriteUserData(uint32_t nOffset, const void* pData, uint32_t nLength)
{
    // Offset 0xFFFFFFF0 with length 0x20 adds up to 0x100000010 here and is refused. A 32-bit sum
    // would be 0x10 and pass.
    if (static_cast<uint64_t>(nOffset) + nLength > kUserAreaSize) {
        return QXLD_E_BAD_SLOT;
    }
    if (nLength != 0 && pData == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    return WriteDataArea(m_pICmdExecuter, kUserArea + nOffset, pData, nLength, nullptr, 0, keXilinxCmd_WriteDataArea,
                         0);
}

// pnOffset needs room for two values, which GetROITraceTable takes as left and right. They are
// written only after a valid reply, so on any error the caller's old values stay, and the trace
// table relies on that.
int CQxXilinxTrellonDevice::QueryROIOffsetFromAngle(float fAngle, int32_t* pnOffset)
{
    if (pnOffset == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    if (m_pICmdExecuter == nullptr) {
        return QXLD_E_NOT_OPEN;
    }
    uint8_t byPayload[8];
    QxWire::PutU32LE(byPayload, kRegROIOffsetByAngle);
    uint32_t nBits = 0;
    // The float travels as its raw bit pattern, not as a converted integer: 1.0f becomes
    // 0x3F800000 and is sent as the bytes 00 00 80 3F. memcpy reads the bits without breaking the
    // aliasing rules.
    std::memcpy(&nBits, &fAngle, sizeof(nBits));
    QxWire::PutU32LE(byPayload + 4, nBits);
    QxRef<IQxMemBlock> pIReply;
    const int nResult = m_pICmdExecuter->SendCommand(keXilinxCmd_ReadReg, byPayload, sizeof(byPayload), pIReply.Out());
    if (nResult != 0) {
        return nResult;
    }
    SQxMemBlockInfo sInfo{};
    if (!pIReply || !pIReply->Lock(&sInfo)) {
        return QXLD_E_REG_LENGTH;
    }
    int nCode = 0;
    // The block is locked from here on, so a wrong length sets a code instead of returning, and
    // both branches reach the Unlock below.
    if (sInfo.nLength != 8) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "QueryROIOffsetFromAngle: reply of %u bytes, 8 expected",
                             sInfo.nLength);
        nCode = QXLD_E_REG_LENGTH;
    } else {
        pnOffset[0] = static_cast<int32_t>(QxWire::GetU32LE(sInfo.pData));
        pnOffset[1] = static_cast<int32_t>(QxWire::GetU32LE(sInfo.pData + 4));
    }
    pIReply->Unlock();
    return nCode;
}

int CQxXilinxTrellonDevice::GetROITraceTableSize(int32_t* pnSize)
{
    if (m_pISwingMotor == nullptr) {
        return QXLD_E_FAILED;
    }
    if (pnSize == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    SQxLdSwingMotorInfo sInfo{};
    const int nResult = m_pISwingMotor->GetSwingMotorInfo(&sInfo);
    // Steps of 0.1 from zero with both ends counted: a maximum angle of 30 gives 301 entries.
    // GetROITraceTable computes the same count and refuses a smaller capacity. On failure *pnSize
    // is left alone.
    if (nResult == 0) {
        *pnSize = sInfo.nMaxAngle * 10 + 1;
    }
    return nResult;
}

int CQxXilinxTrellonDevice::GetROITraceTable(int32_t* pnLeft, int32_t* pnRight, uint32_t nCapacity)
{
    if (m_pISwingMotor == nullptr) {
        return QXLD_E_FAILED;
    }
    SQxLdSwingMotorInfo sInfo{};
    const int nResult = m_pISwingMotor->GetSwingMotorInfo(&sInfo);
    if (nResult != 0) {
        return nResult;
    }
    // A negative angle must be stopped before the cast below, which would turn it into a huge
    // unsigned count.
    if (sInfo.nMaxAngle < 0) {
        return QXLD_E_FAILED;
    }
    const uint32_t nCount = static_cast<uint32_t>(sInfo.nMaxAngle) * 10 + 1;
    if (nCapacity < nCount) {
        return QXLD_E_FAILED;
    }
    if (pnLeft == nullptr || pnRight == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // A failed query repeats the last good pair (zero before the first).
    int32_t nPair[2] = {0, 0};
    float fAngle = 0.0f;
    // Each entry costs one command to the device, so a maximum angle of 30 means 301 round trips.
    // Index i belongs to an angle of about i / 10.
    for (uint32_t i = 0; i < nCount; ++i) {
        QueryROIOffsetFromAngle(fAngle, nPair);
        pnLeft[i] = nPair[0];
        pnRight[i] = nPair[1];
        // The angle is a running sum: the addition is done in double, then rounded back to float.
        // The values sent can therefore differ in the last bits from i * 0.1.
        fAngle = static_cast<float>(static_cast<double>(fAngle) + 0.1);
    }
    return 0;
}

int CQxXilinxTrellonDevice::SaveLRBayerImage(const char* szLeftPath, const char* szRightPath)
{
    // Both sides copied under the pair's lock, so they are of one frame; written outside it.
    std::vector<uint8_t> vetLeft;
    std::vector<uint8_t> vetRight;
    {
        std::lock_guard<std::mutex> guard(m_oKeptImagesLock);
        vetLeft = QxCopyKeptSideImage(m_sLastLeftImage);
        vetRight = QxCopyKeptSideImage(m_sLastRightImage);
    }
    // The two files are independent: a failure on the left does not keep the right from being
    // written. Failures appear in the log only, and the method returns 0 either way.
    WriteImageFile(szLeftPath, vetLeft);
    WriteImageFile(szRightPath, vetRight);
    return 0;
}

int CQxXilinxTrellonDevice::Calc2DPointFrom3DPoint(const SQxLd3DPoint* pPoint, int32_t* pnPixel)
{
    // The convertor serves only as a gate here, since the projection itself works from the Q
    // matrix. EnableOutputColor2D creates one when it is missing.
    if (m_pPointConvertor == nullptr) {
        return QXLD_E_NOT_SUPPORTED;
    }
    if (pPoint == nullptr || pnPixel == nullptr) {
        return QXLD_E_NULL_INPUT;
    }
    // The Q matrix in use (read at open); only the left pixel is handed out, so the right
    // image's column offset plays no part.
    double dQ[16];
    _GetQMatrix(dQ);
    const double dXYZ[3] = {pPoint->dX, pPoint->dY, pPoint->dZ};
    SQxLd2DPoint sLeft{};
    SQxLd2DPoint sRight{};
    StereoProject3DTo2D(dQ, dXYZ, sLeft, sRight, 0);
    pnPixel[0] = sLeft.nX;
    pnPixel[1] = sLeft.nY;
    return 0;
}
