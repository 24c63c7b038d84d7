// Every table class whose index '1' has two or more fields, taken from the class list, on real files:
// rows that differ only behind an unset field, rows whose key ends in #4, rows whose character key
// field holds #1 or #3 (written) or #0 (refused, unless #0 is the field's unset value), and rows of
// older files whose character key field holds #0 where it has a default, or whose text key field
// holds #0 at its start or inside, beside their siblings whose field is unset. Every key that a
// walk (record steps, key steps, positions, each way), a key batch or an enumerator hands out
// reads its own row; an update by it changes that row alone (of an older row it is refused and
// changes nothing) and a delete by it deletes that row alone; the batch reads and the batch update
// by those keys find their own rows; each row's update by its record changes it alone; no write
// answered 0 stores a second row under one index-'1' key; every walk, and the maintenance
// program's dump in a new process, list every row. A caller's key, with control characters, #0 or
// #4 anywhere, reads only a row it names. The rows stored are read from the data file itself,
// past the key file, and each step works on a new database object, as a new process would.

#include "DataModelOnFiles.h"
#include "IndexWalks.h"

#include "dbaccess/DatabaseTypes.h"
#include "dbaccess/IEnumByIndex.h"
#include "dbaccess/io_Y32.h"
#include "dbkernel/BmRecords.h"
#include "dbkernel/DbKernel.h"
#include "foundation/KeyForms.h"
#include "foundation/KeyTexts.h"
#include "tables/SpecTable.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The bytes every row keeps outside its keys: a value of its own per row.
constexpr size_t kPayloadSize = 2;
// The maintenance program, whose dump lists a table's rows.
const std::string kExample = std::string(NIM_BINARY_DIR) + "/examples/nimdata/nimdata_example";

const TIndexSpec& IndexOne(const TTableSpec& spec) { return spec.Indexes.front(); }

bool HasField(const TKeyPart& p) {
    switch (p.Code) {
        case TKeyCode::Const:
        case TKeyCode::Fill:
        case TKeyCode::ProjectText:
        case TKeyCode::ProjectSmallInt: return false;
        default: return true;
    }
}

// The record bytes a key part reads.
size_t FieldSize(const TKeyPart& p) {
    switch (p.Code) {
        case TKeyCode::Int:
        case TKeyCode::WordOfInt: return 4;
        case TKeyCode::SmallInt:
        case TKeyCode::SmallIntLast:
        case TKeyCode::Word:
        case TKeyCode::WordOfSmallInt: return 2;
        case TKeyCode::Guid:
        case TKeyCode::Guid36: return 16;
        case TKeyCode::Str:
        case TKeyCode::StrTrim:
        case TKeyCode::Text: return 1u + (p.Capacity > 0 ? p.Capacity : p.Width);
        case TKeyCode::Const:
        case TKeyCode::Fill:
        case TKeyCode::ProjectText:
        case TKeyCode::ProjectSmallInt: return 0;
        default: return 1;
    }
}

std::vector<TKeyPart> FieldParts(const TTableSpec& spec) {
    std::vector<TKeyPart> parts;
    for (const TKeyPart& p : IndexOne(spec).Parts)
        if (HasField(p)) parts.push_back(p);
    return parts;
}

std::vector<const TTableClassListEntry*> MultiFieldTables() {
    std::vector<const TTableClassListEntry*> tables;
    for (const TTableClassListEntry& entry : TableClassList())
        if (!entry.Info.Spec->Indexes.empty() && IndexOne(*entry.Info.Spec).Letter == '1' &&
            FieldParts(*entry.Info.Spec).size() >= 2)
            tables.push_back(&entry);
    return tables;
}

// Whether the bytes [offset, offset + size) of the record meet any field the table keys (of index
// '1' alone when `indexOneAlone`), fills, defaults or converts: a payload there would be changed by
// the table itself, or name another row.
bool Used(const TTableSpec& spec, size_t offset, size_t size, bool indexOneAlone = false) {
    const auto meets = [&](size_t at, size_t n) { return at < offset + size && offset < at + n; };
    for (const TIndexSpec& i : spec.Indexes)
        for (const TKeyPart& p : i.Parts)
            if ((!indexOneAlone || i.Letter == '1') && meets(p.Offset, FieldSize(p))) return true;
    for (const TFieldDefault& d : spec.Defaults)
        if (meets(d.Offset, size_t{d.Size} * std::max<size_t>(d.Count, 1))) return true;
    for (const TSaveRule& r : spec.SaveRules)
        if (meets(r.Offset, std::max<size_t>(size_t{r.Size} * std::max<size_t>(r.Count, 1), 1))) return true;
    return false;
}

