// The host's lists against what the library holds: every database kind and every table class of
// the data model registered exactly once, each with a record length and key length that its tables
// fit, and every delete routine of the tables' list built by exactly one listed class or waiting
// for its table. Classes and kinds are found in the library itself (the kinds' table and the
// sources of the table folders), so the checks take in what is added later.

#include "host/HostTestEnvironment.h"

#include "dbaccess/DatabaseTypes.h"
#include "dbaccess/INimLvRecord.h"
#include "dbaccess/NimDBType.h"
#include "dbaccess/tb_Info.h"
#include "dbaccess/tb_UserFelder.h"
#include "dbkernel/DbKernel.h"
#include "foundation/YGlobals.h"
#include "foundation/c_Tests.h"
#include "host/DataModelTypes.h"
#include "host/LibraryHost.h"
#include "host/TableClasses.h"
#include "host/TemplateDatabases.h"
#include "tables/HostChoices.h"
#include "tables/boq/tb_Lv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The text of every source file below tables/, comment lines left out.
std::vector<std::pair<std::string, std::string>> TableSources() {
    std::vector<std::pair<std::string, std::string>> sources;
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(NIM_SOURCE_DIR) / "tables")) {
        const std::string ext = entry.path().extension().string();
        if (ext != ".h" && ext != ".cpp") continue;
        std::ifstream in(entry.path());
        std::string line, code;
        while (std::getline(in, line)) {
            const size_t first = line.find_first_not_of(" \t");
            if (first != std::string::npos && line.compare(first, 2, "//") == 0) continue;
            // The line break is put back because getline drops it; the patterns' white space then
            // also matches a declaration that runs over several lines.
            code += line + "\n";
        }
        sources.emplace_back(entry.path().filename().string(), code);
    }
    return sources;
}

// The pattern needs a capture group, as its first group is the name collected. Each file is
// searched on its own, and a name found more than once is kept once.
std::set<std::string> Matches(const std::regex& pattern) {
    std::set<std::string> names;
    for (const auto& [file, code] : TableSources())
        for (std::sregex_iterator it(code.begin(), code.end(), pattern), end; it != end; ++it) names.insert((*it)[1]);
    return names;
}

// The loops over the table classes skip dfNONE before they call this, because a class without a
// kind has no letter to look up.
char LetterOf(TNimDBFileTyp kind) { return CoNimDBType::Create(kind)->GetKey(); }

class HostRegistration : public HostTest {};

TEST_F(HostRegistration, EveryKindOfTheDataModelIsRegisteredOnceWithRecordLocks) {
    std::map<TNimDBFileTyp, int> rows;
    for (const TDataModelType& type : DataModelTypes()) ++rows[type.Kind];
    TLibraryHost library;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        // Going through the whole alphabet finds the kinds independently of the host's list, so a
        // kind that was added without a row is noticed.
        const TNimDBFileTyp kind = DbFileTypOfLetter(letter);
        if (kind == dfNONE) continue;
        SCOPED_TRACE(std::string(1, letter));
        // Indexing the map yields 0 for a kind that has no row, so a missing row shows as 0 and a
        // doubled one as 2.
        EXPECT_EQ(rows[kind], 1) << "rows of the kind in the host's list";
        const TDatabaseTypeEntry entry = GetDatabaseType(letter);
        EXPECT_TRUE(entry.Registered);
        EXPECT_TRUE(entry.Locking);
        EXPECT_TRUE(DK_IsLockingType(letter)) << "the kernel's lock file takes record locks";
        EXPECT_EQ(entry.Extension, std::string(".Y") + letter);
        EXPECT_EQ(entry.KeyLength, kDataModelKeyLength);
        const TDataModelType* type = FindDataModelType(kind);
        // The record length is read through this pointer next, so a missing type must stop the
        // test.
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(entry.RecordLength, type->RecordLength);
    }
    EXPECT_EQ(rows.size(), DataModelTypes().size()) << "a row for a kind without letter";
    EXPECT_TRUE(GetDatabaseType('G').Registered) << "the built-in type stays";
}

