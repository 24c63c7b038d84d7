/*
 * Checks the resource reader on three kinds of input: the test executable itself, output of
 * TResourceWriter, and PE and ELF images put together byte by byte, so that a mistake shared by
 * reader and writer does not go unseen. The Put helpers build a resource directory, the HandMade
 * functions wrap it in a module, the fixture writes it to a temporary folder, and TResourceFile
 * opens it; some tests hand the directory over directly instead. Data addresses inside a directory
 * include its base address, so the same base has to be used for building and reading. The damage
 * tests change bytes at known offsets of a valid image and check that nothing outside the bytes is
 * returned.
 */
#include "platform/exception.h"
#include "platform/resource_writer.h"
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

// Stores low byte first and grows the string with zeros when the position lies past its end. The
// builders rely on this: header fields they never mention come out as zero.
void Put16(std::string& s, size_t at, uint16_t v) {
    if (s.size() < at + 2) s.resize(at + 2, '\0');
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}

void Put32(std::string& s, size_t at, uint32_t v) {
    Put16(s, at, static_cast<uint16_t>(v));
    // The low half goes first; 0x80000018 is stored as 18 00 00 80.
    Put16(s, at + 2, static_cast<uint16_t>(v >> 16));
}

void Put64(std::string& s, size_t at, uint64_t v) {
    Put32(s, at, static_cast<uint32_t>(v));
    Put32(s, at + 4, static_cast<uint32_t>(v >> 32));
}

void PutBytes(std::string& s, size_t at, std::string_view bytes) {
    if (s.size() < at + bytes.size()) s.resize(at + bytes.size(), '\0');
    // Replaces exactly as many bytes as it inserts, so nothing behind them moves.
    s.replace(at, bytes.size(), bytes);
}

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

