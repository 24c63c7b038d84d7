// The maintenance tool's check, rebuild and dump on a data folder whose files are damaged, run as a
// user runs them: they never keep fewer rows than the data file holds readable records, rebuild a
// lost or damaged key file from the data file, report a record they cannot read with a status that
// is not 0, keep the old data file beside a rebuilt one that lacks any of it, and write Rebuild.log
// in the folder.

#include "host/HostTestEnvironment.h"
#include "support/DiskTempDir.h"
#include "support/OlderFormat.h"

#include "config/c_MachineConfig.h"
#include "config/c_SystemInfo.h"
#include "dbaccess/DbFileReplace.h"
#include "dbaccess/IStdDBProvider.h"
#include "dbaccess/io_Y32.h"
#include "dbaccess/std_db.h"
#include "dbkernel/DataFileFormat.h"
#include "dbkernel/DbKernel.h"
#include "dbkernel/KeyFileFormat.h"
#include "dbkernel/YTypen.h"
#include "foundation/KeyTexts.h"
#include "foundation/YGlobals.h"
#include "host/TableClasses.h"
#include "host/TemplateDatabases.h"
#include "tables/HostChoices.h"
#include "tables/boq/tb_Texte.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <cstddef>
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
        // On a disk where the machine has one, so that the runs' syncs reach a device.
        const char* tmpdir = std::getenv("TMPDIR");
        const std::string saved = tmpdir ? tmpdir : "";
        if (!testsupport::DiskTempRoot().empty()) setenv("TMPDIR", testsupport::DiskTempRoot().c_str(), 1);
        HostTest::SetUp();
        if (tmpdir) setenv("TMPDIR", saved.c_str(), 1);
        else unsetenv("TMPDIR");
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
    // The status -1: a signal ended the program. `environment`: assignments before the program.
    TRun Tool(const std::string& args, const std::string& environment = "") {
        const std::string out = Root + "/tool.out";
        const std::string command = environment + " '" + kExample + "' " + args + " > '" + out + "' 2>&1";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out)};
    }
    std::string TextsFile(const char* part) { return Project + "DB_Texte.YC" + part; }
    // A dump of the texts in a new process lists every row written, each with its text.
    void DumpsEveryRow() {
        const TRun dump = Tool("dump '" + Project + "' C I");
        EXPECT_EQ(dump.Status, 0) << dump.Out;
        EXPECT_NE(dump.Out.find("  DB_Texte.YC, table I\n"), std::string::npos) << dump.Out;
        EXPECT_NE(dump.Out.find("  " + std::to_string(kRows) + " rows\n"), std::string::npos) << dump.Out;
        for (int id = 1; id <= kRows; ++id)
            EXPECT_NE(dump.Out.find("\tZeile " + std::to_string(id) + "\n"), std::string::npos) << id << " in\n" << dump.Out;
    }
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

// 256 bytes of the texts' key file copied from its node 1 over the middle of its node 2 (both
// leaves of index '1'), out of step with the entries there, as a block written to the wrong place
// leaves them: node 2 then holds key bytes where child ids and record positions stood. The header
// stays whole, so the key file opens; a walk of index '1' meets the node.
void DamageKeyNode(const std::string& keys) {
    constexpr int64_t kFrom = kKeyFileNodeSize + 100, kTo = 2 * kKeyFileNodeSize + 300;
    std::ifstream in(keys, std::ios::binary);
    std::string bytes(256, '\0');
    in.seekg(kFrom);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    in.close();
    Overwrite(keys, kTo, bytes);
}

// The version of the info row (the first block) behind its record header.
constexpr int64_t kInfoRowVersionOffset = datafile::kHeaderSize + sizeof(TDbRecordHeader);

void WriteVersion(const std::string& file, int64_t pos, int32_t version) {
    Overwrite(file, pos, std::string(reinterpret_cast<const char*>(&version), sizeof version));
}

// The ASCII text of a UTF-16LE log.
std::string Utf16Ascii(const std::string& bytes) {
    std::string text;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        if (bytes[i + 1] == 0) text += bytes[i];
    return text;
}

