// The database object on real files: creating, opening, sharing and closing a database file, the
// info row, table slots, and what bad files and names do.

#include "StdDbHost.h"

#include "dbaccess/ControlFile.h"
#include "dbaccess/RawRecordWalk.h"
#include "foundation/SystemInfoServices.h"
#include "dbkernel/DbKernel.h"
#include "platform/shared_file.h"
#include "support/SmallTmpfs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <utility>
#include <vector>

using namespace stddbtest;

namespace {

// A file that can't be opened gives an empty vector, the same as an empty file, so callers compare
// with content that is not empty or check the size first.
std::vector<uint8_t> Bytes(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncating replaces the whole file instead of overwriting its start. The stream is a temporary,
// so it is flushed and closed when the statement ends and the next open sees the new bytes.
void WriteBytes(const std::string& file, const std::vector<uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                   static_cast<std::streamsize>(bytes.size()));
}

// A missing file gives -1 and an empty one 0, so a check for more than 0 rejects both.
int64_t SizeOf(const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 ? st.st_size : -1;
}

// Every key of the file as "text without fillers@position".
std::vector<std::string> AllKeys(int handle, char table) {
    std::vector<std::string> found;
    DbTachKey key;
    // Fillers behind the table letter make a search key of the letter alone, from which the walk
    // starts at that table's first key.
    std::memset(key, KeyFiller, sizeof key);
    key[0] = table;
    key[kKeyLength] = '\0';
    int32_t pos = 0;
    // The walk ends at the first nonzero status or at the first key of another letter. That finds
    // every key of the table because the file hands keys out in order, those of one letter
    // together.
    for (int rc = iDK_KeyFirstMatch(handle, key, pos); rc == 0 && key[0] == table; rc = iDK_KeyNext(handle, key, pos)) {
        std::string text(key, kKeyLength);
        // With nothing but fillers, find_last_not_of answers npos, and npos + 1 is 0, so the whole
        // text is erased. Otherwise the text is cut right behind its last real character.
        text.erase(text.find_last_not_of(KeyFiller) + 1);
        found.push_back(text + "@" + std::to_string(pos));
    }
    return found;
}

class StdDbLifecycle : public ::testing::Test {
protected:
    // Each test gets a fixture of its own and with it its own host. Objects a test opens are
    // locals, so they are gone before the host is.
    StdDbHost host;
};

TEST_F(StdDbLifecycle, AFolderWithoutTheFileGetsANewDatabaseWithOneInfoRow) {
    TStdDbPtr db = host.Open();
    EXPECT_FALSE(db->Exists());
    // Taken before the open, so that the creation date in the info row can be bracketed between
    // this moment and the check below.
    const double before = Now();
    ASSERT_TRUE(db->DbOpen(nullptr));
    EXPECT_TRUE(db->GetDbOffen());
    EXPECT_TRUE(db->Exists());
    EXPECT_GT(SizeOf(host.File("LV.YL1")), 0);
    EXPECT_EQ(db->RecordCount(db->GetDbHandle()), 1);
    // 80 is the byte position of the row's block in LV.YL0, the same place where the damaged block
    // test overwrites the length.
    EXPECT_EQ(AllKeys(db->GetDbHandle(), 'V'), (std::vector<std::string>{"V1INFO@80"}));

    void* record = nullptr;
    int size = 0;
    ASSERT_EQ(db->GetFirstRecord(db->GetDbHandle(), record, size), 0);
    ASSERT_EQ(size, kInfoRecordSize);
    t_DbInfo info;
    std::memcpy(&info, record, sizeof info);
    // The walk leaves the buffer to its caller, who must free it. The row was copied to info
    // first, so the checks below don't touch freed memory.
    FreeWalkRecord(record);
    // The unary plus hands the macro a value rather than a reference to the field, which a packed
    // field would not allow.
    EXPECT_EQ(+info.Header.RecTyp, 'V');
    EXPECT_EQ(+info.Version, kCurrentDbVersion);
    // Dates count in days, so 1.0 / 86400 is one second: the stored date may lie that much before
    // the start of the test.
    EXPECT_GE(+info.CreateDate, before - 1.0 / 86400);
    EXPECT_LE(+info.CreateDate, Now());
    EXPECT_EQ(std::string(info.Header.ModifiedById), "000000FF");
    // The end of the walk is reported as DK_IO_ERROR, not as a status of its own. The record
    // pointer is then null, so there is nothing to free.
    EXPECT_EQ(db->GetNextRecord(db->GetDbHandle(), record, size), DK_IO_ERROR);
    EXPECT_EQ(record, nullptr);

    // A new control file is exactly the counters and the state byte.
    EXPECT_EQ(SizeOf(host.File(kControlFileName)), kControlUserListOffset);
}

// What a create stopped between putting its key file and its data file in place leaves: the key
// file alone, which keeps the kernel's creates of the name out. It is no database: the open removes
// it and creates the database afresh, with its info row found by its key.
TEST_F(StdDbLifecycle, AKeyFileWithoutItsDataFileMakesWayForANewDatabase) {
    // The kernel itself makes a valid pair of files under another name. Only the key file is then
    // moved to the database's name, and the data file stays behind as LEFT.YL0.
    TDKDbHandle h = -1;
    ASSERT_EQ(iDK_DbCreate(kTestDbLetter, host.File("LEFT.YL"), kKeyLength, h, false), 0);
    ASSERT_EQ(iDK_DbClose(h), 0);
    std::filesystem::rename(host.File("LEFT.YL1"), host.File("LV.YL1"));
    // Proves the starting point: the lone key file really blocks a plain create, so the success of
    // DbOpen below must come from its own handling of the leftover.
    ASSERT_NE(iDK_DbCreate(kTestDbLetter, host.File("LV.YL"), kKeyLength, h, false), 0);
    TStdDbPtr db = host.Open();
    ASSERT_TRUE(db->DbOpen(nullptr));
    EXPECT_EQ(db->RecordCount(db->GetDbHandle()), 1);
    EXPECT_EQ(AllKeys(db->GetDbHandle(), 'V'), (std::vector<std::string>{"V1INFO@80"}));
}

TEST_F(StdDbLifecycle, ClosingAndReopeningKeepsTheFileAndItsInfoRow) {
    TStdDbPtr db = host.Open();
    ASSERT_TRUE(db->DbOpen(nullptr));
    // Remembered from the first open. Finding the same value after the reopen shows that the info
    // row was read back and not written anew.
    const TDateTime created = db->GetCreateDate();
    EXPECT_GT(created, 0);
    EXPECT_EQ(db->DbClose(false), 0);
    EXPECT_FALSE(db->GetDbOffen());
    EXPECT_EQ(db->GetDbHandle(), -1);
    // The entry shared by all objects on the file leaves the global list with the close, otherwise
    // a later open could find a dead handle there.
    EXPECT_EQ(GetStdDbDatas().Count(), 0u);

    ASSERT_TRUE(db->DbOpen(nullptr));
    EXPECT_EQ(db->RecordCount(db->GetDbHandle()), 1);
    EXPECT_DOUBLE_EQ(db->GetCreateDate(), created);
    EXPECT_EQ(db->GetDbHeaderVersion(), 4345);
    // Destroying the object without DbClose must close the file as well, which the empty list
    // shows. The data file stays on disk.
    db.reset();
    EXPECT_EQ(GetStdDbDatas().Count(), 0u);
    EXPECT_TRUE(std::filesystem::exists(host.File("LV.YL0")));
}

TEST_F(StdDbLifecycle, TwoObjectsOnOneFileShareItsHandleUntilEitherCloses) {
    TStdDbPtr a = host.Open();
    TStdDbPtr b = host.Open(host.dir.substr(0, host.dir.size() - 1));  // the same folder, written without "/"
    ASSERT_TRUE(a->DbOpen(nullptr));
    ASSERT_TRUE(b->DbOpen(nullptr));
    EXPECT_EQ(a->GetDbHandle(), b->GetDbHandle());
    EXPECT_EQ(a->GetDbData(), b->GetDbData());
    EXPECT_TRUE(a->Equal(*b));
    // Two objects are bound to the shared data here and the count still reads 1, so it must not be
    // taken for the number of objects.
    EXPECT_EQ(a->GetDbData()->GetnRefCount(), 1);

    // One close ends the file for both objects. The other one loses its handle and its data
    // pointer and must call DbOpen again before further use.
    EXPECT_EQ(b->DbClose(false), 0);
    EXPECT_FALSE(a->GetDbOffen());  // told by the shared data as it went
    EXPECT_EQ(a->GetDbData(), nullptr);
    EXPECT_FALSE(a->Equal(*b));
    ASSERT_TRUE(a->DbOpen(nullptr));
    EXPECT_NE(a->GetDbHandle(), -1);
}

// This needs a file system that tells upper and lower case apart. Comparing paths without regard
// to case would give both objects one handle and leave the second folder without files.
TEST_F(StdDbLifecycle, FoldersThatDifferInCaseAreTwoDatabases) {
    std::filesystem::create_directory(host.File("Proj"));
    std::filesystem::create_directory(host.File("PROJ"));
    TStdDbPtr lower = host.Open(host.File("Proj"));
    TStdDbPtr upper = host.Open(host.File("PROJ"));
    ASSERT_TRUE(lower->DbOpen(nullptr));
    ASSERT_TRUE(upper->DbOpen(nullptr));
    EXPECT_NE(lower->GetDbHandle(), upper->GetDbHandle());
    EXPECT_TRUE(std::filesystem::exists(host.File("Proj/LV.YL0")));
    EXPECT_TRUE(std::filesystem::exists(host.File("PROJ/LV.YL0")));
}

// The two paths differ as text, so a shared handle is possible only if the link is resolved before
// the open files are compared.
TEST_F(StdDbLifecycle, ALinkedFolderIsTheFolderItLeadsTo) {
    std::filesystem::create_directory(host.File("Real"));
    std::filesystem::create_directory_symlink(host.File("Real"), host.File("Link"));
    TStdDbPtr real = host.Open(host.File("Real"));
    TStdDbPtr link = host.Open(host.File("Link"));
    ASSERT_TRUE(real->DbOpen(nullptr));
    ASSERT_TRUE(link->DbOpen(nullptr));
    EXPECT_EQ(real->GetDbHandle(), link->GetDbHandle());
}

TEST_F(StdDbLifecycle, ANewFolderClosesTheFileAndAnEmptyOneKeepsIt) {
    TStdDbPtr db = host.Open();
    ASSERT_TRUE(db->DbOpen(nullptr));
    // An empty path means no change: the folder and the open file both stay.
    db->SetDbPath("");
    EXPECT_EQ(db->GetDbPath(), host.dir);
    EXPECT_TRUE(db->GetDbOffen());
    std::filesystem::create_directory(host.File("Other"));
    // Binding another folder closes the file at once but opens nothing there. The path is kept
    // with a closing slash even though it was given without one.
    db->SetDbPath(host.File("Other"));
    EXPECT_FALSE(db->GetDbOffen());
    EXPECT_EQ(db->GetDbPath(), host.File("Other/"));
    EXPECT_FALSE(db->Exists());
    ASSERT_TRUE(db->DbOpen(nullptr));
    EXPECT_TRUE(std::filesystem::exists(host.File("Other/LV.YL0")));
}

TEST_F(StdDbLifecycle, TheSameFolderWithOrWithoutTheDelimiterKeepsTheFileOpen) {
    std::filesystem::create_directory(host.File("Same"));
    TStdDbPtr db = host.Open(host.File("Same"));
    ASSERT_TRUE(db->DbOpen(nullptr));
    const int handle = db->GetDbHandle();
    // Starting from the folder bound without a slash, the spellings go through the same form, the
    // form with a slash and back, so each change is tried in both directions.
    for (const std::string& spelling : {host.File("Same"), host.File("Same/"), host.File("Same")}) {
        db->SetDbPath(spelling);
        EXPECT_TRUE(db->GetDbOffen()) << spelling;
        EXPECT_EQ(db->GetDbHandle(), handle) << spelling;
        EXPECT_EQ(db->GetDbPath(), host.File("Same/"));
    }
}

// Folders whose names begin like the bound one, or that it begins like, are other folders.
TEST_F(StdDbLifecycle, AFolderNamedLikeTheBoundOneWithMoreOrFewerLettersIsAnotherFolder) {
    std::filesystem::create_directories(host.File("Same/Sub"));
    // Sam and Same2 were never created, so SetDbPath does not need an existing folder. "Same//"
    // leads to the same directory but still counts as another folder: at most one missing slash is
    // made up for.
    for (const std::string& other : {host.File("Sam"), host.File("Sam/"), host.File("Same2"), host.File("Same/Sub"),
                                     host.File("Same//")}) {
        // A new object for each spelling, because the previous one ended up bound to the other
        // folder and closed.
        TStdDbPtr db = host.Open(host.File("Same"));
        ASSERT_TRUE(db->DbOpen(nullptr));
        db->SetDbPath(other);
        EXPECT_FALSE(db->GetDbOffen()) << other;
        // The slash is added only where it is missing: "Sam" becomes "Sam/", while "Same//" stays
        // as it was written.
        EXPECT_EQ(db->GetDbPath(), other.back() == '/' ? other : other + "/");
    }
}

TEST_F(StdDbLifecycle, ACopyOfATemplateIsUnopenedWithTheTemplatesNameAndSizes) {
    // The index count is the character '3', not the number 3, while the index size 30 is a number.
    // Both must reach the copy unchanged.
    TStdDbPtr templ(new TStdDb("LV", CoNimPathType::Create(' '), kTestDbLetter, '3', 30));
    templ->SetDbRecLen(500);
    templ->SetStandardUserLocking(true);
    TStdDbPtr copy(templ->New(host.dir));
    EXPECT_EQ(copy->GetDBFile(), "LV");
    EXPECT_EQ(copy->GetDbPath(), host.dir);
    EXPECT_EQ(copy->GetDbTyp(), kTestDbLetter);
    EXPECT_EQ(copy->GetIndexCount(), '3');
    EXPECT_EQ(copy->GetMaxIndexSize(), 30);
    EXPECT_EQ(copy->GetDbRecLen(), 500);
    EXPECT_TRUE(copy->GetStandardUserLocking());
    // The copy gets a path object of its own, so changing its folder does not move the template.
    EXPECT_NE(copy->GetDBPathTyp(), templ->GetDBPathTyp());
    EXPECT_FALSE(copy->GetDbOffen());
    // No table but the info table each database makes on itself.
    for (char t = 'A'; t <= 'Z'; ++t) {
        if (t != kInfoTableLetter) {
            EXPECT_EQ(copy->GetTable(t), nullptr) << t;
        }
    }
    TStdTB* info = copy->GetTable(kInfoTableLetter);
    ASSERT_NE(dynamic_cast<TTbInfo*>(info), nullptr);
    EXPECT_NE(info, templ->GetTable(kInfoTableLetter)) << "its own, not the template's";
    // The cast turns the object's address into that of its interface part, which is what GetDb
    // hands out.
    EXPECT_EQ(info->GetDb().get(), static_cast<IStdDB*>(copy.get()));
}

// A table hands out a counted reference to the database it is connected to now, also after it
// was connected to another one.
TEST_F(StdDbLifecycle, ATableHandsOutTheDatabaseItIsConnectedToNow) {
    TStdDbPtr first = host.Open();
    ASSERT_EQ(mkdir(host.File("Other").c_str(), 0755), 0);
    TStdDbPtr second = host.Open(host.File("Other/"));
    TStdTBPtr table(new TTbTest(first->Interface(), kTestTableLetter, 0, kTestRecordSize));
    for (TStdDb* db : {first.get(), second.get()}) {
        table->SetDBConnector(db->GetConnector());
        // Read after the table was connected, so whatever the connection itself holds is already
        // in the number and only the handed out reference shows as +1.
        const int before = db->InterfaceRefCount();
        {
            const std::shared_ptr<IStdDB> handed = table->GetDb();
            EXPECT_EQ(handed.get(), static_cast<IStdDB*>(db));
            EXPECT_EQ(db->InterfaceRefCount(), before + 1);
        }
        // The inner block has released the reference, so the count must be back. A table that kept
        // an extra one would keep the database alive.
        EXPECT_EQ(db->InterfaceRefCount(), before);
    }
}

TEST_F(StdDbLifecycle, SlotsKeepTheFirstTableOfALetterAndTheLengthOnlyGrows) {
    TStdDbPtr db = host.Open();
    // Constructing a table enters it in the database's slot and raises the record length. With 200
    // first and 100 second, the slot keeps the first table and the length stays the larger one,
    // 200.
    TStdTBPtr first(new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize));
    TStdTBPtr second(new TTbTest(db->Interface(), kTestTableLetter, 100, kTestRecordSize));
    EXPECT_EQ(db->GetTable(kTestTableLetter), first.get());
    EXPECT_EQ(db->GetDbRecLen(), 200);
    db->SetDbRecLen(100);
    EXPECT_EQ(db->GetDbRecLen(), 200);
    // Both characters lie outside 'A' to 'Z', '[' directly behind 'Z'. They must give null instead
    // of reaching beyond the slots.
    EXPECT_EQ(db->GetTable('a'), nullptr);
    EXPECT_EQ(db->GetTable('['), nullptr);
    ASSERT_TRUE(db->DbOpen(second.get()));
    // Destroying the table in the slot empties it. The second table, though alive and used for the
    // open, does not move up.
    first.reset();
    EXPECT_EQ(db->GetTable(kTestTableLetter), nullptr);
}

