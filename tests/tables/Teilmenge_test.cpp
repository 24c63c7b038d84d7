// Sub-quantities: keys of every index (the CAD application's unset value as the digits 032767),
// the currency on save, each conversion step against its bytes, the check program, the dump, the
// delete with its links and formulas per partial work, and the copy of links and formulas.

#include "FormulaTestHost.h"
#include "TableCases.h"

#include "foundation/ConfigServices.h"
#include "foundation/test_support.h"
#include "tables/CopyWrites.h"
#include "tables/TableRegistry.h"
#include "tables/boq/tb_LvBeschr.h"
#include "tables/general/Tb_MatR.h"
#include "tables/general/tb_Ansatz.h"
#include "tables/general/tb_Teilmenge.h"
#include "tables/general/tb_Variable.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

using R = t_Teilmenge_201501;

// A building-element table under the name of the one the sub-quantities walk: its rows of list
// 'T' under an element are that element's partial works (index '3').
class TTbElementStandIn : public TSpecTableClass<TTbElementStandIn> {
public:
    using TSpecTableClass::TSpecTableClass;
    // The key parts and indexes have static storage because the spec refers to them and outlives
    // the call. The same spec object is returned on each call.
    static const TTableSpec& Spec() {
        using B = t_Bauteil_3000;
        static constexpr TKeyPart kKey1[] = {NIM_KEY_INT(B, ID)};
        static constexpr TKeyPart kKey2[] = {NIM_KEY_INT(B, ZuBT), NIM_KEY_WORD(B, SzBT)};
        // Sorted by list, then parent, then running number, so the 'T' rows of one element stand
        // together. Elements 201 and 202 under 100 follow each other in the order of their SzBT, 1
        // and 2, which is the walk a sub-quantity needs to reach its partial works.
        static constexpr TKeyPart kKey3[] = {NIM_KEY_CHAR(B, KzListe), NIM_KEY_INT(B, ZuBT), NIM_KEY_WORD(B, SzBT)};
        static constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}};
        static const TTableSpec spec{.ClassName = "TTbBauteil", .DbKind = dfTolvy, .TableLetter = 'A',
                                     .DbRecLen = kDbRecLenTolvy, .RecordSize = sizeof(B),
                                     .Layout = &LayoutOf<B>(), .Indexes = kIndexes};
        return spec;
    }
};

// The partial-work link table as the host would assign it (its layout's first fields).
#pragma pack(push, 1)
struct t_LinkStandIn {
    TDbRecordHeader Header;
    int32_t IdTM;
    int32_t IdTL;
    // Fills the record up to 632 bytes. The header takes 48 and the two ids 4 each, which is the
    // 56 taken off; the packing of 1 makes this sum hold.
    uint8_t Rest[632 - 56];
};
#pragma pack(pop)
class TTbLinkStandIn : public TSpecTableClass<TTbLinkStandIn> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec() {
        using L = t_LinkStandIn;
        // The sub-quantity comes first, so the links of one sub-quantity form one run of keys,
        // told apart by the partial work behind it.
        static constexpr TKeyPart kKey1[] = {NIM_KEY_INT(L, IdTM), NIM_KEY_INT(L, IdTL)};
        static constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};
        static constexpr TFieldDefault kDefaults[] = {NIM_DEFAULT(L, IdTM, NoId), NIM_DEFAULT(L, IdTL, NoId)};
        // Index '1' is listed as having caller-chosen keys: a link has no number of its own, and
        // its writer gives the pair of ids as the key, as Link() below does.
        static const TTableSpec spec{.ClassName = "TTbLinkStandIn", .DbKind = dfTolvy, .TableLetter = 'J',
                                     .DbRecLen = kDbRecLenTolvy, .RecordSize = sizeof(L), .Indexes = kIndexes,
                                     .Defaults = kDefaults, .CallerChosenKeys = "1"};
        return spec;
    }
};

// The stand-in element class registered while it lives; a class of that name comes back after.
struct TScopedElementClass {
    std::optional<TTableClassInfo> Previous;
    TScopedElementClass() {
        if (const TTableClassInfo* p = TableClassByName("TTbBauteil")) Previous = *p;
        RegisterTableClass(TableClassInfoOf<TTbElementStandIn>(), {});
    }
    ~TScopedElementClass() {
        if (Previous)
            RegisterTableClass(*Previous, {});
        else
            UnregisterTableClass("TTbBauteil");
    }
};

// Fixture of the sub-quantity tests. It puts a fake configuration in place for the currency,
// offers one-line writers for the rows around a sub-quantity, and reads whole tables back as short
// texts or ids, so that a test can compare everything left after a delete or copy in one step.
class Teilmenge : public FormulaTest {
protected:
    // Works on the in-memory database of the base fixture, which exists before this member. T()
    // gives the same object as its own class, for the methods the general table type does not
    // have.
    TStdTBPtr Table{TTbTeilmenge::Create(TolvyDb->Interface())};
    TTbTeilmenge& T() { return static_cast<TTbTeilmenge&>(*Table); }
    std::shared_ptr<testsupport::FakeConfig> Config = std::make_shared<testsupport::FakeConfig>();
    std::shared_ptr<IConfigServices> OldConfig;

