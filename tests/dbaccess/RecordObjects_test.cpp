/*
 * Checks the record objects, which are views that read and write fields at fixed places in a byte
 * buffer. The buffer is either allocated and owned by the view or belongs to the caller. Larger
 * views hand out sub-views that point into the same buffer, so a write through either shows in
 * both, and a changed record pointer makes new sub-views. The tests put raw bytes in and read them
 * through getters, or call setters and compare the raw bytes. Observers attached to a record's
 * subject report when it is assigned or released.
 */
#include "TableHost.h"

#include "dbaccess/c_NimLvRecordImpl.h"
#include "dbaccess/c_NimRecordImpl.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Copies byte by byte because many fields lie at odd offsets, where writing through a cast pointer
// would be undefined. The value lands in the machine's own byte order.
template <class T>
void Put(void* buffer, size_t offset, T value) {
    std::memcpy(static_cast<uint8_t*>(buffer) + offset, &value, sizeof value);
}
template <class T>
T Get(const void* buffer, size_t offset) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(buffer) + offset, sizeof value);
    return value;
}

// Records what it is told and copies the first bytes of the record at that moment.
class Observer : public IObserver {
public:
    // Without a watched address the observer just collects codes. With one, the memory must still
    // be readable whenever Update runs, as the bytes are copied at that moment.
    explicit Observer(const void* watched = nullptr, size_t bytes = 0) : FWatched(watched), FBytes(bytes) {}
    void Update(IInterface*, uint8_t code) override {
        codes.push_back(code);
        if (FWatched) seen.assign(static_cast<const uint8_t*>(FWatched), static_cast<const uint8_t*>(FWatched) + FBytes);
    }
    std::vector<uint8_t> codes;
    std::vector<uint8_t> seen;

private:
    const void* FWatched;
    size_t FBytes;
};

class RecordObjects : public ::testing::Test {};

TEST_F(RecordObjects, StatesAfterConstruction) {
    uint8_t caller[10] = {};
    // Only a positive size without a pointer makes the view allocate and own a buffer. The size
    // passed in is reported as it was given even when there is no buffer, so -1 stays -1 and a
    // null pointer with 10 stays 10.
    struct Case {
        const char* what;
        std::shared_ptr<TNimRecord> record;
        bool hasBuffer;
        bool owner;
        int32_t size;
    } cases[] = {
        {"Create", NewNimRecord<TNimRecord>(), false, false, 0},
        {"Create(0)", NewNimRecord<TNimRecord>(0), false, false, 0},
        {"Create(-1)", NewNimRecord<TNimRecord>(-1), false, false, -1},
        {"Create(nil, 10)", NewNimRecord<TNimRecord>(nullptr, 10), false, false, 10},
        {"Create(16)", NewNimRecord<TNimRecord>(16), true, true, 16},
        {"Create(buffer, 10)", NewNimRecord<TNimRecord>(caller, 10), true, false, 10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.record->GetRecordPointer() != nullptr, +c.hasBuffer);
        EXPECT_EQ(c.record->IsOwner(), +c.owner);
        EXPECT_EQ(c.record->GetRecordSize(), +c.size);
    }
    auto owned = NewNimRecord<TNimRecord>(16);
    const auto* bytes = static_cast<const uint8_t*>(owned->GetRecordPointer());
    EXPECT_TRUE(std::all_of(bytes, bytes + 16, [](uint8_t b) { return b == 0; }));
    // Index 5 is the case laid over the caller's array, so this line depends on the order of the
    // cases.
    EXPECT_EQ(cases[5].record->GetRecordPointer(), caller);
}

TEST_F(RecordObjects, PlainRecordLeavesComparisonAndAssignmentToViews) {
    auto r = NewNimRecord<TNimRecord>(4);
    uint8_t other[4] = {};
    // The casts here and below choose the overload, one for a raw address and one for another
    // record object. The plain record implements neither.
    EXPECT_THROW(r->IsEqual(static_cast<const void*>(other)), EAbstractError);
    EXPECT_THROW(r->IsEqual(std::shared_ptr<INimRecord>(r)), EAbstractError);
    EXPECT_THROW(r->Assign(r), EAbstractError);
}