std::string FixtureText(const char* name) {
    std::ifstream in(std::string(NIM_FIXTURES_DIR) + "/resources/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A resource directory written byte by byte: type 10, name "AB", language 1031, data "hello".
//   0 root (1 id entry)  24 type dir (1 named entry)  48 name dir (1 id entry)
//  72 data entry        88 name string "AB"          96 data
std::string HandMadeDirectory(uint32_t baseRva) {
    std::string d;
    // A directory header is 16 bytes, with the count of named entries at 12 and of numbered ones
    // at 14; 8-byte entries follow, named ones first.
    Put16(d, 14, 1);
    Put32(d, 16, 10);
    // The high bit marks an offset to a further directory; in an entry's first field it marks a
    // name string instead of a number. Offsets count from the start of the directory.
    Put32(d, 20, 0x80000000u | 24);
    Put16(d, 24 + 12, 1);
    Put32(d, 40, 0x80000000u | 88);
    Put32(d, 44, 0x80000000u | 48);
    Put16(d, 48 + 14, 1);
    Put32(d, 64, 1031);
    // No high bit, so this leads to the data entry at 72.
    Put32(d, 68, 72);
    // Unlike the other offsets this is an address in the loaded image, hence the added base. With
    // base 0x3030 the entry holds 0x3090, and the reader must take the base off again to arrive at
    // 96.
    Put32(d, 72, baseRva + 96);
    Put32(d, 76, 5);
    Put32(d, 80, 1252);
    // The name is stored as a count of 16-bit units followed by the units, without a terminator.
    Put16(d, 88, 2);
    Put16(d, 90, 'A');
    Put16(d, 92, 'B');
    PutBytes(d, 96, "hello");
    return d;
}

// A PE file written without the writer: a code section, then a data section at `rva` holding
// `content`; the resource data directory points `directoryOffset` bytes into it.
std::string HandMadePe(bool pe32, const std::string& content, uint32_t rva, uint32_t directoryOffset) {
    const size_t peOffset = 0x80;
    // The fixed part is 96 bytes in PE32 and 112 in PE32+; 16 data directories of 8 bytes follow,
    // giving 224 or 240.
    const uint16_t optionalSize = pe32 ? 96 + 16 * 8 : 112 + 16 * 8;
    // Past the 4-byte signature and the 20-byte file header, at 0x98. For PE32+ the section
    // headers then begin at 0x188, and two of 40 bytes end at 0x1D8, well before the content at
    // 0x400.
    const size_t optional = peOffset + 4 + 20;
    const size_t sections = optional + optionalSize;
    std::string f;
    PutBytes(f, 0, "MZ");
    Put32(f, 0x3C, peOffset);
    // The explicit length keeps the two zero bytes, which a plain literal would lose.
    PutBytes(f, peOffset, std::string("PE\0\0", 4));
    Put16(f, peOffset + 4, pe32 ? 0x14C : 0x8664);
    Put16(f, peOffset + 6, 2);
    Put16(f, peOffset + 20, optionalSize);
    Put16(f, optional, pe32 ? 0x10B : 0x20B);
    const size_t directories = optional + (pe32 ? 96 : 112);
    // The number of directories stands in the four bytes right before the first one.
    Put32(f, directories - 4, 16);
    // Index 2 is the resource directory. It is given as an address, so the reader has to find the
    // section that covers it and convert it to a file position.
    Put32(f, directories + 2 * 8, rva + directoryOffset);
    Put32(f, directories + 2 * 8 + 4, static_cast<uint32_t>(content.size() - directoryOffset));
    PutBytes(f, sections, ".text");
    Put32(f, sections + 8, 0x100);
    Put32(f, sections + 12, 0x1000);
    Put32(f, sections + 16, 0x200);
    Put32(f, sections + 20, 0x200);
    PutBytes(f, sections + 40, ".rdata");
    Put32(f, sections + 40 + 8, static_cast<uint32_t>(content.size()));
    Put32(f, sections + 40 + 12, rva);
    Put32(f, sections + 40 + 16, static_cast<uint32_t>(content.size()));
    Put32(f, sections + 40 + 20, 0x400);
    // Pads to the file position named in the second section header, so that the content lands
    // exactly there; the first section's 0x200 bytes are the zeros before it.
    f.resize(0x400, '\0');
    return f + content;
}

// An ELF file with a section string table and a section `name` holding `content`. With
// `extendedNumbering` the section count and string-table index are kept in section 0.
std::string HandMadeElf(bool is64, const std::string& content, std::string_view name = ".rsrc",
                        bool extendedNumbering = false) {
    const size_t headerSize = is64 ? 64 : 52, entrySize = is64 ? 64 : 40;
    // The first part is 11 bytes long: a zero, nine characters and another zero. The section names
    // therefore start at 1 and 11, the offsets given to section() below.
    const std::string names = std::string("\0.shstrtab\0", 11) + std::string(name) + '\0';
    const size_t namesOffset = headerSize, contentOffset = namesOffset + names.size();
    // Rounded up to a multiple of 8. A 64-bit file with ".rsrc" and the 101-byte directory has 64
    // + 17 + 101 = 182 bytes, so the table starts at 184.
    const size_t table = (contentOffset + content.size() + 7) / 8 * 8;
    std::string f(headerSize, '\0');
    PutBytes(f, 0, "\x7f" "ELF");
    // Class 2 is 64-bit and 1 is 32-bit; the next two bytes say little-endian and version 1.
    f[4] = is64 ? 2 : 1;
    f[5] = 1;
    f[6] = 1;
    auto section = [&](size_t index, uint32_t nameOffset, uint32_t type, uint64_t offset, uint64_t size,
                       uint32_t link) {
        const size_t at = table + index * entrySize;
        Put32(f, at, nameOffset);
        Put32(f, at + 4, type);
        if (is64) {
            Put64(f, at + 0x18, offset);
            Put64(f, at + 0x20, size);
            Put32(f, at + 0x28, link);
        } else {
            Put32(f, at + 0x10, static_cast<uint32_t>(offset));
            Put32(f, at + 0x14, static_cast<uint32_t>(size));
            Put32(f, at + 0x18, link);
        }
        // Only some fields are written, so the entry is filled up to its full size; otherwise the
        // last one would run past the end of the file.
        f.resize(std::max(f.size(), at + entrySize), '\0');
    };
    // Extended numbering puts 0 and 0xFFFF in the header; the true count, 3, is then the size
    // field of section 0 and the true index, 1, its link field.
    const uint16_t count = extendedNumbering ? 0 : 3, nameIndex = extendedNumbering ? 0xFFFF : 1;
    if (is64) {
        Put64(f, 0x28, table);
        Put16(f, 0x3A, static_cast<uint16_t>(entrySize));
        Put16(f, 0x3C, count);
        Put16(f, 0x3E, nameIndex);
    } else {
        Put32(f, 0x20, static_cast<uint32_t>(table));
        Put16(f, 0x2E, static_cast<uint16_t>(entrySize));
        Put16(f, 0x30, count);
        Put16(f, 0x32, nameIndex);
    }
    PutBytes(f, namesOffset, names);
    PutBytes(f, contentOffset, content);
    section(0, 0, 0, 0, extendedNumbering ? 3 : 0, extendedNumbering ? 1 : 0);
    section(1, 1, 3, namesOffset, names.size(), 0);
    section(2, 11, 1, contentOffset, content.size(), 0);
    return f;
}

// Resources of each kind the reader has to tell apart.
TResourceWriter SampleResources() {
    // Added deliberately unsorted, German before neutral and names among numbers, so that the
    // order read back shows the writer's sorting. The set also has data with a zero byte inside
    // and an entry with no data.
    TResourceWriter w;
    w.Add(TResourceId(300), TResourceId(32006), 1031, "picture, German");
    w.Add(TResourceId(300), TResourceId(32006), 0, "picture, neutral");
    w.Add(TResourceId(302), TResourceId(32001), 1031, std::string("record\0bytes", 12));
    w.Add(TResourceId::Named("TYPELIB"), TResourceId(1), 0, "library");
    w.Add(TResourceId(RT_RCDATA), TResourceId::Named("Brax"), 1033, "");
    // A string's block is id / 16 + 1: 5 goes to block 1, and 16 and 31 are the first and last
    // slots of block 2. The text of 31 needs two UTF-16 units, so its length in units differs from
    // its count of characters.
    w.AddStrings(1031, {{5, "fünf"}, {16, "sechzehn"}, {31, "\xF0\x9F\x98\x80"}});
    TVersionInfo version;
    version.FixedInfo = MakeFixedFileInfo({3300, 3, 2025, 723}, {3300, 3, 0, 0}, VS_FF_PRIVATEBUILD, VFT_DLL);
    version.StringTables.push_back({"040704b0", {{"FileDescription", "Ressourcen"}, {"FileVersion", "3300.3.2025.723"}}});
    version.Translations.push_back({1031, 1200});
    w.Add(TResourceId(RT_VERSION), TResourceId(1), 1031, BuildVersionInfo(version));
    return w;
}

class ResourceFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folder.
        FDir = fs::temp_directory_path() / ("nim_resources_" + std::to_string(::getpid()));
        fs::create_directories(FDir);
    }
    void TearDown() override { fs::remove_all(FDir); }

    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = (FDir / name).string();
        // Truncates, so a test can write one name again and again without leftovers of a longer
        // file.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        return path;
    }

    fs::path FDir;
};