// A table object resolves to itself, whether the database knows it or not, and is never read as a
// record; any other pointer is a record buffer, resolved to the slot of its table letter.
TEST_F(StdDbLifecycle, ATableObjectResolvesToItselfAndARecordToTheSlotOfItsLetter) {
    TStdDbPtr db = host.Open();
    TStdTBPtr slot(new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize));
    // It finds the slot taken and so stays out of it, which gives a live table object that no
    // lookup by letter can find.
    TStdTBPtr unknown(new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize));  // the slot is taken
    EXPECT_EQ(db->ResolveTable(slot.get()), slot.get());
    EXPECT_EQ(db->ResolveTable(unknown.get()), unknown.get());
    ASSERT_TRUE(db->DbOpen(unknown.get()));
    EXPECT_EQ(db->ResolveTable(unknown.get()), unknown.get());

    t_TestRecord record{};
    record.Header.RecTyp = kTestTableLetter;
    EXPECT_EQ(db->ResolveTable(&record), slot.get());
    // No table was made for 'Q', so its slot is empty and the record resolves to null, as a null
    // pointer does.
    record.Header.RecTyp = 'Q';
    EXPECT_EQ(db->ResolveTable(&record), nullptr);
    EXPECT_EQ(db->ResolveTable(nullptr), nullptr);
}