// What a check or rebuild does to a database with a damaged file. Neither garbles a row: a check
// converts only where the records show the version the header claims and leaves the files of a
// database it cannot check as they are; a rebuild takes over every readable record, byte for byte
// with the stamps of its header. A run that leaves records or bytes out keeps the old data file
// beside the new one and says so, with a status that is not 0; one that answers failure without new
// files leaves the old ones as they were; a conversion keeps the data file it converted under a name
// of its own. The result line says what the run did, Rebuild.log holds the same, and later runs in
// new processes neither lose rows nor call the database healthy while records an earlier run left
// out lie beside it. A rebuild of a database of an older version leaves its conversion to the check
// after it.
TEST_F(MaintenanceOnDamage, CheckAndRebuildSayWhatTheyDidAndKeepWhatTheyLeaveOut) {
    constexpr int kUnchanged = -1;
    const char* const kOld = "DB_Texte.YC0.old-1";                // kept by a run that left something out
    const char* const kUnconverted = "DB_Texte.YC0.unconverted-1";  // kept by a conversion
    struct Outcome {
        bool ok;            // status 0
        int rows;           // text rows a new process reads afterwards; kUnchanged: both files stay
        const char* keeps;  // the old data file kept under this name, byte for byte; nullptr: none
        bool same;          // the text records stay byte for byte where they were (header stamps included)
        const char* says;   // on the database's result line
        const char* logs;   // in Rebuild.log
        const char* later = "DB_Texte.YC: version 812, current\n";  // what a later check says when healthy
    };
    struct Damage {
        const char* what;
        void (*apply)(const std::string& data, const std::string& keys);
        Outcome check, rebuild;
    };
    // Block 0 is the database's info row at position 80, blocks 1..kRows the texts.
    const Damage damages[] = {
        {"no damage", [](const std::string&, const std::string&) {},
         {true, kRows, nullptr, true, "DB_Texte.YC: version 812, current\n", ""},
         {true, kRows, nullptr, true, "DB_Texte.YC: rebuilt\n", "DB: DB_Texte.YC0"}},
        // A database of an older version (its header and its records say so): the check converts it
        // and keeps the data file it converted; the rebuild takes the rows over as they stand and
        // leaves the version in the header, so that the check after it converts them.
        {"data version 808",
         [](const std::string& data, const std::string&) {
             WriteVersion(data, datafile::kVersionOffset, 808);
             WriteVersion(data, kInfoRowVersionOffset, 808);
         },
         {true, kRows, kUnconverted, true,
          "DB_Texte.YC: version 808, converted; the data file before the conversion is kept as DB_Texte.YC0.unconverted-1\n",
          "the data file before the conversion is kept as DB_Texte.YC0.unconverted-1"},
         {true, kRows, nullptr, true, "DB_Texte.YC: rebuilt\n", "DB: DB_Texte.YC0",
          "DB_Texte.YC: version 808, converted; the data file before the conversion is kept as DB_Texte.YC0.unconverted-1\n"}},
        // One byte of the header's version changed (812 becomes 556) over records of the current
        // version: no conversion garbles them; the rebuild writes the records' version into the header.
        {"header version lowered by one byte",
         [](const std::string& data, const std::string&) { Overwrite(data, datafile::kVersionOffset + 1, "\x02"); },
         {false, kUnchanged, nullptr, true,
          "DB_Texte.YC: version 556, failed: Falsche Datenbank-Version (wrong database version); the header holds "
          "version 556, but the records are of version 812, so they are not converted: a rebuild writes the "
          "header's version anew from the records; the files stay as they are\n",
          "the header holds version 556, but the records are of version 812"},
         {true, kRows, nullptr, true,
          "DB_Texte.YC: rebuilt; the header held version 556, the records version 812: the new header holds version 812\n",
          "the new header holds version 812"}},
        {"key file deleted", [](const std::string&, const std::string& keys) { fs::remove(keys); },
         {true, kRows, nullptr, true,
          "DB_Texte.YC: version 812; the key file was missing and is rebuilt from the data file",
          "the key file was missing and is rebuilt from the data file"},
         {true, kRows, nullptr, true,
          "DB_Texte.YC: rebuilt; the key file was missing and is rebuilt from the data file\n", "DB: DB_Texte.YC0"}},
        {"key-file header zeroed",
         [](const std::string&, const std::string& keys) { Overwrite(keys, 0, std::string(KeyFile3::kHeaderEnd, '\0')); },
         {true, kRows, nullptr, true,
          "DB_Texte.YC: version 812; the key file could not be read and is rebuilt from the data file",
          "the key file could not be read and is rebuilt from the data file"},
         {true, kRows, nullptr, true,
          "DB_Texte.YC: rebuilt; the key file could not be read and is rebuilt from the data file\n",
          "DB: DB_Texte.YC0"}},
        // A node that a walk cannot read: the check reads the key file through and takes it for
        // unreadable; the rebuild does not walk it.
        {"a key-file node damaged", [](const std::string&, const std::string& keys) { DamageKeyNode(keys); },
         {true, kRows, nullptr, true,
          "DB_Texte.YC: version 812; the key file could not be read and is rebuilt from the data file\n",
          "the key file could not be read and is rebuilt from the data file"},
         {true, kRows, nullptr, true,
          "DB_Texte.YC: rebuilt; the key file could not be read and is rebuilt from the data file\n", "DB: DB_Texte.YC0"}},
        {"signature byte changed", [](const std::string& data, const std::string&) { Overwrite(data, 0, "X"); },
         {false, kUnchanged, nullptr, true,
          "DB_Texte.YC: failed: Datendatei enth\xC3\xA4lt keinen Copyrightvermerk (the data file holds no copyright "
          "notice); the header of the data file cannot be read: at position 0 it holds \"XZI \\xA9 2018 NIM Jex "
          "Datenbank\\x1A\", no signature of a data file",
          "at position 0 it holds \"XZI \\xA9 2018 NIM Jex Datenbank\\x1A\""},
         {true, kRows, nullptr, true,
          "DB_Texte.YC: rebuilt; the header of the data file cannot be read: at position 0 it holds \"XZI",
          "the header is written anew"}},
        {"data-file header zeroed",
         [](const std::string& data, const std::string&) { Overwrite(data, 0, std::string(datafile::kHeaderSize, '\0')); },
         {false, kUnchanged, nullptr, true, "at position 0 it holds 40 zero bytes, no signature of a data file",
          "at position 0 it holds 40 zero bytes"},
         {true, kRows, nullptr, true, "DB_Texte.YC: rebuilt; the header of the data file cannot be read",
          "the header is written anew"}},
        {"a record header overwritten",
         [](const std::string& data, const std::string&) { Overwrite(data, BlockPosition(data, 20), "XXXXXXXX"); },
         {false, kUnchanged, nullptr, true, "Cannot read record at position ", "1 records could not be read"},
         {false, kRows - 1, kOld, false, "DB_Texte.YC: rebuilt; 1 record at position ", "could not be read and is left out"}},
        // A text line's kind, a character of its key, set to #4, the search wildcard, under which no
        // read finds the line. The check names the record; the rebuild leaves it out and keeps it in
        // the old data file.
        {"a text line's kind set to #4",
         [](const std::string& data, const std::string&) {
             Overwrite(data, BlockPosition(data, 20) + offsetof(t_Texte, KzBezug), std::string(1, KeyFiller));
         },
         {false, kUnchanged, nullptr, true,
          "has a key in which a field's character is the search wildcard #4, so that no read by key finds its "
          "row: a rebuild leaves it out and keeps it in the old data file beside the new one",
          "has a key in which a field's character is the search wildcard #4"},
         {false, kRows - 1, kOld, false, "DB_Texte.YC: rebuilt; 1 record at position ",
          "has a key in which a field's character is the search wildcard #4, so that no read by key finds its "
          "row, and is left out"}},
        // The same in a database of an older version: the conversion leaves that record out alone.
        {"data version 808 and a text line's kind set to #4",
         [](const std::string& data, const std::string&) {
             WriteVersion(data, datafile::kVersionOffset, 808);
             WriteVersion(data, kInfoRowVersionOffset, 808);
             Overwrite(data, BlockPosition(data, 20) + offsetof(t_Texte, KzBezug), std::string(1, KeyFiller));
         },
         {false, kRows - 1, kOld, false,
          "DB_Texte.YC: version 808, converted; 1 record at position ",
          "has a key in which a field's character is the search wildcard #4, so that no read by key finds its "
          "row, and is left out"},
         {false, kRows - 1, kOld, false, "DB_Texte.YC: rebuilt; 1 record at position ",
          "has a key in which a field's character is the search wildcard #4, so that no read by key finds its "
          "row, and is left out"}},
        {"data file cut short",
         [](const std::string& data, const std::string&) { fs::resize_file(data, fs::file_size(data) - 20); },
         {false, kUnchanged, nullptr, true, "Cannot read record at position ", "1 records could not be read"},
         {false, kRows - 1, kOld, false, "DB_Texte.YC: rebuilt; 1 record at position ", "could not be read and is left out"}},
        {"data file cut inside its header", [](const std::string& data, const std::string&) { fs::resize_file(data, 40); },
         {false, kUnchanged, nullptr, false,
          "the file ends at position 40, inside its header of 80 bytes; the files stay as they are",
          "the file ends at position 40"},
         {false, kUnchanged, nullptr, false,
          "DB_Texte.YC: not rebuilt; the header of the data file cannot be read: the file ends at position 40",
          "no record lies behind it to rebuild from"}},
        {"data file cut inside its first record",
         [](const std::string& data, const std::string&) { fs::resize_file(data, datafile::kHeaderSize + 20); },
         {false, kUnchanged, nullptr, false, "Cannot read record at position 80", "1 records could not be read"},
         {false, 0, kOld, false, "DB_Texte.YC: rebuilt; 41 records at positions 80, ", "are left out"}},
        {"data file of zero length", [](const std::string& data, const std::string&) { fs::resize_file(data, 0); },
         {false, kUnchanged, nullptr, false, "the file ends at position 0, inside its header of 80 bytes",
          "the file ends at position 0"},
         {false, kUnchanged, nullptr, false, "DB_Texte.YC: not rebuilt; the header of the data file cannot be read",
          "the files stay as they are"}},
    };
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
            const auto texts = static_cast<size_t>(BlockPosition(TextsFile("0"), 1));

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
            for (const char* leftOver : {"DB_TEMP.YC0", "DB_TEMP.YC1", "DB_TEMP.YC2", "DB_TEMP.YCK"})
                EXPECT_FALSE(fs::exists(Project + leftOver)) << leftOver;

            // The old data file beside the new one, byte for byte, named on the result line and in
            // the log; no other.
            for (const char* kept : {kOld, kUnconverted})
                EXPECT_EQ(fs::exists(Project + kept), expect.keeps == kept) << kept;
            if (expect.keeps == kOld) {
                EXPECT_EQ(ReadFile(Project + kOld), data);
                const std::string keptAs = "; the old data file is kept as " + std::string(kOld) + "\n";
                EXPECT_NE(run.Out.find(keptAs), std::string::npos) << run.Out;
                EXPECT_NE(log.find("the old data file is kept as " + std::string(kOld)), std::string::npos) << log;
            } else if (expect.keeps) {
                EXPECT_EQ(ReadFile(Project + expect.keeps), data);
            }
            const std::string now = ReadFile(TextsFile("0"));
            if (expect.same) {
                ASSERT_GE(data.size(), texts);
                EXPECT_TRUE(now.size() >= texts && now.substr(texts) == data.substr(texts));
            }
            if (expect.rows == kUnchanged) {
                EXPECT_EQ(now, data);
                EXPECT_EQ(fs::exists(TextsFile("1")), hadKeys);
                EXPECT_EQ(ReadFile(TextsFile("1")), keys);
            } else {
                EXPECT_EQ(CountTexts(), expect.rows);
                // The dump shows the rows, and names the old data file kept beside them.
                const TRun dump = Tool("dump '" + Project + "' C I");
                EXPECT_EQ(dump.Status == 0, expect.keeps != kOld) << dump.Out;
                EXPECT_NE(dump.Out.find("  " + std::to_string(expect.rows) + " rows\n"), std::string::npos) << dump.Out;
                EXPECT_EQ(dump.Out.find("  DB_Texte.YC: records that an earlier run left out are in the old data file " +
                                        std::string(kOld) + "\n") != std::string::npos,
                          expect.keeps == kOld)
                    << dump.Out;
                // Every row as it was written.
                if (expect.rows == kRows) {
                    for (int id = 1; id <= kRows; ++id)
                        EXPECT_NE(dump.Out.find("\tZeile " + std::to_string(id) + "\n"), std::string::npos)
                            << id << " in\n" << dump.Out;
                }
            }

            // A later check: healthy only where the run left nothing out and no damage stands; the
            // data file a conversion kept is no damage.
            const bool healthy = expect.rows != kUnchanged ? expect.keeps != kOld : damage.check.ok;
            const TRun later = Tool("check '" + Project + "'");
            EXPECT_EQ(later.Status == 0, healthy) << later.Out;
            if (expect.keeps == kOld) {
                EXPECT_NE(later.Out.find("records that an earlier run left out are in the old data file " + std::string(kOld)),
                          std::string::npos)
                    << later.Out;
            }
            if (healthy) {
                EXPECT_NE(later.Out.find(expect.later), std::string::npos) << later.Out;
                EXPECT_EQ(later.Out.find("left out"), std::string::npos) << later.Out;
            }
        }
    }
}

