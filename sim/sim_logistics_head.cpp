/*
 * Plays the logistics parameters of a simulated head from a table of byte values keyed by number,
 * and puts calibration and colour data into the head's registers and flash. The constructor hooks
 * command 100, after which requests reach _OnParam, which logs them, applies refusals and then
 * reads or updates the table. That table, the refusals, the log and the pending calibration result
 * share one mutex; register and flash writes do not take it. SetColorModel, ColorPixel and
 * ColorImage work from the same model, so the installed map and the drawn parcels follow one
 * geometry.
 */
#include "sim/sim_logistics_head.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim/sim_head.h"
#include "head/wire_bytes.h"

namespace {

// Copies the machine's own representation, so the bytes are little-endian only on a little-endian
// host.
std::vector<uint8_t> DoublesLE(const double* p, size_t n)
{
    std::vector<uint8_t> v(n * 8);
    std::memcpy(v.data(), p, v.size());
    return v;
}

// Numbers a write is read back under.
uint32_t ReadBackOf(uint32_t nWrite)
{
    // Each listed write is read under the next number, for example 4 under 5. Zero means that the
    // write has no such partner.
    switch (nWrite) {
    case 4: case 7: case 9: case 12: case 14: case 16: case 18: case 20: case 23: case 25: case 27: case 29:
    case 34: case 38: case 42: return nWrite + 1;
    default: return 0;
    }
}

bool IsReadId(uint32_t nId)
{
    // Holds every number ReadBackOf can return, plus 2 and 22, which _OnParam fills through
    // parameters 1, 3 and 40. A new write and read pair has to be entered in both switches.
    switch (nId) {
    case 2: case 5: case 8: case 10: case 13: case 15: case 17: case 19: case 21: case 22: case 24: case 26: case 28:
    case 30: case 35: case 39: case 43: return true;
    default: return false;
    }
}

uint32_t SizeOf(uint32_t nReadId)
{
    // Serves two uses: the length of the zero reply for a value never set, and the length demanded
    // of the paired write. The 152 bytes are two factors, sixteen RT doubles and the base height.
    switch (nReadId) {
    case 22: return 152;
    case 5: case 8: case 13: case 15: case 17: case 19: case 21: return 8;
    default: return 4;
    }
}

// Inverts a rigid transform by transposing the rotation and turning the negated translation with
// it, so the 3 x 3 part must be a pure rotation. With no rotation, a shift of 10 becomes -10. The
// output must not overlap the input, which is still read after the first writes.
void Invert(const double* m, double* o)
{
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            o[r * 4 + c] = m[c * 4 + r];
        }
        o[r * 4 + 3] = -(m[r] * m[3] + m[4 + r] * m[7] + m[8 + r] * m[11]);
    }
    o[12] = o[13] = o[14] = 0;
    o[15] = 1;
}

}  // namespace

CQxSimLogisticsHead::CQxSimLogisticsHead(CQxSimHead& oHead, SQxSimLogisticsConfig sConfig) : m_oHead(oHead)
{
    if (sConfig.bLogistics) {
        m_oHead.Registers().Poke(0x700000, 0, {2, 0, 0, 0});
    }
    if (sConfig.bSoftwareProc) {
        std::vector<uint8_t> vetCap(4);
        m_oHead.Registers().Read(0x100034, nullptr, 0, vetCap);
        // Only this bit is added to the value just read, so the other capability bits stay as they
        // were.
        vetCap[0] |= 0x80;
        m_oHead.Registers().Poke(0x100034, 0, vetCap);
    }
    // A head that was never calibrated: identity RT, no factors.
    const double dIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<uint8_t> vetRecord(152, 0);
    std::memcpy(vetRecord.data() + 16, dIdentity, sizeof(dIdentity));
    m_mapValues[22] = vetRecord;
    // Run mode 1 and the automatic stop and resets off until a host sets them.
    m_mapValues[10] = {1, 0, 0, 0};
    const double dOff = 99999999999.0;
    for (uint32_t nId : {13u, 15u, 17u, 19u}) {
        m_mapValues[nId] = DoublesLE(&dOff, 1);
    }
    // Until SetCalibResult is called, parameter 1 therefore yields the uncalibrated record.
    m_vetCalibResult = vetRecord;
    // The earlier handler is captured before it is replaced and still runs first; a non-zero
    // result from it ends the command. The lambda keeps a plain this, so the object must live as
    // long as the head can receive command 100.
    m_oHead.SetCommand(100, [this, fnOld = m_oHead.Command(100)](const SQxSimPacket& s, std::vector<uint8_t>& out) {
        const int32_t nOld = fnOld ? fnOld(s, out) : 0;
        if (nOld != 0) {
            return nOld;
        }
        return _OnParam(s.vetPayload, out);
    });
}

