// The branding-record loader over resource libraries built here: a PE file with a version, the
// enciphered record and bitmaps, with the cipher key set in the installation's setting.

#include "dbaccess/c_OemRecordHandlerImpl.h"

#include "foundation/AesEnvelope.h"
#include "foundation/CRCLib.h"
#include "foundation/YGlobals.h"
#include "platform/command_line.h"
#include "platform/named_mutex.h"
#include "platform/resource_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Two different keys, so that a record enciphered under the first can be read back under the
// second to show the failure.
constexpr const char* kTestKey = "00112233445566778899aabbccddeeff";
constexpr const char* kOtherKey = "ffeeddccbbaa99887766554433221100";

// The branding record as fields by line, as the host keeps them; short strings of the record cut at
// 255 like the host's do.
class TestOemRecord : public INimOemRecord {
public:
    // The raw-memory side of the interface is inert; the tests look at the maps and strings that
    // the setters below fill.
    void* GetRecordPointer() override { return nullptr; }
    int32_t GetRecordSize() override { return 0; }
    bool IsEqual(const void*) override { return false; }
    bool IsEqual(const std::shared_ptr<INimRecord>&) override { return false; }
    bool Initialize() override { return true; }
    void Assign(const std::shared_ptr<INimRecord>&) override {}

    void SetLineField(int line, const std::string& value) override { Lines[line] = value; }
    // The count check keeps a read from inserting an empty entry, which would spoil the tests that
    // ask whether a line was stored at all.
    std::string GetLineField(int line) override { return Lines.count(line) ? Lines[line] : ""; }
    void SetLine10Stored(bool value) override { Line10Stored = value; }
    void SetModulName(const std::string& value) override { ModulName = value; }
    std::string GetModulName() override { return ModulName; }
    void SetProgramKind(uint8_t value) override { Kind = value; }
    void SetProductName(int index, const std::string& value) override { Products[index] = value; }
    std::string GetProductName(int index) override { return Products[index]; }
    void SetCurrentProductName(const std::string& value) override { CurrentProduct = value; }
    void SetMaker(const std::string& value) override { Maker = value; }
    void SetStartupPicture(const std::string& bitmap) override { Startup = bitmap; }
    bool HasLogoPicture() override { return OffersLogo; }
    void LoadLogoBitmap(const std::string& bitmap) override {
        // Throws before Logo is assigned, so a refused bitmap leaves Logo empty.
        if (bitmap.starts_with("broken")) throw Exception("not a bitmap");
        Logo = bitmap;
    }

    std::map<int, std::string> Lines;
    std::map<int, std::string> Products;
    std::string ModulName, CurrentProduct, Maker, Startup, Logo;
    bool Line10Stored = false, OffersLogo = true;
    // No test expects 255, so a kind that was never set shows up as a mismatch.
    uint8_t Kind = 255;
};

// Lines "L<n>" with the line of the product names and of the program.
std::vector<std::string> RecordLines(const std::string& program, size_t count = kOemRecordLineCount) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < count; ++i) {
        std::string line = std::to_string(i);
        line.insert(line.begin(), 'L');
        lines.push_back(line);
    }
    // Five product names, each closed by a semicolon, the last one included.
    lines[0] = "Prod A;Firma;Prod C;D;E;";
    // The guard keeps a short list from being written past its end.
    if (count > 32) lines[32] = program;
    return lines;
}

std::string Envelope(const std::string& plain) {
    std::string cipher = plain;
    // The cipher works on whole blocks of 16 bytes, so the text is padded with zeros: 20 bytes
    // become 32, while 32 stay 32.
    cipher.resize((plain.size() + 15) / 16 * 16, '\0');
    // Enciphers in place with the key that the setting holds at this moment, so the key file must
    // be written before a library is built.
    AesEncryptBuffer(cipher.data(), static_cast<int32_t>(cipher.size()));
    // Checksum and length are taken from the plain text, not from the padded buffer: for 20 bytes
    // of text the header says 20 although 32 bytes of cipher follow.
    const uint32_t crc = CalcCrc32(plain.data(), plain.size());
    const uint32_t length = static_cast<uint32_t>(plain.size());
    std::string header(kAesHeaderSize, '\0');
    // The header starts with the magic at offset 0, the checksum at 4 and the length at 8, both
    // numbers in the byte order of the machine.
    std::memcpy(header.data(), kAesMagic, 4);
    std::memcpy(header.data() + 4, &crc, 4);
    std::memcpy(header.data() + 8, &length, 4);
    return header + cipher;
}

