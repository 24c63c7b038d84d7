// Record input and output between the test table and a real kernel database.

#include "FakeStdDb.h"
#include "TableHost.h"

#include "dbaccess/StdDbData.h"
#include "dbaccess/io_Y32.h"
#include "dbkernel/BlockNodeCache.h"
#include "dbkernel/DbKernel.h"
#include "foundation/YGlobals.h"
#include "platform/host.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The texts the central exception handler shows (with the debug switch on).
class Reports : public IMessagePresenter {
public:
    // Stands in for a message box: the text is kept for the test to check, and the answer is IDOK
    // at once, so a report never blocks the run.
    int Show(const TMessageBox& box) override {
        Texts.push_back(box.Text);
        return IDOK;
    }
    std::vector<std::string> Texts;
};

// Builds the key text as the kernel stores it, without the fillers behind it: table letter, index
// digit, then the key string. Index '1' with id 7 gives "T1" followed by the 11 characters of
// IntToKey(11, 7), 13 in all.
std::string KeyText(char index, const std::string& keyString) {
    std::string k(1, kTestTableLetter);
    k += index;
    k += keyString;
    return k;
}

// Runs the record functions on two sides at once: the tables belong to the fake database `db`,
// while the records and keys go through `handle` into a real kernel database in a temporary
// folder. Each test gets a new folder and an empty database, so positions and key lists start
// afresh.
class RecordIo : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ioy32-XXXXXX").string();
        // mkdtemp replaces the X characters inside `pattern` itself and returns that same buffer,
        // which is why a writable string is handed over and the result copied.
        dir = mkdtemp(pattern.data());
        InstallBlockNodeCache();
        InitDbKernel();
        int h = -1;
        // The 90 is the key length of the database. Keys() cuts its texts at 90 characters and the
        // tests pad the keys they insert by hand to 90, so all of these have to change together.
        ASSERT_EQ(iDK_DbCreate('L', dir + "/LV.YL", 90, h, false), 0);
        ASSERT_EQ(iDK_DbClose(h), 0);
        ASSERT_EQ(iDK_DbOpen('L', dir + "/LV.YL", handle, true), 0);
        iDK_ConcurrencyDetectionOff();
        // Presenter and debug switch are global to the process. The former values are kept here so
        // that TearDown can put them back for the tests that follow.
        savedPresenter = SetMessagePresenter(reports);
        savedDebug = std::exchange(DebugSwitch, true);
    }
    void TearDown() override {
        SetMessagePresenter(savedPresenter);
        DebugSwitch = savedDebug;
        // The tables go while the fake database they were built on still exists. The references
        // `table` and `old` dangle from here on, so nothing after these two lines may use them.
        tablePtr.reset();
        oldPtr.reset();
        iDK_DbClose(handle);
        InitDbKernel();
        fs::remove_all(dir);
    }
    // Puts a record into the table's current buffer.
    void Load(TTbTest& t, int32_t id, int32_t gruppe, const std::string& name, char code = 'N') {
        // The buffer is initialised first, so nothing of an earlier Load stays in it. The position
        // in its first four bytes is not set here; a test that needs it copies it in afterwards.
        t.InitRecord(t.GetDbRecord());
        t_TestRecord& r = t.Current();
        r.Header.RecTyp = kTestTableLetter;
        r.Id = id;
        r.Gruppe = gruppe;
        r.Name.Assign(name);
        r.Code = code;
    }
    // Every key of the test table as "key text without fillers @ position".
    std::vector<std::string> Keys() {
        std::vector<std::string> found;
        std::string search(kKeyTextSize, KeyFiller);  // #4 matches any character
        search[0] = kTestTableLetter;
        // The kernel writes each key it finds into this buffer, and the same buffer tells
        // iDK_KeyNext where the walk stands. It must therefore stay unchanged between the calls,
        // and the text is copied out before it is trimmed.
        char* key = search.data();
        int32_t pos = 0;
        for (int rc = iDK_KeyFirstMatch(handle, key, pos); rc == 0; rc = iDK_KeyNext(handle, key, pos)) {
            if (key[0] != kTestTableLetter) break;
            std::string text(key, 90);
            // The trailing fillers go, so a stored key compares equal to what KeyText returns. The
            // table letter in front is no filler, so the search for the last other character finds
            // one.
            text.erase(text.find_last_not_of(KeyFiller) + 1);
            found.push_back(text + "@" + std::to_string(pos));
        }
        return found;
    }
    // Reads the record straight from the kernel, past the table object, so a test sees what is in
    // the file and not what a table buffer still holds.
    t_TestRecord Stored(int32_t pos) {
        t_TestRecord r{};
        int32_t len = sizeof r;
        DK_RecordRead(handle, &r, pos, len, true);
        return r;
    }
    std::string Name(const t_TestRecord& r) { return std::string(r.Name.View()); }

    TTableTestHost host;
    std::shared_ptr<Reports> reports = std::make_shared<Reports>();
    std::shared_ptr<IMessagePresenter> savedPresenter;
    bool savedDebug = false;
    std::string dir;
    int handle = -1;
    // The order of these members counts: `db` has to exist before the two tables are built on its
    // interface, and each pointer before the reference bound to it. Destruction runs the other way
    // round.
    TFakeStdDbPtr db{new TFakeStdDb(kTestDbLetter, 200)};
    TStdTBPtr tablePtr{new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize)};
    TTbTest& table = static_cast<TTbTest&>(*tablePtr);
    TStdTBPtr oldPtr{new TTbTest(db->Interface(), kTestTableLetter, 200, kTestRecordSize)};
    // `old` carries the record as it was before an update and `table` the new one;
    // iIO_RecordUpdate takes both.
    TTbTest& old = static_cast<TTbTest&>(*oldPtr);
};