// Where each row keeps its payload: two bytes of a field outside every key, default and save rule,
// inside what the table compares and stores (of a text field its length byte and two characters).
// A variable-length record keeps it in its block or its inline text when no field is free; a
// record without such a field in a field of another kind (a GUID, an array), else in a field that
// only a key of another index than '1' reads.
struct TPayloadPlace {
    size_t Offset = 0;
    bool Text = false;
    bool Block = false;
};
TPayloadPlace PayloadPlace(const TTableSpec& spec) {
    const size_t end = spec.VarTail ? spec.VarTail->FixedLength : static_cast<size_t>(spec.RecordSize);
    const auto tail = [&](const TFieldDesc& f) {
        return spec.VarTail && (f.Offset == spec.VarTail->LengthAt || f.Offset == spec.VarTail->PointerAt);
    };
    bool otherIndexes = false;  // a field that a key of another index reads may hold it
    const auto fits = [&](const TFieldDesc& f, bool text) {
        if (f.Alternative || f.Offset < sizeof(TDbRecordHeader) || f.Offset + f.Size > end || tail(f) ||
            Used(spec, f.Offset, f.Size, otherIndexes))
            return false;
        return spec.EqualFields.empty() ||
               std::any_of(spec.EqualFields.begin(), spec.EqualFields.end(), [&](const TEqualField& e) {
                   return e.Text == text && e.Offset <= f.Offset && f.Offset + f.Size <= size_t{e.Offset} + e.Size;
               });
    };
    for (const TFieldDesc& f : spec.Layout->Fields) {
        const bool number = f.Kind == TFieldKind::Integer || f.Kind == TFieldKind::Cardinal ||
                            f.Kind == TFieldKind::Double || f.Kind == TFieldKind::DateTime;
        if (number && f.Size >= kPayloadSize && fits(f, false)) return {f.Offset, false};
    }
    for (const TFieldDesc& f : spec.Layout->Fields)
        if (f.Kind == TFieldKind::ShortString && f.Size > kPayloadSize && fits(f, true)) return {f.Offset, true};
    for (const TFieldDesc& f : spec.Layout->Fields)
        if (f.Kind == TFieldKind::NoTypeInfo && f.Size >= kPayloadSize && fits(f, false)) return {f.Offset, false};
    if (spec.VarTail && spec.VarTail->Form == TVarTailForm::Pointer) return {spec.VarTail->FixedLength, false, true};
    if (spec.VarTail && spec.VarTail->Form == TVarTailForm::InlineText) return {spec.VarTail->FixedLength};
    const auto other = [&](const TFieldDesc& f) {
        return (f.Kind == TFieldKind::Guid || f.Kind == TFieldKind::Array || f.Kind == TFieldKind::Record) &&
               f.Size >= kPayloadSize && fits(f, false);
    };
    for (const TFieldDesc& f : spec.Layout->Fields)
        if (other(f)) return {f.Offset, false};
    otherIndexes = true;
    for (const TFieldDesc& f : spec.Layout->Fields) {
        const bool number = f.Kind == TFieldKind::Integer || f.Kind == TFieldKind::Cardinal;
        if ((number || other(f)) && f.Size >= kPayloadSize && fits(f, false)) return {f.Offset, false};
    }
    return {};  // a row of its index-'1' key alone: it has nothing to change
}

// "#" for #4, "_" for #0, "<n>" for another byte below the blank.
std::string Visible(const std::string& key) {
    std::string shown;
    for (const char c : key)
        if (c == KeyFiller)
            shown += '#';
        else if (c == '\0')
            shown += '_';
        else if (static_cast<unsigned char>(c) < ' ')
            shown += "<" + std::to_string(int{c}) + ">";
        else
            shown += c;
    return shown;
}

// A row as the test meant it: a value per field part (0 unset, 1 and 2 set ones), or a byte of its
// own in one character part, or characters of their own in one text part.
struct TMeant {
    std::vector<int> Values;
    int BytePart = -1;  // the part holding Byte (or Text) instead of its value
    char Byte = 0;
    std::string Text;  // of a text part: its characters
};

// Row key (index '1', as its fields give it) -> payload.
using TRows = std::map<std::string, std::string>;

class KeyNamesOneRowOnFiles : public ClassListOnFiles {
protected:
    const std::vector<TKeyPart> Parts = FieldParts(*GetParam()->Info.Spec);
    const TPayloadPlace Payload = PayloadPlace(*GetParam()->Info.Spec);