TEST_F(RecordObjects, SubViewsAreRebuiltOnlyWhenThePointerChanges) {
    // A size without a buffer gives no sub-view, as there is nothing for it to point into.
    auto noBuffer = NewNimRecord<TNimCashDiscountRecord>(nullptr, 17);
    EXPECT_EQ(noBuffer->GetCashDiscDays(), nullptr);

    auto discount = NewNimRecord<TNimCashDiscountRecord>();
    EXPECT_TRUE(discount->IsOwner());
    auto days = discount->GetCashDiscDays();
    ASSERT_NE(days, nullptr);
    discount->SetRecordPointer(discount->GetRecordPointer());
    EXPECT_EQ(discount->GetCashDiscDays(), days) << "same pointer: same sub-view";

    std::array<uint8_t, 17> first{}, second{};
    // Pointing the view at foreign memory ends its ownership, and the old sub-view is replaced
    // because it still refers to the former buffer.
    discount->SetRecordPointer(first.data());
    EXPECT_FALSE(discount->IsOwner());
    EXPECT_NE(discount->GetCashDiscDays(), days);
    // The days part starts at byte 12, behind the 8-byte percentage and the 4-byte date.
    EXPECT_EQ(discount->GetCashDiscDays()->GetRecordPointer(), first.data() + 12);
    discount->SetRecordPointer(second.data());
    EXPECT_EQ(discount->GetCashDiscDays()->GetRecordPointer(), second.data() + 12);
}

TEST_F(RecordObjects, ObserversAreToldBeforeAnOwnedBufferIsFreed) {
    auto record = NewNimRecord<TNimRecord>(64);
    // A pattern that a fresh buffer would not hold, so bytes cleared before the notice would show
    // up in the observer's copy.
    std::memset(record->GetRecordPointer(), 0xAB, 64);
    auto observer = std::make_shared<Observer>(record->GetRecordPointer(), 16);
    record->Subject()->Attach(observer);
    // Drops the last reference. The destructor must send code 3 before it frees the buffer,
    // because the observer reads that memory while it is being told.
    record.reset();
    ASSERT_EQ(observer->codes, std::vector<uint8_t>{3});
    EXPECT_EQ(observer->seen, std::vector<uint8_t>(16, 0xAB)) << "the buffer was still intact";
}

TEST_F(RecordObjects, ReleasingAnOverlayLeavesTheCallersBuffer) {
    std::vector<uint8_t> caller(17, 0x5A);
    {
        auto view = NewNimRecord<TNimCashDiscountRecord>(caller.data(), 17);
        auto observer = std::make_shared<Observer>();
        view->Subject()->Attach(observer);
        // The release is announced for a foreign buffer too, but its bytes must stay untouched and
        // remain the caller's to free.
        view.reset();
        EXPECT_EQ(observer->codes, std::vector<uint8_t>{3});
    }
    EXPECT_EQ(caller, std::vector<uint8_t>(17, 0x5A));
}