TEST_F(HostRegistration, EveryTableClassOfTheSourcesIsListedOnceAndFitsItsKind) {
    // Only classes that name TSpecTableClass as their first, public base are matched; an optional
    // "final" is allowed, and the class name is the captured group.
    const std::set<std::string> declared =
        Matches(std::regex(R"(class\s+(\w+)\s*(?:final\s*)?:\s*public\s+TSpecTableClass<)"));
    // With nothing found, the loop over the declared names below would pass without checking
    // anything. The lower bound catches a wrong folder or a pattern that no longer fits.
    ASSERT_GE(declared.size(), 20u) << "the table classes are found in the sources";

    std::map<std::string, int> listed;
    std::map<std::pair<TNimDBFileTyp, char>, std::string> byLetters;
    for (const TTableClassListEntry& entry : TableClassList()) {
        const TTableSpec& spec = *entry.Info.Spec;
        SCOPED_TRACE(spec.ClassName);
        ++listed[spec.ClassName];
        // If the pair of kind and letter is already there, emplace leaves the map alone and
        // returns the existing entry, which lets the message name the class that came first.
        const auto [it, fresh] = byLetters.emplace(std::pair(spec.DbKind, spec.TableLetter), spec.ClassName);
        EXPECT_TRUE(fresh) << "table letter " << spec.TableLetter << " of its kind is taken by " << it->second;
        EXPECT_NE(spec.TableLetter, kInfoTableLetter) << "every database's info table has that letter";
        // A class of no kind lives in a database the host names (the Bm tables): its own length.
        const TDataModelType* type = FindDataModelType(spec.DbKind);
        ASSERT_TRUE(type || spec.DbKind == dfNONE) << "its kind is a kind of the data model";
        EXPECT_LE(spec.RecordSize, type ? type->RecordLength : spec.DbRecLen) << "the record fits the record length";
        // The table is made without a database, which is enough to ask it for its index lengths.
        TStdTBPtr table = entry.Info.Make(nullptr, spec.DbRecLen, spec.RecordSize);
        ASSERT_NE(table, nullptr);
        // A stored key carries the table letter and the index letter besides the index value. The
        // value itself may therefore be at most kDataModelKeyLength - 2 long.
        for (const TIndexSpec& index : spec.Indexes)
            EXPECT_LE(table->GetLenIndex(index.Letter) + 2, kDataModelKeyLength)
                << "index " << index.Letter << " with its table and index letter fits the key length";
    }
    // The two loops check both directions: the first finds declared classes that are missing or
    // listed twice, the second finds listed names that no source declares. Zero entries added by
    // the first loop do no harm, since their names are declared.
    for (const std::string& name : declared) EXPECT_EQ(listed[name], 1) << name << " in the host's list";
    for (const auto& [name, count] : listed) EXPECT_TRUE(declared.count(name)) << name << " is no table class";
}

TEST_F(HostRegistration, EveryBuiltDeleteRoutineIsRegisteredByOneClassOfTheList) {
    // The first half works on the lists alone and needs no started library. A routine named by two
    // classes counts 2 here and fails even if it is Built.
    std::map<TDeleteRoutineId, int> registrations;
    for (const TTableClassListEntry& entry : TableClassList())
        for (const TTableRoutine& routine : entry.Routines) {
            EXPECT_TRUE(routine.Routine) << DeleteRoutineName(routine.Id) << " has its function";
            ++registrations[routine.Id];
        }
    for (const TDeleteRoutineInfo& info : kDeleteRoutines) {
        SCOPED_TRACE(std::string(info.Name(TDataFolder::Project)));
        EXPECT_EQ(registrations[info.Id], info.State == TRoutineState::Built ? 1 : 0)
            << "a Built routine is registered once, a NotBuilt one by no class";
    }

    // Every step of every listed class's cascade names a routine that the list builds or that
    // waits for its table, and with the library started it is registered exactly then.
    TLibraryHost library;
    // The steps are counted so that empty cascades cannot let the loop pass without a single
    // comparison.
    size_t steps = 0;
    for (const TTableClassListEntry& entry : TableClassList())
        for (const TCascadeStep& step : entry.Info.Spec->Cascade) {
            ++steps;
            const TDeleteRoutineInfo& routine = DeleteRoutineInfo(step.Routine);
            EXPECT_EQ(IsDeleteRoutineRegistered(step.Routine), routine.State == TRoutineState::Built)
                << entry.Info.Spec->ClassName << " " << routine.Name(TDataFolder::Project);
        }
    EXPECT_GE(steps, 19u) << "the cascades are read";
}

TEST_F(HostRegistration, TheHostRegistryServesEveryClassAndTheInfoTableOfEveryKind) {
    TLibraryHost library;
    auto registry = HostTableClassRegistry();
    ASSERT_NE(registry, nullptr);
    // Both must be the same object, not just equal in content, so that what the library looks up
    // is what the host has filled.
    EXPECT_EQ(TableClassRegistry, registry);
    for (const TTableClassListEntry& entry : TableClassList()) {
        const TTableSpec& spec = *entry.Info.Spec;
        SCOPED_TRACE(spec.ClassName);
        if (spec.DbKind == dfNONE) continue;  // no kind, no letter to register it under
        const char db = LetterOf(spec.DbKind);
        auto item = registry->FindByTableLetter(db, spec.TableLetter);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->TableClass(), entry.Info.Class);
        EXPECT_EQ(item->StaticRecordLength(), spec.RecordSize);
        // Looking up by letter and by class has to lead to the same item; the pointers are
        // compared.
        EXPECT_EQ(registry->FindByTableClass(db, entry.Info.Class), item);
    }
    for (const TDataModelType& type : DataModelTypes()) {
        auto info = registry->FindByTableLetter(LetterOf(type.Kind), kInfoTableLetter);
        // The info table is looked up for each kind under one shared letter, which is why no
        // listed class may use that letter.
        ASSERT_NE(info, nullptr) << LetterOf(type.Kind);
        EXPECT_EQ(info->TableClass(), std::type_index(typeid(TTbInfo)));
        EXPECT_NE(registry->NewRecordObject(LetterOf(type.Kind), kInfoTableLetter), nullptr);
    }
    auto userFields = registry->FindByTableLetter(kUserFelderDbLetter, kUserFelderTableLetter);
    ASSERT_NE(userFields, nullptr);
    EXPECT_EQ(userFields->TableClass(), std::type_index(typeid(TTbUserFelder)));
}

