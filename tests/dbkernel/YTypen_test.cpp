/*
 * Pins the byte layout of the database record header and the behaviour of the four-part version
 * type. The header test fills a struct and compares its raw bytes; the version test formats,
 * parses, orders and checks values.
 */
#include "dbkernel/YTypen.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(RecordHeader, CoreHeaderOverlaysTheFirstFiveBytes) {
    TDbRecordHeader h{};
    h.RecLen = -300;
    h.RecTyp = 'L';
    h.Size = kDbRecordHeaderSize;
    h.Version = kDbRecordLayoutVersion;
    std::strcpy(h.ModifiedById, "0000002A");
    // The copy takes sizeof h bytes, so the header must not outgrow these 48.
    unsigned char bytes[48];
    std::memcpy(bytes, &h, sizeof h);
    // -300 is 0xFFFFFED4, lowest byte first; size 48 and version 1 follow as two bytes each, with
    // no padding after the type byte.
    const unsigned char expected[] = {0xD4, 0xFE, 0xFF, 0xFF, 'L', 48, 0, 1, 0};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);
    EXPECT_EQ(std::memcmp(bytes + 25, "0000002A\0", 9), 0);
    EXPECT_EQ(h.CoreHeader().RecLen, -300);
    EXPECT_EQ(h.CoreHeader().RecTyp, 'L');
}

TEST(NimVersion, TextsAndOrder) {
    EXPECT_EQ(TNimVersion::Create().ToString(), "3300.03.2025.723");
    EXPECT_EQ(TNimVersion::New(3, 1).ToString(), "3.01.0.0");
    struct Case {
        const char* text;
        TNimVersion expected;
    } cases[] = {
        {"3300.3.2025.723", TNimVersion::Create()},
        {"V 3.1", TNimVersion::New(3, 1)},
        {"1.2.3.4.5", TNimVersion::New(1, 2, 3, 4)},
        {"", TNimVersion{}},
        {"7..9", TNimVersion::New(7, 0, 9, 0)},
        {"99999999999.1", TNimVersion::New(0, 1)},  // not an Integer: 0
    };
    for (const Case& c : cases) EXPECT_EQ(TNimVersion::FromString(c.text), c.expected) << c.text;
    EXPECT_LT(TNimVersion::New(3300, 2, 9, 9), TNimVersion::New(3300, 3));
    EXPECT_GT(TNimVersion::New(3300, 3, 0, 1), TNimVersion::New(3300, 3));
    EXPECT_TRUE(TNimVersion::Create().Check(3300, 3));
    EXPECT_FALSE(TNimVersion::Create().Check(3300, 4));
    // Passes although the second part is 3, so a match on the first part is enough here.
    EXPECT_TRUE(TNimVersion::Create().Check(3301 - 1));
    EXPECT_FALSE(TNimVersion::Create().Check(3301));
}
