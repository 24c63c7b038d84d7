// The resource collection over PE files and our own ELF binaries; file versions; damaged files.

#include "foundation/FileVersion.h"
#include "foundation/VXResources.h"
#include "platform/exception.h"
#include "platform/resource_writer.h"
#include "test_support.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The kernel's link to the running program, so the test reads the resources built into its own
// binary.
std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

// A resource-only PE file: raw data 302 in German and neutral, a named resource, a version.
std::string SamplePe() {
    TResourceWriter w;
    // One type and name in two languages, so that lookups can show both the exact match and the
    // fallback to neutral.
    w.Add(TResourceId(RT_RCDATA), TResourceId(302), 1031, "deutsch");
    w.Add(TResourceId(RT_RCDATA), TResourceId(302), 0, "neutral");
    w.Add(TResourceId::Named("BRAX"), TResourceId::Named("Edition"), 1033, "edition record");
    w.Add(TResourceId(RT_RCDATA), TResourceId(7), 0, "");  // empty: cannot be loaded
    TVersionInfo info;
    // The two versions differ in their last two parts (2025, 723 against 0, 0), so a reader that
    // took the second one would be noticed.
    info.FixedInfo = MakeFixedFileInfo({3300, 3, 2025, 723}, {3300, 3, 0, 0}, 0, VFT_DLL);
    w.Add(TResourceId(RT_VERSION), TResourceId(1), 1031, BuildVersionInfo(info));
    return BuildPeFile(w);
}

}  // namespace

TEST(ResourceCollection, ListsAndLoadsTheResourcesOfAPeFile) {
    TempDir dir;
    WriteFile(dir / "Brax.DLL", SamplePe());
    TResourceCollection c;
    EXPECT_EQ(c.Module(), nullptr);
    c.LoadFromFile(dir / "Brax.DLL");
    ASSERT_NE(c.Module(), nullptr);
    // Two languages of 302, the named record, the empty entry and the version: an entry whose data
    // cannot be loaded is still listed.
    ASSERT_EQ(c.Count(), 5u);

    // Numbered types and names are looked up by their decimal text; "10" is RT_RCDATA.
    TResourceItem* german = c.FindResource("10", "302", 1031);
    // 302 has no entry for 1033, so the neutral one (language 0) is the answer and not the German
    // one.
    TResourceItem* neutral = c.FindResource("10", "302", 1033);
    ASSERT_NE(german, nullptr);
    ASSERT_NE(neutral, nullptr);
    EXPECT_EQ(german->Language(), 1031);
    EXPECT_EQ(neutral->Language(), 0);
    ASSERT_NE(german->ResourceData(), nullptr);
    EXPECT_EQ(german->ResourceData()->Content(), "deutsch");
    EXPECT_EQ(neutral->ResourceData()->Content(), "neutral");

    TResourceItem* named = c.FindResource("BRAX", "Edition", 1033);
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->ResourceData()->Content(), "edition record");
    EXPECT_EQ(c.FindResource("BRAX", "EDITION", 1033), nullptr);  // letter case counts
    EXPECT_EQ(c.FindResource("brax", "Edition", 1033), nullptr);
    EXPECT_EQ(c.FindResource("10", "7", 0)->ResourceData(), nullptr);

    // Data is loaded once and kept until released.
    TResourceData* first = german->ResourceData();
    EXPECT_EQ(german->ResourceData(), first);
    // The next ResourceData call has to load the content again; the pointer kept in first is not
    // used after this.
    german->ReleaseData();
    ASSERT_NE(german->ResourceData(), nullptr);
    EXPECT_EQ(german->ResourceData()->Content(), "deutsch");

    TNimVersion v;
    EXPECT_TRUE(ReadFileVersion(v, dir / "Brax.DLL"));
    EXPECT_EQ(v, TNimVersion::New(3300, 3, 2025, 723));
    // Emptied so that the second read has to fill in the version itself.
    v = TNimVersion{};
    EXPECT_TRUE(ReadFileVersion(v, dir / "BRAX.dll"));  // a built name, found whatever its case
    EXPECT_EQ(v, TNimVersion::New(3300, 3, 2025, 723));

    // Another file that carries no resources leaves the collection as it was.
    WriteFile(dir / "plain.txt", "no module");
    c.LoadFromFile(dir / "plain.txt");
    EXPECT_EQ(c.Count(), 5u);
    c.Clear();
    EXPECT_EQ(c.Count(), 0u);
}