// A dump whose open rebuilds the key file from the data file says so first, in the line a check
// prints for the same files, and prints every row; a check after it finds the database current and
// names no log, since it wrote none. An open that repairs a write left half done says so too.
TEST_F(MaintenanceOnDamage, ADumpSaysWhatTheOpenRebuiltAsACheckWould) {
    const struct {
        const char* What;
        void (*Apply)(const std::string& keys);
        const char* Says;
    } damages[] = {
        {"key file deleted", [](const std::string& keys) { fs::remove(keys); },
         "  DB_Texte.YC: version 812; the key file was missing and is rebuilt from the data file\n"},
        {"key-file header zeroed",
         [](const std::string& keys) { Overwrite(keys, 0, std::string(KeyFile3::kHeaderEnd, '\0')); },
         "  DB_Texte.YC: version 812; the key file could not be read and is rebuilt from the data file\n"},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.What);
        std::string said[2];  // by the check and by the dump
        for (int dump = 0; dump < 2; ++dump) {
            fs::remove_all(Project);
            fs::create_directories(Project);
            WriteTexts();
            damage.Apply(TextsFile("1"));
            const TRun run = Tool(std::string(dump ? "dump" : "check") + " '" + Project + "'" + (dump ? " C I" : ""));
            EXPECT_EQ(run.Status, 0) << run.Out;
            const size_t at = run.Out.find("  DB_Texte.YC: version");
            ASSERT_NE(at, std::string::npos) << run.Out;
            said[dump] = run.Out.substr(at, run.Out.find('\n', at) + 1 - at);
            if (dump) {
                EXPECT_EQ(said[dump], damage.Says) << run.Out;
                EXPECT_LT(run.Out.find(damage.Says), run.Out.find("\tIdBezug\t")) << "before the rows:\n" << run.Out;
                EXPECT_NE(run.Out.find("  " + std::to_string(kRows) + " rows\n"), std::string::npos) << run.Out;
            } else {
                EXPECT_NE(run.Out.find("  log: " + Project + "Rebuild.log\n"), std::string::npos) << run.Out;
            }
            // The Rebuild.log of the check stays; the later check adds nothing to it.
            const TRun later = Tool("check '" + Project + "'");
            EXPECT_EQ(later.Status, 0) << later.Out;
            EXPECT_NE(later.Out.find("  DB_Texte.YC: version 812, current\n"), std::string::npos) << later.Out;
            EXPECT_EQ(later.Out.find("log: "), std::string::npos) << later.Out;
        }
        EXPECT_EQ(said[1], said[0]);
    }

    // The mark of a write that a stopped writer left half done: the open repairs it and says so.
    fs::remove_all(Project);
    fs::create_directories(Project);
    WriteTexts();
    Overwrite(TextsFile("0"), datafile::kWriteMarkOffset, std::string(1, char(datafile::kWriteMarkSet)));
    const TRun run = Tool("dump '" + Project + "' C I");
    EXPECT_EQ(run.Status, 0) << run.Out;
    EXPECT_NE(run.Out.find("  DB_Texte.YC: version 812; a write that a stopped writer left half done is repaired: the "
                           "files are rebuilt from the data file\n"),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("  " + std::to_string(kRows) + " rows\n"), std::string::npos) << run.Out;
}

