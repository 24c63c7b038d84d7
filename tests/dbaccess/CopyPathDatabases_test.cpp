// The copy-path database pair over a database stand-in that records its bindings: creation from the
// template, reuse, exchange, rebuilding when a folder changes, cache clearing after a pause, and no
// copy left behind when both variables held the same one.

#include "StdDbHost.h"

#include "dbaccess/YDataBases.h"
#include "dbaccess/std_db.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Has the members SetCopyPathDatabases works on and notes in them what was done to each object.
// Release frees the object, so what must be readable afterwards is kept in the static lists by
// serial number.
struct TCopyDb {
    // Objects by serial number: a freed object's address may come back for the next one.
    static inline int NextSerial = 0;
    static inline std::set<int> Live;
    static inline std::vector<int> Disconnected;  // copies that let go of shared file data

    int Serial = ++NextSerial;

    std::string File;
    std::string Path;
    bool SharesTemplateData = false;
    bool bInSetCopyPath = false;
    bool bDoClearCache = false;
    uint32_t dwLastTick = OsGetTickCount();
    int CacheClears = 0;
    int Bindings = 0;
    bool BoundInsideCopyPath = true;

    TCopyDb() { Live.insert(Serial); }
    ~TCopyDb() { Live.erase(Serial); }
    const std::string& DbFolder() const { return Path; }
    void SetDbPath(const std::string& path) {
        ++Bindings;
        // One binding made while bInSetCopyPath is off turns this to false for good, since later
        // bindings are combined with the old value.
        BoundInsideCopyPath = BoundInsideCopyPath && bInSetCopyPath;
        if (!path.empty()) Path = path;  // an empty path keeps the folder
    }
    // The template is recognised by its File, "TPL"; a copy is named "TPL copy" and does not
    // match. SharesTemplateData lets a test make a copy count as equal to the template.
    bool Equal(TCopyDb& other) const { return &other == this || (SharesTemplateData && other.File == "TPL"); }
    void DisconnectDBData() { Disconnected.push_back(Serial); }
    void Release() { delete this; }
    void CacheClear() { ++CacheClears; }
};

// SetCopyPathDatabases gets its new copies here, found through the argument type TCopyDb. Path
// stays empty until SetDbPath gives the folder.
TCopyDb* MakeCopyPathDatabase(TCopyDb& templateDb) {
    auto* db = new TCopyDb;
    db->File = templateDb.File + " copy";
    return db;
}

// Owns the template and whatever source and target hold at the end. Set may change both variables,
// so a test that follows an object keeps its pointer or serial beforehand.
class CopyPathDatabases : public ::testing::Test {
protected:
    TCopyDb* tpl = new TCopyDb;
    TCopyDb* source = nullptr;
    TCopyDb* target = nullptr;

    CopyPathDatabases() {
        tpl->File = "TPL";
        tpl->Path = "/template/";
        // The static lists outlast a single test. Live is not cleared here because tpl has already
        // entered its serial.
        TCopyDb::Disconnected.clear();
    }
    ~CopyPathDatabases() override {
        if (source != tpl) delete source;
        if (target != tpl && target != source) delete target;
        delete tpl;
        // With template, source and target deleted, a serial still in Live belongs to a copy that
        // neither variable held any more. The clear below keeps it from failing the next test as
        // well.
        EXPECT_TRUE(TCopyDb::Live.empty()) << "copies left behind";
        TCopyDb::Live.clear();
    }
    void Set(const std::string& from, const std::string& to) { SetCopyPathDatabases(tpl, source, target, from, to); }
};

TEST_F(CopyPathDatabases, FirstCallMakesTwoBoundCopiesAndLeavesTheTemplate) {
    Set("/data/a", "/data/b");
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    EXPECT_NE(source, target);
    EXPECT_NE(source, tpl);
    EXPECT_EQ(source->File, "TPL copy");
    EXPECT_EQ(source->Path, "/data/a");
    EXPECT_EQ(target->Path, "/data/b");
    EXPECT_TRUE(source->BoundInsideCopyPath);
    EXPECT_FALSE(source->bInSetCopyPath);
    EXPECT_EQ(tpl->Path, "/template/");
    EXPECT_EQ(tpl->Bindings, 0);
}

