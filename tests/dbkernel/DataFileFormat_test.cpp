/*
 * Round-trips the data file header: what BuildHeader writes must be recognised by DetectFormat and
 * read back by ParseHeader. Header bytes are matched against signatures, each mapped to a numeric
 * format code, with 4310 as the answer when none fits. The older layout and the blocks rebuilt
 * from old codes go through the same two functions, so writing and recognition cannot drift apart
 * unnoticed.
 */
#include "KernelTestSupport.h"

#include "dbkernel/DataFileFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace datafile;

namespace {

// Zero-fills up to size and cuts longer text; the default of 97 leaves room for the 80 bytes
// DetectFormat is told to look at.
std::vector<uint8_t> Padded(std::string_view text, size_t size = 97) {
    std::vector<uint8_t> v(size, 0);
    std::memcpy(v.data(), text.data(), std::min(text.size(), size));
    return v;
}

}  // namespace

TEST(DataFileFormat, CurrentHeaderLayout) {
    auto h = BuildHeader(3300, 45123.25);
    EXPECT_EQ(0, std::memcmp(h.data(), "3ZI \xA9", 5));
    int32_t v;
    double d;
    // Copied out bytewise because offset 44 is not a multiple of 8, so a double there may be
    // unaligned.
    std::memcpy(&v, h.data() + 40, 4);
    std::memcpy(&d, h.data() + 44, 8);
    EXPECT_EQ(v, 3300);
    EXPECT_EQ(d, 45123.25);
    // The date ends at 44 + 8 = 52; from there to byte 79 the header must stay zero.
    for (int i = 52; i < 80; ++i) EXPECT_EQ(h[i], 0) << i;
    EXPECT_EQ(DetectFormat(h.data(), h.size()), 4345);

    auto info = ParseHeader(h.data(), 80);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Version, 3300);
    EXPECT_EQ(info->CreateDate, 45123.25);
    std::vector<uint8_t> longer(h.begin(), h.end());
    // The 0xEE filler shows that bytes 80 to 96 need not be zero in the current format.
    longer.resize(97, 0xEE);
    EXPECT_TRUE(ParseHeader(longer.data(), 97));
    EXPECT_FALSE(ParseHeader(h.data(), 79));
    EXPECT_FALSE(ParseHeader(h.data(), 81));
}

TEST(DataFileFormat, DetectsEveryFormatAndForeignFiles) {
    // Any year after the fixed prefix is the current format.
    EXPECT_EQ(DetectFormat(Padded("3ZI \xA9 2018 irgendwas\x1A").data(), 80), 4345);
    EXPECT_EQ(DetectFormat(Padded("3ZI \xA9 1999").data(), 80), 4345);
    for (int code : {4344, 4343, 4342, 4341, 4340, 4338, 4331, 4312, 4311, 4303}) {
        std::string_view sig = SignatureOf(code);
        ASSERT_FALSE(sig.empty()) << code;
        EXPECT_EQ(sig.front(), '3') << code;
        EXPECT_EQ(sig.back(), '\x1A') << code;
        EXPECT_EQ(DetectFormat(Padded(sig).data(), 80), code) << code;
    }
    for (std::string_view foreign : {std::string_view("PK\x03\x04"), std::string_view("3ZI "),
                                     std::string_view("3Daten und Texte")}) {
        EXPECT_EQ(DetectFormat(Padded(foreign).data(), 80), 4310) << foreign;
    }
    EXPECT_EQ(DetectFormat(Padded("").data(), 80), 4310);
    auto current = BuildHeader(1, 1);
    EXPECT_EQ(DetectFormat(current.data(), 79), 4310);  // truncated header
    EXPECT_TRUE(HasFullRecordHeader(4345));
    EXPECT_TRUE(HasFullRecordHeader(4344));
    EXPECT_FALSE(HasFullRecordHeader(4343));
}

TEST(DataFileFormat, ForeignSignatureRule) {
    auto g = Padded("3Daten und Texte einer anderen Anwendung", 60);
    EXPECT_EQ(CheckForeignSignature(g.data(), 60), 0);
    EXPECT_EQ(CheckForeignSignature(g.data(), 59), 4309);  // shorter than its signature
    // Departs from the accepted text only at its ninth byte, 'm' instead of 'n'.
    auto other = Padded("3Daten um", 60);
    EXPECT_EQ(CheckForeignSignature(other.data(), 60), 4309);
    auto ours = BuildHeader(0, 0);
    EXPECT_EQ(CheckForeignSignature(ours.data(), 80), 4309);
}

TEST(DataFileFormat, OldHeaderAndRestoredSignatures) {
    auto old = kt::OldHeader(SignatureOf(4343), 2700, 40000.5);
    auto info = ParseHeader(old.data(), 97);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->Version, 2700);
    EXPECT_EQ(info->CreateDate, 40000.5);
    EXPECT_FALSE(ParseHeader(old.data(), 80));  // the old layout needs the version record
    // Byte 84 lies behind the first 80, in the part only the 97-byte layout has; the change is
    // made in place, so the successful parse must come first.
    old[84] = 'W';
    EXPECT_FALSE(ParseHeader(old.data(), 97));

    for (int code : {4303, 4311, 4312, 4331, 4338, 4340, 4341, 4342, 4343}) {
        auto block = OldSignatureBlock(code);
        ASSERT_TRUE(block) << code;
        EXPECT_EQ(DetectFormat(block->data(), 80), code);
        EXPECT_EQ(block->back(), 0);
    }
    // 4344 has a signature of its own, yet no block is offered for it.
    for (int code : {4344, 4345, 4310, 0}) EXPECT_FALSE(OldSignatureBlock(code)) << code;
}