TEST(RecordObjectInitialize, ARecordOfARegisteredTableHoldsTheTablesInitialRecord) {
    std::vector<uint8_t> caller(kTestRecordSize, 0x11);
    const std::vector<uint8_t> untouched = caller;
    // Takes the global registry away and puts it back on every way out, a failed ASSERT included.
    // Being declared before the host, it is destroyed after it, so the former registry is what
    // remains in the end.
    struct Restore {
        std::shared_ptr<ITableClassRegistry> previous = std::exchange(TableClassRegistry, nullptr);
        ~Restore() { TableClassRegistry = previous; }
    } restore;
    // The temporary is dropped at once: constructing a view is by itself what fills in the initial
    // record, so this is enough to show whether the buffer gets changed.
    NewNimRecord<TNimRecord>(caller.data(), kTestRecordSize);
    EXPECT_EQ(caller, untouched) << "without a registry the buffer is left alone";

    // The test table's records are plain record objects here.
    TTableTestHost host;
    // The last argument ties the table to the plain record class. A new record of that class and
    // of the table's size then gets the table's initial contents.
    host.Registry->Register({kTestDbLetter, 'P', kTestRecordSize, typeid(TTbTest), TGUID{},
                             [](const std::shared_ptr<IStdDB>& db, int dbRecLen, int staticRecLen) {
                                 return TStdTBPtr(new TTbTest(db, 'P', dbRecLen, staticRecLen));
                             },
                             nullptr, &IsRecordOfClass<TNimRecord>});
    auto owned = NewNimRecord<TNimRecord>(kTestRecordSize);
    const auto* r = static_cast<const t_TestRecord*>(owned->GetRecordPointer());
    EXPECT_EQ(+r->Id, NoId);
    EXPECT_EQ(+r->Gruppe, NoId);
    EXPECT_EQ(+r->IdWaehrung, -1);
    EXPECT_EQ(+r->Code, 'N');
    EXPECT_FALSE(owned->Initialize());

    NewNimRecord<TNimRecord>(caller.data(), kTestRecordSize);
    EXPECT_EQ(+reinterpret_cast<const t_TestRecord*>(caller.data())->Code, 'N') << "an overlaid buffer too";

    // One byte less than the table's record: filling it in would write past the end, so the
    // constructor must leave it alone.
    std::vector<uint8_t> shorter(kTestRecordSize - 1, 0x11);
    NewNimRecord<TNimRecord>(shorter.data(), kTestRecordSize - 1);
    EXPECT_EQ(shorter, std::vector<uint8_t>(kTestRecordSize - 1, 0x11)) << "shorter than the record: left alone";
    EXPECT_EQ(NewNimRecord<TNimRecord>(nullptr, kTestRecordSize)->GetRecordPointer(), nullptr);

    std::vector<uint8_t> amount(10, 0x11);
    NewNimRecord<TNimWaeBetragRecord>(amount.data(), 10);
    EXPECT_EQ(amount, std::vector<uint8_t>(10, 0x11)) << "no table serves the class: left alone";
}

// The first three cases test the exact limit, one byte below it and right on it. The buffer has
// 2000 bytes, so even the largest view, with 1912, stays inside it.
TEST_F(RecordObjects, ViewsRefuseACallersBufferShorterThanTheirRecord) {
    std::vector<uint8_t> buffer(2000);
    struct Case {
        TRecordClass cls;
        int32_t tooShort;
        int32_t enough;
    } cases[] = {
        {&TNimWaeBetragRecord::kClass, 9, 10},
        {&TNimCashDiscountRecord::kClass, 16, 17},
        {&TNimCashDiscDaysRecord::kClass, 4, 5},
        {&TNimLvRecord::kClass, 100, 1912},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cls->Name);
        // The size is checked when the view is made, so a view that is too short never comes into
        // being and its getters need not guard against it.
        EXPECT_THROW(c.cls->CreateOver(buffer.data(), c.tooShort), ERecordTooShort);
        auto r = c.cls->CreateOver(buffer.data(), c.enough);
        EXPECT_EQ(r->GetRecordPointer(), buffer.data());
        EXPECT_EQ(r->GetRecordSize(), +c.enough);
        EXPECT_EQ(c.cls->CreateOver(nullptr, 0)->GetRecordPointer(), nullptr) << "no buffer, nothing to refuse";
    }
}

// --- amounts and cash discounts --------------------------------------------------------------------

