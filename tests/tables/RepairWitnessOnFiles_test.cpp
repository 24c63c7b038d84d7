// The repair of a texts database whose writer was killed inside a write takes the old key file as
// the witness of which records are rows only where it fits the data file. With the key file
// damaged beside the cut write (its root's key count 0, a node zeroed, another database's key file
// in its place, one entry zeroed, one position named by two keys), the open through the access
// layer and a rebuild keep every row: each answer 0 stands, the report says why the key file told
// nothing, and the check answers 0 afterwards.

#include "TextsDbOnFiles.h"

#include "dbaccess/WriteMark.h"
#include "dbkernel/KeyFileFormat.h"
#include "support/FileFaults.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace stddbtest;
using namespace textsdb;
namespace fs = std::filesystem;

constexpr int16_t kSeeded = 40;

void KillSelf() { ::kill(::getpid(), SIGKILL); }

// A key file of the extended type as bytes, node by node.
struct KeyFileBytes {
    std::vector<char> Bytes;

    explicit KeyFileBytes(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        Bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    void Save(const std::string& file) const {
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
    }
    template <class T>
    T Get(size_t at) const {
        T value{};
        std::memcpy(&value, Bytes.data() + at, sizeof value);
        return value;
    }
    template <class T>
    void Put(size_t at, T value) {
        std::memcpy(Bytes.data() + at, &value, sizeof value);
    }
    int KeyLen() const { return static_cast<uint8_t>(Bytes[KeyFile3::kKeyLenOfs]); }
    size_t Node(int32_t id) const { return static_cast<size_t>(id) * kKeyFileNodeSize; }
    int32_t Root() const { return Get<int32_t>(KeyFile3::kRootNodeOfs); }
    int32_t Nodes() const { return static_cast<int32_t>(Bytes.size() / kKeyFileNodeSize); }
    // The offset of the entry whose key begins with `prefix`, or 0.
    size_t EntryOf(const std::string& prefix) const {
        const size_t entry = static_cast<size_t>(KeyLen()) + KeyFile3::kEntryOverhead;
        for (int32_t id = 1; id < Nodes(); ++id) {
            const size_t node = Node(id);
            const int count = Get<uint16_t>(node + KeyFile3::kEntryCountOfs);
            for (int i = 0; i < count && KeyFile3::kNodeHeader + (i + 1) * entry <= kKeyFileNodeSize; ++i) {
                const size_t at = node + KeyFile3::kNodeHeader + i * entry;
                if (std::memcmp(Bytes.data() + at + KeyFile3::kEntryOverhead, prefix.data(), prefix.size()) == 0) return at;
            }
        }
        return 0;
    }
    static int32_t PositionOf(size_t entry) { return static_cast<int32_t>(entry + KeyFile3::kChildSize); }
};

std::string IndexOneKey(RowId id) { return std::string{id.table, '1'} + TextsDb::Key(id); }

struct Damage {
    const char* what;
    std::function<void(KeyFileBytes&, const std::string& folder)> apply;
};

class RepairWitness : public TextsFolderTest<kSeeded> {
protected:
    // The files as saved, then a process that inserts a new long-text line and is killed right after
    // the write that appends its record, before its keys: the data file keeps the mark, and nothing
    // of the insert was answered.
    void CutInsert(RowId row) {
        const std::string data = Folder + "DB_Texte.YC0";
        for (int nth = 1; nth < 50; ++nth) {
            Restore();
            const auto before = fs::file_size(data);
            const pid_t child = fork();
            if (child == 0) {
                TextsDb db(Folder);
                if (!db.Db->DbOpen(nullptr)) _exit(1);
                file_faults::AfterNth(file_faults::Kind::Write, nth, KillSelf);
                db.Run({Operation::Put, row, TextOf(row, 1, kLongTextBase)});
                _exit(2);
            }
            ASSERT_EQ(WaitChild(child), 100 + SIGKILL) << "the insert made fewer writes";
            if (fs::file_size(data) > before) {
                ASSERT_TRUE(DataFileMarked(data));
                return;
            }
        }
        FAIL() << "the insert appended no record";
    }