// A texts database of the older format 4343 (records with the 5-byte core header) whose key file is
// gone, opened as a program opens it: the open copies none of its records into the current format,
// where no row could be found, but ends as for a database it can neither open nor rebuild and
// leaves the data file as it was. The rebuild refuses it; the check rebuilds the key file while it
// converts every row, which new processes then read, and keeps the data file it converted, which
// later checks do not take for damage.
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
    EXPECT_NE(checked.Out.find("DB_Texte.YC: version 808, converted; the data file before the conversion is kept as "
                               "DB_Texte.YC0.unconverted-1; the key file was missing and is rebuilt from the data file\n"),
              std::string::npos)
        << checked.Out;
    EXPECT_EQ(ReadFile(Project + "DB_Texte.YC0.unconverted-1"), data);
    const TRun later = Tool("check '" + Project + "'");
    EXPECT_EQ(later.Status, 0) << later.Out;
    EXPECT_NE(later.Out.find("DB_Texte.YC: version 812, current\n"), std::string::npos) << later.Out;
    EXPECT_EQ(CountTexts(), kRows);
    DumpsEveryRow();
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

// A #0 in a text line's kind, its character key part: first from one damaged byte made permanent
// by a rebuild (which writes the line's keys anew from its record), then from a line written
// through the tables with the kind a zeroed record has, answered as success. Each time a dump in a
// new process lists every line, and check and rebuild answer 0.
TEST_F(MaintenanceOnDamage, ARowWhoseKeyHoldsNulIsListedByEveryRun) {
    constexpr int kDamaged = 30;
    WriteTexts();
    Overwrite(TextsFile("0"), BlockPosition(TextsFile("0"), kDamaged) + offsetof(t_Texte, KzBezug), std::string(1, '\0'));
    const auto expectEveryLine = [&](int rows, const char* when) {
        const TRun run = Tool("dump '" + Project + "' C I");
        EXPECT_EQ(run.Status, 0) << when << "\n" << run.Out;
        EXPECT_NE(run.Out.find("  " + std::to_string(rows) + " rows\n"), std::string::npos) << when << "\n" << run.Out;
        for (int id = 1; id <= kRows; ++id)
            EXPECT_NE(run.Out.find("\tZeile " + std::to_string(id) + "\n"), std::string::npos) << when << " " << id;
        EXPECT_NE(run.Out.find("\\x00"), std::string::npos) << when << "\n" << run.Out;
    };
    TRun run = Tool("rebuild '" + Project + "'");
    EXPECT_EQ(run.Status, 0) << run.Out;
    expectEveryLine(kRows, "after the rebuild of the damaged byte");

    {
        TStdTBPtr table(TTbTexte::Create(gDbTexte));
        t_Texte t;
        table->InitRec(&t);
        t.IdBezug = kRows / 2;
        t.KzBezug = '\0';
        t.IdLang = 1;
        t.Zeile = 1;
        t.Text = "Zeile ohne Art";
        ASSERT_FALSE(table->UpDateRec(&t, static_cast<char>('1' | 0x80), "").empty());
        ASSERT_EQ(table->GetLastError(), 0);
    }
    GetAppContext()->CloseYDataBases(Project, false);
    ASSERT_EQ(CountTexts(), kRows + 1);
    expectEveryLine(kRows + 1, "after the write");
    EXPECT_NE(Tool("dump '" + Project + "' C I").Out.find("\tZeile ohne Art\n"), std::string::npos);
    run = Tool("check '" + Project + "'");
    EXPECT_EQ(run.Status, 0) << run.Out;
    run = Tool("rebuild '" + Project + "'");
    EXPECT_EQ(run.Status, 0) << run.Out;
    expectEveryLine(kRows + 1, "after check and rebuild");
}