std::string Describe(const TResourceEntry& e) {
    return e.Type.ToString() + "/" + e.Name.ToString() + "/" + std::to_string(e.Language);
}

}  // namespace

TEST(Resources, OwnExecutableCarriesWhatTheBuildEmbedded) {
    auto file = TResourceFile::Open(SelfPath());
    ASSERT_TRUE(file.has_value());

    auto info = ReadVersionInfo(*file);
    ASSERT_TRUE(info.has_value() && info->FixedInfo.has_value());
    EXPECT_EQ(info->FixedInfo->dwSignature, 0xFEEF04BDu);
    // The high word holds the first part of the version and the low word the second: 3.30 is 3 <<
    // 16 | 30. The next field holds 0 and 12 likewise.
    EXPECT_EQ(info->FixedInfo->dwFileVersionMS, (3u << 16) | 30u);
    EXPECT_EQ(info->FixedInfo->dwFileVersionLS, 12u);
    EXPECT_EQ(info->FixedInfo->dwFileFlags, VS_FF_DEBUG | VS_FF_PRERELEASE);
    EXPECT_EQ(info->FixedInfo->dwFileType, VFT_APP);
    // The table's key matches regardless of case; without a key, as below, the value is found as
    // well.
    ASSERT_NE(info->Value("FileDescription", "040704B0"), nullptr);
    EXPECT_EQ(*info->Value("FileDescription"), "Platform tests");
    EXPECT_EQ(*info->Value("FileVersion"), "3.30.0.12");
    EXPECT_EQ(*info->Value("CompanyName"), "Prüfstand");
    EXPECT_EQ(info->Value("CompanyName", "040904b0"), nullptr);
    ASSERT_EQ(info->Translations.size(), 1u);
    EXPECT_EQ(info->Translations[0].Language, 1031);
    EXPECT_EQ(info->Translations[0].CodePage, 1200);

    // Strings 1 and 15 share block 1, 16 starts block 2, 1101 is in block 69.
    EXPECT_EQ(file->LoadString(1, 1031), "Eins");
    EXPECT_EQ(file->LoadString(15, 1031), "Fünfzehn");
    EXPECT_EQ(file->LoadString(16, 1031), "Sechzehn");
    EXPECT_EQ(file->LoadString(1101, 1031), "Datei %s nicht gefunden");
    // Strings 2 and 17 fall in blocks that exist but have no text for them, whereas 1200 belongs
    // to block 76, which is not there. All three must come back as no string rather than as an
    // empty one.
    EXPECT_EQ(file->LoadString(2, 1031), std::nullopt);
    EXPECT_EQ(file->LoadString(17, 1031), std::nullopt);
    EXPECT_EQ(file->LoadString(1200, 1031), std::nullopt);

    const TResourceEntry* data = file->Find(TResourceId(RT_RCDATA), TResourceId::FromText("302"), 1031);
    // Asked for German, the lookup falls back to the entry stored as neutral.
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->Language, 0);
    EXPECT_EQ(file->Data(*data), FixtureText("strings.txt"));

    std::vector<std::string> order;
    for (const TResourceEntry& e : file->Entries()) order.push_back(Describe(e));
    EXPECT_EQ(order, (std::vector<std::string>{"6/1/1031", "6/2/1031", "6/69/1031", "10/302/0", "16/1/1031"}));
    EXPECT_EQ(ReadFixedFileInfo(SelfPath())->dwFileVersionMS, info->FixedInfo->dwFileVersionMS);
}

