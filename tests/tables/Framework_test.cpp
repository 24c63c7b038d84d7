// The table framework on probe tables whose TTableSpec uses every key encoding, amount and save
// rule, dump, cascade form and variable-length form: keys, defaults and fills on save, the
// conversion operations byte for byte, variable-length records, the delete runner (trees,
// cycles, targets not built, keys that come back, the cascade's result policy), index value
// objects and the registry of classes and delete routines.

#include "TablesTestHost.h"
#include "foundation/test_support.h"

#include "dbaccess/IEnumByIndex.h"
#include "foundation/GuidEx.h"
#include "foundation/KeyTexts.h"
#include "host/TableClasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace {

#pragma pack(push, 1)
// Runs the generic table code on small packed records kept in fake databases. The field lists give
// each record's layout, the constexpr arrays after them describe keys, defaults, save rules and
// cascades by those fields, and each probe class joins them in one static spec. The fixture
// registers the probe class and two delete routines before a test and puts the earlier routines
// back afterwards, because the registry and gDbProbe are shared by all tests here. Tests load a
// record into a table's own buffer, then ask for keys, conversions or deletes and compare the
// buffer, the stored rows or the recorded findings.
#define t_Probe_FIELDS(X, R)                          \
    X(R, FIELD, 0, Header, TDbRecordHeader)           \
    X(R, FIELD, 48, Id, int32_t)                      \
    X(R, FIELD, 52, Parent, int32_t)                  \
    X(R, FIELD, 56, Name, TShortString<8>)            \
    X(R, FIELD, 65, Kind, char)                       \
    X(R, FIELD, 66, Nummer, uint16_t)                 \
    X(R, FIELD, 68, Guid, TRecordGuid)                \
    X(R, FIELD, 84, Betrag, t_WaeBetrag)              \
    X(R, FIELD, 94, Option, uint8_t)                  \
    X(R, FIELD, 95, Raten, TArray6OfWaeBetrag)        \
    X(R, FIELD, 155, Ust, double)                     \
    X(R, FIELD, 163, Maske, TShortString<8>)          \
    X(R, FIELD, 172, Einheit, TShortString<6>)        \
    X(R, FIELD, 179, Markiert, uint8_t)               \
    X(R, FIELD, 180, Stufen, std::array<int16_t, 3>)
// Packed, so a field starts right where the one before it ends: Raten at 95 takes 6 amounts of 10
// bytes and Ust follows at the odd offset 155. Tests that read such members pass copies of them or
// use memcpy.
struct t_Probe {
    NIM_FIELDS(t_Probe_FIELDS)
};

// A line of any length: a fixed part and a block the caller's record points to.
#define t_ProbeLine_FIELDS(X, R)            \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, Owner, int32_t)         \
    X(R, FIELD, 52, Nr, int16_t)            \
    X(R, FIELD, 54, Flag, char)             \
    X(R, FIELD, 55, Laenge, int32_t)        \
    X(R, NOTI, 59, Block, char*)
struct t_ProbeLine {
    NIM_FIELDS(t_ProbeLine_FIELDS)
};

// A formula: a zero-terminated text inside the record, stored up to its end.
#define t_ProbeFormula_FIELDS(X, R)         \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, Owner, int32_t)         \
    X(R, FIELD, 52, Kind, char)             \
    X(R, NOTI, 53, Formel, TRawBytes<64>)
struct t_ProbeFormula {
    NIM_FIELDS(t_ProbeFormula_FIELDS)
};
}  // namespace
// The sizes follow from the last field of each list: Stufen at 180 plus 3 * 2 is 186, Block at 59
// plus an 8-byte pointer is 67, and Formel at 53 plus 64 is 117. A field added to a list needs its
// size changed here too.
NIM_LAYOUT(t_Probe, 186, t_Probe_FIELDS)
NIM_LAYOUT(t_ProbeLine, 67, t_ProbeLine_FIELDS)
NIM_LAYOUT(t_ProbeFormula, 117, t_ProbeFormula_FIELDS)
namespace {
#pragma pack(pop)

using R = t_Probe;
// The probe's delete routine stands in for one of a table not built yet; another such routine is
// kept unregistered for the tests, whatever has landed.
constexpr TDeleteRoutineId kProbeRoutine = TDeleteRoutineId::DeleteLvHierarchieRecs;
// Must differ from kProbeRoutine, since the cascade calls both and the tests tell their findings
// apart by the routine's name.
constexpr TDeleteRoutineId kNotBuiltRoutine = TDeleteRoutineId::DeleteMarkupSubQtyRecs;

constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
// Parent comes first, so the first 11 characters alone select all children of a row. The cascade
// and the filter of the index value object both depend on that order.
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, Parent), NIM_KEY_INT(R, Id)};
// The widths add up to 8 + 1 + 6 + 38 = 53 characters. The GUID is written with its braces here,
// while index 4 uses the 36 characters without them.
constexpr TKeyPart kKey3[] = {NIM_KEY_STR(R, Name, 8), NIM_KEY_CHAR0(R, Kind), NIM_KEY_WORD(R, Nummer),
                              NIM_KEY_GUID(R, Guid)};
constexpr TKeyPart kKey4[] = {NIM_KEY_GUID36(R, Guid)};
// One character for the state and six for the number, 7 in all. The integer gives just its low 16
// bits, so different parents can share a key and a parent read back may differ from the one
// stored.
constexpr TKeyPart kKey5[] = {NIM_KEY_BOOLSTATE(R, Markiert), NIM_KEY_WORD_OF_INT(R, Parent)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}, {'4', kKey4}, {'5', kKey5}};
// These values double as the marks for "unset" that the save rules look for, so a default changed
// here needs the matching rule in kSave changed as well. Amounts are not listed: their unset
// currency comes from the layout.
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, Id, NoId),   NIM_DEFAULT(R, Parent, NoId),       NIM_DEFAULT(R, Nummer, NoWord),
    NIM_DEFAULT(R, Option, 128), NIM_DEFAULT(R, Ust, -1.0),          NIM_DEFAULT_EACH(R, Stufen, -1),
    NIM_DEFAULT(R, Markiert, 127),
};
// The last rate keeps its unset currency on save.
constexpr uint16_t kKeptRate = offsetof(R, Raten) + 5 * sizeof(t_WaeBetrag);
// The offset works out as 95 + 5 * 10 = 145, the sixth rate. It names a whole amount by where it
// starts, and it exempts that amount from the fill on save, not from the currency pass.
constexpr uint16_t kKeptAmounts[] = {kKeptRate};
// A fill happens where the field still holds its unset value: 0 for Kind, -1 for Ust and for each
// element of Stufen, an empty text for Maske and Einheit. Rules with a ProjectField need an active
// project; the GUID and the fixed text "Months" do not.
constexpr TSaveRule kSave[] = {
    NIM_SAVE_GUID(R, Guid),
    NIM_SAVE_OPTION(R, Option, ProjectField<&TProjectData::PrintOptionAV, &TPrintOptionAV::DruckeMengen>),
    NIM_SAVE_FROM_PROJECT(R, Kind, 0, ProjectField<&TProjectData::PjTyp>),
    NIM_SAVE_DOUBLE(R, Ust, -1.0, ProjectField<&TProjectData::Mwst>),
    NIM_SAVE_TEXT_OF_PROJECT(R, Maske, ProjectField<&TProjectData::OZFormat>),
    NIM_SAVE_TEXT(R, Einheit, "Months"),
    NIM_SAVE_FROM_PROJECT(R, Stufen, -1, ProjectField<&TProjectData::OZSchrittweiteGT>),
};
constexpr TDumpField kDump[] = {NIM_DUMP(R, Id, Int), NIM_DUMP(R, Name, Str), NIM_DUMP(R, Kind, Char),
                                NIM_DUMP(R, Nummer, Word)};
// Built from the row being deleted: its Id becomes the Parent part of index 2, so row 1 gives
// "00000000001" and matches the rows whose Parent is 1.
constexpr TKeyPart kChildren[] = {NIM_KEY_INT(R, Id)};
constexpr TKeyPart kNotBuilt[] = {NIM_KEY_INT(R, Id), KeyConst('X')};
// The first step leads back to the probe's own routine, which makes the delete recursive and lets
// a tree of any depth, or a cycle, be built from one table. The second step runs for each row too
// and leaves a finding there.
constexpr TCascadeStep kCascade[] = {{kProbeRoutine, '2', kChildren}, {kNotBuiltRoutine, '1', kNotBuilt}};

// The delete routine is a plain function without access to the fixture, so the database reaches it
// through this variable. SetUp fills it, and TearDown resets it so that the shared pointer does
// not keep one test's database for the next.
std::shared_ptr<IStdDB> gDbProbe;

class TTbProbe : public TSpecTableClass<TTbProbe> {
public:
    TTbProbe(const std::shared_ptr<IStdDB>& db, char tableType, int variantRecordSize, int staticRecordSize)
        : TSpecTableClass(db, tableType, variantRecordSize, staticRecordSize) {
        ++Made;
    }
    // Counts over the whole run and is not reset between tests, so a test must compare it with a
    // value taken beforehand.
    static inline int Made = 0;  // objects made so far
    static const TTableSpec& Spec() {
        // The spec refers to arrays instead of holding their elements. They have to live as long
        // as the static spec, which the namespace-scope constexpr arrays do.
        static const TTableSpec spec{.ClassName = "TTbProbe", .DbKind = dfLV, .TableLetter = 'P', .DbRecLen = 1916,
                                     .RecordSize = sizeof(R), .Layout = &LayoutOf<R>(), .Indexes = kIndexes,
                                     .Defaults = kDefaults, .AmountsKeptOnSave = kKeptAmounts, .SaveRules = kSave,
                                     .CurrencyPass = true, .Dump = kDump, .Cascade = kCascade};
        return spec;
    }
};