// A #4 in a text line's kind, its character key part, from one damaged byte: the line's key would
// hold the search wildcard inside, under which no read by key finds it. Check and rebuild name the
// record by its position, the rebuild leaves it out and keeps it, and a dump in a new process lists
// every other line. A line written through the tables with that kind is refused, and nothing of it
// is stored.
TEST_F(MaintenanceOnDamage, ARowWhoseKeyHoldsTheWildcardIsNamedAndHidesNoOther) {
    constexpr int kDamaged = 30;
    WriteTexts();
    const int64_t at = BlockPosition(TextsFile("0"), kDamaged);
    Overwrite(TextsFile("0"), at + offsetof(t_Texte, KzBezug), std::string(1, KeyFiller));
    const std::string record = "1 record at position " + std::to_string(at) +
                               " has a key in which a field's character is the search wildcard #4";
    TRun run = Tool("check '" + Project + "'");
    EXPECT_NE(run.Status, 0) << run.Out;
    EXPECT_NE(run.Out.find(record + ", so that no read by key finds its row: a rebuild leaves it out"),
              std::string::npos)
        << run.Out;
    run = Tool("rebuild '" + Project + "'");
    EXPECT_NE(run.Status, 0) << run.Out;
    EXPECT_NE(run.Out.find("  DB_Texte.YC: rebuilt; " + record +
                           ", so that no read by key finds its row, and is left out; the old data file is kept as "
                           "DB_Texte.YC0.old-1\n"),
              std::string::npos)
        << run.Out;
    run = Tool("dump '" + Project + "' C I");
    EXPECT_NE(run.Out.find("  " + std::to_string(kRows - 1) + " rows\n"), std::string::npos) << run.Out;
    for (int id = 1; id <= kRows; ++id)
        EXPECT_EQ(run.Out.find("\tZeile " + std::to_string(id) + "\n") != std::string::npos, id != kDamaged)
            << id << " in\n" << run.Out;

    {
        TStdTBPtr table(TTbTexte::Create(gDbTexte));
        t_Texte t;
        table->InitRec(&t);
        t.IdBezug = kDamaged;
        t.KzBezug = KeyFiller;
        t.IdLang = 1;
        t.Zeile = 1;
        t.Text = "Zeile mit #4";
        table->UpDateRec(&t, static_cast<char>('1' | 0x80), "");
        EXPECT_EQ(table->GetLastError(), kIoKeyHoldsWildcard);
    }
    GetAppContext()->CloseYDataBases(Project, false);
    EXPECT_EQ(CountTexts(), kRows - 1);
    EXPECT_EQ(Tool("dump '" + Project + "' C I").Out.find("Zeile mit #4"), std::string::npos);
}