TEST_F(ResourceFiles, PeFileFromTheWriterReadsBack) {
    const std::string path = Write("sample.dll", BuildPeFile(SampleResources()));
    auto file = TResourceFile::Open(path);
    ASSERT_TRUE(file.has_value());

    std::vector<std::string> order;
    for (const TResourceEntry& e : file->Entries()) order.push_back(Describe(e));
    // Named types come before numbered ones, numbers ascend, and equal names are ordered by
    // language. The strings appear as blocks 1 and 2 of type 6, not one by one.
    EXPECT_EQ(order, (std::vector<std::string>{"TYPELIB/1/0", "6/1/1031", "6/2/1031", "10/Brax/1033", "16/1/1031",
                                               "300/32006/0", "300/32006/1031", "302/32001/1031"}));

    const TResourceEntry* record = file->FindExact(TResourceId(302), TResourceId(32001), 1031);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(file->Data(*record), std::string("record\0bytes", 12));
    EXPECT_EQ(file->LoadString(5, 1031), "fünf");
    // Stored only as German; a request for neutral still finds it.
    EXPECT_EQ(file->LoadString(16, 0), "sechzehn");
    EXPECT_EQ(file->LoadString(31, 1031), "\xF0\x9F\x98\x80");

    auto fixed = ReadFixedFileInfo(path);
    ASSERT_TRUE(fixed.has_value());
    EXPECT_EQ(fixed->dwFileVersionMS, (3300u << 16) | 3u);
    EXPECT_EQ(fixed->dwFileVersionLS, (2025u << 16) | 723u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0u);
    EXPECT_EQ(fixed->dwFileFlags, VS_FF_PRIVATEBUILD);
    EXPECT_EQ(fixed->dwFileType, VFT_DLL);
    EXPECT_EQ(*ReadVersionInfo(path)->Value("FileDescription"), "Ressourcen");
}

TEST_F(ResourceFiles, FindPrefersTheLanguageThenNeutralThenTheFirst) {
    // Both calls take 0x4000: the data entries hold addresses from that base, and a different one
    // on reading would shift or drop them all.
    TResourceFile file = TResourceFile::FromDirectoryBytes(SampleResources().Build(0x4000), 0x4000);
    struct Case {
        TResourceId Type, Name;
        uint16_t Language;
        const char* Found;  // nullptr: none
        const char* FoundExact;
    } cases[] = {
        {TResourceId(300), TResourceId(32006), 1031, "picture, German", "picture, German"},
        {TResourceId(300), TResourceId(32006), 1033, "picture, neutral", nullptr},
        {TResourceId(300), TResourceId::FromText("#32006"), 0, "picture, neutral", "picture, neutral"},
        {TResourceId(302), TResourceId(32001), 1033, "record", nullptr},
        {TResourceId::FromText("typelib"), TResourceId(1), 0, "library", "library"},
        {TResourceId(RT_RCDATA), TResourceId::Named("BRAX"), 1031, "", nullptr},
        {TResourceId(300), TResourceId(32007), 1031, nullptr, nullptr},
        {TResourceId(301), TResourceId(32006), 1031, nullptr, nullptr},
        {TResourceId::Named("300"), TResourceId(32006), 1031, nullptr, nullptr},
    };
    // Find tries the language asked for, then neutral, then the first there is: picture 32006 in
    // 1033 yields the neutral one, and record 32001, which has no neutral version, yields the
    // German one. FindExact makes no such step. A name "300" is not the number 300.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Type.ToString() + "/" + c.Name.ToString() + "/" + std::to_string(c.Language));
        const TResourceEntry* found = file.Find(c.Type, c.Name, c.Language);
        const TResourceEntry* exact = file.FindExact(c.Type, c.Name, c.Language);
        ASSERT_EQ(found != nullptr, c.Found != nullptr);
        if (found) {
            // Compares only the length of the expected text, because the record's data goes on
            // after a zero byte where the literal ends.
            EXPECT_EQ(file.Data(*found).substr(0, std::string_view(c.Found).size()), c.Found);
        }
        ASSERT_EQ(exact != nullptr, c.FoundExact != nullptr);
        if (exact) {
            EXPECT_EQ(file.Data(*exact), c.FoundExact);
        }
    }
}

