/*
 * Checks how a request and its response are logged as a pair of files in the temporary folder, and
 * the version and folder helpers of the server. The fixture replaces the process-wide clock and
 * format settings, because the file names are made from the current time in the current locale's
 * format. A test sets the clock, calls AddProcessParameter and then compares names, bytes and
 * permissions of the files left in the folder. The ServerUtils tests at the end use no fixture and
 * call the helper functions directly.
 */
#include "platform/date_time.h"
#include "platform/format_settings.h"
#include "server/c_NIMDataUI_Utils.h"
#include "server/c_Protocoll.h"
#include "server_test_support.h"

#include <gtest/gtest.h>

namespace {

// Clock and format settings are shared by the whole process, so SetUp saves what it replaces and
// TearDown puts it back. Without that, the fixed time would leak into other tests.
class ProtocolTest : public ServerTest {
protected:
    void SetUp() override {
        ServerTest::SetUp();
        SavedSettings = FormatSettings();
        FormatSettings() = GermanFormatSettings();
        // The lambda reads the member at each call, so a test can change Clock after SetUp and the
        // next file name follows.
        SetClockSource([this] { return Clock; });
    }
    void TearDown() override {
        // The installed source refers to this fixture object, or to a local of the test body, and
        // must be removed before the object is destroyed.
        SetClockSource(nullptr);
        FormatSettings() = SavedSettings;
        ServerTest::TearDown();
    }
    fs::path TempFile(const std::string& name) const { return Root / "temp" / name; }