// The tests fill this by position, so the order of the members matters. A major version of 3300
// opens; 3301 is used as the one that is refused.
struct Library {
    uint16_t major = 3300;
    std::optional<std::vector<std::string>> lines;  // the record; none: no record resource
    std::map<std::string, std::string> bitmaps;     // by resource name
};

std::string BuildLibrary(const Library& lib) {
    TResourceWriter writer;
    TVersionInfo version;
    version.FixedInfo = MakeFixedFileInfo({lib.major, 3, 2025, 723}, {lib.major, 3, 0, 0}, 0, VFT_DLL);
    writer.Add(TResourceId(16), TResourceId(1), 1031, BuildVersionInfo(version));
    if (lib.lines) {
        std::string text;
        // Each line gets its line end, the last one too, so the number of line ends equals the
        // number of lines.
        for (const std::string& line : *lib.lines) text += line + "\r\n";
        writer.Add(TResourceId(302), TResourceId(32001), kOemResourceLanguage, Envelope(text));
    }
    for (const auto& [name, bytes] : lib.bitmaps)
        writer.Add(TResourceId(300), TResourceId::FromText(name), kOemResourceLanguage, bytes);
    return BuildPeFile(writer);
}

class OemRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters inside the buffer it is given, so the pattern has to
        // be a writable string.
        std::string pattern = (fs::temp_directory_path() / "brax-XXXXXX").string();
        dir = mkdtemp(pattern.data());
        brax = dir + "/" + kBraxFileName;
        // Both variables point to the temporary folder, where SetKey writes the key file, so the
        // tests use this key and not one of a real installation.
        setenv("NIM_WINDOWS_DIR", dir.c_str(), 1);
        setenv("NIM_RUNTIME_DIR", dir.c_str(), 1);
        SetKey(kTestKey);
        SetCommandLine({"program"});
    }
    void TearDown() override {
        // Load opens this process-wide mutex. Left open, it would make the next test that loads
        // the same program name see a second instance.
        InstanceMutex.Close();
        ResetCommandLine();
        unsetenv("NIM_WINDOWS_DIR");
        unsetenv("NIM_RUNTIME_DIR");
        fs::remove_all(dir);
    }
    void SetKey(const char* key) {
        // The stream is a temporary and closes at the end of the statement, so the key is on disk
        // before anything reads it. Binary mode keeps the line ends as written.
        std::ofstream(dir + "/" + kAesKeyFile, std::ios::binary) << "[Cipher]\r\nAesKey=" << key << "\r\n";
    }
    void Write(const std::string& bytes) { std::ofstream(brax, std::ios::binary) << bytes; }

    std::string dir, brax;
};

}  // namespace

