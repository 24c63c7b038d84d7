// A key that is no number where its index has a number (a letter among the digits, a number one
// digit short with the next part behind it) reads back as the unset value, which the search takes
// as "any value": every read, delete and unlink of every registered table refuses it instead. One
// table of cases over every registered class with a template database: each index with a number
// part, each malformed form of a stored row's key, through the class's read, its delete and every
// delete or unlink routine it registers.

#include "TablesTestHost.h"

#include "dbaccess/NimDBType.h"
#include "foundation/KeyTexts.h"
#include "host/DataModelTypes.h"
#include "platform/guid.h"
#include "tables/DataFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

bool IsNumberPart(TKeyCode code) {
    switch (code) {
        case TKeyCode::Int:
        case TKeyCode::SmallInt:
        case TKeyCode::SmallIntLast:
        case TKeyCode::Word:
        case TKeyCode::WordOfInt:
        case TKeyCode::WordOfSmallInt: return true;
        default: return false;
    }
}

// Every key field of `parts` set in `record` to a value of owner `n`.
void SetKeyFields(uint8_t* record, std::span<const TKeyPart> parts, int n) {
    for (const TKeyPart& p : parts) {
        uint8_t* f = record + p.Offset;
        switch (p.Code) {
            case TKeyCode::Int:
            case TKeyCode::WordOfInt: {
                const int32_t v = n;
                std::memcpy(f, &v, sizeof v);
                break;
            }
            case TKeyCode::SmallInt:
            case TKeyCode::SmallIntLast:
            case TKeyCode::WordOfSmallInt:
            case TKeyCode::Word: {
                const int16_t v = static_cast<int16_t>(n);
                std::memcpy(f, &v, sizeof v);
                break;
            }
            case TKeyCode::Char:
            case TKeyCode::CharZero: *f = 'T'; break;
            case TKeyCode::BoolState: *f = 1; break;
            case TKeyCode::Kind:
            case TKeyCode::KindOrFill: *f = 1; break;
            case TKeyCode::Str:
            case TKeyCode::StrTrim:
                f[0] = 2;
                f[1] = 'T';
                f[2] = static_cast<uint8_t>('0' + n);
                break;
            case TKeyCode::Guid:
            case TKeyCode::Guid36: {
                TGUID g{};
                g.D1 = static_cast<uint32_t>(0x10203040 + n);
                std::memcpy(f, &g, sizeof g);
                break;
            }
            default: break;
        }
    }
}

struct TMalformed {
    const char* What;
    std::string Key;
};

// The malformed forms of `key` of `parts` at their first number part (none without one).
std::vector<TMalformed> MalformedForms(std::span<const TKeyPart> parts, const std::string& key) {
    size_t at = 0;
    for (const TKeyPart& p : parts) {
        if (IsNumberPart(p.Code)) {
            std::string letter = key;
            letter[at + p.Width / 2] = 'X';
            std::string short_ = key;
            short_.erase(at, 1);
            return {{"a letter among the digits", letter}, {"a number one digit short", short_}};
        }
        at += p.Width;
    }
    return {};
}

class MalformedKeys : public TablesTest {
protected:
    struct TTemplate {
        std::shared_ptr<IStdDB>* Global;
        TNimDBFileTyp Kind;
    };
    static constexpr std::array<TTemplate, 17> kTemplates = {{
        {&gDbLV, dfLV},          {&gDbKat, dfKat},           {&gDbKatalog, dfKat},      {&gDbTexte, dfTexte},
        {&gDbKatTexte, dfTexte}, {&gDbStammTexte, dfTexte}, {&gDbTolvy, dfTolvy},      {&gDbKatTolvy, dfTolvy},
        {&gDbLvEx, dfLvEx},      {&gDbAnsatz, dfAnsatz},     {&gDbKatAnsatz, dfAnsatz}, {&gDbStamm, dfStamm},
        {&gDbKR, dfKR},          {&gDbKRStamm, dfKR},        {&gDbYOffice, dfYOffice},  {&gDbRv, dfRv},
        {&gDbYProjekt, dfYProjekt},
    }};
    std::vector<TFakeStdDbPtr> Fakes;  // by kTemplates
    std::vector<std::shared_ptr<IStdDB>> Saved;

    void SetUp() override {
        TablesTest::SetUp();
        for (const TTemplate& t : kTemplates) {
            const TDataModelType* type = FindDataModelType(t.Kind);
            const int length = type && type->RecordLength > 0 ? type->RecordLength : 4096;
            Fakes.emplace_back(new TFakeStdDb(CoNimDBType::Create(t.Kind)->GetKey(), length));
            Saved.push_back(std::exchange(*t.Global, Fakes.back()->Interface()));
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < kTemplates.size(); ++i) *kTemplates[i].Global = std::move(Saved[i]);
        TablesTest::TearDown();
    }

