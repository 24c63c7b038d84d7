// The table framework on a probe table whose TTableSpec uses every key encoding, save rule, dump and
// cascade form: keys, save rules, currency pass, dump, the delete runner (trees, cycles, targets
// not built, keys that come back) and index value objects.

#include "TablesTestHost.h"
#include "foundation/test_support.h"

#include "dbaccess/IEnumByIndex.h"
#include "foundation/GuidEx.h"
#include "foundation/KeyTexts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

#pragma pack(push, 1)
#define t_Probe_FIELDS(X, R)                \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, FIELD, 48, Id, int32_t)            \
    X(R, FIELD, 52, Parent, int32_t)        \
    X(R, FIELD, 56, Name, TShortString<8>)  \
    X(R, FIELD, 65, Kind, char)             \
    X(R, FIELD, 66, Nummer, uint16_t)       \
    X(R, FIELD, 68, Guid, TRecordGuid)      \
    X(R, FIELD, 84, Betrag, t_WaeBetrag)    \
    X(R, FIELD, 94, Option, uint8_t)        \
    X(R, FIELD, 95, Raten, TArray6OfWaeBetrag)
struct t_Probe {
    NIM_FIELDS(t_Probe_FIELDS)
};
}  // namespace
NIM_LAYOUT(t_Probe, 155, t_Probe_FIELDS)
namespace {
#pragma pack(pop)

using R = t_Probe;
constexpr TKeyPart kKey1[] = {NIM_KEY_INT(R, Id)};
constexpr TKeyPart kKey2[] = {NIM_KEY_INT(R, Parent), NIM_KEY_INT(R, Id)};
constexpr TKeyPart kKey3[] = {NIM_KEY_STR(R, Name, 8), NIM_KEY_CHAR0(R, Kind), NIM_KEY_WORD(R, Nummer),
                              NIM_KEY_GUID(R, Guid)};
constexpr TIndexSpec kIndexes[] = {{'1', kKey1}, {'2', kKey2}, {'3', kKey3}};
constexpr TFieldDefault kDefaults[] = {
    NIM_DEFAULT(R, Id, NoId), NIM_DEFAULT(R, Parent, NoId), NIM_DEFAULT(R, Nummer, NoWord),
    DefaultAt(offsetof(R, Betrag) + offsetof(t_WaeBetrag, IdWaehrung), 2, -1), NIM_DEFAULT(R, Option, 128),
};
constexpr TSaveRule kSave[] = {NIM_SAVE_CURRENCY(R, Betrag), NIM_SAVE_GUID(R, Guid),
                               NIM_SAVE_OPTION(R, Option, "Druckoption")};
constexpr TDumpField kDump[] = {NIM_DUMP(R, Id, Int), NIM_DUMP(R, Name, Str), NIM_DUMP(R, Kind, Char),
                                NIM_DUMP(R, Nummer, Word)};
constexpr TKeyPart kChildren[] = {NIM_KEY_INT(R, Id)};
constexpr TKeyPart kNotBuilt[] = {NIM_KEY_INT(R, Id), KeyConst('X')};
constexpr TCascadeStep kCascade[] = {{"DeleteProbeRecs", '2', kChildren}, {"DeleteNochNichtDaRecs", '1', kNotBuilt}};

std::shared_ptr<IStdDB> gDbProbe;

class TTbProbe : public TSpecTableClass<TTbProbe> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec() {
        static const TTableSpec spec{.ClassName = "TTbProbe", .DbKind = dfLV, .TableLetter = 'P', .DbRecLen = 1916,
                                     .RecordSize = sizeof(R), .Layout = &LayoutOf<R>(), .Indexes = kIndexes,
                                     .Defaults = kDefaults, .SaveRules = kSave, .CurrencyPass = true,
                                     .Dump = kDump, .Cascade = kCascade};
        return spec;
    }
};

bool DeleteProbeRecs(char index, const std::string& key) {
    return RunDeleteRecs<TTbProbe>(gDbProbe, index, key, "DeleteProbeRecs");
}

class Framework : public TablesTest {
protected:
    TFakeStdDbPtr ProbeDb{new TFakeStdDb('A', 1916)};
    TStdTBPtr Table{TTbProbe::Create(ProbeDb->Interface())};

    void SetUp() override {
        TablesTest::SetUp();
        RegisterTable<TTbProbe>({{"DeleteProbeRecs", DeleteProbeRecs}});
        gDbProbe = ProbeDb->Interface();
    }
    void TearDown() override {
        gDbProbe.reset();
        TablesTest::TearDown();
    }
    TTbProbe& T() { return static_cast<TTbProbe&>(*Table); }
    R Probe(int32_t id, int32_t parent, std::string_view name = "") {
        R r;
        T().InitRec(&r);
        r.Id = id;
        r.Parent = parent;
        r.Name.Assign(name);
        return r;
    }
    void Store(R r) { T().UpDateRec(&r, '1', IntToKey(11, r.Id)); }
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
        T().SetKeyString(&r, char('3' | 0x80), "");
        EXPECT_EQ(Shown(T().GetKeyString('3')), c.key);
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
    EXPECT_EQ(T().GetMaxIndex(), '3');
    EXPECT_EQ(T().GetLenIndex('4'), 0);
}