int32_t CQxSimLogisticsHead::_OnParam(const std::vector<uint8_t>& vetPayload, std::vector<uint8_t>& vetReply)
{
    const uint32_t nId = QxWire::GetU32LE(vetPayload.data());
    std::vector<uint8_t> vetValue(vetPayload.begin() + 4, vetPayload.end());
    std::lock_guard<std::mutex> guard(m_oLock);
    // Logged before any check, so Calls also shows refused and malformed requests. Refusals come
    // next and therefore work even for numbers outside 1 to 43.
    m_vetCalls.push_back({nId, vetValue});
    if (auto it = m_mapRefused.find(nId); it != m_mapRefused.end()) {
        return it->second;
    }
    if (nId < 1 || nId > 43) {
        return kSimErrBadPayload;
    }
    if (IsReadId(nId)) {
        if (!vetValue.empty()) {
            return kSimErrBadPayload;
        }
        auto it = m_mapValues.find(nId);
        // A number never set answers zeros of its proper length rather than an error or an empty
        // reply.
        vetReply = it != m_mapValues.end() ? it->second : std::vector<uint8_t>(SizeOf(nId), 0);
        return 0;
    }
    switch (nId) {
    // Publishes the prepared record under 22 and sets parameter 2 to 1. Parameter 3 puts 2 back to
    // 0 but leaves the record in place.
    case 1:  // calibrate: the head computes its record
        m_mapValues[22] = m_vetCalibResult;
        m_mapValues[2] = {1, 0, 0, 0};
        return 0;
    case 3:
        m_mapValues[2] = {0, 0, 0, 0};
        return 0;
    // The write carries the RT first and the two factors last, while the record stores the factors
    // first. The base height at byte 144 is not part of the write and keeps its value. The resize
    // is needed because SetValue can have stored a record of another length.
    case 40: {
        if (vetValue.size() != 144) {
            return kSimErrBadPayload;
        }
        std::vector<uint8_t>& vetRecord = m_mapValues[22];
        vetRecord.resize(152);
        std::memcpy(vetRecord.data() + 16, vetValue.data(), 128);
        std::memcpy(vetRecord.data(), vetValue.data() + 128, 16);
        return 0;
    }
    default: break;
    }
    // A paired write must match its partner's size and is kept under both numbers, so either can
    // be inspected with Value. A write without a partner is stored at whatever length it has.
    if (const uint32_t nBack = ReadBackOf(nId); nBack != 0) {
        if (vetValue.size() != SizeOf(nBack)) {
            return kSimErrBadPayload;
        }
        m_mapValues[nBack] = vetValue;
    }
    m_mapValues[nId] = vetValue;
    return 0;
}

// No length check is made, so a read can be made to answer with a value of unusual size.
void CQxSimLogisticsHead::SetValue(uint32_t nId, const std::vector<uint8_t>& vetValue)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_mapValues[nId] = vetValue;
}

// An unset number gives an empty vector here, unlike a read through command 100, which answers
// zeros.
std::vector<uint8_t> CQxSimLogisticsHead::Value(uint32_t nId)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    auto it = m_mapValues.find(nId);
    return it != m_mapValues.end() ? it->second : std::vector<uint8_t>{};
}

void CQxSimLogisticsHead::Refuse(uint32_t nId, int32_t nCode)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    if (nCode == 0) {
        m_mapRefused.erase(nId);
    } else {
        m_mapRefused[nId] = nCode;
    }
}

