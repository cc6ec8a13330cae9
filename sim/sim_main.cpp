// qxld-simhead: runs one simulated head until SIGINT or SIGTERM.
//   qxld-simhead --address 127.0.0.2 [--serial S] [--name N] [--fps N] [--color] [--scene belt|plane]
//                [--points N] [--no-images] [--sensor WxH]
// While a host captures, the head streams frames of its scene at N frames per second (10 by
// default; 0: none); --color adds the colour camera, whose frames follow at the same rate,
// calibrated over the scene.
// The scene is a belt carrying a box and a cylinder under the laser line (the default; the
// stream then runs at the frame rate a host sets), or a still plane with a step and patterned
// side images. --points sets the points of each plane profile (and selects the plane),
// --no-images leaves the side images out. --sensor sets the sensor's width and height (1280x1024 by default).
// --conveyor: the head looks at a conveyor with loads of grains passing (sim_conveyor.h).
// A head of a group carries a multi-device product record (sim_head_group.h):
//   --group-index N (0 master, above 0 slave) [--group-matrix m0,...,m11] [--group-yrange LO,HI]
//   [--group-order N] [--group-view LO,HI]
// With --group-view the head sees the group's scene (sim_head_group.h) from the pose of its
// group matrix, over the group's Y from LO to HI (the plane scene's point count, 64 by default).
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>

#include "sim/sim_belt_scene.h"
#include "sim/sim_color_camera.h"
#include "sim/sim_conveyor.h"
#include "sim/sim_head.h"
#include "sim/sim_head_group.h"
#include "sim/sim_stream.h"

namespace {
void Usage()
{
    std::fprintf(stderr, "usage: qxld-simhead --address A.B.C.D [--serial S] [--name N] [--fps N] [--color] "
                         "[--scene belt|plane] [--points N] [--no-images] [--sensor WxH] [--conveyor] [--group-index N "
                         "[--group-matrix m0,...,m11] [--group-yrange LO,HI] [--group-order N] [--group-view LO,HI]]\n");
}
}  // namespace

