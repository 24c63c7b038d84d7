// The maintenance tool's check, rebuild and dump on a data folder whose files are damaged, run as a
// user runs them: they never keep fewer rows than the data file holds readable records, rebuild a
// lost or damaged key file from the data file, report a record they cannot read with a status that
// is not 0, keep the old data file beside a rebuilt one that lacks any of it, and write Rebuild.log
// in the folder.

#include "host/HostTestEnvironment.h"
#include "support/DiskTempDir.h"
#include "support/FileFaults.h"
#include "support/OlderFormat.h"

#include "config/c_MachineConfig.h"
#include "config/c_SystemInfo.h"
#include "dbaccess/DbFileReplace.h"
#include "dbaccess/IStdDBProvider.h"
#include "dbaccess/NimDBType.h"
#include "dbaccess/TableWalk.h"
#include "dbaccess/io_Y32.h"
#include "dbaccess/std_db.h"
#include "dbkernel/DataFileFormat.h"
#include "dbkernel/DbKernel.h"
#include "dbkernel/DbRecords.h"
#include "dbkernel/DbStatus.h"
#include "dbkernel/KeyFileFormat.h"
#include "dbkernel/YTypen.h"
#include "foundation/KeyTexts.h"
#include "foundation/YGlobals.h"
#include "host/DataModelTypes.h"
#include "host/TableClasses.h"
#include "host/TemplateDatabases.h"
#include "platform/fatal.h"
#include "tables/HostChoices.h"
#include "tables/boq/tb_Einheit.h"
#include "tables/boq/tb_Lv.h"
#include "tables/boq/tb_Texte.h"
#include "tables/boq/tb_Textzeile.h"
#include "tables/general/tb_PrjWaeFaktor.h"
#include "tables/general/tb_ZugriffsRecht.h"
#include "support/FileFaults.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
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
    // A new project folder whose bill-of-quantities database holds bills 1..count, each with the
    // award number "LB<id>".
    void WriteBills(int count) {
        fs::remove_all(Project);
        fs::create_directories(Project);
        TStdTBPtr table(TTbLV::Create(gDbLV));
        for (int32_t id = 1; id <= count; ++id) {
            t_Lv_DB_VERSION_3100 r;
            table->InitRec(&r);
            r.FId = id;
            r.LBNr = "LB" + std::to_string(id);
            table->UpDateRec(&r, '1', IntToKey(11, id));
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
    // The assignments that preload the kill points into the tool for the project folder.
    std::string KillPoints() const {
        // A sanitizer runtime of the program's own takes the preloaded library beside it.
        const char* asan = std::getenv("ASAN_OPTIONS");
        return "LD_PRELOAD='" + std::string(NIM_KILL_POINTS_LIBRARY) + "' NIM_KILL_POINT_FOLDER='" + Project +
               "' ASAN_OPTIONS='" + (asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0'";
    }
    // Deletes every fourth text line (owners 4, 8, ...) through the tables, so that a rebuild, which
    // leaves the holes out, places the records behind them anew; the owners kept, in order.
    std::vector<int> ThinTexts() {
        TStdTBPtr table(TTbTexte::Create(gDbTexte));
        t_Texte t;
        table->InitRec(&t);
        std::string filter;
        std::vector<std::string> keys;
        for (std::string key = table->GetFirstKey(&t, '1', '1', filter, true); !key.empty();
             key = table->GetNextKey(&t, '1', '1', filter, true))
            keys.push_back(key);
        std::vector<int> kept;
        for (const std::string& key : keys) {
            EXPECT_EQ(table->GetRec(&t, '1', key), 0);
            const int id = t.IdBezug;
            if (id % 4 != 0) kept.push_back(id);
            else EXPECT_TRUE(table->DeleteRec('1', key)) << id;
        }
        GetAppContext()->CloseYDataBases(Project, false);
        std::sort(kept.begin(), kept.end());
        return kept;
    }
    // What a new process (forked) did: the status `body` answered (-1: it ended otherwise) and the
    // texts of the message boxes it showed, a line each.
    struct TChild {
        int Status;
        std::string Shown;
    };
    TChild InChild(const std::function<int()>& body) {
        const std::string shown = Root + "/shown.out";
        std::filesystem::remove(shown);
        const pid_t child = fork();
        if (child == 0) {
            int status = -1;
            try {
                status = body();
            } catch (...) {
            }
            std::ofstream out(shown, std::ios::binary);
            for (const TMessageBox& box : Presenter->Boxes) out << box.Text << "\n";
            out.close();
            _exit(status);  // the files as the process left them
        }
        int status = 0;
        waitpid(child, &status, 0);
        return {WIFEXITED(status) && WEXITSTATUS(status) != 255 ? WEXITSTATUS(status) : -1, ReadFile(shown)};
    }
    // The texts database `name` of the project, as the host makes its databases.
    TStdDbPtr TextsDb(const std::string& name) {
        TStdDbPtr db(new TStdDb(name, CoNimPathType::Create(' '), 'C', kDataModelIndexCount, kDataModelKeyLength));
        db->SetDbPath(Project);
        if (const TDataModelType* type = FindDataModelType(dfTexte); type && type->RecordLength > 0)
            db->SetDbRecLen(type->RecordLength);
        return db;
    }
    // Writes the text line of owner `id` through the tables of the project's texts: whether the
    // write was acknowledged.
    bool WriteText(int32_t id) {
        TStdTBPtr table(TTbTexte::Create(gDbTexte));
        t_Texte t;
        table->InitRec(&t);
        t.IdBezug = id;
        t.KzBezug = 'K';
        t.IdLang = 1;
        t.Zeile = 1;
        t.Text = "Zeile " + std::to_string(id);
        const bool written = !table->UpDateRec(&t, static_cast<char>('1' | 0x80), "").empty() && table->GetLastError() == 0;
        GetAppContext()->CloseYDataBases(Project, false);
        return written;
    }
    // Writes line `line` of long text `header` with `text` through the tables of the project's
    // texts: whether the write was acknowledged.
    bool WriteTextLine(int32_t header, int16_t line, const std::string& text) {
        TStdTBPtr table(TTbTextzeile::Create(gDbTexte));
        t_Textzeile r;
        table->InitRec(&r);
        r.IdHeader = header;
        r.KzHeader = 'T';
        r.KzTyp = 'T';
        r.Zeile = line;
        SetText(r, text);
        const bool written = !table->UpDateRec(&r, '1', IntToKey(11, header) + "TT" + SmallIntToKey(6, line)).empty() &&
                             table->GetLastError() == 0;
        table->FreeRecord(&r);
        GetAppContext()->CloseYDataBases(Project, false);
        return written;
    }
    // The text lines of the project's texts database `name` as a new process reads them: the keys
    // of index '1' walked, then each row read by its key, as "<owner> <text>" ("unreadable" for a
    // row that cannot be read); "not opened" when the database does not open.
    std::vector<std::string> TextsIn(const std::string& name) {
        const std::string lines = Root + "/texts.out";
        const TChild read = InChild([&] {
            TStdDbPtr db = TextsDb(name);
            TStdTBPtr table(TTbTexte::Create(db->Interface()));
            std::ofstream out(lines, std::ios::binary);
            if (db->CheckKeyFile() != 0) {
                out << "not opened\n";
                return 0;
            }
            t_Texte t;
            table->InitRec(&t);
            std::vector<std::string> keys;
            const std::string filter;
            for (std::string key = table->GetFirstKeyEx(&t, '1', '1', filter); !key.empty();
                 key = table->GetNextKeyEx(&t, '1', '1', filter))
                keys.push_back(key);
            for (const std::string& key : keys) {
                if (table->GetRec(&t, '1', key) != 0) out << "unreadable\n";
                else out << int{t.IdBezug} << " " << t.Text.View() << "\n";
            }
            return 0;
        });
        EXPECT_EQ(read.Status, 0) << read.Shown;
        std::vector<std::string> found;
        std::ifstream in(lines);
        for (std::string line; std::getline(in, line);) found.push_back(line);
        return found;
    }
    // The lines TextsIn gives for the rows of owners `ids` as WriteTexts wrote them.
    static std::vector<std::string> TextLines(const std::vector<int>& ids) {
        std::vector<std::string> lines;
        for (int id : ids) lines.push_back(std::to_string(id) + " Zeile " + std::to_string(id));
        return lines;
    }
    // The project folder as a `run` of the tool leaves it when killed right after it wrote the commit
    // marker of the replacement of the database `name` ("DB_Texte.YC") and right after it renamed
    // the new key file over the old one, moved aside whole (the marker names the new files by their
    // inode numbers). `reset` brings the folder back before each run.
    struct TPending {
        std::string Committed, KeyFileMoved;
    };
    TPending KilledInReplacement(const std::string& run, const std::string& name, const std::function<void()>& reset) {
        const std::string points = Root + "/points", tempBase = Project + kTempDbName + ".YC";
        reset();
        const TRun counted = Tool(run, KillPoints() + " NIM_KILL_POINT_COUNT='" + points + "'");
        EXPECT_EQ(counted.Status, 0) << counted.Out;
        TPending found;
        // The replacement is a run's last work: its states are met counting back from the end.
        for (int point = std::stoi("0" + ReadFile(points)); point > 0; --point) {
            reset();
            Tool(run, KillPoints() + " NIM_KILL_POINT_AFTER=" + std::to_string(point));
            const std::string marker = ReadFile(tempBase + kReplaceMarkerSuffix);
            if (marker.substr(0, marker.find('\n')) != name || !fs::exists(tempBase + "0")) continue;
            std::string& state = fs::exists(tempBase + "1") ? found.Committed : found.KeyFileMoved;
            if (!state.empty()) continue;
            state = Root + "/killed-" + std::to_string(point);
            fs::rename(fs::path(Project).parent_path(), state);
            if (!found.Committed.empty() && !found.KeyFileMoved.empty()) break;
        }
        reset();
        return found;
    }
    // The project folder as the killed run left it (`state`, of KilledInReplacement): the files of
    // the texts and of the temporary database are the very files the run left (second names of
    // them), the others copies.
    void RestoreKilled(const std::string& state) {
        fs::remove_all(Project);
        fs::create_directories(Project);
        for (const auto& entry : fs::directory_iterator(state)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("DB_Texte") || name.starts_with(kTempDbName))
                fs::create_hard_link(entry.path(), Project + name);
            else
                fs::copy(entry.path(), Project + name, fs::copy_options::recursive);
        }
    }
    // The bytes of each file of the project folder whose name begins with one of `prefixes` (a
    // folder's: "folder").
    using TFiles = std::map<std::string, std::string>;
    TFiles FilesOf(std::initializer_list<const char*> prefixes) {
        TFiles files;
        for (const auto& entry : fs::directory_iterator(Project)) {
            const std::string name = entry.path().filename().string();
            for (const char* prefix : prefixes)
                if (name.starts_with(prefix))
                    files[name] = entry.is_directory() ? "folder" : ReadFile(entry.path().string());
        }
        return files;
    }
    // The names of the files that differ between `before` and `now`, or are in one of them only.
    static std::vector<std::string> Changed(const TFiles& before, const TFiles& now) {
        std::vector<std::string> names;
        for (const auto& [name, bytes] : before)
            if (!now.contains(name) || now.at(name) != bytes) names.push_back(name);
        for (const auto& [name, bytes] : now)
            if (!before.contains(name)) names.push_back(name);
        return names;
    }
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
    // The line of a record that cannot be read says why: the status of its read.
    EXPECT_NE(run.Out.find("Cannot read record at position " + std::to_string(from) + ": "), std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find("  " + std::to_string(damaged) + " records could not be read\n"), std::string::npos) << run.Out;
}

// A bill database with three bills written through their table and one record of 5 bytes behind
// them (its length and table letter, nothing of a bill), at the current data version and at 808,
// which the check converts. No run makes a row of it: the check at the current version names it
// and changes nothing; the rebuild and the conversion leave it out, name its position and length,
// keep the old data file beside the new one and answer not 0; the conversion converts the bills.
// Afterwards the dump lists the three bills and names the kept file, and a later check does not
// call the folder healthy.
TEST_F(MaintenanceOnDamage, ARecordTooShortForItsTableNeverBecomesARow) {
    constexpr int kBills = 3;
    const std::string bills = Project + "DB_LV.YA";
    const std::string kept = bills + "0.old-1";
    const auto dumpsTheBills = [&] {
        const TRun dump = Tool("dump '" + Project + "' A A");
        EXPECT_EQ(dump.Status, 1) << dump.Out;
        EXPECT_NE(dump.Out.find("  " + std::to_string(kBills) + " rows\n"), std::string::npos) << dump.Out;
        for (int id = 1; id <= kBills; ++id)
            EXPECT_NE(dump.Out.find("\tLB" + std::to_string(id) + "\t"), std::string::npos) << id << " in\n" << dump.Out;
        EXPECT_NE(dump.Out.find("  DB_LV.YA: records that an earlier run left out are in the old data file DB_LV.YA0.old-1\n"),
                  std::string::npos)
            << dump.Out;
    };
    for (const int version : {kCurrentDbVersion, 808}) {
        SCOPED_TRACE(version);
        WriteBills(kBills);
        if (HasFatalFailure()) return;
        int32_t at = 0;
        {
            int h = -1;
            ASSERT_EQ(iDK_DbOpen('A', bills, h, true), 0);
            char record[5] = {5, 0, 0, 0, 'A'};
            ASSERT_EQ(iDK_RecordInsert(h, record, 5, at, true, 5), 0);
            ASSERT_EQ(iDK_DbClose(h), 0);
        }
        if (version != kCurrentDbVersion) {
            WriteVersion(bills + "0", datafile::kVersionOffset, version);
            WriteVersion(bills + "0", kInfoRowVersionOffset, version);
        }
        const std::string data = ReadFile(bills + "0"), keys = ReadFile(bills + "1");
        const std::string named = "1 record at position " + std::to_string(at) + " (5 bytes) is shorter than its table's records can be";

        if (version == kCurrentDbVersion) {
            const TRun check = Tool("check '" + Project + "'");
            EXPECT_NE(check.Status, 0) << check.Out;
            EXPECT_NE(check.Out.find(named + ": a rebuild leaves it out and keeps the old data file; the files stay as they are\n"),
                      std::string::npos)
                << check.Out;
            EXPECT_EQ(check.Out.find("current"), std::string::npos) << check.Out;
            EXPECT_EQ(ReadFile(bills + "0"), data);
            EXPECT_EQ(ReadFile(bills + "1"), keys);
            EXPECT_FALSE(fs::exists(kept));
        }
        const TRun run = Tool(std::string(version == kCurrentDbVersion ? "rebuild" : "check") + " '" + Project + "'");
        EXPECT_NE(run.Status, 0) << run.Out;
        EXPECT_NE(run.Out.find(std::string("  DB_LV.YA: ") + (version == kCurrentDbVersion ? "rebuilt" : "version 808, converted") +
                               "; " + named + " and is left out; the old data file is kept as DB_LV.YA0.old-1\n"),
                  std::string::npos)
            << run.Out;
        EXPECT_NE(Utf16Ascii(ReadFile(Project + "Rebuild.log")).find(named), std::string::npos);
        EXPECT_EQ(ReadFile(kept), data);
        dumpsTheBills();

        const TRun later = Tool("check '" + Project + "'");
        EXPECT_NE(later.Status, 0) << later.Out;
        EXPECT_NE(later.Out.find("  DB_LV.YA: version 812, current; records that an earlier run left out are in the old data "
                                 "file DB_LV.YA0.old-1\n"),
                  std::string::npos)
            << later.Out;
        dumpsTheBills();
    }
}

// One byte of a bill set to the letter of another table of the database (the access rights, whose
// records are far shorter) or to a letter no table of it has, at the current data version and at 808,
// which the check converts. No run makes a row of another table of it, nor drops it: the check at the
// current version names it and changes nothing; the rebuild and the conversion leave it out, name
// its position, keep the old data file beside the new one and answer not 0. Afterwards the dump lists
// the other bills and names the kept file, and a later check does not call the folder healthy.
TEST_F(MaintenanceOnDamage, ARecordOfNoTableOrOfAnotherIsNeverDroppedSilently) {
    constexpr int kBills = 3, kDamaged = 2;
    const std::string bills = Project + "DB_LV.YA";
    const std::string kept = bills + "0.old-1";
    for (const char letter : {'Z', 'Y'}) {
        for (const int version : {kCurrentDbVersion, 808}) {
            SCOPED_TRACE(std::string(1, letter) + " at version " + std::to_string(version));
            WriteBills(kBills);
            if (HasFatalFailure()) return;
            const int64_t at = BlockPosition(bills + "0", kDamaged);  // behind the info row: the bill kDamaged
            Overwrite(bills + "0", at + offsetof(TDbRecordHeader, RecTyp), std::string(1, letter));
            if (version != kCurrentDbVersion) {
                WriteVersion(bills + "0", datafile::kVersionOffset, version);
                WriteVersion(bills + "0", kInfoRowVersionOffset, version);
            }
            const std::string data = ReadFile(bills + "0"), keys = ReadFile(bills + "1");
            const std::string named =
                "1 record at position " + std::to_string(at) +
                (letter == 'Y' ? " bears the table letter Y, which no table of the database has"
                               : " (" + std::to_string(sizeof(t_Lv_DB_VERSION_3100)) +
                                     " bytes) is longer than a record of its table Z (" +
                                     std::to_string(sizeof(t_ZugriffsRecht)) + " bytes)");

            if (version == kCurrentDbVersion) {
                const TRun check = Tool("check '" + Project + "'");
                EXPECT_NE(check.Status, 0) << check.Out;
                EXPECT_NE(check.Out.find(named + ": a rebuild leaves it out and keeps the old data file; "),
                          std::string::npos)
                    << check.Out;
                EXPECT_EQ(check.Out.find("current"), std::string::npos) << check.Out;
                EXPECT_EQ(ReadFile(bills + "0"), data);
                EXPECT_EQ(ReadFile(bills + "1"), keys);
                EXPECT_FALSE(fs::exists(kept));
            }
            const TRun run = Tool(std::string(version == kCurrentDbVersion ? "rebuild" : "check") + " '" + Project + "'");
            EXPECT_NE(run.Status, 0) << run.Out;
            EXPECT_NE(run.Out.find(std::string("  DB_LV.YA: ") +
                                   (version == kCurrentDbVersion ? "rebuilt" : "version 808, converted") + "; " + named +
                                   " and is left out; the old data file is kept as DB_LV.YA0.old-1\n"),
                      std::string::npos)
                << run.Out;
            EXPECT_EQ(ReadFile(kept), data);

            for (const char* when : {"after the run", "after a later check"}) {
                SCOPED_TRACE(when);
                const TRun dump = Tool("dump '" + Project + "' A A");
                EXPECT_EQ(dump.Status, 1) << dump.Out;
                EXPECT_NE(dump.Out.find("  " + std::to_string(kBills - 1) + " rows\n"), std::string::npos) << dump.Out;
                for (int id = 1; id <= kBills; ++id)
                    EXPECT_EQ(dump.Out.find("\tLB" + std::to_string(id) + "\t") != std::string::npos, id != kDamaged)
                        << id << " in\n" << dump.Out;
                EXPECT_NE(dump.Out.find("  DB_LV.YA: records that an earlier run left out are in the old data file "
                                        "DB_LV.YA0.old-1\n"),
                          std::string::npos)
                    << dump.Out;
                const TRun later = Tool("check '" + Project + "'");
                EXPECT_NE(later.Status, 0) << later.Out;
                EXPECT_NE(later.Out.find("  DB_LV.YA: version 812, current; records that an earlier run left out are in "
                                         "the old data file DB_LV.YA0.old-1\n"),
                          std::string::npos)
                    << later.Out;
            }
        }
    }
}

// A #0 in a text line's kind, its character key part, from one damaged byte made permanent by a
// rebuild (which writes the line's keys anew from its record), as older files may hold it: a dump
// in a new process lists every line and names the one whose key holds #0, and check and rebuild
// answer 0. A line written through the tables with the kind a zeroed record has is refused, and
// nothing of it is stored.
TEST_F(MaintenanceOnDamage, ARowWhoseKeyHoldsNulIsListedByEveryRun) {
    constexpr int kDamaged = 30;
    WriteTexts();
    const int64_t at = BlockPosition(TextsFile("0"), kDamaged);
    Overwrite(TextsFile("0"), at + offsetof(t_Texte, KzBezug), std::string(1, '\0'));
    const auto expectEveryLine = [&](const char* when) {
        const TRun run = Tool("dump '" + Project + "' C I");
        EXPECT_EQ(run.Status, 0) << when << "\n" << run.Out;
        EXPECT_NE(run.Out.find("  " + std::to_string(kRows) + " rows\n"), std::string::npos) << when << "\n" << run.Out;
        for (int id = 1; id <= kRows; ++id)
            EXPECT_NE(run.Out.find("\tZeile " + std::to_string(id) + "\n"), std::string::npos) << when << " " << id;
        EXPECT_NE(run.Out.find("\\x00"), std::string::npos) << when << "\n" << run.Out;
        EXPECT_NE(run.Out.find(": its key holds #0 at character 12, which no write stores; the key handed out for it "
                               "reads it\n"),
                  std::string::npos)
            << when << "\n" << run.Out;
    };
    TRun run = Tool("rebuild '" + Project + "'");
    EXPECT_EQ(run.Status, 0) << run.Out;
    expectEveryLine("after the rebuild of the damaged byte");

    {
        TStdTBPtr table(TTbTexte::Create(gDbTexte));
        t_Texte t;
        table->InitRec(&t);
        t.IdBezug = kRows / 2;
        t.KzBezug = '\0';
        t.IdLang = 1;
        t.Zeile = 1;
        t.Text = "Zeile ohne Art";
        table->UpDateRec(&t, static_cast<char>('1' | 0x80), "");
        EXPECT_EQ(table->GetLastError(), kIoKeyHoldsNul);
    }
    GetAppContext()->CloseYDataBases(Project, false);
    ASSERT_EQ(CountTexts(), kRows);
    run = Tool("check '" + Project + "'");
    EXPECT_EQ(run.Status, 0) << run.Out;
    EXPECT_NE(run.Out.find("1 record at position " + std::to_string(at) +
                           " has a key in which a field's character is #0, which no write stores: the key handed out "
                           "for it reads it, and a rebuild keeps it"),
              std::string::npos)
        << run.Out;
    run = Tool("rebuild '" + Project + "'");
    EXPECT_EQ(run.Status, 0) << run.Out;
    expectEveryLine("after check and rebuild");
}

// Exchange rates of projects whose currency is unset, the first field of their key, beside one
// whose currency is set: the dump in a new process reads each row by the key its walk hands out and
// lists every one.
TEST_F(MaintenanceOnDamage, TheDumpListsEveryRowWhoseKeyBeginsWithAnUnsetField) {
    {
        TStdDbPtr db(new TStdDb("DB_Stamm", CoNimPathType::Create(' '), CoNimDBType::Create(dfStamm)->GetKey(),
                                kDataModelIndexCount, kDataModelKeyLength));
        db->SetDbPath(Project);
        TStdTBPtr rates(TTbPrjWaeFaktor::Create(db->Interface()));
        const std::pair<int32_t, const char*> rows[] = {{NoId, "PA"}, {NoId, "PB"}, {1, "PA"}};
        for (const auto& [currency, project] : rows) {
            t_PrjWaeFaktor r;
            rates->InitRec(&r);
            r.IdWaehrung = currency;
            r.Projekt = project;
            rates->UpDateRec(&r, static_cast<char>('1' | 0x80), "");
            ASSERT_EQ(rates->GetLastError(), 0) << project;
        }
        rates.reset();
        db->DbClose(true);
    }
    const TRun run = Tool("dump '" + Project + "' " + CoNimDBType::Create(dfStamm)->GetKey() + " " +
                          kPrjWaeFaktorTableLetter);
    EXPECT_EQ(run.Status, 0) << run.Out;
    EXPECT_NE(run.Out.find("  3 rows\n"), std::string::npos) << run.Out;
    for (const char* project : {"\tPA\t", "\tPB\t"}) EXPECT_NE(run.Out.find(project), std::string::npos) << run.Out;
    EXPECT_EQ(run.Out.find("position"), std::string::npos) << run.Out;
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

// The units of the master data written, each one's order (a field of index '2' only) changed, and
// the key file from before the change put back: its index '2' leads a walk by it to other rows. The
// check does not call the database current, says which index does not fit and what repairs it, and
// changes no file; after the rebuild a walk by index '2' hands out every unit in its new order, and
// the check finds the database current.
TEST_F(MaintenanceOnDamage, AKeyFileWhoseIndexIsOfAnotherGenerationIsNotCurrent) {
    constexpr int16_t kUnits = 7;
    const auto write = [](int16_t order) {
        TStdTBPtr units(TTbEinheit::Create(gDbStamm));
        for (int16_t id = 1; id <= kUnits; ++id) {
            t_Einheit r;
            units->InitRec(&r);
            r.Gruppe = 1;
            r.IdEinheit = id;
            r.Sortierung = static_cast<int16_t>(order > 0 ? id : kUnits + 1 - id);
            r.Bezeichnung = "Einheit " + std::to_string(id);
            units->UpDateRec(&r, '1', SmallIntToKey(6, 1) + SmallIntToKey(6, id));
            ASSERT_EQ(units->GetLastError(), 0) << id;
        }
    };
    // The ids of the units in the order of a walk by index '2'.
    const auto byOrder = [] {
        TStdTBPtr units(TTbEinheit::Create(gDbStamm));
        t_Einheit r;
        units->InitRec(&r);
        std::string filter;
        std::vector<int16_t> ids;
        for (std::string key = units->GetFirstKey(&r, '2', '2', filter, true); !key.empty() && ids.size() <= kUnits;
             key = units->GetNextKey(&r, '2', '2', filter, true))
            ids.push_back(r.IdEinheit);
        return ids;
    };
    const std::string folder = SystemInfo()->MachineConfig()->StammDatenDirectory;
    fs::create_directories(folder);
    write(1);
    if (HasFatalFailure()) return;
    const std::string base = folder + gDbStamm->GetDBFile() + ".Y" + gDbStamm->GetDbTyp();
    GetAppContext()->CloseYDataBases(folder, false);
    const std::string keys = ReadFile(base + "1");
    write(-1);
    GetAppContext()->CloseYDataBases(folder, false);
    WriteFile(base + "1", keys);
    const std::string data = ReadFile(base + "0");

    // The middle unit keeps its order.
    const std::string moved = std::to_string(kUnits - 1);
    TRun run = Tool("check '" + folder + "'");
    EXPECT_NE(run.Status, 0) << run.Out;
    EXPECT_NE(run.Out.find("the key file does not fit the data file in index 2: " + moved + " records at positions "),
              std::string::npos)
        << run.Out;
    EXPECT_NE(run.Out.find(" are not where their keys lead, and " + moved +
                           " keys lead to no record of their own: a rebuild writes the key file anew from the data file"),
              std::string::npos)
        << run.Out;
    EXPECT_EQ(ReadFile(base + "0"), data);
    EXPECT_EQ(ReadFile(base + "1"), keys);

    run = Tool("rebuild '" + folder + "'");
    EXPECT_EQ(run.Status, 0) << run.Out;
    EXPECT_EQ(byOrder(), (std::vector<int16_t>{7, 6, 5, 4, 3, 2, 1}));
    GetAppContext()->CloseYDataBases(folder, false);
    run = Tool("check '" + folder + "'");
    EXPECT_EQ(run.Status, 0) << run.Out;
    EXPECT_NE(run.Out.find(fs::path(base).filename().string() + ": version 812, current\n"), std::string::npos)
        << run.Out;
}

namespace {

// The positions of the free blocks of exactly 4 bytes in the bytes of a data file, read from the
// block lengths.
std::vector<int64_t> FreeBlocksOfFour(const std::string& bytes) {
    std::vector<int64_t> found;
    for (int64_t pos = datafile::kHeaderSize; pos + 4 <= static_cast<int64_t>(bytes.size());) {
        int32_t length = 0;
        std::memcpy(&length, bytes.data() + pos, sizeof length);
        if (length == -4) found.push_back(pos);
        if (length == 0 || length == INT32_MIN) break;
        pos += length < 0 ? -int64_t{length} : length;
    }
    return found;
}

}  // namespace

// Text lines of one text of the project, written and rewritten through their table as a user
// writes them: a line that grows leaves its block, and a new line 4 bytes shorter than that block
// takes it and leaves a free block of 4 bytes. Such a database is healthy to every run: the check
// calls it current, the dump lists every line, and with the key file lost the check, the rebuild
// and a writer's open make it anew with every line.
TEST_F(MaintenanceOnDamage, AFreeBlockOfFourBytesThatWritesLeftIsFreeSpaceToEveryRun) {
    constexpr int32_t kHeader = 7;
    std::map<int16_t, std::string> lines;  // the text of each line, as written last
    const auto write = [&](int16_t line, const std::string& text) {
        const bool written = WriteTextLine(kHeader, line, text);
        if (written) lines[line] = text;
        return written;
    };
    // The lines as a walk by index '1' reads them, each with its text.
    const auto read = [&] {
        std::map<int16_t, std::string> found;
        TStdTBPtr table(TTbTextzeile::Create(gDbTexte));
        t_Textzeile r;
        table->InitRec(&r);
        std::string filter;
        for (std::string key = table->GetFirstKey(&r, '1', '1', filter, true); !key.empty();
             key = table->GetNextKey(&r, '1', '1', filter, true))
            found[r.Zeile] = TextOf(r);
        table->FreeRecord(&r);
        GetAppContext()->CloseYDataBases(Project, false);
        return found;
    };
    const auto text = [](int16_t line, size_t length) {
        std::string t = "Zeile " + std::to_string(line) + " ";
        return t + std::string(length, static_cast<char>('a' + line % 26));
    };
    for (int16_t line = 1; line <= 20; ++line) ASSERT_TRUE(write(line, text(line, 10 + static_cast<size_t>(line))));
    // Line 5 grows by 20 characters and leaves its block; line 21, 4 characters shorter than line 5
    // was, takes that block.
    const std::string data = TextsFile("0");
    ASSERT_TRUE(FreeBlocksOfFour(ReadFile(data)).empty());
    ASSERT_TRUE(write(5, text(5, 35)));
    const size_t shorter = text(5, 15).size() - 4;
    ASSERT_TRUE(write(21, text(21, shorter - text(21, 0).size())));
    const std::vector<int64_t> four = FreeBlocksOfFour(ReadFile(data));
    ASSERT_EQ(four.size(), 1u);
    ASSERT_EQ(read(), lines);
    const std::string dataBytes = ReadFile(data);

    const auto dumpsEveryLine = [&] {
        const TRun dump = Tool("dump '" + Project + "' C K");
        EXPECT_EQ(dump.Status, 0) << dump.Out;
        EXPECT_NE(dump.Out.find("  " + std::to_string(lines.size()) + " rows\n"), std::string::npos) << dump.Out;
        // Each line by its number and its text's length (the dump shows no text behind a pointer).
        for (const auto& [line, t] : lines)
            EXPECT_NE(dump.Out.find("\tT\tT\t" + std::to_string(line) + "\t" + std::to_string(t.size()) + "\t"),
                      std::string::npos)
                << line << " in\n" << dump.Out;
    };
    TRun run = Tool("check '" + Project + "'");
    EXPECT_EQ(run.Status, 0) << run.Out;
    EXPECT_NE(run.Out.find("DB_Texte.YC: version 812, current\n"), std::string::npos) << run.Out;
    dumpsEveryLine();
    EXPECT_EQ(ReadFile(data), dataBytes);

    // Without the key file: the check, the rebuild, or the open of a writer makes it anew.
    for (const char* how : {"check", "rebuild", "write"}) {
        SCOPED_TRACE(how);
        WriteFile(data, dataBytes);
        fs::remove(TextsFile("1"));
        if (std::string(how) == "write") {
            EXPECT_TRUE(write(22, text(22, 3)));
        } else {
            run = Tool(std::string(how) + " '" + Project + "'");
            EXPECT_EQ(run.Status, 0) << run.Out;
            EXPECT_NE(run.Out.find("the key file was missing and is rebuilt from the data file"), std::string::npos)
                << run.Out;
        }
        EXPECT_FALSE(fs::exists(TextsFile("0.old-1")));
        EXPECT_EQ(read(), lines);
        dumpsEveryLine();
        run = Tool("check '" + Project + "'");
        EXPECT_EQ(run.Status, 0) << run.Out;
        lines.erase(22);
    }
}

// A record the kernel stores into a free block up to 3 bytes longer than it keeps that rest inside
// itself. Ordinary writes, each in a process of its own: text lines I 1 and I 2 around a long-text
// line of 128 + rest bytes, that line deleted, then text line I 3, which takes its block. The line
// is whole to every reader: a read by key in a new process, `check` (current, nothing changed),
// the dump, the rebuild, and an open without a key file or with an unreadable one keep every line.
TEST_F(MaintenanceOnDamage, ARecordThatKeptTheRestOfItsBlockIsWholeToEveryReader) {
    constexpr int32_t kHeader = 7;        // the long-text line's header
    constexpr int kFixedTextLine = 60;    // a long-text line's bytes before its text
    const int textRecord = static_cast<int>(sizeof(t_Texte));
    const auto writeText = [&](int32_t id) { return InChild([&] { return WriteText(id) ? 0 : 1; }).Status; };
    const std::string lineKey = IntToKey(11, kHeader) + "TT" + SmallIntToKey(6, 1);
    // Line 1 of the long text, of `length` bytes in all.
    const auto writeLongLine = [&](int length) {
        const std::string text(static_cast<size_t>(length - kFixedTextLine), 'l');
        return InChild([&] { return WriteTextLine(kHeader, 1, text) ? 0 : 1; }).Status;
    };
    const auto deleteLongLine = [&] {
        return InChild([&] {
            TStdTBPtr table(TTbTextzeile::Create(gDbTexte));
            const bool deleted = table->DeleteRec('1', lineKey);
            GetAppContext()->CloseYDataBases(Project, false);
            return deleted ? 0 : 1;
        }).Status;
    };
    // In a new process: the owners of the text lines walked by index '1', each read by its key with
    // its own text; 0 when they are exactly `ids`.
    const auto readsLines = [&](const std::vector<int32_t>& ids) {
        return InChild([&] {
            TStdTBPtr table(TTbTexte::Create(gDbTexte));
            t_Texte t;
            table->InitRec(&t);
            std::string filter;
            std::vector<std::string> keys;
            std::vector<int32_t> found;
            for (std::string key = table->GetFirstKey(&t, '1', '1', filter, true); !key.empty();
                 key = table->GetNextKey(&t, '1', '1', filter, true)) {
                keys.push_back(key);
                found.push_back(t.IdBezug);
            }
            bool whole = found == ids;
            for (size_t i = 0; whole && i < keys.size(); ++i)
                whole = table->GetRec(&t, '1', keys[i]) == 0 && t.IdBezug == found[i] &&
                        t.Text.Str() == "Zeile " + std::to_string(found[i]);
            GetAppContext()->CloseYDataBases(Project, false);
            return whole ? 0 : 1;
        }).Status;
    };
    // The length of the block at `pos` as the data file holds it.
    const auto lengthAt = [](const std::string& bytes, int64_t pos) {
        int32_t length = 0;
        std::memcpy(&length, bytes.data() + pos, sizeof length);
        return length;
    };
    const std::vector<int32_t> all{1, 2, 3};
    for (int rest = 1; rest <= DK_MAX_SLACK; ++rest) {
        SCOPED_TRACE("rest " + std::to_string(rest));
        fs::remove_all(Project);
        fs::create_directories(Project);
        ASSERT_EQ(writeText(1), 0);
        ASSERT_EQ(writeLongLine(textRecord + rest), 0);
        ASSERT_EQ(writeText(2), 0);
        const int64_t block = BlockPosition(TextsFile("0"), 2);  // the info row, line I 1, then the long line
        ASSERT_EQ(lengthAt(ReadFile(TextsFile("0")), block), textRecord + rest);
        ASSERT_EQ(deleteLongLine(), 0);
        ASSERT_EQ(writeText(3), 0);
        const std::string dataBytes = ReadFile(TextsFile("0")), keyBytes = ReadFile(TextsFile("1"));
        ASSERT_EQ(lengthAt(dataBytes, block), textRecord + rest);
        ASSERT_EQ(dataBytes[static_cast<size_t>(block) + 4], 'I');
        EXPECT_EQ(readsLines(all), 0);

        const auto dumpsEveryLine = [&] {
            const TRun dump = Tool("dump '" + Project + "' C I");
            EXPECT_EQ(dump.Status, 0) << dump.Out;
            EXPECT_NE(dump.Out.find("  3 rows\n"), std::string::npos) << dump.Out;
            for (int32_t id : all)
                EXPECT_NE(dump.Out.find("Zeile " + std::to_string(id)), std::string::npos) << id << " in\n" << dump.Out;
        };
        TRun run = Tool("check '" + Project + "'");
        EXPECT_EQ(run.Status, 0) << run.Out;
        EXPECT_NE(run.Out.find("DB_Texte.YC: version 812, current\n"), std::string::npos) << run.Out;
        EXPECT_EQ(ReadFile(TextsFile("0")), dataBytes);
        dumpsEveryLine();

        // Each run that writes the key file anew from the data file keeps every line.
        for (const char* how : {"rebuild", "check without keys", "open without keys", "open with its key file cut"}) {
            SCOPED_TRACE(how);
            WriteFile(TextsFile("0"), dataBytes);
            WriteFile(TextsFile("1"), keyBytes);
            const std::string h = how;
            if (h == "rebuild") {
                run = Tool("rebuild '" + Project + "'");
                EXPECT_EQ(run.Status, 0) << run.Out;
            } else if (h == "check without keys") {
                fs::remove(TextsFile("1"));
                run = Tool("check '" + Project + "'");
                EXPECT_EQ(run.Status, 0) << run.Out;
            } else {
                if (h == "open without keys") fs::remove(TextsFile("1"));
                else fs::resize_file(TextsFile("1"), 10);  // its header cut
                EXPECT_EQ(readsLines(all), 0);
                EXPECT_EQ(fs::file_size(TextsFile("1")), keyBytes.size()) << "the open writes the key file anew";
            }
            EXPECT_FALSE(fs::exists(TextsFile("0.old-1")));
            EXPECT_EQ(readsLines(all), 0);
            dumpsEveryLine();
            run = Tool("check '" + Project + "'");
            EXPECT_EQ(run.Status, 0) << run.Out;
        }
    }
}

// A second text line under the key of a stored one, written with its key through the record layer
// as a faulty write left such rows. The check names both records by their positions and answers
// not 0; the rebuild keeps both, names them at their new positions and answers not 0, also in
// Rebuild.log; a later check names the same positions.
TEST_F(MaintenanceOnDamage, RecordsThatShareAKeyAreNamedAndKept) {
    constexpr int kShared = 20;
    WriteTexts();
    int32_t second = 0;
    {
        TStdTBPtr table(TTbTexte::Create(gDbTexte));
        t_Texte t;
        table->InitRec(&t);
        ASSERT_EQ(table->GetRec(&t, '1', IntToKey(11, kShared) + 'K' + SmallIntToKey(6, 1) + SmallIntToKey(6, 1)), 0);
        t.Text = "Zeile " + std::to_string(kShared) + " noch einmal";
        std::memcpy(table->GetDbRecord(), &t, sizeof t);
        ASSERT_EQ(iIO_RecordInsert(gDbTexte->GetDbHandle(), *table, second), 0);
    }
    GetAppContext()->CloseYDataBases(Project, false);
    const std::string data = ReadFile(TextsFile("0")), keys = ReadFile(TextsFile("1"));
    const auto named = [](int64_t first, int64_t other) {
        return std::to_string(first) + " and " + std::to_string(other) +
               " share one key of index 1, so that a read by it finds only one of them: ";
    };

    // The status names what the rebuild does not mend.
    const std::string failed = "  DB_Texte.YC: version 812, failed: keine doppelten Schl\xC3\xBCssel zul\xC3\xA4ssig "
                               "(duplicate keys are not allowed); 2 records at positions ";
    TRun run = Tool("check '" + Project + "'");
    EXPECT_NE(run.Status, 0) << run.Out;
    EXPECT_NE(run.Out.find(failed + named(BlockPosition(TextsFile("0"), kShared), second) +
                           "a rebuild keeps both; the files stay as they are\n"),
              std::string::npos)
        << run.Out;
    EXPECT_EQ(ReadFile(TextsFile("0")), data);
    EXPECT_EQ(ReadFile(TextsFile("1")), keys);

    run = Tool("rebuild '" + Project + "'");
    EXPECT_NE(run.Status, 0) << run.Out;
    // The walk by records lays the records down in their order: the second behind the last text.
    const std::string now = named(BlockPosition(TextsFile("0"), kShared), BlockPosition(TextsFile("0"), kRows + 1));
    EXPECT_NE(run.Out.find("  DB_Texte.YC: rebuilt; 2 records, now at positions " + now.substr(0, now.find(" share")) +
                           ", share one key of index 1, so that a read by it finds only one of them: both are kept\n"),
              std::string::npos)
        << run.Out;
    EXPECT_NE(Utf16Ascii(ReadFile(Project + "Rebuild.log")).find("share one key of index 1"), std::string::npos);
    const std::string rebuilt = ReadFile(TextsFile("0"));
    // Both texts, each with its length before it.
    for (const char* text : {"\x08Zeile 20", "\x14Zeile 20 noch einmal"})
        EXPECT_NE(rebuilt.find(text), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(TextsFile("0.old-1")));

    run = Tool("check '" + Project + "'");
    EXPECT_NE(run.Status, 0) << run.Out;
    EXPECT_NE(run.Out.find(failed + now + "a rebuild keeps both; the files stay as they are\n"),
              std::string::npos)
        << run.Out;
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

// A folder in the way of the temporary database DB_TEMP.YC0: a rebuild, and with the key file gone
// a check, a rebuild and a dump, each answer failure on the database's line with the path in the way
// and the system's error, never with the text of a data file that exists, and the dump does not end
// the program; the files stay as they are. Once the folder is gone, the check rebuilds the key file.
TEST_F(MaintenanceOnDamage, ATemporaryDatabaseThatCannotBeCreatedIsAnsweredWithItsCause) {
    WriteTexts();
    const std::string inTheWay = Project + kTempDbName + ".YC0";
    fs::create_directory(inTheWay);
    const std::string keys = Root + "/keys";
    fs::copy_file(TextsFile("1"), keys);
    const std::string data = ReadFile(TextsFile("0"));
    const std::string cause = "the temporary database could not be created: " + inTheWay + ": Is a directory";
    const struct {
        const char* Run;
        bool KeyFile;
        std::string Line;  // the database's line: its start, then what follows the cause
        std::string After;
    } runs[] = {
        {"rebuild", true, "  DB_Texte.YC: not rebuilt; ", "; the files stay as they are\n"},
        {"check", false, "  DB_Texte.YC: version 812, failed: ", "; the files stay as they are\n"},
        {"rebuild", false, "  DB_Texte.YC: not rebuilt; ", "; the files stay as they are\n"},
        {"dump", false, "  DB_Texte.YC: cannot be opened: ", "\n"},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(std::string(run.Run) + (run.KeyFile ? "" : " without the key file"));
        fs::remove(TextsFile("1"));
        if (run.KeyFile) fs::copy_file(keys, TextsFile("1"));
        const bool dump = std::string(run.Run) == "dump";
        const TRun ran = Tool(std::string(run.Run) + " '" + Project + "'" + (dump ? " C I" : ""));
        EXPECT_EQ(ran.Status, 1) << ran.Out;
        const size_t line = ran.Out.find(run.Line);
        ASSERT_NE(line, std::string::npos) << ran.Out;
        const std::string said = ran.Out.substr(line, ran.Out.find('\n', line) + 1 - line);
        EXPECT_NE(said.find("; " + cause + run.After), std::string::npos) << said;
        EXPECT_EQ(said.find("existiert bereits"), std::string::npos) << said;
        if (dump) {
            EXPECT_NE(said.find("; the key file is missing; "), std::string::npos) << said;
            EXPECT_EQ(ran.Out.find(" rows\n"), std::string::npos) << ran.Out;
        }
        EXPECT_EQ(ReadFile(TextsFile("0")), data);
        EXPECT_EQ(fs::exists(TextsFile("1")), run.KeyFile);
        EXPECT_TRUE(fs::is_directory(inTheWay));
    }

    fs::remove(inTheWay);
    const TRun check = Tool("check '" + Project + "'");
    EXPECT_EQ(check.Status, 0) << check.Out;
    EXPECT_NE(check.Out.find("  DB_Texte.YC: version 812; the key file was missing and is rebuilt from the data file\n"),
              std::string::npos)
        << check.Out;
    DumpsEveryRow();
}

// The first write of a text line creates the texts database, and each flush of a file fails (EIO,
// ENOSPC) from the first one, the new key file's, on. The program ends as it does for a database it
// can neither open, create nor repair, its message naming the file (the key file of the temporary
// database the new one is made as) and the system's error, and it leaves no file of the database
// nor of its create: a later process writes the lines into a new database, which a check finds
// current and a dump lists whole.
TEST_F(MaintenanceOnDamage, ANewDatabaseWhoseFirstFlushFailsLeavesNothingLaterRunsTripOn) {
    constexpr int kOpenEnded = 3, kKernelEnded = 4;
    for (const int error : {EIO, ENOSPC}) {
        SCOPED_TRACE(std::strerror(error));
        fs::remove_all(Project);
        fs::create_directories(Project);
        const std::string message = Root + "/message";
        fs::remove(message);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            SetFatalHandler([&message](const std::string& caption, const std::string& text) {
                std::ofstream(message) << text;
                _exit(caption == "DbOpen" ? kOpenEnded : kKernelEnded);
            });
            file_faults::FailNth(file_faults::Kind::Sync, 1, error, true);
            TStdTBPtr table(TTbTexte::Create(gDbTexte));
            t_Texte t;
            table->InitRec(&t);
            t.IdBezug = 1;
            t.KzBezug = 'K';
            t.IdLang = 1;
            t.Zeile = 1;
            t.Text = "Zeile 1";
            table->UpDateRec(&t, static_cast<char>('1' | 0x80), "");
            _exit(table->GetLastError() == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(WEXITSTATUS(status), kOpenEnded);
        const std::string said = ReadFile(message);
        EXPECT_NE(said.find("the database could not be created: " + Project + "DB_TEMP.YC1: " + std::strerror(error)),
                  std::string::npos)
            << said;
        for (const auto& entry : fs::directory_iterator(Project))
            for (const char* name : {"DB_Texte", "DB_TEMP"})
                EXPECT_EQ(entry.path().filename().string().find(name), std::string::npos) << entry.path();

        WriteTexts();
        const TRun check = Tool("check '" + Project + "'");
        EXPECT_EQ(check.Status, 0) << check.Out;
        EXPECT_NE(check.Out.find("  DB_Texte.YC: version 812, current\n"), std::string::npos) << check.Out;
        DumpsEveryRow();
    }
}

// What a create of an earlier version left when its first flush failed: a data file of 0 bytes
// beside a key file that holds only its header. The dump answers failure and says what the data
// file holds, changing nothing; the next write through the tables creates the database afresh.
TEST_F(MaintenanceOnDamage, AnEmptyDataFileThatAStoppedCreateLeftIsNoDatabase) {
    TDKDbHandle handle = -1;
    ASSERT_EQ(iDK_DbCreate('C', Root + "/fresh.YC", static_cast<uint8_t>(kDataModelKeyLength), handle, false), 0);
    ASSERT_EQ(iDK_DbClose(handle), 0);
    fs::copy_file(Root + "/fresh.YC1", TextsFile("1"));
    std::ofstream(TextsFile("0")).close();
    const std::string keys = ReadFile(TextsFile("1"));

    const TRun dump = Tool("dump '" + Project + "' C I");
    EXPECT_EQ(dump.Status, 1) << dump.Out;
    EXPECT_NE(dump.Out.find("  DB_Texte.YC: cannot be opened: "), std::string::npos) << dump.Out;
    EXPECT_NE(dump.Out.find("the file ends at position 0, inside its header of 80 bytes\n"), std::string::npos) << dump.Out;
    EXPECT_EQ(dump.Out.find(" rows\n"), std::string::npos) << dump.Out;
    EXPECT_EQ(fs::file_size(TextsFile("0")), 0u);
    EXPECT_EQ(ReadFile(TextsFile("1")), keys);

    WriteTexts();
    const TRun check = Tool("check '" + Project + "'");
    EXPECT_EQ(check.Status, 0) << check.Out;
    EXPECT_NE(check.Out.find("  DB_Texte.YC: version 812, current\n"), std::string::npos) << check.Out;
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
    const std::string killPoints = KillPoints();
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

// A rebuild of the texts killed right after it wrote its commit marker, and killed right after it
// renamed the new key file over the old one, with rows deleted before so that the new files place
// the records anew. A new process whose renames fail (EIO) meets the replacement at its open: it
// opens nothing over the files that the next open replaces, says so, naming the database and the
// replacement, acknowledges no write and changes no file. The next open that can rename finishes
// the replacement: the dump lists every row as written, a new process reads each by its key, a
// write is kept, and a check finds the database current.
TEST_F(MaintenanceOnDamage, AnOpenThatCannotFinishAPendingReplacementWritesNothing) {
    SKIP_WITHOUT_DISK_TEMP_ROOT();
    constexpr int kRefused = 0, kAcknowledged = 1;
    constexpr int32_t kWritten = 1000, kWrittenAfter = 1001;
    WriteTexts();
    const std::vector<int> kept = ThinTexts();
    ASSERT_EQ(kept.size(), static_cast<size_t>(kRows - kRows / 4));
    const std::string saved = Root + "/saved";
    fs::copy(Project, saved, fs::copy_options::recursive);
    const TPending pending = KilledInReplacement("rebuild '" + Project + "'", "DB_Texte.YC", [&] {
        fs::remove_all(Project);
        fs::copy(saved, Project, fs::copy_options::recursive);
    });
    ASSERT_FALSE(pending.Committed.empty());
    ASSERT_FALSE(pending.KeyFileMoved.empty());
    const std::pair<const char*, std::string> states[] = {{"killed right after the commit marker", pending.Committed},
                                                          {"killed right after the key file's rename", pending.KeyFileMoved}};
    for (const auto& [what, state] : states) {
        SCOPED_TRACE(what);
        RestoreKilled(state);
        const auto files = FilesOf({"DB_Texte.YC0", "DB_Texte.YC1", "DB_TEMP.YC"});

        const TChild write = InChild([&] {
            file_faults::FailNth(file_faults::Kind::Rename, 1, EIO, true);
            return WriteText(kWritten) ? kAcknowledged : kRefused;
        });
        EXPECT_EQ(write.Status, kRefused) << write.Shown;
        EXPECT_NE(write.Shown.find("The database " + Project + "DB_Texte.YC is not opened: the replacement of its files "
                                   "by the new ones of a check or rebuild (DB_TEMP.YC) could not be finished: "),
                  std::string::npos)
            << write.Shown;
        EXPECT_EQ(Changed(files, FilesOf({"DB_Texte.YC0", "DB_Texte.YC1", "DB_TEMP.YC"})), std::vector<std::string>{});

        // The open that can rename; every row acknowledged is there.
        std::vector<int> rows = kept;
        if (write.Status == kAcknowledged) rows.push_back(kWritten);
        const TRun dump = Tool("dump '" + Project + "' C I");
        EXPECT_EQ(dump.Status, 0) << dump.Out;
        EXPECT_NE(dump.Out.find("  " + std::to_string(rows.size()) + " rows\n"), std::string::npos) << dump.Out;
        for (int id : rows)
            EXPECT_NE(dump.Out.find("\tZeile " + std::to_string(id) + "\n"), std::string::npos) << id << " in\n" << dump.Out;
        for (const char part : {'0', '1', kReplaceMarkerSuffix})
            EXPECT_FALSE(fs::exists(Project + kTempDbName + ".YC" + part)) << part;
        EXPECT_EQ(TextsIn("DB_Texte"), TextLines(rows));

        EXPECT_EQ(InChild([&] { return WriteText(kWrittenAfter) ? kAcknowledged : kRefused; }).Status, kAcknowledged);
        rows.push_back(kWrittenAfter);
        EXPECT_EQ(TextsIn("DB_Texte"), TextLines(rows));
        const TRun check = Tool("check '" + Project + "'");
        EXPECT_EQ(check.Status, 0) << check.Out;
        EXPECT_NE(check.Out.find("  DB_Texte.YC: version 812, current\n"), std::string::npos) << check.Out;
    }
}

// A database whose open is given up, because the replacement that a killed rebuild committed cannot
// be finished (its renames fail): every read of it through the tables answers the open's status,
// never "no rows": the batch read, the batch update, a walk and a read by key; no file changes. Once
// the renames succeed, the same reads find every row.
TEST_F(MaintenanceOnDamage, EveryReadOfADatabaseWhoseOpenIsGivenUpAnswersItsStatus) {
    SKIP_WITHOUT_DISK_TEMP_ROOT();
    WriteTexts();
    const std::string saved = Root + "/saved";
    fs::copy(Project, saved, fs::copy_options::recursive);
    const TPending pending = KilledInReplacement("rebuild '" + Project + "'", "DB_Texte.YC", [&] {
        fs::remove_all(Project);
        fs::copy(saved, Project, fs::copy_options::recursive);
    });
    ASSERT_FALSE(pending.Committed.empty());
    RestoreKilled(pending.Committed);
    const auto files = FilesOf({"DB_Texte.YC", "DB_TEMP.YC"});
    // One bit for each call that answered failure with the open's status.
    enum : int { kBatchRead = 1, kBatchUpdate = 2, kWalk = 4, kReadByKey = 8 };
    const std::string key = IntToKey(11, 7) + 'K' + SmallIntToKey(6, 1) + SmallIntToKey(6, 1);
    const TChild reads = InChild([&] {
        file_faults::FailNth(file_faults::Kind::Rename, 1, EIO, true);
        TStdTBPtr table(TTbTexte::Create(gDbTexte));
        t_Texte t;
        table->InitRec(&t);
        int failed = 0;
        TPointerList rows;
        std::string filter = IntToKey(11, 7);
        if (!table->GetBatch(&t, '1', '1', filter, &rows) && rows.empty() && table->GetLastError() == DK_IO_ERROR)
            failed |= kBatchRead;
        table->ClearBatchBuffer();
        t.IdBezug = 7, t.KzBezug = 'K', t.IdLang = 1, t.Zeile = 1, t.Text = "Neu";
        TStrings keys{key};
        TPointerList input{&t};
        if (!table->UpdateBatch(&keys, &input) && table->GetLastError() == DK_IO_ERROR) failed |= kBatchUpdate;
        TTableWalk walk(*table, &t, '1', '1', "");
        if (!walk.Next() && walk.Failed() && walk.Status() == DK_IO_ERROR) failed |= kWalk;
        if (ReadByKey(*table, &t, '1', key) == TReadAnswer::Failed && table->GetLastError() == DK_IO_ERROR)
            failed |= kReadByKey;
        table.reset();
        GetAppContext()->CloseYDataBases(Project, false);
        return failed;
    });
    EXPECT_EQ(reads.Status, kBatchRead | kBatchUpdate | kWalk | kReadByKey) << reads.Shown;
    EXPECT_EQ(Changed(files, FilesOf({"DB_Texte.YC", "DB_TEMP.YC"})), std::vector<std::string>{});

    std::vector<int> all;
    for (int id = 1; id <= kRows; ++id) all.push_back(id);
    EXPECT_EQ(TextsIn("DB_Texte"), TextLines(all));
}

// A rebuild of the texts killed right after its commit marker and right after the new key file's
// rename, rows deleted before so that the new files place the records anew; then one new file is
// removed (a cleaning tool, a hand), before or after its rename. No open pairs the data file of one
// generation with the key file of the other: a write is refused, a read finds nothing, and the
// message names what is gone and the repair; no file changes. The check makes the key file anew from
// the data file that stands and says so; then every row is read by its key as written, a write is
// kept, and a later check and rebuild find the database whole.
TEST_F(MaintenanceOnDamage, AnOpenNeverPairsTheFilesOfTwoGenerations) {
    SKIP_WITHOUT_DISK_TEMP_ROOT();
    constexpr int kRefused = 0, kAcknowledged = 1;
    constexpr int32_t kWritten = 1000, kWrittenAfter = 1001;
    WriteTexts();
    const std::vector<int> kept = ThinTexts();
    const std::string saved = Root + "/saved";
    fs::copy(Project, saved, fs::copy_options::recursive);
    const TPending pending = KilledInReplacement("rebuild '" + Project + "'", "DB_Texte.YC", [&] {
        fs::remove_all(Project);
        fs::copy(saved, Project, fs::copy_options::recursive);
    });
    ASSERT_FALSE(pending.Committed.empty());
    ASSERT_FALSE(pending.KeyFileMoved.empty());
    constexpr const char* kNewKeysGone = "the new key file DB_TEMP.YC1 is gone";
    constexpr const char* kNewDataGone = "the new data file DB_TEMP.YC0 is gone";
    struct Case {
        const char* what;
        const std::string& state;
        const char* removed;
        const char* gone;
        const char* stands;  // the data file the key file is made anew from
    };
    const Case cases[] = {
        {"killed after the marker, the new key file removed", pending.Committed, "DB_TEMP.YC1", kNewKeysGone, "DB_TEMP.YC0"},
        {"killed after the marker, the new data file removed", pending.Committed, "DB_TEMP.YC0", kNewDataGone,
         "DB_Texte.YC0"},
        {"killed after the key file's rename, the new data file removed", pending.KeyFileMoved, "DB_TEMP.YC0",
         kNewDataGone, "DB_Texte.YC0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RestoreKilled(c.state);
        fs::remove(Project + c.removed);
        const auto files = FilesOf({"DB_Texte.YC", "DB_TEMP.YC"});

        const TChild write = InChild([&] { return WriteText(kWritten) ? kAcknowledged : kRefused; });
        EXPECT_EQ(write.Status, kRefused) << write.Shown;
        EXPECT_NE(write.Shown.find("The database " + Project + "DB_Texte.YC is not opened: the replacement of its files "
                                   "by the new ones of a check or rebuild (DB_TEMP.YC) cannot be finished: " + c.gone +
                                   ". A check or rebuild of the folder makes the key file anew from the data file " +
                                   c.stands + ".\n"),
                  std::string::npos)
            << write.Shown;
        EXPECT_EQ(TextsIn("DB_Texte"), std::vector<std::string>{"not opened"});
        const TRun dump = Tool("dump '" + Project + "' C I");
        EXPECT_EQ(dump.Status, 1) << dump.Out;
        EXPECT_EQ(dump.Out.find(" rows\n"), std::string::npos) << dump.Out;
        EXPECT_EQ(Changed(files, FilesOf({"DB_Texte.YC", "DB_TEMP.YC"})), std::vector<std::string>{});

        const TRun check = Tool("check '" + Project + "'");
        EXPECT_EQ(check.Status, 0) << check.Out;
        EXPECT_NE(check.Out.find(std::string("  DB_Texte.YC: version 812; the replacement of the files that an earlier "
                                             "run began cannot be finished: ") +
                                 c.gone + ": " +
                                 (c.stands == std::string("DB_TEMP.YC0")
                                      ? "the new data file DB_TEMP.YC0 takes the place of the old one"
                                      : "the data file DB_Texte.YC0 stays") +
                                 ", and the key file is made anew from it; the key file was missing and is rebuilt "
                                 "from the data file\n"),
                  std::string::npos)
            << check.Out;
        for (const char part : {'0', '1', kReplaceMarkerSuffix})
            EXPECT_FALSE(fs::exists(Project + kTempDbName + ".YC" + part)) << part;
        std::vector<int> rows = kept;
        EXPECT_EQ(TextsIn("DB_Texte"), TextLines(rows));
        EXPECT_EQ(InChild([&] { return WriteText(kWrittenAfter) ? kAcknowledged : kRefused; }).Status, kAcknowledged);
        rows.push_back(kWrittenAfter);
        EXPECT_EQ(TextsIn("DB_Texte"), TextLines(rows));
        const TRun later = Tool("check '" + Project + "'");
        EXPECT_EQ(later.Status, 0) << later.Out;
        EXPECT_NE(later.Out.find("  DB_Texte.YC: version 812, current\n"), std::string::npos) << later.Out;
        const TRun rebuild = Tool("rebuild '" + Project + "'");
        EXPECT_EQ(rebuild.Status, 0) << rebuild.Out;
        EXPECT_NE(rebuild.Out.find("  DB_Texte.YC: rebuilt\n"), std::string::npos) << rebuild.Out;
        EXPECT_EQ(TextsIn("DB_Texte"), TextLines(rows));
    }
}

// A replacement that a rebuild killed right after its commit marker left, with a folder in the way of
// the rename of its key file. Neither a dump, a check nor a rebuild goes on over the old files: each
// answers 1, names the database and the replacement, and the dump lists no row; no file changes.
// Once the folder is gone, a dump finishes the replacement and lists every row.
TEST_F(MaintenanceOnDamage, AFolderInTheWayOfAPendingReplacementStopsEveryRun) {
    SKIP_WITHOUT_DISK_TEMP_ROOT();
    WriteTexts();
    const std::string saved = Root + "/saved";
    fs::copy(Project, saved, fs::copy_options::recursive);
    const TPending pending = KilledInReplacement("rebuild '" + Project + "'", "DB_Texte.YC", [&] {
        fs::remove_all(Project);
        fs::copy(saved, Project, fs::copy_options::recursive);
    });
    ASSERT_FALSE(pending.Committed.empty());
    RestoreKilled(pending.Committed);
    fs::remove(TextsFile("1"));
    fs::create_directories(TextsFile("1") + "/in the way");
    const auto files = FilesOf({"DB_Texte.YC", "DB_TEMP.YC"});

    const TRun dump = Tool("dump '" + Project + "' C I");
    EXPECT_EQ(dump.Status, 1) << dump.Out;
    EXPECT_NE(dump.Out.find("The database " + Project + "DB_Texte.YC is not opened: the replacement of its files by the "
                            "new ones of a check or rebuild (DB_TEMP.YC) could not be finished: Is a directory."),
              std::string::npos)
        << dump.Out;
    EXPECT_NE(dump.Out.find("  DB_Texte.YC: cannot be opened: "), std::string::npos) << dump.Out;
    EXPECT_EQ(dump.Out.find(" rows\n"), std::string::npos) << dump.Out;
    EXPECT_EQ(dump.Out.find("its key file cannot be read"), std::string::npos) << dump.Out;
    for (const auto& [op, says] : {std::pair{"check", "  DB_Texte.YC: failed: "}, {"rebuild", "  DB_Texte.YC: not rebuilt; "}}) {
        const TRun run = Tool(std::string(op) + " '" + Project + "'");
        EXPECT_EQ(run.Status, 1) << run.Out;
        EXPECT_NE(run.Out.find(says), std::string::npos) << run.Out;
        EXPECT_NE(run.Out.find("the replacement of the files that an earlier run began could not be finished on the device"),
                  std::string::npos)
            << run.Out;
    }
    EXPECT_EQ(Changed(files, FilesOf({"DB_Texte.YC", "DB_TEMP.YC"})), std::vector<std::string>{});

    fs::remove_all(TextsFile("1"));
    DumpsEveryRow();
    for (const char part : {'0', '1', kReplaceMarkerSuffix})
        EXPECT_FALSE(fs::exists(Project + kTempDbName + ".YC" + part)) << part;
}

// Two databases of one letter in one folder share its temporary database DB_TEMP.YC: the texts and
// a user's copy of them, rows deleted before so that a rebuild places the records anew. A rebuild
// of the folder killed right after it renamed the copy's new key file over the copy's old data file
// leaves the copy's replacement pending; the texts' key file is lost besides. A new process whose
// renames fail neither opens, checks nor rebuilds the texts, as each would write DB_TEMP.YC: each
// names the copy whose replacement stands in the way, and the copy's files, its new data file and
// the marker stay byte for byte. The next open of the texts that can rename finishes the copy's
// replacement before it rebuilds its own key file: the dump lists every text, a new process reads
// every row of the copy, and a check finds both current.
TEST_F(MaintenanceOnDamage, ARunOnOneDatabaseLeavesAnotherOnesReplacementWhole) {
    SKIP_WITHOUT_DISK_TEMP_ROOT();
    constexpr int kRefused = 0;
    WriteTexts();
    const std::vector<int> kept = ThinTexts();
    for (const char* part : {"0", "1"}) fs::copy_file(TextsFile(part), Project + "DB_TexteKopie.YC" + part);
    const std::string saved = Root + "/saved";
    fs::copy(Project, saved, fs::copy_options::recursive);
    const TPending pending = KilledInReplacement("rebuild '" + Project + "'", "DB_TexteKopie.YC", [&] {
        fs::remove_all(Project);
        fs::copy(saved, Project, fs::copy_options::recursive);
    });
    ASSERT_FALSE(pending.KeyFileMoved.empty());
    RestoreKilled(pending.KeyFileMoved);
    fs::remove(TextsFile("1"));
    const auto files = FilesOf({"DB_TexteKopie.YC", "DB_TEMP.YC", "DB_Texte.YC0"});

    const TChild refused = InChild([&] {
        file_faults::FailNth(file_faults::Kind::Rename, 1, EIO, true);
        int failed = 0;
        TStdTBPtr table(TTbTexte::Create(gDbTexte));
        t_Texte t;
        table->InitRec(&t);
        std::string filter;
        failed += table->GetFirstKey(&t, '1', '1', filter, true).empty() && gDbTexte->GetError() == DK_IO_ERROR;
        GetAppContext()->CloseYDataBases(Project, false);
        for (bool check : {true, false}) {
            TStdDbPtr db = TextsDb("DB_Texte");
            const auto tables = MakeTablesOf(db->Interface());
            const int rc = check ? db->CheckDB() : db->RebuildDB();
            const auto& notes = db->MaintenanceReport().Notes;
            failed += rc != 0 && std::any_of(notes.begin(), notes.end(), [](const std::string& note) {
                return note.find("DB_TEMP.YC holds the replacement of the files of DB_TexteKopie.YC") != std::string::npos;
            });
        }
        return failed == 3 ? kRefused : 1;
    });
    EXPECT_EQ(refused.Status, kRefused) << refused.Shown;
    EXPECT_NE(refused.Shown.find("The database " + Project + "DB_Texte.YC is not opened: its repair needs the temporary "
                                 "database DB_TEMP.YC of its folder, which holds the replacement of the files of "
                                 "DB_TexteKopie.YC"),
              std::string::npos)
        << refused.Shown;
    EXPECT_EQ(Changed(files, FilesOf({"DB_TexteKopie.YC", "DB_TEMP.YC", "DB_Texte.YC0"})), std::vector<std::string>{});

    const TRun dump = Tool("dump '" + Project + "' C I");
    EXPECT_EQ(dump.Status, 0) << dump.Out;
    EXPECT_NE(dump.Out.find("  DB_Texte.YC: version 812; the key file was missing and is rebuilt from the data file\n"),
              std::string::npos)
        << dump.Out;
    EXPECT_NE(dump.Out.find("  " + std::to_string(kept.size()) + " rows\n"), std::string::npos) << dump.Out;
    for (int id : kept)
        EXPECT_NE(dump.Out.find("\tZeile " + std::to_string(id) + "\n"), std::string::npos) << id << " in\n" << dump.Out;
    for (const char part : {'0', '1', kReplaceMarkerSuffix})
        EXPECT_FALSE(fs::exists(Project + kTempDbName + ".YC" + part)) << part;
    EXPECT_EQ(TextsIn("DB_TexteKopie"), TextLines(kept));
    EXPECT_EQ(TextsIn("DB_Texte"), TextLines(kept));
    const TRun check = Tool("check '" + Project + "'");
    EXPECT_EQ(check.Status, 0) << check.Out;
    for (const char* name : {"DB_Texte.YC", "DB_TexteKopie.YC"})
        EXPECT_NE(check.Out.find("  " + std::string(name) + ": version 812, current\n"), std::string::npos) << check.Out;
}

}  // namespace