TEST_F(CopyPathDatabases, SameFoldersReuseTheCopiesAndClearCachesOnlyAfterAPause) {
    Set("/data/a", "/data/b");
    TCopyDb* const a = source;
    TCopyDb* const b = target;
    struct Case {
        uint32_t sinceLastBinding;
        bool clears;
    };
    // An age of 3000 ms does not yet ask for clearing, 5000 ms does. The test does not reset
    // bDoClearCache between the cases, so the one that expects true stands last.
    for (const Case c : {Case{0, false}, Case{3000, false}, Case{5000, true}}) {
        source->dwLastTick = OsGetTickCount() - c.sinceLastBinding;
        target->dwLastTick = OsGetTickCount();
        Set("/DATA/A/", "/data/b");  // the same folders, written otherwise
        EXPECT_EQ(source, a);
        EXPECT_EQ(target, b);
        EXPECT_EQ(source->bDoClearCache, c.clears) << c.sinceLastBinding << " ms";
        EXPECT_FALSE(target->bDoClearCache);
    }
    EXPECT_EQ(TCopyDb::Live.size(), 3u);
}

TEST_F(CopyPathDatabases, SwappedFoldersExchangeTheCopies) {
    Set("/data/a", "/data/b");
    TCopyDb* const a = source;
    TCopyDb* const b = target;
    Set("/data/b", "/data/a");
    EXPECT_EQ(source, b);
    EXPECT_EQ(target, a);
    // Only the copy that moves from target to source has its cache cleared in the exchange; the
    // other count stays 0.
    EXPECT_EQ(source->CacheClears, 1);
    EXPECT_EQ(target->CacheClears, 0);
    EXPECT_EQ(source->Path, "/data/b");
    EXPECT_EQ(TCopyDb::Live.size(), 3u);
}

TEST_F(CopyPathDatabases, NewFolderReplacesTheCopyAndAnEmptyPathKeepsIt) {
    Set("/data/a", "/data/b");
    TCopyDb* const b = target;
    Set("/data/c", "/data/b");
    EXPECT_EQ(source->Path, "/data/c");
    EXPECT_EQ(target, b);
    EXPECT_EQ(TCopyDb::Live.size(), 3u);  // the copy of /data/a is gone

    TCopyDb* const c = source;
    Set("", "/data/b");
    EXPECT_EQ(source, c);
    EXPECT_EQ(source->Path, "/data/c");
}

TEST_F(CopyPathDatabases, CopySharingTheTemplatesFileDataLetsGoOfItBeforeItIsFreed) {
    Set("/data/a", "/data/b");
    // Read before the call, because Set frees this object. With the flag set, Equal(*tpl) is true,
    // and the one entry in Disconnected must be this serial; target, without the flag, adds none.
    const int old = source->Serial;
    source->SharesTemplateData = true;
    Set("/data/c", "/data/b");
    ASSERT_EQ(TCopyDb::Disconnected.size(), 1u);
    EXPECT_EQ(TCopyDb::Disconnected[0], old);
    EXPECT_EQ(TCopyDb::Live.count(old), 0u);
}

TEST_F(CopyPathDatabases, CopyHeldByBothVariablesIsFreedOnce) {
    source = target = MakeCopyPathDatabase(*tpl);
    source->Path = "/data/a";
    const int shared = source->Serial;
    Set("/data/a", "/data/b");
    EXPECT_NE(source, target);
    EXPECT_EQ(source->Path, "/data/a");
    EXPECT_EQ(target->Path, "/data/b");
    // The template and two new copies make 3, and the shared serial must add 0. Had the shared
    // copy stayed as one of the pair, the sum would be 1 + 3 = 4; left over beside two new ones, 1
    // + 4 = 5.
    EXPECT_EQ(TCopyDb::Live.count(shared) + TCopyDb::Live.size(), 3u) << "the shared copy leaked";
}

