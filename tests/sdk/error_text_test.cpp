// The error-text export writes at most its 256-byte contract, whatever the text's length.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kernel/resource_manager.h"
#include "qxld/qxld_sdk.h"
#include "sdk_fixture.h"

namespace {

class ErrorTextTest : public qxtest::RunningSdkTest {
protected:
    void TearDown() override
    {
        // Takes the injected text away while the SDK of the base fixture is still up.
        QxSetErrorTextForTest(kCode, nullptr);
        RunningSdkTest::TearDown();
    }
    static constexpr int kCode = -77001;
};

TEST_F(ErrorTextTest, TextOver256BytesIsCutAtTheBufferEnd)
{
    // A text of 255 characters just fits with its terminator; 256 is the first length that loses a
    // character.
    struct Case {
        size_t nLength;
        size_t nWritten;  // terminator excluded
    } aCases[] = {{255, 255}, {256, 255}, {300, 255}, {4000, 255}, {10, 10}};
    for (const Case& c : aCases) {
        SCOPED_TRACE(c.nLength);
        QxSetErrorTextForTest(kCode, std::string(c.nLength, 'y').c_str());
        // The 64 extra bytes catch a write past the contract size.
        char sz[QXLD_ERROR_TEXT_SIZE + 64];
        std::memset(sz, 'x', sizeof(sz));
        EXPECT_EQ(QxLd_GetErrorInfo(kCode, sz), 0);
        EXPECT_EQ(std::strlen(sz), c.nWritten);
        EXPECT_EQ(sz[c.nWritten - 1], 'y');
        // Starts behind the terminator, so a short text must not pad the rest: for length 10,
        // bytes 11 onward stay 'x'.
        for (size_t i = c.nWritten + 1; i < sizeof(sz); ++i) {
            ASSERT_EQ(sz[i], 'x') << "byte " << i << " written";
        }
    }
}

}  // namespace