std::vector<SQxSimParamCall> CQxSimLogisticsHead::Calls()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    return m_vetCalls;
}

void CQxSimLogisticsHead::ClearCalls()
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_vetCalls.clear();
}

// Takes effect at the next parameter 1; the record now readable under 22 is untouched. pdRT must
// point to sixteen doubles.
void CQxSimLogisticsHead::SetCalibResult(double dFactor0, double dFactor1, const double* pdRT, double dBase)
{
    std::vector<uint8_t> v(152);
    std::memcpy(v.data(), &dFactor0, 8);
    std::memcpy(v.data() + 8, &dFactor1, 8);
    std::memcpy(v.data() + 16, pdRT, 128);
    std::memcpy(v.data() + 144, &dBase, 8);
    std::lock_guard<std::mutex> guard(m_oLock);
    m_vetCalibResult = v;
}

void CQxSimLogisticsHead::WriteMemory(uint32_t nAddress, const std::vector<uint8_t>& vetData)
{
    // The area constant is 64 bits wide, so the sum does not wrap: address 512 becomes 0xC0000200.
    m_oHead.Flash().Write(kSimLogisticsMemoryArea + nAddress, vetData.data(), static_cast<uint32_t>(vetData.size()));
}

std::vector<uint8_t> CQxSimLogisticsHead::CodeReaderHeader(uint32_t nVersion, uint32_t nPayloadLength)
{
    std::vector<uint8_t> v(512, 0);
    std::memcpy(v.data(), "QXDB", 4);
    QxWire::PutU32LE(v.data() + 4, 8);
    QxWire::PutU32LE(v.data() + 8, nVersion);
    // Written as given and not compared with any payload, so a header can claim a length that
    // differs from what is stored.
    QxWire::PutU32LE(v.data() + 12, nPayloadLength);
    std::memcpy(v.data() + 16, "QXDE", 4);
    return v;
}

// A part count followed by length-prefixed parts. Parts of 3 and 5 bytes give 4 + 4 + 3 + 4 + 5 =
// 20 bytes, and an empty part still takes its 4-byte length.
std::vector<uint8_t> CQxSimLogisticsHead::CodeReaderPayload(const std::vector<std::vector<uint8_t>>& vetParts)
{
    std::vector<uint8_t> v(4);
    QxWire::PutU32LE(v.data(), static_cast<uint32_t>(vetParts.size()));
    for (const std::vector<uint8_t>& vetPart : vetParts) {
        const size_t n = v.size();
        v.resize(n + 4);
        QxWire::PutU32LE(v.data() + n, static_cast<uint32_t>(vetPart.size()));
        v.insert(v.end(), vetPart.begin(), vetPart.end());
    }
    return v;
}

void CQxSimLogisticsHead::SetColorModel(const SQxSimColorModel& m)
{
    m_oHead.Registers().Poke(0x300000, 0, DoublesLE(m.dQ, 16));
    // The head keeps Tu and Tv times the focal length; Tk 1 leaves Q[14] as it is.
    const float fTuTv[3] = {static_cast<float>(m.dTu * m.dQ[11]), static_cast<float>(m.dTv * m.dQ[11]), 1.0f};
    std::vector<uint8_t> vetTu(12);
    std::memcpy(vetTu.data(), fTuTv, 12);
    m_oHead.Registers().Poke(0x4000AC, 0, vetTu);
    // The map spans the head's sensor, W x H, as the host sizes it from the original
    // resolution; entry u x H + v is the delivered pixel of colour sensor pixel (u, v).
    const uint32_t nMapWidth = m_oHead.Config().nWidth;
    const uint32_t nMapHeight = m_oHead.Config().nHeight;
    std::vector<uint8_t> vetMap(static_cast<size_t>(nMapWidth) * nMapHeight * 4, 0);
    for (uint32_t u = 0; u < nMapWidth; ++u) {
        for (uint32_t v = 0; v < nMapHeight; ++v) {
            uint8_t* p = vetMap.data() + (static_cast<size_t>(u) * nMapHeight + v) * 4;
            // The sum is clamped at zero while still signed; converted first, a negative value
            // would become huge and end at the far edge. With width 640, u = 3 and shift -5 gives
            // 0, and u = 638 with shift 5 gives 639. The model's width and height must not be
            // zero.
            const uint32_t cu = std::min<uint32_t>(m.nWidth - 1, static_cast<uint32_t>(std::max(0, int32_t(u) + m.nShiftU)));
            const uint32_t cv = std::min<uint32_t>(m.nHeight - 1, static_cast<uint32_t>(std::max(0, int32_t(v) + m.nShiftV)));
            QxWire::PutU16LE(p, static_cast<uint16_t>(cu));
            QxWire::PutU16LE(p + 2, static_cast<uint16_t>(cv));
        }
    }
    m_oHead.Flash().Write(0xC000000, vetMap.data(), static_cast<uint32_t>(vetMap.size()));
}

