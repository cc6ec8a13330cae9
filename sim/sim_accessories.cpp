/*
 * Fills a register table with the default answers of a head's accessories and answers the colour
 * camera's mapping operations. The constructor registers everything once; the two sensor tables
 * are the exception to fixed defaults, as their handlers read this object's current bytes, which
 * SetSensorTable can replace later. OnColorMap works from its argument bytes plus the test
 * settings for the UV count and the view sizes. One mutex guards the sensor tables and the fixed
 * view sizes, while the count offset is atomic.
 */
#include "sim/sim_accessories.h"

#include <cstring>

#include "head/wire_bytes.h"

namespace {

std::vector<uint8_t> U32(uint32_t n)
{
    std::vector<uint8_t> vet(4);
    QxWire::PutU32LE(vet.data(), n);
    return vet;
}

float F32(const uint8_t* p)
{
    // The word is assembled from little-endian bytes first and its bits are then copied into the
    // float, so the result does not depend on the host's byte order or on the alignment of p.
    const uint32_t n = QxWire::GetU32LE(p);
    float f = 0;
    std::memcpy(&f, &n, 4);
    return f;
}

std::vector<uint8_t> Floats(std::initializer_list<float> lst)
{
    std::vector<uint8_t> vet;
    for (float f : lst) {
        uint32_t n = 0;
        std::memcpy(&n, &f, 4);
        const std::vector<uint8_t> w = U32(n);
        vet.insert(vet.end(), w.begin(), w.end());
    }
    return vet;
}

}  // namespace

CQxSimAccessories::CQxSimAccessories(CQxSimRegisterTable& r)
{
    // Colour camera.
    r.AddU32(0x40002C, 256);   // red gain x 256
    r.AddU32(0x400030, 256);
    r.AddU32(0x400034, 256);
    r.AddU32(0x400038, 0);     // auto white balance
    r.AddU32(0x40004C, 30);    // frame rate
    r.AddU32(0x400050, 5000);  // exposure
    r.AddU32(0x400054, 1);     // gain
    r.AddU32(0x400058, 0);     // trigger mode
    r.AddU32(0x40005C, 0);     // parameter word
    r.Add(0x400064, 8, {});    // parameter pair
    r.AddU32(0x400068, 0);     // colour camera enabled
    r.AddU32(0x4000C8, 0);     // auto exposure
    r.Add(0x4000CC, 4, Floats({0.5f}));
    r.AddU32(0x4000D0, 100);
    r.Add(0x4000D4, 72, {});   // colour-correction matrix
    r.AddU32(0x40011C, 0);
    r.AddU32(0x400138, 0);     // centre sensor grey
    r.AddU32(0x40013C, 1);     // centre sensor colour type
    r.AddU32(0x400300, 0);     // HDR
    r.AddU32(0x400304, 8000);
    r.AddU32(0x400308, 500);
    r.AddU32(0x10009C, 0);     // RGB-D sync
    r.Add(0x10011C, 24, {});   // asynchronous RGB-D parameters
    r.Add(0x10012C, 0, {});    // exposure refresh: an empty answer
    r.AddU32(0x740000, 1920);  // colour image size
    r.AddU32(0x740004, 1200);

    // Laser light.
    r.AddU32(0x520004, 2);     // level (head numbering)
    // 0x520008, the level range, is a setting register of its own.
    r.AddU32(0x52000C, 1);
    r.AddU32(0x520010, 1);
    r.AddU32(0x520014, 0);

    // Image sensor.
    r.AddU32(0x220050, 0x1201);
    r.AddU32(0x400148, 0);
    r.AddU32(0x40014C, 0);     // lens type
    r.Add(0x400150, 32, {});
    r.Add(0x400154, 8, {});
    r.AddU32(0x400200, 0);     // automatic phase reset
    r.Add(0x400204, 0, {});    // control read: an empty answer
    r.AddU32(0x400208, 0x1234);
    // Table A counts up from 0 to 63, so a shifted or shortened read shows in the data; table B is
    // eight zero bytes.
    m_vetTable[0].resize(64);
    m_vetTable[1].resize(8);
    for (size_t i = 0; i < 64; ++i) {
        m_vetTable[0][i] = static_cast<uint8_t>(i);
    }
    for (int n = 0; n < 2; ++n) {
        // The handler captures this, so the object must outlive every call the register table can
        // make to it. It copies under the lock because SetSensorTable may swap the table
        // meanwhile.
        r.Add(n == 0 ? 0x40020C : 0x400210, 4, {}, [this, n](const uint8_t*, uint32_t, std::vector<uint8_t>& out) {
            std::lock_guard<std::mutex> guard(m_oLock);
            out = m_vetTable[n];
            return 0;
        });
    }

    // Status and product information.
    for (uint32_t i = 0; i < 4; ++i) {
        const float f = static_cast<float>(i + 1);
        // Each group has distinct values: i = 2 puts 30, 31 and 32 at 0x220020, so mixed-up groups
        // or elements can be told apart.
        r.Add(0x220000 + 0x10 * i, 12, Floats({f * 10.0f, f * 10.0f + 1.0f, f * 10.0f + 2.0f}));
    }
    r.AddU32(0x100098, 0);
    r.Add(0x70006C, 6, {'K', 'S', 'T', '0', '0', '1'});
    r.AddU32(0x700070, 0x20240101);
    r.AddU32(0x700074, 0x5);   // product capability: calibration tool
    r.Add(0x700080, 8, {1, 2, 3, 4, 5, 6, 7, 8});

    // Strobe laser and light outputs.
    const uint32_t nStrobe[][2] = {
        {0x521000, 0}, {0x521004, 0}, {0x521008, 0}, {0x52100C, 0}, {0x521010, 0}, {0x521014, 100},
        {0x521018, 0}, {0x52101C, 1}, {0x521020, 0}, {0x521024, 1}, {0x521028, 1000}, {0x52102C, 50},
        {0x521030, 1}, {0x521034, 0}, {0x521038, 1}, {0x52103C, 0}, {0x100240, 0}, {0x100244, 10},
        {0x521050, 1}, {0x521054, 0}, {0x521058, 1}, {0x52105C, 0}, {0x521060, 100}, {0x521064, 50},
    };
    for (const auto& s : nStrobe) {
        r.AddU32(s[0], s[1]);
    }
}