TEST_F(RecordIo, KeysOfTheTableIndexesOnly) {
    Load(table, 7, 3, "Abc");
    int32_t pos = 1234;
    // The first four bytes of the record buffer carry the record position. BuildRecordKeys takes
    // it from there into lRecPos, which is why 1234 turns up in key 1 below.
    std::memcpy(table.GetDbRecord(), &pos, 4);
    t_paIndexes keys = NewRecordIndexes(*db);
    ASSERT_EQ(keys->Entries.size(), 9u);
    // A length of -1 asks BuildRecordKeys to leave the index out. The table does have an index 2,
    // so the 0 found afterwards comes from this mark and not from a missing index.
    keys->At('2')->iLength = -1;  // not wanted
    ASSERT_EQ(BuildRecordKeys(table, keys), 0);
    // The length is 15 although the key text has 13 characters, so iLength must not be taken for
    // the length of the text.
    EXPECT_EQ(keys->At('1')->iLength, 11 + 4);
    EXPECT_EQ(std::string(keys->At('1')->pKey->achKey, 13), KeyText('1', IntToKey(11, 7)));
    EXPECT_EQ(keys->At('1')->pKey->achKey[13], KeyFiller);
    EXPECT_EQ(keys->At('1')->pKey->lRecPos, 1234);
    EXPECT_EQ(keys->At('2')->iLength, 0);
    for (char index = '3'; index <= '9'; ++index) EXPECT_EQ(keys->At(index)->iLength, 0) << index;

    Dbt_Key key{};
    ASSERT_EQ(BuildIndexKey(table, kTestTableLetter, '2', key), 0);
    // 16 characters are the table letter, the index digit, 11 for the group and 3 for "Abc"; the
    // other 74 of the 90 are fillers.
    EXPECT_EQ(std::string(key.achKey, 16), KeyText('2', IntToKey(11, 3) + "Abc"));
    EXPECT_EQ(std::string(key.achKey + 16, 74), std::string(74, KeyFiller));
    // An index above the table's highest has no stored key: its range, which no key of another
    // index or table matches.
    for (const TIndexKeyForm form : {TIndexKeyForm::Search, TIndexKeyForm::Stored}) {
        ASSERT_EQ(BuildIndexKey(table, kTestTableLetter, '3', key, form), 0);
        EXPECT_EQ(std::string(key.achKey, sizeof key.achKey), KeyText('3', std::string(sizeof key.achKey - 2, KeyFiller)));
    }
    // ':' is the character right after '9', so this is the first index beyond the range '1' to
    // '9'.
    EXPECT_EQ(BuildIndexKey(table, kTestTableLetter, ':', key), kIoIndexOutOfRange);
    // The lock key is the table letter and the id without an index digit between them, unlike the
    // record's key for index 1.
    EXPECT_EQ(BuildLockKeyText(table), "T" + IntToKey(11, 7));
}