    // The base fixture comes first, then the fake configuration replaces the one in place. The 9
    // is the currency that the save test and conversion step 729 expect to find in their rows.
    void SetUp() override {
        FormulaTest::SetUp();
        Config->BaseCurrency = 9;
        OldConfig = SetConfigServices(Config);
    }
    // Tests set these globals to tables they own through plain pointers, so they are cleared here,
    // before the next test could use a table that is gone. This also runs when an ASSERT has left
    // a test early.
    void TearDown() override {
        gTbTLanTM = nullptr;
        gTbAnsatz = nullptr;
        SetConfigServices(OldConfig);
        FormulaTest::TearDown();
    }

    // Builds a row in memory only. InitRec sets the defaults first, so the id and element have to
    // follow it; without a second argument the row has no element.
    R New(int32_t id, int32_t element = NoId) {
        R r;
        T().InitRec(&r);
        r.ID = id;
        r.IdBT = element;
        return r;
    }
    // Takes the row by value, so what the save fills in, such as the currency, does not reach the
    // caller's copy. A test that needs the stored values reads the row back.
    void Store(R r) { T().UpDateRec(&r, '1', Id11(r.ID)); }
    // Writes an element under the id given. With list 'T' it is a partial work of `parent`, with
    // another list an element that sub-quantities can belong to.
    void Element(int32_t id, char list, int32_t parent, uint16_t sz = 0) {
        TStdTBPtr t(TTbElementStandIn::Create(TolvyDb->Interface()));
        t_Bauteil_3000 b;
        t->InitRec(&b);
        b.ID = id;
        b.KzListe = list;
        b.ZuBT = parent;
        b.SzBT = sz;
        t->UpDateRec(&b, '1', Id11(id));
    }
    // A formula hangs on two ids: the partial work that owns it and the sub-quantity it was
    // entered for. It is written as a new row, with 0x80 added to the index and an empty key, so
    // callers do not choose its id.
    void Formula(int32_t owner, int32_t subQuantity, std::string_view text) {
        TStdTBPtr t(TTbAnsatz::Create(AnsatzDb->Interface()));
        auto r = std::make_unique<t_Ansatz>();
        t->InitRec(r.get());
        r->IdBezug = owner;
        r->KzBezug = 'B';
        r->IdTeilmenge = subQuantity;
        SetFormel(*r, text);
        t->UpDateRec(r.get(), char('1' | 0x80), "");
    }
    // The key text has to repeat the fields in the order of the index, sub-quantity and then
    // partial work: two ids of 11 digits each, 22 in all.
    void Link(TStdTB& links, int32_t tm, int32_t tl) {
        t_LinkStandIn l;
        links.InitRec(&l);
        l.IdTM = tm;
        l.IdTL = tl;
        links.UpDateRec(&l, '1', Id11(tm) + Id11(tl));
    }
    // The 'T' marks the owner as a sub-quantity. Together with the owner's id it is what the
    // cascade goes by when it takes the variables along.
    void Var(int32_t id, int32_t owner) {
        TStdTBPtr t(TTbVariable::Create(TolvyDb->Interface()));
        t_Variable v;
        t->InitRec(&v);
        v.ID = id;
        v.IdBezug = owner;
        v.KzBezug = 'T';
        t->UpDateRec(&v, '1', Id11(id));
    }
    // The formulas as "owner/sub-quantity=text".
    std::set<std::string> Formulas() {
        // An empty filter lets the walk pass over the whole index, and an empty key ends it.
        // Formula(201, 5, "1") shows as "201/5=1". As a set, the result does not depend on the
        // order of numbering, and rows with the same text count once.
        std::set<std::string> rows;
        TStdTBPtr t(TTbAnsatz::Create(AnsatzDb->Interface()));
        auto r = std::make_unique<t_Ansatz>();
        t->InitRec(r.get());
        std::string filter;
        for (std::string k = t->GetFirstKey(r.get(), '1', '1', filter, true); !k.empty();
             k = t->GetNextKey(r.get(), '1', '1', filter, true))
            rows.insert(std::to_string(r->IdBezug) + "/" + std::to_string(r->IdTeilmenge) + "=" + FormelOf(*r));
        return rows;
    }
    // Same walk as Formulas(), on the table passed in. Link(links, 5, 201) shows as "5/201".
    std::set<std::string> Links(TStdTB& links) {
        std::set<std::string> rows;
        t_LinkStandIn l;
        links.InitRec(&l);
        std::string filter;
        for (std::string k = links.GetFirstKey(&l, '1', '1', filter, true); !k.empty();
             k = links.GetNextKey(&l, '1', '1', filter, true))
            rows.insert(std::to_string(l.IdTM) + "/" + std::to_string(l.IdTL));
        return rows;
    }
    // Ids of a table in the order of index '1'. The key digits are padded with zeros, so this is
    // ascending order, and expected lists have to be written that way. `Rec` must be the record
    // type of `Tb` and have an ID.
    template <class Tb, class Rec>
    std::vector<int32_t> Ids() {
        std::vector<int32_t> ids;
        TStdTBPtr t(Tb::Create(TolvyDb->Interface()));
        Rec r;
        t->InitRec(&r);
        std::string filter;
        for (std::string k = t->GetFirstKey(&r, '1', '1', filter, true); !k.empty();
             k = t->GetNextKey(&r, '1', '1', filter, true))
            ids.push_back(r.ID);
        return ids;
    }
};