// The host's lock-user line names the user and the machine (UTF-8 in memory, Windows-1252 in the file).
class LockUserHost : public TScriptedHost {
public:
    std::string GetLockUserEntry(const std::string& user) override { return "7|" + user + "|PC\xC3\xA4|1|"; }
};

// With standardUser set, the line carries the fixed name "Standard User" in place of the current
// user's. The expected line is given without its line end, which the test appends.
struct LockUserCase {
    const char* name;
    bool standardUser;
    const char* line;
};

class StdDbLockUser : public StdDbLifecycle, public ::testing::WithParamInterface<LockUserCase> {};

TEST_P(StdDbLockUser, AnOpenAddsItsLineToTheControlFileAndTheCloseTakesItOut) {
    auto users = std::make_shared<LockUserHost>();
    // Puts the global host back however the test ends, also when an ASSERT returns early. It is
    // declared before db and so destroyed after it, which lets the closing database still find the
    // test's host.
    struct Restore {
        std::shared_ptr<IModulDependentFunctions> previous;
        ~Restore() { ModulDependentFunctions = previous; }
    } restore{std::exchange(ModulDependentFunctions, users)};
    TStdDbPtr db = host.Open();
    db->SetStandardUserLocking(GetParam().standardUser);
    ASSERT_TRUE(db->DbOpen(nullptr));
    // No record was written, so the counters are all zero and the user's line follows directly at
    // kControlUserListOffset.
    std::vector<uint8_t> expected(kControlUserListOffset, 0);
    const std::string line = std::string(GetParam().line) + "\r\n";
    expected.insert(expected.end(), line.begin(), line.end());
    EXPECT_EQ(Bytes(host.File(kControlFileName)), expected);

    // Without this second holder the last close would remove the control file, and there would be
    // nothing left to compare.
    TControlStream other(host.File(kControlFileName));  // keeps the file beyond this database
    EXPECT_EQ(db->DbClose(false), 0);
    EXPECT_EQ(Bytes(host.File(kControlFileName)), std::vector<uint8_t>(kControlUserListOffset, 0));
}