    // Another database's key file: that of a texts database without lines.
    std::string OtherKeyFile() {
        const std::string other = Files->dir + "other/";
        fs::create_directories(other);
        SeedTexts(other, 0);
        return other + "DB_Texte.YC1";
    }

    std::vector<Damage> Damages() {
        return {
            {"the root's key count 0",
             [](KeyFileBytes& k, const std::string&) {
                 k.Put<uint16_t>(k.Node(k.Root()) + KeyFile3::kEntryCountOfs, 0);
             }},
            {"a node zeroed",
             [](KeyFileBytes& k, const std::string&) {
                 const size_t at = k.EntryOf(IndexOneKey({'K', 20}));
                 ASSERT_NE(at, 0u);
                 const size_t node = at / kKeyFileNodeSize * kKeyFileNodeSize;
                 std::memset(k.Bytes.data() + node, 0, kKeyFileNodeSize);
             }},
            {"another database's key file",
             [this](KeyFileBytes& k, const std::string&) { k = KeyFileBytes(OtherKeyFile()); }},
            {"one entry zeroed",
             [](KeyFileBytes& k, const std::string&) {
                 const size_t at = k.EntryOf(IndexOneKey({'K', 5}));
                 ASSERT_NE(at, 0u);
                 std::memset(k.Bytes.data() + at, 0, static_cast<size_t>(k.KeyLen()) + KeyFile3::kEntryOverhead);
             }},
            {"one position named by two keys",
             [](KeyFileBytes& k, const std::string&) {
                 const size_t three = k.EntryOf(IndexOneKey({'K', 3})), five = k.EntryOf(IndexOneKey({'K', 5}));
                 ASSERT_NE(three, 0u);
                 ASSERT_NE(five, 0u);
                 k.Put(KeyFileBytes::PositionOf(five), k.Get<int32_t>(KeyFileBytes::PositionOf(three)));
             }},
        };
    }

    std::string Notes(TStdDb& db) {
        std::string said;
        for (const std::string& note : db.MaintenanceReport().Notes) said += note + "\n";
        return said;
    }
};

}  // namespace

TEST_F(RepairWitness, ADamagedKeyFileBesideACutWriteWitnessesNothingAndEveryRowStays) {
    const RowId cut{'K', kSeeded + 1};
    Allowed allowed;
    for (const auto& [id, text] : Initial) allowed[id] = {text};
    allowed[cut] = {std::nullopt, TextOf(cut, 1, kLongTextBase)};
    for (const bool rebuild : {false, true}) {
        for (const Damage& damage : Damages()) {
            SCOPED_TRACE(std::string(damage.what) + (rebuild ? ", rebuilt" : ", opened"));
            CutInsert(cut);
            ASSERT_FALSE(HasFatalFailure());
            const std::string keyFile = Folder + "DB_Texte.YC1";
            KeyFileBytes keys(keyFile);
            damage.apply(keys, Folder);
            ASSERT_FALSE(HasFatalFailure());
            keys.Save(keyFile);
            {
                TextsDb db(Folder);
                if (rebuild) {
                    db.Db->RebuildDB();
                } else {
                    ASSERT_TRUE(db.Db->DbOpen(nullptr)) << db.Db->GetError();
                }
                const std::string said = Notes(*db.Db);
                EXPECT_EQ(said.find("named by no key"), std::string::npos) << said;
            }
            ExpectTextRows(Folder, allowed);
        }
    }
}

// The cut write alone, with the key file whole: the key file fits, and the record the cut insert
// wrote before its keys is left out with its position named.
TEST_F(RepairWitness, AWholeKeyFileStillWitnessesTheCutWrite) {
    const RowId cut{'K', kSeeded + 1};
    Allowed allowed;
    for (const auto& [id, text] : Initial) allowed[id] = {text};
    allowed[cut] = {std::nullopt};
    CutInsert(cut);
    ASSERT_FALSE(HasFatalFailure());
    {
        TextsDb db(Folder);
        ASSERT_TRUE(db.Db->DbOpen(nullptr)) << db.Db->GetError();
        const std::string said = Notes(*db.Db);
        EXPECT_NE(said.find("named by no key"), std::string::npos) << said;
        EXPECT_EQ(said.find("does not fit"), std::string::npos) << said;
    }
    ExpectTextRows(Folder, allowed);
}