TEST_F(Teilmenge, KeyTextsOfEveryIndexAndRowsReadBackByEach) {
    R set = New(5, 7);
    set.SzBT = 1;
    set.IdLkt = 8;
    set.SzLkt = 2;
    set.IdLVBeschr = 9;
    set.SzLVBeschr = 3;
    set.IdCAD.IdCadApp = 4;
    set.IdCAD.IdEntity = 99;
    set.SzCad = 6;
    R fresh = New(6, 7);
    // An id takes 11 digits and a running number 6, so index '5' has 11 + 6 + 6 = 23 characters,
    // with the entity ahead of the application. In the fresh row an unset id gives eleven fillers
    // and an unset running number its default 65534, shown as 065534.
    const TKeyCase cases[] = {
        {Table.get(), &set, '1', "00000000005"},
        {Table.get(), &set, '2', "00000000007000001"},
        {Table.get(), &set, '3', "00000000008000002"},
        {Table.get(), &set, '4', "00000000009000003"},
        {Table.get(), &set, '5', "00000000099000004000006"},
        {Table.get(), &fresh, '1', "00000000006"},
        {Table.get(), &fresh, '2', "00000000007065534"},
        {Table.get(), &fresh, '3', "###########065534"},
        {Table.get(), &fresh, '4', "###########065534"},
        {Table.get(), &fresh, '5', "###########032767065534"},
    };
    // Runs before anything is stored: the key texts come from the record alone.
    ExpectKeyTexts(cases);
    EXPECT_EQ(T().GetMaxIndex(), '5');
    // Index '5' read back: the CAD application from position 12, the running number from 18.
    R back = New(0);
    ASSERT_TRUE(T().SetKeyString(&back, '5', "00000000099032767000006"));
    // The key text is taken apart into the table's own record, so the fields are read there and
    // not from `back`.
    const auto& cur = *static_cast<const R*>(T().GetDbRecord());
    // The unary plus passes a value. EXPECT_EQ takes references, and a reference cannot bind to a
    // field of a packed record.
    EXPECT_EQ(+cur.IdCAD.IdEntity, 99);
    EXPECT_EQ(+cur.IdCAD.IdCadApp, NoSmallInt);
    EXPECT_EQ(+cur.SzCad, 6);
    Store(set);
    Store(fresh);
    // Seven cases are the five of the first row and indexes '1' and '2' of the fresh one. Its
    // other keys start with fillers, as those ids are unset, and are not looked up.
    ExpectRowsReadBack(std::span<const TKeyCase>(cases, 7));
    // A new row takes the next id.
    R next = New(NoId, 7);
    // A key of one filler asks for a new number. The highest stored id is 6, so the answer is 7;
    // that the element is also 7 plays no part.
    EXPECT_EQ(T().UpDateRec(&next, '1', std::string(1, KeyFiller)), "00000000007");
}

TEST_F(Teilmenge, SavingARowWithoutCurrencyStoresThatOfTheDatabasePath) {
    R r = New(5, 7);
    ASSERT_EQ(+r.GP.IdWaehrung, -1);
    r.GP.Betrag = 12.5;
    Store(r);
    R back = New(0);
    ASSERT_EQ(T().GetRec(&back, '1', Id11(5)), 0);
    // The row was stored with -1 and comes back with the fake configuration's currency, while the
    // amount beside it is unchanged.
    EXPECT_EQ(+back.GP.IdWaehrung, 9);
    EXPECT_EQ(+back.GP.Betrag, 12.5);
}