TEST_F(Framework, SaveRulesFillOnlyWhatIsUnset) {
    testsupport::ScopedConfig config;
    config->Objekt = "/data/";
    config->Active = 7;
    Project = TActiveProjectSettings{};
    Project->Options["Druckoption"] = 1;

    R unset = Probe(1, 2);
    EXPECT_TRUE(T().ValidateRecordBeforeUpdate(&unset));
    EXPECT_EQ(unset.Betrag.IdWaehrung, 7);
    EXPECT_FALSE(TGuidEx::IsEmptyGuid(unset.Guid));
    EXPECT_EQ(unset.Option, 1);

    R set = Probe(1, 2);
    set.Betrag.IdWaehrung = 3;
    const TGUID g = TGuidEx::NewGuid();
    set.Guid = g;
    set.Option = 0;
    T().ValidateRecordBeforeUpdate(&set);
    EXPECT_EQ(set.Betrag.IdWaehrung, 3);
    EXPECT_TRUE(TGuidEx::EqualGuids(set.Guid, g));
    EXPECT_EQ(set.Option, 0);

    Project.reset();
    R noProject = Probe(1, 2);
    T().ValidateRecordBeforeUpdate(&noProject);
    EXPECT_EQ(noProject.Option, 128);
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
    std::memcpy(T().GetDbRecord(), &r, sizeof r);
    EXPECT_TRUE(T().Convert(kCurrencyPassVersion));
    const R& cur = *static_cast<const R*>(T().GetDbRecord());
    EXPECT_EQ(+cur.Betrag.Betrag, 20.0);
    EXPECT_EQ(cur.Betrag.IdWaehrung, 1);

    // An amount that does not convert into a number leaves every amount as it was.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int at : {-1, 0, 5}) {
        R bad = Probe(1, 2);
        bad.Betrag = t_WaeBetrag{at < 0 ? nan : 10.0, 2};
        for (int i = 0; i < 6; ++i) bad.Raten[static_cast<size_t>(i)] = t_WaeBetrag{i == at ? nan : 1.0, 2};
        std::memcpy(T().GetDbRecord(), &bad, sizeof bad);
        EXPECT_FALSE(T().Convert(kCurrencyPassVersion)) << at;
        EXPECT_EQ(std::memcmp(T().GetDbRecord(), &bad, sizeof bad), 0) << at;
    }
}

TEST_F(Framework, DumpHasACaptionLineAndOneLinePerRow) {
    R a = Probe(2, NoId, "zwei");
    a.Kind = 'K';
    a.Nummer = 12;
    Store(a);
    Store(Probe(1, NoId, "eins"));
    TStrings list{"alt"};
    T().Dump(list, ';');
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
    int notBuilt = 0;
    for (const auto& f : Findings) notBuilt += f.What == std::string(kDeleteNotBuilt) && f.Routine == "DeleteNochNichtDaRecs";
    EXPECT_EQ(notBuilt, 4);
}

TEST_F(Framework, ACycleOfParentsEnds) {
    Store(Probe(1, 2));
    Store(Probe(2, 1));
    Store(Probe(3, NoId));
    EXPECT_TRUE(T().DeleteRec('1', "00000000001"));
    EXPECT_EQ(Ids(), (std::vector<std::string>{"3"}));
    bool cycle = false;
    for (const auto& f : Findings) cycle = cycle || f.What == std::string(kDeleteCycle);
    EXPECT_TRUE(cycle);
}

TEST_F(Framework, AKeyThatComesBackStopsTheWalk) {
    Store(Probe(1, 9));
    Store(Probe(2, 9));
    int calls = 0;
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
    EXPECT_EQ(Shown(index->GetRawRecord()), "######################");
    index->As<R>().Parent = 1;
    EXPECT_EQ(Shown(index->GetRawRecord()), "00000000001###########");
    auto clone = index->Clone();
    index->SetRawRecord("0000000000700000000008");
    EXPECT_EQ(index->As<R>().Parent, 7);
    EXPECT_EQ(index->As<R>().Id, 8);
    EXPECT_EQ(Shown(clone->GetRawRecord()), "00000000001###########");

    auto found = T().CreateEnum(clone);
    std::vector<std::string> keys;
    while (auto i = found->GetNextIndex()) keys.push_back(Shown(i->GetRawRecord()));
    EXPECT_EQ(keys, (std::vector<std::string>{"0000000000100000000002", "0000000000100000000003"}));
}

TEST_F(Framework, RegisteredClassesReachTheHostsRegistry) {
    auto item = Host.Registry->FindByTableLetter('C', 'I');
    ASSERT_TRUE(item);
    EXPECT_EQ(item->StaticRecordLength(), 128);
    EXPECT_EQ(Host.Registry->FindByTableLetter('C', 'K')->StaticRecordLength(), 68);
    EXPECT_EQ(Host.Registry->FindByTableLetter('C', 'H')->StaticRecordLength(), 66);
    EXPECT_EQ(Host.Registry->FindByTableLetter('C', 'J')->StaticRecordLength(), 104);
    EXPECT_NE(TableClassByName("TTbTextHeader"), nullptr);
    EXPECT_EQ(HostStrToKey("  ", 4), "\x04\x04\x04\x04");
    EXPECT_EQ(HostStrToKey("abcdef", 4), "abcd");
    EXPECT_EQ(HostStrToKey("ab", 4), "ab  ");
}

}  // namespace
