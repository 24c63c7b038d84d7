/*
 * Checks the log handlers from queued item to bytes on disk: items are added, rendered as text and
 * appended as UTF-16LE to a file in a temporary folder, which is then read back and compared. The
 * fixture pins what the output depends on: German format settings, a clock that stands still until
 * a test moves it, and a fake source of machine folders. The file tests keep one order: set the
 * path, which also fixes the file name, add items, flush, then compare the file and often the
 * pending state. Other tests look at the UTF-8 conversion, the text of a rebuild item and the
 * global handler hooks.
 */
#include "foundation/c_LogHandler.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/YGlobals.h"
#include "platform/date_time.h"
#include "platform/format_settings.h"
#include "platform/shared_file.h"
#include "platform/utf.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

using testsupport::ReadFile;
using testsupport::FakeSystemInfo;
using testsupport::TempDir;

namespace {

// The UTF-16LE bytes of an ASCII text, built apart from the code under test.
std::string Ascii16(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        // A byte from 0x80 up belongs to a multi-byte UTF-8 sequence, so widening it with a zero
        // byte would give a wrong expectation. "A" becomes 41 00.
        EXPECT_LT(static_cast<unsigned char>(c), 0x80);
        out += c;
        out += '\0';
    }
    return out;
}

// Returns its text unchanged, line breaks included, so each test decides whether an item ends its
// own line.
class TextItem : public ILogItem {
public:
    explicit TextItem(std::string text) : Text(std::move(text)) {}
    std::string GetAsString() override { return Text; }
    std::string Text;
};

// Not a log item: a handler keeps it but renders nothing of it.
class PlainItem : public IInterface {};

class LogHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        FormatSettings() = GermanFormatSettings();
        // This instant shows up in the expectations as the header "[13.12.2026 20:17:05]" and
        // inside the integrity file name.
        SetAt(2026, 12, 13, 20, 17, 5, 0);
        Info = std::make_shared<FakeSystemInfo>();
        SetSystemInfoServices(Info);
    }
    // The clock and the services are process-wide, so they are taken out again here. Otherwise a
    // later test would run on this test's frozen time and folders.
    void TearDown() override {
        SetClockSource(nullptr);
        SetSystemInfoServices(nullptr);
    }
    void SetAt(int y, int mo, int d, int h, int mi, int s, int ms) {
        // A TDateTime counts days, with the time of day as the fraction, so date and time simply
        // add up. The lambda copies the sum because it is called after this method has returned.
        const TDateTime at = EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
        SetClockSource([at] { return at; });
    }

    TempDir Dir;
    // Kept beside the registered services so that a test can still fill in folders after SetUp;
    // both refer to the same object.
    std::shared_ptr<FakeSystemInfo> Info;
};

TEST(Utf16LETest, EncodesEachFormAndReplacesMalformedBytes) {
    struct Case {
        std::string Utf8;
        std::string Bytes;
    };
    // The explicit lengths are needed because a zero byte would otherwise end the literal.
    // Malformed input gives one U+FFFD (FD FF) per byte, so the two bytes of the cut-off euro sign
    // give two. For U+1F600, subtracting 0x10000 leaves 0xF600, whose upper ten bits 0x3D give
    // D83D and whose lower ten bits 0x200 give DE00.
    const Case cases[] = {
        {"A", std::string("A\0", 2)},
        {"\xC3\xA4", std::string("\xE4\0", 2)},                  // ä
        {"\xE2\x82\xAC", std::string("\xAC\x20", 2)},            // €
        {"\xF0\x9F\x98\x80", std::string("\x3D\xD8\x00\xDE", 4)},  // U+1F600 as a surrogate pair
        {"\xFF", std::string("\xFD\xFF", 2)},
        {"\xC0\x80", std::string("\xFD\xFF\xFD\xFF", 4)},          // overlong NUL
        {"\xED\xA0\x80", std::string("\xFD\xFF\xFD\xFF\xFD\xFF", 6)},  // an encoded surrogate
        {"\xE2\x82", std::string("\xFD\xFF\xFD\xFF", 4)},          // cut short
    };
    for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16LE(c.Utf8), c.Bytes) << c.Utf8;
}