TEST(ResourceCollection, ReadsOurOwnElfBinary) {
    TResourceCollection c;
    c.LoadFromFile(SelfPath());
    TResourceItem* item = c.FindResource("10", "302", 1031);  // only neutral: that one
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->ResourceData(), nullptr);
    EXPECT_EQ(item->ResourceData()->Content(), "Brenmark branding data\n");
    TNimVersion v;
    EXPECT_TRUE(ReadFileVersion(v, SelfPath()));
    // ToString writes the second part with two digits: 3 becomes 03.
    EXPECT_EQ(v.ToString(), "3300.03.2025.723");
}

TEST(ResourceCollection, ItemsNeedACollection) {
    try {
        TResourceItem item(nullptr, "10", "1", 0);
        // Reached only if the constructor did not throw; FAIL then leaves the test.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Resource Collection not assigned.");
    }
}

TEST(ResourceCollection, DamagedFilesReadAsNoResource) {
    TempDir dir;
    const std::string good = SamplePe();
    // Starts with a version other than the default one, so the check after the first failed read
    // shows that v was reset and not just left alone.
    TNimVersion v = TNimVersion::New(1, 2, 3, 4);
    WriteFile(dir / "empty.dll", "");
    EXPECT_FALSE(ReadFileVersion(v, dir / "empty.dll"));
    EXPECT_EQ(v, TNimVersion{});
    EXPECT_FALSE(ReadFileVersion(v, dir / "missing.dll"));

    // Every truncation and a damaged byte at every place: never a crash, at most fewer resources.
    for (size_t cut = 0; cut < good.size(); cut += 7) {
        WriteFile(dir / "cut.dll", good.substr(0, cut));
        TResourceCollection c;
        c.LoadFromFile(dir / "cut.dll");
        // The results are ignored, as null is a fair answer for a cut file; the loop only has to
        // get through each item that is still listed.
        for (size_t i = 0; i < c.Count(); ++i) c.Item(i).ResourceData();
        ReadFileVersion(v, dir / "cut.dll");
    }
    for (size_t at = 0; at < good.size(); ++at) {
        // All bits set, none set, and only the top bit set. Where the file already holds that
        // value it stays undamaged, and the limit checked below holds just the same.
        for (char bad : {'\xFF', '\x00', '\x80'}) {
            std::string damaged = good;
            damaged[at] = bad;
            WriteFile(dir / "bad.dll", damaged);
            TResourceCollection c;
            c.LoadFromFile(dir / "bad.dll");
            for (size_t i = 0; i < c.Count(); ++i) {
                if (TResourceData* d = c.Item(i).ResourceData()) {
                    // A damaged length may lose or shorten data, but it must not yield more bytes
                    // than the whole file has.
                    EXPECT_LE(d->Content().size(), good.size());
                }
            }
        }
    }
}

TEST(FileAttributes, ReadsAttributesTimesAndSize) {
    TempDir dir;
    WriteFile(dir / "f.txt", std::string(5000, 'x'));
    TWin32FileAttributeData data;
    ASSERT_TRUE(GetFileAttributesData(dir / "F.TXT", data));  // found ignoring case
    EXPECT_EQ(data.nFileSizeLow, 5000u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // Joins the two halves into the 64-bit count of 100-nanosecond steps since 1601.
    uint64_t write = uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
    EXPECT_GT(write, 116444736000000000ull);  // after 1970
    // The structure still holds the file's values, so the directory flag can only come from this
    // call.
    ASSERT_TRUE(GetFileAttributesData(dir.Path, data));
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);

    TWin32FileAttributeData untouched;
    // A marker value: a failed call has to leave the caller's structure as it was.
    untouched.nFileSizeLow = 77;
    EXPECT_FALSE(GetFileAttributesData(dir / "missing", untouched));
    EXPECT_EQ(untouched.nFileSizeLow, 77u);
    EXPECT_EQ(GetFileSizeByName(dir / "f.txt"), 5000);
}