TEST_F(RecordObjects, AmountReadsAndWritesItsTenBytes) {
    uint8_t bytes[10];
    Put<double>(bytes, 0, 12.5);
    // The currency is stored in 16 bits and read back without a sign, so -1, which is 0xFFFF,
    // comes out as 65535.
    Put<int16_t>(bytes, 8, -1);
    auto amount = NewNimRecord<TNimWaeBetragRecord>(bytes, 10);
    EXPECT_EQ(amount->GetBetrag(), 12.5);
    EXPECT_EQ(amount->GetIdWaehrung(), 65535);
    amount->SetIdWaehrung(978);
    amount->SetBetrag(-3.25);
    EXPECT_EQ(Get<int16_t>(bytes, 8), 978);
    EXPECT_EQ(Get<double>(bytes, 0), -3.25);
    EXPECT_EQ(amount->GetRecordByRef(), reinterpret_cast<pWaeBetrag>(bytes));
}

struct Money {
    double value;
    int16_t currency;
};

TEST_F(RecordObjects, AmountComparisonIsByBytes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Comparing bytes differs from comparing numbers in two cases: 0.0 and -0.0 are unequal
    // because their sign bits differ, and a NaN equals another NaN with the same bits.
    struct Case {
        Money a, b;
        bool equal;
    } cases[] = {
        {{1.5, 1}, {1.5, 1}, true},
        {{1.5, 1}, {1.5, 2}, false},
        {{0.0, 1}, {-0.0, 1}, false},
        {{nan, 1}, {nan, 1}, true},  // the same bit pattern
        {{1.0, 1}, {2.0, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a.value << "/" << c.b.value);
        auto a = NewNimRecord<TNimWaeBetragRecord>();
        auto b = NewNimRecord<TNimWaeBetragRecord>();
        a->SetBetrag(c.a.value);
        a->SetIdWaehrung(c.a.currency);
        b->SetBetrag(c.b.value);
        b->SetIdWaehrung(c.b.currency);
        // The raw address and the record object go through different overloads, which must agree
        // in each case.
        EXPECT_EQ(a->IsEqual(static_cast<const void*>(b->GetRecordByRef())), +c.equal);
        EXPECT_EQ(a->IsEqual(std::shared_ptr<INimRecord>(b)), +c.equal);
    }
}

struct Discount {
    double pcnt;
    int32_t date;
    uint8_t kind;
    int32_t days;
};

// Kind and days are set through the sub-view and so land in the same 17 bytes as the percentage
// and the date. The kind is passed as a number and cast, which keeps the case tables short.
std::shared_ptr<TNimCashDiscountRecord> MakeDiscount(const Discount& d) {
    auto r = NewNimRecord<TNimCashDiscountRecord>();
    r->SetDiscountPcnt(d.pcnt);
    r->SetCashDiscDate(d.date);
    r->GetCashDiscDays()->SetTypeOfDays(static_cast<TCashDiscDaysTypeOfDays>(d.kind));
    r->GetCashDiscDays()->SetDays(d.days);
    return r;
}

TEST_F(RecordObjects, CashDiscountComparesItsPercentageAsANumber) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Unlike the amount, the percentage is compared with the rules of floating point: 0.0 equals
    // -0.0, and NaN equals nothing. A difference in any of the other three fields is enough to
    // make two discounts unequal.
    struct Case {
        const char* what;
        Discount a, b;
        bool equal;
    } cases[] = {
        {"same", {2.0, 10, 1, 14}, {2.0, 10, 1, 14}, true},
        {"0 and -0", {0.0, 10, 1, 14}, {-0.0, 10, 1, 14}, true},
        {"NaN", {nan, 10, 1, 14}, {nan, 10, 1, 14}, false},
        {"date", {2.0, 10, 1, 14}, {2.0, 11, 1, 14}, false},
        {"kind of days", {2.0, 10, 1, 14}, {2.0, 10, 3, 14}, false},
        {"days", {2.0, 10, 1, 14}, {2.0, 10, 1, 15}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto a = MakeDiscount(c.a);
        auto b = MakeDiscount(c.b);
        EXPECT_EQ(a->IsEqual(static_cast<const void*>(b->GetRecordByRef())), +c.equal);
        EXPECT_EQ(a->IsEqual(std::shared_ptr<INimRecord>(b)), +c.equal);
    }
    // Comparing a record with itself must not be cut short by a test for the same pointer, since a
    // NaN percentage makes it unequal.
    auto withNan = MakeDiscount({nan, 1, 1, 1});
    EXPECT_FALSE(withNan->IsEqual(std::shared_ptr<INimRecord>(withNan))) << "NaN is not even equal to itself";
}

TEST_F(RecordObjects, ComparisonsAndAssignmentIgnoreOtherViewTypes) {
    auto amount = NewNimRecord<TNimWaeBetragRecord>();
    amount->SetBetrag(7.0);
    auto discount = MakeDiscount({1.0, 2, 3, 4});
    const std::vector<uint8_t> before(static_cast<uint8_t*>(amount->GetRecordPointer()),
                                      static_cast<uint8_t*>(amount->GetRecordPointer()) + 10);
    // The source has 17 bytes and the target 10. A view of another type must be ignored, not
    // copied as raw bytes.
    amount->Assign(discount);
    EXPECT_EQ(std::memcmp(amount->GetRecordPointer(), before.data(), 10), 0);
    EXPECT_FALSE(amount->IsEqual(std::shared_ptr<INimRecord>(discount)));
    EXPECT_FALSE(discount->IsEqual(std::shared_ptr<INimRecord>(amount)));
    // Passing no sub-view changes nothing, so the 4 days set above are still there.
    discount->SetCashDiscDays(nullptr);
    EXPECT_EQ(discount->GetCashDiscDays()->GetDays(), 4);

    auto copy = NewNimRecord<TNimCashDiscountRecord>();
    copy->Assign(discount);
    EXPECT_TRUE(copy->IsEqual(std::shared_ptr<INimRecord>(discount)));
}

TEST_F(RecordObjects, DaysWrittenThroughTheSubViewLandInTheDiscount) {
    std::array<uint8_t, 17> bytes{};
    auto discount = NewNimRecord<TNimCashDiscountRecord>(bytes.data(), 17);
    // The number lies at bytes 13 to 16 with its lowest byte first, so 0x01020304 becomes 4, 3, 2,
    // 1. The kind of days sits in front of it at byte 12.
    discount->GetCashDiscDays()->SetDays(0x01020304);
    discount->GetCashDiscDays()->SetTypeOfDays(cddtCalendarDays);
    EXPECT_EQ((std::array<uint8_t, 5>{bytes[12], bytes[13], bytes[14], bytes[15], bytes[16]}),
              (std::array<uint8_t, 5>{3, 4, 3, 2, 1}));
    auto days = NewNimRecord<TNimCashDiscDaysRecord>();
    days->SetDays(9);
    // Assigning a days view copies all five of its bytes. The kind goes back to 0 as well, because
    // the new view never had one set.
    discount->SetCashDiscDays(days);
    EXPECT_EQ(Get<int32_t>(bytes.data(), 13), 9);
    EXPECT_EQ(bytes[12], 0);
}

// --- the LV view -------------------------------------------------------------------------------------

TEST_F(RecordObjects, LvViewMadeByCreateIsEmpty) {
    // Without arguments the view owns 1912 zero bytes. A zero length byte reads as an empty name,
    // and the sub-views show zero amounts.
    auto lv = NewNimRecord<TNimLvRecord>();
    EXPECT_EQ(lv->GetRecordSize(), 1912);
    EXPECT_EQ(lv->GetId(), 0);
    EXPECT_FALSE(lv->GetmLose());
    EXPECT_EQ(lv->GetName(), "");
    EXPECT_EQ(lv->GetSumme()->GetBetrag(), 0.0);
    EXPECT_EQ(lv->GetPrognoseBrutto()->GetIdWaehrung(), 0);
    EXPECT_EQ(lv->GetCashDiscount(1)->GetDiscountPcnt(), 0.0);
}

TEST_F(RecordObjects, LvViewReadsFieldsOfEachKindFromTheirBytes) {
    std::vector<uint8_t> rec(1912, 0);
    Put<int32_t>(rec.data(), 48, 4711);             // FId
    Put<uint16_t>(rec.data(), 69, 978);             // IdWae
    rec[1095] = 1;                                  // markiert
    rec[247] = 'Z';                                 // LvArt
    rec[498] = wtLand;                              // LVWaehrung
    rec[60] = lvInvalidCosts;                       // DBState
    Put<double>(rec.data(), 212, 19.0);             // Ust
    Put<int16_t>(rec.data(), 696, -2);              // NachtrNr
    // Strings are stored as a length byte followed by their characters, so the text itself starts
    // at 807.
    rec[806] = 3;                                   // Name
    std::memcpy(rec.data() + 807, "Bau", 3);
    // The stored length is larger than the 20 characters the field can hold. The getter must cut
    // it to 20 and not run on into the next field.
    rec[1713] = 25;                                 // LktCode: 25 stored, 20 shown
    std::memset(rec.data() + 1714, 'k', 25);
    // Bytes 1 to 16 in order make a wrong byte order visible: the first four give D1 as
    // 0x04030201.
    for (int i = 0; i < 16; ++i) rec[1606 + i] = static_cast<uint8_t>(i + 1);  // GUID
    // The array counts from 0 with two bytes an entry, so entry 9 is at 616 + 18 = 634.
    Put<int16_t>(rec.data(), 616 + 2 * 9, 7);       // OZSchrittweiteGT[9]
    Put<double>(rec.data(), 164, 100.5);            // Summe
    Put<int16_t>(rec.data(), 172, 3);
    // These amounts count from 1 with ten bytes each, so number 3 starts at 363 + 20 = 383.
    Put<double>(rec.data(), 363 + 2 * 10, 8.0);     // ZKosten[3]
    // Discounts also count from 1, with 17 bytes each, which puts number 2 at 1662 + 17 = 1679.
    Put<double>(rec.data(), 1662 + 17, 2.5);        // CashDiscount[2]
    Put<double>(rec.data(), 1764, 55.0);            // GewaehrFreigabe (read only)
    Put<double>(rec.data(), 126, 9.0);              // SchaetzGPDeckung

    auto lv = NewNimRecord<TNimLvRecord>(rec.data(), 1912);
    EXPECT_EQ(lv->GetId(), 4711);
    EXPECT_EQ(lv->GetIdWae(), 978);
    EXPECT_TRUE(lv->Getmarkiert());
    EXPECT_EQ(lv->GetLvArt(), 'Z');
    EXPECT_EQ(lv->GetLVWaehrung(), wtLand);
    EXPECT_EQ(lv->GetDBState(), lvInvalidCosts);
    EXPECT_EQ(lv->GetUst(), 19.0);
    EXPECT_EQ(lv->GetNachtrNr(), -2);
    EXPECT_EQ(lv->GetName(), "Bau");
    EXPECT_EQ(lv->GetLktCode(), std::string(20, 'k'));
    EXPECT_EQ(+lv->GetUniqueID().D1, 0x04030201u);
    EXPECT_EQ(lv->GetOZSchrittweiteGT()[9], 7);
    // The getter returns an address inside the record, not a copy, so it is valid only as long as
    // the buffer.
    EXPECT_EQ(lv->GetDruckoptionen(), reinterpret_cast<PLvDruckOptionen>(rec.data() + 447));
    EXPECT_EQ(lv->GetSumme()->GetBetrag(), 100.5);
    EXPECT_EQ(lv->GetSumme()->GetIdWaehrung(), 3);
    EXPECT_EQ(lv->GetZKosten(3)->GetBetrag(), 8.0);
    EXPECT_EQ(lv->GetCashDiscount(2)->GetDiscountPcnt(), 2.5);
    EXPECT_EQ(lv->GetGewaehrFreigabe()->GetBetrag(), 55.0);
    EXPECT_EQ(lv->GetSchaetzGPDeckung()->GetBetrag(), 9.0);
    EXPECT_EQ(lv->GetRecordByRef(), reinterpret_cast<pLv>(rec.data()));
}

TEST_F(RecordObjects, LvViewWritesOnlyTheBytesOfEachField) {
    // Filling with 0xCC makes stray writes visible, including zeros, which a cleared buffer would
    // hide.
    std::vector<uint8_t> rec(1912, 0xCC);
    auto lv = NewNimRecord<TNimLvRecord>(rec.data(), 1912);
    // Each setter below is followed by the same change made here by hand. The two buffers are
    // compared once at the end, so a byte written outside its field fails the test whichever
    // setter did it.
    std::vector<uint8_t> expected = rec;
    auto expect = [&](size_t at, std::initializer_list<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), expected.begin() + static_cast<ptrdiff_t>(at));
    };

    lv->SetSzPrj(0x0A0B0C0D);
    expect(52, {0x0D, 0x0C, 0x0B, 0x0A});
    lv->SetaLose(true);
    expect(676, {1});
    lv->SetZeilenart('P');
    expect(533, {'P'});
    lv->SetCOStatus(cosApproved);
    expect(832, {8});
    lv->SetEPGenauigkeit(3);
    expect(492, {3});
    // 25 characters are cut to 20: the length byte says 20 and the text fills bytes 807 to 826.
    lv->SetName(std::string(25, 'n'));
    expected[806] = 20;
    std::fill(expected.begin() + 807, expected.begin() + 827, 'n');
    lv->SetLktCode(std::string(25, 'c'));
    expected[1713] = 20;
    std::fill(expected.begin() + 1714, expected.begin() + 1734, 'c');
    // A short text writes its length and its three characters; the rest of the field keeps its old
    // bytes.
    lv->SetGwlEinheit("Mon");
    expect(685, {3, 'M', 'o', 'n'});
    TBoolArray10 flags{};
    flags[0] = true;
    lv->SetOZAutoNumGT(flags);
    expect(636, {1, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    LvDruckOptionen print{};
    std::memset(&print, 0x01, sizeof print);
    lv->SetDruckoptionen(&print);
    std::fill(expected.begin() + 447, expected.begin() + 470, 0x01);

    // Setting one field through the sub-view changes two bytes only, and the amount in front of
    // them stays 0xCC. The setters below that take a whole amount copy all ten bytes, its zero
    // value included.
    lv->GetSumme()->SetIdWaehrung(0x0102);
    expect(172, {0x02, 0x01});
    auto amount = NewNimRecord<TNimWaeBetragRecord>();
    amount->SetIdWaehrung(0x0304);
    lv->SetBudget(amount);
    expect(261, {0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x03});
    // Number 6 starts five amounts behind the first, at 363 + 50 = 413.
    lv->SetZKosten(6, amount);
    expect(363 + 50, {0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x03});
    // Number 3 starts at 1662 + 34, and its date lies 8 bytes further on, behind the percentage.
    lv->GetCashDiscount(3)->SetCashDiscDate(0x7F);
    expect(1662 + 34 + 8, {0x7F, 0, 0, 0});
    auto discount = NewNimRecord<TNimCashDiscountRecord>();
    discount->SetCashDiscDate(0x11);
    lv->SetCashDiscount(1, discount);
    expect(1662, {0, 0, 0, 0, 0, 0, 0, 0, 0x11, 0, 0, 0, 0, 0, 0, 0, 0});
    lv->SetCashDiscount(4, discount);  // outside 1..3: nothing
    lv->SetDBState(lvInvalidCosts);
    expect(60, {11});
    lv->SetDeckungsbeitrag(-1.0);
    // -1.0 is 0xBFF0000000000000, so with the lowest byte first only the last two bytes are not
    // zero.
    expect(118, {0, 0, 0, 0, 0, 0, 0xF0, 0xBF});
    lv->SetSchaetzGPDeckung(amount);
    expect(126, {0, 0, 0, 0, 0, 0, 0, 0, 0x04, 0x03});
    lv->SetZKosten(7, amount);   // outside 1..6: nothing
    lv->SetBudget(nullptr);       // no amount: nothing

    EXPECT_EQ(rec, expected);
}

TEST_F(RecordObjects, LvSubViewsFollowTheBuffer) {
    auto lv = NewNimRecord<TNimLvRecord>();
    // Holding on to this sub-view keeps its address in use, so the later check for a different
    // object cannot be misled by a new one made in the same place.
    auto summe = lv->GetSumme();
    EXPECT_EQ(lv->GetSumme(), summe) << "same object until the pointer changes";
    EXPECT_EQ(lv->GetCashDiscount(0), nullptr);
    EXPECT_EQ(lv->GetCashDiscount(4), nullptr);
    EXPECT_EQ(lv->GetZKosten(0), nullptr);

    std::vector<uint8_t> other(1912, 0);
    lv->SetRecordPointer(other.data());
    EXPECT_FALSE(lv->IsOwner());
    EXPECT_NE(lv->GetSumme(), summe);
    lv->GetSumme()->SetBetrag(1.0);
    EXPECT_EQ(Get<double>(other.data(), 164), 1.0);

    // A typed pointer carries no length, so the size is reported as 0, yet the sub-views are built
    // and read the buffer.
    auto typed = NewNimRecord<TNimLvRecord>(reinterpret_cast<pLv>(other.data()));
    EXPECT_EQ(typed->GetRecordSize(), 0);
    EXPECT_EQ(typed->GetSumme()->GetBetrag(), 1.0);

    // With a null pointer the getters must not touch memory: sub-views come back null and the name
    // is empty.
    auto none = NewNimRecord<TNimLvRecord>(nullptr, 1912);
    EXPECT_EQ(none->GetSumme(), nullptr);
    EXPECT_EQ(none->GetCashDiscount(1), nullptr);
    EXPECT_EQ(none->GetName(), "");
}

TEST_F(RecordObjects, LvAssignCopiesTheWholeRecordAndTellsObservers) {
    auto a = NewNimRecord<TNimLvRecord>();
    auto b = NewNimRecord<TNimLvRecord>();
    a->SetId(1);
    b->SetId(1);
    // The header does not count in IsEqual, but Assign copies it, which is why the version is
    // checked separately afterwards.
    b->GetRecordByRef()->Header.Version = 9;  // differ only in the header
    EXPECT_TRUE(a->IsEqual(std::shared_ptr<INimRecord>(b)));
    auto observer = std::make_shared<Observer>();
    a->Subject()->Attach(observer);
    a->Assign(b);
    EXPECT_EQ(observer->codes, std::vector<uint8_t>{2});
    const int version = a->GetRecordByRef()->Header.Version;  // a packed field: read, not bound
    EXPECT_EQ(version, 9);
    EXPECT_TRUE(a->IsEqual(std::shared_ptr<INimRecord>(b)));

    b->SetId(2);
    EXPECT_FALSE(a->IsEqual(std::shared_ptr<INimRecord>(b)));
    // An assignment from another type copies nothing and sends no notice: the code count stays at
    // 1. The id is still 1 and not 2, as Assign had copied b's bytes before b was changed.
    a->Assign(NewNimRecord<TNimWaeBetragRecord>());
    EXPECT_EQ(a->GetId(), 1);
    EXPECT_EQ(observer->codes.size(), 1u);
    EXPECT_FALSE(a->IsEqual(std::shared_ptr<INimRecord>(NewNimRecord<TNimWaeBetragRecord>())));
}

}  // namespace
