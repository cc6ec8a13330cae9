// qxld-simhead: runs one simulated head until SIGINT or SIGTERM.
//   qxld-simhead --address 127.0.0.2 [--serial S] [--name N] [--fps N] [--color] [--conveyor]
// While a host captures, the head streams frames of its scene at N frames per second (10 by
// default; 0: none); --color adds the colour camera, whose frames follow at the same rate.
// --conveyor: the head looks at a conveyor with loads of grains passing (sim_conveyor.h).
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "sim/sim_color_camera.h"
#include "sim/sim_conveyor.h"
#include "sim/sim_head.h"
#include "sim/sim_stream.h"

namespace {
void Usage()
{
    std::fprintf(stderr, "usage: qxld-simhead --address A.B.C.D [--serial S] [--name N] [--fps N] [--color] [--conveyor]\n");
}
}  // namespace

int main(int argc, char** argv)
{
    SQxSimHeadConfig sConfig;
    double dFps = 10.0;
    bool bColor = false;
    bool bConveyor = false;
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
        } else if (strArg == "--color") {
            bColor = true;
        } else if (strArg == "--conveyor") {
            bConveyor = true;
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
    // Side images as large as the head cuts them (no side longer than the sensor's height).
    SQxSimStreamConfig sStream;
    sStream.dRate = dFps > 0.0 ? dFps : 0.0;
    const uint16_t nSide = std::min(sConfig.nWidth, sConfig.nHeight);
    sStream.sFrame.sLeft = {nSide, sConfig.nHeight, 0, 0, false, 1};
    sStream.sFrame.sRight = {nSide, sConfig.nHeight, 0, 0, false, 60};
    sStream.sFrame.vetPoints = SQxSimScene{}.LaserLine();
    if (bConveyor) {
        SQxSimConveyor sConveyor;
        sConveyor.dRate = sStream.dRate > 0.0 ? sStream.dRate : sConveyor.dRate;
        sConveyor.nLoads = 0;
        sStream.fnShapeFrame = [sConveyor](uint32_t nIndex, SQxSimLaserFrame& f) {
            QxSimConveyor::Apply(sConveyor, nIndex, f);
        };
    }
    auto pStream = std::make_unique<CQxSimStream>(oHead, sStream);
    std::unique_ptr<CQxSimColorCamera> pColor;
    if (bColor) {
        SQxSimColorCameraConfig sColor;
        sColor.dRate = sStream.dRate;
        pColor = std::make_unique<CQxSimColorCamera>(oHead, sColor, pStream.get());
    }
    std::fprintf(stdout, "qxld-simhead: head %s serial %s on %s (TCP %u, UDP %u)\n", sConfig.strName.c_str(),
                 oHead.Serial().c_str(), sConfig.strAddress.c_str(), sConfig.nTcpPort, sConfig.nUdpPort);
    std::fflush(stdout);
    int nSignal = 0;
    sigwait(&sSet, &nSignal);
    pColor.reset();
    pStream.reset();
    oHead.Stop();
    std::fprintf(stdout, "qxld-simhead: stopped by signal %d\n", nSignal);
    return 0;
}