TEST_F(HostRegistration, ARecordObjectOfATableHoldsTheTablesInitialRecord) {
    TLibraryHost library;
    // Today's date through the harness, so that the record's date is known.
    SetCommandLine({"host_test", "-date=24.12.2026"});
    // The date is set and the harness enabled before any record object is made, because the
    // initial record takes its date at that moment. The 24.12.2026 then reads back packed as
    // 20261224.
    AppTests()->SetEnabled(true);
    auto registry = HostTableClassRegistry();
    ASSERT_NE(registry, nullptr);

    const TTableSpec& lvSpec = TTbLV::Spec();
    // The cast gives null if the object made for this table does not implement INimLvRecord, and
    // the assertion below reports it.
    auto lv =
        std::dynamic_pointer_cast<INimLvRecord>(registry->NewRecordObject(LetterOf(lvSpec.DbKind), lvSpec.TableLetter));
    ASSERT_NE(lv, nullptr);
    EXPECT_EQ(lv->GetId(), NoId);
    EXPECT_EQ(lv->GetIdCad(), NoId);
    EXPECT_EQ(lv->GetDatum(), 20261224);

    // Every class: the record object is served by its own class, whose initial record it holds
    // (a default made as a new GUID is taken from the object).
    for (const TTableClassListEntry& entry : TableClassList()) {
        const TTableSpec& spec = *entry.Info.Spec;
        SCOPED_TRACE(spec.ClassName);
        if (spec.DbKind == dfNONE) continue;
        auto record = registry->NewRecordObject(LetterOf(spec.DbKind), spec.TableLetter);
        ASSERT_NE(record, nullptr);
        auto item = registry->FindByRecord(*record);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->TableClass(), entry.Info.Class);
        // The comparison below reads RecordSize bytes from the record's pointer, so the sizes must
        // agree before that memory is touched.
        ASSERT_EQ(record->GetRecordSize(), spec.RecordSize);
        const auto* made = static_cast<const uint8_t*>(record->GetRecordPointer());
        // The buffer is filled with 0xEE and not with zeros, so that a byte InitRecord leaves
        // unwritten stands out against the record object instead of passing as an initial zero.
        std::vector<uint8_t> expected(static_cast<size_t>(spec.RecordSize), 0xEE);
        entry.Info.Make(nullptr, 0, 0)->InitRecord(expected.data());
        // Two GUIDs made separately never match, so these fields are copied over before the
        // records are compared byte by byte.
        for (const TFieldDefault& d : spec.Defaults)
            if (d.NewGuid) std::memcpy(expected.data() + d.Offset, made + d.Offset, sizeof(TGUID));
        EXPECT_EQ(std::vector<uint8_t>(made, made + spec.RecordSize), expected);
    }
}

TEST_F(HostRegistration, TemplateDatabasesHaveTheShapeOfTheirKind) {
    TLibraryHost library;
    CreateTemplateDatabases();
    // The set holds the addresses of the global pointers, not the databases. Two rows that fill
    // the same global are found even though the later database would have replaced the earlier
    // one.
    std::set<std::shared_ptr<IStdDB>*> globals;
    for (const TTemplateDatabase& t : TemplateDatabases()) {
        SCOPED_TRACE(CoNimDBType::Create(t.Kind)->GetDBName() + " " + t.PathKind);
        EXPECT_TRUE(globals.insert(t.Global).second) << "one template per global";
        const std::shared_ptr<IStdDB>& db = *t.Global;
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(db->GetDbTyp(), LetterOf(t.Kind));
        EXPECT_EQ(db->GetMaxIndexSize(), kDataModelKeyLength);
        EXPECT_EQ(db->GetDBPathTyp()->GetKey(), t.PathKind);
        EXPECT_EQ(db->GetDbHandle(), -1) << "nothing is opened";
        // A kind without a positive record length sets no minimum. For the others the template may
        // be longer than the list says, but not shorter.
        if (const int length = FindDataModelType(t.Kind)->RecordLength; length > 0) {
            EXPECT_GE(db->GetDbRecLen(), length);
        }
    }
    // The shutdown is called while the host object still exists, so that the globals can be seen
    // to be empty afterwards. The references taken in the loop above own nothing and keep no
    // database alive.
    ShutDownLibrary();
    for (const TTemplateDatabase& t : TemplateDatabases()) EXPECT_EQ(*t.Global, nullptr);
}

}  // namespace
