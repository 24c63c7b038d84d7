/*
 * Turns GAEB date and time texts into packed integers and Yes/No texts into booleans, and checks
 * the results. The table runs each text through both conversions, so a text valid as a date must
 * give the default as a time and the other way round. The failure test then checks what reaches
 * Messages and that the format settings stay as they were.
 */
#include "gaeb_test_support.h"

#include "gaebxml/c_MorvalineXml.h"
#include "gaebxml/c_NimCommonDataMapper.h"

#include <gtest/gtest.h>

using DatesTest = gaebtest::HostFixture;

TEST_F(DatesTest, DatesAndTimesToPackedIntegers) {
    struct Case {
        const char* text;
        int date;  // packed by the test host as yyyymmdd; -1 the default
        int time;  // hhmmss; -1 the default
    };
    const Case cases[] = {
        {"2024-02-29", 20240229, -1},
        {"2024-2-9", 20240209, -1},
        {"2023-02-29", -1, -1},
        {"2024-02-30", -1, -1},
        {"29.02.2024", -1, -1},
        {"2024-02-29T10:00:00", -1, -1},
        {"24-02-29", -1, -1},
        {"10:15:00Z", -1, 101500},
        {"10:15:00", -1, 101500},
        {"10:15", -1, 101500},
        {"23:59:59,5", -1, 235959},
        {"24:00:00", -1, -1},
        {"10:15:00+01:00", -1, -1},
        {"Z10:15:00", -1, -1},
        {"00:00:00", -1, 0},  // midnight packs to 0
    };
    // The default -1 cannot be mistaken for a packed value, not even for midnight's 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GaebDateToInt(c.text, -1), c.date);
        EXPECT_EQ(GaebTimeToInt(c.text, -1), c.time);
    }
}

TEST_F(DatesTest, FailuresReachTheHandlerWithTheTagAndLeaveTheSettingsAlone) {
    const TFormatSettings before = FormatSettings();
    EXPECT_EQ(GaebDateToInt("2024-02-30", 7), 7);
    ASSERT_EQ(Messages.size(), 1u);
    // rfind from position 0 can match only at the start, so this tests a prefix.
    EXPECT_EQ(Messages[0].rfind("c_MorvalineXml(668) --> ", 0), 0u) << Messages[0];
    EXPECT_EQ(FormatSettings().ShortDateFormat, before.ShortDateFormat);
    EXPECT_EQ(FormatSettings().DateSeparator, before.DateSeparator);

    // An empty text gives the default without the handler.
    EXPECT_EQ(GaebDateToInt("", 9), 9);
    EXPECT_EQ(GaebTimeToInt("", 9), 9);
    EXPECT_EQ(Messages.size(), 1u);
    // This function throws for a text on which GaebDateToInt falls back to its default.
    EXPECT_THROW(GaebStrToDate("29.02.2024"), EConvertError);
}

TEST(GaebYesNo, OnlyYesInAnyCaseIsTrue) {
    // Blanks, tabs and line ends around the word are ignored; a blank inside it is not.
    for (const char* yes : {"Yes", "yes", "  YES  ", "\tyEs\n"}) EXPECT_TRUE(TCommonBroker::YesNoStringAsBoolean(yes)) << yes;
    for (const char* no : {"No", "true", "1", "", "Yess", "Y es"}) EXPECT_FALSE(TCommonBroker::YesNoStringAsBoolean(no)) << no;
}
