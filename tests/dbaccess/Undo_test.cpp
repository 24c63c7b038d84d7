/*
 * Exercises the undo and redo stacks, whose items are written as bytes to one file per stack while
 * markers, positions and counts are kept beside them. Items pushed between StartTransaction and
 * EndTransaction form one step; PopUndo hands the step over newest first and puts reversed copies
 * on the redo stack, from which PopRedo takes them. The Undo fixture gives each test a temporary
 * folder, an active manager and a counter of notices. The UndoFiles tests build their own stacks
 * for files that cannot be opened or named and for two processes sharing a folder.
 */
#include "AccessTestHost.h"
#include "dbaccess/c_undo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// mkdtemp writes the chosen name into the pattern, which is why it is a local array and why the
// result is copied before returning. The slash at the end lets callers append a file name
// directly. An empty string means that no folder was made.
std::string TempFolder() {
    char pattern[] = "/tmp/undo_test_XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? std::string(made) + "/" : std::string();
}

// A file that is missing or cannot be opened also reads as an empty string, so an empty result
// alone does not prove that the file exists.
std::string ReadFile(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> StackFiles(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
}

// The items share one DBFile and, unless told otherwise, one table letter, so they are all counted
// under the key "/p/DB_LV.YA&L". StaticLen is just a stored number here and has no relation to the
// length of the data.
std::unique_ptr<TDBUndoRedoItem> Record(TUndoRedoItemKind kind, const std::string& before, const std::string& after,
                                        char table = 'L') {
    auto item = std::make_unique<TDBUndoRedoItem>();
    item->Kind = kind;
    item->DBFile = "/p/DB_LV.YA";
    item->TBType = table;
    item->DBType = 'A';
    item->StaticLen = 12;
    item->BeforeData.Data.assign(before.begin(), before.end());
    item->AfterData.Data.assign(after.begin(), after.end());
    return item;
}

// Builds one undo item holding all the moves, not one item per move. With another kind the same
// contents serve as a notice.
std::unique_ptr<TCDataUndoRedoItem> Moves(std::initializer_list<std::pair<int, int>> moves,
                                          TUndoRedoItemKind kind = urkMove) {
    auto item = std::make_unique<TCDataUndoRedoItem>(kind);
    for (auto [from, to] : moves) {
        auto m = std::make_unique<TCDataMoveItem>();
        m->SourceRow = from;
        m->TargetRow = to;
        item->CDataInfos.push_back(std::move(m));
    }
    return item;
}

// Casting to a reference throws std::bad_cast when the item is of another class, so a wrong item
// fails the test instead of being misread.
std::string After(const TCustomUndoRedoItem& item) {
    const auto& d = dynamic_cast<const TDBUndoRedoItem&>(item).AfterData.Data;
    return std::string(d.begin(), d.end());
}
std::string Before(const TCustomUndoRedoItem& item) {
    const auto& d = dynamic_cast<const TDBUndoRedoItem&>(item).BeforeData.Data;
    return std::string(d.begin(), d.end());
}
std::pair<int, int> FirstMove(const TCustomUndoRedoItem& item) {
    const auto& m = dynamic_cast<const TCDataMoveItem&>(*dynamic_cast<const TCDataUndoRedoItem&>(item).CDataInfos[0]);
    return {m.SourceRow, m.TargetRow};
}

class Undo : public ::testing::Test {
protected:
    void SetUp() override {
        folder = TempFolder();
        ASSERT_FALSE(folder.empty());
        // The notifier captures this fixture, so TearDown has to put the previous one back before
        // the fixture is destroyed.
        previous = SetUndoRedoNotifier([this] { ++notices; });
        undo = std::make_unique<TUndoRedo>(folder);
        undo->SetActive(true);
        // Switching the manager on can give a notice of its own; the tests count from zero after
        // that.
        notices = 0;
    }
    void TearDown() override {
        // The manager goes first, while the folder still exists and the notifier is still in
        // place, so that it can remove its stack files itself.
        undo.reset();
        SetUndoRedoNotifier(previous);
        std::error_code ec;
        // The form taking an error code does not throw, so a failed clean-up does not fail the
        // test.
        fs::remove_all(folder, ec);
    }

    std::string folder;
    accesstest::HostScope host;
    TUndoRedoNotifier previous;
    int notices = 0;
    std::unique_ptr<TUndoRedo> undo;
    std::vector<std::unique_ptr<TCustomUndoRedoItem>> list;
    TStartItem start;
};

TEST_F(Undo, NothingIsRecordedWhileInactive) {
    undo->SetActive(false);
    EXPECT_EQ(notices, 1) << "switching clears and tells";
    undo->StartTransaction(1, 2, okAction, "");
    EXPECT_EQ(undo->Transactions(), 0);
    undo->Push(Record(urkInsert, "", "a"));
    EXPECT_EQ(undo->UndoStack().Count(), 0);
    // Nothing may reach the file either, not just the count of entries.
    EXPECT_EQ(ReadFile(undo->UndoStack().FileName()), "");
    undo->SetActive(false);
    EXPECT_EQ(notices, 1) << "the same value again does nothing";
}

TEST_F(Undo, NestedTransactionsShareOneStartItemAndTellOnce) {
    undo->StartTransaction(100, 7, okAction, "outer");
    undo->StartTransaction(200, 8, okAction, "inner");
    undo->Push(Record(urkInsert, "", "new"));
    undo->Push(Record(urkUpdate, "old", "new"));
    undo->EndTransaction();
    // The inner EndTransaction only lowers the nesting from 2 to 1. The notice comes when the
    // outer one brings it to 0.
    EXPECT_EQ(notices, 0);
    undo->EndTransaction();
    EXPECT_EQ(notices, 1);

    auto& stack = undo->UndoStack();
    // One marker and two data entries. The inner StartTransaction adds no marker, so its ID 200
    // and its text "inner" are dropped in favour of the outer ones.
    ASSERT_EQ(stack.Count(), 3);
    EXPECT_EQ(stack.Entry(0).FKind, skStart);
    EXPECT_EQ(stack.Entry(1).FKind, skData);
    EXPECT_EQ(stack.TransactionCount(), 1);
    const TStartItem* head = stack.LastStartItem();
    EXPECT_EQ(+head->ID, 100);
    EXPECT_EQ(head->Text, "outer");
    // The counter key is the item's DBFile, an ampersand and its table letter.
    const TCounterItem* counts = head->CounterItem("/p/DB_LV.YA&L");
    ASSERT_NE(counts, nullptr);
    EXPECT_EQ(+counts->FInsert, 1);
    EXPECT_EQ(+counts->FUpdate, 1);
    EXPECT_EQ(+counts->FDelete, 0);
}

TEST_F(Undo, AnEmptyTransactionLeavesNoTrace) {
    undo->StartTransaction(1, 1, okList, "");
    undo->Push(Record(urkInsert, "", "a"));
    undo->EndTransaction();
    notices = 0;
    undo->StartTransaction(2, 2, okList, "");
    // The marker goes onto the stack as soon as the transaction starts, hence 2 here.
    // EndTransaction finds no item above it and takes it off again without a notice, which leaves
    // the marker and the one item of the first transaction.
    EXPECT_EQ(undo->UndoStack().TransactionCount(), 2);
    undo->EndTransaction();
    EXPECT_EQ(notices, 0);
    EXPECT_EQ(undo->UndoStack().TransactionCount(), 1);
    EXPECT_EQ(undo->UndoStack().Count(), 2);
    EXPECT_EQ(+undo->UndoStack().LastStartItem()->ID, 1);
}

TEST_F(Undo, UnbalancedCallsStayAtZero) {
    // Ending without a start must not take the nesting below zero, or a later StartTransaction
    // would not open a transaction properly. UnLock without Lock is held to the same rule.
    undo->EndTransaction();
    undo->EndTransaction();
    EXPECT_EQ(undo->Transactions(), 0);
    undo->UnLock();
    EXPECT_FALSE(undo->Locked());
    undo->Lock();
    undo->StartTransaction(1, 1, okList, "");
    EXPECT_EQ(undo->Transactions(), 0) << "locked: not counted";
    undo->UnLock();
    undo->StartTransaction(1, 1, okList, "");
    // The stack already has its marker at this point, but an open transaction cannot be undone yet
    // and so counts as empty.
    EXPECT_TRUE(undo->Empty(undo->UndoStack())) << "empty while a transaction is open";
}

TEST_F(Undo, UndoAndRedoRunInOrderAcrossATransaction) {
    undo->StartTransaction(5, 1, okList, "");
    undo->Push(Record(urkInsert, "", "ins"));
    undo->Push(Record(urkUpdate, "before", "after"));
    undo->Push(Moves({{1, 4}}));
    undo->Push(Moves({{9, 9}}, urkNotifyDelete));
    undo->EndTransaction();

    // The four items come back in the opposite order of their pushes: notice, move, update,
    // insert. They are handed over as they were recorded, so the move still reads 1 to 4 and
    // turning it round is up to the caller.
    undo->PopUndo(&list, &start);
    EXPECT_EQ(+start.ID, 5);
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(+list[0]->Kind, urkNotifyDelete);
    EXPECT_EQ(+list[1]->Kind, urkMove);
    EXPECT_EQ(FirstMove(*list[1]), std::make_pair(1, 4));
    EXPECT_EQ(+list[2]->Kind, urkUpdate);
    EXPECT_EQ(Before(*list[2]), "before");
    EXPECT_EQ(+list[3]->Kind, urkInsert);
    EXPECT_EQ(undo->UndoStack().Count(), 0);
    EXPECT_EQ(ReadFile(undo->UndoStack().FileName()), "") << "the file holds exactly the stack's items";

    auto& redo = undo->RedoStack();
    ASSERT_EQ(redo.Count(), 4) << "a marker and three reversed copies; none for the notice";
    EXPECT_EQ(+redo.LastStartItem()->ID, 5);

    std::vector<std::unique_ptr<TCustomUndoRedoItem>> redone;
    TStartItem redoStart;
    // Undoing put the copies on the redo stack as move, update, insert, so popping yields insert,
    // update, move, the order of the original work. Reversal turns the insert into a delete that
    // keeps its data in AfterData, swaps both sides of the update, and makes the move 1 to 4 into
    // 4 to 1.
    undo->PopRedo(&redone, &redoStart);
    EXPECT_EQ(+redoStart.ID, 5);
    ASSERT_EQ(redone.size(), 3u);
    EXPECT_EQ(+redone[0]->Kind, urkDelete) << "the insert, reversed";
    EXPECT_EQ(After(*redone[0]), "ins");
    EXPECT_EQ(+redone[1]->Kind, urkUpdate);
    EXPECT_EQ(Before(*redone[1]), "after");
    EXPECT_EQ(After(*redone[1]), "before");
    EXPECT_EQ(+redone[2]->Kind, urkMove);
    EXPECT_EQ(FirstMove(*redone[2]), std::make_pair(4, 1));
    EXPECT_EQ(redo.Count(), 0);
}

TEST_F(Undo, PushAfterATransactionStillCountsAndClearsRedo) {
    undo->StartTransaction(1, 1, okList, "");
    undo->Push(Record(urkInsert, "", "a"));
    undo->Push(Record(urkDelete, "", "b"));
    undo->EndTransaction();
    undo->StartTransaction(2, 1, okList, "");
    undo->Push(Record(urkDelete, "", "c"));
    undo->EndTransaction();
    undo->PopUndo(&list, &start);
    // The marker and the reversed copy of "c".
    ASSERT_EQ(undo->RedoStack().Count(), 2);

    // Pushed with no transaction open, the item joins the transaction now on top, the one with ID
    // 1. Its delete counter goes from 1 for "b" to 2 with "d"; "c" left together with its own
    // marker. A new item also makes the undone work impossible to redo, so the redo stack is
    // emptied.
    undo->Push(Record(urkDelete, "", "d"));
    EXPECT_EQ(undo->RedoStack().Count(), 0);
    EXPECT_EQ(undo->UndoStack().LastStartItem()->CounterItem("/p/DB_LV.YA&L")->FDelete, 2);
}

TEST_F(Undo, TransactionsReadBackOldestFirst) {
    undo->StartTransaction(1, 1, okList, "");
    undo->Push(Record(urkInsert, "", "one"));
    undo->EndTransaction();
    undo->StartTransaction(2, 1, okList, "");
    undo->Push(Record(urkInsert, "", "two"));
    undo->Push(Record(urkInsert, "", "three"));
    undo->EndTransaction();
    auto& stack = undo->UndoStack();
    // Index 0 is the oldest transaction, and the items inside it are in the order of their pushes,
    // the reverse of what PopUndo gives. Reading takes nothing off the stack, and an index past
    // the last transaction answers null.
    auto first = stack.Transactions(0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(+first->StartItem.ID, 1);
    ASSERT_EQ(first->List.size(), 1u);
    EXPECT_EQ(After(*first->List[0]), "one");
    auto second = stack.Transactions(1);
    ASSERT_EQ(second->List.size(), 2u);
    EXPECT_EQ(After(*second->List[1]), "three");
    EXPECT_EQ(stack.Transactions(2), nullptr);
}

TEST_F(Undo, StartItemIdAndReloadFlag) {
    undo->StartTransaction(1, 1, okList, "");
    undo->Push(Record(urkInsert, "", "x"));
    undo->EndTransaction();
    undo->StartTransaction(2, 1, okList, "");
    undo->Push(Record(urkInsert, "", "y"));
    undo->EndTransaction();
    // The argument is a start item's ID and not an index: the transaction flagged is the one with
    // ID 1, found at index 0. FixStartItemCdataId takes no such choice and renames the newest
    // start item, here from 2 to 9.
    undo->SetStartItemDoReloadAll(1);
    undo->FixStartItemCdataId(9);
    EXPECT_TRUE(undo->UndoStack().Transactions(0)->StartItem.ReloadAll);
    EXPECT_FALSE(undo->UndoStack().Transactions(1)->StartItem.ReloadAll);
    EXPECT_EQ(undo->UndoStack().Transactions(1)->StartItem.ID, 9);
}

TEST_F(Undo, PeekLoadsACopyAndLeavesTheStack) {
    auto& stack = undo->UndoStack();
    EXPECT_EQ(stack.Peek(), nullptr);
    EXPECT_EQ(stack.LastStartItem(), nullptr);
    // Normalize answers whether it removed a marker, so it is false on an empty stack.
    EXPECT_FALSE(stack.Normalize());
    undo->StartTransaction(1, 1, okList, "");
    EXPECT_EQ(stack.Peek(), nullptr) << "a marker on top";
    undo->Push(Record(urkDelete, "", "row"));
    auto copy = stack.Peek();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(After(*copy), "row");
    EXPECT_EQ(stack.Count(), 2);
    // Pop takes the data entry and leaves the marker below it, with nothing above. Normalize is
    // the step that clears such a marker away.
    EXPECT_EQ(After(*stack.Pop()), "row");
    EXPECT_TRUE(stack.Normalize()) << "the marker left on top goes";
    EXPECT_EQ(stack.Count(), 0);
}

// --- stored forms ------------------------------------------------------------------------------------

std::string Le32(int32_t v) {
    std::string s(4, '\0');
    // Writes the lowest byte first. The shift is done on the unsigned value so that negative
    // numbers give their two's complement bytes: 46001 becomes B1 B3 00 00 and -1 becomes four FF
    // bytes.
    for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char>(static_cast<uint32_t>(v) >> (8 * i));
    return s;
}
// The stored form of wide text: the number of characters, not of bytes, then two bytes per
// character. "f&L" gives 03 00 00 00 and six more bytes. The high byte is fixed at zero, so this
// helper suits plain ASCII only.
std::string Wide(const std::string& ascii) {
    std::string s = Le32(static_cast<int32_t>(ascii.size()));
    for (char c : ascii) {
        s += c;
        s += '\0';
    }
    return s;
}

TEST_F(Undo, StackFileHoldsTheItemsAsBytes) {
    undo->StartTransaction(1, 1, okList, "");
    undo->Push(Record(urkUpdate, "ab", "xyz"));
    auto host = std::make_unique<TCDataUndoRedoItem>(urkMove);
    auto move = std::make_unique<TCDataMoveItem>();
    move->SourceRow = 3;
    move->TargetRow = -1;
    host->CDataInfos.push_back(std::move(move));
    auto del = std::make_unique<TCDataDeleteItem>();
    del->SourceRow = 2;
    // The key is stored with one byte per character behind its length, unlike the class names,
    // which are wide text. The byte E4 has to come through unchanged.
    del->SourceKey = "K\xE4";
    host->CDataInfos.push_back(std::move(del));
    undo->Push(std::move(host));

    // A record item is its kind byte, the table and database letters, the wide file name,
    // StaticLen, and then both data blocks with a length before each. That makes 1 + 2 + 26 + 4 +
    // 6 + 7 = 46 bytes.
    const std::string record = std::string(1, '\x02') + "LA" + Wide("/p/DB_LV.YA") + Le32(12) +
                               Le32(2) + "ab" + Le32(3) + "xyz";
    // A host item is its kind byte, the number of entries, and for each entry its class name
    // followed by its fields. The name tells the loader which class to create.
    const std::string hostItem = std::string(1, '\x04') + Le32(2) + Wide("TCDataMoveItem") + Le32(3) + Le32(-1) +
                                 Wide("TCDataDeleteItem") + Le32(2) + Le32(2) + "K\xE4";
    EXPECT_EQ(ReadFile(undo->UndoStack().FileName()), record + hostItem);
    // Entry 0 is the marker, which takes no room in the file, and entry 1 is the record at
    // position 0. Entry 2 therefore starts at byte 46, just behind it.
    EXPECT_EQ(undo->UndoStack().Entry(2).FPosition, static_cast<int64_t>(record.size()));

    undo->UndoStack().Pop();
    EXPECT_EQ(ReadFile(undo->UndoStack().FileName()), record) << "popping cuts the file back";
}

// Loading moves the data of an insert or delete to AfterData if that side is empty. If AfterData
// already holds something, as in the last case, both sides stay as they are.
TEST_F(Undo, AnInsertOrDeleteStoredWithItsRecordAsBeforeDataLoadsWithItAsAfterData) {
    struct Case {
        TUndoRedoItemKind kind;
        const char* before;
        const char* after;
        const char* loadedBefore;
        const char* loadedAfter;
    } cases[] = {
        {urkDelete, "row", "", "", "row"},  // a delete as it was once recorded
        {urkInsert, "row", "", "", "row"},  // its reversed copy on the redo stack
        {urkDelete, "", "row", "", "row"},
        {urkInsert, "", "row", "", "row"},
        {urkUpdate, "old", "", "old", ""},  // an update keeps both sides where they are
        {urkDelete, "x", "row", "x", "row"},
    };
    for (const auto& c : cases) {
        TMemoryStream m;
        Record(c.kind, c.before, c.after)->SaveToStream(m);
        // The stream stands at its end after writing, so it has to be rewound before the item can
        // be loaded.
        m.SetPosition(0);
        TDBUndoRedoItem loaded;
        loaded.LoadFromStream(m);
        EXPECT_EQ(Before(loaded), c.loadedBefore) << +c.kind << " " << c.before << "/" << c.after;
        EXPECT_EQ(After(loaded), c.loadedAfter) << +c.kind << " " << c.before << "/" << c.after;
    }

    // Undone from the stack, the old delete hands its record over as an undo takes it, and its
    // reversed copy on the redo stack (an insert) holds it where a redo takes it.
    undo->StartTransaction(1, 1, okList, "");
    undo->Push(Record(urkDelete, "row", ""));
    undo->EndTransaction();
    undo->PopUndo(&list, &start);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(After(*list[0]), "row");
    std::vector<std::unique_ptr<TCustomUndoRedoItem>> redone;
    undo->PopRedo(&redone, &start);
    ASSERT_EQ(redone.size(), 1u);
    EXPECT_EQ(+redone[0]->Kind, urkInsert);
    EXPECT_EQ(After(*redone[0]), "row");
}

TEST_F(Undo, StartItemBytesAndEmptyCounterKeys) {
    TStartItem item;
    item.ID = 46001;
    item.Tag = -1;
    item.Operation = okAction;
    item.ReloadAll = true;
    // The umlaut takes one 16-bit unit, F6 00, so the stored length is 5 however many bytes the
    // text has in memory.
    item.Text = "Lösch";
    item.AddCounterItem("f&L", TCounterItem{1, 2, 3});
    // An entry with an empty key still counts in the stored number of counters, 2, but writes just
    // its zero length: the values 4, 5 and 6 are not in the expected bytes. The loader must not
    // look for numbers behind such a key.
    item.AddCounterItem("", TCounterItem{4, 5, 6});
    TMemoryStream m;
    item.SaveToStream(m);
    // The explicit length is needed because the pair begins with a zero byte, which would
    // otherwise end the literal. The two bytes are Operation and ReloadAll.
    const std::string expected = Le32(46001) + Le32(-1) + std::string("\x00\x01", 2) + Le32(5) +
                                 std::string("L\0\xF6\0s\0c\0h\0", 10) + Le32(2) + Wide("f&L") + Le32(1) + Le32(2) +
                                 Le32(3) + Le32(0);
    EXPECT_EQ(std::string(m.View()), expected);

    m.SetPosition(0);
    TStartItem loaded;
    loaded.LoadFromStream(m);
    EXPECT_EQ(loaded.Text, "Lösch");
    EXPECT_TRUE(loaded.ReloadAll);
    ASSERT_EQ(loaded.Counters.size(), 1u) << "the counter with an empty key is skipped";
    EXPECT_EQ(+loaded.Counters[0].second.FDelete, 3);
}

TEST_F(Undo, UnknownHostEntriesAreSkipped) {
    // Three entries are announced: one with an empty name, one of an unknown class and a real
    // move. The first two consist of their name alone, so reading goes on directly with the next
    // name and the move from 7 to 8 is still found.
    const std::string bytes = std::string(1, '\x04') + Le32(3) + Le32(0) + Wide("TUnknownItem") +
                              Wide("TCDataMoveItem") + Le32(7) + Le32(8);
    TMemoryStream m;
    m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    m.SetPosition(0);
    TCDataUndoRedoItem item;
    item.LoadFromStream(m);
    ASSERT_EQ(item.CDataInfos.size(), 1u);
    EXPECT_EQ(dynamic_cast<TCDataMoveItem&>(*item.CDataInfos[0]).TargetRow, 8);
}

TEST_F(Undo, ReversingHostMovesReversesTheirOrder) {
    auto item = Moves({{1, 2}, {3, 4}, {5, 6}});
    // Undoing a series has to start with its last move, so Reverse turns round the list as well as
    // each pair: 5 to 6 comes first, as 6 to 5. The kind stays urkMove because a reversed move is
    // again a move.
    item->Reverse();
    std::vector<std::pair<int, int>> got;
    for (const auto& e : item->CDataInfos) {
        const auto& m = dynamic_cast<const TCDataMoveItem&>(*e);
        got.emplace_back(m.SourceRow, m.TargetRow);
    }
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{6, 5}, {4, 3}, {2, 1}}));
    EXPECT_EQ(+item->Kind, urkMove);
}

