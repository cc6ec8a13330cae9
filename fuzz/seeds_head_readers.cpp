// Starting corpora of the readers of head bytes: command stream, discovery, small records,
// laser packets, calibration maps, head replies, pushes and relay replies, from the simulated
// head's and the fake heads' writers and our own packers.
#include "seeds_head_readers.h"

#include <fstream>
#include <string>
#include <vector>

#include "fakes/fake_laser_packet.h"
#include "head/features/swing_panel_calib_data.h"
#include "head/mul_dev_product_record.h"
#include "head/trellon_info_interface.h"
#include "head/wire_bytes.h"
#include "head/xilinx_cmd_packet.h"
#include "head/xilinx_commands.h"
#include "net/protocol_info.h"
#include "sim/sim_description.h"
#include "sim/sim_frame_builder.h"
#include "sim/sim_laser_algo.h"
#include "sim/sim_registers.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Writes starting inputs for eight fuzz targets, one directory for each. The helpers build bytes
// from the bottom up: Append32 and U32 make words, Packet wraps a payload in a command packet,
// TypedPush puts a kind word before the body and uses Packet, and Record adds a tag and a length
// so that several messages fit in one script. The seed functions start with selector bytes, add
// what the helpers, the simulator or the packers give, and hand the result to Put.
// QxWriteHeadReaderSeeds runs them, and each numbers its seeds from 0.
void Put(const std::filesystem::path& dir, int n, const Bytes& vet)
{
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / ("seed_" + std::to_string(n)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(vet.data()), static_cast<std::streamsize>(vet.size()));
}

// vetMore has to be a different vector from vet, since insert may not take its range from the
// vector it changes.
void Append(Bytes& vet, const Bytes& vetMore) { vet.insert(vet.end(), vetMore.begin(), vetMore.end()); }

void Append32(Bytes& vet, uint32_t n)
{
    vet.resize(vet.size() + 4);
    // The pointer is taken after the resize, which may move the bytes. The value 3 is added as 03
    // 00 00 00.
    QxWire::PutU32LE(vet.data() + vet.size() - 4, n);
}

Bytes Packet(uint32_t nType, uint32_t nCommand, uint32_t nSequence, const Bytes& vetPayload)
{
    // An empty payload is passed as null with length 0. Otherwise the packet only points into
    // vetPayload, which outlives both calls below.
    const SQxXilinxCmdPacket s{nType, nCommand, nSequence, vetPayload.empty() ? nullptr : vetPayload.data(),
                               static_cast<uint32_t>(vetPayload.size())};
    uint32_t nLength = 0;
    // The first call has no buffer and gives the length; the second writes into a vector of that
    // size.
    PackCommandPacket(s, nullptr, &nLength);
    Bytes vet(nLength);
    PackCommandPacket(s, vet.data(), &nLength);
    return vet;
}

Bytes TypedPush(uint32_t nKind, const Bytes& vetBody)
{
    Bytes vetPayload;
    // The kind is part of the payload, so the packet's payload length is the body plus 4.
    Append32(vetPayload, nKind);
    Append(vetPayload, vetBody);
    return Packet(keXilinxPacket_Push, keXilinxCmd_TypedPush, 0, vetPayload);
}

// A record of the push and reply scripts: {tag, u16 length, bytes}.
void Record(Bytes& vet, uint8_t byTag, const Bytes& vetBytes)
{
    vet.push_back(byTag);
    vet.resize(vet.size() + 2);
    // The length field has 16 bits, so a body may have at most 65535 bytes. An empty body gives
    // three bytes: the tag and two zeros.
    QxWire::PutU16LE(vet.data() + vet.size() - 2, static_cast<uint16_t>(vetBytes.size()));
    Append(vet, vetBytes);
}

Bytes U32(uint32_t n)
{
    Bytes vet;
    Append32(vet, n);
    return vet;
}

Bytes Description()
{
    SQxSimDescription sDesc;
    sDesc.strName = "seed head";
    sDesc.vetItems = {{1, QxSimItemU32(0x2000010)}, {16, QxSimItemText("sim text", 32)}, {128, QxSimItemU32(77)}};
    return QxSimBuildDescription(sDesc);
}