// A text is a number only if it is all digits, with an optional leading #, and fits 16 bits: 65535
// is one, 65536 is a name. Anything else stays a name and is shown unchanged.
TEST(Resources, IdsFromText) {
    struct Case {
        const char* Text;
        bool IsNumber;
        uint16_t Number;
        const char* Shown;
    } cases[] = {
        {"302", true, 302, "302"},       {"#302", true, 302, "302"},     {"0", true, 0, "0"},
        {"65535", true, 65535, "65535"}, {"65536", false, 0, "65536"},   {"#", false, 0, "#"},
        {"", false, 0, ""},              {"+5", false, 0, "+5"},         {"30 2", false, 0, "30 2"},
        {"TYPELIB", false, 0, "TYPELIB"},
    };
    for (const Case& c : cases) {
        TResourceId id = TResourceId::FromText(c.Text);
        EXPECT_EQ(id.IsNumber(), c.IsNumber) << c.Text;
        if (c.IsNumber) {
            EXPECT_EQ(id.Number(), c.Number) << c.Text;
        }
        EXPECT_EQ(id.ToString(), c.Shown);
    }
}

TEST_F(ResourceFiles, HandMadePeAndElfFilesOfEachLayout) {
    // The directory lies inside a data section, 0x30 bytes from its start, as when merged.
    const uint32_t rva = 0x3000, at = 0x30;
    // The filler moves the directory off the section's start, so the base is 0x3030 and "hello"
    // has the address 0x3090. A reader that took the section's start for the directory's would
    // find only filler.
    const std::string content = std::string(at, 'x') + HandMadeDirectory(rva + at);
    // The ELF images use base 0: addresses count from the start of the section.
    const std::string plain = HandMadeDirectory(0);
    struct Case {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"pe32.dll", HandMadePe(true, content, rva, at)},
        {"pe32plus.dll", HandMadePe(false, content, rva, at)},
        {"elf64.so", HandMadeElf(true, plain)},
        {"elf32.so", HandMadeElf(false, plain)},
        {"elf64_extended.so", HandMadeElf(true, plain, ".rsrc", true)},
        {"elf32_extended.so", HandMadeElf(false, plain, ".rsrc", true)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto file = TResourceFile::Open(Write(c.Name, c.Bytes));
        ASSERT_TRUE(file.has_value());
        ASSERT_EQ(file->Entries().size(), 1u);
        const TResourceEntry& e = file->Entries()[0];
        EXPECT_EQ(Describe(e), "10/AB/1031");
        EXPECT_EQ(e.CodePage, 1252u);
        EXPECT_EQ(file->Data(e), "hello");
    }
    // The section name must match in full; a longer one that merely begins with ".rsrc" does not
    // count.
    EXPECT_FALSE(TResourceFile::Open(Write("other.so", HandMadeElf(true, plain, ".rsrc2"))).has_value());
}

