// qxld-simhead: runs one simulated head until SIGINT or SIGTERM.
//   qxld-simhead --address 127.0.0.2 [--serial S] [--name N] [--fps N]
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sim/sim_head.h"

namespace {
void Usage()
{
    std::fprintf(stderr, "usage: qxld-simhead --address A.B.C.D [--serial S] [--name N] [--fps N]\n");
}
}  // namespace

int main(int argc, char** argv)
{
    SQxSimHeadConfig sConfig;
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
            ++i;  // frames are not streamed yet; accepted so scripts need not change later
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
    std::fprintf(stdout, "qxld-simhead: head %s serial %s on %s (TCP %u, UDP %u)\n", sConfig.strName.c_str(),
                 oHead.Serial().c_str(), sConfig.strAddress.c_str(), sConfig.nTcpPort, sConfig.nUdpPort);
    std::fflush(stdout);
    int nSignal = 0;
    sigwait(&sSet, &nSignal);
    oHead.Stop();
    std::fprintf(stdout, "qxld-simhead: stopped by signal %d\n", nSignal);
    return 0;
}