TEST_F(LogHandlerTest, NewHandlerIsFlushedWithoutPathAndIgnoresNullItems) {
    TVxTraceHandler h;
    EXPECT_TRUE(h.GetFlushed());
    EXPECT_EQ(h.GetPath(), "");
    EXPECT_EQ(h.GetFileName(), "");
    EXPECT_TRUE(h.GetItems().empty());
    // A null item is refused and must not mark the handler as pending; only the real item below
    // clears the flushed state.
    EXPECT_FALSE(h.AddItem(nullptr));
    EXPECT_TRUE(h.GetFlushed());
    EXPECT_TRUE(h.AddItem(std::make_shared<TextItem>("x")));
    EXPECT_FALSE(h.GetFlushed());
}

TEST_F(LogHandlerTest, FileNameIsFixedWhenThePathIsSet) {
    TVxRebuildLogHandler h;
    // An empty path gives the bare name without a leading slash. A folder gets exactly one slash
    // whether or not it was given with one, while GetPath returns the text as it was set.
    h.SetPath("");
    EXPECT_EQ(h.GetFileName(), "Rebuild.log");
    h.SetPath(Dir.Path);
    EXPECT_EQ(h.GetFileName(), Dir.Path + "/Rebuild.log");
    h.SetPath(Dir.Path + "/");
    EXPECT_EQ(h.GetFileName(), Dir.Path + "/Rebuild.log");
    EXPECT_EQ(h.GetPath(), Dir.Path + "/");
}

TEST_F(LogHandlerTest, FlushAppendsHeaderItemsAndClosingLinesAsUtf16) {
    TVxTraceHandler h;
    h.SetPath(Dir.Path);
    // The base handler's own file name is empty: it writes into a file named like its folder's "/".
    ASSERT_EQ(h.GetFileName(), Dir.Path + "/");
    TVxRebuildLogHandler r;
    r.SetPath(Dir.Path);
    r.AddItem(std::make_shared<TextItem>("one\r\n"));
    r.AddItem(std::make_shared<PlainItem>());
    // The literal is split because a hex escape takes as many hex digits as follow, and the "e"
    // would be read as part of \x9F.
    r.AddItem(std::make_shared<TextItem>("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC\r\n"));
    r.FlushItems();
    EXPECT_TRUE(r.GetFlushed());
    EXPECT_TRUE(r.GetItems().empty());
    // Both text items bring their own line break, and the plain item leaves no trace between them.
    // The last two line breaks are the closing lines of the flush.
    const std::string expected = Ascii16("[13.12.2026 20:17:05]\r\none\r\nGr") +
                                 std::string("\xFC\0\xDF\0", 4) + Ascii16("e ") + std::string("\xAC\x20", 2) +
                                 Ascii16("\r\n\r\n\r\n");
    EXPECT_EQ(ReadFile(Dir / "Rebuild.log"), expected);
}

TEST_F(LogHandlerTest, FlushOfEmptyTextsWritesTheHeaderLineOnly) {
    TVxRebuildLogHandler h;
    h.SetPath(Dir.Path);
    // Closing lines depend on rendered text, not on the number of items: two items without text
    // leave just the header. The header is still written because items were pending.
    h.AddItem(std::make_shared<TextItem>(""));
    h.AddItem(std::make_shared<PlainItem>());
    h.FlushItems();
    EXPECT_EQ(ReadFile(Dir / "Rebuild.log"), Ascii16("[13.12.2026 20:17:05]\r\n"));
}

TEST_F(LogHandlerTest, EachFlushAppendsItsOwnBlockAndNothingWhenFlushed) {
    TVxRebuildLogHandler h;
    h.SetPath(Dir.Path);
    h.AddItem(std::make_shared<TextItem>("a\r\n"));
    h.FlushItems();
    h.FlushItems();  // nothing pending: no second header
    // A new time tells the second block from the first and has a one-digit hour and second, which
    // must be padded to 08:00:01.
    SetAt(2026, 12, 14, 8, 0, 1, 0);
    h.AddItem(std::make_shared<TextItem>("b\r\n"));
    h.FlushItems();
    EXPECT_EQ(ReadFile(Dir / "Rebuild.log"),
              Ascii16("[13.12.2026 20:17:05]\r\na\r\n\r\n\r\n[14.12.2026 08:00:01]\r\nb\r\n\r\n\r\n"));
}

TEST_F(LogHandlerTest, FlushWithoutPathKeepsItemsSilently) {
    TVxRebuildLogHandler h;
    h.AddItem(std::make_shared<TextItem>("a\r\n"));
    // No file name has been set, so there is nowhere to write. The call returns normally and the
    // item stays pending.
    h.FlushItems();
    EXPECT_FALSE(h.GetFlushed());
    EXPECT_EQ(h.GetItems().size(), 1u);
}