INSTANTIATE_TEST_SUITE_P(Users, StdDbLockUser,
                         ::testing::Values(LockUserCase{"Current", false, "7|Tester|PC\xE4|1|"},
                                           LockUserCase{"Standard", true, "7|Standard User|PC\xE4|1|"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Answers a folder only for Clip and an empty text for the others, so that just the host's folder
// counts as private.
class PrivateFolderUser : public TTestUser {
public:
    explicit PrivateFolderUser(std::string clip) : FClip(std::move(clip)) {}
    std::string MachineFolder(TMachineFolder folder) override { return folder == TMachineFolder::Clip ? FClip : ""; }

private:
    std::string FClip;
};

TEST_F(StdDbLifecycle, TheClipFolderIsOpenedWithTheWriteLockHeldUntilItCloses) {
    struct Restore {
        std::shared_ptr<ISystemInfoServices> previous;
        ~Restore() { SetSystemInfoServices(previous); }
    } restore{SetSystemInfoServices(std::make_shared<PrivateFolderUser>(host.dir))};
    TStdDbPtr db = host.Open();
    ASSERT_TRUE(db->DbOpen(nullptr));
    // The lock is taken by DbOpen itself, as the test never asks for it.
    EXPECT_EQ(db->GetLocked(), 1);
    EXPECT_FALSE(db->ExclusiveDenied());
    EXPECT_TRUE(db->GetDbData()->GetDbExclusiveOpen());
    EXPECT_EQ(db->DbClose(false), 0);
    EXPECT_FALSE(db->GetDbOffen());
    // Another folder is no private one.
    std::filesystem::create_directory(host.File("Shared"));
    // This folder lies inside the clip folder, so the match must be on the folder itself and not
    // on the beginning of its path.
    TStdDbPtr shared = host.Open(host.File("Shared"));
    ASSERT_TRUE(shared->DbOpen(nullptr));
    EXPECT_EQ(shared->GetLocked(), 0);
}

// ---------------------------------------------------------------------------------------------
// Bad input

TEST_F(StdDbLifecycle, AForeignFileNamedLikeTheDatabaseEndsTheProcessUntouched) {
    const std::vector<uint8_t> foreign(300, 'x');
    WriteBytes(host.File("LV.YL0"), foreign);
    TStdDbPtr db = host.Open();
    // The fatal end arrives here as an exception, so the object can still be asked for its error
    // and the files can be examined.
    EXPECT_THROW(db->DbOpen(nullptr), FatalState);
    EXPECT_NE(db->GetError(), 0);
    EXPECT_EQ(Bytes(host.File("LV.YL0")), foreign);
    EXPECT_FALSE(std::filesystem::exists(host.File("LV.YL1")));
}

TEST_F(StdDbLifecycle, AFolderNameBeyondTheLimitIsRefusedWithoutFiles) {
    // Each round adds 11 characters, so the path passes the limit by at most 11 unless it began
    // beyond it. The single names stay short, so the file system accepts the folder and only the
    // database's own limit is hit.
    std::string folder = host.dir;
    while (folder.size() <= kMaxDbBaseNameLength) folder += "abcdefghij/";
    std::filesystem::create_directories(folder);
    TStdDbPtr db = host.Open(folder);
    EXPECT_THROW(db->DbOpen(nullptr), FatalState);
    EXPECT_EQ(db->GetError(), DK_INVALID_FILE_NAME);
    EXPECT_FALSE(std::filesystem::exists(folder + "LV.YL0"));
}

TEST_F(StdDbLifecycle, ATruncatedControlFileStillOpensAndItsCountersGrowAgain) {
    {
        TStdDbPtr db = host.Open();
        ASSERT_TRUE(db->DbOpen(nullptr));
    }
    // 100 bytes hold not even the 104 bytes of counters for one database letter. The database
    // above is closed by now, so nothing else writes to the file.
    WriteBytes(host.File(kControlFileName), std::vector<uint8_t>(100, 0));
    TStdDbPtr db = host.Open();
    ASSERT_TRUE(db->DbOpen(nullptr));
    TStdTBPtr table(new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize));
    t_TestRecord r;
    table->InitRec(&r);
    r.Gruppe = 1;
    table->UpDateRec(&r, '1', IntToKey(11, 1));
    EXPECT_EQ(table->GetLastError(), 0);
    // Each database letter has 26 counters of 4 bytes, one for each table letter, which makes 104
    // bytes. Database 'B' with table 'C', for example, would lie at 1 * 104 + 2 * 4 = 112.
    const int64_t offset = (kTestDbLetter - 'A') * 104 + (kTestTableLetter - 'A') * 4;
    const auto bytes = Bytes(host.File(kControlFileName));
    ASSERT_GE(bytes.size(), static_cast<size_t>(offset + 4));
    int32_t counter = 0;
    std::memcpy(&counter, bytes.data() + offset, 4);
    // One record was written, so the counter went from 0 to 1, although the file had been cut
    // short.
    EXPECT_EQ(counter, 1);
}

// The file that fills the folder's file system the moment the control file is opened; empty: none.
std::string gFillerAtControlFile;

// Runs as the hook for opened shared files, and it gets only a descriptor. The link under
// /proc/self/fd gives the path back, and the leading slash in tail makes sure the whole file name
// matches.
void FillUpAtControlFile(int fd) {
    char name[PATH_MAX];
    // readlink writes no terminating zero, so the text is built from the returned length. A
    // failure gives -1 and so an empty path, which matches nothing.
    const ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), name, sizeof name);
    const std::string opened(name, n > 0 ? static_cast<size_t>(n) : 0);
    const std::string tail = std::string("/") + kControlFileName;
    // The size check must come before the subtraction, which would wrap around for a path shorter
    // than the tail.
    if (gFillerAtControlFile.empty() || opened.size() < tail.size() ||
        opened.compare(opened.size() - tail.size(), tail.size(), tail) != 0)
        return;
    testsupport::FillUp(gFillerAtControlFile);
    // Cleared so that the folder is filled once only, however often the control file is opened
    // afterwards in this process.
    gFillerAtControlFile.clear();
}