TEST_F(Teilmenge, EachConversionStepGivesItsBytes) {
    // Builds a record image: zeros, then the parts in the order given, so a later part overwrites
    // an earlier one where they overlap. In case 729 the two bytes at 104 replace the end of the
    // amount that starts at 98.
    auto bytes = [](std::initializer_list<std::pair<size_t, std::vector<uint8_t>>> parts, size_t length) {
        std::vector<uint8_t> r(length, 0);
        for (const auto& [at, b] : parts) std::memcpy(r.data() + at, b.data(), b.size());
        // A record carries its length in its first four bytes. Each expected image therefore has
        // the new length there, for example 106 in place of 80, and a step that left the old one
        // would fail.
        std::memcpy(r.data(), &length, 4);
        return r;
    };
    // The lowest `n` bytes of the number, lowest first, as they lie in memory on a little-endian
    // machine.
    auto le = [](int64_t v, size_t n) {
        std::vector<uint8_t> b(n);
        std::memcpy(b.data(), &v, n);
        return b;
    };
    const std::vector<uint8_t> amount = le(0x4029000000000000, 8);  // 12.5
    struct Case {
        int version;
        std::vector<uint8_t> before, after;
    } cases[] = {
        // The record of 713 (here 80 bytes) becomes 106 with the amount at 98 zero.
        {714, bytes({{5, le(41, 4)}, {27, le(77, 4)}}, 80), bytes({{5, le(41, 4)}, {27, le(77, 4)}}, 106)},
        // The path's currency behind the amount.
        {729, bytes({{5, le(41, 4)}, {98, amount}, {104, le(0x0A0B, 2)}}, 106),
         bytes({{5, le(41, 4)}, {98, amount}, {106, le(9, 2)}, {104, le(0x0A0B, 2)}}, 108)},
        {735, bytes({{100, le(0x5555, 2)}}, 108), bytes({{100, le(0x5555, 2)}}, 129)},
        // The CAD application in front of the entity; everything behind moves on by 2.
        {775, bytes({{27, le(77, 4)}, {31, le(0x1234, 2)}, {98, amount}}, 129),
         bytes({{27, le(NoSmallInt, 2)}, {29, le(77, 4)}, {33, le(0x1234, 2)}, {100, amount}}, 131)},
        {790, bytes({{130, le(0x77, 1)}}, 131), bytes({{130, le(0x77, 1)}}, 141)},
    };
    for (const Case& c : cases) {
        // The step is looked up by its version and run alone, so a failure points to that step and
        // not to an earlier one in a chain.
        const TConvertStep* step = nullptr;
        for (const TConvertStep& s : TTbTeilmenge::Spec().Conversions)
            if (s.Version == c.version) step = &s;
        ASSERT_NE(step, nullptr) << c.version;
        // Leaves room for the record to grow in place; the longest result here has 141 bytes.
        T().SetTbVarRecLen(1024);
        // Filler behind the old record shows whether a step clears what it adds. In case 714 the
        // bytes from 80 to 105 must turn from 0xEE to zero.
        std::memset(T().GetDbRecord(), 0xEE, 1024);
        std::memcpy(T().GetDbRecord(), c.before.data(), c.before.size());
        ASSERT_EQ(T().ConvertStep(*step, static_cast<int>(c.before.size())), static_cast<int>(c.after.size())) << c.version;
        EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(T().GetDbRecord()),
                                       static_cast<uint8_t*>(T().GetDbRecord()) + c.after.size()),
                  c.after)
            << c.version;
    }
}

TEST_F(Teilmenge, TheCatalogueCodesStepTakesTheSixOldStringsAndClearsTheReserves) {
    // Filled with 0x5A and not zero, so that fields the step must clear can be told from fields it
    // must leave.
    std::vector<uint8_t> old(141, 0x5A);
    const int32_t length = 141;
    std::memcpy(old.data(), &length, 4);
    // Writes a string as a length byte followed by its characters: put(35, "K1") sets byte 35 to 2
    // and bytes 36 and 37 to the text. `claimed` replaces the length byte without changing the
    // characters.
    auto put = [&](size_t at, std::string_view text, uint8_t claimed = 0) {
        old[at] = claimed ? claimed : static_cast<uint8_t>(text.size());
        std::memcpy(old.data() + at + 1, text.data(), text.size());
    };
    // The old strings do not lie in the order of the new codes. Those at 35, 87 and 131 become
    // codes 1 to 3, and those at 45, 66 and 110 become codes 4 to 6; the different texts show a
    // mix-up.
    put(35, "K1");
    put(45, "vier");
    put(66, "fuenf");
    put(87, "K2");
    put(110, "sechs");
    // The nine characters take bytes 132 to 140, the last of the 141, so the expected text has
    // nine characters although the length byte says 200.
    put(131, "abcdefghi", 200);  // a length byte past its field: read no further than the record
    T().SetTbVarRecLen(1024);
    std::memcpy(T().GetDbRecord(), old.data(), old.size());
    ASSERT_TRUE(T().Convert(802));
    R now;
    std::memset(static_cast<void*>(&now), 0, sizeof now);
    // The database record begins at byte 43 of the structure: the id at byte 5 of the record is
    // the one at byte 48 of the structure. The bytes ahead of it are not part of the record and
    // stay zero.
    std::memcpy(reinterpret_cast<uint8_t*>(&now) + 43, T().GetDbRecord(), sizeof now - 43);
    EXPECT_EQ(T().GetTbVarRecLen(), 653);
    EXPECT_EQ(now.CtlgAssignCode1.View(), "K1");
    EXPECT_EQ(now.CtlgAssignCode2.View(), "K2");
    EXPECT_EQ(now.CtlgAssignCode3.View(), "abcdefghi");
    EXPECT_EQ(now.CtlgAssignCode4.View(), "vier");
    EXPECT_EQ(now.CtlgAssignCode5.View(), "fuenf");
    EXPECT_EQ(now.CtlgAssignCode6.View(), "sechs");
    for (const auto* code : {&now.CtlgAssignCode7, &now.CtlgAssignCode8, &now.CtlgAssignCode9, &now.CtlgAssignCode10})
        EXPECT_TRUE(code->View().empty());
    // Compared with a value-initialised object of the same type, that is zeros, so no 0x5A from
    // the old record may show through here.
    EXPECT_EQ(now.Reserve1, decltype(now.Reserve1){});
    EXPECT_EQ(now.Reserve2, decltype(now.Reserve2){});
    EXPECT_EQ(now.SizePadding, decltype(now.SizePadding){});
    EXPECT_EQ(+now.Bedarf, 0x5A);  // the fields between stay
    // A record of 803 is left alone by the step.
    std::memcpy(T().GetDbRecord(), old.data(), old.size());
    // The answer is true here too: having nothing to convert is a success. The old image was put
    // back first because the conversion before had changed the buffer.
    ASSERT_TRUE(T().Convert(803));
    EXPECT_EQ(std::memcmp(T().GetDbRecord(), old.data(), old.size()), 0);
}