TEST_F(LogHandlerTest, FailedFlushKeepsItemsForTheNextOne) {
    TVxRebuildLogHandler h;
    // The folder does not exist yet, so the log file cannot be created and the first flush fails.
    // It is not created on the way, and the item stays queued.
    const std::string folder = Dir / "later";
    h.SetPath(folder);
    h.AddItem(std::make_shared<TextItem>("kept\r\n"));
    h.FlushItems();
    EXPECT_FALSE(h.GetFlushed());
    ASSERT_EQ(h.GetItems().size(), 1u);

    std::filesystem::create_directory(folder);
    // The item was added at 20:17:05, but its block must carry 21:00:00: the header takes the time
    // of the flush that writes it.
    SetAt(2026, 12, 13, 21, 0, 0, 0);
    h.FlushItems();
    EXPECT_TRUE(h.GetFlushed());
    EXPECT_EQ(ReadFile(folder + "/Rebuild.log"), Ascii16("[13.12.2026 21:00:00]\r\nkept\r\n\r\n\r\n"));
}

TEST_F(LogHandlerTest, FlushNeedsTheFileExclusively) {
    TVxRebuildLogHandler h;
    h.SetPath(Dir.Path);
    // The file has to be there beforehand, because the second opener below asks for an existing
    // one.
    testsupport::WriteFile(Dir / "Rebuild.log", "");
    DWORD error = 0;
    // This opener allows others to read and write. The flush must fail all the same, because the
    // handler wants the file to itself, and it succeeds once the descriptor is closed.
    const int other = OpenSharedFile(Dir / "Rebuild.log", FileAccess::Read, FileShare::ReadWrite,
                                     FileDisposition::OpenExisting, error);
    ASSERT_GE(other, 0);
    h.AddItem(std::make_shared<TextItem>("a\r\n"));
    h.FlushItems();
    EXPECT_FALSE(h.GetFlushed());
    EXPECT_EQ(ReadFile(Dir / "Rebuild.log"), "");
    close(other);
    h.FlushItems();
    EXPECT_TRUE(h.GetFlushed());
    EXPECT_EQ(ReadFile(Dir / "Rebuild.log"), Ascii16("[13.12.2026 20:17:05]\r\na\r\n\r\n\r\n"));
}

TEST_F(LogHandlerTest, WriteThatFailsHalfwayLeavesNoPartOfTheText) {
    // "old" takes 6 bytes in UTF-16, and the header line alone, with its 23 characters, needs
    // another 46. The limit of 20 is therefore passed during the write, and the file must end up
    // with its former content.
    testsupport::WriteFile(Dir / "Rebuild.log", Ascii16("old"));
    const bool kept = testsupport::InProcessWithFileLimit(20, [&] {
        auto* h = new TVxRebuildLogHandler;  // not freed: its last flush would run at the end
        h->SetPath(Dir.Path);
        h->AddItem(std::make_shared<TextItem>("a line longer than the limit\r\n"));
        h->FlushItems();
        return !h->GetFlushed() && h->GetItems().size() == 1;
    });
    EXPECT_TRUE(kept);
    EXPECT_EQ(ReadFile(Dir / "Rebuild.log"), Ascii16("old"));
}

TEST_F(LogHandlerTest, ReleasingTheHandlerFlushesWhatIsPending) {
    {
        auto h = std::make_shared<TVxIntegrityLogHandler>();
        h->SetPath(Dir.Path);
        h->AddItem2("", true, 1);
    }
    // The seconds and the milliseconds stand together without a separator: 05 and 0 give "0500".
    const std::string name = Dir / "Integrity_2026-12-13_20_17_0500.log";
    EXPECT_EQ(ReadFile(name), Ascii16("[13.12.2026 20:17:05]\r\n  rebuilded: 1\r\n  flags: 1\r\n\r\n\r\n"));
}