void CommandStreamSeeds(const std::filesystem::path& dir)
{
    Bytes vet{0, 7};
    // A reply, four stray letters and a push in one stream: after the reply, a reader has to skip
    // the letters to find the next packet.
    Append(vet, Packet(keXilinxPacket_Reply, 1, 5, U32(0)));
    Append(vet, {'j', 'u', 'n', 'k'});
    Append(vet, TypedPush(7, {'h', 'e', 'a', 'd'}));
    Put(dir, 0, vet);
    // The default framing: "cmds", 12 bytes, u32 length, payload, "cmde".
    SQxProtocolInfo sInfo{};
    QxProtocol::InitDefault(&sInfo);
    // The header starts as zeros, so bytes that neither the marker nor the length field covers
    // stay 0. The 6 written as length counts the payload letters only, without header or tail.
    Bytes vetFrame(QxProtocol::HeaderLength(sInfo), 0);
    std::memcpy(vetFrame.data(), sInfo.byProtocolHead, sInfo.nProtocolHeadSize);
    QxProtocol::WriteLengthField(sInfo, vetFrame.data(), 6);
    Append(vetFrame, {'p', 'a', 'y', 'l', 'o', 'd'});
    vetFrame.insert(vetFrame.end(), sInfo.byProtocolTail, sInfo.byProtocolTail + sInfo.nProtocolTailSize);
    vet = {1, 3};
    Append(vet, vetFrame);
    // The same frame again, directly behind the first, so the reader must stop exactly at the end
    // of the tail to find the second.
    Append(vet, vetFrame);
    Put(dir, 1, vet);
    // A framing of its own: head marker "xyzHEAD", length 2 bytes big-endian at 9, tail.
    vet = {2, 0, 7, 7, 9, 1, 3, 'x', 'y', 'z'};
    // The marker takes bytes 0 to 6 and two zeros follow. Bytes 9 and 10 hold 0, 4, which is the
    // length of "body", and the tail takes the last 7 bytes.
    Bytes vetOwn{'x', 'y', 'z', 'H', 'E', 'A', 'D', 0, 0, 0, 4, 'b', 'o', 'd', 'y', 'T', 'A', 'I', 'L', 'x', 'y', 'z'};
    Append(vet, vetOwn);
    Put(dir, 2, vet);
}

void DiscoverySeeds(const std::filesystem::path& dir)
{
    const uint8_t bySerial[8] = {'Q', 'X', 'S', 'I', 'M', '0', '0', '1'};
    Bytes vet{0};
    // The description goes inside a search answer here, and alone in the next seed, with a
    // different selector byte.
    Append(vet, QxSimBuildSearchAnswer(bySerial, 3, Description()));
    Put(dir, 0, vet);
    vet = {3};
    Append(vet, Description());
    Put(dir, 1, vet);
    SQxSimDescription sShort;
    sShort.bEndOnly = true;
    vet = {1};
    Append(vet, QxSimBuildDescription(sShort));
    Put(dir, 2, vet);
}

void SmallRecordSeeds(const std::filesystem::path& dir)
{
    Bytes vet{0, 0};
    uint8_t byFrame[kCamFeatureFrameSize];
    CQxTrellonInfoInterface().EncodeFrame(1, 0x5, 62, byFrame);
    vet.insert(vet.end(), byFrame, byFrame + sizeof(byFrame));
    Put(dir, 0, vet);
    SQxMulDevProductData sProduct;
    sProduct.nGroupIndex = 1;
    // Indexes 0, 5 and 10 are the diagonal of the upper 3 x 3 part when the matrix is read in rows
    // of four.
    sProduct.dConvertMatrix[0] = sProduct.dConvertMatrix[5] = sProduct.dConvertMatrix[10] = 1.0;
    sProduct.bHasYRange = true;
    sProduct.dYRange[1] = 200.0;
    vet = {1, 1};
    Append(vet, QxMulDevProduct::Encode(sProduct));
    Put(dir, 1, vet);
    const SQxPanelCalibData table[3] = {{-10.0f, {0, 1, 0, -5}}, {0.0f, {0, 1, 0.1f, -5}}, {10.0f, {0, 1, 0.2f, -5}}};
    uint32_t nLength = 0;
    // The length is asked for first, with no buffer. The same table, count and step must go into
    // the second call, so that the bytes fit the vector.
    QxPackageSwingPanelCalibData(table, 3, 0.5f, nullptr, &nLength);
    Bytes vetTable(nLength);
    QxPackageSwingPanelCalibData(table, 3, 0.5f, vetTable.data(), &nLength);
    vet = {2, 0};
    Append(vet, vetTable);
    Put(dir, 2, vet);
}

