/*
 * Checks the record header views and the version info view against raw byte buffers. Each test
 * fills a buffer, has a factory lay a view over it for a given header version, and compares what
 * the view's setters and getters do with the bytes at fixed offsets. The views work in place on
 * the caller's buffer, so the buffer has to outlive them.
 */
#include "dbaccess/RcrdHeader.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

using Buffer = std::array<uint8_t, 80>;

// 80 bytes hold the longest layout used here, a 48-byte header plus 12 bytes of info. A non-zero
// fill makes stray writes show up.
Buffer Filled(uint8_t value) {
    Buffer b;
    b.fill(value);
    return b;
}

TEST(RcrdHeader, FactoryChoosesTheFormByHeaderVersion) {
    struct Case {
        int version;
        // 4343 and 4344 sit on either side of the switch from the 5-byte to the 48-byte form.
        int headerLen;
    } cases[] = {{0, 5}, {4343, 5}, {4344, 48}, {4345, 48}};
    for (const auto& c : cases) {
        Buffer b = Filled(0);
        auto h = CoCreateRcrdHeader::Create(b.data(), c.version);
        EXPECT_EQ(h->GetHeaderLen(), +c.headerLen) << c.version;
        EXPECT_EQ(h->GetHeader(), b.data());
        EXPECT_EQ(h->GetData(), b.data() + c.headerLen) << c.version;
    }
}

TEST(RcrdHeader, CoreViewReadsLengthAndLetterAndIgnoresTheRest) {
    Buffer b = Filled(0xAB);
    auto h = CoCreateRcrdHeader::Create(b.data(), 4000);
    EXPECT_EQ(b[5], 0xAB) << "making a core view writes nothing";
    h->SetRecLen(0x01020304);
    h->SetRecTyp('L');
    // The length is stored low byte first, so 0x01020304 becomes 4, 3, 2, 1, with the letter
    // behind it.
    EXPECT_EQ((std::array<uint8_t, 5>{b[0], b[1], b[2], b[3], b[4]}), (std::array<uint8_t, 5>{4, 3, 2, 1, 'L'}));
    EXPECT_EQ(h->GetRecLen(), 0x01020304);
    EXPECT_EQ(h->GetRecTyp(), 'L');

    // The 5-byte form has no room for these fields: setters must leave all 80 bytes alone and
    // getters return zero or an empty string.
    const Buffer before = b;
    h->SetVersion(7);
    h->SetLastModified(45000.5);
    h->SetCreationDate(45000.25);
    h->SetModifiedById("0000ABCD");
    EXPECT_EQ(b, before);
    EXPECT_EQ(h->GetVersion(), 0);
    EXPECT_EQ(h->GetLastModified(), 0.0);
    EXPECT_EQ(h->GetCreationDate(), 0.0);
    EXPECT_EQ(h->GetModifiedById(), "");
}

TEST(RcrdHeader, FullViewWritesItsSizeAtOnceAndFieldsAtTheirOffsets) {
    Buffer b = Filled(0);
    auto h = CoCreateRcrdHeader::Create(b.data(), 4344);
    EXPECT_EQ(b[5], 48);
    EXPECT_EQ(b[6], 0);

    h->SetVersion(0x0102);
    h->SetLastModified(1.5);
    h->SetCreationDate(-2.0);
    EXPECT_EQ(b[7], 0x02);
    EXPECT_EQ(b[8], 0x01);
    double d;
    // Offset 9 is not aligned for a double, hence the copy instead of a cast.
    std::memcpy(&d, b.data() + 9, 8);
    EXPECT_EQ(d, 1.5);
    std::memcpy(&d, b.data() + 17, 8);
    EXPECT_EQ(d, -2.0);
    EXPECT_EQ(h->GetVersion(), 0x0102);
    EXPECT_EQ(h->GetLastModified(), 1.5);
    EXPECT_EQ(h->GetCreationDate(), -2.0);
}

TEST(RcrdHeader, ModifiedByIdIsStoredOnlyWhenItFitsWithItsTerminator) {
    Buffer b = Filled(0);
    auto h = CoCreateRcrdHeader::Create(b.data(), 4344);
    const std::string id22(22, 'A');
    h->SetModifiedById(id22);
    // The id field spans bytes 25 to 47, so 22 characters leave byte 47 for the terminator.
    EXPECT_EQ(std::memcmp(b.data() + 25, id22.data(), 22), 0);
    EXPECT_EQ(b[47], 0);
    EXPECT_EQ(h->GetModifiedById(), id22);

    h->SetModifiedById(std::string(23, 'B'));
    EXPECT_EQ(h->GetModifiedById(), id22) << "a 23-character id leaves the field as it was";

    h->SetModifiedById("12\xC3\xA4");  // UTF-8 a-umlaut becomes one Windows-1252 byte
    EXPECT_EQ(b[27], 0xE4);
    // The terminator must be written too, or the rest of the earlier 22 letters would be read as
    // part of the id.
    EXPECT_EQ(b[28], 0);
    EXPECT_EQ(h->GetModifiedById(), "12\xC3\xA4");
}

TEST(RcrdHeader, ModifiedByIdWithoutTerminatorReadsAtMost23Bytes) {
    // The bytes after the field are 'Z' as well, so a read running past byte 47 would return more
    // than 23 characters.
    Buffer b = Filled('Z');
    auto h = CoCreateRcrdHeader::Create(b.data(), 4344);
    EXPECT_EQ(h->GetModifiedById(), std::string(23, 'Z'));
}

TEST(RcrdVersion, InfoCopiesExactly12BytesBehindEitherHeader) {
    for (int version : {4000, 4344}) {
        Buffer b = Filled(0xEE);
        auto v = CoCreateRcrdVersion::Create(b.data(), version);
        const int at = version < 4344 ? 5 : 48;
        t_VersionInfo info{};
        info.Version = 812;
        info.CreateDate = 44000.0;
        v->SetInfo(&info);
        EXPECT_EQ(std::memcmp(b.data() + at, &info, 12), 0);
        EXPECT_EQ(b[at + 12], 0xEE) << "byte behind the info untouched";
        EXPECT_EQ(b[at - 1], 0xEE) << "byte before the info untouched";
        const int storedVersion = v->GetInfo()->Version;  // a packed field: read, not bound
        EXPECT_EQ(storedVersion, 812);
        EXPECT_EQ(reinterpret_cast<uint8_t*>(v->GetInfo()), b.data() + at);
    }
}

TEST(RcrdVersion, EmptyViewHasNoInfo) {
    TRcrdVersion v;
    EXPECT_EQ(v.GetHeader(), nullptr);
    EXPECT_EQ(v.GetInfo(), nullptr);
    t_VersionInfo info{};
    v.SetInfo(&info);  // nothing to write into
}

}  // namespace