TEST_F(Undo, DamagedLengthRaisesAReadErrorAndTheStackStaysUsable) {
    undo->StartTransaction(1, 1, okList, "");
    undo->Push(Record(urkInsert, "", "good"));
    undo->Push(Record(urkInsert, "", "damaged"));
    const int64_t second = undo->UndoStack().Entry(2).FPosition;
    {
        // Opening for both reading and writing keeps the existing contents, which opening for
        // writing alone would cut to nothing. The enclosing block closes the stream, so the
        // changed bytes are in the file before Pop reads it.
        std::fstream f(undo->UndoStack().FileName(), std::ios::binary | std::ios::in | std::ios::out);
        // Three bytes into the item, behind the kind and the two letters, lies the length of the
        // file name. It is replaced by the largest positive 32-bit number, far more than the file
        // holds.
        f.seekp(second + 3);
        const std::string huge = Le32(0x7FFFFFFF);
        f.write(huge.data(), 4);
    }
    EXPECT_THROW(undo->UndoStack().Pop(), EReadError);
    // The damaged entry is removed although Pop raised: the marker and "good" remain, and the file
    // is cut back to where the damaged item began. Without that, each further Pop would fail on
    // the same item.
    EXPECT_EQ(undo->UndoStack().Count(), 2);
    EXPECT_EQ(static_cast<int64_t>(ReadFile(undo->UndoStack().FileName()).size()), second);
    auto good = undo->UndoStack().Pop();
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(After(*good), "good");
}

