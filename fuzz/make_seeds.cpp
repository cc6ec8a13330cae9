// Writes starting corpora for the fuzz targets from the simulated head's writers and the fake
// Dalbox head's packets: qxld-fuzz-seeds <dir> makes <dir>/<target>/seed_N files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "detect/obj_info_manager.h"
#include "seeds_file_readers.h"
#include "fakes/fake_dalbox_packets.h"
#include "fakes/fake_laser_packet.h"
#include "fakes/fake_shape_packet.h"
#include "head/wire_bytes.h"
#include "profile/framed_record.h"
#include "profile/profile_name_directory.h"
#include "profile/user_setting_record.h"
#include "seeds_head_readers.h"
#include "sim/sim_frame_builder.h"
#include "sim/sim_logistics.h"
#include "sim/sim_marks.h"
#include "sim/sim_profiles.h"

namespace {

// The directory is created first because opening a stream does not create it. An existing seed of
// the same number is overwritten, so repeated runs do not pile up files. Binary mode keeps the
// bytes free of newline translation.
void Write(const std::filesystem::path& dir, int n, const std::vector<uint8_t>& vet)
{
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / ("seed_" + std::to_string(n)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(vet.data()), static_cast<std::streamsize>(vet.size()));
}

// Stands in for an empty list in the conditional expressions of main, where a bare pair of braces
// is not allowed as an operand.
std::vector<std::vector<uint8_t>> NoImages() { return {}; }

void Append32(std::vector<uint8_t>& vet, uint32_t n)
{
    // The write position is computed after the resize, because growing the vector may move its
    // storage.
    vet.resize(vet.size() + 4);
    QxWire::PutU32LE(vet.data() + vet.size() - 4, n);
}

// Frame assembly: 12 control bytes that give the layout the frame was built with (header 200 +
// c0, section 80 + c1 % 64, project type, header version, capability and bit depth bits,
// shift, frame height 64 + c6, kind word), then the pushed frame as the simulated head writes it.
void FrameAssemblySeeds(const std::filesystem::path& dir)
{
    const SQxSimScene sScene;
    struct Variant {
        ESimPointEncoding eEncoding;
        bool bImages;
        bool b16Bit;
        bool bLong;
        uint32_t nKindWord;
    };
    // The five variants cover each point encoding, frames with and without images, 16-bit images,
    // the long layout and a nonzero kind word.
    const Variant variants[] = {
        {ESimPointEncoding::Full, true, false, false, 0},      {ESimPointEncoding::Profile, false, false, false, 0},
        {ESimPointEncoding::Compressed, true, true, false, 0}, {ESimPointEncoding::Full, true, false, true, 0},
        {ESimPointEncoding::Full, false, false, false, 3},
    };
    int n = 0;
    for (const Variant& v : variants) {
        SQxSimLaserFrame sFrame;
        sFrame.eEncoding = v.eEncoding;
        sFrame.bLongLayout = v.bLong;
        sFrame.nKindWord = v.nKindWord;
        sFrame.vetPoints = sScene.LaserLine();
        if (v.bImages) {
            sFrame.sLeft = SQxSimImage{32, 16, 0, 0, v.b16Bit, 1, {}};
            sFrame.sRight = SQxSimImage{32, 16, 0, 0, v.b16Bit, 9, {}};
        }
        if (v.eEncoding == ESimPointEncoding::Compressed) {
            sFrame.nFlags3D = 1;
        }
        std::vector<uint8_t> vet(12, 0);
        // The control bytes are offsets, so they must undo the reader's sums: a header length of
        // 256 is stored as 56. The header length has to lie in 200 to 455 to fit the byte, and the
        // section length in 80 to 143 to survive the % 64. Bytes not set here stay zero.
        vet[0] = static_cast<uint8_t>(sFrame.nHeaderLength - 200);
        vet[1] = static_cast<uint8_t>(sFrame.nSectionLength - 80);
        vet[2] = v.bLong ? 1 : 0;
        vet[4] = v.b16Bit ? 0x10 : 0;
        // Only the presence of a kind word is recorded; the value 3 becomes 1, and the word itself
        // goes into the frame.
        vet[7] = v.nKindWord != 0 ? 1 : 0;
        vet[9] = 4;
        const std::vector<uint8_t> vetFrame = QxSimFrames::LaserFrame(sFrame);
        vet.insert(vet.end(), vetFrame.begin(), vetFrame.end());
        Write(dir, n++, vet);
    }
}

// The detection library's object information: block header, then objects of a 600-byte
// record, data nodes of 104 bytes and simple geometries with their edges.
void ObjInfoParserSeeds(const std::filesystem::path& dir)
{
    struct Obj {
        uint32_t nNodes;
        std::vector<std::vector<uint32_t>> vetGeoEdges;
    };
    // Three blocks: two objects (one of them without nodes or geometries), a single object, and
    // none at all. The last gives a bare header with object count and body length zero.
    const std::vector<std::vector<Obj>> blocks = {{{2, {{5, 6, 7}, {}, {9}}}, {0, {}}}, {{1, {{1}}}}, {}};
    int n = 0;
    for (const std::vector<Obj>& vetObjs : blocks) {
        std::vector<uint8_t> vetBody;
        for (const Obj& o : vetObjs) {
            Append32(vetBody, kObjInfoStartFlag);
            Append32(vetBody, 0);
            std::vector<uint8_t> vetRecord(600, 0);
            QxWire::PutU32LE(vetRecord.data(), static_cast<uint32_t>(n + 1));
            // The two counts must agree with what is appended below, as they are what tells where
            // the object ends. The first object stores 3 geometries here and 2 nodes at offset
            // 584.
            QxWire::PutU32LE(vetRecord.data() + 16, static_cast<uint32_t>(o.vetGeoEdges.size()));
            QxWire::PutU32LE(vetRecord.data() + 584, o.nNodes);
            vetBody.insert(vetBody.end(), vetRecord.begin(), vetRecord.end());
            vetBody.insert(vetBody.end(), size_t{104} * o.nNodes, 0x11);
            for (const std::vector<uint32_t>& vetEdges : o.vetGeoEdges) {
                // A geometry is four words followed by one word per edge. For the first object
                // that is 3 * 16 + 4 * 4 = 64 bytes, after 8 bytes of flag words, the 600-byte
                // record and 208 bytes of nodes: 880 in all.
                Append32(vetBody, 0x10);
                Append32(vetBody, static_cast<uint32_t>(vetEdges.size()));
                Append32(vetBody, 0);
                Append32(vetBody, 0);
                for (uint32_t e : vetEdges) {
                    Append32(vetBody, e);
                }
            }
        }
        // The body is built before the header because the header carries its byte length. The
        // first block has a body of 880 + 608 = 1488 bytes and a file of 1500.
        std::vector<uint8_t> vet;
        Append32(vet, kObjInfoBlockMagic);
        Append32(vet, static_cast<uint32_t>(vetObjs.size()));
        Append32(vet, static_cast<uint32_t>(vetBody.size()));
        vet.insert(vet.end(), vetBody.begin(), vetBody.end());
        Write(dir, n++, vet);
    }
}

// Stored records: the reader's selector byte (3 a user-setting record, 4 a profile name
// directory), then the stored bytes with their padding.
void StoredRecordSeeds(const std::filesystem::path& dir)
{
    auto Selected = [](uint8_t bySelector, const std::vector<uint8_t>& vetStored) {
        std::vector<uint8_t> vet = {bySelector};
        vet.insert(vet.end(), vetStored.begin(), vetStored.end());
        return vet;
    };
    // Items of every value shape: a bool, 16- and 32-bit values, four rectangles, a tenth-degree
    // angle, the filter ranges with and without X, the colour timing, ids the reader skips.
    const std::vector<std::pair<uint32_t, uint32_t>> vetItems = {
        {12, 1}, {2, 1}, {3, 64}, {4, 4}, {5, 2}, {18, 4}, {22, 1}, {77, 52}, {77, 36}, {81, 24}, {86, 4}, {93, 4},
        {0, 4},  {94, 4}};
    QxFramedRecord::CQxRecordWriter oRecord(QxUserSettingRecord::kMarker, QxUserSettingRecord::kVersion, 0x80000);
    // The item count goes in front of the items and is taken from the list, so adding an entry
    // keeps the two in step. Id 77 appears twice on purpose of length: 52 and 36 bytes.
    MemFileWrite(&oRecord.Body(), static_cast<uint32_t>(vetItems.size()));
    uint8_t byValue[64];
    // All items take their bytes from the start of this one pattern, so its 64 bytes must cover
    // the longest length in the list, which is that of id 3.
    for (size_t i = 0; i < sizeof(byValue); ++i) {
        byValue[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    for (const auto& [nId, nLength] : vetItems) {
        QxFramedRecord::CQxRecordWriter::WriteItem(oRecord.Body(), nId, byValue, nLength);
    }
    // The file numbers are fixed, so if the record cannot be closed seed_0 is just absent and the
    // directory seeds keep their names.
    if (oRecord.End(nullptr)) {
        Write(dir, 0, Selected(3, oRecord.Bytes()));
    }
    Write(dir, 1, Selected(4, QxProfileNameDirectory::Build({{"Morning", 0}, {"Night shift", 3}, {"Far", 12}})));
    // Two entries share the number 5 and have names of 64 and 63 characters, which puts a
    // duplicate and a one-character length difference into the same directory.
    Write(dir, 2, Selected(4, QxSimNameDirectory({{5, std::string(64, 'a')}, {5, std::string(63, 'a')}})));
}

// Results of Dalbox heads that detect by themselves. Shape packets lead with a byte that picks
// line (0), rectangle (1) or triangle (2); model packets and gangue object lists stand alone.
void DalboxDetectionSeeds(const std::filesystem::path& root)
{
    const SQxFakeShapePoint a{10.5, 20.25, 30, 40, 1, 2, 3};
    const SQxFakeShapePoint b{-5.75, 6, 7, 8, 4, 5, 6};
    std::vector<uint8_t> vetLines;
    QxFakePutLine(vetLines, {a, b, 0.5});
    QxFakePutLine(vetLines, {b, a, 1.5});
    std::vector<uint8_t> vetRect;
    std::vector<uint8_t> vetTriangle;
    // The corners alternate: a, b, a, b for the rectangle and b, a, b for the triangle.
    for (int i = 0; i < 4; ++i) {
        QxFakePutShapePoint(vetRect, i % 2 == 0 ? a : b);
        if (i < 3) {
            QxFakePutShapePoint(vetTriangle, i % 2 == 0 ? b : a);
        }
    }
    // A second loop is needed because the numbers follow all the corners in the packet. The
    // rectangle gets 0, 0.25, 0.5 and 0.75, the triangle 0, 0.5 and 1.
    for (int i = 0; i < 4; ++i) {
        QxFakePutF64(vetRect, i * 0.25);
        if (i < 3) {
            QxFakePutF64(vetTriangle, i * 0.5);
        }
    }
    const std::vector<uint8_t> vetPng = QxFakeScenePng(8, 4, 1);
    const std::vector<std::pair<uint8_t, std::vector<uint8_t>>> vetShapes = {
        {0, QxFakeShapePacket(2, vetLines, vetPng)},
        {1, QxFakeShapePacket(1, vetRect, {})},
        {2, QxFakeShapePacket(1, vetTriangle, vetPng)},
    };
    int n = 0;
    // The kind byte goes in front of the packet and is not part of it.
    for (const auto& [byKind, vetPacket] : vetShapes) {
        std::vector<uint8_t> vet = {byKind};
        vet.insert(vet.end(), vetPacket.begin(), vetPacket.end());
        Write(root / "shape_results", n++, vet);
    }

    Write(root / "model_object", 0, QxFakeModelScenePacket(2, 0));
    // The second model seed is filled by hand so that each list of the object holds at least one
    // entry, with negative and fractional image points among them.
    SQxFakeModelPacket sModel;
    SQxFakeModelObject o;
    o.vetGrab = {{1, 2, 3}, {4, 5, 6}};
    o.vetPoint = {{7, 8, 9}};
    o.vetEdge = {0x0000000100000002ull};
    o.vetPanel = {{1, 2, 3}};
    o.nID = 4;
    o.bImageGrab = true;
    o.arrImageGrab = {1.5, 2.5, 3.5, 4.5};
    o.vetImagePoint = {{-2.7, 3.9, 4.2, -0.5}};
    o.vet2DEdge = {7};
    o.vet2DPanel = {{4, 5}};
    sModel.vetObject = {o};
    sModel.nLineCount = 0;
    sModel.vetImage = vetPng;
    Write(root / "model_object", 1, QxFakeModelPacketOf(sModel));

    // The count word is followed by 200 bytes per object: 3 gives a file of 604 bytes as seed_0,
    // and 0 gives the count word alone as seed_1. The cast wraps the pattern, so i = 37 gives 260
    // and is stored as 4.
    for (int32_t nCount : {3, 0}) {
        std::vector<uint8_t> vet;
        QxFakePutI32(vet, nCount);
        for (int32_t i = 0; i < nCount * 200; ++i) {
            vet.push_back(static_cast<uint8_t>(i * 7 + 1));
        }
        Write(root / "gangue_list", nCount == 0 ? 1 : 0, vet);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // Exactly one argument is accepted; otherwise nothing is written and the exit code is 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root(argv[1]);
    const SQxSimBelt sBelt;
    // The same two parcels feed the box records, the object information and the logistics
    // profiles.
    const std::vector<SQxSimParcel> vetParcels = {{0, 60, -40, 20, 30, 0.9f}, {80, 100, 0, 20, 10, 0.5f}};

    SQxSimBoxRecordsOptions sFloat;
    sFloat.bFloatPoints = true;
    Write(root / "box_records", 0, QxSimBoxRecordsMessage(1, vetParcels, sBelt));
    Write(root / "box_records", 1, QxSimBoxRecordsMessage(2, vetParcels, sBelt, sFloat));
    Write(root / "box_records", 2, QxSimBoxRecordsMessage(3, {}, sBelt));

    Write(root / "obj_info", 0, QxSimObjInfoMessage(vetParcels));

    int n = 0;
    // The layout that builds the frame also supplies the four leading bytes, so the lengths match
    // the frame. 256 and 104 are stored low byte first as 00 01 68 00.
    for (const SQxSimFrameLayout& sLayout : {SQxSimFrameLayout{256, 104, 0}, SQxSimFrameLayout{200, 60, 2}}) {
        SQxSimLogisticsLine sLine;
        sLine.vetPoints = QxSimProfileAt(50, vetParcels, sBelt);
        std::vector<uint8_t> vet(4);
        QxWire::PutU16LE(vet.data(), static_cast<uint16_t>(sLayout.nHeaderLength));
        QxWire::PutU16LE(vet.data() + 2, static_cast<uint16_t>(sLayout.nSectionLength));
        const std::vector<uint8_t> vetFrame = QxSimLogisticsLaserFrame(sLine, sLayout);
        vet.insert(vet.end(), vetFrame.begin(), vetFrame.end());
        Write(root / "logistics_laser", n++, vet);
    }

    // Infrared marks: 0 and a mark message behind the kind word; 1 and detection-line entries.
    const std::vector<uint8_t> vetMarks = QxSimMarkMessage({{1, 1, 2, 3}, {2, 4, 5, 6}});
    std::vector<uint8_t> vetMessage = {0};
    // The first four bytes, the kind word, are skipped because the target expects the message
    // without it. The leading 0 is even and so selects the message form.
    vetMessage.insert(vetMessage.end(), vetMarks.begin() + 4, vetMarks.end());
    Write(root / "infrared_mark", 0, vetMessage);
    SQxSimMarkFrame sFrame;
    sFrame.vetMarks = {{3, 5, 2, 9, 10}, {4, 1, 2, 9, 11}, {5, 0, 1, 9, 12}};
    const std::vector<uint8_t> vetFrame = QxSimMarkFrame(sFrame, {});
    std::vector<uint8_t> vetSection = {1};
    // Takes the last 48 bytes of the frame, the three marks of 16 bytes each. With the leading 1
    // the file has 49 bytes, from which the target computes (49 - 1) / 16 = 3 marks.
    vetSection.insert(vetSection.end(), vetFrame.end() - 16 * 3, vetFrame.end());
    Write(root / "infrared_mark", 1, vetSection);

    // Circle and mark packets of a Dalbox head: each header form, with and without images.
    const std::vector<std::vector<uint8_t>> vetPngs = {QxFakeScenePng(16, 8, 0), QxFakeScenePng(16, 8, 1)};
    // Restarted because the logistics loop used the same counter. Only the first header form
    // carries images.
    n = 0;
    for (EQxFakePacketHeader e : {EQxFakePacketHeader::None, EQxFakePacketHeader::Short, EQxFakePacketHeader::Long}) {
        Write(root / "dalbox_circle", n, QxFakeCirclePacket(e, QxFakeCircleScene(), n == 0 ? vetPngs : NoImages()));
        Write(root / "dalbox_mark", n, QxFakeMarkPacket(e, QxFakeMarkScene(), -1, n == 0 ? vetPngs : NoImages()));
        ++n;
    }
    // n is 3 after the loop, so this becomes a fourth mark seed, with images and 12 where the
    // others pass -1.
    Write(root / "dalbox_mark", n, QxFakeMarkPacket(EQxFakePacketHeader::None, QxFakeMarkScene(), 12, vetPngs));

    QxFileReaderSeeds(root);
    FrameAssemblySeeds(root / "frame_assembly");
    ObjInfoParserSeeds(root / "objinfo_parser");
    StoredRecordSeeds(root / "stored_records");
    // Gets the root, unlike the three calls above, because it fills several target directories
    // itself.
    DalboxDetectionSeeds(root);
    QxWriteHeadReaderSeeds(root);
    return 0;
}
