// Writes starting corpora for the fuzz targets from the simulated head's writers:
// qxld-fuzz-seeds <dir> makes <dir>/<target>/seed_N files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "head/wire_bytes.h"
#include "sim/sim_logistics.h"
#include "sim/sim_marks.h"

namespace {

void Write(const std::filesystem::path& dir, int n, const std::vector<uint8_t>& vet)
{
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / ("seed_" + std::to_string(n)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(vet.data()), static_cast<std::streamsize>(vet.size()));
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus dir>\n", argv[0]);
        return 2;
    }
    const std::filesystem::path root(argv[1]);
    const SQxSimBelt sBelt;
    const std::vector<SQxSimParcel> vetParcels = {{0, 60, -40, 20, 30, 0.9f}, {80, 100, 0, 20, 10, 0.5f}};

    SQxSimBoxRecordsOptions sFloat;
    sFloat.bFloatPoints = true;
    Write(root / "box_records", 0, QxSimBoxRecordsMessage(1, vetParcels, sBelt));
    Write(root / "box_records", 1, QxSimBoxRecordsMessage(2, vetParcels, sBelt, sFloat));
    Write(root / "box_records", 2, QxSimBoxRecordsMessage(3, {}, sBelt));

    Write(root / "obj_info", 0, QxSimObjInfoMessage(vetParcels));

    int n = 0;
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
    vetMessage.insert(vetMessage.end(), vetMarks.begin() + 4, vetMarks.end());
    Write(root / "infrared_mark", 0, vetMessage);
    SQxSimMarkFrame sFrame;
    sFrame.vetMarks = {{3, 5, 2, 9, 10}, {4, 1, 2, 9, 11}, {5, 0, 1, 9, 12}};
    const std::vector<uint8_t> vetFrame = QxSimMarkFrame(sFrame, {});
    std::vector<uint8_t> vetSection = {1};
    vetSection.insert(vetSection.end(), vetFrame.end() - 16 * 3, vetFrame.end());
    Write(root / "infrared_mark", 1, vetSection);
    return 0;
}
