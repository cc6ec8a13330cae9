// Starting the small simulated head most end-to-end tests talk to.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "sim/sim_head.h"
#include "support/test_env.h"

namespace qxtest {

// A simulated head on a loopback address of its own with a 320 x 256 window, which it streams
// without picture transfer; *ppHead holds it. fnConfigure may change the rest of the head's
// configuration. A failure names what went wrong.
inline ::testing::AssertionResult StartSmallSimHead(std::unique_ptr<CQxSimHead>* ppHead,
                                                    const std::function<void(SQxSimHeadConfig&)>& fnConfigure = {})
{
    SQxSimHeadConfig cfg;
    cfg.strAddress = UniqueLoopback();
    cfg.nWidth = 320;
    cfg.nHeight = 256;
    if (fnConfigure) {
        fnConfigure(cfg);
    }
    *ppHead = std::make_unique<CQxSimHead>(cfg);
    std::string strError;
    if (!(*ppHead)->Start(&strError)) {
        return ::testing::AssertionFailure() << "simulated head did not start: " << strError;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace qxtest
