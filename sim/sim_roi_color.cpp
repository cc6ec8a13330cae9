// The head's ROI registers, its colour mapping (command 207) and its calibration data:
// shifted calibration maps, the colour camera's calibration and remap table.
#include <algorithm>
#include <cstring>

#include "head/wire_bytes.h"
#include "sim/sim_head.h"

namespace {

using QxWire::WordsLE;

int32_t I32(const uint8_t* p) { return static_cast<int32_t>(QxWire::GetU32LE(p)); }

}  // namespace

void CQxSimHead::_InstallROIAndColorMap()
{
    // What the head takes from the sensor-ROI record shows in the first two records of the
    // ROI block: {left, left + width, top, top + height} per side.
    auto fnTake = [this](const uint8_t* p, uint32_t n, bool bWithRightTop) {
        // Five words are the least: width, height, left top, left column, right column. A sixth
        // gives the right top.
        if (n < 20) {
            return kSimErrBadPayload;
        }
        const int32_t w = I32(p), h = I32(p + 4), lt = I32(p + 8);
        // At least 1, since the value is a divisor below.
        const int32_t nAlign = static_cast<int32_t>(std::max<uint32_t>(m_nROIColumnAlign.load(), 1));
        // Columns are rounded towards zero to a multiple of nAlign: with 16, column 37 becomes 32.
        const int32_t ll = I32(p + 12) / nAlign * nAlign, rl = I32(p + 16) / nAlign * nAlign;
        // The 20-byte record has no right top, so both sides share the left one.
        const int32_t rt = bWithRightTop && n >= 24 ? I32(p + 20) : lt;
        // Fills the first 32 bytes of the 64-byte block and leaves the rest. Width 640, height
        // 480, top 10 and aligned column 32 give {32, 672, 10, 490}. Poke does nothing if 0x40006C
        // has not been added yet.
        m_oRegisters.Poke(0x40006C, 0, WordsLE({ll, ll + w, lt, lt + h, rl, rl + w, rt, rt + h}));
        return 0;
    };
    const uint32_t w = m_sConfig.nWidth;
    const uint32_t h = m_sConfig.nHeight;
    // The hook holds its own copy of fnTake, which is needed because it runs long after this
    // method has returned.
    m_oRegisters.Add(0x400214, 24, WordsLE({static_cast<int32_t>(w), static_cast<int32_t>(h), 0, 0, 0, 0}), nullptr,
                     [fnTake](const uint8_t* p, uint32_t n) { return fnTake(p, n, true); });
    m_oRegisters.Add(0x400000, 20, WordsLE({static_cast<int32_t>(w), static_cast<int32_t>(h), 0, 0, 0}), nullptr,
                     [fnTake](const uint8_t* p, uint32_t n) { return fnTake(p, n, false); });
    // Colour ROI, followed by the calibrated colour ROI on two-step heads; reads give the first.
    m_oRegisters.Add(0x40003C, 32, std::vector<uint8_t>(32, 0), [this](const uint8_t*, uint32_t, std::vector<uint8_t>& out) {
        // Peek goes round this hook; calling Read here would recurse without end.
        m_oRegisters.Peek(0x40003C, out);
        out.resize(16);
        return 0;
    });

    SetCommand(207, [this](const SQxSimPacket& s, std::vector<uint8_t>& out) {
        QxWire::CQxWireReader r(s.vetPayload.data(), s.vetPayload.size());
        uint32_t nOperation = 0;
        if (!r.U32LE(&nOperation)) {
            return kSimErrBadPayload;
        }
        // These two return at once, so the fault settings further down do not affect them.
        if (nOperation == 4 || nOperation == 5) {
            return m_pAccessories->OnColorMap(nOperation, r.Cur(), r.Left(), out);
        }
        // Bytes needed after the operation word. Operations above 3 also get 32 here but are
        // refused by the next check.
        const uint32_t nNeed = nOperation == 0 ? 0 : nOperation == 3 ? 16 : 32;
        if (nOperation > 3 || r.Left() < nNeed) {
            return kSimErrBadPayload;
        }
        const uint8_t* p = r.Cur();
        switch (nOperation) {
        case 0: out = WordsLE({static_cast<int32_t>(m_nColorMapFeature.load())}); break;
        case 1:
        // Halves the values, then adds the offsets: {100, 200, 60, 80} gives {90, 140, 66, 76}.
        // Operation 1 must send 32 bytes although only the first 16 are used.
        case 3: out = WordsLE({I32(p) / 2 + 40, I32(p + 4) / 2 + 40, I32(p + 8) / 2 + 36, I32(p + 12) / 2 + 36}); break;
        case 2: out = WordsLE({I32(p) / 2, I32(p + 4) / 2, I32(p + 8) / 2, I32(p + 12) / 2}); break;
        default: break;
        }
        // Replaces the halved result of the switch: {100, 200, 60, 80} gives {140, 240, 96, 116}.
        if (nOperation == 3) {
            // The calibrated colour record already is at colour scale: only the offsets.
            out = WordsLE({I32(p) + 40, I32(p + 4) + 40, I32(p + 8) + 36, I32(p + 12) + 36});
        }
        const int32_t nFaultOp = m_nColorFaultOp;
        // -1 selects operations 0 to 3 together.
        if (nFaultOp == -1 || nFaultOp == static_cast<int32_t>(nOperation)) {
            // A negative length leaves the reply whole. A length of 6 cuts a 16-byte reply to 6
            // bytes, still with result 0 if no error code is set; a reply is never lengthened.
            if (m_nColorFaultBytes >= 0 && out.size() > static_cast<size_t>(m_nColorFaultBytes.load())) {
                out.resize(static_cast<size_t>(m_nColorFaultBytes.load()));
            }
            if (m_nColorFaultCode != 0) {
                out.clear();
                return m_nColorFaultCode.load();
            }
        }
        return 0;
    });
}