void CQxSimAccessories::SetSensorTable(bool bTableA, std::vector<uint8_t> vet)
{
    std::lock_guard<std::mutex> guard(m_oLock);
    m_vetTable[bTableA ? 0 : 1] = std::move(vet);
}

int32_t CQxSimAccessories::OnColorMap(uint32_t nOperation, const uint8_t* p, size_t nBytes, std::vector<uint8_t>& out)
{
    constexpr int32_t kBadPayload = -3;
    if (nOperation == 5) {
        if (nBytes != 20) {
            return kBadPayload;
        }
        // Bytes 0 to 11 hold the point, of which only x counts. With x = 3 and scale 2, side word
        // 1 gives 23 and side word 0 gives 43.
        float fSize = ViewSize(F32(p), QxWire::GetU32LE(p + 12), F32(p + 16));
        {
            std::lock_guard<std::mutex> guard(m_oLock);
            if (m_bFixedViewSizes) {
                fSize = m_fViewSizes[QxWire::GetU32LE(p + 12) != 0 ? 0 : 1];
            }
        }
        out = Floats({fSize});
        return 0;
    }
    // Any operation other than 5 is handled as the UV mapping.
    if (nBytes < 4) {
        return kBadPayload;
    }
    const uint32_t nCount = QxWire::GetU32LE(p);
    // The division comes first so that a huge count cannot wrap the product. The length must then
    // match exactly: two points need 4 + 24 = 28 bytes.
    if (nCount > (nBytes - 4) / 12 || nBytes - 4 != 12 * static_cast<size_t>(nCount)) {
        return kBadPayload;
    }
    const int32_t nAnswer = static_cast<int32_t>(nCount) + m_nUVCountOffset;
    out = U32(static_cast<uint32_t>(nAnswer));
    // The count word and the pairs can disagree on purpose. For two points, an offset of -1
    // announces and sends one pair, while +1 announces three but still sends two.
    for (int32_t i = 0; i < nAnswer && i < static_cast<int32_t>(nCount); ++i) {
        const uint8_t* q = p + 4 + 12 * static_cast<size_t>(i);
        // The cast cuts toward zero, so 12.9 becomes 12 and -3.7 becomes -3; z is ignored.
        const std::vector<uint8_t> u = U32(static_cast<uint32_t>(static_cast<int32_t>(F32(q))));
        const std::vector<uint8_t> v = U32(static_cast<uint32_t>(static_cast<int32_t>(F32(q + 4))));
        out.insert(out.end(), u.begin(), u.end());
        out.insert(out.end(), v.begin(), v.end());
    }
    return 0;
}
