// The maintenance tool's check, rebuild and dump on a data folder whose files are damaged, run as a
// user runs them: they never keep fewer rows than the data file holds readable records, rebuild a
// lost or damaged key file from the data file, report a record they cannot read with a status that
// is not 0, and the rebuild writes Rebuild.log in the folder.

#include "host/HostTestEnvironment.h"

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

TEST_F(MaintenanceOnDamage, CheckAndRebuildKeepEveryReadableRowAndReportWhatTheyCannotRead) {
    struct Damage {
        const char* what;
        void (*apply)(const std::string& data, const std::string& keys);
        int readable;  // text rows the data file still holds readable
    };
    // Block 0 is the database's info row, blocks 1..kRows the texts.
    const Damage damages[] = {
        {"key file deleted", [](const std::string&, const std::string& keys) { fs::remove(keys); }, kRows},
        {"key-file header zeroed",
         [](const std::string&, const std::string& keys) { Overwrite(keys, 0, std::string(KeyFile3::kHeaderEnd, '\0')); },
         kRows},
        {"data file cut short",
         [](const std::string& data, const std::string&) { fs::resize_file(data, fs::file_size(data) - 20); },
         kRows - 1},
        {"a record header overwritten",
         [](const std::string& data, const std::string&) { Overwrite(data, BlockPosition(data, 20), "XXXXXXXX"); },
         kRows - 1},
    };
    for (const Damage& damage : damages) {
        for (const char* op : {"check", "rebuild"}) {
            SCOPED_TRACE(std::string(op) + ", " + damage.what);
            fs::remove_all(Project);
            fs::create_directories(Project);
            WriteTexts();
            ASSERT_EQ(CountTexts(), kRows);
            damage.apply(TextsFile("0"), TextsFile("1"));
            const std::string data = ReadFile(TextsFile("0"));

            const TRun run = Tool(std::string(op) + " '" + Project + "'");
            // A check of a current database changes no data file; a rebuild keeps every readable row.
            if (std::string(op) == "check" && damage.readable < kRows) EXPECT_EQ(ReadFile(TextsFile("0")), data);
            else EXPECT_GE(CountTexts(), damage.readable) << run.Out;
            const std::string log = Utf16Ascii(ReadFile(Project + "Rebuild.log"));
            EXPECT_NE(log.find("DB: DB_Texte.YC0"), std::string::npos) << log;
            if (damage.readable == kRows) {
                EXPECT_EQ(run.Status, 0) << run.Out;
                continue;
            }
            // The record that cannot be read: a status that is not 0, its position and the count
            // on the console and in the log.
            EXPECT_NE(run.Status, 0) << run.Out;
            for (const std::string& text : {std::string("Cannot read record at position "),
                                            std::string("1 records could not be read")}) {
                EXPECT_NE(run.Out.find(text), std::string::npos) << text << " in\n" << run.Out;
                EXPECT_NE(log.find(text), std::string::npos) << text << " in\n" << log;
            }
        }
    }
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