void LaserPacketSeeds(const std::filesystem::path& dir)
{
    int n = 0;
    for (EQxFakePacketHeader e : {EQxFakePacketHeader::None, EQxFakePacketHeader::Short, EQxFakePacketHeader::Long}) {
        SQxFakeLaserFrame f;
        f.eHeader = e;
        // Only the short header comes with images; the other two frames go without. The second
        // selector byte is 0, 1 or 2, following the header kind.
        f.bImages = e == EQxFakePacketHeader::Short;
        Bytes vet{0, static_cast<uint8_t>(n)};
        Append(vet, QxFakeLaserPacket(f));
        Put(dir, n++, vet);
    }
    SQxFakeSlotPoint sPeak;
    sPeak.nIndex = 4;
    sPeak.dLeftX = 10.5;
    sPeak.dZ = 100.0;
    Bytes vet{1, 0};
    // The first list has the same point twice, so the packet carries two entries with equal index
    // 4.
    Append(vet, QxFakePeakValleyPacket({sPeak, sPeak}, {sPeak}));
    Put(dir, n++, vet);
}

void CalibMapSeeds(const std::filesystem::path& dir)
{
    // Sensor 16 x 12 at scale 2 x 2: an 8 x 6 grid shifted by (3, 1) pixels, in 1/1024 pixel.
    Bytes vet{8, 4, 1, 1, 1};
    for (int nMap = 0; nMap < 2; ++nMap) {
        for (int32_t gy = 0; gy < 6; ++gy) {
            for (int32_t gx = 0; gx < 8; ++gx) {
                // The second map is shifted one more pixel in x. For gx 0 the first map holds 3 *
                // 1024 = 3072 and the second 4 * 1024 = 4096. Each grid point takes 8 bytes, x
                // before y, so a map is 384 bytes.
                Append32(vet, static_cast<uint32_t>((gx * 2 + 3 + nMap) * 1024));
                Append32(vet, static_cast<uint32_t>((gy * 2 + 1) * 1024));
            }
        }
    }
    Put(dir, 0, vet);
}

// Reply scripts; byte 0 picks the reader, byte 1 is its switch.
void HeadReplySeeds(const std::filesystem::path& dir)
{
    // The laser algorithm: the simulated head's described registers, as it answers them.
    CQxSimRegisterTable oRegisters;
    QxSimInstallLaserAlgo(oRegisters);
    QxSimSetAlgoList(oRegisters, {{"Threshold", 1, 40}, {"Gain", 2, 0x3F800000}});
    Bytes vet{0, 0};
    Bytes vetRead;
    // The answers come from the simulated registers, so the seed follows the simulator when its
    // layout changes. The table must be installed and the list set before this read.
    oRegisters.Read(0x700064, nullptr, 0, vetRead);
    Record(vet, 0, vetRead);
    for (uint32_t j = 0; j < 2; ++j) {
        const Bytes vetArgs = U32(j);
        oRegisters.Read(0x700060, vetArgs.data(), 4, vetRead);
        Record(vet, 0, vetRead);
    }
    // The entries are read a second time, now each followed by its 0x700058 answer and a plain
    // word of 40. The order of the records is the order of the replies.
    for (uint32_t j = 0; j < 2; ++j) {
        const Bytes vetArgs = U32(j);
        oRegisters.Read(0x700060, vetArgs.data(), 4, vetRead);
        Record(vet, 0, vetRead);
        oRegisters.Read(0x700058, vetArgs.data(), 4, vetRead);
        Record(vet, 0, vetRead);
        Record(vet, 0, U32(40));
    }
    Put(dir, 0, vet);
    // The colour camera: register words, then a 16-byte rectangle.
    vet = {1, 0};
    for (int i = 0; i < 6; ++i) {
        // The first reply is 0 and the five after it are 1.
        Record(vet, 0, U32(i == 0 ? 0 : 1));
    }
    Bytes vetRect;
    for (uint32_t v : {0u, 640u, 0u, 480u}) {
        Append32(vetRect, v);
    }
    Record(vet, 0, vetRect);
    Put(dir, 1, vet);
    // The file system: a directory record and the common text.
    vet = {2, 0};
    Bytes vetDir(280, 0);
    // The path has exactly 16 characters and its closing zero is not copied; the zeros already in
    // the buffer end it.
    std::memcpy(vetDir.data(), "/opt/head/config", 16);
    Record(vet, 0, vetDir);
    Record(vet, 0, Bytes(64, 'c'));
    Put(dir, 2, vet);
    // Calibration data: download flags as a framed block, then a colour block area in pieces.
    vet = {3, 0x10};
    Record(vet, 0, {});
    Record(vet, 0, {});
    Bytes vetFlags(512, 0);
    std::memcpy(vetFlags.data(), "QXDB", 4);
    // The length 8 covers the two words at 8 and 12, so the end marker belongs at 8 + 8 = 16. The
    // rest of the 512 bytes stays zero.
    QxWire::PutU32LE(vetFlags.data() + 4, 8);
    QxWire::PutU32LE(vetFlags.data() + 8, 1);
    QxWire::PutU32LE(vetFlags.data() + 12, 3);
    std::memcpy(vetFlags.data() + 16, "QXDE", 4);
    Record(vet, 0, vetFlags);
    Record(vet, 0, {});
    Put(dir, 3, vet);
    // The swing board: present, status, enable, scan mode, range, version, full angle, limit, resolution.
    vet = {4, 0};
    for (uint32_t v : {1u, 0x8002u, 1u, 1u}) {
        Record(vet, 0, U32(v));
    }
    Bytes vetRange;
    Append32(vetRange, 0x43480000);  // 200.0f
    Append32(vetRange, 0x43C80000);  // 400.0f
    // Both floats share one record of 8 bytes, while the other values of this script have a record
    // each.
    Record(vet, 0, vetRange);
    for (uint32_t v : {42u, 900u, 750u, 3600u}) {
        Record(vet, 0, U32(v));
    }
    Put(dir, 4, vet);
}