TEST_F(RecordIo, InsertWritesTheRecordWithItsKeysAndTheUser) {
    Load(table, 7, 3, "Abc");
    int32_t pos = 0;
    ASSERT_EQ(iIO_RecordInsert(handle, table, pos), 0);
    const t_TestRecord r = Stored(pos);
    // Load sets neither the length nor the user, so both are checked in the stored record rather
    // than in the buffer.
    EXPECT_EQ(+r.Header.RecLen, kTestRecordSize);
    EXPECT_EQ(+r.Id, 7);
    EXPECT_EQ(std::string(r.Header.ModifiedById), CurrentUserIdText());
    const std::string at = "@" + std::to_string(pos);
    EXPECT_EQ(Keys(), (std::vector<std::string>{KeyText('1', IntToKey(11, 7)) + at,
                                                KeyText('2', IntToKey(11, 3) + "Abc") + at}));
}

// An insert begun while another builds its keys (here from the outer row's key text) has keys
// of its own: each row gets its own keys, at its own position.
TEST_F(RecordIo, AnInsertBegunWhileAnotherBuildsItsKeysKeepsEachRowsKeys) {
    // A table that starts other work in the middle of its own key building. By the time index 2 is
    // asked for, a key buffer shared between inserts would already hold the outer row's first key
    // and be overwritten by the inner row.
    class TTbNesting : public TTbTest {
    public:
        using TTbTest::TTbTest;
        std::function<void()> During;  // run once, while the key of index 2 is built
        std::string GetKeyString(char index) override {
            // `During` is emptied before the function it held is called, so a second request for
            // the key of index 2 does not start the inner insert again.
            if (IndexLetter(index) == '2' && During) std::exchange(During, nullptr)();
            return TTbTest::GetKeyString(index);
        }
    };
    TStdTBPtr outerPtr{new TTbNesting(db->Interface(), kTestTableLetter, 200, kTestRecordSize)};
    auto& outer = static_cast<TTbNesting&>(*outerPtr);
    Load(outer, 7, 3, "Abc");
    Load(table, 8, 4, "Xyz");
    int32_t inner = 0, pos = 0;
    // Starting at -1 makes the check of innerRc fail as well when the inner insert never ran.
    int innerRc = -1;
    outer.During = [&] { innerRc = iIO_RecordInsert(handle, table, inner); };
    ASSERT_EQ(iIO_RecordInsert(handle, outer, pos), 0);
    ASSERT_EQ(innerRc, 0);
    const std::string atOuter = "@" + std::to_string(pos), atInner = "@" + std::to_string(inner);
    // The walk returns keys in ascending order: both keys of index 1 by id (7, 8), then those of
    // index 2 by group (3, 4).
    EXPECT_EQ(Keys(), (std::vector<std::string>{
                          KeyText('1', IntToKey(11, 7)) + atOuter, KeyText('1', IntToKey(11, 8)) + atInner,
                          KeyText('2', IntToKey(11, 3) + "Abc") + atOuter, KeyText('2', IntToKey(11, 4) + "Xyz") + atInner}));
    // The next insert after both builds its keys from its own row alone.
    Load(table, 9, 5, "Q");
    int32_t next = 0;
    ASSERT_EQ(iIO_RecordInsert(handle, table, next), 0);
    // Three rows with two keys each make 6. Id 9 and group 5 are the highest of their index, so
    // the new row's keys come last in each half, at places 2 and 5.
    EXPECT_EQ(Keys().size(), 6u);
    EXPECT_EQ(Keys()[2], KeyText('1', IntToKey(11, 9)) + "@" + std::to_string(next));
    EXPECT_EQ(Keys()[5], KeyText('2', IntToKey(11, 5) + "Q") + "@" + std::to_string(next));
}