// The probe whose fills on save wait for an active project.
class TTbProbeInProject : public TSpecTableClass<TTbProbeInProject> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec() {
        // Starts from a copy of the probe's spec, so indexes, defaults and save rules are the same
        // arrays and a difference in behaviour can come from SaveNeedsProject alone.
        static const TTableSpec spec = [] {
            TTableSpec s = TTbProbe::Spec();
            s.ClassName = "TTbProbeInProject";
            s.SaveNeedsProject = true;
            return s;
        }();
        return spec;
    }
};

// Opens the whole delete from outside and also serves as the body of the registered routine, so
// the cascade of one row comes back in here with index '2' and the row's Id as the key.
bool DeleteProbeRecs(char index, const std::string& key) {
    return RunDeleteRecsOn<TTbProbe>(gDbProbe, kProbeRoutine, {}, index, key);
}

// --- variable-length probes ---

constexpr int kLineFixed = 59;
// Buffers for the stored record grow in multiples of this, counting the fixed part: 59 + 16325
// bytes fill four steps of 4096 exactly.
constexpr int kLineStep = 4096;
constexpr TKeyPart kLineKey[] = {NIM_KEY_INT(t_ProbeLine, Owner), NIM_KEY_SMALLINT(t_ProbeLine, Nr)};
constexpr TIndexSpec kLineIndexes[] = {{'1', kLineKey}};
constexpr TFieldDefault kLineDefaults[] = {NIM_DEFAULT(t_ProbeLine, Owner, NoId), NIM_DEFAULT(t_ProbeLine, Nr, NoSmallInt)};
// The stored record is the 59 fixed bytes followed by the block itself. The pointer at 59 belongs
// to the caller's record and is not stored; the block's bytes take its place. Laenge, inside the
// fixed part, says how many follow, and FreeOnEmpty makes a read of an empty block release the
// caller's buffer.
constexpr TVarTail kLineTail{.Form = TVarTailForm::Pointer,
                             .FixedLength = kLineFixed,
                             .LengthAt = offsetof(t_ProbeLine, Laenge),
                             .PointerAt = offsetof(t_ProbeLine, Block),
                             .FreeOnEmpty = true,
                             .BufferStep = kLineStep};
class TTbProbeLine : public TSpecTableClass<TTbProbeLine> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec() {
        static const TTableSpec spec{.ClassName = "TTbProbeLine", .DbKind = dfTexte, .TableLetter = 'Q',
                                     .DbRecLen = 311, .RecordSize = sizeof(t_ProbeLine),
                                     .Layout = &LayoutOf<t_ProbeLine>(), .Indexes = kLineIndexes,
                                     .Defaults = kLineDefaults, .CallerChosenKeys = "1", .VarTail = &kLineTail};
        return spec;
    }
};

constexpr int kFormulaFixed = 53;
constexpr size_t kFormulaCapacity = 64;
// Gives 11 characters for the owner and one for the kind, which is why the tests build the key as
// IntToKey(11, owner) + kind.
constexpr TKeyPart kFormulaKey[] = {NIM_KEY_INT(t_ProbeFormula, Owner), NIM_KEY_CHAR(t_ProbeFormula, Kind)};
constexpr TIndexSpec kFormulaIndexes[] = {{'1', kFormulaKey}};
constexpr TFieldDefault kFormulaDefaults[] = {NIM_DEFAULT(t_ProbeFormula, Owner, NoId), NIM_DEFAULT(t_ProbeFormula, Kind, '\x04')};
// No length field and no pointer: the text's end is its zero byte or, when all 64 bytes are used,
// the end of the record.
constexpr TVarTail kFormulaTail{.Form = TVarTailForm::InlineText, .FixedLength = kFormulaFixed};
class TTbProbeFormula : public TSpecTableClass<TTbProbeFormula> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec() {
        static const TTableSpec spec{.ClassName = "TTbProbeFormula", .DbKind = dfAnsatz, .TableLetter = 'F',
                                     .DbRecLen = 117, .RecordSize = sizeof(t_ProbeFormula),
                                     .Layout = &LayoutOf<t_ProbeFormula>(), .Indexes = kFormulaIndexes,
                                     .Defaults = kFormulaDefaults, .CallerChosenKeys = "1", .VarTail = &kFormulaTail};
        return spec;
    }
};

// The probe with its indexes listed out of letter order and without '2': each index is found by its
// letter, never by its place in the list.
constexpr TIndexSpec kShuffledIndexes[] = {{'3', kKey3}, {'1', kKey1}, {'5', kKey5}, {'4', kKey4}};
class TTbProbeShuffled : public TSpecTableClass<TTbProbeShuffled> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec() {
        // Changes just the name and the index list of the copied spec, so any answer that differs
        // from the probe's comes from the order of the list or from the index left out.
        static const TTableSpec spec = [] {
            TTableSpec s = TTbProbe::Spec();
            s.ClassName = "TTbProbeShuffled";
            s.Indexes = kShuffledIndexes;
            return s;
        }();
        return spec;
    }
};

// Holds one database and one table object per test. The table is made while the fixture is
// constructed, before SetUp registers its class. Tests may replace the probe's delete routine
// freely, since TearDown puts back the routine that was there before the test.
class Framework : public TablesTest {
protected:
    TFakeStdDbPtr ProbeDb{new TFakeStdDb('A', 1916)};
    TStdTBPtr Table{TTbProbe::Create(ProbeDb->Interface())};
    TDeleteRoutine StoodIn, KeptOut;

    void SetUp() override {
        TablesTest::SetUp();
        RegisterTable<TTbProbe>();
        StoodIn = RegisterDeleteRoutine(kProbeRoutine, [](char index, const std::string& key, const TDeleteArgs&) {
            return DeleteProbeRecs(index, key);
        });
        // Registering an empty routine removes the one there, so a cascade step that names it
        // records a finding and goes on.
        KeptOut = RegisterDeleteRoutine(kNotBuiltRoutine, nullptr);
        gDbProbe = ProbeDb->Interface();
    }
    // The routines go back before the class and the database go away. The base class comes last,
    // mirroring SetUp, where it came first.
    void TearDown() override {
        RegisterDeleteRoutine(kProbeRoutine, std::move(StoodIn));
        RegisterDeleteRoutine(kNotBuiltRoutine, std::move(KeptOut));
        UnregisterTableClass("TTbProbe");
        gDbProbe.reset();
        TablesTest::TearDown();
    }
    TTbProbe& T() { return static_cast<TTbProbe&>(*Table); }
    // Each field not passed in keeps its default, so a test sees "unset" in everything it did not
    // set itself.
    R Probe(int32_t id, int32_t parent, std::string_view name = "") {
        R r;
        T().InitRec(&r);
        r.Id = id;
        r.Parent = parent;
        r.Name.Assign(name);
        return r;
    }
    // Takes the record by value: saving can fill unset fields in the record it is given, and the
    // caller's copy should stay as the test built it.
    void Store(R r) { T().UpDateRec(&r, '1', IntToKey(11, r.Id)); }
    // Walks index 1 with an empty filter until no key comes back. The result is in key order and
    // not in the order of storing, which for the zero-padded keys means ascending Ids.
    std::vector<std::string> Ids() {
        std::vector<std::string> ids;
        R r;
        std::string filter;
        for (std::string k = T().GetFirstKey(&r, '1', '1', filter, true); !k.empty();
             k = T().GetNextKey(&r, '1', '1', filter, true))
            ids.push_back(std::to_string(r.Id));
        return ids;
    }
};

TEST_F(Framework, KeyEncodingsAndTheirInverse) {
    const TGUID g = TGuidEx::FromString("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    struct Case {
        std::string name;
        char kind;
        uint16_t nummer;
        TGUID guid;
        std::string key;
    } cases[] = {
        {"Ab", 'x', 5, g, "Ab      x000005{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"},
        {"", '\0', NoWord, TGUID{}, "########0######" + std::string(38, '#')},
        {"Zwölfzeichen", 'Q', 65534, g, "Zw\xC3\xB6lfze" "Q065534{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}"},
    };
    for (const Case& c : cases) {
        R r = Probe(1, 2, c.name);
        r.Kind = c.kind;
        r.Nummer = c.nummer;
        r.Guid = c.guid;
        // With the high bit set on the letter and an empty key, the table takes over the record's
        // fields instead of reading a key. Without this call GetKeyString would answer for
        // whatever record the table held before.
        T().SetKeyString(&r, char('3' | 0x80), "");
        EXPECT_EQ(Shown(T().GetKeyString('3')), c.key);
        // The form that builds into a caller's string replaces whatever that string held.
        std::string into(300, 'z');
        // Starts longer than any key here, 300 against 53 characters, so a build that overwrote
        // the front without setting the length would show.
        T().KeyStringInto('3', into);
        EXPECT_EQ(Shown(into), c.key);
        // Holds other values than the case, so fields that match afterwards can have come only
        // from the key text.
        R back = Probe(0, 0, "alt");
        T().SetKeyString(&back, '3', K(c.key));
        const R& cur = *static_cast<const R*>(T().GetDbRecord());
        EXPECT_EQ(cur.Name.Str(), c.name.substr(0, 8));
        EXPECT_EQ(cur.Kind, c.kind);
        EXPECT_EQ(cur.Nummer, c.nummer);
        EXPECT_TRUE(TGuidEx::EqualGuids(cur.Guid, c.guid));
    }
    EXPECT_EQ(T().GetLenIndex('3'), 8 + 1 + 6 + 38);
    EXPECT_EQ(T().GetLenIndex('2'), 22);
    EXPECT_EQ(T().GetMaxIndex(), '5');
    // A letter without an index answers 0 and does not fail.
    EXPECT_EQ(T().GetLenIndex('6'), 0);
}

