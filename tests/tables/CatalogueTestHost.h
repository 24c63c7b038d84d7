#pragma once
// The frame of the catalogue, price, unit, material and cost-allocation table tests: in-memory
// catalogue databases of the project and of the catalogue folder, the master-data and material
// databases as template databases, and a table 'T' of the catalogue database registered as the
// host would (its rows keyed by the Integer at byte 56 and a line number).

#include "TablesTestHost.h"

#include "dbaccess/IStdDBProvider.h"
#include "dbaccess/NimDBType.h"
#include "dbaccess/c_StdDBProvider.h"
#include "foundation/ConfigServices.h"
#include "foundation/KeyTexts.h"
#include "foundation/test_support.h"
#include "tables/SpecTable.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#pragma pack(push, 1)
#define t_TableT_FIELDS(X, R)               \
    X(R, FIELD, 0, Header, TDbRecordHeader) \
    X(R, NOTI, 48, Reserve, TRawBytes<8>)   \
    X(R, FIELD, 56, IdBeschr, int32_t)      \
    X(R, FIELD, 60, Nr, int32_t)
struct t_TableT {
    NIM_FIELDS(t_TableT_FIELDS)
};
NIM_LAYOUT(t_TableT, 64, t_TableT_FIELDS)
#pragma pack(pop)

class TTbTableT : public TSpecTableClass<TTbTableT> {
public:
    using TSpecTableClass::TSpecTableClass;
    static const TTableSpec& Spec() {
        static constexpr TKeyPart kKey1[] = {NIM_KEY_INT(t_TableT, IdBeschr), NIM_KEY_INT(t_TableT, Nr)};
        static constexpr TIndexSpec kIndexes[] = {{'1', kKey1}};
        static const TTableSpec spec{.ClassName = "TTbTableT", .DbKind = dfKat, .TableLetter = 'T',
                                     .DbRecLen = 1028, .RecordSize = sizeof(t_TableT),
                                     .Layout = &LayoutOf<t_TableT>(), .Indexes = kIndexes,
                                     .CallerChosenKeys = "1"};
        return spec;
    }
};

// Table 'T' of the databases of `dbLetter`, as the host registers it.
inline void RegisterTableT(TTableClassRegistry& registry, char dbLetter) {
    registry.Register({dbLetter, 'T', sizeof(t_TableT), typeid(TTbTableT), TGUID{},
                       [](const std::shared_ptr<IStdDB>& db, int dbRecLen, int staticRecLen) {
                           return TStdTBPtr(new TTbTableT(db, 'T', dbRecLen, staticRecLen));
                       },
                       nullptr, nullptr});
}

class CatalogueTest : public TablesTest {
protected:
    const char KatLetter = CoNimDBType::Create(dfKat)->GetKey();
    TFakeStdDbPtr KatDb{new TFakeStdDb(KatLetter, 1028)};
    TFakeStdDbPtr KatalogDb{new TFakeStdDb(KatLetter, 1028)};
    TFakeStdDbPtr StammDb{new TFakeStdDb(CoNimDBType::Create(dfStamm)->GetKey(), 460)};
    TFakeStdDbPtr KRDb{new TFakeStdDb(CoNimDBType::Create(dfKR)->GetKey(), 515)};
    // The configuration: the folders' currency is the base currency 9.
    std::shared_ptr<testsupport::FakeConfig> Config = std::make_shared<testsupport::FakeConfig>();
    std::shared_ptr<IConfigServices> OldConfig;
    static constexpr int16_t kBaseCurrency = 9;

    void SetUp() override {
        TablesTest::SetUp();
        RegisterTableT(*Host.Registry, KatLetter);
        gDbKat = KatDb->Interface();
        gDbKatalog = KatalogDb->Interface();
        gDbStamm = StammDb->Interface();
        gDbKR = KRDb->Interface();
        Config->BaseCurrency = kBaseCurrency;
        OldConfig = SetConfigServices(Config);
    }
    void TearDown() override {
        gDbKat.reset();
        gDbKatalog.reset();
        gDbStamm.reset();
        gDbKR.reset();
        SetConfigServices(OldConfig);
        TablesTest::TearDown();
    }

    // Stores `r` under its own index-'1' key through a table of class T on `db`.
    template <class T, class Rec>
    static void Put(TFakeStdDb* db, Rec r) {
        TStdTBPtr table(T::Create(db->Interface()));
        auto& t = static_cast<T&>(*table);
        t.UpDateRec(&r, '1', TSpecTable::KeyOf(&r, t.IndexOf('1')->Parts));
    }
    // A record of class T with its defaults.
    template <class T, class Rec>
    static Rec New() {
        Rec r;
        TStdTBPtr(T::Create(nullptr))->InitRecord(&r);
        return r;
    }
    // The keys on `index` of the rows of class T on `db`, '#' for #4.
    template <class T>
    static std::vector<std::string> Keys(TFakeStdDb* db, char index = '1') {
        TStdTBPtr table(T::Create(db->Interface()));
        std::vector<uint8_t> r(static_cast<size_t>(T::Spec().RecordSize) + 64);
        table->InitRec(r.data());
        std::vector<std::string> keys;
        std::string filter;
        for (std::string k = table->GetFirstKey(r.data(), '1', index, filter, true); !k.empty();
             k = table->GetNextKey(r.data(), '1', index, filter, true))
            keys.push_back(Shown(table->GetKeyString(index)));
        table->FreeRecord(r.data());  // what a variable-length record holds
        return keys;
    }
};

// In-memory databases listed by the process's database provider, each in the folder given, as the
// host lists the databases it opened: a routine that finds a database of a folder through the
// provider finds these. The provider in place before comes back when it goes.
class TListedDatabases {
public:
    explicit TListedDatabases(std::initializer_list<std::pair<TFakeStdDb*, std::string>> databases)
        : FOldGetter(StdDBProviderGetter), FOldCloseHook(ProjectCloseHook) {
        InitStdDBProvider();
        for (const auto& [db, folder] : databases) {
            db->Path = folder;
            FListed.push_back(db);
            GetAppContext()->YDataBases().push_back(db);
        }
    }
    ~TListedDatabases() {
        if (auto provider = GetAppContext())
            for (IStdDB* db : FListed) std::erase(provider->YDataBases(), db);
        StdDBProviderGetter = FOldGetter;
        ProjectCloseHook = std::move(FOldCloseHook);
    }
    TListedDatabases(const TListedDatabases&) = delete;
    TListedDatabases& operator=(const TListedDatabases&) = delete;

private:
    TStdDBProviderGetter FOldGetter;
    TProjectCloseHook FOldCloseHook;
    std::vector<IStdDB*> FListed;
};

inline std::string Id11(int32_t id) { return IntToKey(11, id); }