TEST_F(Undo, TruncatedItemRaisesInsteadOfReadingPastTheFile) {
    undo->StartTransaction(1, 1, okList, "");
    undo->Push(Record(urkInsert, "", std::string(100, 'r')));
    // The whole item would take 141 bytes: 33 up to and including StaticLen, 4 for the empty
    // BeforeData, 4 for the length of AfterData and 100 of data. A file of 40 bytes ends one byte
    // short of the end of that last length.
    fs::resize_file(undo->UndoStack().FileName(), 40);
    EXPECT_THROW(undo->UndoStack().Pop(), EReadError);
    EXPECT_EQ(undo->UndoStack().Count(), 1);
}

// --- texts ---------------------------------------------------------------------------------------------

TEST_F(Undo, CaptionTexts) {
    // Modul follows the ID, and an ID of 0 gives T46217 for both texts. Action looks up the Tag,
    // and a tag it does not know, such as 77, appears in brackets. With okAction the item's own
    // text wins, but when that is empty the result is the same as for okList.
    struct Case {
        int id, tag;
        TOperationKind op;
        const char* text;
        const char* modul;
        const char* action;
    } cases[] = {
        {0, 0, okList, "", "T46217", "T46217"},
        {300, 6, okList, "", "T300", "T1675"},
        {300, 22, okList, "", "T300", "T1674"},
        {300, 19, okList, "", "T300", "T1688"},
        {300, 30, okList, "", "T300", "T1020"},
        {300, 77, okList, "", "T300", "[T77]"},
        {300, 77, okAction, "Mine", "T300", "Mine"},
        {300, 77, okAction, "", "T300", "[T77]"},
    };
    for (const auto& c : cases) {
        TStartItem item;
        item.ID = c.id;
        item.Tag = c.tag;
        item.Operation = c.op;
        item.Text = c.text;
        EXPECT_EQ(item.Modul(), +c.modul) << c.id << "/" << c.tag;
        EXPECT_EQ(item.Action(), +c.action) << c.id << "/" << c.tag;
    }
}