// The table keeps the keys it built with the bytes of their fields: a key asked again of any
// index, from any record, is the one the record's fields give now. More indexes are asked in
// turn than keys are kept, the records differ in one field of a key at a time, and a field
// outside every key changes nothing.
TEST_F(Framework, KeysKeptFromARecordFollowItsFields) {
    const TGUID g = TGuidEx::FromString("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    std::vector<R> records;
    // Six records over cycles of 2, 3 and 4, so neighbours agree in some key fields and differ in
    // others. Record 0 has Id 1, Parent 7 and "Ab"; record 3 has Id 2, Parent 7 and "Abc". A kept
    // key matched on too few fields would then be returned for the wrong record.
    for (int i = 0; i < 6; ++i) {
        R r = Probe(1 + i % 2, 7 + i % 3, i % 4 == 0 ? "Ab" : "Abc");
        r.Kind = static_cast<char>('x' + i % 2);
        r.Guid = i % 3 == 0 ? g : TGUID{};
        r.Markiert = static_cast<uint8_t>(i % 2);
        r.Ust = i;  // in no key
        records.push_back(r);
    }
    // A few indexes, whose keys all stay kept, and all of them, whose keys push each other out.
    for (const std::string_view asked : {"2", "31", "12345", "531"})
        for (const R& record : records)
            for (const char letter : asked) {
                R r = record;
                T().SetKeyString(&r, char('1' | 0x80), "");
                // Builds the key straight from the record and the parts, with no table object and
                // so no kept keys involved. That makes it the independent value for both ways of
                // asking.
                const std::string built = TSpecTable::KeyOf(&r, T().IndexOf(letter)->Parts);
                EXPECT_EQ(T().GetKeyString(letter), built) << asked << " " << letter << " " << Shown(built);
                std::string into = "left over";
                T().KeyStringInto(letter, into);
                EXPECT_EQ(into, built) << asked << " " << letter;
            }
}

TEST_F(Framework, GuidTextBooleanStateAndWordOfIntegerKeys) {
    const TGUID g = TGuidEx::FromString("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    struct Case {
        TGUID guid;
        uint8_t markiert;
        int32_t parent;
        std::string key4, key5;
        uint8_t markiertBack;
        int32_t parentBack;
    } cases[] = {
        {g, 0, 12, "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", " 000012", 0, 12},
        {TGUID{}, 1, NoId, "00000000-0000-0000-0000-000000000000", "X######", 1, NoId},
        {g, 127, 70000, "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", "#004464", 127, 4464},  // the low 16 bits
        {g, 9, -1, "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9", "X######", 1, NoId},
    };
    for (const Case& c : cases) {
        R r = Probe(1, c.parent);
        r.Guid = c.guid;
        r.Markiert = c.markiert;
        T().SetKeyString(&r, char('1' | 0x80), "");
        EXPECT_EQ(Shown(T().GetKeyString('4')), c.key4);
        EXPECT_EQ(Shown(T().GetKeyString('5')), c.key5) << int(c.markiert);
        // Letter '6' has no index. The form that writes into a string must still replace its old
        // content there, just as it does for the letters that exist.
        for (char index : {'1', '2', '4', '5', '6'}) {
            std::string into = "left over";
            T().KeyStringInto(index, into);
            EXPECT_EQ(into, T().GetKeyString(index)) << index;
        }
        R back = Probe(1, 0);
        T().SetKeyString(&back, '4', c.key4);
        EXPECT_TRUE(TGuidEx::EqualGuids(static_cast<const R*>(T().GetDbRecord())->Guid, c.guid));
        // K turns the '#' of the readable text back into filler bytes, the reverse of Shown.
        T().SetKeyString(&back, '5', K(c.key5));
        EXPECT_EQ(static_cast<const R*>(T().GetDbRecord())->Markiert, c.markiertBack);
        EXPECT_EQ(static_cast<const R*>(T().GetDbRecord())->Parent, c.parentBack);
    }
    // Not a GUID text: the null GUID.
    R back = Probe(1, 0);
    // Set to a real GUID first, so that the null GUID found afterwards shows that the unreadable
    // text cleared the field and did not leave it alone.
    back.Guid = g;
    T().SetKeyString(&back, '4', std::string(36, 'z'));
    EXPECT_TRUE(TGuidEx::IsEmptyGuid(static_cast<const R*>(T().GetDbRecord())->Guid));
    EXPECT_EQ(T().GetLenIndex('4'), 36);
}

// An update leaves a key unbuilt where the table says its fields agree: that answer must never
// hide a key that changed. Every byte of a probe row is changed in turn; the answer is sound for
// each index and each byte, and a byte no key reads leaves every key the same.
TEST_F(Framework, KeyFieldsSameOnlyWhereTheKeyCannotDiffer) {
    R base = Probe(12, 34, "Ab");
    base.Kind = 'x', base.Nummer = 5, base.Markiert = 1;
    base.Guid = TGuidEx::FromString("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    const auto* bytes = reinterpret_cast<const uint8_t*>(&base);
    // Bytes 84 to 178 and 180 to 185, that is, Betrag up to Maske and Einheit, and Stufen. Byte
    // 179 is Markiert, which index 5 reads. A new key on one of these fields means changing this
    // range.
    const auto readByNoKey = [](size_t at) {
        return (at >= offsetof(R, Betrag) && at < offsetof(R, Markiert)) || at >= offsetof(R, Stufen);
    };
    int sameSeen = 0;
    // Starts behind the 48-byte header. Besides a neighbouring value, each byte gets 0, the filler
    // and 0xFF, because these are the values that key encodings treat specially.
    for (size_t at = sizeof(TDbRecordHeader); at < sizeof(R); ++at) {
        for (const uint8_t value : {uint8_t(bytes[at] + 1), uint8_t(0), uint8_t(KeyFiller), uint8_t(0xFF)}) {
            if (value == bytes[at]) continue;
            R changed = base;
            reinterpret_cast<uint8_t*>(&changed)[at] = value;
            for (const TIndexSpec& index : kIndexes) {
                const bool same = T().KeyFieldsSame(index.Letter, &base, &changed);
                const bool keySame =
                    TSpecTable::KeyOf(&base, index.Parts) == TSpecTable::KeyOf(&changed, index.Parts);
                if (same) ++sameSeen;
                // Checks one direction only. "Same" with different keys would make an update skip
                // a key it must rewrite, while "not the same" with equal keys merely costs a
                // needless build. For bytes no key reads, the stricter check below demands "same".
                EXPECT_TRUE(!same || keySame) << "index " << index.Letter << " byte " << at;
                if (readByNoKey(at)) {
                    EXPECT_TRUE(same) << "index " << index.Letter << " byte " << at;
                }
            }
        }
    }
    // Without this, a KeyFieldsSame that answered false every time would satisfy the one-sided
    // check above.
    EXPECT_GT(sameSeen, 0);
    // A name cut to the key's width: its bytes are read, so a change there is not called the same.
    R longer = base;
    longer.Name.Assign("Abcdefgh");
    EXPECT_FALSE(T().KeyFieldsSame('3', &base, &longer));
    EXPECT_TRUE(T().KeyFieldsSame('1', &base, &longer));
    // An index the table does not have: nothing is known.
    EXPECT_FALSE(T().KeyFieldsSame('6', &base, &base));
}

// Where an index sits in the list does not matter: every letter answers with its own index's
// length and key, and a letter the list lacks answers with none.
TEST_F(Framework, IndexesAreFoundByTheirLetterWhereverListed) {
    TStdTBPtr shuffledTable{TTbProbeShuffled::Create(ProbeDb->Interface())};
    auto& shuffled = static_cast<TTbProbeShuffled&>(*shuffledTable);
    R base = Probe(12, 34, "Ab");
    base.Kind = 'x', base.Nummer = 5, base.Markiert = 1;
    base.Guid = TGuidEx::FromString("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    R other = base;
    // Differs in Id alone, which index 1 reads and indexes 3, 4 and 5 do not. The comparison
    // therefore covers both answers of KeyFieldsSame.
    other.Id = 13;
    for (const TIndexSpec& index : kShuffledIndexes) {
        SCOPED_TRACE(index.Letter);
        EXPECT_EQ(shuffled.GetLenIndex(index.Letter), T().GetLenIndex(index.Letter));
        EXPECT_EQ(shuffled.GetKey(&base, index.Letter, false), T().GetKey(&base, index.Letter, false));
        EXPECT_EQ(shuffled.KeyFieldsSame(index.Letter, &base, &other), T().KeyFieldsSame(index.Letter, &base, &other));
    }
    // The probe has this index and the shuffled list does not. An answer other than 0 would mean
    // the letter had been turned into a position in the list.
    EXPECT_EQ(shuffled.GetLenIndex('2'), 0);
    EXPECT_FALSE(shuffled.KeyFieldsSame('2', &base, &base));
    EXPECT_NE(T().GetLenIndex('2'), 0);
}

// A letter names one index of a table: were one listed twice, which of the two answers would
// depend on how the list is searched.
TEST(TableClasses, EveryTableListsEachIndexLetterOnce) {
    // An empty list would let the loop pass without checking anything.
    ASSERT_FALSE(TableClassList().empty());
    for (const TTableClassListEntry& entry : TableClassList()) {
        std::string letters;
        for (const TIndexSpec& index : entry.Info.Spec->Indexes) letters += index.Letter;
        std::string sorted = letters;
        std::sort(sorted.begin(), sorted.end());
        // After sorting, equal letters stand side by side, so adjacent_find reaches the end
        // exactly when no letter occurs twice.
        EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end())
            << entry.Info.Spec->ClassName << ": " << letters;
    }
}

// A search key is refused where its fields do not give it back. One table object answers a run
// of keys as each one alone: what it answered the key or index before never stands for this one.
TEST_F(Framework, EachSearchKeyIsJudgedOnItsOwnAfterTheKeyBefore) {
    const struct {
        char index;
        std::string key;
        bool taken;
    } steps[] = {
        {'1', "00000000007", true},
        {'1', "00000000007", true},   // the same key again
        {'1', "0000X000007", false},  // a letter among the digits after a good key
        {'1', "0000X000007", false},
        {'1', "00000000007", true},   // a good key after a refused one
        {'5', "X000007", true},       // a state and a number
        {'1', "X000007", false},      // the same text on an index whose first part is a number
        {'5', "X000007", true},
        {'2', "0000000000700000000008", true},
        {'2', "000000000070000000000X", false},  // the same filter with its last digit changed
        {'2', "0000000000700000000008", true},
        // Two indexes by turns, as a walk's filter and the unique index of its writes: each key
        // on its own index, never by the other index's answer.
        {'1', "0000X000007", false},
        {'2', "0000000000700000000008", true},
        {'1', "0000X000007", false},
        {'2', "000000000070000000000X", false},
        {'1', "00000000007", true},
        {'2', "000000000070000000000X", false},
        {'1', "0000X000007", false},
        {'5', "X000007", true},
        {'2', "0000000000700000000008", true},
        {'1', "00000000007", true},
    };
    // The record is new in each step, but the table object is the same throughout, so anything it
    // remembers from the key before carries over into the next step.
    for (const auto& step : steps) {
        R r = Probe(1, 2);
        EXPECT_EQ(T().SetKeyString(&r, step.index, step.key), step.taken) << step.index << " " << step.key;
        // Id is 7 from index 1 and 8 from the second half of the key of index 2. Index 5 has no Id
        // in it; its number goes to Parent. The record starts with Id 1, so a key that was
        // accepted but not read would show.
        if (step.taken && step.index != '5') {
            EXPECT_EQ(static_cast<const R*>(T().GetDbRecord())->Id, step.index == '1' ? 7 : 8) << step.key;
        }
    }
}

TEST_F(Framework, DefaultsGiveEveryAmountOfTheLayoutAnUnsetCurrency) {
    R r;
    // Fills the record with a pattern that matches none of the expected values, so each field
    // checked must have been written by InitRecord.
    std::memset(static_cast<void*>(&r), 0x5A, sizeof r);
    T().InitRecord(&r);
    EXPECT_EQ(r.Betrag.IdWaehrung, -1);
    // The unary plus hands the macro a copy. EXPECT_EQ takes its arguments by reference, and a
    // packed member may lie at an unaligned address.
    EXPECT_EQ(+r.Betrag.Betrag, 0.0);
    for (const t_WaeBetrag& rate : r.Raten) EXPECT_EQ(+rate.IdWaehrung, -1);
    EXPECT_EQ(+r.Ust, -1.0);
    for (int16_t s : r.Stufen) EXPECT_EQ(s, -1);
    EXPECT_EQ(r.Option, 128);
    EXPECT_EQ(r.Markiert, 127);
    EXPECT_EQ(r.Id, NoId);
    EXPECT_EQ(r.Nummer, NoWord);
    EXPECT_EQ(r.Maske.Len, 0);
    EXPECT_EQ(r.Kind, '\0');
}

TEST_F(Framework, SaveRulesFillOnlyWhatIsUnsetFromTheProjectsFields) {
    testsupport::ScopedConfig config;
    config->Objekt = "/data/";
    // The currency used for unset amounts comes from this configuration value and not from the
    // project, which is why it is still filled after the project is gone.
    config->Active = 7;
    TProjectData& project = ActivateProject();
    project.PrintOptionAV.DruckeMengen = true;
    project.PjTyp = 'V';
    project.Mwst = 16;
    project.OZFormat = "11.22.333.4444";
    // Four steps for a field of three: the fill takes the first three and leaves the fourth out.
    project.OZSchrittweiteGT = {10, 20, 30, 40};

    R unset = Probe(1, 2);
    EXPECT_TRUE(T().ValidateRecordBeforeUpdate(&unset));
    EXPECT_EQ(unset.Betrag.IdWaehrung, 7);
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(+unset.Raten[i].IdWaehrung, 7) << i;
    EXPECT_EQ(+unset.Raten[5].IdWaehrung, -1);  // kept by the table spec
    EXPECT_FALSE(TGuidEx::IsEmptyGuid(unset.Guid));
    EXPECT_EQ(unset.Option, 1);
    EXPECT_EQ(unset.Kind, 'V');
    EXPECT_EQ(+unset.Ust, 16.0);
    EXPECT_EQ(unset.Maske.Str(), "11.22.33");  // cut to the field
    EXPECT_EQ(unset.Einheit.Str(), "Months");
    EXPECT_EQ(unset.Stufen, (std::array<int16_t, 3>{10, 20, 30}));

    R set = Probe(1, 2);
    set.Betrag.IdWaehrung = 3;
    const TGUID g = TGuidEx::NewGuid();
    set.Guid = g;
    // Zero is a value the user can have set: the marks for "unset" are 128 for Option and -1 for
    // Ust. A rule that tested for zero would overwrite both with the project's values.
    set.Option = 0;
    set.Kind = 'K';
    set.Ust = 0.0;
    set.Maske = "x";
    set.Einheit = "Jahre";
    // Unset is decided per element. The middle one is filled from the same position of the
    // project's array, giving 5, 20, 7.
    set.Stufen = {5, -1, 7};
    T().ValidateRecordBeforeUpdate(&set);
    EXPECT_EQ(set.Betrag.IdWaehrung, 3);
    EXPECT_TRUE(TGuidEx::EqualGuids(set.Guid, g));
    EXPECT_EQ(set.Option, 0);
    EXPECT_EQ(set.Kind, 'K');
    EXPECT_EQ(+set.Ust, 0.0);
    EXPECT_EQ(set.Maske.Str(), "x");
    EXPECT_EQ(set.Einheit.Str(), "Jahre");
    EXPECT_EQ(set.Stufen, (std::array<int16_t, 3>{5, 20, 7}));

    // Without a project only what needs none is filled.
    Project.reset();
    R noProject = Probe(1, 2);
    T().ValidateRecordBeforeUpdate(&noProject);
    EXPECT_EQ(noProject.Option, 128);
    EXPECT_EQ(+noProject.Ust, -1.0);
    EXPECT_EQ(noProject.Maske.Len, 0);
    EXPECT_EQ(noProject.Stufen, (std::array<int16_t, 3>{-1, -1, -1}));
    EXPECT_EQ(noProject.Betrag.IdWaehrung, 7);
    EXPECT_EQ(noProject.Einheit.Str(), "Months");

    // A table whose fills need a project fills nothing without one.
    TStdTBPtr inProject(TTbProbeInProject::Create(ProbeDb->Interface()));
    R waits = Probe(1, 2);
    // Waiting for a project is no error: the answer is still true and the record goes on unfilled,
    // even where a rule needs no project, such as the GUID and "Months".
    EXPECT_TRUE(inProject->ValidateRecordBeforeUpdate(&waits));
    EXPECT_EQ(waits.Betrag.IdWaehrung, -1);
    EXPECT_TRUE(TGuidEx::IsEmptyGuid(waits.Guid));
    EXPECT_EQ(waits.Einheit.Len, 0);
    // The same record is validated again now that a project is active, and what was left out the
    // first time is filled. The two sevens below have different sources: the currency is the
    // configuration's, Ust is the project's Mwst.
    ActivateProject().Mwst = 7;
    inProject->ValidateRecordBeforeUpdate(&waits);
    EXPECT_EQ(waits.Betrag.IdWaehrung, 7);
    EXPECT_EQ(+waits.Ust, 7.0);
}

TEST_F(Framework, CurrencyIsLeftUnsetWithoutConfiguration) {
    R r = Probe(1, 2);
    EXPECT_TRUE(T().ValidateRecordBeforeUpdate(&r));
    EXPECT_EQ(r.Betrag.IdWaehrung, -1);
}

TEST_F(Framework, CurrencyPassConvertsOrLeavesTheRecordAsItWas) {
    ProbeDb->TargetCurrency = 1;
    R r = Probe(1, 2);
    r.Betrag = t_WaeBetrag{10.0, 2};
    // Conversion works on the table's own buffer, so the record is copied straight there and no
    // row has to be stored and read.
    std::memcpy(T().GetDbRecord(), &r, sizeof r);
    EXPECT_TRUE(T().Convert(kCurrencyPassVersion));
    const R& cur = *static_cast<const R*>(T().GetDbRecord());
    EXPECT_EQ(+cur.Betrag.Betrag, 20.0);
    EXPECT_EQ(cur.Betrag.IdWaehrung, 1);

    // An amount that does not convert into a number leaves every amount as it was.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Position -1 spoils Betrag, 0 the first rate and 5 the last. With 5 the amounts before it can
    // be converted, so the table must not leave them changed. It also shows that the rate exempt
    // from the fill on save still takes part in this pass.
    for (int at : {-1, 0, 5}) {
        R bad = Probe(1, 2);
        bad.Betrag = t_WaeBetrag{at < 0 ? nan : 10.0, 2};
        for (int i = 0; i < 6; ++i) bad.Raten[static_cast<size_t>(i)] = t_WaeBetrag{i == at ? nan : 1.0, 2};
        std::memcpy(T().GetDbRecord(), &bad, sizeof bad);
        EXPECT_FALSE(T().Convert(kCurrencyPassVersion)) << at;
        // Compares bytes, because a NaN is unequal to itself and a comparison by value could not
        // confirm that it is unchanged.
        EXPECT_EQ(std::memcmp(T().GetDbRecord(), &bad, sizeof bad), 0) << at;
    }
}

// --- Conversion operations, byte for byte ---

// Hex text with blanks for readability into bytes.
std::vector<uint8_t> Bytes(std::string_view hex) {
    std::vector<uint8_t> out;
    int half = -1;
    for (char c : hex) {
        if (c == ' ') continue;
        const int v = c <= '9' ? c - '0' : c - 'a' + 10;
        if (half < 0)
            half = v;
        else
            out.push_back(static_cast<uint8_t>(half * 16 + v)), half = -1;
    }
    return out;
}
// Comparing as text lets a failed expectation show both records in the same notation as the table
// of cases.
std::string Hex(const uint8_t* p, size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += {kDigits[p[i] >> 4], kDigits[p[i] & 15]};
    return s;
}

// Position 4 counts from zero and is the byte right behind the 4-byte length: 0x21 becomes 0x42.
// It reads from the old record and writes to the new one, as the conversion operations do.
void DoubleTheFourthByte(TConvertContext& c) { c.New[4] = static_cast<uint8_t>(c.Old[4] * 2); }

// The arguments are the old position, the new position and the length. Old bytes 6 to 9 land at 8
// to 11, and the gap at 5 to 7 stays zero in a fresh record.
constexpr TConvertAction kCopy[] = {ConvertCopy(0, 0, 5), ConvertCopy(6, 8, 4)};
// The tail is counted from the end of the record read: of its 11 bytes the last three, dd ee 11,
// go to position 6.
constexpr TConvertAction kCopyTail[] = {ConvertCopy(0, 0, 5), {TConvertOp::CopyTail, 0, 6, 3}};
// The 5-character text at 5 (old field of 5) into an 8-character field at 5.
constexpr TConvertAction kText[] = {ConvertCopy(0, 0, 5), ConvertText(5, 5, 8, 5)};
// Without an old field width the old record's end is the limit: a length byte of 9 followed by
// three characters gives a text of 3. The field takes 1 + 8 bytes, so it needs a new record of at
// least 14; with 12 it is left zero.
constexpr TConvertAction kTextNoOld[] = {ConvertCopy(0, 0, 5), ConvertText(5, 5, 8)};
// Takes the text at old position 9 for the field at 5, provided that field's length byte is 0
// after the copy. Otherwise the text there is kept, as the case with "A" shows.
constexpr TConvertAction kTextIfEmpty[] = {ConvertCopy(0, 0, 9), {TConvertOp::TextIfEmpty, 9, 5, 3, 3}};
constexpr TConvertAction kValues[] = {
    ConvertSet(TConvertOp::SetByte, 5, 0x41), ConvertSet(TConvertOp::SetWord, 6, 0xFFFF),
    ConvertSet(TConvertOp::SetInt, 8, NoId), ConvertZero(2, 2),
};
constexpr TConvertAction kDouble[] = {ConvertSet(TConvertOp::SetDouble, 5, -1)};
constexpr TConvertAction kCurrencies[] = {ConvertSet(TConvertOp::Currency, 5, 0), ConvertSet(TConvertOp::Amount, 7, -1),
                                          {TConvertOp::AmountOfPath, 0, 17}};
// Each operation widens its own way. The byte fe becomes 254, without a sign; the 16-bit 9cff is
// -100 and keeps its sign as 9cffffff; 39300000 is 12345 and becomes the double 12345.0.
constexpr TConvertAction kWiden[] = {{TConvertOp::WidenByte, 5, 5}, {TConvertOp::WidenSmallInt, 6, 9},
                                     {TConvertOp::IntToDouble, 8, 13}};
// Works on the text already copied into the new record, so the copy has to come first. The length
// byte 5 is cut to the field's 3, and the characters 81 84 94 become fc e4 f6.
constexpr TConvertAction kOem[] = {ConvertCopy(0, 0, 10), {TConvertOp::OemText, 0, 5, 3}};
constexpr TConvertAction kCode[] = {ConvertCode(DoubleTheFourthByte)};
// Positions refer to the old record and are not moved by the insertions before them. Two
// insertions at 6 keep their listed order, and the currency goes to 7 + 8 = 15. The record grows
// from 16 by 2 + 2 + 4 + 2 to 26 bytes.
constexpr TConvertAction kInsertions[] = {
    ConvertInsertZeros(5, 2),
    ConvertInsert(TConvertOp::InsertSmallInt, 6, -2),
    ConvertInsert(TConvertOp::InsertInt, 6, 258),
    ConvertInsert(TConvertOp::InsertCurrency, 7),  // behind the 8-byte amount at 7
};
constexpr TConvertAction kInsertDouble[] = {ConvertInsert(TConvertOp::InsertDouble, 9, 1)};
// The record has 8 bytes and the insertion stands at 12: the gap from 8 to 11 is filled with
// zeros, then the inserted zero makes 13.
constexpr TConvertAction kInsertPastTheEnd[] = {ConvertInsertZeros(12, 1)};

TEST_F(Framework, EveryConversionOperationGivesItsBytes) {
    testsupport::ScopedConfig config;
    config->Objekt = "/data/";
    config->Active = 7;  // the path's currency
    // Without this setting the character conversion is not switched on, and the case with DOS
    // characters would not get its expected bytes.
    config->Code = true;  // DOS characters are converted
    struct Case {
        const char* name;
        TConvertStep step;
        const char* before;
        const char* after;
    } cases[] = {
        {"copy", {1, TConvertWhen::Below, 12, TConvertBase::Fresh, kCopy}, "0b000000 50 aa bbccddee 11",
         "0c000000 50 000000 bbccddee"},
        {"copy of the tail", {1, TConvertWhen::Below, 9, TConvertBase::Fresh, kCopyTail}, "0b000000 50 aa bbccddee 11",
         "09000000 50 00 ddee11"},
        {"text: its old field's length", {1, TConvertWhen::Below, 14, TConvertBase::Fresh, kText},
         "0d000000 50 07 4142434445 4647", "0e000000 50 05 4142434445 000000"},
        {"text: what the old record holds", {1, TConvertWhen::Below, 14, TConvertBase::Fresh, kTextNoOld},
         "09000000 50 09 414243", "0e000000 50 03 414243 0000000000"},
        {"text: the new field", {1, TConvertWhen::Below, 12, TConvertBase::Fresh, kTextNoOld},
         "0e000000 50 09 4142434445464748", "0c000000 50 00000000000000"},  // does not fit: left zero
        {"text into an empty field", {1, TConvertWhen::Below, 13, TConvertBase::Keep, kTextIfEmpty},
         "0d000000 50 00 000000 02 5859 ee", "0d000000 50 02 585900 02 5859 ee"},
        {"text into a set field", {1, TConvertWhen::Below, 13, TConvertBase::Keep, kTextIfEmpty},
         "0d000000 50 01 4100 00 02 5859 ee", "0d000000 50 01 4100 00 02 5859 ee"},
        {"values and zeros", {1, TConvertWhen::Below, 12, TConvertBase::Keep, kValues}, "0c000000 50 00000000000000",
         "0c000000 50 41 ffff ffffff7f"},
        {"a Double", {1, TConvertWhen::Below, 13, TConvertBase::Fresh, kDouble}, "05000000 50",
         "0d000000 00 000000000000f0bf"},  // the length field is the step's, the letter not copied
        {"currency and amounts", {1, TConvertWhen::Below, 27, TConvertBase::Fresh, kCurrencies}, "05000000 50",
         "1b000000 00 0700 0000000000000000ffff 00000000000000000700"},
        {"widened numbers", {1, TConvertWhen::Below, 21, TConvertBase::Fresh, kWiden}, "0c000000 50 fe 9cff 39300000",
         "15000000 00 fe000000 9cffffff 00000000801cc840"},
        {"DOS characters", {1, TConvertWhen::Below, 10, TConvertBase::Fresh, kOem}, "09000000 50 05 8184 94",
         "0a000000 50 03 fce4f6 00"},
        {"code", {1, TConvertWhen::Below, 6, TConvertBase::Keep, kCode}, "06000000 21 33", "06000000 42 33"},
        {"insertions", {1, TConvertWhen::Below, 26, TConvertBase::Keep, kInsertions},
         "10000000 50 aa bb 0000000000002440 cc", "1a000000 50 0000 aa feff 02010000 bb 0000000000002440 0700 cc"},
        {"a Double inserted", {1, TConvertWhen::Below, 18, TConvertBase::Keep, kInsertDouble}, "0a000000 50 aabbccdd ee",
         "12000000 50 aabbccdd 000000000000f03f ee"},
        {"an insertion past a short record", {1, TConvertWhen::Below, 13, TConvertBase::Keep, kInsertPastTheEnd},
         "08000000 50 aabbcc", "0d000000 50 aabbcc 00000000 00"},
        {"the length left alone", {1, TConvertWhen::Below, 12, TConvertBase::Keep, kValues, false},
         "07000000 50 6162", "07000000 50 41 ffff ffffff7f"},
        {"the length it has", {1, TConvertWhen::Below, 0, TConvertBase::Keep, kValues},
         "0c000000 50 00000000000000", "0c000000 50 41 ffff ffffff7f"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> before = Bytes(c.before);
        T().SetTbVarRecLen(64);
        // The buffer is larger than any case and filled with 0xEE, so a byte that the step should
        // have set or zeroed but did not shows up in the comparison.
        std::memset(T().GetDbRecord(), 0xEE, 64);
        std::memcpy(T().GetDbRecord(), before.data(), before.size());
        // The step is run directly, past the version check in Convert. It is told how many bytes
        // were read and returns the length of the record it leaves.
        const int length = T().ConvertStep(c.step, static_cast<int>(before.size()));
        const std::vector<uint8_t> after = Bytes(c.after);
        EXPECT_EQ(length, static_cast<int>(after.size())) << c.name;
        EXPECT_EQ(Hex(static_cast<const uint8_t*>(T().GetDbRecord()), after.size()), Hex(after.data(), after.size()))
            << c.name;
    }
}

// The texts must come after the GUIDs: their source positions 5 and 21 are read in the new record,
// where the GUIDs have just been made. Each text takes a length byte and 40 characters, 37 to 77
// and 78 to 118, which gives the length of 119.
constexpr TConvertAction kNewGuids[] = {ConvertCopy(0, 0, 5), {TConvertOp::NewGuid, 0, 5},
                                        {TConvertOp::NewGuidIfEmpty, 0, 21}, {TConvertOp::GuidText, 5, 37, 40},
                                        {TConvertOp::GuidText, 21, 78, 40}};

TEST_F(Framework, GuidOperationsMakeNewGuidsAndTheirText) {
    const TGUID kept = TGuidEx::FromString("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
    for (bool empty : {true, false}) {
        // 37 bytes: the header, then a GUID at 5 and one at 21 that may be set.
        std::vector<uint8_t> before(37, 0);
        before[0] = 37;
        // In the second round the GUID at 21 is set, so NewGuidIfEmpty must leave it, while the
        // one at 5 is replaced in both rounds.
        if (!empty) std::memcpy(before.data() + 21, &kept, 16);
        T().SetTbVarRecLen(160);
        std::memcpy(T().GetDbRecord(), before.data(), before.size());
        ASSERT_EQ(T().ConvertStep({1, TConvertWhen::Below, 119, TConvertBase::Keep, kNewGuids}, 37), 119);
        const auto* out = static_cast<const uint8_t*>(T().GetDbRecord());
        TGUID first, second;
        std::memcpy(&first, out + 5, 16);
        std::memcpy(&second, out + 21, 16);
        EXPECT_FALSE(TGuidEx::IsEmptyGuid(first));
        EXPECT_FALSE(TGuidEx::IsEmptyGuid(second));
        if (!empty) {
            EXPECT_TRUE(TGuidEx::EqualGuids(second, kept));
        }
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out + 38), out[37]), TGuidEx::ToString(first));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out + 79), out[78]), TGuidEx::ToString(second));
    }
}

