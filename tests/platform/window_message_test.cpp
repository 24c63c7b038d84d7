// Message numbers registered by name.

#include "platform/message_queue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

TEST(RegisterWindowMessage, OneNumberPerNameIgnoringCaseInTheRegisteredRange) {
    const uint32_t show = RegisterWindowMessage("Nimbra_show");
    EXPECT_GE(show, kFirstRegisteredMessage);
    EXPECT_LE(show, kLastRegisteredMessage);
    EXPECT_EQ(RegisterWindowMessage("NIMBRA_SHOW"), show);
    EXPECT_EQ(RegisterWindowMessage("nimbra_show"), show);
    EXPECT_EQ(RegisterWindowMessage(""), 0u);

    // The set drops duplicates, so 51 entries, `show` and 50 new names, prove that no two names
    // got the same number.
    std::set<uint32_t> numbers{show};
    for (int i = 0; i < 50; ++i) numbers.insert(RegisterWindowMessage("name" + std::to_string(i)));
    EXPECT_EQ(numbers.size(), 51u);  // different names never share a number
}
