// The maintenance tool's check, rebuild and dump on a data folder whose files are damaged, run as a
// user runs them: they never keep fewer rows than the data file holds readable records, rebuild a
// lost or damaged key file from the data file, report a record they cannot read with a status that
// is not 0, keep the old data file beside a rebuilt one that lacks any of it, and write Rebuild.log
// in the folder.

#include "host/HostTestEnvironment.h"
#include "support/OlderFormat.h"

#include "config/c_MachineConfig.h"
#include "config/c_SystemInfo.h"
#include "dbaccess/IStdDBProvider.h"
#include "dbaccess/std_db.h"
#include "dbkernel/DataFileFormat.h"
#include "dbkernel/DbKernel.h"
#include "dbkernel/KeyFileFormat.h"
#include "foundation/YGlobals.h"
#include "host/TableClasses.h"
#include "host/TemplateDatabases.h"
#include "tables/HostChoices.h"
#include "tables/boq/tb_Texte.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kExample = std::string(NIM_BINARY_DIR) + "/examples/nimdata/nimdata_example";
constexpr int kRows = 40;

class MaintenanceOnDamage : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        UseDataEnvironment();
        StartLibrary();
        CreateTemplateDatabases();
        SystemInfo()->MachineConfig()->SetObjektDirectory(Project);
    }
    // kRows short-text lines of owners 1..kRows, in the project's texts database.
    void WriteTexts() {
        TStdTBPtr table(TTbTexte::Create(gDbTexte));
        for (int32_t id = 1; id <= kRows; ++id) {
            t_Texte t;
            table->InitRec(&t);
            t.IdBezug = id;
            t.KzBezug = 'K';
            t.IdLang = 1;
            t.Zeile = 1;
            t.Text = "Zeile " + std::to_string(id);
            ASSERT_FALSE(table->UpDateRec(&t, static_cast<char>('1' | 0x80), "").empty());
            ASSERT_EQ(table->GetLastError(), 0);
        }
        GetAppContext()->CloseYDataBases(Project, false);
    }
    // The rows of the texts table, walked by index '1'.
    int CountTexts() {
        TStdTBPtr table(TTbTexte::Create(gDbTexte));
        t_Texte t;
        table->InitRec(&t);
        std::string filter;
        int count = 0;
        for (std::string key = table->GetFirstKey(&t, '1', '1', filter, true); !key.empty();
             key = table->GetNextKey(&t, '1', '1', filter, true))
            ++count;
        GetAppContext()->CloseYDataBases(Project, false);
        return count;
    }
    struct TRun {
        int Status;
        std::string Out;
    };
    TRun Tool(const std::string& args) {
        const std::string out = Root + "/tool.out";
        const std::string command = "'" + kExample + "' " + args + " > '" + out + "' 2>&1";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out)};
    }
    std::string TextsFile(const char* part) { return Project + "DB_Texte.YC" + part; }
};

// The position of the `n`-th block (from 0) of a data file, read from the block lengths.
int64_t BlockPosition(const std::string& dataFile, int n) {
    std::ifstream in(dataFile, std::ios::binary);
    int64_t pos = datafile::kHeaderSize;
    for (int i = 0; i < n; ++i) {
        int32_t length = 0;
        in.seekg(pos);
        in.read(reinterpret_cast<char*>(&length), sizeof length);
        pos += length < 0 ? -int64_t{length} : length;
    }
    return pos;
}

