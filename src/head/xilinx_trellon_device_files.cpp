// Readers of the emulation data files: forward maps, fitting maps and the verilog
// parameter file. Every text line is read on its own; a line is cut at the line length the
// files are written with.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "head/wire_bytes.h"
#include "head/xilinx_trellon_device.h"
#include "kernel/files_utils.h"
#include "kernel/log.h"
#include "qxld/qxld_errors.h"

namespace {

constexpr size_t kMapLineMax = 511;      // lines of at most 512 bytes with the terminator
constexpr size_t kVerilogLineMax = 255;
constexpr size_t kVerilogNameMax = 255;

// Calls fnLine for each line without its terminator (and a trailing carriage return).
template <typename Fn>
bool ForEachLine(const char* szPath, size_t nMax, Fn fnLine)
{
    std::ifstream oFile(szPath, std::ios::binary);
    if (!oFile) {
        return false;
    }
    std::string strLine;
    while (std::getline(oFile, strLine)) {
        if (!strLine.empty() && strLine.back() == '\r') {
            strLine.pop_back();
        }
        if (strLine.size() > nMax) {
            strLine.resize(nMax);
        }
        fnLine(strLine);
    }
    return true;
}

// Fixed point x 1024, truncated toward zero; negative values become -1.
int32_t ToFixed(float fValue)
{
    if (!(fValue >= 0.0f)) {
        return -1;
    }
    const double dScaled = static_cast<double>(fValue) * 1024.0;
    return dScaled >= static_cast<double>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(dScaled);
}

void AppendU32(std::vector<uint8_t>& vetOut, uint32_t nValue)
{
    uint8_t by[4];
    QxWire::PutU32LE(by, nValue);
    vetOut.insert(vetOut.end(), by, by + 4);
}

}  // namespace

namespace {

// A map file: one record appended per line that fnLine parses; the size of what was read, or
// -1 for a missing, empty or unreadable file.
template <typename Fn>
int32_t LoadMapLines(const char* szPath, std::vector<uint8_t>& vetOut, Fn fnLine)
{
    vetOut.clear();
    if (szPath == nullptr) {
        return -1;
    }
    const uint64_t nFileSize = QxFilesUtils::GetFileSize(szPath);
    if (nFileSize == 0) {
        return -1;
    }
    vetOut.reserve(static_cast<size_t>(std::min<uint64_t>(nFileSize, 64u << 20)));
    const bool bRead = ForEachLine(szPath, kMapLineMax, fnLine);
    if (!bRead || vetOut.size() > INT32_MAX) {
        vetOut.clear();
        return -1;
    }
    return static_cast<int32_t>(vetOut.size());
}

}  // namespace

int32_t CQxXilinxTrellonDevice::_LoadForwardMapFile(const char* szPath, std::vector<uint8_t>& vetOut)
{
    // Values that do not parse keep those of the previous line.
    float fX = 0.0f;
    float fY = 0.0f;
    return LoadMapLines(szPath, vetOut, [&](const std::string& strLine) {
        std::sscanf(strLine.c_str(), "%f, %f", &fX, &fY);
        AppendU32(vetOut, static_cast<uint32_t>(ToFixed(fX)));
        AppendU32(vetOut, static_cast<uint32_t>(ToFixed(fY)));
    });
}

int32_t CQxXilinxTrellonDevice::_LoadFittingMapFile(const char* szPath, std::vector<uint8_t>& vetOut)
{
    float f[16] = {};
    return LoadMapLines(szPath, vetOut, [&](const std::string& strLine) {
        std::sscanf(strLine.c_str(), "%f %f %f %f %f %f %f %f %f %f %f %f %f %f %f %f", &f[0], &f[1], &f[2], &f[3],
                    &f[4], &f[5], &f[6], &f[7], &f[8], &f[9], &f[10], &f[11], &f[12], &f[13], &f[14], &f[15]);
        for (float fValue : f) {
            uint32_t nBits = 0;
            std::memcpy(&nBits, &fValue, sizeof(nBits));
            AppendU32(vetOut, nBits);
        }
    });
}

int32_t CQxXilinxTrellonDevice::_LoadVerilogParamFile(const char* szPrefix, SQxVerilogPara* pPara)
{
    if (szPrefix == nullptr || pPara == nullptr) {
        return QXLD_E_INVALID_ARG;
    }
    const std::string strPath = std::string(szPrefix) + "_para_verilog.txt";
    if (strPath.size() > kVerilogNameMax) {
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice: parameter file name too long: %s",
                             strPath.c_str());
        return QXLD_E_INVALID_ARG;
    }
    if (QxFilesUtils::IsFileExist(strPath.c_str()) != 0) {
        return QXLD_E_STORED_DATA;
    }
    uint32_t* w = pPara->nWord;
    int nIndex = 0;
    const bool bRead = ForEachLine(strPath.c_str(), kVerilogLineMax, [&](const std::string& strLine) {
        if (nIndex == 5 && strLine.size() >= 5) {
            // The short layout: one size for both groups, given in lines 2 to 4.
            w[12] = w[11];
            w[8] = w[12];
            w[11] = w[10];
            w[7] = w[11];
            w[10] = w[6];
            nIndex += 2;
            return;
        }
        unsigned int nValue = 0;
        if (std::sscanf(strLine.c_str(), "%u", &nValue) == 1) {
            switch (nIndex) {
            case 0: w[5] = nValue; break;
            case 1: w[9] = nValue; break;
            case 2: w[6] = nValue; break;
            case 3: w[10] = nValue; break;
            case 4: w[7] = w[11] = nValue; break;
            case 5: w[8] = w[12] = nValue; break;
            case 10: case 11: case 12: w[nIndex - 8] = nValue; break;
            case 23: w[0] = nValue; break;
            case 25: w[1] = nValue; break;
            default:
                if (nIndex >= 13 && nIndex <= 20) {
                    w[nIndex] = nValue;
                }
                break;
            }
        }
        ++nIndex;
    });
    if (!bRead) {
        // There but unreadable: the geometry was not loaded, whatever the record holds.
        QxLogUtils::PrintLog(QxLogUtils::keLogError, "CQxXilinxTrellonDevice: cannot read %s", strPath.c_str());
        return QXLD_E_STORED_DATA;
    }
    return 0;
}
