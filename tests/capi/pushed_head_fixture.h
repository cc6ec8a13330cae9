// The advanced devices with the Kestrin head carrying one feature of the simulated head (the
// rebar division, the mark settings) and a stream that pushes only what a test sends. The
// feature is installed before the head is opened, since the host reads the head's project type
// when it opens it.
#pragma once

#include <memory>

#include "capi/advanced_fixture.h"
#include "sim/sim_stream.h"

namespace qxpushed {

template <class Feature>
class PushedHeadExportTest : public qxadv::SmallSensorExportTest {
protected:
    void _BeforeOpen() override
    {
        m_pFeature = std::make_unique<Feature>(*m_pHead);
        SQxSimStreamConfig sStream;
        sStream.dRate = 0;
        sStream.sFrame.bLongLayout = true;
        m_pStream = std::make_unique<CQxSimStream>(*m_pHead, sStream);
    }
    void TearDown() override
    {
        QxLd_Destroy();
        m_pStream.reset();
        qxadv::SmallSensorExportTest::TearDown();
        m_pFeature.reset();
    }

    std::unique_ptr<Feature> m_pFeature;
    std::unique_ptr<CQxSimStream> m_pStream;
};

}  // namespace qxpushed
