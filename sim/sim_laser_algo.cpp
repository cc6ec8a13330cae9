#include "sim/sim_laser_algo.h"

#include <atomic>
#include <memory>

#include "head/wire_bytes.h"

namespace {

constexpr uint32_t kSwingPanelBytes = 8 + 4096 * 20;

}  // namespace

void QxSimInstallLaserAlgo(CQxSimRegisterTable& r)
{
    for (uint32_t nAddress = 0x600004; nAddress <= 0x600084; nAddress += 4) {
        r.AddU32(nAddress, 0);
    }
    for (uint32_t nAddress = 0x600130; nAddress <= 0x600158; nAddress += 4) {
        r.AddU32(nAddress, 0);
    }
    r.AddU32(0x60012C, 3);             // smoothing window
    r.Add(0x60015C, 48, {});           // calibration block: mode, 4 bytes, five doubles
    r.AddU32(0x600160, 0);             // plane flag copy
    r.Add(0x600164, 16, {});           // laser filter Y
    r.Add(0x600168, 16, {});           // laser filter Z
    r.AddU32(0x300100, 0);             // single-camera calibration on
    r.Add(0x300104, 40, {});           // single-camera reference plane, five doubles
    r.AddU32(0x30012C, 0);             // 3D from a single eye
    r.Add(0x300130, 16, {});           // single-eye parameters, four floats
    r.AddU32(0x300404, 0);             // static calibration on
    r.Add(0x4000AC, 12, {});           // RGB Tu, Tv, Tk
    r.AddU32(0x4000C4, 0);             // parallax offset
    if (!r.Has(0x300300)) {
        r.Add(0x300300, 16, {});       // RGB camera info
        r.Add(0x300310, 48, {});       // RGB rotation-translation
    }
    // The swing-panel table answers as many bytes as were written last (an empty table first).
    auto pnLength = std::make_shared<std::atomic<uint32_t>>(8);
    r.Add(
        0x300400, kSwingPanelBytes, {},
        [&r, pnLength](const uint8_t*, uint32_t, std::vector<uint8_t>& vetOut) {
            r.Peek(0x300400, vetOut);
            vetOut.resize(*pnLength);
            return 0;
        },
        [pnLength](const uint8_t*, uint32_t nLength) {
            *pnLength = nLength;
            return 0;
        });
    QxSimSetAlgoList(r, {});
}

void QxSimSetAlgoList(CQxSimRegisterTable& r, const std::vector<SQxSimAlgoReg>& vetList)
{
    const uint32_t nOld = r.PeekU32(0x700064);
    for (uint32_t j = 0; j < nOld; ++j) {
        r.Remove(0x800000 + 4 * j);
    }
    r.AddU32(0x700064, static_cast<uint32_t>(vetList.size()));
    auto fnIndex = [](const uint8_t* pArgs, uint32_t nArgs, size_t nCount, uint32_t* pj) {
        if (nArgs < 4) {
            return false;
        }
        *pj = QxWire::GetU32LE(pArgs);
        return *pj < nCount;
    };
    std::vector<std::string> vetNames;
    std::vector<int32_t> vetTypes;
    for (const SQxSimAlgoReg& s : vetList) {
        vetNames.push_back(s.strName);
        vetTypes.push_back(s.nType);
    }
    r.Add(0x700060, 4, {}, [vetNames, fnIndex](const uint8_t* pArgs, uint32_t nArgs, std::vector<uint8_t>& vetOut) {
        uint32_t j = 0;
        if (!fnIndex(pArgs, nArgs, vetNames.size(), &j)) {
            return kSimErrBadPayload;
        }
        vetOut.assign(vetNames[j].begin(), vetNames[j].end());
        vetOut.push_back(0);
        return 0;
    });
    r.Add(0x700058, 4, {}, [vetTypes, fnIndex](const uint8_t* pArgs, uint32_t nArgs, std::vector<uint8_t>& vetOut) {
        uint32_t j = 0;
        if (!fnIndex(pArgs, nArgs, vetTypes.size(), &j)) {
            return kSimErrBadPayload;
        }
        vetOut.resize(4);
        QxWire::PutU32LE(vetOut.data(), static_cast<uint32_t>(vetTypes[j]));
        return 0;
    });
    for (size_t j = 0; j < vetList.size(); ++j) {
        r.AddU32(0x800000 + 4 * static_cast<uint32_t>(j), vetList[j].nValue);
    }
}
