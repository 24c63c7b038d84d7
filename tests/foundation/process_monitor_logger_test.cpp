/*
 * Checks that Output of the logger returns false and leaves a matching last error,
 * ERROR_INVALID_PARAMETER for an empty text and ERROR_BAD_DRIVER for another, also when calls of
 * both sorts alternate.
 */
#include "foundation/c_ProcessMonitorLogger.h"

#include <gtest/gtest.h>

namespace {

TEST(ProcessMonitorLoggerTest, EveryOutputFailsWithTheReasonAsLastError) {
    auto logger = NewProcessMonitorLogger();
    struct Case {
        std::string Text;
        DWORD Error;
    };
    const Case cases[] = {{"", ERROR_INVALID_PARAMETER}, {"trace line", ERROR_BAD_DRIVER}, {"", ERROR_INVALID_PARAMETER},
                          {"again", ERROR_BAD_DRIVER}};
    for (const Case& c : cases) {
        // Clears the code of the previous case, which could otherwise pass for this one.
        SetLastError(0);
        EXPECT_FALSE(logger->Output(c.Text));
        EXPECT_EQ(GetLastError(), c.Error) << c.Text;
    }
}

}  // namespace