TEST_F(Teilmenge, TheCheckProgramAndTheDump) {
    R r = New(5, 7);
    r.IdLkt = 8;
    r.IdLVBeschr = 9;
    TStandInTable<struct ElementTag> elements("TTbBauteil");
    TStandInTable<struct LocationTag> locations("TTbLkt");
    TRecordingCheck check;
    check.ClassNames[elements.Class] = "TTbBauteil";
    check.ClassNames[locations.Class] = "TTbLkt";
    check.ClassNames[typeid(TTbLvBeschr)] = "TTbLvBeschr";
    check.ClassNames[typeid(TTbMatR)] = "TTbMatR";
    // Element 7 and description 9 exist, location 8 does not. The checker answers 8 with the
    // default, so the record must come back with that link unset.
    check.Existing = {{"TTbBauteil", 7}, {"TTbLvBeschr", 9}};
    // The predecessor is on by default and holds the same row, which is why the id check reads "5
    // after 5".
    auto out = RunCheck(check, T(), TTbTeilmenge::Spec(), &r, sizeof r);
    const std::string kr(1, CoNimDBType::Create(dfKR)->GetKey());
    const std::string lv(1, CoNimDBType::Create(dfLV)->GetKey());
    // The order of the calls counts as well as their content. Links that are unset are asked too,
    // with the value equal to the default, as the last two lines show.
    EXPECT_EQ(check.Calls, (std::vector<std::string>{"id 5", "checkid Id 5 after 5",
                                                     "fk IdBT 7 def 2147483647 D TTbBauteil",
                                                     "fk IdLkt 8 def 2147483647 D TTbLkt",
                                                     "fk IdLVBeschr 9 def 2147483647 " + lv + " TTbLvBeschr",
                                                     "fk IdCAD.IdDrawing 32767 def 32767 " + kr + " TTbMatR",
                                                     "fk IdCAD.IdEntity 2147483647 def 2147483647 " + kr + " TTbMatR"}));
    const auto& after = *static_cast<const R*>(out->GetRecordPointer());
    EXPECT_EQ(+after.IdBT, 7);
    EXPECT_EQ(+after.IdLkt, NoId);  // the missing location, as the checker answers
    // The dump: the caption, then one line per row in the order of the ids.
    Store(New(6, 7));
    Store(r);
    TStrings list;
    T().Dump(list, ';');
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], R::FieldNames(';'));
    // The expected line is made from the row as stored and not from `r`, because saving has filled
    // in the currency.
    R back = New(0);
    ASSERT_EQ(T().GetRec(&back, '1', Id11(5)), 0);
    EXPECT_EQ(list[1], back.ToString(';'));
    EXPECT_EQ(list[1].substr(0, 22), "0000000005;0000000009;");
}

class TeilmengeTree : public Teilmenge {
protected:
    TScopedElementClass ElementClass;
    TStdTBPtr LinkTable{TTbLinkStandIn::Create(TolvyDb->Interface())};

    void SetUp() override {
        Teilmenge::SetUp();
        // Element 100 with the partial works 201 and 202; element 300 with 301; element 400 with none.
        Element(100, 'B', NoId - 1);
        Element(201, 'T', 100, 1);
        Element(202, 'T', 100, 2);
        Element(300, 'B', NoId - 1);
        Element(301, 'T', 300, 1);
        Element(400, 'B', NoId - 1);
        // Sub-quantities 5 and 6 share an element, so work on 5 can be seen to spare 6. 7 has no
        // element, and 8 has one without partial works.
        Store(New(5, 100));
        Store(New(6, 100));
        Store(New(7));
        Store(New(8, 400));
        Formula(201, 5, "1");
        Formula(202, 5, "2");
        Formula(201, 6, "3");
        Formula(301, 5, "4");  // not a partial work of the sub-quantity's element
        Var(11, 5);
        Var(12, 5);
        Var(13, 6);
    }
};

