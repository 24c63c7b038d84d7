// The info table over the in-memory database: the one row under "INFO", its initial values, keys
// and conversion, and the record view of the row.

#include "FakeStdDb.h"
#include "TableHost.h"

#include "dbaccess/tb_Info.h"
#include "platform/date_time.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The whole part counts days and .25 is a quarter of a day, six hours. The value has an exact
// binary form, so the tests can compare it with EXPECT_EQ.
constexpr TDateTime kCreated = 46085.25;  // 2026-03-04 06:00

// A database converting to another version than the current one.
class TVersionedDb : public TFakeStdDb {
public:
    using TFakeStdDb::TFakeStdDb;
    // Starts at the current version so that the table behaves as usual; a test changes it to
    // choose the version that records are converted to.
    int Version = kCurrentDbVersion;
    int GetDBVersion() override { return Version; }
};

class TbInfo : public ::testing::Test {
protected:
    // With a fixed clock the creation time of a row is known exactly, and two rows initialised one
    // after the other come out byte for byte alike.
    void SetUp() override { SetClockSource([] { return kCreated; }); }
    void TearDown() override { SetClockSource(nullptr); }

    TTableTestHost host;
    std::unique_ptr<TVersionedDb, TFakeStdDbRelease> db{new TVersionedDb('L', 200)};
    // Declared after db and therefore destroyed before it, so the table goes while its database
    // still exists. The reference below gives typed access and owns nothing.
    TStdTBPtr tablePtr{new TTbInfo(db->Interface())};
    TTbInfo& table = static_cast<TTbInfo&>(*tablePtr);
};

TEST_F(TbInfo, IsTableVWithItsSizes) {
    EXPECT_EQ(table.GetTbTyp(), 'V');
    EXPECT_EQ(table.GetDbRecLen(), 65);
    // The static length of 60 is the 48-byte header, 4 bytes of Version and 8 bytes of CreateDate.
    // The length in the database is five bytes more.
    EXPECT_EQ(table.GetTbStaticRecLen(), 60);
    EXPECT_EQ(table.GetMaxIndex(), '1');
    // Constructing the table is enough to enter it in the database under its letter.
    EXPECT_EQ(db->GetTable('V'), &table);
}

TEST_F(TbInfo, AFreshRowHoldsTheCurrentVersionAndTheCreationTime) {
    t_DbInfo row;
    // The filler makes a byte that InitRecord forgets show up as 0xAB instead of passing for a
    // zero.
    std::memset(static_cast<void*>(&row), 0xAB, sizeof row);
    table.InitRecord(&row);
    // The fields are copied to locals first because EXPECT_EQ takes its arguments by reference,
    // which a field of a packed record cannot be bound to.
    const int32_t version = row.Version;
    const TDateTime created = row.CreateDate;
    EXPECT_EQ(version, 812);
    EXPECT_EQ(created, kCreated);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&row);
    EXPECT_TRUE(std::all_of(bytes, bytes + 48, [](uint8_t b) { return b == 0; })) << "header zeroed";

    t_DbInfo other;
    std::memset(static_cast<void*>(&other), 0xAB, sizeof other);
    table.NotUsedInitRec(&other);
    EXPECT_EQ(std::memcmp(&row, &other, sizeof row), 0);
}

TEST_F(TbInfo, KeysAreTheConstantInfoOnIndexOneOnly) {
    t_DbInfo row;
    table.InitRecord(&row);
    row.Version = 123;
    struct Case {
        char index;
        std::string key;
        int length;
    };
    // The second case is index '1' with the high bit set, which must count as plain '1'. Indexes
    // '2' and '0' have no key and length 0, yet SetKeyString still answers true for them, whatever
    // the key text.
    for (const Case& c : {Case{'1', "INFO", 4}, Case{static_cast<char>('1' | 0x80), "INFO", 4}, Case{'2', "", 0},
                          Case{'0', "", 0}}) {
        EXPECT_TRUE(table.SetKeyString(&row, c.index, "whatever"));
        EXPECT_EQ(table.GetKeyString(c.index), c.key) << c.index;
        EXPECT_EQ(table.GetLenIndex(c.index), c.length) << c.index;
    }
    const int32_t version = static_cast<t_DbInfo*>(table.GetDbRecord())->Version;
    EXPECT_EQ(version, 123) << "the record was copied, no key field written";
}