TEST_F(RecordIo, AnInsertWhoseKeysFailLeavesNeitherRecordNorKeys) {
    Load(table, 7, 3, "Abc");
    int32_t pos = 0;
    ASSERT_EQ(iIO_RecordInsert(handle, table, pos), 0);
    // The delete finds the record by the position in the first four bytes of the buffer it is
    // given. The lambda writes that position while the argument is being evaluated, before the
    // delete starts.
    ASSERT_EQ(iIO_RecordDelete(handle, table, [&] {
                  std::memcpy(table.GetDbRecord(), &pos, 4);
                  return table.GetDbRecord();
              }()),
              0);
    ASSERT_TRUE(Keys().empty());
    // The next record of the same size reuses the freed block; its index-2 key is already there.
    const std::string stray = KeyText('2', IntToKey(11, 4) + "Xyz");
    std::string strayKey = stray + std::string(90 - stray.size(), KeyFiller);
    // The stray key carries the position of the freed block. It collides with the next insert if
    // that insert gets the same block; the comparison of `again` with `pos` below confirms that it
    // did.
    ASSERT_EQ(iDK_KeyInsert(handle, strayKey.data(), pos), 0);
    Load(table, 8, 4, "Xyz");
    int32_t again = 0;
    EXPECT_EQ(iIO_RecordInsert(handle, table, again), DK_DUPLICATE_KEY);
    ASSERT_EQ(again, pos);
    EXPECT_EQ(Keys(), std::vector<std::string>{stray + "@" + std::to_string(pos)});  // key 1 rolled back
    EXPECT_EQ(iDK_RecordCount(handle, kTestTableLetter), 0);                         // record removed
}

TEST_F(RecordIo, AnUpdateChangesOnlyTheKeysThatDiffer) {
    Load(table, 7, 3, "Abc");
    int32_t pos = 0;
    ASSERT_EQ(iIO_RecordInsert(handle, table, pos), 0);
    const std::string at = "@" + std::to_string(pos);
    // `old` must match the stored record, because the keys to replace are found by comparing the
    // keys of `old` with those of `table`.
    Load(old, 7, 3, "Abc");
    Load(table, 7, 3, "Abc", 'Q');  // no key changes
    ASSERT_EQ(iIO_RecordUpdate(handle, old, table, pos), 0);
    EXPECT_EQ(Stored(pos).Code, 'Q');
    EXPECT_EQ(table.GetLastRecPos(), pos);
    const std::vector<std::string> before = Keys();
    Load(old, 7, 3, "Abc", 'Q');
    // The id stays 7 while group and name change, so key 1 is left as it is and key 2 moves from
    // group 3 with "Abc" to group 5 with "Neu".
    Load(table, 7, 5, "Neu", 'Q');
    ASSERT_EQ(iIO_RecordUpdate(handle, old, table, pos), 0);
    EXPECT_EQ(Keys(), (std::vector<std::string>{KeyText('1', IntToKey(11, 7)) + at,
                                                KeyText('2', IntToKey(11, 5) + "Neu") + at}));
    EXPECT_EQ(Keys()[0], before[0]);
    EXPECT_EQ(Name(Stored(pos)), "Neu");
}

TEST_F(RecordIo, AnUpdateWhoseKeysFailKeepsTheOldRecordAndKeys) {
    Load(table, 7, 3, "Abc");
    int32_t pos = 0;
    ASSERT_EQ(iIO_RecordInsert(handle, table, pos), 0);
    const std::vector<std::string> before = Keys();
    const std::string stray = KeyText('2', IntToKey(11, 5) + "Neu");
    std::string strayKey = stray + std::string(90 - stray.size(), KeyFiller);
    // Puts the update's new index 2 key in place beforehand, at the same position, so that adding
    // it fails as a duplicate.
    ASSERT_EQ(iDK_KeyInsert(handle, strayKey.data(), pos), 0);
    Load(old, 7, 3, "Abc");
    Load(table, 7, 5, "Neu", 'Q');
    EXPECT_EQ(iIO_RecordUpdate(handle, old, table, pos), DK_DUPLICATE_KEY);
    // Afterwards the two old keys and the stray one must be there: the failed update neither loses
    // the old index 2 key nor removes the stray key it ran into.
    std::vector<std::string> expected = before;
    expected.push_back(stray + "@" + std::to_string(pos));
    std::sort(expected.begin(), expected.end());
    std::vector<std::string> now = Keys();
    std::sort(now.begin(), now.end());
    EXPECT_EQ(now, expected);
    const t_TestRecord r = Stored(pos);
    // Name, code and group all differ between `old` and `table`, so the three checks show that no
    // part of the new record stayed in the file.
    EXPECT_EQ(Name(r), "Abc");
    EXPECT_EQ(+r.Code, 'N');
    EXPECT_EQ(+r.Gruppe, 3);
}