TEST_F(OemRecordTest, RecordFillsTheFieldsAndTheProgramIdentity) {
    std::vector<std::string> lines = RecordLines("nimbra");  // names match ignoring case
    lines[12] = "www.example.org";
    lines[13] = "mail.www.example.org";
    lines[15] = "Path:=x";
    lines[19] = "  spaced  ";
    lines[20] = "";
    lines[1] = std::string(300, 'x');
    lines[24] = std::string(300, 'y');  // a text, not cut
    Write(BuildLibrary({3300, lines, {{"32006", "BMstartup"}, {"32004", "BMlogo"}, {"32005", "BMcalbry"}}}));

    TOemRecordHandler handler(brax);
    auto record = std::make_shared<TestOemRecord>();
    ASSERT_TRUE(handler.Load(record));

    EXPECT_EQ(record->ModulName, "nimbra");
    EXPECT_EQ(record->Kind, 1);
    EXPECT_EQ(ProgramKind, 1);
    EXPECT_EQ(ProgramModulName, "Nimbra");
    EXPECT_TRUE(InstanceMutex.IsOpen());
    EXPECT_FALSE(InstanceExists);
    EXPECT_EQ(InstanceCount, 1);
    EXPECT_NE(ShowMessageId, 0);

    // The record counts the product names from 1, so name i is element i - 1 here.
    const std::vector<std::string> products = {"Prod A", "Firma", "Prod C", "D", "E"};
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(record->Products[i], products[static_cast<size_t>(i - 1)]);
    EXPECT_EQ(OemProductName1, "Prod A");
    // The second global product name is the third entry of the line, not the second.
    EXPECT_EQ(OemProductName2, "Prod C");
    EXPECT_EQ(record->CurrentProduct, "Prod A");
    EXPECT_EQ(record->Maker, "BRENMARK");

    EXPECT_EQ(record->Lines[12], "example.org");
    EXPECT_EQ(record->Lines[13], "mail.www.example.org");
    // Asks with count, since indexing the map would create the very entry that must be missing.
    EXPECT_FALSE(record->Lines.count(15));
    EXPECT_EQ(record->Lines[19], "spaced");
    EXPECT_EQ(record->Lines[20], kOemDefaultIniName);
    EXPECT_EQ(record->Lines[1].size(), kOemShortStringLength);
    EXPECT_EQ(record->Lines[24].size(), 300u);
    EXPECT_EQ(record->Lines[31], "L31");
    EXPECT_EQ(record->Lines[42], "L42");
    for (int line : {0, 32, 40, 41}) EXPECT_FALSE(record->Lines.count(line)) << line;
    EXPECT_TRUE(record->Line10Stored);
    EXPECT_EQ(record->Startup, "BMstartup");
    EXPECT_EQ(record->Logo, "BMlogo");

    TStrings plain;
    ASSERT_TRUE(handler.LoadAsStrings(&plain));
    // The plain lines come back untouched: nothing trimmed, cut, defaulted or left out, unlike the
    // fields of the record.
    EXPECT_EQ(plain, lines);
}

TEST_F(OemRecordTest, ProgramKindChoosesLogoAndProductName) {
    struct Case {
        std::string program;
        uint8_t kind;
        std::string modul, logo, product;
    };
    // Only "Calbry" takes the third product name and bitmap 32005; kinds 15 and 16 share 32007,
    // and the others use 32004. An unknown program name falls back to kind 7 and "NimbraC".
    const Case cases[] = {
        {"Calbry", 3, "Calbry", "BMcalbry", "Prod C"},
        {"Feldoran", 15, "Feldoran", "BMfeld", "Prod A"},
        {"SolmaBrowser", 16, "SolmaBrowser", "BMfeld", "Prod A"},
        {"Kestor", 2, "Kestor", "BMlogo", "Prod A"},
        {"Unbekannt", 7, "NimbraC", "BMlogo", "Prod A"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = RecordLines(c.program);
        // A line of blanks counts as empty after trimming, so the field gets the address of the
        // info service instead.
        lines[19] = " ";
        // All three logos are present in each case, so the kind alone decides. There is no 32006,
        // hence the empty startup picture.
        Write(BuildLibrary({3300, lines, {{"32004", "BMlogo"}, {"32005", "BMcalbry"}, {"32007", "BMfeld"}}}));
        TOemRecordHandler handler(brax);
        auto record = std::make_shared<TestOemRecord>();
        ASSERT_TRUE(handler.Load(record)) << c.program;
        EXPECT_EQ(record->Kind, c.kind) << c.program;
        EXPECT_EQ(ProgramModulName, c.modul);
        EXPECT_EQ(record->Logo, c.logo) << c.program;
        EXPECT_EQ(record->CurrentProduct, c.product) << c.program;
        EXPECT_TRUE(record->Startup.empty());
        EXPECT_EQ(record->Lines[19], InfoServiceUrl());
    }
}

TEST_F(OemRecordTest, ALogoThatDoesNotLoadOrHasNoPlaceIsLeftOut) {
    // The bitmap makes LoadLogoBitmap throw, yet Load must still succeed, only without a logo.
    Write(BuildLibrary({3300, RecordLines("Nimbra"), {{"32004", "broken"}}}));
    TOemRecordHandler handler(brax);
    auto record = std::make_shared<TestOemRecord>();
    EXPECT_TRUE(handler.Load(record));
    EXPECT_TRUE(record->Logo.empty());

    Write(BuildLibrary({3300, RecordLines("Nimbra"), {{"32004", "BMlogo"}}}));
    TOemRecordHandler second(brax);
    record = std::make_shared<TestOemRecord>();
    // The bitmap is good this time, but the record offers no place for it.
    record->OffersLogo = false;
    EXPECT_TRUE(second.Load(record));
    EXPECT_TRUE(record->Logo.empty());
}

TEST_F(OemRecordTest, DamagedLibrariesGiveTheirErrors) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string error;
        bool onLoad;  // raised by Load, not by opening
    };
    // A record has exactly 43 lines, so 42 and 44 test the limit from both sides. The first three
    // cases must fail in the constructor, the last three in Load.
    const Case cases[] = {
        {"not a PE file", "MZ but nothing else", "Cannot open file " + brax, false},
        {"empty file", "", "Cannot open file " + brax, false},
        {"other major version", BuildLibrary({3301, RecordLines("Nimbra"), {}}), "Invalid file version: " + brax,
         false},
        {"no record", BuildLibrary({3300, std::nullopt, {{"32004", "BMlogo"}}}), "Resource 32001 not found", true},
        {"42 lines", BuildLibrary({3300, RecordLines("Nimbra", 42), {}}), "List count out of bounds (42)", true},
        {"44 lines", BuildLibrary({3300, RecordLines("Nimbra", 44), {}}), "List count out of bounds (44)", true},
    };
    for (const Case& c : cases) {
        Write(c.bytes);
        // A marker value, so that any change of the global by a failed load is seen after the
        // catch.
        ProgramModulName = "before";
        try {
            TOemRecordHandler handler(brax);
            ASSERT_TRUE(c.onLoad) << c.what << ": opened";
            handler.Load(std::make_shared<TestOemRecord>());
            ADD_FAILURE() << c.what << ": loaded";
        } catch (const EBRAXException& e) {
            EXPECT_EQ(e.Message(), c.error) << c.what;
        }
        EXPECT_EQ(ProgramModulName, "before") << c.what;  // no global changed before the record counted
    }
}