void Overwrite(const std::string& file, int64_t pos, const std::string& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(pos);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The ASCII text of a UTF-16LE log.
std::string Utf16Ascii(const std::string& bytes) {
    std::string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (bytes[i + 1] == 0) text += bytes[i];
    return text;
}

// What a check or rebuild does to a database with a damaged file. Neither garbles a row: a check
// converts only by a header it reads and leaves the files of a database it cannot check as they
// are; a rebuild takes over every readable record. A run that leaves records or bytes out keeps the
// old data file beside the new one and says so, with a status that is not 0; one that answers
// failure without new files leaves the old ones as they were. The result line says what the run
// did, Rebuild.log holds the same, and later runs in new processes neither lose rows nor call the
// database healthy while records an earlier run left out lie beside it. A rebuild of a database of
// an older version leaves its conversion to the check after it.
TEST_F(MaintenanceOnDamage, CheckAndRebuildSayWhatTheyDidAndKeepWhatTheyLeaveOut) {
    constexpr int kUnchanged = -1;
    struct Outcome {
        bool ok;           // status 0
        int rows;          // text rows a new process reads afterwards; kUnchanged: both files stay
        bool keeps;        // the old data file stays as DB_Texte.YC0.old-1, byte for byte
        const char* says;  // on the database's result line
        const char* logs;  // in Rebuild.log
        const char* later = "DB_Texte.YC: version 812, current\n";  // what a later check says when healthy
    };
    struct Damage {
        const char* what;
        void (*apply)(const std::string& data, const std::string& keys);
        Outcome check, rebuild;
    };
    // Block 0 is the database's info row at position 80, blocks 1..kRows the texts.
    const Damage damages[] = {
        // No damage, a database of an older version: the rebuild takes the rows over as they stand
        // and leaves the version in the header, so that the check after it converts them.
        {"data version 808 in the header",
         [](const std::string& data, const std::string&) {
             const int32_t version = 808;
             Overwrite(data, datafile::kVersionOffset, std::string(reinterpret_cast<const char*>(&version), sizeof version));
         },
         {true, kRows, false, "DB_Texte.YC: version 808, converted\n", ""},
         {true, kRows, false, "DB_Texte.YC: rebuilt\n", "DB: DB_Texte.YC0", "DB_Texte.YC: version 808, converted\n"}},
        {"key file deleted", [](const std::string&, const std::string& keys) { fs::remove(keys); },
         {true, kRows, false, "DB_Texte.YC: version 812; the key file was missing and is rebuilt from the data file",
          "the key file was missing and is rebuilt from the data file"},
         {true, kRows, false, "DB_Texte.YC: rebuilt; the key file was missing and is rebuilt from the data file\n",
          "DB: DB_Texte.YC0"}},
        {"key-file header zeroed",
         [](const std::string&, const std::string& keys) { Overwrite(keys, 0, std::string(KeyFile3::kHeaderEnd, '\0')); },
         {true, kRows, false, "DB_Texte.YC: version 812; the key file could not be read and is rebuilt from the data file",
          "the key file could not be read and is rebuilt from the data file"},
         {true, kRows, false, "DB_Texte.YC: rebuilt; the key file could not be read and is rebuilt from the data file\n",
          "DB: DB_Texte.YC0"}},
        {"signature byte changed", [](const std::string& data, const std::string&) { Overwrite(data, 0, "X"); },
         {false, kUnchanged, false,
          "DB_Texte.YC: failed: Datendatei enth\xC3\xA4lt keinen Copyrightvermerk (the data file holds no copyright "
          "notice); the header of the data file cannot be read: at position 0 it holds \"XZI \\xA9 2018 NIM Jex "
          "Datenbank\\x1A\", no signature of a data file",
          "at position 0 it holds \"XZI \\xA9 2018 NIM Jex Datenbank\\x1A\""},
         {true, kRows, false,
          "DB_Texte.YC: rebuilt; the header of the data file cannot be read: at position 0 it holds \"XZI",
          "the header is written anew"}},
        {"data-file header zeroed",
         [](const std::string& data, const std::string&) { Overwrite(data, 0, std::string(datafile::kHeaderSize, '\0')); },
         {false, kUnchanged, false, "at position 0 it holds 40 zero bytes, no signature of a data file",
          "at position 0 it holds 40 zero bytes"},
         {true, kRows, false, "DB_Texte.YC: rebuilt; the header of the data file cannot be read",
          "the header is written anew"}},
        {"a record header overwritten",
         [](const std::string& data, const std::string&) { Overwrite(data, BlockPosition(data, 20), "XXXXXXXX"); },
         {false, kUnchanged, false, "Cannot read record at position ", "1 records could not be read"},
         {false, kRows - 1, true, "DB_Texte.YC: rebuilt; 1 record at position ", "could not be read and is left out"}},
        {"data file cut short",
         [](const std::string& data, const std::string&) { fs::resize_file(data, fs::file_size(data) - 20); },
         {false, kUnchanged, false, "Cannot read record at position ", "1 records could not be read"},
         {false, kRows - 1, true, "DB_Texte.YC: rebuilt; 1 record at position ", "could not be read and is left out"}},
        {"data file cut inside its header", [](const std::string& data, const std::string&) { fs::resize_file(data, 40); },
         {false, kUnchanged, false, "the file ends at position 40, inside its header of 80 bytes; the files stay as they are",
          "the file ends at position 40"},
         {false, kUnchanged, false,
          "DB_Texte.YC: not rebuilt; the header of the data file cannot be read: the file ends at position 40",
          "no record lies behind it to rebuild from"}},
        {"data file cut inside its first record",
         [](const std::string& data, const std::string&) { fs::resize_file(data, datafile::kHeaderSize + 20); },
         {false, kUnchanged, false, "Cannot read record at position 80", "1 records could not be read"},
         {false, 0, true, "DB_Texte.YC: rebuilt; 41 records at positions 80, ", "are left out"}},
        {"data file of zero length", [](const std::string& data, const std::string&) { fs::resize_file(data, 0); },
         {false, kUnchanged, false, "the file ends at position 0, inside its header of 80 bytes", "the file ends at position 0"},
         {false, kUnchanged, false, "DB_Texte.YC: not rebuilt; the header of the data file cannot be read",
          "the files stay as they are"}},
    };
    const std::string kept = "DB_Texte.YC0.old-1";
    for (const Damage& damage : damages) {
        for (const char* op : {"check", "rebuild"}) {
            const Outcome& expect = std::string(op) == "check" ? damage.check : damage.rebuild;
            SCOPED_TRACE(std::string(op) + ", " + damage.what);
            fs::remove_all(Project);
            fs::create_directories(Project);
            WriteTexts();
            ASSERT_EQ(CountTexts(), kRows);
            damage.apply(TextsFile("0"), TextsFile("1"));
            const std::string data = ReadFile(TextsFile("0"));
            const bool hadKeys = fs::exists(TextsFile("1"));
            const std::string keys = ReadFile(TextsFile("1"));

            const TRun run = Tool(std::string(op) + " '" + Project + "'");
            EXPECT_EQ(run.Status == 0, expect.ok) << run.Out;
            EXPECT_NE(run.Out.find(expect.says), std::string::npos) << expect.says << " in\n" << run.Out;
            EXPECT_EQ(run.Out.find("version -1"), std::string::npos) << run.Out;
            // A rebuild never answers that the database must be rebuilt.
            if (std::string(op) == "rebuild") {
                EXPECT_EQ(run.Out.find("must be rebuilt"), std::string::npos) << run.Out;
            }
            const std::string log = Utf16Ascii(ReadFile(Project + "Rebuild.log"));
            EXPECT_NE(log.find(expect.logs), std::string::npos) << expect.logs << " in\n" << log;
            EXPECT_FALSE(fs::exists(Project + "DB_TEMP.YC0"));
            EXPECT_FALSE(fs::exists(TextsFile("1") + ".unreadable"));

            // The old data file beside the new one, byte for byte, named on the result line and in
            // the log.
            EXPECT_EQ(fs::exists(Project + kept), expect.keeps);
            if (expect.keeps) {
                EXPECT_EQ(ReadFile(Project + kept), data);
                const std::string keptAs = "; the old data file is kept as " + kept + "\n";
                EXPECT_NE(run.Out.find(keptAs), std::string::npos) << run.Out;
                EXPECT_NE(log.find("the old data file is kept as " + kept), std::string::npos) << log;
            }
            if (expect.rows == kUnchanged) {
                EXPECT_EQ(ReadFile(TextsFile("0")), data);
                EXPECT_EQ(fs::exists(TextsFile("1")), hadKeys);
                EXPECT_EQ(ReadFile(TextsFile("1")), keys);
            } else {
                EXPECT_EQ(CountTexts(), expect.rows);
                const TRun dump = Tool("dump '" + Project + "' C I");
                EXPECT_EQ(dump.Status, 0) << dump.Out;
                EXPECT_NE(dump.Out.find("  " + std::to_string(expect.rows) + " rows\n"), std::string::npos) << dump.Out;
            }

            // A later check: healthy only where the run left nothing out and no damage stands.
            const bool healthy = expect.rows != kUnchanged ? !expect.keeps : damage.check.ok;
            const TRun later = Tool("check '" + Project + "'");
            EXPECT_EQ(later.Status == 0, healthy) << later.Out;
            if (expect.keeps) {
                EXPECT_NE(later.Out.find("records that an earlier run left out are in the old data file " + kept),
                          std::string::npos)
                    << later.Out;
            }
            if (healthy) {
                EXPECT_NE(later.Out.find(expect.later), std::string::npos) << later.Out;
            }
        }
    }
}

// A texts database of the older format 4343 (records with the 5-byte core header) whose key file is
// gone, opened as a program opens it: the open copies none of its records into the current format,
// where no row could be found, but ends as for a database it can neither open nor rebuild and
// leaves the data file as it was. The rebuild refuses it; the check rebuilds the key file while it
// converts every row, which new processes then read.
TEST_F(MaintenanceOnDamage, AnOlderFormatWithoutItsKeyFileIsLeftToTheCheck) {
    WriteTexts();
    testsupport::RewriteInOlderFormat(TextsFile("0"), 808);
    fs::remove(TextsFile("1"));
    const std::string data = ReadFile(TextsFile("0"));
    const auto unchanged = [&] {
        EXPECT_EQ(ReadFile(TextsFile("0")), data);
        EXPECT_FALSE(fs::exists(TextsFile("1")));
        EXPECT_FALSE(fs::exists(Project + "DB_TEMP.YC0"));
        EXPECT_FALSE(fs::exists(Project + "DB_Texte.YC0.old-1"));
    };

    const TRun opened = Tool("dump '" + Project + "' C I");
    EXPECT_NE(opened.Status, 0) << opened.Out;
    unchanged();

    const TRun rebuilt = Tool("rebuild '" + Project + "'");
    EXPECT_NE(rebuilt.Status, 0) << rebuilt.Out;
    EXPECT_NE(rebuilt.Out.find("DB_Texte.YC: not rebuilt; the data file is of the older format 4343, whose records a "
                               "rebuild does not convert: a check converts them"),
              std::string::npos)
        << rebuilt.Out;
    unchanged();

    const TRun checked = Tool("check '" + Project + "'");
    EXPECT_EQ(checked.Status, 0) << checked.Out;
    EXPECT_NE(checked.Out.find("DB_Texte.YC: version 808, converted; the key file was missing and is rebuilt from the "
                               "data file\n"),
              std::string::npos)
        << checked.Out;
    EXPECT_EQ(CountTexts(), kRows);
    const TRun dump = Tool("dump '" + Project + "' C I");
    EXPECT_EQ(dump.Status, 0) << dump.Out;
    EXPECT_NE(dump.Out.find("  " + std::to_string(kRows) + " rows\n"), std::string::npos) << dump.Out;
    for (int id = 1; id <= kRows; ++id)
        EXPECT_NE(dump.Out.find("\tZeile " + std::to_string(id) + "\n"), std::string::npos) << id << " in\n" << dump.Out;
}

// 512 bytes overwritten in the middle of the texts: the dump prints every row whose record lies
// outside the damage, reports the records it cannot read with their count, and answers not 0.
TEST_F(MaintenanceOnDamage, DumpPrintsEveryReadableRowAndReportsWhatItCannotRead) {
    constexpr int64_t kDamage = 512;
    WriteTexts();
    ASSERT_EQ(CountTexts(), kRows);
    const std::string data = TextsFile("0");
    // Block n (1..kRows) holds the text of owner n; the damage starts at block kRows / 2.
    std::vector<int64_t> block;
    for (int n = 0; n <= kRows + 1; ++n) block.push_back(BlockPosition(data, n));
    const int64_t from = block[kRows / 2];
    Overwrite(data, from, std::string(kDamage, 'Z'));
    std::vector<int> intact;
    for (int id = 1; id <= kRows; ++id)
        if (block[id + 1] <= from || block[id] >= from + kDamage) intact.push_back(id);
    const int damaged = kRows - static_cast<int>(intact.size());
    ASSERT_GT(damaged, 1);
    ASSERT_GT(intact.size(), static_cast<size_t>(kRows / 2));

    const TRun run = Tool("dump '" + Project + "' C I");
    EXPECT_NE(run.Status, 0) << run.Out;
    for (int id : intact)
        EXPECT_NE(run.Out.find("\tZeile " + std::to_string(id) + "\n"), std::string::npos) << id << " in\n" << run.Out;
    EXPECT_NE(run.Out.find("  " + std::to_string(intact.size()) + " rows\n"), std::string::npos) << run.Out;
    EXPECT_NE(run.Out.find("Cannot read record at position " + std::to_string(from)),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("  " + std::to_string(damaged) + " records could not be read\n"), std::string::npos) << run.Out;
}

}  // namespace