TEST(Resources, VersionBlocksToleratePartsThatAreDamaged) {
    TVersionInfo info;
    info.FixedInfo = MakeFixedFileInfo({3, 30, 0, 12}, {3, 30, 0, 12}, VS_FF_DEBUG, VFT_APP);
    info.StringTables.push_back({"040704b0", {{"FileVersion", "3.30.0.12"}, {"Comments", ""}}});
    info.Translations.push_back({1031, 1200});
    const std::string good = BuildVersionInfo(info);
    ASSERT_EQ(ParseVersionInfo(good)->StringTables[0].Strings.size(), 2u);
    EXPECT_EQ(*ParseVersionInfo(good)->Value("Comments"), "");

    // The fixed information starts at 40: header 6, "VS_VERSION_INFO\0" 32, padding 2.
    std::string badSignature = good;
    Put32(badSignature, 40, 0xFEEF04BC);
    auto parsed = ParseVersionInfo(badSignature);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_FALSE(parsed->FixedInfo.has_value());
    EXPECT_EQ(*parsed->Value("FileVersion"), "3.30.0.12");

    std::string wrongKey = good;
    // The header is three 16-bit words, so 6 is the first letter of the root's key; a block with
    // another key is no version information at all.
    Put16(wrongKey, 6, 'W');
    EXPECT_FALSE(ParseVersionInfo(wrongKey).has_value());

    std::string tooLong = good;
    // The first word is the block's length. One byte more than there is makes the whole block
    // invalid.
    Put16(tooLong, 0, static_cast<uint16_t>(good.size() + 1));
    EXPECT_FALSE(ParseVersionInfo(tooLong).has_value());

    std::string shortValue = good;
    // The second word is the value's length. The fixed information needs 52 bytes, so 40 drops
    // that part alone.
    Put16(shortValue, 2, 40);  // less than the fixed information
    EXPECT_FALSE(ParseVersionInfo(shortValue)->FixedInfo.has_value());

    // A child claiming more than its parent holds ends the walk without reading past the block.
    std::string childTooLong = good;
    // The first child follows the fixed information at 40 + 52 = 92, and its first word is its
    // length. The parts read before it remain.
    Put16(childTooLong, 92, 0xFFF0);
    parsed = ParseVersionInfo(childTooLong);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_TRUE(parsed->FixedInfo.has_value());
    EXPECT_TRUE(parsed->StringTables.empty());

    for (size_t n = 0; n < good.size(); ++n) {
        auto cut = ParseVersionInfo(std::string_view(good).substr(0, n));
        EXPECT_FALSE(cut.has_value()) << n;  // the root's length no longer fits
    }
    EXPECT_FALSE(ParseVersionInfo("").has_value());
}

TEST_F(ResourceFiles, DamagedFilesReadAsNoResource) {
    const std::string plain = HandMadeDirectory(0);
    const std::string pe = HandMadePe(false, HandMadeDirectory(0x3000), 0x3000, 0);
    const std::string elf = HandMadeElf(true, plain);
    // Takes the bytes by value, so each case damages its own copy. It always writes four bytes, so
    // values for a 16-bit field also set the neighbouring one.
    auto patched = [](std::string bytes, size_t at, uint32_t value) {
        Put32(bytes, at, value);
        return bytes;
    };
    // These repeat the layout of the two builders: 240 is the PE32+ optional header, 17 the ELF
    // name table. A change in HandMadePe or HandMadeElf has to be made here too, or the patches
    // hit other fields.
    const size_t optional = 0x80 + 24, sections = optional + 240, elfTable = (64 + 17 + plain.size() + 7) / 8 * 8;
    // Some values keep a neighbour intact: at 0x3C, 0x00017FFF sets the section count and leaves
    // name index 1, while 0x00070003 leaves the count at 3 and sets index 7. Section 2 of the ELF
    // table is at elfTable + 128, two entries of 64 bytes on.
    struct Case {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "not a module at all"},
        {"pe header past the end", patched(pe, 0x3C, 0x7FFFFFF0)},
        {"pe without signature", patched(pe, 0x80, 0x12345678)},
        {"pe unknown magic", patched(pe, optional, 0x30B)},
        {"pe two data directories", patched(pe, optional + 108, 2)},
        {"pe optional header past the end", patched(pe, 0x80 + 20, 0xFFFF)},
        {"pe section count past the end", patched(pe, 0x80 + 6, 0xFFFF)},
        {"pe resource outside every section", patched(pe, optional + 112 + 16, 0x9000)},
        {"pe section data past the end", patched(pe, sections + 40 + 20, 0x7FFFFFF0)},
        {"pe section longer than the file", patched(patched(pe, sections + 40 + 16, 0x10000), sections + 40 + 8, 0)},
        {"pe truncated section", pe.substr(0, pe.size() - 8)},
        {"elf big-endian", patched(elf, 4, 0x00010202)},
        {"elf table past the end", patched(elf, 0x28, 0x7FFFFFF0)},
        {"elf section count past the end", patched(elf, 0x3C, 0x00017FFF)},
        {"elf string table index out of range", patched(elf, 0x3C, 0x00070003)},
        {"elf name offset past the string table", patched(elf, elfTable + 128, 0x7FFF)},
        {"elf section longer than the file", patched(elf, elfTable + 128 + 0x20, 0x10000)},
        {"elf truncated", elf.substr(0, 100)},
    };
    for (const Case& c : cases) {
        auto file = TResourceFile::Open(Write("damaged", c.Bytes));
        // Both a refused file and an opened one without entries are allowed; which of them occurs
        // is not fixed.
        EXPECT_TRUE(!file.has_value() || file->Entries().empty()) << c.Name;
    }
    EXPECT_FALSE(TResourceFile::Open((FDir / "missing.dll").string()).has_value());
    EXPECT_FALSE(TResourceFile::Open(FDir.string()).has_value());
    const std::string pipe = (FDir / "pipe").string();
    // Opening a pipe for reading normally waits for a writer, so a reader that opened it like a
    // plain file would hang the test here.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(TResourceFile::Open(pipe).has_value());  // returns at once, without a writer
    EXPECT_FALSE(ReadFixedFileInfo((FDir / "missing.dll").string()).has_value());
    // A file with resources but no version has no fixed file information.
    EXPECT_FALSE(ReadFixedFileInfo(Write("noversion.so", elf)).has_value());

    // Every cut of a valid file reads as a file with its resource, or without; never past the end.
    for (const std::string* whole : {&pe, &elf})
        for (size_t n = 0; n < whole->size(); n += 3) {
            auto file = TResourceFile::Open(Write("cut", whole->substr(0, n)));
            if (!file) continue;
            for (const TResourceEntry& e : file->Entries()) {
                // An entry may be missing from a cut file, but one that is listed must have its
                // data complete.
                EXPECT_EQ(file->Data(e), "hello") << n;
            }
        }
}