// The settings stay in force until the next call. An error code of 0 with a negative reply length
// turns the fault off.
void CQxSimHead::SetColorMapFault(int32_t nOperation, int32_t nErrorCode, int32_t nReplyBytes)
{
    m_nColorFaultCode = nErrorCode;
    m_nColorFaultBytes = nReplyBytes;
    m_nColorFaultOp = nOperation;
}

// Writes maps for sides 1 and 2 in which each grid point holds its own pixel position plus that
// side's shift. The side 3 map is left alone.
void CQxSimHead::SeedShiftedCalibMaps(int32_t nLeftDx, int32_t nLeftDy, int32_t nRightDx, int32_t nRightDy,
                                      bool bColumnMajor)
{
    const uint32_t nScaleX = m_oRegisters.PeekU32(0x710030);
    const uint32_t nScaleY = m_oRegisters.PeekU32(0x710034);
    // Either scale missing or zero would mean a division by zero below, so the flash stays as it
    // is.
    if (nScaleX == 0 || nScaleY == 0) {
        return;
    }
    const uint32_t nGridW = m_sConfig.nWidth / nScaleX;
    const uint32_t nGridH = m_sConfig.nHeight / nScaleY;
    const int32_t nShift[2][2] = {{nLeftDx, nLeftDy}, {nRightDx, nRightDy}};
    for (uint32_t nSide = 1; nSide <= 2; ++nSide) {
        std::vector<uint8_t> vet(static_cast<size_t>(nGridW) * nGridH * 8);
        for (uint32_t gy = 0; gy < nGridH; ++gy) {
            for (uint32_t gx = 0; gx < nGridW; ++gx) {
                // On a grid 3 wide and 2 high, the point gx 1, gy 0 has index 2 by columns and 1
                // by rows.
                const size_t nIndex = bColumnMajor ? static_cast<size_t>(gx) * nGridH + gy
                                                   : static_cast<size_t>(gy) * nGridW + gx;
                const int32_t x = static_cast<int32_t>(gx * nScaleX) + nShift[nSide - 1][0];
                const int32_t y = static_cast<int32_t>(gy * nScaleY) + nShift[nSide - 1][1];
                // Positions are in 1/1024 pixel: gx 2 at scale 8 with shift 3 gives 19 * 1024 =
                // 19456. Negative positions are stored as two's complement.
                QxWire::PutU32LE(vet.data() + 8 * nIndex, static_cast<uint32_t>(x * 1024));
                QxWire::PutU32LE(vet.data() + 8 * nIndex + 4, static_cast<uint32_t>(y * 1024));
            }
        }
        m_oFlash.Write(_MapArea(nSide), vet.data(), static_cast<uint32_t>(vet.size()));
    }
}

// Reads 4 floats from pfCamInfo and 12 from pfRT, so the arrays must be at least that long.
void CQxSimHead::SeedColorCalibration(const float* pfCamInfo, const float* pfRT, uint32_t nWidth, uint32_t nHeight)
{
    auto fnFloats = [](const float* p, size_t n) {
        std::vector<uint8_t> vet(n * 4);
        for (size_t i = 0; i < n; ++i) {
            uint32_t nBits = 0;
            std::memcpy(&nBits, p + i, 4);
            QxWire::PutU32LE(vet.data() + 4 * i, nBits);
        }
        return vet;
    };
    m_oRegisters.Add(0x300300, 16, fnFloats(pfCamInfo, 4));
    m_oRegisters.Add(0x300310, 48, fnFloats(pfRT, 12));
    std::vector<uint8_t> vet(static_cast<size_t>(nWidth) * nHeight * 4);
    for (uint32_t u = 0; u < nWidth; ++u) {
        for (uint32_t v = 0; v < nHeight; ++v) {
            // Entries run down each column, so neighbours in a row lie nHeight * 4 bytes apart.
            uint8_t* p = vet.data() + (static_cast<size_t>(u) * nHeight + v) * 4;
            // Columns are mirrored and rows are not: at width 640, u 0 maps to 639 and u 639 to 0.
            QxWire::PutU16LE(p, static_cast<uint16_t>(nWidth - 1 - u));
            QxWire::PutU16LE(p + 2, static_cast<uint16_t>(v));
        }
    }
    // Once this is nonzero, CalibMap(3) reads this many bytes instead of CalibMapSize().
    m_nCenterMapBytes = static_cast<uint32_t>(vet.size());
    m_oFlash.Write(_MapArea(3), vet.data(), static_cast<uint32_t>(vet.size()));
}