// --- files and processes -----------------------------------------------------------------------------

TEST(UndoFiles, AStackWhoseFileCannotBeOpenedIsReportedOnceAndRecordsNothing) {
    const std::string folder = TempFolder();
    accesstest::HostScope host;
    {
        // The opener given here throws for every file. The constructor has to catch that for the
        // undo and the redo stack, report each once, and leave a manager that can still be called.
        TUndoRedo undo(folder, [](const std::string&) -> std::unique_ptr<TStream> { throw Exception("denied"); });
        ASSERT_EQ(host.host->Messages.size(), 2u) << "one report per stack";
        EXPECT_EQ(host.host->Messages[0], "E:denied: " + undo.UndoStack().FileName());
        undo.SetActive(true);
        // Switching on is refused while the files are not open, which is why the calls below
        // record nothing and cause no further messages.
        EXPECT_FALSE(undo.Active());
        undo.StartTransaction(1, 1, okList, "");
        undo.Push(Record(urkInsert, "", "a"));
        EXPECT_EQ(undo.UndoStack().Count(), 0);
        EXPECT_EQ(host.host->Messages.size(), 2u) << "no further reports";
    }
    EXPECT_TRUE(StackFiles(folder).empty()) << "stack files go with their manager";
    fs::remove_all(folder);
}