// A folder in memory that runs full as the control file is made: that open answers the space
// error, and so does every open of the database while the folder is full, a reader's too; no process
// ends by a signal. Once space is freed, another process opens the database and reads its row.
TEST_F(StdDbLifecycle, AFolderInMemoryThatRunsFullAsTheControlFileIsMadeAnswersTheSpaceError) {
    TChildMounts mounts("1m");
    if (!mounts.Started()) GTEST_SKIP() << "no mount table of its own for a child (needs root)";
    ASSERT_TRUE(mounts.Mount());
    // The work reports through its returned text: empty means that all went well, otherwise it
    // says which step went wrong.
    const std::string answer = testsupport::RunOnTmpfs(mounts, [&]() -> std::string {
        StdDbHost onTmpfs(mounts.Folder());
        onTmpfs.RegisterInfoTable();
        const std::string filler = mounts.Folder() + "/filler";
        const std::string spaceError =
            "E:Cannot open file \"" + onTmpfs.File(kControlFileName) + "\". There is not enough space on the disk.";
        {
            // The session lives in a block of its own so that the database is closed before the
            // forks below. Its row with Gruppe 7 is what the last open must find.
            OpenTestDb session(onTmpfs);
            if (!session.db->DbOpen(nullptr)) return "not made";
            t_TestRecord r;
            session.Table().InitRec(&r);
            r.Gruppe = 7;
            session.Table().UpDateRec(&r, '1', IntToKey(11, 1));
            if (session.Table().GetLastError() != 0) return "not written";
        }
        // The case needs the control file to be made anew in the full folder, so the last close
        // must have removed it.
        if (std::filesystem::exists(onTmpfs.File(kControlFileName))) return "the control file stayed";
        // An open in a process of its own: "" when it answered the space error (`full`), or opened
        // the database and read the row.
        auto open = [&](const std::string& who, bool full) -> std::string {
            const pid_t pid = fork();
            if (pid == 0) {
                OpenTestDb session(onTmpfs);
                try {
                    if (session.db->DbOpen(nullptr)) {
                        t_TestRecord r;
                        session.Table().InitRec(&r);
                        const bool read = session.Table().GetRec(&r, '1', IntToKey(11, 1)) == 0 && r.Gruppe == 7;
                        _exit(full ? 1 : read ? 0 : 2);
                    }
                } catch (const FatalState&) {
                }
                const auto& said = onTmpfs.tables.Host->Questions;
                // Exit codes: 0 is the wanted outcome, 1 an open that succeeded in the full
                // folder, 2 a row not read back, 3 the space error although space was free, 4 an
                // open that failed without the space error. _exit keeps the child out of the rest
                // of the test.
                _exit(std::find(said.begin(), said.end(), spaceError) == said.end() ? 4 : full ? 0 : 3);
            }
            const int status = WaitChild(pid);
            return status == 0 ? "" : who + ": status " + std::to_string(status) + "; ";
        };
        // Both globals are set before the fork, so the child inherits them. It clears only its own
        // copy of the name, which is why the parent takes the hook out again afterwards.
        gFillerAtControlFile = filler;
        SharedFileOpenedHook = FillUpAtControlFile;
        std::string wrong = open("the open that runs the folder full", true);
        SharedFileOpenedHook = nullptr;
        // The filler is still there, so these opens meet a folder that is already full and need no
        // hook.
        for (int reader = 1; reader <= 3; ++reader) wrong += open("reader " + std::to_string(reader), true);
        std::filesystem::remove(filler);
        return wrong + open("the open after space was freed", false);
    });
    EXPECT_EQ(answer, "");
}