// A key that is not there counts as deleted (a stopped writer left it out); a key that cannot be
// deleted for another reason puts the keys back and keeps the record.
TEST_F(RecordIo, AMissingKeyCountsAsDeletedAnotherFailureKeepsTheRecord) {
    Load(table, 7, 3, "Abc");
    int32_t pos = 0;
    ASSERT_EQ(iIO_RecordInsert(handle, table, pos), 0);
    const std::vector<std::string> keys = Keys();
    ASSERT_EQ(keys.size(), 2u);
    Load(table, 7, 3, "Abc");
    std::vector<uint8_t> record(kTestRecordSize);
    std::memcpy(record.data(), table.GetDbRecord(), record.size());
    // The copy gets the position in its first four bytes, as iIO_RecordDelete expects it. It is a
    // buffer of its own, so the table's record stays free for building the keys.
    std::memcpy(record.data(), &pos, 4);

    // Opened shared for reading, the first key cannot go.
    int readOnly = -1;
    // `handle` is not valid between this close and the open further down; Keys() and TearDown rely
    // on it being open again.
    iDK_DbClose(handle);
    ASSERT_EQ(iDK_DbOpenEx('L', dir + "/LV.YL", readOnly, false, true), 0);
    EXPECT_EQ(DeleteRecordKeys(readOnly, table, pos), kIoKeysRestored);
    iDK_DbClose(readOnly);
    ASSERT_EQ(iDK_DbOpen('L', dir + "/LV.YL", handle, true), 0);
    EXPECT_EQ(Keys(), keys);
    EXPECT_EQ(iDK_RecordCount(handle, kTestTableLetter), 1);

    const std::string key2 = KeyText('2', IntToKey(11, 3) + "Abc");
    std::string k2 = key2 + std::string(90 - key2.size(), KeyFiller);
    // Takes the index 2 key away behind the record functions' back. The delete that follows still
    // has to return 0, remove key 1 and remove the record.
    ASSERT_EQ(iDK_KeyDelete(handle, k2.data(), pos), 0);
    EXPECT_EQ(iIO_RecordDelete(handle, table, record.data()), 0);
    EXPECT_TRUE(Keys().empty());
    EXPECT_EQ(iDK_RecordCount(handle, kTestTableLetter), 0);
}

TEST_F(RecordIo, ReadingPutsThePositionIntoTheBuffer) {
    Load(table, 7, 3, "Abc");
    int32_t pos = 0;
    ASSERT_EQ(iIO_RecordInsert(handle, table, pos), 0);
    // Overwrites the buffer with another row, so that id 7 and "Abc" can come from nowhere but the
    // read.
    Load(table, 1, 1, "Other");
    ASSERT_EQ(iIO_RecordReadNew(handle, table, pos), 0);
    EXPECT_EQ(+table.Current().Id, 7);
    EXPECT_EQ(Name(table.Current()), "Abc");
    EXPECT_EQ(table.GetLastRecPos(), pos);
    EXPECT_EQ(table.GetTbPhysRecLen(), kTestRecordSize);
    int32_t first = 0;
    std::memcpy(&first, table.GetDbRecord(), 4);
    EXPECT_EQ(first, pos);
    EXPECT_TRUE(reports->Texts.empty());
}