TEST_F(TbInfo, TheRowIsStoredOnceUnderInfo) {
    t_DbInfo row;
    table.InitRec(&row);
    EXPECT_EQ(table.UpDateRec(&row, '1', kInfoKey), kInfoKey);
    ASSERT_EQ(table.GetLastError(), 0);
    // The key does not depend on the record's contents, so the changed row meets the stored one
    // and the second write becomes an update: one insert and one update, still one row.
    row.Version = 900;
    EXPECT_EQ(table.UpDateRec(&row, '1', kInfoKey), kInfoKey) << "written again: the same row";
    EXPECT_EQ(db->Inserts, 1);
    EXPECT_EQ(db->Updates, 1);
    EXPECT_EQ(table.GetRecCount(&row, '1', ""), 1);

    t_DbInfo read;
    std::memset(static_cast<void*>(&read), 0, sizeof read);
    ASSERT_EQ(table.GetRec(&read, '1', kInfoKey), 0);
    const int32_t version = read.Version;
    const TDateTime created = read.CreateDate;
    // InitRecord leaves the header zero, so the 'V' is not its work but comes from the table's
    // handling around it.
    const char letter = read.Header.RecTyp;
    EXPECT_EQ(version, 900);
    EXPECT_EQ(created, kCreated);
    EXPECT_EQ(letter, 'V');
}

TEST_F(TbInfo, AConvertedRowCarriesTheVersionConvertedTo) {
    // The target differs from the 812 a fresh row gets, and both rows start at 805. A result of
    // 815 can therefore have come only from the database's version, while the old record has to
    // stay at 805.
    db->Version = 815;
    t_DbInfo before, after;
    table.InitRecord(&before);
    before.Version = 805;
    after = before;
    auto oldHeader = CoCreateRcrdHeader::Create(&before, 4345);
    auto newHeader = CoCreateRcrdHeader::Create(&after, 4345);
    EXPECT_TRUE(table.ConvertRecord(805, *oldHeader, *newHeader));
    const int32_t converted = after.Version;
    const int32_t old = before.Version;
    EXPECT_EQ(converted, 815);
    EXPECT_EQ(old, 805);
}

TEST_F(TbInfo, TheViewReadsAndWritesTheRow) {
    t_DbInfo row;
    table.InitRecord(&row);
    // CreateOver lays the view on the row's own memory, so the setters below change row directly
    // and the row must outlive the view.
    auto view = std::dynamic_pointer_cast<INimInfoRecord>(TNimInfoRecord::kClass.CreateOver(&row, sizeof row));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->GetVersion(), 812);
    EXPECT_EQ(view->GetCreateDate(), kCreated);
    view->SetVersion(813);
    view->SetCreateDate(1.5);
    const int32_t version = row.Version;
    const TDateTime created = row.CreateDate;
    EXPECT_EQ(version, 813);
    EXPECT_EQ(created, 1.5);

    // Create gives a record with storage of its own. Assign copies the values, so setting the
    // view's version to 1 later leaves the copy at 813 and the two differ.
    auto copy = std::dynamic_pointer_cast<INimInfoRecord>(TNimInfoRecord::kClass.Create());
    EXPECT_FALSE(copy->IsEqual(view));
    copy->Assign(view);
    EXPECT_TRUE(copy->IsEqual(view));
    row.Header.RecTyp = 'X';
    EXPECT_TRUE(copy->IsEqual(view)) << "the header plays no part";
    view->SetVersion(1);
    EXPECT_FALSE(copy->IsEqual(view));

    // 40 bytes do not even hold the 48-byte header, so the view is refused when it is made rather
    // than on the first access to a field.
    std::vector<uint8_t> shortBuffer(40);
    EXPECT_THROW(TNimInfoRecord::kClass.CreateOver(shortBuffer.data(), 40), ERecordTooShort);
}

}  // namespace