constexpr TConvertAction kMarkA[] = {ConvertSet(TConvertOp::SetByte, 5, 'a')};
constexpr TConvertAction kMarkB[] = {ConvertSet(TConvertOp::SetByte, 6, 'b')};
constexpr TConvertAction kMarkC[] = {ConvertSet(TConvertOp::SetByte, 7, 'c')};
constexpr TConvertAction kMarkD[] = {ConvertSet(TConvertOp::SetByte, 8, 'd')};
// Each step leaves its own letter at its own position, so the marks tell which steps ran. Version
// 710 still runs the second step because of AtOrBelow, while 700 no longer runs the first. A new
// length of 0 keeps the length the record has.
constexpr TConvertStep kConditioned[] = {
    {700, TConvertWhen::Below, 0, TConvertBase::Keep, kMarkA},
    {710, TConvertWhen::AtOrBelow, 0, TConvertBase::Keep, kMarkB},
    {720, TConvertWhen::Below, 0, TConvertBase::Keep, kMarkC, true, 12},  // only for records shorter than 12
    {730, TConvertWhen::Always, 0, TConvertBase::Keep, kMarkD},
};
class TTbProbeSteps : public TSpecTableClass<TTbProbeSteps> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec() {
        static const TTableSpec spec{.ClassName = "TTbProbeSteps", .DbKind = dfLV, .TableLetter = 'S',
                                     .DbRecLen = 1916, .RecordSize = 16, .Conversions = kConditioned};
        return spec;
    }
};