TEST(Resources, DamagedDirectoriesLeaveOutWhatDoesNotFit) {
    const std::string good = HandMadeDirectory(0);
    auto entries = [](std::string bytes) { return TResourceFile::FromDirectoryBytes(std::move(bytes)).Entries().size(); };
    // Each call starts from the intact directory, so every case has exactly one damaged field.
    auto patched = [&](size_t at, uint32_t value) {
        std::string bytes = good;
        Put32(bytes, at, value);
        return bytes;
    };
    ASSERT_EQ(entries(good), 1u);
    // Offsets follow the layout of HandMadeDirectory. At 12 the value 0xFFFF0000 leaves the named
    // count 0 and sets the numbered count to 65535; 0x10407 is language 1031 with a bit above the
    // 16 allowed. Both loops end because the third level must lead to data: the entry reached
    // there still has the directory bit and is left out.
    struct Case {
        const char* Name;
        std::string Bytes;
    } cases[] = {
        {"root entry count larger than fits", patched(12, 0xFFFF0000)},
        {"type directory past the end", patched(20, 0x80000000u | 0x10000)},
        {"name string past the end", patched(40, 0x80000000u | 0x7FFFFFF0)},
        {"name string longer than the bytes", patched(88, 0x0041FFFF)},
        {"data entry past the end", patched(68, 0x7FFFFFF0)},
        {"data past the end", patched(72, 0x7FFFFFF0)},
        {"data longer than the bytes", patched(76, 0xFFFFFFFF)},
        {"data below the base address", patched(72, 0)},
        {"id above 16 bits", patched(64, 0x10407)},
        {"language is a directory", patched(68, 0x80000000u | 72)},
        {"type points at data", patched(20, 24)},
        {"loop: type directory is the root", patched(20, 0x80000000u)},
        {"loop: name directory is itself", patched(44, 0x80000000u | 24)},
        {"root past the end", good.substr(0, 10)},
    };
    for (const Case& c : cases) {
        std::string bytes = c.Bytes;
        // Needs a base above the data's address: 0 less 1 would be a position before the first
        // byte, which must not wrap round to a huge one.
        const size_t count = c.Name == std::string("data below the base address")
                                 ? TResourceFile::FromDirectoryBytes(bytes, 1).Entries().size()
                                 : entries(bytes);
        EXPECT_EQ(count, 0u) << c.Name;
    }
    EXPECT_EQ(TResourceFile::FromDirectoryBytes(good, 0, 0x7FFFFFFF).Entries().size(), 0u);
}