// A key file with a node that a walk cannot read (the key files' fatal error would end the process,
// or the walk would stop short): the dump names the database and the repair, answers not 0 and
// changes no file; after the rebuild a new process prints every row.
TEST_F(MaintenanceOnDamage, DumpOfADamagedKeyFileNamesTheDatabaseAndTheRepair) {
    WriteTexts();
    DamageKeyNode(TextsFile("1"));
    const std::string data = ReadFile(TextsFile("0")), keys = ReadFile(TextsFile("1"));

    const TRun damaged = Tool("dump '" + Project + "' C I");
    EXPECT_EQ(damaged.Status, 1) << damaged.Out;
    EXPECT_NE(damaged.Out.find("  DB_Texte.YC: its key file cannot be read; `rebuild " + Project +
                               "` writes it anew from the data file\n"),
              std::string::npos)
        << damaged.Out;
    EXPECT_EQ(damaged.Out.find(" rows\n"), std::string::npos) << damaged.Out;
    EXPECT_EQ(ReadFile(TextsFile("0")), data);
    EXPECT_EQ(ReadFile(TextsFile("1")), keys);

    const TRun rebuilt = Tool("rebuild '" + Project + "'");
    EXPECT_EQ(rebuilt.Status, 0) << rebuilt.Out;
    DumpsEveryRow();
}

