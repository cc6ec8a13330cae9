// CPU an idle SDK takes: one head open through the C interface, nothing captured, measured
// over a while as the share of one core this process used (the simulated head runs in a child
// process, so its threads are not counted), with its voluntary context switches (wake-ups).
// The head has to be still open after the window, else the figure is not of an open head (exit 1).
// Run pinned to two cores: taskset -c 0,1 qxld_bench_idle_cpu [seconds]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include <qxld/qxld.h>

#include "sim/sim_head.h"

namespace {

constexpr const char* kHeadAddress = "127.78.2.2";

double CpuSeconds(const rusage& r)
{
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    const int nSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    // The head lives in a child made before any thread starts here.
    int aPipe[2];
    if (pipe(aPipe) != 0) {
        return 1;
    }
    const pid_t nChild = fork();
    if (nChild < 0) {
        return 1;
    }
    if (nChild == 0) {
        close(aPipe[0]);
        SQxSimHeadConfig cfg;
        cfg.strAddress = kHeadAddress;
        CQxSimHead oHead(cfg);
        std::string strError;
        const char cReady = oHead.Start(&strError) ? 1 : 0;
        if (write(aPipe[1], &cReady, 1) != 1 || cReady == 0) {
            _exit(1);
        }
        close(aPipe[1]);
        pause();  // until the parent ends it
        _exit(0);
    }
    close(aPipe[1]);
    char cReady = 0;
    if (read(aPipe[0], &cReady, 1) != 1 || cReady == 0) {
        std::fprintf(stderr, "simulated head did not start\n");
        return 1;
    }
    const std::string strDir = "/tmp/qxld-bench-idle-" + std::to_string(getpid());
    std::filesystem::create_directories(strDir);
    std::filesystem::current_path(strDir);
    std::ofstream(strDir + "/DeviceList.ini") << "[Global]\nDeviceCount=1\nDevice0=" << kHeadAddress << "\n";
    int nExit = 1;
    int nInit = 0;
    if (QxLd_Init(&nInit) == 0 && QxLd_ResearchDevice(0x10) == 0) {
        SQxLdDalboxInfo sInfo{};
        int nCount = 1;
        int nError = 0;
        QxLdDeviceHandle hDevice = nullptr;
        if (QxLd_GetDalboxDeviceInfo(&sInfo, &nCount) == 0 && nCount >= 1 &&
            (hDevice = QxLd_OpenDevice(&sInfo, nullptr, &nError)) != nullptr) {
            std::this_thread::sleep_for(std::chrono::seconds(1));  // past the open's own work
            rusage r0{};
            rusage r1{};
            getrusage(RUSAGE_SELF, &r0);
            const auto t0 = std::chrono::steady_clock::now();
            std::this_thread::sleep_for(std::chrono::seconds(nSeconds));
            getrusage(RUSAGE_SELF, &r1);
            const double dWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            const double dShare = (CpuSeconds(r1) - CpuSeconds(r0)) / dWall;
            std::printf("idle SDK, one open head, %.1f s: %.3f %% of a core, %.0f wake-ups/s (goal <= 0.2 %%)\n", dWall,
                        100.0 * dShare, static_cast<double>(r1.ru_nvcsw - r0.ru_nvcsw) / dWall);
            SQxLdDalboxInfo asOpen[4]{};
            int nOpen = 4;
            if (QxLd_GetAllOpenDevice(asOpen, &nOpen) == 0 && nOpen == 1) {
                nExit = 0;
            } else {
                std::fprintf(stderr, "FAILED the head was not open at the end of the window (%d open)\n", nOpen);
            }
            QxLd_CloseDevice(hDevice);
        } else {
            std::fprintf(stderr, "head did not open (%d)\n", nError);
        }
    }
    QxLd_Destroy();
    kill(nChild, SIGTERM);
    waitpid(nChild, nullptr, 0);
    std::filesystem::current_path("/tmp");
    std::error_code ec;
    std::filesystem::remove_all(strDir, ec);
    return nExit;
}