    TFakeStdDb* FakeOf(const std::shared_ptr<IStdDB>& db) {
        for (TFakeStdDbPtr& fake : Fakes)
            if (fake->Interface() == db) return fake.get();
        return nullptr;
    }
    // Rows, deletes and writes over every template database.
    struct TState {
        size_t Keys = 0;
        int Deletes = 0, Updates = 0, Inserts = 0;
        bool operator==(const TState&) const = default;
        friend void PrintTo(const TState& s, std::ostream* os) {
            *os << s.Keys << " keys, " << s.Deletes << " deletes, " << s.Updates << " updates, " << s.Inserts
                << " inserts";
        }
    };
    static bool Finds(TStdTB& table, char index, const std::string& key, size_t size) {
        std::vector<uint8_t> found(std::max<size_t>(size, 8192), 0);
        table.InitRec(found.data());
        const bool read = table.GetRec(found.data(), index, key) == 0;
        table.FreeRecord(found.data());
        return read;
    }
    TState State() const {
        TState s;
        for (const TFakeStdDbPtr& fake : Fakes) {
            s.Keys += fake->KeyCount();
            s.Deletes += fake->Deletes;
            s.Updates += fake->Updates;
            s.Inserts += fake->Inserts;
        }
        return s;
    }
};

TEST_F(MalformedKeys, EveryReadDeleteAndUnlinkOfEveryTableRefusesThem) {
    // Two owners' rows in every table that has a template database.
    struct TTable {
        const TTableClassListEntry* Entry;
        TStdTBPtr Table;
        std::vector<uint8_t> Owner1;
    };
    std::vector<TTable> tables;
    for (const TTableClassListEntry& entry : TableClassList()) {
        const TTableSpec& spec = *entry.Info.Spec;
        const std::shared_ptr<IStdDB> db = FolderDatabase(spec.DbKind, {});
        TFakeStdDb* fake = FakeOf(db);
        if (!fake) continue;  // a class whose database the host names (no template here)
        TTable t{&entry, entry.Info.Make(db, db->GetDbRecLen(), spec.RecordSize), {}};
        const size_t size = static_cast<size_t>(std::max(spec.RecordSize, t.Table->GetTbStaticRecLen()));
        for (int n : {1, 2}) {
            std::vector<uint8_t> record(size, 0);
            t.Table->InitRec(record.data());
            for (const TIndexSpec& index : spec.Indexes) SetKeyFields(record.data(), index.Parts, n);
            fake->Put(*t.Table, record.data(), spec.RecordSize);
            if (n == 1) t.Owner1 = record;
            t.Table->FreeRecord(record.data());
        }
        tables.push_back(std::move(t));
    }
    ASSERT_FALSE(tables.empty());

    int cases = 0;
    for (TTable& t : tables) {
        const TTableSpec& spec = *t.Entry->Info.Spec;
        for (const TIndexSpec& index : spec.Indexes) {
            const std::string valid = TSpecTable::KeyOf(t.Owner1.data(), index.Parts);
            for (const TMalformed& m : MalformedForms(index.Parts, valid)) {
                ++cases;
                SCOPED_TRACE(std::string(spec.ClassName) + " index " + index.Letter + ", " + m.What + ": \"" +
                             Shown(m.Key) + "\"");
                const TState before = State();
                const bool validFinds = Finds(*t.Table, index.Letter, valid, t.Owner1.size());
                // The read answers "not found" instead of another row.
                std::vector<uint8_t> back(std::max<size_t>(t.Owner1.size(), 8192), 0);
                t.Table->InitRec(back.data());
                EXPECT_NE(t.Table->GetRec(back.data(), index.Letter, m.Key), 0);
                t.Table->FreeRecord(back.data());
                // The table's delete and each routine it registers change nothing.
                t.Table->DeleteRec(index.Letter, m.Key);
                EXPECT_EQ(State(), before) << "the table's delete";
                for (const TTableRoutine& routine : t.Entry->Routines) {
                    routine.Routine(index.Letter, m.Key, {});
                    EXPECT_EQ(State(), before) << DeleteRoutineName(routine.Id);
                }
                // The well-formed key reads as before: the refusal is of the form only.
                EXPECT_EQ(Finds(*t.Table, index.Letter, valid, t.Owner1.size()), validFinds);
            }
        }
    }
    EXPECT_GT(cases, 0);
}

}  // namespace