// A check or rebuild of the texts killed right after each of its changes to the folder's files in
// turn (the preloaded kill points count them; the same interleaving every time), then the folder
// used by new processes. A killed run leaves the database as it was before or as it is after: never
// a key file that lacks keys under its name, and what it leaves of the temporary database is never
// taken for one of the folder's. The next check or rebuild says truthfully what it does, completes
// at once and removes the leftovers; every row is listed by the dump and found by a walk of its index.
TEST_F(MaintenanceOnDamage, KilledAfterAnyChangeTheFolderIsAsBeforeOrAfter) {
    SKIP_WITHOUT_DISK_TEMP_ROOT();
    WriteTexts();
    const std::string saved = Root + "/saved";
    fs::copy(Project, saved, fs::copy_options::recursive);
    const std::string points = Root + "/points";
    // A sanitizer runtime of the program's own takes the preloaded library beside it.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string killPoints = "LD_PRELOAD='" + std::string(NIM_KILL_POINTS_LIBRARY) + "' NIM_KILL_POINT_FOLDER='" +
                                   Project + "' ASAN_OPTIONS='" + (asan ? std::string(asan) + ":" : "") +
                                   "verify_asan_link_order=0'";
    const std::string tempBase = Project + kTempDbName + ".YC";
    const auto noLeftovers = [&] {
        for (const char part : {'0', '1', '2', kEmptyKeyFileSuffix, kReplaceMarkerSuffix})
            EXPECT_FALSE(fs::exists(tempBase + part)) << tempBase + part;
    };
    struct Scenario {
        const char* op;
        bool keyFile;  // the key file is there before the run
    };
    // The repair of a missing key file, and the rebuild of a whole database.
    for (const Scenario& scenario : {Scenario{"check", false}, Scenario{"rebuild", true}}) {
        const std::string run = std::string(scenario.op) + " '" + Project + "'";
        const auto reset = [&] {
            fs::remove_all(Project);
            fs::copy(saved, Project, fs::copy_options::recursive);
            if (!scenario.keyFile) fs::remove(TextsFile("1"));
        };
        reset();
        const TRun counted = Tool(run, killPoints + " NIM_KILL_POINT_COUNT='" + points + "'");
        ASSERT_EQ(counted.Status, 0) << counted.Out;
        const int total = std::stoi(ReadFile(points));
        ASSERT_GT(total, 10) << scenario.op;
        for (int point = 1; point <= total; ++point) {
            SCOPED_TRACE(std::string(scenario.op) + ", killed after change " + std::to_string(point) + " of " +
                         std::to_string(total));
            reset();
            const TRun killed = Tool(run, killPoints + " NIM_KILL_POINT_AFTER=" + std::to_string(point));
            EXPECT_TRUE(killed.Status == -1 || killed.Status == 128 + SIGKILL) << killed.Status << "\n" << killed.Out;
            if (!scenario.keyFile) {
                // A key file under the database's name is whole (a committed replacement is finished
                // first); else the check rebuilds it, and says so.
                const bool keys = fs::exists(TextsFile("1")) || fs::exists(tempBase + kReplaceMarkerSuffix);
                const TRun check = Tool(run);
                EXPECT_EQ(check.Status, 0) << check.Out;
                EXPECT_NE(check.Out.find(keys ? "  DB_Texte.YC: version 812, current\n"
                                              : "  DB_Texte.YC: version 812; the key file was missing and is rebuilt "
                                                "from the data file\n"),
                          std::string::npos)
                    << check.Out;
                EXPECT_EQ(check.Out.find(kTempDbName), std::string::npos) << check.Out;
                noLeftovers();
                DumpsEveryRow();
            } else {
                DumpsEveryRow();
                const TRun rebuild = Tool(run);
                EXPECT_EQ(rebuild.Status, 0) << rebuild.Out;
                EXPECT_NE(rebuild.Out.find("  DB_Texte.YC: rebuilt\n"), std::string::npos) << rebuild.Out;
                EXPECT_EQ(rebuild.Out.find(kTempDbName), std::string::npos) << rebuild.Out;
                noLeftovers();
            }
            EXPECT_EQ(CountTexts(), kRows);
            if (HasFailure()) return;
        }
    }
}

}  // namespace