    // One step on a new database object of the table's kind, with the table's objects in its slots.
    TStdDbPtr MakeDb() { return OpenOfClass(DbName()); }
    std::string DbName() const { return Spec().DbKind == dfNONE ? "BM" : "DB"; }
    void Step(const std::function<void(TStdTB& table)>& step) {
        TStdDbPtr db = MakeDb();
        {
            const std::vector<TStdTBPtr> slots = MakeTablesOf(db->Interface());
            TStdTBPtr table = GetParam()->Info.Make(db->Interface(), db->GetDbRecLen(), Spec().RecordSize);
            step(*table);
        }
        db->DbClose(true);
    }
    std::string DataFilePath() const { return DataFileOfClass(DbName()); }

    // A caller's record of the table, freed (with what the table hangs on it) when it goes.
    struct TRecord {
        TStdTB& Table;
        std::vector<uint8_t> Bytes;
        TRecord(TStdTB& table, size_t size) : Table(table), Bytes(size, 0) { Table.InitRec(Bytes.data()); }
        ~TRecord() { Table.FreeRecord(Bytes.data()); }
        void* Data() { return Bytes.data(); }
    };

    std::string KeyOf(const void* record) const { return TSpecTable::KeyOf(record, IndexOne(Spec()).Parts); }
    // The payload of a caller's record, or of a record as stored (a block behind the fixed part).
    std::string PayloadOf(const void* record, bool stored = false) const {
        if (Payload.Offset == 0) return {};
        if (Payload.Block && !stored) return std::string(VarBlock(Spec(), record));
        return {static_cast<const char*>(record) + Payload.Offset + (Payload.Text ? 1 : 0), kPayloadSize};
    }
    void SetPayload(void* record, const std::string& payload, bool stored = false) const {
        if (Payload.Offset == 0) return;
        if (Payload.Block && !stored) return SetVarBlock(Spec(), record, payload);
        auto* at = static_cast<char*>(record) + Payload.Offset;
        if (Payload.Text) *at++ = static_cast<char>(kPayloadSize);
        std::memcpy(at, payload.data(), kPayloadSize);
    }
    // The payload of a row, empty for a table whose rows are their keys alone.
    std::string PayloadText(int n) const {
        if (Payload.Offset == 0) return {};
        return {static_cast<char>('0' + n / 10 % 10), static_cast<char>('0' + n % 10)};
    }

    // The field of part `p` of the record set to value `v` (0: unset).
    static void SetField(uint8_t* record, const TKeyPart& p, int v) {
        uint8_t* f = record + p.Offset;
        const auto put = [f](auto value) { std::memcpy(f, &value, sizeof value); };
        switch (p.Code) {
            case TKeyCode::Int: put(int32_t{v == 0 ? NoId : v}); break;
            case TKeyCode::WordOfInt: put(int32_t{v == 0 ? NoWord : v}); break;
            case TKeyCode::SmallInt:
            case TKeyCode::SmallIntLast: put(static_cast<int16_t>(v == 0 ? NoSmallInt : v)); break;
            case TKeyCode::Word: put(static_cast<uint16_t>(v == 0 ? NoWord : v)); break;
            case TKeyCode::WordOfSmallInt: put(static_cast<int16_t>(v == 0 ? -1 : v)); break;
            case TKeyCode::Char:
                if (v != 0) *f = static_cast<uint8_t>('A' + v - 1);  // unset: what the table's init leaves
                break;
            case TKeyCode::CharZero: *f = v == 0 ? 0 : static_cast<uint8_t>('A' + v - 1); break;
            case TKeyCode::BoolState: *f = v == 0 ? 127 : static_cast<uint8_t>(v - 1); break;
            case TKeyCode::Str:
            case TKeyCode::StrTrim:
            case TKeyCode::Text:
                f[0] = v == 0 ? 0 : 1;
                f[1] = static_cast<uint8_t>('A' + v - 1);
                break;
            case TKeyCode::Guid:
            case TKeyCode::Guid36: {
                uint8_t g[16] = {};
                if (v != 0) g[0] = g[15] = static_cast<uint8_t>(v);
                std::memcpy(f, g, sizeof g);
                break;
            }
            case TKeyCode::Kind:
            case TKeyCode::KindOrFill: *f = static_cast<uint8_t>(v); break;
            default: break;
        }
    }