void DevicePushSeeds(const std::filesystem::path& dir)
{
    Bytes vet{0x10, 0, 1};
    Record(vet, 0, TypedPush(7, {'h', 'i'}));
    Bytes vetTransfer;
    for (uint32_t v : {1u, 8u}) {
        // The three pushes of kind 101 begin with the words 1, 2 and 3. The 8 in the first and
        // second has to match the 8 bytes of 0x42 that the second carries.
        Append32(vetTransfer, v);
    }
    Record(vet, 0, TypedPush(101, vetTransfer));
    vetTransfer.clear();
    for (uint32_t v : {2u, 0u, 8u}) {
        Append32(vetTransfer, v);
    }
    Append(vetTransfer, Bytes(8, 0x42));
    Record(vet, 0, TypedPush(101, vetTransfer));
    Record(vet, 0, TypedPush(101, U32(3)));
    Record(vet, 0, TypedPush(10002, Bytes{0, 0, 0, 0, 1, 0, 1, 0}));
    Record(vet, 0, TypedPush(100, Bytes{1, 2, 3}));
    Put(dir, 0, vet);
    // Laser frames out of order: 0, 2, 1 (16-bit indexes on the head of the third seed).
    for (int nSeed = 1; nSeed <= 2; ++nSeed) {
        vet = {0, static_cast<uint8_t>(nSeed == 2 ? 1 : 0), static_cast<uint8_t>(nSeed == 2 ? 1 : 0)};
        for (uint32_t nIndex : {0u, 2u, 1u, 3u}) {
            SQxSimLaserFrame sFrame;
            // In the third seed the words are 0xFFFE, 0x10000, 0xFFFF and 0x10001, whose low 16
            // bits are FFFE, 0, FFFF and 1. The order is broken right where the index wraps.
            sFrame.nFrameWord = nSeed == 2 ? 0xFFFE + nIndex : nIndex;
            sFrame.vetPoints = {{0.0f, 1.0f, 100.0f, 0}};
            // Tag 1 marks laser frames; the pushes in the first seed use tag 0.
            Record(vet, 1, QxSimFrames::LaserFrame(sFrame));
        }
        Put(dir, nSeed, vet);
    }
}

void RelaySeeds(const std::filesystem::path& dir)
{
    // Byte 0 is 0, so channel 0 is asked. The record has 4 bytes, the last being the sum of the
    // others: A0 + 01 + 01 = A2.
    Put(dir, 0, {0, 4, 0xA0, 0x01, 0x01, 0xA2});
    // Byte 0 is 3: channel 1, and (3 >> 1) & 3 = 1 picks the on command. The first try gets only
    // two bytes, the next a whole reply with the sum A0 + 02 + 00 = A2.
    Put(dir, 1, {3, 2, 0xA0, 0x02, 4, 0xA0, 0x02, 0x00, 0xA2});
}

}  // namespace

void QxWriteHeadReaderSeeds(const std::filesystem::path& root)
{
    CommandStreamSeeds(root / "command_stream");
    DiscoverySeeds(root / "discovery");
    SmallRecordSeeds(root / "small_records");
    LaserPacketSeeds(root / "laser_packets");
    CalibMapSeeds(root / "calib_map");
    HeadReplySeeds(root / "head_replies");
    DevicePushSeeds(root / "device_push");
    RelaySeeds(root / "relay_reply");
}