TEST_F(CopyPathDatabases, TemplateHeldByBothVariablesIsNeverFreedOrBound) {
    source = target = tpl;
    Set("/data/a", "/data/b");
    EXPECT_NE(source, tpl);
    EXPECT_NE(target, tpl);
    EXPECT_EQ(tpl->Bindings, 0);
    EXPECT_EQ(TCopyDb::Live.count(tpl->Serial), 1u);
}

TEST(CopyPathFolders, CompareWithDelimiterAndIgnoringCase) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // One delimiter is added where a non-empty path lacks it and none is taken away: "/data/a"
    // becomes "/data/a/" and matches, while "//" and "/" stay different. An empty path gets none,
    // so it differs from "/".
    for (const Case c : {Case{"/data/a", "/data/a/", true}, Case{"/Data/A", "/data/a", true},
                         Case{"/data/a", "/data/ab", false}, Case{"", "", true}, Case{"", "/", false},
                         Case{"/", "/", true}, Case{"//", "/", false}, Case{"/data/a//", "/data/a/", false},
                         Case{"/DATA/a/", "/data/A", true}, Case{"/data/a", "", false}})
        EXPECT_EQ(SameCopyPathFolder(c.a, c.b), c.same) << c.a << " | " << c.b;
}

// The pairs over the database object: copies of the template's shape, swapped, rebound.
TEST(CopyPathOnTheDatabase, PairIsMadeFromTheTemplateSwappedAndRebound) {
    stddbtest::StdDbHost host;
    TStdDbPtr templateDb(new TStdDb("LV", CoNimPathType::Create(' '), kTestDbLetter, '9', stddbtest::kKeyLength));
    templateDb->SetDbRecLen(300);
    templateDb->SetDbPath(host.dir);
    // The lambda refers to the local templateDb, so CopyPathTemplates has to be emptied before
    // this test returns.
    CopyPathTemplates.YOffice = [&templateDb] { return templateDb.get(); };
    const std::string a = host.File("a/"), b = host.File("b/"), c = host.File("c/");

    SetYOfficeCopyPaths(a, b);
    ASSERT_NE(gDbYOfficeSrc, nullptr);
    ASSERT_NE(gDbYOfficeDst, nullptr);
    for (TStdDb* copy : {gDbYOfficeSrc, gDbYOfficeDst}) {
        EXPECT_NE(copy, templateDb.get());
        EXPECT_EQ(copy->GetDBFile(), "LV");
        EXPECT_EQ(copy->GetDbTyp(), kTestDbLetter);
        EXPECT_EQ(copy->GetMaxIndexSize(), stddbtest::kKeyLength);
        EXPECT_EQ(copy->GetDbRecLen(), 300);
        EXPECT_FALSE(copy->bInSetCopyPath);
    }
    EXPECT_EQ(gDbYOfficeSrc->GetDbPath(), a);
    EXPECT_EQ(gDbYOfficeDst->GetDbPath(), b);
    EXPECT_EQ(templateDb->GetDbPath(), host.dir);

    TStdDb* const first = gDbYOfficeSrc;
    TStdDb* const second = gDbYOfficeDst;
    SetYOfficeCopyPaths(b, a);
    EXPECT_EQ(gDbYOfficeSrc, second);
    EXPECT_EQ(gDbYOfficeDst, first);

    SetYOfficeCopyPaths(c, a);
    EXPECT_EQ(gDbYOfficeSrc->GetDbPath(), c);
    EXPECT_EQ(gDbYOfficeDst, first);

    // Each global is null before its copy is released, so no later call finds a released object
    // through it.
    for (TStdDb** db : {&gDbYOfficeSrc, &gDbYOfficeDst}) std::exchange(*db, nullptr)->Release();
    CopyPathTemplates = {};
}

}  // namespace