TEST_F(TeilmengeTree, DeletingASubQuantityTakesItsVariablesLinksAndFormulas) {
    // Set back because the rows written by SetUp may already have raised it.
    TolvyDb->MaxLockCount = 0;
    EXPECT_TRUE(DeleteTeilmengeRecs('1', Id11(5)));
    EXPECT_EQ((Ids<TTbTeilmenge, R>()), (std::vector<int32_t>{6, 7, 8}));
    EXPECT_EQ((Ids<TTbVariable, t_Variable>()), (std::vector<int32_t>{13}));
    EXPECT_EQ(Formulas(), (std::set<std::string>{"201/6=3", "301/5=4"}));
    // A depth of 2 means that a lock was taken while another was held: the cascade runs inside the
    // lock of the outer delete. The count of 0 afterwards shows that each lock was given back.
    EXPECT_GE(TolvyDb->MaxLockCount, 2);
    EXPECT_EQ(TolvyDb->LockCount, 0);
    // Relations, flag rows and the links per partial work are deleted by their own tables now.
    for (const TDeleteFinding& f : Findings)
        if (f.Routine.rfind("DeleteBeziehung", 0) == 0 || f.Routine.rfind("DeleteCtryRel", 0) == 0 ||
            f.Routine.rfind("DeleteTLanTM", 0) == 0)
            ADD_FAILURE() << f.Routine << " " << f.Index << " " << f.Key << ": " << f.What;
}

TEST_F(TeilmengeTree, DeleteTLDatenWithoutElementOrPartialWorks) {
    EXPECT_FALSE(T().DeleteTLDaten('1', Id11(7)));   // no element
    EXPECT_FALSE(T().DeleteTLDaten('1', Id11(99)));  // no such sub-quantity
    EXPECT_TRUE(T().DeleteTLDaten('1', Id11(8)));    // an element without partial works
    EXPECT_EQ(Formulas().size(), 4u);
    // Both 5 and 6 were stored under element 100 without a running number, so both have this key
    // on index '2'. The first match, 5, is the one worked on, and the formula of 6 stays.
    EXPECT_TRUE(T().DeleteTLDaten('2', Id11(100) + "065534"));  // by another index
    EXPECT_EQ(Formulas(), (std::set<std::string>{"201/6=3", "301/5=4"}));
    EXPECT_EQ((Ids<TTbTeilmenge, R>()), (std::vector<int32_t>{5, 6, 7, 8}));  // the rows stay
    // A sub-quantity without element deletes with its cascade.
    EXPECT_TRUE(DeleteTeilmengeRecs('1', Id11(7)));
    EXPECT_EQ((Ids<TTbTeilmenge, R>()), (std::vector<int32_t>{5, 6, 8}));
}

TEST_F(TeilmengeTree, CopyTLDatenGivesTheTargetTheSourcesLinksAndFormulas) {
    TStdTBPtr formulas(TTbAnsatz::Create(AnsatzDb->Interface()));
    Link(*LinkTable, 5, 201);  // a link to one of the two partial works only
    Store(New(9, 100));        // the target, without links or formulas
    // Without the host's tables nothing is copied, and that is said.
    EXPECT_FALSE(T().CopyTLDaten('1', Id11(5), Id11(9)));
    ASSERT_FALSE(Findings.empty());
    EXPECT_EQ(Findings.back().What, kTeilmengeNoHostTables);
    gTbTLanTM = LinkTable.get();
    // One of the two tables is not enough. The copy still answers false, and the checks below find
    // neither a link nor a formula written.
    EXPECT_FALSE(T().CopyTLDaten('1', Id11(5), Id11(9)));
    gTbAnsatz = formulas.get();
    EXPECT_EQ(Links(*LinkTable), (std::set<std::string>{"5/201"}));
    EXPECT_EQ(Formulas().size(), 4u);
    // A target that cannot be read gets nothing (no rows under an unset id).
    EXPECT_FALSE(T().CopyTLDaten('1', Id11(5), Id11(55)));
    EXPECT_EQ(Findings.back().What, kTeilmengeNoTarget);
    EXPECT_FALSE(T().CopyTLDaten('1', Id11(7), Id11(9)));  // a source without element
    EXPECT_EQ(Links(*LinkTable), (std::set<std::string>{"5/201"}));
    EXPECT_EQ(Formulas().size(), 4u);
    // The copy: exactly one new link, a formula per partial work the source has; the source's stay.
    EXPECT_TRUE(T().CopyTLDaten('1', Id11(5), Id11(9)));
    EXPECT_EQ(Links(*LinkTable), (std::set<std::string>{"5/201", "9/201"}));
    // Formula 301/5 gets no counterpart for 9, since 301 is not a partial work of element 100. The
    // four rows from before and two copies make six.
    EXPECT_EQ(Formulas(), (std::set<std::string>{"201/5=1", "202/5=2", "201/6=3", "301/5=4", "201/9=1", "202/9=2"}));
}

TEST_F(Teilmenge, WithoutAnElementTableTheDeleteIsRecordedAndTheRowGoes) {
    // Takes the element class out of the registry for this test and puts back what was there, also
    // when the test ends early.
    struct TWithoutElements {
        std::optional<TTableClassInfo> Saved;
        TWithoutElements() {
            if (const TTableClassInfo* p = TableClassByName("TTbBauteil")) Saved = *p;
            UnregisterTableClass("TTbBauteil");
        }
        ~TWithoutElements() {
            if (Saved) RegisterTableClass(*Saved, {});
        }
    } withoutElements;
    Store(New(5, 100));
    Formula(201, 5, "1");
    // With no element class the partial works cannot be found, yet the row is deleted. Its formula
    // stays behind and a finding records that, unlike a read that fails, which keeps the row.
    EXPECT_TRUE(DeleteTeilmengeRecs('1', Id11(5)));
    EXPECT_TRUE((Ids<TTbTeilmenge, R>()).empty());
    EXPECT_EQ(Formulas().size(), 1u);
    bool recorded = false;
    for (const TDeleteFinding& f : Findings) recorded = recorded || f.What == kTeilmengeNoElementTable;
    EXPECT_TRUE(recorded);
}