TEST_F(LogHandlerTest, SaveItemsListsHeaderBlankAndTextsAndKeepsThemPending) {
    TVxRebuildLogHandler h;
    h.AddItem(std::make_shared<TextItem>("a\r\nb\r\n"));
    h.AddItem(std::make_shared<PlainItem>());
    h.AddItem(std::make_shared<TextItem>("c"));
    std::vector<std::string> lines{"old"};
    // Replaces the former content of the list instead of appending to it. Each rendered item stays
    // one entry even if it holds several lines, and the plain item gets none. No path is needed.
    h.SaveItems(&lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"[13.12.2026 20:17:05]", " ", "a\r\nb\r\n", "c"}));
    EXPECT_EQ(h.GetItems().size(), 3u);
    // A null list must simply be accepted; there is no result to compare.
    h.SaveItems(nullptr);
}

TEST_F(LogHandlerTest, RebuildItemRendersFlagsMaskFoldersAndFiledDatabases) {
    Info->Folders[TMachineFolder::Objekt] = "/data/projekte/";
    TVxRebuildLogHandler h;
    h.SetPath(Dir.Path);
    h.AddItem2("O", true, 3);
    // Finds the item that AddItem2 made for the same mask, so what is filed here appears under the
    // flags 3 set above.
    auto item = h.GetRebuildLogItem("O");
    auto db = h.CreateRebuildDbLogItem();
    db->SetName("/data/p1/NIM.YA0");
    auto tb = db->GetRebuildTbLogItem("A (TTbYLv)");
    tb->SetInsertCount(2);
    tb->SetUpdateCount(3);
    tb->GetUpdates() = {{"A0001", 2}, {"A0002", 1}};
    EXPECT_EQ(db->GetRebuildTbLogItem("A (TTbYLv)"), tb);
    // Asking for a table is enough to create its entry, so this one appears in the file with both
    // counts at 0.
    db->GetRebuildTbLogItem("B (TTbYPos)");
    // Filing is the caller's step: creating a database item only registers it with the handler,
    // and it is rendered once it stands in the list of a folder.
    item->GetDbItems("/data/p1")->push_back(db);
    // A database item never filed under a folder is not written.
    h.CreateRebuildDbLogItem()->SetName("unfiled");
    h.FlushItems();
    // Folders from the mask come first, then the filed folder with its databases, tables and keys.
    // Folder texts appear as given, with or without a final slash. One blank line ends the
    // database part, before the two closing lines of the flush.
    EXPECT_EQ(ReadFile(Dir / "Rebuild.log"), Ascii16("[13.12.2026 20:17:05]\r\n"
                                                     "  rebuilded: 1\r\n"
                                                     "  flags: 3\r\n"
                                                     "  path: /data/projekte/\r\n"
                                                     "  path: /data/p1\r\n"
                                                     "  DB: /data/p1/NIM.YA0\r\n"
                                                     "  TB: A (TTbYLv) \tInserts: 2\tUpdates: 3\r\n"
                                                     "    Key: A0001\tUpdates: 2\r\n"
                                                     "    Key: A0002\tUpdates: 1\r\n"
                                                     "  TB: B (TTbYPos) \tInserts: 0\tUpdates: 0\r\n"
                                                     "\r\n"
                                                     "\r\n\r\n"));
}

TEST_F(LogHandlerTest, MaskLettersRenderTheirFoldersOrOnlyTheSeparator) {
    Info->Folders = {{TMachineFolder::ClipBlock, "b/"}, {TMachineFolder::Clip, "c/"},
                     {TMachineFolder::Katalog, "k/"},   {TMachineFolder::Objekt, "o/"},
                     {TMachineFolder::System, "s/"},    {TMachineFolder::StammDaten, "u/"},
                     {TMachineFolder::SysStamm, "y/"}};
    struct Case {
        std::string Mask, Path, Text;
    };
    // Each mask letter takes a line, the first behind "  path: " and the others indented by the
    // same 8 columns. A letter without a folder still takes its line, so "OX" gives "o/" and then
    // only the indentation. Letters are case-sensitive, which leaves "o" empty. An explicit path
    // is written before the mask.
    const Case cases[] = {
        {"OX", "", "  path: o/\r\n        \r\n"},
        {"BCKOSUY", "", "  path: b/\r\n        c/\r\n        k/\r\n        o/\r\n        s/\r\n        u/\r\n        y/\r\n"},
        {"X", "/p", "  path: /p\r\n  path: \r\n"},
        {"", "", ""},
        {"o", "", "  path: \r\n"},
    };
    for (const Case& c : cases) {
        TRebuildLogItem item;
        item.SetPathMask(c.Mask);
        item.SetPath(c.Path);
        EXPECT_EQ(item.GetAsString(), "  rebuilded: 0\r\n  flags: 0\r\n" + c.Text) << c.Mask;
    }
}

