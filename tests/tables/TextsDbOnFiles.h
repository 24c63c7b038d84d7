#pragma once
// The texts database of the tests that write it from several processes on real files: long-text
// lines 'K' and text lines 'I' of one owner, the operations written on them, and what a fresh
// process reads back.

#include "IndexWalks.h"

#include "dbaccess/NimDBType.h"
#include "dbaccess/StdDbHost.h"
#include "foundation/KeyTexts.h"
#include "host/DataModelTypes.h"
#include "host/TableClasses.h"
#include "support/DiskTempDir.h"
#include "support/FileFaults.h"
#include "tables/boq/tb_Texte.h"
#include "tables/boq/tb_Textzeile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace textsdb {

using namespace stddbtest;

inline constexpr int32_t kOwner = 7;
inline constexpr int16_t kLines = 8;

// A row of the texts database: a long-text line 'K' or a text line 'I', and its number.
struct RowId {
    char table;
    int16_t line;
    auto operator<=>(const RowId&) const = default;
};

// The text a row holds; `length` bytes that tell the row and the version apart.
inline std::string TextOf(RowId id, int version, size_t length) {
    std::string text = std::string(1, id.table) + std::to_string(id.line) + "v" + std::to_string(version) + ":";
    while (text.size() < length) text += static_cast<char>('a' + (text.size() * 7 + id.line + version) % 26);
    text.resize(length);
    return text;
}

// A long-text line of 120 bytes holds 60 bytes of text, a text line up to 70.
inline constexpr size_t kLongTextBase = 60;
inline constexpr size_t kTextLength = 40;

struct Operation {
    enum Kind { Put, Delete } kind;
    RowId row;
    std::string text;  // the text a put writes
};

// The texts database as one process opens it, with the two tables written.
struct TextsDb {
    TStdDbPtr Db;
    std::vector<TStdTBPtr> Tables;
    TStdTBPtr Long, Short, LongReader, ShortReader;

    explicit TextsDb(const std::string& folder) {
        Db.reset(new TStdDb("DB_Texte", CoNimPathType::Create(' '), CoNimDBType::Create(dfTexte)->GetKey(),
                            kDataModelIndexCount, kDataModelKeyLength));
        Db->SetDbPath(folder);
        if (const TDataModelType* type = FindDataModelType(dfTexte); type && type->RecordLength > 0)
            Db->SetDbRecLen(type->RecordLength);
        Tables = MakeTablesOf(Db->Interface());
        Long.reset(TTbTextzeile::Create(Db->Interface()));
        Short.reset(TTbTexte::Create(Db->Interface()));
        LongReader.reset(TTbTextzeile::Create(Db->Interface()));
        ShortReader.reset(TTbTexte::Create(Db->Interface()));
    }
    ~TextsDb() {
        Long.reset();
        Short.reset();
        LongReader.reset();
        ShortReader.reset();
        Tables.clear();
        if (Db) Db->DbClose(true);
    }
    TextsDb(const TextsDb&) = delete;
    TextsDb& operator=(const TextsDb&) = delete;

    TStdTB& Of(char table) { return table == 'K' ? *Long : *Short; }
    static std::string Key(RowId id) {
        if (id.table == 'K') return IntToKey(11, kOwner) + "TT" + IntToKey(6, id.line);
        return IntToKey(11, kOwner) + "L" + IntToKey(6, 1) + IntToKey(6, id.line);
    }

    // The operation's answer: 0, or the table's error.
    int Run(const Operation& op) {
        TStdTB& t = Of(op.row.table);
        if (op.kind == Operation::Delete) {
            const bool done = t.DeleteRec('1', Key(op.row));
            return done ? 0 : std::max(t.GetLastError(), 1);
        }
        if (op.row.table == 'K') {
            t_Textzeile r;
            t.InitRec(&r);
            r.IdHeader = kOwner;
            r.KzHeader = 'T';
            r.KzTyp = 'T';
            r.Zeile = op.row.line;
            SetText(r, op.text);
            t.UpDateRec(&r, static_cast<char>('1' | 0x80), "");
            t.FreeRecord(&r);
        } else {
            t_Texte r;
            t.InitRec(&r);
            r.IdBezug = kOwner;
            r.KzBezug = 'L';
            r.IdLang = 1;
            r.Zeile = op.row.line;
            r.Text.Assign(op.text);
            t.UpDateRec(&r, static_cast<char>('1' | 0x80), "");
        }
        return t.GetLastError();
    }

    // The text of the row a key of index '1' reads; none when it reads none.
    std::optional<std::string> Read(char table, const std::string& key) {
        TStdTB& t = table == 'K' ? *LongReader : *ShortReader;
        if (table == 'K') {
            t_Textzeile r;
            t.InitRec(&r);
            std::optional<std::string> text;
            if (t.GetRec(&r, '1', key) == 0) text = std::string(::TextOf(r));
            t.FreeRecord(&r);
            return text;
        }
        t_Texte r;
        t.InitRec(&r);
        if (t.GetRec(&r, '1', key) != 0) return std::nullopt;
        return std::string(r.Text.View());
    }
};