int main(int argc, char** argv)
{
    SQxSimHeadConfig sConfig;
    double dFps = 10.0;
    bool bColor = false;
    std::string strScene = "belt";
    long nPoints = -1;
    bool bNoImages = false;
    bool bConveyor = false;
    SQxMulDevProductData sGroup;
    bool bGroup = false;
    double dGroupView[2] = {};
    bool bGroupView = false;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        const bool bHasValue = i + 1 < argc;
        if (strArg == "--address" && bHasValue) {
            sConfig.strAddress = argv[++i];
        } else if (strArg == "--serial" && bHasValue) {
            sConfig.strSerial = argv[++i];
        } else if (strArg == "--name" && bHasValue) {
            sConfig.strName = argv[++i];
        } else if (strArg == "--fps" && bHasValue) {
            dFps = std::atof(argv[++i]);
        } else if (strArg == "--points" && bHasValue) {
            nPoints = std::strtol(argv[++i], nullptr, 10);
            if (nPoints < 0 || nPoints > 65535) {
                Usage();
                return 2;
            }
        } else if (strArg == "--sensor" && bHasValue) {
            unsigned nWidth = 0;
            unsigned nHeight = 0;
            if (std::sscanf(argv[++i], "%ux%u", &nWidth, &nHeight) != 2 || nWidth < 16 || nHeight < 16 ||
                nWidth > 8192 || nHeight > 8192) {
                Usage();
                return 2;
            }
            sConfig.nWidth = static_cast<uint16_t>(nWidth);
            sConfig.nHeight = static_cast<uint16_t>(nHeight);
        } else if (strArg == "--no-images") {
            bNoImages = true;
        } else if (strArg == "--color") {
            bColor = true;
        } else if (strArg == "--scene" && bHasValue && (std::strcmp(argv[i + 1], "belt") == 0 ||
                                                         std::strcmp(argv[i + 1], "plane") == 0)) {
            strScene = argv[++i];
        } else if (strArg == "--conveyor") {
            bConveyor = true;
            strScene = "conveyor";
        } else if (strArg == "--group-index" && bHasValue) {
            sGroup.nGroupIndex = static_cast<int32_t>(std::strtol(argv[++i], nullptr, 10));
            bGroup = true;
        } else if (strArg == "--group-order" && bHasValue) {
            sGroup.nOrder = static_cast<int32_t>(std::strtol(argv[++i], nullptr, 10));
            sGroup.bHasOrder = true;
        } else if (strArg == "--group-matrix" && bHasValue) {
            if (!QxSimGroup::ParseDoubles(argv[++i], sGroup.dConvertMatrix, 12)) {
                Usage();
                return 2;
            }
        } else if (strArg == "--group-yrange" && bHasValue) {
            if (!QxSimGroup::ParseDoubles(argv[++i], sGroup.dYRange, 2)) {
                Usage();
                return 2;
            }
            sGroup.bHasYRange = true;
        } else if (strArg == "--group-view" && bHasValue) {
            if (!QxSimGroup::ParseDoubles(argv[++i], dGroupView, 2)) {
                Usage();
                return 2;
            }
            bGroupView = true;
        } else if (strArg == "--help" || strArg == "-h") {
            Usage();
            return 0;
        } else {
            Usage();
            return 2;
        }
    }
    // Block the signals before any thread starts, then wait for them here.
    sigset_t sSet;
    sigemptyset(&sSet);
    sigaddset(&sSet, SIGINT);
    sigaddset(&sSet, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &sSet, nullptr);

    CQxSimHead oHead(sConfig);
    std::string strError;
    if (!oHead.Start(&strError)) {
        std::fprintf(stderr, "qxld-simhead: %s\n", strError.c_str());
        return 1;
    }
    if (bGroup) {
        QxSimGroup::SetProductData(oHead, sGroup);
    }
    // Side images as large as the head cuts them (no side longer than the sensor's height).
    SQxSimStreamConfig sStream;
    sStream.dRate = dFps > 0.0 ? dFps : 0.0;
    const uint16_t nSide = std::min(sConfig.nWidth, sConfig.nHeight);
    sStream.sFrame.sLeft = {nSide, sConfig.nHeight, 0, 0, false, 1};
    sStream.sFrame.sRight = {nSide, sConfig.nHeight, 0, 0, false, 60};
    if (bNoImages) {
        sStream.sFrame.sLeft.nWidth = 0;
        sStream.sFrame.sRight.nWidth = 0;
    }
    SQxSimScene sScene;
    if (nPoints >= 0) {
        // The belt draws its own profiles: a set point count asks for the plane.
        sScene.nPoints = static_cast<uint32_t>(nPoints);
        strScene = "plane";
    }
    sStream.sFrame.vetPoints = sScene.LaserLine();
    if (bGroupView) {
        // A group's view of its scene replaces the belt; a head without a matrix (the master
        // gives none) sits at the group's origin.
        const double dIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
        const bool bNoMatrix = std::all_of(std::begin(sGroup.dConvertMatrix), std::end(sGroup.dConvertMatrix),
                                           [](double d) { return d == 0.0; });
        sStream.sFrame.vetPoints = QxSimGroup::PosedLine(SQxSimGroupScene{}, bNoMatrix ? dIdentity : sGroup.dConvertMatrix,
                                                         dGroupView[0], dGroupView[1], sScene.nPoints);
        strScene = "plane";
    }
    std::unique_ptr<CQxSimBeltScene> pBelt;
    if (strScene == "belt") {
        SQxSimBeltConfig sBelt;
        sBelt.dRate = sStream.dRate;
        pBelt = std::make_unique<CQxSimBeltScene>(oHead, sBelt);
        sStream.fnShapeFrame = [p = pBelt.get()](uint32_t nIndex, SQxSimLaserFrame& f) { p->Shape(nIndex, f); };
    } else if (bConveyor) {
        SQxSimConveyor sConveyor;
        sConveyor.dRate = sStream.dRate > 0.0 ? sStream.dRate : sConveyor.dRate;
        sConveyor.nLoads = 0;
        sStream.fnShapeFrame = [sConveyor](uint32_t nIndex, SQxSimLaserFrame& f) {
            QxSimConveyor::Apply(sConveyor, nIndex, f);
        };
    }
    auto pStream = std::make_unique<CQxSimStream>(oHead, sStream);
    if (pBelt != nullptr) {
        pBelt->FollowFrameRate(*pStream);
    }
    std::unique_ptr<CQxSimColorCamera> pColor;
    if (bColor) {
        SQxSimColorCameraConfig sColor;
        sColor.dRate = sStream.dRate;
        sColor.bCalibrated = true;
        pColor = std::make_unique<CQxSimColorCamera>(oHead, sColor, pStream.get());
    }
    std::fprintf(stdout, "qxld-simhead: head %s serial %s on %s (TCP %u, UDP %u)\n", sConfig.strName.c_str(),
                 oHead.Serial().c_str(), sConfig.strAddress.c_str(), sConfig.nTcpPort, sConfig.nUdpPort);
    std::fflush(stdout);
    int nSignal = 0;
    sigwait(&sSet, &nSignal);
    pColor.reset();
    if (pBelt != nullptr) {
        pBelt->StopFollowing();
    }
    pStream.reset();
    pBelt.reset();
    oHead.Stop();
    std::fprintf(stdout, "qxld-simhead: stopped by signal %d\n", nSignal);
    return 0;
}