TEST_F(Teilmenge, BadKeysDeleteNothing) {
    Store(New(5, 100));
    Store(New(6, 100));
    EXPECT_TRUE(DeleteTeilmengeRecs('2', ""));
    // An empty key, or one whose element is unset, names no rows, so the delete answers true and
    // does nothing. The calls below that answer false are a key that does not fit the index and an
    // id without a row.
    EXPECT_TRUE(DeleteTeilmengeRecs('2', K("###########000001")));
    EXPECT_FALSE(DeleteTeilmengeRecs('1', Id11(5) + "123"));  // longer than the index
    EXPECT_FALSE(T().DeleteRec('1', Id11(77)));              // no such row
    EXPECT_EQ((Ids<TTbTeilmenge, R>()).size(), 2u);
    // Any result but 0 stands for a lock that was refused. The delete has to stop before it
    // changes a row, and the 0 further down lets the database be locked again.
    TolvyDb->LockDbResult = 4319;
    EXPECT_FALSE(T().DeleteRec('1', Id11(5)));
    TolvyDb->LockDbResult = 0;
    EXPECT_EQ((Ids<TTbTeilmenge, R>()).size(), 2u);
}

}  // namespace

namespace {

// The partial works of the elements on a database of their own, whose reads the test makes fail.
class TeilmengeUnreadWorks : public Teilmenge {
protected:
    // Kept apart from the database of the sub-quantities, so that a failing read can hit the
    // partial works alone while the sub-quantity itself is still read.
    TFakeStdDbPtr ElementDb{new TFakeStdDb(TolvyLetter, kDbRecLenTolvy)};
    std::optional<TTableClassInfo> Previous;
    TStdTBPtr LinkTable{TTbLinkStandIn::Create(TolvyDb->Interface())};
    TStdTBPtr FormulaTable{TTbAnsatz::Create(AnsatzDb->Interface())};
    std::vector<TCopyFinding> CopyFindings;
    TCopyFindingHook OldCopyHook;