TEST(UndoFiles, StackFileThatCannotBeNamedRaises) {
    // A plain file stands where the folder should be, so no stack file can be created in it. The
    // temporary stream on the next line closes at once, and the file exists by the time the stack
    // is made.
    const std::string notAFolder = TempFolder() + "file";
    std::ofstream(notAFolder) << "x";
    try {
        TVirtualStack stack(notAFolder);
        FAIL() << "made a stack";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "GetTempStackFileName in " + notAFolder + " failed");
    }
    // The path names the file, so its parent, the temporary folder, is what has to be removed.
    fs::remove_all(fs::path(notAFolder).parent_path());
}

// A stack file has a name like ~DEAD.TMP. One that no process holds is deleted when a manager
// starts in the folder; the other two files miss part of that pattern and must be left alone.
TEST(UndoFiles, StartingUpRemovesOnlyStacksNoProcessHolds) {
    const std::string folder = TempFolder();
    std::ofstream(folder + "~DEAD.TMP") << "left by an ended process";
    std::ofstream(folder + "~other.txt") << "not a stack";
    std::ofstream(folder + "keep.tmp") << "not a stack";

    // The first pipe carries the child's file names to the parent, the second the parent's word
    // that its own manager has been started. Together they make sure that the child's stacks are
    // open while the parent cleans up.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int status = 1;
        {
            TUndoRedo undo(folder);
            undo.SetActive(true);
            undo.StartTransaction(1, 1, okList, "");
            undo.Push(Record(urkInsert, "", "child"));
            const std::string names = undo.UndoStack().FileName() + "\n" + undo.RedoStack().FileName() + "\n";
            (void)!write(ready[1], names.data(), names.size());
            char c;
            (void)!read(done[0], &c, 1);
            // The other process starting meanwhile left our stack alone.
            auto item = undo.UndoStack().Pop();
            // Exit status 0 means that the child's item came back intact, 2 that it was missing or
            // changed.
            status = item && After(*item) == "child" ? 0 : 2;
        }
        // _exit runs no destructors, so the block above has to end first for the child's manager
        // to remove its files. It also keeps the child from running the exit handlers it inherited
        // from the test program.
        _exit(status);
    }
    char buffer[512] = {};
    // This read blocks until the child has pushed its item and sent both names.
    ASSERT_GT(read(ready[0], buffer, sizeof buffer - 1), 0);
    const std::string childNames = buffer;
    {
        // Constructing the manager is what does the cleaning up, so the folder is listed directly
        // afterwards.
        TUndoRedo mine(folder);
        const auto names = StackFiles(folder);
        EXPECT_EQ(names.count("~DEAD.TMP"), 0u);
        EXPECT_EQ(names.count("~other.txt"), 1u);
        EXPECT_EQ(names.count("keep.tmp"), 1u);
        const size_t split = childNames.find('\n');
        // The text is two names, each ended by a line break. The length of the second leaves out
        // the first name, its break and the final one: for "ab\ncd\n" the size is 6 and split is
        // 2, which gives 2 characters from position 3.
        for (const std::string& path : {childNames.substr(0, split), childNames.substr(split + 1, childNames.size() - split - 2)})
            EXPECT_TRUE(fs::exists(path)) << path;
        EXPECT_TRUE(fs::exists(mine.UndoStack().FileName()));
        EXPECT_NE(mine.UndoStack().FileName(), mine.RedoStack().FileName());
        (void)!write(done[1], "x", 1);
        int status = -1;
        // Waiting here, inside the block, means that the child has ended and removed its files
        // before the folder is listed again. The parent's own manager goes when the block closes.
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    const auto left = StackFiles(folder);
    EXPECT_EQ(left, (std::set<std::string>{"keep.tmp", "~other.txt"}));
    fs::remove_all(folder);
}

}  // namespace