    // 7 March 2026, 09:05:04, which appears in the file names as [2026_03_07_09_05_04].
    TDateTime Clock = EncodeDate(2026, 3, 7) + EncodeTime(9, 5, 4, 0);
    TFormatSettings SavedSettings;
};

// Writes each 16-bit unit low byte first: U+00FC becomes FC 00. Characters beyond 16 bits are
// already surrogate pairs in the input, so U+1F600, held as D83D DE00, becomes 3D D8 00 DE.
std::string Utf16LE(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

}  // namespace

TEST_F(ProtocolTest, WritesRequestAndResponseAsUtf16WithoutBom) {
    TProtocoll protocol;
    EXPECT_EQ(protocol.FileName(), "NIMDataUI.Log");
    // The request mixes two-byte characters with one that needs a surrogate pair. The response is
    // a number, which is written as its decimal text.
    ASSERT_TRUE(protocol.AddProcessParameter(OleVariant("<a>Gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80</a>"), OleVariant(42)));
    ASSERT_EQ(TempFiles().size(), 2u);
    EXPECT_EQ(ReadFile(TempFile("[2026_03_07_09_05_04]_Request.XML")), Utf16LE(u"<a>Grüß \U0001F600</a>"));
    EXPECT_EQ(ReadFile(TempFile("[2026_03_07_09_05_04]_Response.XML")), Utf16LE(u"42"));
}

// Only the time part follows LongTimeFormat; the date stays year, month, day. 21:00:09 becomes
// "9:00:09 PM", and its colons turn into underscores while the blank stays.
TEST_F(ProtocolTest, TimeTextFollowsTheLocaleTimeFormat) {
    FormatSettings().LongTimeFormat = "h:nn:ss AMPM";
    FormatSettings().TimeAMString = "AM";
    FormatSettings().TimePMString = "PM";
    Clock = EncodeDate(2026, 12, 31) + EncodeTime(21, 0, 9, 0);
    ASSERT_TRUE(TProtocoll().AddProcessParameter(OleVariant("q"), OleVariant("r")));
    EXPECT_TRUE(fs::exists(TempFile("[2026_12_31_9_00_09 PM]_Request.XML")));
}

// The second request is shorter than the first on purpose: overwriting without truncation would
// leave the tail of the longer text behind. An empty variant still produces a file, of zero
// length.
TEST_F(ProtocolTest, SecondPairInTheSameSecondReplacesTheFirst) {
    ASSERT_TRUE(TProtocoll().AddProcessParameter(OleVariant("first request, longer"), OleVariant("first")));
    ASSERT_TRUE(TProtocoll().AddProcessParameter(OleVariant("second"), OleVariant()));
    ASSERT_EQ(TempFiles().size(), 2u);
    EXPECT_EQ(ReadFile(TempFile("[2026_03_07_09_05_04]_Request.XML")), Utf16LE(u"second"));
    EXPECT_EQ(ReadFile(TempFile("[2026_03_07_09_05_04]_Response.XML")), "");
}

TEST_F(ProtocolTest, ResponseNameTakesTheClockAgain) {
    int reads = 0;
    // The first two readings give the base time and later ones give one second more, 1/86400 of a
    // day. The request's name must therefore be complete after two readings, and the response's
    // name must read the clock anew.
    SetClockSource([&] { return Clock + (reads++ >= 2 ? 1.0 / 86400 : 0.0); });
    ASSERT_TRUE(TProtocoll().AddProcessParameter(OleVariant("q"), OleVariant("r")));
    EXPECT_TRUE(fs::exists(TempFile("[2026_03_07_09_05_04]_Request.XML")));
    EXPECT_TRUE(fs::exists(TempFile("[2026_03_07_09_05_05]_Response.XML")));
}

TEST_F(ProtocolTest, NoResponseFileWhenTheRequestFileFails) {
    // A directory already has the request's name, so that file can't be created. The call must
    // then return false without starting on the response.
    fs::create_directories(TempFile("[2026_03_07_09_05_04]_Request.XML"));  // a folder in the way
    EXPECT_FALSE(TProtocoll().AddProcessParameter(OleVariant("q"), OleVariant("r")));
    EXPECT_FALSE(fs::exists(TempFile("[2026_03_07_09_05_04]_Response.XML")));

    // A temporary folder that doesn't exist also makes the call fail.
    setenv("NIM_TEMP_DIR", (Root / "missing").c_str(), 1);
    EXPECT_FALSE(TProtocoll().AddProcessParameter(OleVariant("q"), OleVariant("r")));
}

TEST_F(ProtocolTest, FilesAreTheUsersOwnAndPlantedLinksAreReplacedNotFollowed) {
    const fs::path target = Root / "victim.txt";
    WriteFile(target, "precious");
    // Both names exist beforehand as links to the same file. Writing through either of them would
    // change that file's content, so its unchanged text shows that the links were replaced.
    fs::create_symlink(target, TempFile("[2026_03_07_09_05_04]_Request.XML"));
    fs::create_hard_link(target, TempFile("[2026_03_07_09_05_04]_Response.XML"));
    ASSERT_TRUE(TProtocoll().AddProcessParameter(OleVariant("q"), OleVariant("r")));
    EXPECT_EQ(ReadFile(target), "precious");
    for (const char* name : {"[2026_03_07_09_05_04]_Request.XML", "[2026_03_07_09_05_04]_Response.XML"}) {
        SCOPED_TRACE(name);
        const fs::path file = TempFile(name);
        // symlink_status looks at the name itself; plain status would follow a link and report its
        // target as a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    }
    EXPECT_EQ(ReadFile(TempFile("[2026_03_07_09_05_04]_Request.XML")), Utf16LE(u"q"));
    EXPECT_EQ(TempFiles().size(), 2u) << "no temporary file is left beside them";
}

// The fallback is reached only when neither NIM_TEMP_DIR nor TMPDIR is set, so both are removed.
// TMPDIR is copied into a string first because the pointer from getenv may not survive changes to
// the environment.
TEST_F(ProtocolTest, WithoutANamedTemporaryFolderTheUsersOwnIsTaken) {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::string savedTmpdir = tmpdir ? tmpdir : "";
    unsetenv("NIM_TEMP_DIR");
    unsetenv("TMPDIR");
    setenv("NIM_LOCAL_APPDATA_DIR", (Root / "local").c_str(), 1);
    const std::string folder = GetTempDirectory();
    ASSERT_TRUE(TProtocoll().AddProcessParameter(OleVariant("q"), OleVariant("r")));
    unsetenv("NIM_LOCAL_APPDATA_DIR");
    if (tmpdir) setenv("TMPDIR", savedTmpdir.c_str(), 1);
    EXPECT_EQ(folder, (Root / "local" / "Temp").string() + "/");
    // The folder is open to its owner alone, so other users can't list or read the logged
    // requests.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(folder + "[2026_03_07_09_05_04]_Request.XML"));
}

TEST(ServerUtils, FileVersionTexts) {
    struct Case {
        uint32_t MS, LS, Flags;
        const char* Text;
    };
    // Each 32-bit value holds two parts, high word first: 0x0CE40003 gives 3300 and 3, 0x07E902D3
    // gives 2025 and 723. Flag texts follow in a fixed order, and flags without a text leave the
    // version unchanged.
    const Case cases[] = {
        {0x0003001E, 0x0000000C, 0x00, "3.30.0.12"},
        {0x0003001E, 0x0000000C, 0x03, "3.30.0.12 debug beta"},
        {0x0CE40003, 0x07E902D3, 0x28, "3300.3.2025.723 private special"},
        {0xFFFFFFFF, 0xFFFFFFFF, 0x3F, "65535.65535.65535.65535 debug beta private special"},
        {0, 0, 0x14, "0.0.0.0"},  // patched and info-inferred carry no text
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFileVersion(c.MS, c.LS, c.Flags), c.Text);
}

// Files without version information, a missing file and an empty name all give the same text,
// NoVersionInfo, so callers need no separate error path.
TEST(ServerUtils, VersionOfFilesWithAndWithoutVersionResource) {
    EXPECT_EQ(GetFileVersionText(NIM_EXAMPLE_PLUGIN), "3300.3.2025.723");
    EXPECT_EQ(GetFileVersionText(GetOwnModuleFileName()), "3.30.0.12 debug beta");
    EXPECT_EQ(GetFileVersionText(NIM_EXAMPLE_PLUGIN_NO_EXPORTS), "NoVersionInfo");
    EXPECT_EQ(GetFileVersionText(std::string(NIM_FIXTURES_DIR) + "/server/requests/positionen.xml"), "NoVersionInfo");
    EXPECT_EQ(GetFileVersionText("/nonexistent/file.dll"), "NoVersionInfo");
    EXPECT_EQ(GetFileVersionText(""), "NoVersionInfo");
}

// The folder comes back with exactly one trailing slash whether or not the variable has one. The
// first check depends on the test program being called test_server.
TEST(ServerUtils, OwnFileAndTempFolder) {
    EXPECT_EQ(fs::path(GetOwnModuleFileName()).filename(), "test_server");
    setenv("NIM_TEMP_DIR", "/some/temp/", 1);
    EXPECT_EQ(GetTempDirectory(), "/some/temp/");
    setenv("NIM_TEMP_DIR", "/some/temp", 1);
    EXPECT_EQ(GetTempDirectory(), "/some/temp/");
    unsetenv("NIM_TEMP_DIR");
}
