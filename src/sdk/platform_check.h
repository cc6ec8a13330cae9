// The platform diagnostic over its sources: a search, the found records, each record's
// Ethernet configuration and the host's cards (the exports' own in production, a test's
// tables otherwise), and the kernel's host probes. Its lists live in the application.
//
// Threads: checks run one at a time (one lock over the whole check, lists included).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "qxld/qxld_ethernet.h"
#include "qxld/qxld_platform_check.h"

class CQxApplication;

struct SQxPlatformSources {
    std::function<void()> fnResearch;
    std::function<std::vector<SQxLdDalboxInfo>()> fnDevices;
    // 0 with the record filled, or a code: the head then adds no speed, jumbo or subnet bit.
    std::function<int(const SQxLdDalboxInfo&, SQxLdEthernetEyeConfigInfo*)> fnEthConfig;
    std::function<bool(std::vector<SQxNetCardInfo>&)> fnCards;
};

// Fills the record from a fresh run; returns its flag word.
uint32_t QxRunPlatformCheck(CQxApplication* pApp, const SQxPlatformSources& sSources, SQxLdPlatformInfo* pInfo);