    void SetUp() override {
        Teilmenge::SetUp();
        if (const TTableClassInfo* p = TableClassByName("TTbBauteil")) Previous = *p;
        TTableClassInfo elements = TableClassInfoOf<TTbElementStandIn>();
        // Ignores the database it is handed and opens the elements on ElementDb. It holds `this`,
        // so the registration must be undone before the fixture goes, as TearDown does.
        elements.Make = [this](const std::shared_ptr<IStdDB>&, int, int) {
            return TStdTBPtr(TTbElementStandIn::Create(ElementDb->Interface()));
        };
        RegisterTableClass(elements, {});
        OldCopyHook = SetCopyFindingHook([this](const TCopyFinding& f) { CopyFindings.push_back(f); });
        // Element 100 with the partial works 201 and 202; sub-quantity 5 with a link and formula to
        // each, sub-quantity 9 the copy's target.
        for (const auto& [id, list, parent] : {std::tuple{100, 'B', NoId - 1}, {201, 'T', 100}, {202, 'T', 100}}) {
            TStdTBPtr t(TTbElementStandIn::Create(ElementDb->Interface()));
            t_Bauteil_3000 b;
            t->InitRec(&b);
            // The running number comes from the id: 201 gives 1, 202 gives 2 and 100 gives 0.
            b.ID = id, b.KzListe = list, b.ZuBT = parent, b.SzBT = static_cast<uint16_t>(id % 100);
            t->UpDateRec(&b, '1', Id11(id));
        }
        Store(New(5, 100));
        Store(New(9, 100));
        Link(*LinkTable, 5, 201);
        Link(*LinkTable, 5, 202);
        Formula(201, 5, "1");
        Formula(202, 5, "2");
        gTbTLanTM = LinkTable.get();
        gTbAnsatz = FormulaTable.get();
    }
    // Undoes its own changes first and then the base's. The hook and the class maker both refer to
    // this fixture and must not stay in place after it.
    void TearDown() override {
        SetCopyFindingHook(std::move(OldCopyHook));
        if (Previous)
            RegisterTableClass(*Previous, {});
        else
            UnregisterTableClass("TTbBauteil");
        Teilmenge::TearDown();
    }
    // The links and formulas SetUp leaves. A stopped delete must bring exactly these back.
    const std::set<std::string> kLinks{"5/201", "5/202"};
    const std::set<std::string> kFormulas{"201/5=1", "202/5=2"};
};

// A delete whose partial works could not be read deletes no link or formula and keeps the
// sub-quantity (its links and formulas would be left to a row gone); a copy that could not read
// stops there, answers failure and says what it wrote.
TEST_F(TeilmengeUnreadWorks, AReadThatFailsStopsTheDeleteAndTheCopy) {
    struct Case {
        const char* what;
        TFakeStdDb* db;  // whose reads fail
        // FailAt counts reads from 1. FromThenOn makes the later ones fail as well, otherwise only
        // that one read does.
        TFakeReadScript script;
        // False for the formula case, where the delete part is skipped and only the copy is run.
        bool deleteReads;  // the delete reaches the failing read
        // Stays 0 even when the second partial work fails after the first was read: the partial
        // works are read to the end before the first link is written.
        int copied;        // rows the copy wrote before it stopped
        std::set<std::string> links, formulas;  // after the copy
    } cases[] = {
        {"the first partial work", ElementDb.get(), {.FailAt = 1}, true, 0, kLinks, kFormulas},
        {"a later partial work", ElementDb.get(), {.FailAt = 2}, true, 0, kLinks, kFormulas},
        {"every partial work", ElementDb.get(), {.FailAt = 1, .FromThenOn = true}, true, 0, kLinks, kFormulas},
        // The link to the first partial work is written before its formula's read fails.
        {"the first formula", AnsatzDb.get(), {.FailAt = 1}, false, 1, {"5/201", "5/202", "9/201"}, kFormulas},
    };
    for (const Case& c : cases) {
        Findings.clear();
        CopyFindings.clear();
        if (c.deleteReads) {
            c.db->ReadScript = std::make_shared<TFakeReadScript>(c.script);
            EXPECT_FALSE(DeleteTeilmengeRecs('1', Id11(5))) << c.what;
            // Taken off before the checks, which read the tables themselves; Formulas() would
            // otherwise meet the failing script of the formula database.
            c.db->ReadScript.reset();
            EXPECT_EQ((Ids<TTbTeilmenge, R>()), (std::vector<int32_t>{5, 9})) << c.what;
            EXPECT_EQ(Formulas(), kFormulas) << c.what;
            bool named = false;
            // One finding has to carry all three: the text, the status of the failed read and the
            // routine that met it. Other findings may stand beside it.
            for (const TDeleteFinding& f : Findings)
                named = named || (f.What == std::string(kDeleteReadFailed) && f.Status == 4320 &&
                                  f.Routine == "TTbTeilmenge.DeleteTLDaten");
            EXPECT_TRUE(named) << c.what;
        }
        c.db->ReadScript = std::make_shared<TFakeReadScript>(c.script);
        EXPECT_FALSE(T().CopyTLDaten('1', Id11(5), Id11(9))) << c.what;
        c.db->ReadScript.reset();
        EXPECT_EQ(Links(*LinkTable), c.links) << c.what;
        EXPECT_EQ(Formulas(), c.formulas) << c.what;
        ASSERT_EQ(CopyFindings.size(), 1u) << c.what;
        EXPECT_EQ(CopyFindings[0].What, kCopyReadFailed);
        EXPECT_EQ(CopyFindings[0].Status, 4320);
        EXPECT_EQ(CopyFindings[0].Copied, c.copied) << c.what;
    }
    // Read, the copy and the delete run as before.
    CopyFindings.clear();
    // Link 9/201 is still there from the last case, so this copy meets a target that is partly
    // filled. It succeeds and adds what was not yet there.
    EXPECT_TRUE(T().CopyTLDaten('1', Id11(5), Id11(9)));
    EXPECT_EQ(Links(*LinkTable), (std::set<std::string>{"5/201", "5/202", "9/201", "9/202"}));
    EXPECT_EQ(Formulas(), (std::set<std::string>{"201/5=1", "202/5=2", "201/9=1", "202/9=2"}));
    // The delete takes only what belongs to 5. The copies under 9 are rows of their own and stay.
    EXPECT_TRUE(DeleteTeilmengeRecs('1', Id11(5)));
    EXPECT_EQ((Ids<TTbTeilmenge, R>()), (std::vector<int32_t>{9}));
    EXPECT_EQ(Links(*LinkTable), (std::set<std::string>{"9/201", "9/202"}));
    EXPECT_EQ(Formulas(), (std::set<std::string>{"201/9=1", "202/9=2"}));
    EXPECT_TRUE(CopyFindings.empty());
}

TEST_F(TeilmengeTree, AFailedFormulaDeleteKeepsTheSubQuantityAndSaysSo) {
    // One entry makes one delete fail and is then used up. It is set again before the next call,
    // and the last delete of the test succeeds without the list being cleared.
    AnsatzDb->DeleteFailures = {4627};
    EXPECT_FALSE(T().DeleteTLDaten('1', Id11(5)));
    AnsatzDb->DeleteFailures = {4627};
    EXPECT_FALSE(DeleteTeilmengeRecs('1', Id11(5)));
    EXPECT_EQ((Ids<TTbTeilmenge, R>()), (std::vector<int32_t>{5, 6, 7, 8}));
    // Deleting it again finishes the work.
    EXPECT_TRUE(DeleteTeilmengeRecs('1', Id11(5)));
    EXPECT_EQ(Formulas(), (std::set<std::string>{"201/6=3", "301/5=4"}));
    EXPECT_EQ((Ids<TTbTeilmenge, R>()), (std::vector<int32_t>{6, 7, 8}));
}

}  // namespace