    // The rows the test writes: all fields set; each field unset with the fields behind it set to
    // one value or to another; and each character part holding #0, #1 or #3.
    std::vector<TMeant> MeantRows() const {
        std::vector<TMeant> rows;
        const size_t n = Parts.size();
        const auto add = [&](TMeant m) {
            if (std::none_of(rows.begin(), rows.end(), [&](const TMeant& r) {
                    return r.Values == m.Values && r.BytePart == m.BytePart && r.Byte == m.Byte;
                }))
                rows.push_back(std::move(m));
        };
        add({std::vector<int>(n, 1), -1, 0, {}});
        for (size_t i = 0; i < n; ++i)
            for (int behind : {1, 2}) {
                std::vector<int> values(n, 1);
                values[i] = 0;
                for (size_t j = i + 1; j < n; ++j) values[j] = behind;
                add({values, -1, 0, {}});
            }
        for (size_t i = 0; i < n; ++i)
            if (Parts[i].Code == TKeyCode::Char)
                for (char byte : {'\0', '\1', '\3'}) add({std::vector<int>(n, 1), static_cast<int>(i), byte, {}});
        return rows;
    }

    // Whether a #0 in part `i` is the value its field is left at, so that a row may hold it.
    bool NulIsUnset(size_t i) const {
        return std::none_of(Spec().Defaults.begin(), Spec().Defaults.end(),
                            [&](const TFieldDefault& d) { return d.Offset == Parts[i].Offset; });
    }

    // The rows of the table as its data file holds them, past the key file; each key once in
    // `duplicates` when more than one record holds it.
    TRows StoredRows(std::vector<std::string>* duplicates = nullptr) const {
        std::ifstream in(DataFilePath(), std::ios::binary);
        std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        TRows rows;
        std::set<std::string> seen;
        for (size_t at = 80; at + 5 <= file.size();) {
            int32_t length = 0;
            std::memcpy(&length, file.data() + at, sizeof length);
            if (length == 0) break;
            const size_t size = static_cast<size_t>(length < 0 ? -int64_t{length} : length);
            if (length > 0 && file[at + 4] == Spec().TableLetter) {
                std::vector<uint8_t> record(std::max(RecordBytes, size), 0);
                std::memcpy(record.data(), file.data() + at, std::min(size, file.size() - at));
                const std::string key = KeyOf(record.data());
                if (!seen.insert(key).second && duplicates) duplicates->push_back(Visible(key));
                rows[key] = PayloadOf(record.data(), true);
            }
            at += size;
        }
        return rows;
    }
    // The stored rows equal `expected`, each key held by one record.
    void ExpectStored(const TRows& expected, const std::string& what) const {
        std::vector<std::string> duplicates;
        const TRows stored = StoredRows(&duplicates);
        EXPECT_TRUE(duplicates.empty()) << what << ": records that share a key: " << ::testing::PrintToString(duplicates);
        EXPECT_EQ(Shown(stored), Shown(expected)) << what;
    }
    static std::map<std::string, std::string> Shown(const TRows& rows) {
        std::map<std::string, std::string> shown;
        for (const auto& [key, payload] : rows) shown[Visible(key)] = payload;
        return shown;
    }

    // Writes a row by its record with the payload; the key it was stored under (empty when the
    // write was refused) and the write's status; `pos` receives the record's position.
    std::pair<std::string, int> Put(const std::function<void(uint8_t* record)>& fields, const std::string& payload,
                                    int32_t* pos = nullptr) {
        std::pair<std::string, int> result;
        Step([&](TStdTB& table) {
            TRecord r(table, RecordBytes);
            fields(r.Bytes.data());
            SetPayload(r.Data(), payload);
            table.UpDateRec(r.Data(), static_cast<char>('1' | 0x80), "");
            result.second = table.GetLastError();
            if (result.second == 0) result.first = KeyOf(r.Data());
            if (pos) *pos = table.GetLastRecPos();
        });
        return result;
    }