TEST_F(Framework, StepsRunByVersionAndByTheLengthOfTheRecordRead) {
    TStdTBPtr steps(TTbProbeSteps::Create(ProbeDb->Interface()));
    struct Case {
        int version;
        size_t length;
        const char* marks;
    } cases[] = {
        {699, 10, "abcd"}, {700, 10, "-bcd"}, {710, 10, "-bcd"}, {711, 10, "--cd"},
        {711, 12, "---d"}, {720, 10, "---d"}, {900, 10, "---d"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> record(c.length, '-');
        // The first four bytes are the record's length, low byte first, so the dashes put there
        // are replaced before the conversion reads them.
        record[0] = static_cast<uint8_t>(c.length), record[1] = record[2] = record[3] = 0;
        steps->SetTbVarRecLen(16);
        std::memcpy(steps->GetDbRecord(), record.data(), record.size());
        EXPECT_TRUE(steps->Convert(c.version));
        EXPECT_EQ(std::string(static_cast<const char*>(steps->GetDbRecord()) + 5, 4), c.marks)
            << c.version << "/" << c.length;
    }
}

constexpr TConvertStep kDescending[] = {{720, TConvertWhen::Below, 0, TConvertBase::Keep, kMarkA},
                                        {710, TConvertWhen::Below, 0, TConvertBase::Keep, kMarkB}};
// Equal versions count as out of order even though the conditions differ. Steps must rise
// strictly.
constexpr TConvertStep kEqual[] = {{720, TConvertWhen::Below, 0, TConvertBase::Keep, kMarkA},
                                   {720, TConvertWhen::AtOrBelow, 0, TConvertBase::Keep, kMarkB}};
// Insertion positions refer to the old record and must be listed in rising order, so 9 before 7 is
// refused.
constexpr TConvertAction kBackwards[] = {ConvertInsertZeros(9, 1), ConvertInsertZeros(7, 1)};
constexpr TConvertStep kInsertsBackwards[] = {{720, TConvertWhen::Below, 0, TConvertBase::Keep, kBackwards}};
constexpr TConvertStep kInsertsIntoFresh[] = {{720, TConvertWhen::Below, 0, TConvertBase::Fresh, kInsertDouble}};
constexpr TKeyPart kProjectPart[] = {KeyProjectText(ProjectIdentifier, 20)};
constexpr TIndexSpec kProjectIndex[] = {{'1', kProjectPart}};

TEST_F(Framework, SpecsThatCannotBeRunAreRefusedAtRegistration) {
    auto spec = [](const char* name, std::span<const TConvertStep> steps, std::span<const TIndexSpec> indexes = {}) {
        return TTableSpec{.ClassName = name, .DbKind = dfLV, .TableLetter = 'Y', .DbRecLen = 1916, .RecordSize = 16,
                          .Indexes = indexes, .Conversions = steps};
    };
    struct Case {
        TTableSpec spec;
        const char* fault;
    } cases[] = {
        {spec("A", kDescending), "A: conversion step 710 is not above the step before it"},
        {spec("B", kEqual), "B: conversion step 720 is not above the step before it"},
        {spec("C", kInsertsBackwards), "C: step 720 inserts at descending positions"},
        {spec("D", kInsertsIntoFresh), "D: step 720 inserts into a fresh record"},
        {spec("E", {}, kProjectIndex), "E: index 1 has a part that only a cascade key may have"},
        {spec("F", kConditioned), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SpecFault(c.spec), c.fault);
        if (*c.fault) {
            // The spec is judged before anything else in the entry matters, so the factories and
            // the type can be left as placeholders. The sound spec is not registered, since such
            // an entry could not make a table.
            EXPECT_THROW(RegisterTableClass({&c.spec, typeid(void), nullptr, nullptr, nullptr}, {}), Exception);
        }
    }
    // A refused class must leave no entry behind.
    EXPECT_EQ(TableClassByName("A"), nullptr);
}

// --- Variable-length records ---

class VarTails : public Framework {
protected:
    TFakeStdDbPtr LineDb{new TFakeStdDb('C', 311)};
    TStdTBPtr Lines{TTbProbeLine::Create(LineDb->Interface())};
    TStdTBPtr Formulas{TTbProbeFormula::Create(LineDb->Interface())};
    // Holds pointers, so a reference returned by Line stays valid when the vector grows with a
    // later call.
    std::vector<std::unique_ptr<t_ProbeLine>> Owned;

    void TearDown() override {
        for (auto& r : Owned) Lines->FreeRecord(r.get());
        Framework::TearDown();
    }
    t_ProbeLine& Line(int32_t owner, int16_t nr, std::string_view block = {}) {
        // The record is stored in Owned before its block is attached, so the block is released
        // even if the test ends early at a failed assertion.
        Owned.push_back(std::make_unique<t_ProbeLine>());
        t_ProbeLine& r = *Owned.back();
        Lines->InitRec(&r);
        r.Owner = owner;
        r.Nr = nr;
        if (!block.empty()) SetVarBlock(TTbProbeLine::Spec(), &r, block);
        return r;
    }
    static std::string_view Block(const t_ProbeLine& r) { return VarBlock(TTbProbeLine::Spec(), &r); }
    static std::string LineKey(int32_t owner, int16_t nr) { return IntToKey(11, owner) + SmallIntToKey(6, nr); }
};

TEST_F(VarTails, BlocksOfNoneOneAndTheLargestLengthAreStoredAndReadBack) {
    // 4 * 4096 - 59 = 16325 bytes. One byte more would need a fifth step, so this checks that the
    // buffer does not grow at the exact limit; the last line of the test expects 16384.
    const size_t largest = 4 * kLineStep - kLineFixed;  // the stored record fills its buffers exactly
    std::string big(largest, 'x');
    big[0] = '\0';  // a block is bytes, not text
    big.back() = 'z';
    int16_t nr = 0;
    for (const std::string& block : {std::string(), std::string("1"), big}) {
        t_ProbeLine& r = Line(3, nr, block);
        Lines->UpDateRec(&r, '1', LineKey(3, nr));
        const auto stored = LineDb->Stored(Lines->GetLastRecPos());
        ASSERT_EQ(stored.size(), kLineFixed + block.size());
        EXPECT_EQ(std::string(stored.begin() + kLineFixed, stored.end()), block);
        int32_t length;
        // Laenge lies at the odd offset 55, so its bytes are copied out and not read through an
        // int pointer.
        std::memcpy(&length, stored.data() + offsetof(t_ProbeLine, Laenge), 4);
        EXPECT_EQ(length, static_cast<int32_t>(block.size()));
        EXPECT_EQ(Lines->GetTbRecLen(), static_cast<int>(kLineFixed + block.size()));

        // Starts with a block of its own, so each read has to replace or free an existing one.
        t_ProbeLine& back = Line(0, 0, "alt");
        ASSERT_EQ(Lines->GetRec(&back, '1', LineKey(3, nr)), 0);
        EXPECT_EQ(Block(back), block);
        EXPECT_EQ(+back.Laenge, static_cast<int32_t>(block.size()));
        if (block.empty()) {
            EXPECT_EQ(+back.Block, nullptr);  // an empty block frees the caller's copy
        }
        ++nr;
    }
    EXPECT_EQ(Lines->CurrentBufferSize(), static_cast<uint32_t>(4 * kLineStep));
}

TEST_F(VarTails, AStoredLengthPastTheRecordIsCutToWhatItHolds) {
    struct Case {
        int32_t claimed;
        size_t stored;  // bytes of the stored record
        // The held bytes are the stored size less 59: 69 leaves 10, 64 leaves 5. At 40 the record
        // ends inside the fixed part, and a claim of -8 counts as nothing; both give an empty
        // block. A claim of 3 with 11 bytes present is honoured as it is.
        const char* block;
    } cases[] = {{500, 69, "0123456789"}, {1 << 30, 64, "01234"}, {10, 40, ""}, {-8, 63, ""}, {3, 70, "012"}};
    int16_t nr = 0;
    for (const Case& c : cases) {
        // At least 67 bytes, so the 59 fixed bytes can be copied in even for the 40-byte case; the
        // size passed to Put decides how much of it counts as stored.
        std::vector<uint8_t> stored(std::max<size_t>(c.stored, sizeof(t_ProbeLine)), 0);
        t_ProbeLine fixed;
        Lines->InitRecord(&fixed);
        fixed.Owner = 9;
        fixed.Nr = nr;
        fixed.Laenge = c.claimed;
        std::memcpy(stored.data(), &fixed, kLineFixed);
        std::memcpy(stored.data() + kLineFixed, "0123456789", std::min<size_t>(10, stored.size() - kLineFixed));
        // Goes straight to the database, because a normal save writes the block's real length and
        // could not produce a false claim.
        LineDb->Put(*Lines, stored.data(), static_cast<int>(c.stored));
        t_ProbeLine& r = Line(0, 0);
        ASSERT_EQ(Lines->GetRec(&r, '1', LineKey(9, nr)), 0) << c.claimed;
        EXPECT_EQ(Block(r), c.block) << c.claimed;
        EXPECT_EQ(+r.Laenge, static_cast<int32_t>(std::strlen(c.block))) << c.claimed;
        ++nr;
    }
}

TEST_F(VarTails, ACallerRecordOwnsItsBlockThroughReadsCopiesAndRecordObjects) {
    Lines->UpDateRec(&Line(4, 1, "kurz"), '1', LineKey(4, 1));
    Lines->UpDateRec(&Line(4, 2, std::string(300, 'l')), '1', LineKey(4, 2));
    // A larger copy is kept for a shorter block, a smaller one grows.
    t_ProbeLine& r = Line(0, 0, std::string(100, 'a'));
    const char* buffer = r.Block;
    ASSERT_EQ(Lines->GetRec(&r, '1', LineKey(4, 1)), 0);
    // The pointer itself is compared: four bytes fit into the buffer of 100, so the read must
    // reuse it. The 300-byte block afterwards does not fit, and no claim is made about the pointer
    // then.
    EXPECT_EQ(+r.Block, buffer);
    EXPECT_EQ(Block(r), "kurz");
    ASSERT_EQ(Lines->GetRec(&r, '1', LineKey(4, 2)), 0);
    EXPECT_EQ(Block(r), std::string(300, 'l'));
    // A caller's record without its copy stores an empty block, whatever its length says.
    t_ProbeLine& lost = Line(4, 3);
    // No block is attached, so the length is a false statement. Saving goes by the missing pointer
    // and stores just the 59 fixed bytes, reading nothing through it.
    lost.Laenge = 1000;
    Lines->UpDateRec(&lost, '1', LineKey(4, 3));
    EXPECT_EQ(LineDb->Stored(Lines->GetLastRecPos()).size(), static_cast<size_t>(kLineFixed));

    // Copies under a new owner, each with its own block.
    TStdTBPtr target(TTbProbeLine::Create(LineDb->Interface()));
    EXPECT_EQ(Shown(TSpecTable::CopyR(*Lines, *target, '1', IntToKey(11, 4), IntToKey(11, 5))), Shown(LineKey(5, 3)));
    t_ProbeLine& copy = Line(0, 0);
    ASSERT_EQ(Lines->GetRec(&copy, '1', LineKey(5, 2)), 0);
    EXPECT_EQ(Block(copy), std::string(300, 'l'));

    // Record objects: Assign copies the block, the object frees its own.
    auto object = NewNimRecord<TSpecRecord>(TTbProbeLine::Spec());
    auto other = NewNimRecord<TSpecRecord>(TTbProbeLine::Spec());
    SetVarBlock(TTbProbeLine::Spec(), other->GetRecordPointer(), "eins");
    object->Assign(other);
    // Changing the source after Assign shows whether the block was shared: the copy must still say
    // "eins".
    SetVarBlock(TTbProbeLine::Spec(), other->GetRecordPointer(), "zwei");
    EXPECT_EQ(VarBlock(TTbProbeLine::Spec(), object->GetRecordPointer()), "eins");
    EXPECT_FALSE(object->IsEqual(other));
    SetVarBlock(TTbProbeLine::Spec(), other->GetRecordPointer(), "eins");
    // The two blocks lie in different buffers, so equality has to compare their contents and not
    // the pointers.
    EXPECT_TRUE(object->IsEqual(other));

    // Clearing frees the copy.
    Lines->ClearTbRecord(&r);
    EXPECT_EQ(+r.Block, nullptr);
    EXPECT_EQ(+r.Laenge, 0);
}

TEST_F(VarTails, AnInlineTextIsStoredUpToItsEnd) {
    struct Case {
        std::string text;
        size_t stored;
    } cases[] = {{"", kFormulaFixed + 1}, {"1", kFormulaFixed + 2}, {std::string(kFormulaCapacity, '9'), sizeof(t_ProbeFormula)}};
    char kind = 'A';
    for (const Case& c : cases) {
        t_ProbeFormula r;
        Formulas->InitRec(&r);
        r.Owner = 6;
        r.Kind = kind;
        SetVarBlock(TTbProbeFormula::Spec(), &r, c.text);
        Formulas->UpDateRec(&r, '1', IntToKey(11, 6) + kind);
        EXPECT_EQ(LineDb->Stored(Formulas->GetLastRecPos()).size(), c.stored) << c.text.size();
        t_ProbeFormula back;
        Formulas->InitRec(&back);
        // Fills the field with 64 characters beforehand, so a read that did not end the text
        // behind the stored bytes would show a tail of 'a'.
        SetVarBlock(TTbProbeFormula::Spec(), &back, std::string(kFormulaCapacity, 'a'));
        ASSERT_EQ(Formulas->GetRec(&back, '1', IntToKey(11, 6) + kind), 0);
        EXPECT_EQ(VarBlock(TTbProbeFormula::Spec(), &back), c.text);
        ++kind;
    }
    // A stored text without its end reads as far as the record goes.
    std::vector<uint8_t> stored(sizeof(t_ProbeFormula), 'q');
    t_ProbeFormula fixed;
    Formulas->InitRecord(&fixed);
    fixed.Owner = 7;
    fixed.Kind = 'Z';
    std::memcpy(stored.data(), &fixed, kFormulaFixed);
    // 58 bytes are stored, 5 of them text and none a zero. The reader has to end the text by the
    // record's length and give "qqqqq".
    LineDb->Put(*Formulas, stored.data(), kFormulaFixed + 5);
    t_ProbeFormula back;
    Formulas->InitRec(&back);
    SetVarBlock(TTbProbeFormula::Spec(), &back, std::string(kFormulaCapacity, 'a'));
    ASSERT_EQ(Formulas->GetRec(&back, '1', IntToKey(11, 7) + 'Z'), 0);
    EXPECT_EQ(VarBlock(TTbProbeFormula::Spec(), &back), "qqqqq");
}

// --- Deletes ---

TEST_F(Framework, DumpHasACaptionLineAndOneLinePerRow) {
    // Stored before row 1 so that the expected order shows the dump following the key, not the
    // order of storing.
    R a = Probe(2, NoId, "zwei");
    a.Kind = 'K';
    a.Nummer = 12;
    Store(a);
    Store(Probe(1, NoId, "eins"));
    TStrings list{"alt"};
    T().Dump(list, ';');
    // The old content of the list is replaced. A zero Kind prints as nothing between its
    // separators, while the unset Nummer prints as its raw 65535.
    EXPECT_EQ(list, (TStrings{"Id;Name;Kind;Nummer", "1;eins;;65535", "2;zwei;K;12"}));
}

TEST_F(Framework, DeleteRemovesTheRowWithItsSubtreeAndNothingElse) {
    Store(Probe(1, NoId));
    Store(Probe(2, 1));
    Store(Probe(3, 1));
    Store(Probe(4, 2));
    Store(Probe(5, NoId));
    Store(Probe(6, 5));
    EXPECT_TRUE(DeleteProbeRecs('1', "00000000001"));
    EXPECT_EQ(Ids(), (std::vector<std::string>{"5", "6"}));
    // The target not built yet is a recorded no-op, once per row.
    const std::string notBuiltName(DeleteRoutineName(kNotBuiltRoutine));
    int notBuilt = 0;
    for (const auto& f : Findings) notBuilt += f.What == std::string(kDeleteNotBuilt) && f.Routine == notBuiltName;
    // One finding for each of the rows 1, 2, 3 and 4; the second cascade step runs once per
    // deleted row. Rows 5 and 6 are untouched and add none.
    EXPECT_EQ(notBuilt, 4);
}

TEST_F(Framework, AFailedDependantKeepsItsParentAndAnotherDeleteFinishesTheWork) {
    Store(Probe(1, NoId));
    Store(Probe(2, 1));
    Store(Probe(3, 1));
    Store(Probe(4, 3));
    // The walk deletes the last child first: 4 (under 3), then 3 fails.
    ProbeDb->DeleteFailures = {0, 4627};
    EXPECT_FALSE(DeleteProbeRecs('1', "00000000001"));
    EXPECT_EQ(Ids(), (std::vector<std::string>{"1", "2", "3"}));  // no row is left without its parent
    EXPECT_EQ(FindingLines().back(), "DeleteLvHierarchieRecs 00000000001: delete failed");
    EXPECT_TRUE(DeleteProbeRecs('1', "00000000001"));
    EXPECT_TRUE(Ids().empty());
}

TEST_F(Framework, ACycleOfParentsEnds) {
    Store(Probe(1, 2));
    Store(Probe(2, 1));
    Store(Probe(3, NoId));
    // Deleting 1 leads to its child 2, whose child is 1 again, a row already being deleted. The
    // cascade notes the cycle instead of going round, so both rows go and the delete still counts
    // as a success.
    EXPECT_TRUE(T().DeleteRec('1', "00000000001"));
    EXPECT_EQ(Ids(), (std::vector<std::string>{"3"}));
    bool cycle = false;
    for (const auto& f : Findings) cycle = cycle || f.What == std::string(kDeleteCycle);
    EXPECT_TRUE(cycle);
}

TEST_F(Framework, ACascadeReusesItsTableObjectsAndKeepsItsOrder) {
    // 1 has 2, 3 and 4; 2 has 5 and 6, 3 has 7, 4 has 8.
    for (auto [id, parent] : {std::pair{1, NoId}, {2, 1}, {3, 1}, {4, 1}, {5, 2}, {6, 2}, {7, 3}, {8, 4}})
        Store(Probe(id, parent));
    std::vector<std::string> calls;
    // Replaces the fixture's routine with one that notes each call. It refers to a local vector,
    // which is fine because TearDown registers another routine before a further delete can run.
    RegisterDeleteRoutine(kProbeRoutine, [&calls](char index, const std::string& key, const TDeleteArgs&) {
        calls.push_back(std::string(1, index) + " " + std::to_string(KeyToInt(key, 11, 1)));
        return DeleteProbeRecs(index, key);
    });
    const int before = TTbProbe::Made;
    EXPECT_TRUE(DeleteProbeRecs('1', IntToKey(11, 1)));
    EXPECT_TRUE(Ids().empty());
    // Every row's children are deleted, the last one first, before the row itself.
    EXPECT_EQ(calls, (std::vector<std::string>{"2 1", "2 4", "2 8", "2 3", "2 7", "2 2", "2 6", "2 5"}));
    // One object per level of the tree (the walks of one level run one after another), not one per
    // routine call (nine).
    EXPECT_EQ(TTbProbe::Made - before, 4);
    // A new cascade starts with objects of its own; they went with the one before.
    const int second = TTbProbe::Made;
    Store(Probe(9, NoId));
    EXPECT_TRUE(DeleteProbeRecs('1', IntToKey(11, 9)));
    // Row 9 has no children: one object for its own walk and one for the empty walk below it.
    EXPECT_EQ(TTbProbe::Made - second, 2);
    EXPECT_TRUE(Ids().empty());
}

TEST_F(Framework, AKeyThatComesBackStopsTheWalk) {
    Store(Probe(1, 9));
    Store(Probe(2, 9));
    int calls = 0;
    // The callback stands in for a delete that claims success without effect. The walk starts at
    // the last key, row 2, finds the same key again and gives up with false; trusting the callback
    // would repeat it without end.
    EXPECT_FALSE(DeleteRowsOf(T(), gDbProbe, '2', "00000000009", "Probe", [&](TStdTB&, const std::string&) {
        ++calls;
        return true;  // reports success, deletes nothing
    }));
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(FindingLines(), (std::vector<std::string>{"Probe 00000000002: the deleted key came back"}));
    EXPECT_EQ(Ids().size(), 2u);
}

TEST_F(Framework, IndexValueObjectsBuildAndReadKeysAndServeAsFilters) {
    Store(Probe(2, 1));
    Store(Probe(3, 1));
    Store(Probe(4, 2));
    auto index = T().CreateIndex('2');
    ASSERT_TRUE(index);
    EXPECT_EQ(T().CreateIndex('7'), nullptr);
    EXPECT_EQ(index->GetToken(), '2');
    EXPECT_EQ(index->GetRawLength(), 22);
    // A new index object starts from the table's defaults, and both Parent and Id default to NoId,
    // which gives 22 fillers.
    EXPECT_EQ(Shown(index->GetRawRecord()), "######################");
    index->As<R>().Parent = 1;
    EXPECT_EQ(Shown(index->GetRawRecord()), "00000000001###########");
    // Taken while the Parent is 1, before the original is overwritten. The clone must keep that
    // value, as it serves as the filter below.
    auto clone = index->Clone();
    index->SetRawRecord("0000000000700000000008");
    EXPECT_EQ(index->As<R>().Parent, 7);
    EXPECT_EQ(index->As<R>().Id, 8);
    EXPECT_EQ(Shown(clone->GetRawRecord()), "00000000001###########");

    // The fillers for the unset Id do not narrow the search, so the filter finds the rows of
    // parent 1, which are 2 and 3, and leaves out 4.
    auto found = T().CreateEnum(clone);
    std::vector<std::string> keys;
    while (auto i = found->GetNextIndex()) keys.push_back(Shown(i->GetRawRecord()));
    EXPECT_EQ(keys, (std::vector<std::string>{"0000000000100000000002", "0000000000100000000003"}));
}

// --- Registry ---

TEST_F(Framework, EveryRoutineACascadeNamesIsBuiltAndRegisteredOrListedAsNotBuilt) {
    // The probe's stand-ins aside, the list says of each routine whether it is registered.
    RegisterDeleteRoutine(kProbeRoutine, std::exchange(StoodIn, nullptr));
    // The exchange hands back the earlier routine and leaves the member empty. For the length of
    // the loop below the registry is as it was before the fixture changed it.
    RegisterDeleteRoutine(kNotBuiltRoutine, std::exchange(KeptOut, nullptr));
    for (const TDeleteRoutineInfo& info : kDeleteRoutines)
        EXPECT_EQ(IsDeleteRoutineRegistered(info.Id), info.State == TRoutineState::Built)
            << info.Name(TDataFolder::Project);
    StoodIn = RegisterDeleteRoutine(kProbeRoutine, [](char index, const std::string& key, const TDeleteArgs&) {
        return DeleteProbeRecs(index, key);
    });

    // Every registered class is sound, and every step of its cascade names a routine of the list
    // that has a twin in each folder the step runs in.
    UnregisterTableClass("TTbProbe");
    size_t classes = 0, steps = 0;
    // The probe class was taken out just before, so the counts and checks cover the registered
    // tables themselves. It is registered again at the end because TearDown removes it.
    ForEachTableClass([&](const TTableClassInfo& info) {
        ++classes;
        EXPECT_EQ(SpecFault(*info.Spec), "");
        for (const TCascadeStep& step : info.Spec->Cascade) {
            ++steps;
            // Stops before the number is used to look up the routine. Inside the lambda the
            // assertion leaves this class only, and the walk goes on with the next one.
            ASSERT_LT(static_cast<size_t>(step.Routine), kDeleteRoutineCount) << info.Spec->ClassName;
            const TDeleteRoutineInfo& routine = DeleteRoutineInfo(step.Routine);
            EXPECT_TRUE(routine.State == TRoutineState::NotBuilt || IsDeleteRoutineRegistered(step.Routine))
                << info.Spec->ClassName << " " << routine.Name(TDataFolder::Project);
            for (int f = 0; f < kDataFolderCount; ++f) {
                const auto folder = static_cast<TDataFolder>(f);
                // A step passes for the project folder, for a folder it does not run in, or where
                // the routine has a name for that folder. An empty name means there is no twin to
                // call.
                const bool tableThere = folder == TDataFolder::Project || !step.Folders.Has(folder) ||
                                        !routine.Name(folder).empty();
                EXPECT_TRUE(tableThere) << info.Spec->ClassName << " " << routine.Name(TDataFolder::Project) << " " << f;
            }
        }
    });
    // Lower bounds, so that tables added later do not break the test while an empty registry
    // cannot pass it.
    EXPECT_GE(classes, 20u);
    EXPECT_GE(steps, 19u);
    KeptOut = RegisterDeleteRoutine(kNotBuiltRoutine, nullptr);
    RegisterTable<TTbProbe>();
}

TEST_F(Framework, RegisteredClassesReachTheHostsRegistry) {
    auto item = Host.Registry->FindByTableLetter('C', 'I');
    ASSERT_TRUE(item);
    EXPECT_EQ(item->StaticRecordLength(), 128);
    EXPECT_EQ(Host.Registry->FindByTableLetter('C', 'K')->StaticRecordLength(), 68);
    EXPECT_EQ(Host.Registry->FindByTableLetter('C', 'H')->StaticRecordLength(), 66);
    EXPECT_EQ(Host.Registry->FindByTableLetter('C', 'J')->StaticRecordLength(), 104);
    EXPECT_NE(TableClassByName("TTbTextHeader"), nullptr);
    // Text of blanks alone counts as empty and gives fillers, not blanks. A longer text is cut to
    // the width and a shorter one is padded with blanks.
    EXPECT_EQ(HostStrToKey("  ", 4), "\x04\x04\x04\x04");
    EXPECT_EQ(HostStrToKey("abcdef", 4), "abcd");
    EXPECT_EQ(HostStrToKey("ab", 4), "ab  ");
    for (const char* text : {"", "  ", "abcdef", "ab"}) {
        // Begins with content of its own, since the appending form must keep what is there, unlike
        // KeyStringInto, which replaces it.
        std::string key = "X1";
        AppendHostStrToKey(key, text, 4);
        EXPECT_EQ(key, "X1" + HostStrToKey(text, 4)) << text;
    }
}

}  // namespace