// Writes long-text and text lines 1 to `lines` into the texts database in `folder`, made anew, and
// answers what each row holds.
inline std::map<RowId, std::string> SeedTexts(const std::string& folder, int16_t lines) {
    std::map<RowId, std::string> rows;
    TextsDb db(folder);
    EXPECT_TRUE(db.Db->DbOpen(nullptr)) << db.Db->GetError();
    for (int16_t n = 1; n <= lines; ++n) {
        const RowId k{'K', n}, i{'I', n};
        rows[k] = TextOf(k, 0, kLongTextBase);
        rows[i] = TextOf(i, 0, kTextLength);
        EXPECT_EQ(db.Run({Operation::Put, k, rows[k]}), 0);
        EXPECT_EQ(db.Run({Operation::Put, i, rows[i]}), 0);
    }
    return rows;
}

// A row's text as a message shows it: its beginning and its length.
inline std::string Described(const std::optional<std::string>& text) {
    return text ? text->substr(0, 12) + " (" + std::to_string(text->size()) + " bytes)" : "nothing";
}

// What a row may hold after the run: each text it may read (none: absent).
using Allowed = std::map<RowId, std::set<std::optional<std::string>>>;

// What every row may hold after the operations with these answers, run in this order on the rows
// `initial` holds: a row an operation answered 0 for holds what it wrote, one answered a failure as
// before or as after it.
inline Allowed ExpectedRows(const std::map<RowId, std::string>& initial, const std::vector<Operation>& ops,
                            const std::vector<int>& answers) {
    Allowed allowed;
    for (const auto& [id, text] : initial) allowed[id] = {text};
    for (size_t i = 0; i < ops.size(); ++i) {
        std::optional<std::string> after;
        if (ops[i].kind == Operation::Put) after = ops[i].text;
        // A row no write touched before is absent.
        auto& texts = allowed.try_emplace(ops[i].row, std::set<std::optional<std::string>>{std::nullopt}).first->second;
        if (answers[i] == 0) texts.clear();
        texts.insert(after);
    }
    return allowed;
}

// A fresh process's view of the texts database in `folder`: every row by key and in every walk as
// allowed, and the check answers 0.
inline void ExpectTextRows(const std::string& folder, const Allowed& allowed) {
    TextsDb db(folder);
    ASSERT_TRUE(db.Db->DbOpen(nullptr)) << db.Db->GetError();
    for (char table : {'K', 'I'}) {
        // The rows in key order, as their keys read them.
        std::vector<std::optional<std::string>> found;
        for (const auto& [id, texts] : allowed) {
            if (id.table != table) continue;
            const std::optional<std::string> text = db.Read(table, TextsDb::Key(id));
            EXPECT_TRUE(texts.count(text)) << table << id.line << " reads " << Described(text);
            if (text) found.push_back(text);
        }
        std::vector<uint8_t> record(4096, 0);
        TStdTB& t = db.Of(table);
        const auto walks = IndexWalks<std::optional<std::string>>(
            t, record.data(), '1', allowed.size() + 2, [&](const std::string& key) { return db.Read(table, key); });
        for (const auto& [name, rows] : walks) EXPECT_EQ(rows, found) << table << ", " << name;
        t.FreeRecord(record.data());
    }
    EXPECT_EQ(db.Db->CheckDB(), 0);
}

// A texts database made anew in a temporary folder (on a disk where there is one: the kernel makes
// no fsync for files in memory) with `Lines` long-text and text lines, and a copy of its files that
// Restore puts back before each run.
template <int16_t Lines>
class TextsFolderTest : public ::testing::Test {
protected:
    std::optional<StdDbHost> Files;
    std::string Folder, Saved;
    std::map<RowId, std::string> Initial;

    void SetUp() override {
        Files.emplace(OnDisk() ? testsupport::DiskTempRoot() : std::filesystem::temp_directory_path().string());
        DK_SetDbVersionNumber(kCurrentDbVersion);
        InstallTableClasses(Files->tables.Registry.get());
        RegisterDataModelTypes();
        Folder = Files->dir + "texts/";
        Saved = Files->dir + "saved/";
        std::filesystem::create_directories(Folder);
        Initial = SeedTexts(Folder, Lines);
        ASSERT_FALSE(this->HasFailure());
        std::filesystem::copy(Folder, Saved);
    }
    void TearDown() override { file_faults::Clear(); }

    static bool OnDisk() { return !testsupport::DiskTempRoot().empty(); }
    void Restore() {
        std::filesystem::remove_all(Folder);
        std::filesystem::copy(Saved, Folder);
    }
};

}  // namespace textsdb