    // The rows of older files whose character part `i` holds #0 where #0 is no value of the field
    // (it has a default), or whose text part holds #0 at its start, alone or before a character,
    // or inside: beside its sibling with the field unset and the other fields set; with a field
    // before it unset; with the last field unset. Each is written with the byte kOlderMark in the
    // part, which the data file then gets as #0 (older writes stored it so), and a rebuild takes
    // into the key file.
    static constexpr char kOlderMark = 'x';
    static bool IsText(const TKeyPart& p) {
        return p.Code == TKeyCode::Str || p.Code == TKeyCode::StrTrim || p.Code == TKeyCode::Text;
    }
    std::vector<TMeant> OlderRows() const {
        std::vector<TMeant> rows;
        for (size_t i = 0; i < Parts.size(); ++i) {
            std::vector<std::string> texts{std::string()};
            if (IsText(Parts[i])) {
                const size_t room = std::min<size_t>(Parts[i].Width, FieldSize(Parts[i]) - 1);
                texts.clear();
                // A trimmed text keeps a #0 inside alone: one at its ends is trimmed off its key.
                for (const char* text : {"x", "xB", "AxB"})
                    if (std::strlen(text) <= room && (Parts[i].Code != TKeyCode::StrTrim || text[0] != kOlderMark))
                        texts.emplace_back(text);
            } else if (Parts[i].Code != TKeyCode::Char || NulIsUnset(i)) {
                continue;
            }
            const size_t n = Parts.size();
            std::vector<std::vector<int>> values{std::vector<int>(n, 1)};
            if (i > 0) {
                values.emplace_back(n, 1);
                values.back()[0] = 0;
            }
            if (i + 1 < n) {
                values.emplace_back(n, 1);
                values.back()[n - 1] = 0;
            }
            for (const std::vector<int>& v : values)
                for (const std::string& text : texts) rows.push_back({v, static_cast<int>(i), kOlderMark, text});
        }
        return rows;
    }
    // The place of character part `part` in a key of index '1'.
    size_t KeyPlaceOf(const TKeyPart& part) const {
        size_t at = 0;
        for (const TKeyPart& p : IndexOne(Spec()).Parts) {
            if (p.Code == part.Code && p.Offset == part.Offset) break;
            at += p.Width;
        }
        return at;
    }
    // Whether the stored key `key` holds a field's #0: an older file's row, which no write stores.
    bool IsOlder(const std::string& key) const {
        for (size_t at = key.find('\0'); at != std::string::npos; at = key.find('\0', at + 1))
            if (!TSpecTable::NulIsFieldValueOf(Spec(), IndexOne(Spec()), at)) return true;
        return false;
    }
    // The byte at `offset` of the record at `pos` of the data file set to `value`.
    void Patch(int32_t pos, size_t offset, char value) const {
        std::fstream f(DataFilePath(), std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(pos + static_cast<std::streamoff>(offset));
        f.put(value);
    }
    // A row's fields from its key as stored.
    std::function<void(uint8_t*)> FieldsOf(const std::string& key) const {
        return [this, key](uint8_t* record) { TSpecTable::FieldsFromKey(record, IndexOne(Spec()).Parts, key); };
    }

    // Every walk of index '1' with the keys it hands out (a walk back reversed into key order), the
    // key batch and the enumerator's keys.
    std::vector<std::pair<std::string, std::vector<std::string>>> Walks(size_t most) {
        std::vector<std::pair<std::string, std::vector<std::string>>> walks;
        Step([&](TStdTB& table) {
            TRecord r(table, RecordBytes);
            walks = IndexWalks<std::string>(table, r.Data(), '1', most, [](const std::string& key) { return key; });
            TStrings batch;
            std::string filter;
            table.FreeRecord(r.Data());
            table.InitRec(r.Data());
            EXPECT_TRUE(table.GetKeyBatch(r.Data(), '1', filter, &batch) || StoredRows().empty());
            walks.emplace_back("key batch", std::vector<std::string>(batch.begin(), batch.end()));
            std::vector<std::string> enumerated;
            const auto e = table.CreateEnum(static_cast<TSpecTable&>(table).CreateIndex('1'));
            while (auto index = e->GetNextIndex()) enumerated.push_back(index->GetRawRecord());
            walks.emplace_back("enumerator", enumerated);
        });
        return walks;
    }
    // The maintenance program's dump of the table in the test's folder, in a new process whose
    // every folder of the environment lies in the test's folder; the exit status in DumpStatus.
    std::string RunDump() {
        const std::string env = Host.dir + "environment/";
        std::string assignments;
        for (const char* name : {"NIM_COMMON_APPDATA_DIR", "NIM_APPDATA_DIR", "NIM_LOCAL_APPDATA_DIR", "NIM_TEMP_DIR",
                                 "NIM_WINDOWS_DIR", "NIM_RUNTIME_DIR", "NIM_PERSONAL_DIR"}) {
            std::filesystem::create_directories(env + name);
            assignments += std::string(name) + "='" + env + name + "' ";
        }
        std::filesystem::create_directories(env + "system/SYS");
        std::filesystem::create_directories(env + "NIM_COMMON_APPDATA_DIR/brenmark/nimbra");
        std::ofstream(env + "NIM_COMMON_APPDATA_DIR/brenmark/nimbra/nim.ini", std::ios::binary)
            << "[3300.0]\r\nSystemPath=" << env << "system/\r\n";
        const std::string out = env + "dump.out";
        const std::string command = assignments + "'" + kExample + "' dump '" + Host.dir + "' " +
                                    LetterOf(Spec().DbKind) + " '" + Spec().TableLetter + "' > '" + out + "' 2>&1";
        const int status = std::system(command.c_str());
        DumpStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream in(out, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    int DumpStatus = -1;

    // The rows the test writes (MeantRows) and the rows of older files (OlderRows, in `older`),
    // each with a payload of its own, into `rows`.
    void PutRows(TRows& rows, std::set<std::string>& older) {
        const auto fieldsOf = [&](const TMeant& m) {
            return [&, m](uint8_t* record) {
                for (size_t i = 0; i < Parts.size(); ++i) SetField(record, Parts[i], m.Values[i]);
                if (m.BytePart < 0) return;
                uint8_t* field = record + Parts[static_cast<size_t>(m.BytePart)].Offset;
                if (m.Text.empty()) {
                    *field = static_cast<uint8_t>(m.Byte);
                } else {
                    field[0] = static_cast<uint8_t>(m.Text.size());
                    std::memcpy(field + 1, m.Text.data(), m.Text.size());
                }
            };
        };
        // The rows, each written by its record with a payload of its own.
        int payload = 10;
        for (const TMeant& m : MeantRows()) {
            const std::string text = PayloadText(payload++);
            const auto [key, status] = Put(fieldsOf(m), text);
            SCOPED_TRACE("write of " + ::testing::PrintToString(m.Values) + " byte " + std::to_string(int{m.Byte}));
            if (m.BytePart >= 0 && m.Byte == '\0' && !NulIsUnset(static_cast<size_t>(m.BytePart))) {
                // A key field's #0 ends the key match: refused, nothing written.
                EXPECT_EQ(status, kIoKeyHoldsNul);
            } else if (status == 0) {
                rows[key] = text;  // a write of a key stored already updates that row
            } else {
                // Refused (its key names another row once the table filled it): nothing changed.
                EXPECT_EQ(status, DK_DUPLICATE_KEY);
            }
            ExpectStored(rows, "after the write");
            if (HasFailure()) return;
        }
        ASSERT_GE(rows.size(), Parts.size());

        // Rows of older files whose character or text field holds #0 beside their siblings whose field
        // is unset: the data file gets the #0, and a rebuild writes their keys.
        std::vector<std::pair<int32_t, size_t>> patches;  // record position, offset of the field
        for (const TMeant& m : OlderRows()) {
            const std::string text = PayloadText(payload++);
            int32_t pos = 0;
            const auto [key, status] = Put(fieldsOf(m), text, &pos);
            // A table that draws its own key for an unset first field (TTbTexte) may take one it holds.
            if (status == DK_DUPLICATE_KEY) continue;
            ASSERT_EQ(status, 0) << "write of " << ::testing::PrintToString(m.Values);
            const TKeyPart& part = Parts[static_cast<size_t>(m.BytePart)];
            // The mark's place in the key, and in the record (behind a text's length byte).
            const size_t mark = m.Text.empty() ? 0 : m.Text.find(kOlderMark);
            std::string stored = key;
            ASSERT_EQ(stored.at(KeyPlaceOf(part) + mark), kOlderMark) << Visible(stored);
            stored[KeyPlaceOf(part) + mark] = '\0';
            ASSERT_TRUE(IsOlder(stored)) << Visible(stored);
            const size_t offset = part.Offset + (m.Text.empty() ? 0 : 1 + mark);
            rows[stored] = text;
            older.insert(stored);
            patches.emplace_back(pos, offset);
        }
        if (!patches.empty()) {
            for (const auto& [pos, offset] : patches) Patch(pos, offset, '\0');
            TStdDbPtr db = MakeDb();
            EXPECT_EQ(db->RebuildDB(), 0);
            ExpectStored(rows, "older rows");
            if (HasFailure()) return;
        }
    }

    // The row each key reads ("not read" when none), on one database object.
    std::vector<std::string> Read(const std::vector<std::string>& keys) {
        std::vector<std::string> read;
        Step([&](TStdTB& table) {
            TRecord r(table, RecordBytes);
            for (const std::string& key : keys) {
                table.FreeRecord(r.Data());
                table.InitRec(r.Data());
                read.push_back(table.GetRec(r.Data(), '1', key) == 0 ? KeyOf(r.Data()) : std::string("not read"));
            }
        });
        return read;
    }
};

TEST_P(KeyNamesOneRowOnFiles, EveryKeyHandedOutNamesItsOwnRow) {
    TRows rows;
    std::set<std::string> older;
    PutRows(rows, older);
    if (HasFailure()) return;

    // Every walk hands out each row once, in key order, and each key reads that row.
    std::vector<std::string> order;
    for (const auto& [key, text] : rows) order.push_back(key);
    std::map<std::string, std::string> rowOfKey;  // a key handed out -> the row it names
    for (const auto& [walk, keys] : Walks(rows.size() + 5)) {
        SCOPED_TRACE(walk);
        const std::vector<std::string> read = Read(keys);
        std::vector<std::string> shownRead, shownOrder;
        for (const std::string& k : read) shownRead.push_back(Visible(k));
        for (const std::string& k : order) shownOrder.push_back(Visible(k));
        EXPECT_EQ(shownRead, shownOrder);
        for (size_t i = 0; i < keys.size() && i < read.size(); ++i) rowOfKey[keys[i]] = read[i];
    }
    if (HasFailure()) return;

    // An update by each key changes its row alone; a delete by it deletes its row alone. A row of
    // older files is read by its key, but no write stores its key's #0: the update is refused and
    // changes nothing (its delete comes last, since no write puts it back).
    int changed = 50;
    std::vector<std::pair<std::string, std::string>> olderKeys;
    for (const auto& handed : rowOfKey) {
        const std::string& key = handed.first;
        const std::string& row = handed.second;
        const bool isOlder = older.count(row) > 0;
        SCOPED_TRACE("key " + Visible(key) + " of " + Visible(row));
        const std::string text = PayloadText(changed++);
        Step([&](TStdTB& table) {
            TRecord r(table, RecordBytes);
            ASSERT_EQ(table.GetRec(r.Data(), '1', key), 0);
            SetPayload(r.Data(), text);
            table.UpDateRec(r.Data(), '1', key);
            EXPECT_EQ(table.GetLastError(), isOlder ? kIoKeyHoldsNul : 0);
        });
        if (isOlder) {
            ExpectStored(rows, "update by the key of an older row");
            olderKeys.push_back(handed);
            continue;
        }
        rows[row] = text;
        ExpectStored(rows, "update by the key");
        Step([&](TStdTB& table) { EXPECT_TRUE(table.DeleteRec('1', key)) << table.GetLastError(); });
        TRows without = rows;
        without.erase(row);
        ExpectStored(without, "delete by the key");
        EXPECT_EQ(Put(FieldsOf(row), text), std::make_pair(row, 0));
        ExpectStored(rows, "the row written again");
        if (HasFailure()) return;
    }
    EXPECT_EQ(olderKeys.size(), older.size());

    // Each row's update by its record changes it alone; one of older files is refused.
    for (auto& [row, text] : rows) {
        SCOPED_TRACE("update by the record of " + Visible(row));
        if (older.count(row) > 0) {
            EXPECT_EQ(Put(FieldsOf(row), PayloadText(changed++)), std::make_pair(std::string(), kIoKeyHoldsNul));
        } else {
            text = PayloadText(changed++);
            EXPECT_EQ(Put(FieldsOf(row), text), std::make_pair(row, 0));
        }
        ExpectStored(rows, "update by the record");
        if (HasFailure()) return;
    }

    // The batch read by the keys of the key batch reads each row; the batch update by one of them
    // writes its row alone, and by an older row's key writes nothing.
    Step([&](TStdTB& table) {
        TRecord r(table, RecordBytes);
        TStrings keys;
        std::string filter;
        ASSERT_TRUE(table.GetKeyBatch(r.Data(), '1', filter, &keys));
        TPointerList read;
        ASSERT_TRUE(table.GetBatchFromKeys('1', &keys, &read));
        struct Free {
            TPointerList& records;
            ~Free() {
                for (void* record : records) std::free(record);
            }
        } free{read};
        std::vector<std::string> readKeys;
        for (void* record : read) readKeys.push_back(KeyOf(record));
        EXPECT_EQ(readKeys, order) << "batch read";
        ASSERT_EQ(read.size(), keys.size());

        const auto updateBatch = [&](size_t i, bool written) {
            // The record of the key as the batch read gave it (as stored), with a new payload.
            const std::string row = KeyOf(read[i]);
            const std::string text = PayloadText(changed++);
            SetPayload(read[i], text, true);
            TStrings one{keys[i]};
            TPointerList input{read[i]};
            table.SetFilterIndex('1');
            EXPECT_EQ(table.UpdateBatch(&one, &input), written) << table.GetLastError();
            if (written) rows[row] = text;
        };
        size_t last = read.size();
        while (last > 0 && older.count(KeyOf(read[last - 1])) > 0) --last;
        ASSERT_GT(last, 0u);
        updateBatch(last - 1, true);
        for (size_t i = 0; i < read.size(); ++i)
            if (older.count(KeyOf(read[i])) > 0) updateBatch(i, false);
    });
    ExpectStored(rows, "batch update");

    // The maintenance program's dump, run on the folder as a user runs it, lists every row and
    // names each of older files. The Bm database is no kind of the data model: the program has no
    // dump of its tables.
    if (Spec().DbKind != dfNONE) {
        const std::string shown = RunDump();
        EXPECT_EQ(DumpStatus, 0) << shown;
        const std::string count = "\n  " + std::to_string(rows.size()) + (rows.size() == 1 ? " row\n" : " rows\n");
        EXPECT_NE(shown.find(count), std::string::npos) << shown;
        // The folder's, the table's and the columns' lines, a line per row, one per row of older
        // files and the count.
        EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), static_cast<long>(rows.size() + older.size()) + 4)
            << shown;
        size_t named = 0;
        for (size_t at = shown.find(": its key holds #0 at character "); at != std::string::npos;
             at = shown.find(": its key holds #0 at character ", at + 1))
            ++named;
        EXPECT_EQ(named, older.size()) << shown;
    }

    // A delete by the key of a row of older files deletes that row alone.
    for (const auto& entry : olderKeys) {
        const std::string& key = entry.first;
        const std::string& row = entry.second;
        SCOPED_TRACE("delete by the key " + Visible(key) + " of " + Visible(row));
        const bool there = rows.count(row) > 0;
        bool deleted = !there;
        Step([&](TStdTB& table) { deleted = table.DeleteRec('1', key); });
        EXPECT_EQ(deleted, there);
        rows.erase(row);
        ExpectStored(rows, "delete by the key of an older row");
    }
}

// A caller's key reads only a row it names: the row stored under the key a handed-out form stands
// for, or one whose key agrees with the search's text before its first #4 and its first #0. The
// keys: stored keys of rows (a first, a last, one with an unset field, one of older files) cut or
// lengthened around the index's width, each with a control character, #0 or #4 at every place;
// and control characters alone.
TEST_P(KeyNamesOneRowOnFiles, ACallersKeyReadsOnlyRowsItNames) {
    TRows rows;
    std::set<std::string> older;
    PutRows(rows, older);
    if (HasFailure()) return;
    const size_t width = static_cast<size_t>(TSpecTable::KeyWidth(IndexOne(Spec()).Parts));
    std::vector<std::string> bases{rows.begin()->first, rows.rbegin()->first};
    for (const auto& [key, text] : rows)
        if (key.find(KeyFiller) != std::string::npos) {
            bases.push_back(key);
            break;
        }
    if (!older.empty()) bases.push_back(*older.begin());
    const std::string bytes("\x01\x05\x0A\x1F\0\x04", 6);
    std::vector<std::string> keys;
    for (const char c : bytes) keys.emplace_back(1, c);
    for (const std::string& base : bases)
        for (size_t length = width - 2; length <= width + 2; ++length) {
            const std::string fitted = base.substr(0, length) + std::string(length > base.size() ? length - base.size() : 0, ' ');
            for (size_t at = 0; at < length; ++at)
                for (const char c : bytes) {
                    keys.push_back(fitted);
                    keys.back()[at] = c;
                }
        }
    const auto own = [&](size_t at) { return TSpecTable::NulIsFieldValueOf(Spec(), IndexOne(Spec()), at); };
    const std::vector<std::string> read = Read(keys);
    ASSERT_EQ(read.size(), keys.size());
    size_t wrong = 0;
    for (size_t i = 0; i < keys.size(); ++i) {
        if (read[i] == "not read") continue;
        const std::string& key = keys[i];
        const TKeyMeaning meaning = KeyMeaningOf(key, width, own);
        bool named = false;
        if (meaning.Kind == TKeyMeaning::Row) {
            named = read[i] == meaning.Stored;
        } else {
            const size_t end = std::min(key.find('\0'), key.find(KeyFiller));
            const size_t n = std::min(end, key.size());
            named = read[i].size() >= n && read[i].compare(0, n, key, 0, n) == 0;
        }
        if (!named && ++wrong <= 10) ADD_FAILURE() << "the key " << Visible(key) << " reads " << Visible(read[i]);
    }
    EXPECT_EQ(wrong, 0u) << "of " << keys.size() << " keys";
}

INSTANTIATE_TEST_SUITE_P(Tables, KeyNamesOneRowOnFiles, ::testing::ValuesIn(MultiFieldTables()), ClassNameOf);

}  // namespace