// length replaces the length at the start of the info row's block, and status is what the raw walk
// must answer to it.
struct DamagedBlock {
    const char* name;
    int32_t length;
    int status;
};

class StdDbDamagedBlock : public StdDbLifecycle, public ::testing::WithParamInterface<DamagedBlock> {};

TEST_P(StdDbDamagedBlock, EndsTheRawWalkWithAStatus) {
    {
        TStdDbPtr db = host.Open();
        ASSERT_TRUE(db->DbOpen(nullptr));
    }
    auto bytes = Bytes(host.File("LV.YL0"));
    ASSERT_GE(bytes.size(), 80u + kInfoRecordSize);
    // Only the 4 bytes of the length at position 80 change. The file keeps its size, so a length
    // of 100000 reaches past its end.
    std::memcpy(bytes.data() + 80, &GetParam().length, 4);
    WriteBytes(host.File("LV.YL0"), bytes);
    TStdDbPtr db = host.Open();
    // The raw walk reads through a plain descriptor, so the database object is never opened here
    // and DbOpen cannot stumble over the damage first.
    const int fd = ::open(host.File("LV.YL0").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    void* record = nullptr;
    int size = 0;
    EXPECT_EQ(db->GetPureFirstRecord(fd, record, size), GetParam().status);
    // A refused block must leave no buffer behind, as the test frees none.
    EXPECT_EQ(record, nullptr);
    EXPECT_EQ(db->GetError(), GetParam().status);
    ::close(fd);
}

// Zero would give the walk no step forward, and the large values would lead beyond the file. Both
// signs are tried, so the size of a negative length has to be checked too.
INSTANTIATE_TEST_SUITE_P(Lengths, StdDbDamagedBlock,
                         ::testing::Values(DamagedBlock{"Zero", 0, DK_DAMAGED}, DamagedBlock{"MinusThree", -3, DK_DAMAGED},
                                           DamagedBlock{"PastTheEnd", 100000, DK_DAMAGED},
                                           DamagedBlock{"DeletedPastTheEnd", -100000, DK_DAMAGED}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