// Moves the belt point into head coordinates with the inverse RT, projects it and applies the
// delivered image's shift. The outputs are written only when it returns true.
bool CQxSimLogisticsHead::ColorPixel(const SQxSimColorModel& m, double x, double y, double z, int32_t* pnU,
                                     int32_t* pnV)
{
    double dInv[16];
    Invert(m.dRT, dInv);
    const double hx = dInv[0] * x + dInv[1] * y + dInv[2] * z + dInv[3];
    const double hy = dInv[4] * x + dInv[5] * y + dInv[6] * z + dInv[7];
    const double hz = dInv[8] * x + dInv[9] * y + dInv[10] * z + dInv[11];
    // Besides points behind the camera, this rules out a division by zero below.
    if (hz <= 0) {
        return false;
    }
    const double f = m.dQ[11];
    // Q[3] holds the negated centre, so subtracting it adds the centre: f 1000, hx 100, hz 1000,
    // dTu 0 and Q[3] -320 give 420. Here dTu is in head units, whereas the register holds it
    // already multiplied by f.
    const long u = std::lround(f * (hx + m.dTu) / hz - m.dQ[3]);
    const long v = std::lround(f * (hy + m.dTv) / hz - m.dQ[7]);
    // Bounds are tested before the shift. A pixel that passes is then shifted and clamped as in
    // SetColorModel's map, so the shift can press it against an edge but never drop it.
    if (u < 0 || v < 0 || u >= long(m.nWidth) || v >= long(m.nHeight)) {
        return false;
    }
    *pnU = std::min<int32_t>(int32_t(m.nWidth) - 1, std::max<int32_t>(0, int32_t(u) + m.nShiftU));
    *pnV = std::min<int32_t>(int32_t(m.nHeight) - 1, std::max<int32_t>(0, int32_t(v) + m.nShiftV));
    return true;
}

std::vector<uint8_t> CQxSimLogisticsHead::ColorImage(const SQxSimColorModel& m, const std::vector<SQxSimParcel>& vetParcels,
                                                     const SQxSimBelt& sBelt, double dTravel)
{
    std::vector<uint8_t> v(static_cast<size_t>(m.nWidth) * m.nHeight, 20);
    for (const SQxSimParcel& p : vetParcels) {
        const double z = sBelt.dDistance - p.dHeight;
        // The limits start inverted so the first visible corner sets them all. If no corner is
        // visible they stay inverted and nothing is drawn.
        int32_t u0 = INT32_MAX, u1 = INT32_MIN, v0 = INT32_MAX, v1 = INT32_MIN;
        for (double x : {p.dX0, p.dX1}) {
            for (double y : {p.dY0, p.dY1}) {
                int32_t u = 0, w = 0;
                if (ColorPixel(m, x - dTravel, y, z, &u, &w)) {
                    u0 = std::min(u0, u);
                    u1 = std::max(u1, u);
                    v0 = std::min(v0, w);
                    v1 = std::max(v1, w);
                }
            }
        }
        // Fills the upright rectangle around the visible corners. ColorPixel has clamped both
        // coordinates into the image, so the indices stay within the buffer.
        for (int32_t r = v0; r <= v1 && u0 <= u1; ++r) {
            for (int32_t c = u0; c <= u1; ++c) {
                v[static_cast<size_t>(r) * m.nWidth + c] = 250;
            }
        }
    }
    return v;
}