TEST_F(OemRecordTest, RecordReadsOnlyWithTheKeyOfTheSetting) {
    Write(BuildLibrary({3300, RecordLines("Nimbra"), {}}));
    // The library was already enciphered under the key from SetUp; only the setting changes now.
    SetKey(kOtherKey);
    TOemRecordHandler handler(brax);
    TStrings lines;
    handler.LoadAsStrings(&lines);
    EXPECT_NE(lines, RecordLines("Nimbra"));  // the envelope stays as stored
    SetKey(kTestKey);
    // The same handler succeeds once the key is back, so the key is not fixed when the library is
    // opened. The list is also replaced, not appended to.
    handler.LoadAsStrings(&lines);
    EXPECT_EQ(lines, RecordLines("Nimbra"));
}

TEST_F(OemRecordTest, SecondInstanceAndTheSkipSwitch) {
    Write(BuildLibrary({3300, RecordLines("Nimbra"), {}}));
    // Holds the program's name for the whole test, within this same process, and so plays the
    // other running instance in each case.
    TNamedMutex first;  // another instance of the program
    bool existed = false;
    ASSERT_TRUE(first.Create("Nimbra", existed));

    struct Case {
        std::vector<std::string> args;
        bool exists;
        int count;
        bool showRegistered;
    };
    const Case cases[] = {
        {{"program"}, true, 2, true},
        {{"program", "-SkipInstanceCheck"}, false, 1, false},
        {{"program", "/SKIPINSTANCECHECK"}, false, 1, false},
        {{"program", "SkipInstanceCheck"}, true, 2, true},  // a switch needs its "-" or "/"
    };
    for (const Case& c : cases) {
        SetCommandLine(c.args);
        // This global is reset by hand before each case. ShowMessageId is not, so the second case
        // passes only if it returns to 0 after the first left it set.
        FamilyProgramRunning = false;
        TOemRecordHandler handler(brax);
        ASSERT_TRUE(handler.Load(std::make_shared<TestOemRecord>()));
        EXPECT_EQ(InstanceExists, c.exists) << c.args.back();
        EXPECT_EQ(InstanceCount, c.count) << c.args.back();
        EXPECT_EQ(ShowMessageId != 0, c.showRegistered) << c.args.back();
        EXPECT_EQ(FamilyProgramRunning, c.showRegistered) << c.args.back();
    }
}