// Language directories overlapping each other would multiply the entries read; the walk reads no
// more entries than the bytes could hold.
TEST(Resources, OverlappingDirectoriesCannotMultiplyTheWork) {
    // One value serves two purposes. As an entry's offset it points at the data entry at 65568; as
    // the last four bytes of a directory header it reads as 0x20 named and 1 numbered entries, 33
    // in all.
    const uint32_t names = 4000, target = 0x00010020;  // a data entry; as counts: 32 named + 1 numbered
    std::string d;
    Put16(d, 14, 1);
    Put32(d, 16, 10);
    Put32(d, 20, 0x80000000u | 24);
    Put16(d, 24 + 14, static_cast<uint16_t>(names));
    const uint32_t ladder = 24 + 16 + 8 * names;
    for (uint32_t k = 0; k < names; ++k) {
        Put32(d, 24 + 16 + 8 * k, k + 1);
        // Directories start only 8 bytes apart though each spans 16 + 33 * 8 = 280 bytes, so each
        // shares nearly all its cells with the next. Followed in full, 4000 of them would give
        // 132000 entries.
        Put32(d, 24 + 16 + 8 * k + 4, 0x80000000u | (ladder + 8 * k));
    }
    // The 40 extra cells give the last directory its whole span: it needs two cells for its header
    // and 33 for its entries.
    for (uint32_t cell = 0; cell < names + 40; ++cell) {
        Put32(d, ladder + 8 * cell, 0);
        Put32(d, ladder + 8 * cell + 4, target);
    }
    // The cells must end before the data entry, or writing it would overwrite some of them: they
    // stop at 64360.
    ASSERT_LT(d.size(), target);
    Put32(d, target, 0);  // data at offset 0, size 0
    Put32(d, target + 12, 0);
    const size_t size = d.size();
    TResourceFile file = TResourceFile::FromDirectoryBytes(std::move(d));
    EXPECT_GT(file.Entries().size(), 0u);
    // An entry takes 8 bytes, so the 65584 bytes could hold at most 8198, far below the 132000
    // claimed.
    EXPECT_LE(file.Entries().size(), size / 8);
}

TEST(Resources, RandomDamageNeverReadsOutsideTheBytes) {
    const std::string directory = SampleResources().Build(0);
    // A fixed seed makes every run damage the same bytes, so a failing round can be repeated.
    std::mt19937 random(20251214);
    for (int round = 0; round < 3000; ++round) {
        std::string bytes = directory;
        const int flips = 1 + static_cast<int>(random() % 8);
        for (int i = 0; i < flips; ++i) bytes[random() % bytes.size()] = static_cast<char>(random());
        TResourceFile file = TResourceFile::FromDirectoryBytes(bytes);
        for (const TResourceEntry& e : file.Entries()) {
            const std::string_view data = file.Data(e);
            ASSERT_EQ(data.size(), e.Size);
            // The result is ignored: damaged version data may parse or not, and only the reading
            // itself is exercised.
            if (e.Type == TResourceId(RT_VERSION)) ParseVersionInfo(data);
        }
        // 5, 16 and 31 lie in blocks the sample has, which may now be damaged; 1101 would be in
        // block 69, which it lacks.
        for (uint32_t id : {5u, 16u, 31u, 1101u}) file.LoadString(id, 1031);
    }
}

TEST(Resources, WriterRejectsWhatItCannotStore) {
    TResourceWriter w;
    w.Add(TResourceId(10), TResourceId::Named("a"), 0, "x");
    // Names differing only in case are the same resource, so a second one in the same language is
    // refused, while another language is a separate entry.
    EXPECT_THROW(w.Add(TResourceId(10), TResourceId::Named("A"), 0, "y"), Exception);
    EXPECT_NO_THROW(w.Add(TResourceId(10), TResourceId::Named("a"), 1031, "y"));
    // Block numbers have 16 bits. 0x100000 / 16 + 1 is 65537, too large; 0xFFFEF would be the last
    // id that fits, in block 65535.
    EXPECT_THROW(w.AddStrings(0, {{0x100000, "too high"}}), Exception);
    struct Case {
        const char* Text;
        std::optional<TFourPartVersion> Version;
    } cases[] = {
        {"3300.3.2025.723", TFourPartVersion{3300, 3, 2025, 723}},
        {"3.30", TFourPartVersion{3, 30, 0, 0}},
        {"1.2.3.4.5", std::nullopt},
        {"1..2", std::nullopt},
        {"65536", std::nullopt},
        {"1.-2", std::nullopt},
        {"", std::nullopt},
    };
    // One to four parts are accepted and absent ones become 0, so 3.30 is 3.30.0.0. An empty part,
    // a sign, a fifth part or a value above 65535 gives no version.
    for (const Case& c : cases) EXPECT_EQ(ParseFourPartVersion(c.Text), c.Version) << c.Text;
}