TEST_F(LogHandlerTest, OneRebuildItemPerMaskComparedExactly) {
    TVxRebuildLogHandler h;
    h.AddItem2("OS", false, 1);
    // A repeated mask updates the existing item, so rebuilded and flags hold the values of the
    // last call. "os" counts as another mask and gets its own item.
    h.AddItem2("OS", true, 7);
    h.AddItem2("os", false, 2);
    ASSERT_EQ(h.GetItems().size(), 2u);
    auto first = std::dynamic_pointer_cast<IRebuildLogItem>(h.GetItems()[0]);
    EXPECT_TRUE(first->GetRebuilded());
    EXPECT_EQ(first->GetFlags(), 7);
    EXPECT_EQ(std::dynamic_pointer_cast<IRebuildLogItem>(h.GetItems()[1])->GetFlags(), 2);
    // The base handler adds an item per call.
    TVxTraceHandler base;
    base.AddItem2("OS", false, 1);
    base.AddItem2("OS", false, 1);
    EXPECT_EQ(base.GetItems().size(), 2u);
}

TEST_F(LogHandlerTest, FoldersOfDatabaseItemsCompareWithDelimiterIgnoringCase) {
    TRebuildLogItem item;
    auto list = item.GetDbItems("/DATA/\xC3\x84RGER");
    // The two spellings differ in case, even in the non-ASCII letter, and in the final slash, yet
    // they lead to the same list. The entry keeps the spelling it was first given.
    EXPECT_EQ(item.GetDbItems("/data/\xC3\xA4rger/"), list);
    EXPECT_NE(item.GetDbItems("/data/other"), list);
    ASSERT_EQ(item.GetItems().size(), 2u);
    EXPECT_EQ(item.GetItems()[0].Folder, "/DATA/\xC3\x84RGER");
    // An entry that lost its list gets a new one.
    item.GetItems()[0].DbItems = nullptr;
    // The folder entry is found again and only its list is replaced, so the count stays at 2.
    auto renewed = item.GetDbItems("/data/\xC3\xA4rger");
    ASSERT_NE(renewed, nullptr);
    EXPECT_EQ(item.GetItems()[0].DbItems, renewed);
    EXPECT_EQ(item.GetItems().size(), 2u);
}

TEST_F(LogHandlerTest, DatabaseItemsAreDroppedAtEveryFlush) {
    TVxRebuildLogHandler h;
    h.CreateRebuildDbLogItem();
    // The weak pointer does not keep the item alive, so it expires as soon as the handler lets go
    // of its own reference.
    std::weak_ptr<IRebuildDbLogItem> db = h.CreateRebuildDbLogItem();
    h.FlushItems();  // no path: nothing written, the list emptied all the same
    EXPECT_TRUE(db.expired());
}

TEST_F(LogHandlerTest, IntegrityFileNameIsTakenWhenThePathIsSet) {
    TVxIntegrityLogHandler h;
    SetAt(2026, 12, 13, 20, 17, 5, 42);
    h.SetPath(Dir.Path);
    const std::string first = h.GetFileName();
    EXPECT_EQ(first, Dir / "Integrity_2026-12-13_20_17_0542.log");
    // Moving the clock alone must not change the name, or one handler would spread its blocks over
    // several files. Setting the path again takes a new one, even for the same folder.
    SetAt(2026, 12, 13, 20, 17, 6, 42);
    EXPECT_EQ(h.GetFileName(), first);
    h.SetPath(Dir.Path);
    EXPECT_EQ(h.GetFileName(), Dir / "Integrity_2026-12-13_20_17_0642.log");
}

TEST(LogHandlerHooksTest, StartUpFillsTheEmptyHooksOnly) {
    auto own = std::make_shared<TVxRebuildLogHandler>();
    // One hook is filled and the other emptied, to show both branches: the existing handler is
    // kept, the empty hook gets an integrity handler, which also serves as IDBLogTrace.
    gRebuildLogHandler = own;
    gIntegrityLogHandler.reset();
    InitLogHandlers();
    EXPECT_EQ(gRebuildLogHandler, own);
    EXPECT_NE(std::dynamic_pointer_cast<TVxIntegrityLogHandler>(gIntegrityLogHandler), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<IDBLogTrace>(gIntegrityLogHandler), nullptr);
}

}  // namespace