TEST_F(RecordIo, ARecordOfAnotherTableOrADeletedOneIsReported) {
    std::vector<uint8_t> foreign(kTestRecordSize, 0);
    TDbRecordHeader h{};
    h.RecLen = kTestRecordSize;
    // The record has the right size but the type letter of another table, so the type alone makes
    // the read refuse it.
    h.RecTyp = 'U';
    std::memcpy(foreign.data(), &h, sizeof h);
    int32_t pos = 0;
    ASSERT_EQ(iDK_RecordInsert(handle, foreign.data(), kTestRecordSize, pos, true, kTestRecordSize), 0);
    EXPECT_EQ(iIO_RecordReadNew(handle, table, pos), kIoForeignRecord);
    ASSERT_EQ(reports->Texts.size(), 1u);

    int32_t behind = 0;
    ASSERT_EQ(iDK_RecordInsert(handle, foreign.data(), kTestRecordSize, behind, true, kTestRecordSize), 0);
    ASSERT_EQ(iDK_RecordDelete(handle, h, pos), 0);
    EXPECT_EQ(iIO_RecordReadNew(handle, table, pos), DK_READ_DELETED);  // nobody else writes: reported
    ASSERT_EQ(reports->Texts.size(), 2u);
    const std::string& message = reports->Texts[1];
    // rfind with start 0 can match at the very beginning alone, so this checks how the message
    // starts. The 553 in the text is part of what is compared.
    EXPECT_EQ(message.rfind("iIO_RecordReadNew(553) --> Error: 4354 ", 0), 0u) << message;
    EXPECT_NE(message.find(" in DB: /data/FAKE - TB: T\r\nExpected record size: 143, read record size: -1"),
              std::string::npos)
        << message;
    // For the same deleted record ReadRecordAt throws, where iIO_RecordReadNew reports and returns
    // a status.
    EXPECT_THROW(ReadRecordAt(handle, table, pos), EDbKernelException);
}

TEST_F(RecordIo, ADeletedRecordWhileAnotherProcessWritesIsNotReported) {
    ASSERT_EQ(iDK_DbClose(handle), 0);
    // The locking type is switched while the database is closed, so the open that follows already
    // works with locks.
    DK_SetLockingType('L', true);
    ASSERT_EQ(iDK_DbOpen('L', dir + "/LV.YL", handle, true), 0);
    uint16_t id = 0;
    ASSERT_EQ(iDK_GetLockId(handle, 0, false, id), 0);
    ASSERT_EQ(id, db->GetDbData()->GetuDbLockID());  // the fake's lock id is this process's
    Load(table, 7, 3, "Abc");
    int32_t pos = 0, behind = 0;
    ASSERT_EQ(iIO_RecordInsert(handle, table, pos), 0);
    Load(table, 8, 3, "Def");
    ASSERT_EQ(iIO_RecordInsert(handle, table, behind), 0);
    Load(table, 7, 3, "Abc");
    TDbRecordHeader h = table.Current().Header;
    h.RecLen = kTestRecordSize;
    // Deletes the record through the kernel alone, so its keys stay behind: what a reader can meet
    // while another process is halfway through a delete.
    ASSERT_EQ(iDK_RecordDelete(handle, h, pos), 0);

    // One pipe for each direction: the child says when it holds the lock, and the parent says when
    // it may let go. The order of the steps thus does not depend on timing.
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const std::string base = dir + "/LV.YL";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The forked child starts with a copy of the parent's kernel state. It sets the kernel up
        // anew and opens the database itself, so that its lock counts as another process's.
        InitDbKernel();
        DK_SetLockingType('L', true);
        int h2 = -1;
        uint16_t other = 0;
        char c = 0;
        if (iDK_DbOpen('L', base, h2, true) != 0 || iDK_GetLockId(h2, 0, false, other) != 0 ||
            iDK_DbLock(h2, other, kDbLockKey, nullptr) != 0)
            _exit(1);
        // The byte goes out after the lock is taken, and the child then holds the lock until the
        // parent answers. It leaves through _exit, so neither the fixture's TearDown nor the
        // remaining tests run in the child.
        if (write(toParent[1], "x", 1) != 1 || read(toChild[0], &c, 1) != 1) _exit(2);
        iDK_DbUnlock(h2, other, kDbLockKey);
        _exit(0);
    }
    char c = 0;
    // Blocks until the child holds the lock; without this the read below could come too early and
    // be reported.
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    EXPECT_EQ(iIO_RecordReadNew(handle, table, pos), DK_READ_DELETED);
    EXPECT_TRUE(reports->Texts.empty());
    ASSERT_EQ(write(toChild[1], "x", 1), 1);
    int status = 0;
    // Waiting for the child's end makes sure its lock is gone. The same read then finds no writer
    // and is reported, which gives the one text expected.
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(iIO_RecordReadNew(handle, table, pos), DK_READ_DELETED);
    EXPECT_EQ(reports->Texts.size(), 1u);
    EXPECT_EQ(iDK_TryWriteLock(handle, id, kDbLockKey), 0);  // the probe gave its lock back
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]}) close(fd);
}

}  // namespace
