/*
 * Runs a table from its TTableSpec: the lists of indexes, defaults, save rules, checks, cascade
 * and conversion steps are worked through here, and TStdTB does the rest. Keys are built from
 * record fields by AppendPart and taken apart again by FieldsFromKey, so the two must agree for
 * each key code. A variable-length record has two forms: stored, with its block right behind the
 * fixed part, and the caller's, which may own a heap copy; DataMove converts between them. A
 * delete reads its row, runs the cascade on it and only then deletes. SpecFault states the rules a
 * spec must keep.
 */
#include "tables/SpecTable.h"

#include "dbaccess/NimDBType.h"
#include "dbaccess/TableWalk.h"
#include "dbaccess/c_EnumByIndex.h"
#include "dbaccess/io_Y32.h"
#include "foundation/ConfigServices.h"
#include "foundation/GuidEx.h"
#include "foundation/KeyTexts.h"
#include "foundation/NumberTexts.h"
#include "foundation/PathHelpers.h"
#include "foundation/TextHelpers.h"
#include "platform/text_case.h"
#include "tables/ActiveProject.h"
#include "tables/CopyWrites.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"
#include "tables/TableRegistry.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

namespace {
// The bytes are copied and not read through a cast pointer, because a field may lie at an offset
// that is not aligned for V. V must be a type that can be copied byte by byte.
template <class V>
V Load(const uint8_t* p) {
    V v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class V>
void Store(uint8_t* p, V v) {
    std::memcpy(p, &v, sizeof v);
}

// A field of 1, 2 or 4 bytes as a number (a character as its byte value).
int32_t LoadField(const uint8_t* p, uint8_t size) {
    // One byte is read unsigned and two bytes signed: a byte 0xFF gives 255, while 0xFFFF in two
    // bytes gives -1. Any size other than 1 or 2 reads four bytes.
    switch (size) {
        case 1: return static_cast<unsigned char>(*p);
        case 2: return Load<int16_t>(p);
        default: return Load<int32_t>(p);
    }
}
// The counterpart of LoadField. The value is cut to the field without a check, so 300 stored in
// one byte becomes 44.
void StoreField(uint8_t* p, uint8_t size, int32_t v) {
    switch (size) {
        case 1: *p = static_cast<uint8_t>(v); break;
        case 2: Store(p, static_cast<int16_t>(v)); break;
        default: Store(p, v); break;
    }
}
// The low `size` bytes (1..8) of `bits`, little-endian.
void StoreBits(uint8_t* p, uint8_t size, int64_t bits) {
    // Sizes other than 1, 2 and 4 copy the first bytes of the number, which are its low ones only
    // on a little-endian machine. More than eight bytes are never written.
    switch (size) {
        case 1: *p = static_cast<uint8_t>(bits); break;
        case 2: Store(p, static_cast<int16_t>(bits)); break;
        case 4: Store(p, static_cast<int32_t>(bits)); break;
        default: std::memcpy(p, &bits, std::min<size_t>(size, 8)); break;
    }
}
// The bytes above `size` stay zero, so the result is unsigned: -1 in a two-byte field loads as
// 65535. Compare it with LowBits of the expected value and not with the signed value itself.
uint64_t LoadBits(const uint8_t* p, uint8_t size) {
    uint64_t v = 0;
    std::memcpy(&v, p, std::min<size_t>(size, 8));
    return v;
}
// Eight bytes take a branch of their own because shifting a 64-bit one by 64 is undefined. For
// size 2 the mask is 0xFFFF, so -1 becomes 65535, the same as LoadBits gives.
uint64_t LowBits(int64_t v, uint8_t size) { return size >= 8 ? static_cast<uint64_t>(v) : static_cast<uint64_t>(v) & ((uint64_t{1} << (8 * size)) - 1); }

// `capacity` counts the characters without the length byte, so the field needs capacity + 1 bytes,
// and it may be at most 255 for the length to fit its byte. A longer text is cut; the bytes behind
// a shorter one keep what they held.
void StoreShortString(uint8_t* p, size_t capacity, std::string_view text) {
    const size_t n = std::min(text.size(), capacity);
    p[0] = static_cast<uint8_t>(n);
    std::memcpy(p + 1, text.data(), n);
}

// The longest value has 19 digits and a sign, which 24 bytes hold. to_chars writes no terminator,
// so the returned end pointer marks the length.
std::string Decimal(int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// The filter is compared as a prefix in which #4 and #0 stand for any character: A, #4, C matches
// ABC and AXCD but not ABD. A key shorter than the filter fails even where only wildcards are left
// over.
bool KeyMatchesFilter(std::string_view filter, std::string_view key) {
    if (key.size() < filter.size()) return false;
    for (size_t i = 0; i < filter.size(); ++i)
        if (filter[i] != KeyFiller && filter[i] != '\0' && filter[i] != key[i]) return false;
    return true;
}

// For a step of version 5 and a record of version 5, Below does not run and AtOrBelow does.
// BelowAndBelowDbVersion also asks that the record be older than its database.
bool StepApplies(const TConvertStep& step, int version, int dbVersion) {
    switch (step.When) {
        case TConvertWhen::Below: return version < step.Version;
        case TConvertWhen::AtOrBelow: return version <= step.Version;
        case TConvertWhen::BelowAndBelowDbVersion: return version < step.Version && version < dbVersion;
        case TConvertWhen::Always: return true;
    }
    return false;
}

// RunConvertStep does these operations in a first pass and skips them in the second, and SpecFault
// checks their positions. A new inserting operation has to be added here as well, or neither would
// treat it as one.
bool IsInsertion(TConvertOp op) {
    return op == TConvertOp::InsertZeros || op == TConvertOp::InsertSmallInt || op == TConvertOp::InsertInt ||
           op == TConvertOp::InsertDouble || op == TConvertOp::InsertCurrency;
}

// The amounts of specs whose table class did not find them itself, found once per spec.
const std::vector<uint16_t>& AmountsOf(const TTableSpec& spec) {
    // The address of the spec is the cache key, so a spec must outlive its use here and keep its
    // layout. An entry is filled under the lock and not changed afterwards, and growing the map
    // does not move its elements; therefore the returned reference can be read without the lock.
    static std::mutex mutex;
    static std::unordered_map<const TTableSpec*, std::vector<uint16_t>> cache;
    std::lock_guard<std::mutex> lock(mutex);
    auto [it, added] = cache.try_emplace(&spec);
    if (added) it->second = TSpecTable::AmountsOfLayout(spec);
    return it->second;
}

// --- Blocks of variable-length records ---

char* BlockPointer(const TVarTail& tail, const void* record) {
    // The pointer is copied out byte by byte because the record may hold it at an unaligned
    // offset.
    char* p;
    std::memcpy(&p, static_cast<const uint8_t*>(record) + tail.PointerAt, sizeof p);
    return p;
}
void SetBlockPointer(const TVarTail& tail, void* record, char* p) {
    std::memcpy(static_cast<uint8_t*>(record) + tail.PointerAt, &p, sizeof p);
}
int32_t BlockLength(const TVarTail& tail, const void* record) {
    return Load<int32_t>(static_cast<const uint8_t*>(record) + tail.LengthAt);
}
void SetBlockLength(const TVarTail& tail, void* record, int32_t length) {
    Store(static_cast<uint8_t*>(record) + tail.LengthAt, length);
}
// With a record size of 300 and a fixed part of 44 there is room for 256 characters. A text that
// fills the room has no #0 behind it, so readers must bound their search by this capacity. The
// spec must have a variable part.
size_t InlineCapacity(const TTableSpec& spec) {
    return spec.RecordSize > spec.VarTail->FixedLength ? static_cast<size_t>(spec.RecordSize - spec.VarTail->FixedLength) : 0;
}

// `length` bytes into the caller's copy, grown when it is missing or its length says it is
// smaller; a #0 behind them for a terminated block.
void PutBlock(const TVarTail& tail, void* caller, const uint8_t* data, int32_t length) {
    // The length in the caller's record serves as the size of its buffer here and is not updated;
    // the caller of PutBlock sets the new length afterwards. The buffer must come from malloc or
    // realloc, and `data` must not lie in it, since growing may move it.
    char* buffer = BlockPointer(tail, caller);
    if (!buffer || BlockLength(tail, caller) < length) {
        const size_t size = static_cast<size_t>(length) + (tail.Terminated ? 1 : 0);
        // At least one byte is asked for, because realloc with size zero may free the buffer and
        // return null. When realloc fails the old buffer still exists and the record still points
        // to it, so throwing before the pointer is replaced loses nothing.
        char* grown = static_cast<char*>(std::realloc(buffer, std::max<size_t>(size, 1)));
        if (!grown) throw std::bad_alloc();
        buffer = grown;
        SetBlockPointer(tail, caller, buffer);
    }
    if (length > 0) std::memcpy(buffer, data, static_cast<size_t>(length));
    if (tail.Terminated) buffer[length] = '\0';
}
}  // namespace

// The view leads into the record or into its heap block, so it holds only until either is changed
// or freed. A null pointer or a length of zero or less gives an empty view.
std::string_view VarBlock(const TTableSpec& spec, const void* record) {
    if (!spec.VarTail || !record) return {};
    const TVarTail& tail = *spec.VarTail;
    if (tail.Form == TVarTailForm::InlineText) {
        const char* text = static_cast<const char*>(record) + tail.FixedLength;
        return {text, strnlen(text, InlineCapacity(spec))};
    }
    const char* p = BlockPointer(tail, record);
    const int32_t length = BlockLength(tail, record);
    return p && length > 0 ? std::string_view(p, static_cast<size_t>(length)) : std::string_view();
}

void SetVarBlock(const TTableSpec& spec, void* record, std::string_view block) {
    if (!spec.VarTail || !record) return;
    const TVarTail& tail = *spec.VarTail;
    if (tail.Form == TVarTailForm::InlineText) {
        const size_t capacity = InlineCapacity(spec);
        const size_t n = std::min(block.size(), capacity);
        char* text = static_cast<char*>(record) + tail.FixedLength;
        // memmove is needed because the new text may overlap the record's own. The #0 is written
        // only if room is left: with a capacity of 10, a text of 10 characters stands without one,
        // which VarBlock allows for.
        std::memmove(text, block.data(), n);
        if (n < capacity) text[n] = '\0';
        return;
    }
    const std::string copy(block);  // the block may lie in the record's own copy
    // Freeing first sets the pointer to null and the length to 0, so PutBlock below allocates a
    // buffer that fits the new block and does not keep the old, larger one.
    FreeVarBlock(spec, record);
    // An empty block leaves the pointer null, except for a terminated one, where PutBlock still
    // allocates a single byte for the #0.
    if (copy.empty() && !tail.Terminated) return;
    PutBlock(tail, record, reinterpret_cast<const uint8_t*>(copy.data()), static_cast<int32_t>(copy.size()));
    SetBlockLength(tail, record, static_cast<int32_t>(copy.size()));
}

// Pointer and length are reset together with the free, so a second call frees null, which does
// nothing. Inline text owns no memory and is left alone. The bytes at the pointer field must be
// null or a real block, so a record has to be zeroed before it first comes here.
void FreeVarBlock(const TTableSpec& spec, void* record) {
    if (!spec.VarTail || !record || spec.VarTail->Form != TVarTailForm::Pointer) return;
    std::free(BlockPointer(*spec.VarTail, record));
    SetBlockPointer(*spec.VarTail, record, nullptr);
    SetBlockLength(*spec.VarTail, record, 0);
}

namespace {
// `source` into `dest`, both caller's records of `spec`; a block gets its own copy.
void CopyCallerRecord(const TTableSpec& spec, void* dest, const void* source, size_t size) {
    if (!spec.VarTail || spec.VarTail->Form != TVarTailForm::Pointer) {
        std::memcpy(dest, source, size);
        return;
    }
    // A plain copy would overwrite the target's pointer with the source's: the target's block
    // would be lost and both records would free the same one. So the target's pointer and length
    // are saved, put back after the copy, and SetVarBlock then frees the old block and makes a new
    // one.
    const std::string block(VarBlock(spec, source));
    char* own = BlockPointer(*spec.VarTail, dest);
    const int32_t ownLength = BlockLength(*spec.VarTail, dest);
    std::memcpy(dest, source, size);
    SetBlockPointer(*spec.VarTail, dest, own);
    SetBlockLength(*spec.VarTail, dest, ownLength);
    SetVarBlock(spec, dest, block);
}
}  // namespace

TSpecTable::TSpecTable(const TTableSpec& spec, const std::shared_ptr<IStdDB>& db, char tableType,
                       int variantRecordSize, int staticRecordSize)
    : TSpecTable(spec, AmountsOf(spec), db, tableType, variantRecordSize, staticRecordSize) {}

// For a class that brings its own list of amounts. The entries are byte offsets of t_WaeBetrag
// fields from the start of the record; InitRecord, the save and the currency pass write or read at
// them without checking, so each must lie wholly inside the record.
TSpecTable::TSpecTable(const TTableSpec& spec, const std::vector<uint16_t>& amounts, const std::shared_ptr<IStdDB>& db,
                       char tableType, int variantRecordSize, int staticRecordSize)
    : TStdTB(db, tableType, variantRecordSize, staticRecordSize), FSpec(spec), FAmounts(amounts) {}

namespace {
// The amounts of `layout` at `base`, those of its record fields (a part of the record with a
// field list of its own) included.
void AddAmounts(const TRecordLayout& layout, uint32_t base, std::vector<uint16_t>& amounts) {
    // Offsets add up along the nesting: an amount at 8 in a part that starts at 100 is entered as
    // 108. An array gives one entry per element. A field marked Alternative adds nothing, nor does
    // what is nested in it. Offsets are kept in 16 bits, so an amount must start below 65536.
    for (const TFieldDesc& f : layout.Fields) {
        if (f.Alternative) continue;
        const uint32_t at = base + f.Offset;
        if (f.Kind == TFieldKind::WaeBetrag)
            amounts.push_back(static_cast<uint16_t>(at));
        else if (f.Kind == TFieldKind::Array && f.ElementKind == TFieldKind::WaeBetrag)
            for (uint32_t i = 0; i < f.Count; ++i) amounts.push_back(static_cast<uint16_t>(at + i * sizeof(t_WaeBetrag)));
        else if (f.Kind == TFieldKind::Record && f.Layout)
            AddAmounts(*f.Layout, at, amounts);
    }
}
}  // namespace

std::vector<uint16_t> TSpecTable::AmountsOfLayout(const TTableSpec& spec) {
    std::vector<uint16_t> amounts;
    if (spec.Layout) AddAmounts(*spec.Layout, 0, amounts);
    return amounts;
}

// ---------------------------------------------------------------------------------------------
// Keys

int TSpecTable::KeyWidth(std::span<const TKeyPart> parts) {
    // FieldsFromKey takes a key of exactly this length as whole. GetLenIndex falls back on the sum
    // when the index states no length of its own.
    int width = 0;
    for (const TKeyPart& p : parts) width += p.Width;
    return width;
}

namespace {
// A key text of fillers and #0 only (or none): a part that names no value. (A plain loop: the
// set form of the search looks each character up in the set.)
bool IsUnsetText(std::string_view text) {
    for (const char c : text)
        if (c != KeyFiller && c != '\0') return false;
    return true;
}

// The characters a string part's field holds: a key part wider than its field reads and writes
// no byte past it (a stored length byte may claim more than the field has).
uint8_t FieldCapacity(const TKeyPart& p) { return p.Capacity > 0 ? p.Capacity : p.Width; }

// The key text of one part; `unset` tells whether a field part names no value.
void AppendPart(std::string& key, const uint8_t* r, const TKeyPart& p, bool& unset) {
    // The start is remembered so that the test at the end looks at this part alone. `unset` is
    // only ever raised here, not cleared; a caller that wants the answer for one part resets it
    // first, as SearchKeyOf does.
    const size_t start = key.size();
    const uint8_t* f = r + p.Offset;
    switch (p.Code) {
        case TKeyCode::Int: AppendIntToKey(key, p.Width, Load<int32_t>(f)); break;
        case TKeyCode::SmallInt: AppendSmallIntToKey(key, p.Width, Load<int16_t>(f)); break;
        // A negative value is written as its unsigned form: -1 becomes 65535 and -32768 becomes
        // 32768, so each of them is larger than any positive value. FieldsFromKey turns the number
        // back by its cast to 16 bits.
        case TKeyCode::SmallIntLast: {
            const int16_t v = Load<int16_t>(f);
            if (v < 0)
                AppendIntToKey(key, p.Width, 65536 + v);
            else
                AppendSmallIntToKey(key, p.Width, v);
            break;
        }
        case TKeyCode::Word: AppendWordToKey(key, p.Width, Load<uint16_t>(f)); break;
        // Only the low 16 bits of the field go into the key: -1 becomes 65535, and 65537 would
        // give the same key as 1. Values beyond a word therefore do not stay distinct.
        case TKeyCode::WordOfInt: AppendWordToKey(key, p.Width, static_cast<uint16_t>(Load<int32_t>(f))); break;
        case TKeyCode::WordOfSmallInt: AppendWordToKey(key, p.Width, static_cast<uint16_t>(Load<int16_t>(f))); break;
        case TKeyCode::Char: key += static_cast<char>(*f); break;
        // A #0 and the character 0 give the same key, and FieldsFromKey reads both back as #0.
        case TKeyCode::CharZero: key += *f == 0 ? '0' : static_cast<char>(*f); break;
        case TKeyCode::BoolState: key += BooleanStateToKeyChar(ByteToBooleanState(*f)); break;
        case TKeyCode::Str: {
            // The least of three lengths counts. With a length byte of 40, a part width of 20 and
            // a field of 12 characters, 12 are read and the text is then padded to 20.
            const uint8_t len = std::min({*f, p.Width, FieldCapacity(p)});
            AppendHostStrToKey(key, std::string_view(reinterpret_cast<const char*>(f + 1), len), p.Width);
            break;
        }
        case TKeyCode::Guid: {
            const TGUID g = Load<TGUID>(f);
            key += TGuidEx::IsEmptyGuid(g) ? std::string(p.Width, KeyFiller) : TGuidEx::ToString(g);
            break;
        }
        // The text of the empty GUID need not consist of fillers, so the test at the end could
        // miss it; the flag is raised here explicitly. The Guid form above writes fillers for it
        // and needs no such step.
        case TKeyCode::Guid36: {
            const TGUID g = Load<TGUID>(f);
            key += HostStrToKey(TGuidEx::ToString36(g), p.Width);
            unset = unset || TGuidEx::IsEmptyGuid(g);
            break;
        }
        // This text is not padded, so the part may be shorter than its width and the parts behind
        // it move forward. That suits a cascade key but not an index, whose parts are found by
        // their widths; SpecFault refuses it there.
        case TKeyCode::Text: key.append(reinterpret_cast<const char*>(f + 1), std::min({*f, p.Width, FieldCapacity(p)})); break;
        case TKeyCode::StrTrim:
            key += HostStrToKey(Trim({reinterpret_cast<const char*>(f + 1), std::min({*f, p.Width, FieldCapacity(p)})}),
                                p.Width);
            break;
        // Byte 0 gives A and byte 2 gives C. Byte 195 wraps round to 4, the filler, which is how a
        // kind left open in a key survives the way through its field.
        case TKeyCode::Kind: key += static_cast<char>('A' + *f); break;
        // Byte 0 is written as #4 and byte 1 as B. An A in a key is read back as 0 and rebuilt as
        // #4, so KeyReadsBack counts it as a value that got lost.
        case TKeyCode::KindOrFill: key += *f == 0 ? KeyFiller : static_cast<char>('A' + *f); break;
        // These two return instead of leaving the switch, because they stand for no field: a part
        // made of fillers on purpose must not mark the key as unset.
        case TKeyCode::Const: key += p.Value; return;
        case TKeyCode::Fill: key.append(p.Width, KeyFiller); return;
        // Without an active project the part is all fillers and so counts as unset, which makes
        // RunCascade pass over the step. A missing text function gives an empty text, a missing
        // number function NoSmallInt.
        case TKeyCode::ProjectText:
        case TKeyCode::ProjectSmallInt: {
            const TProjectData* project = ActiveProject();
            if (!project)
                key.append(p.Width, KeyFiller);
            else if (p.Code == TKeyCode::ProjectText)
                key += HostStrToKey(p.ProjectText ? p.ProjectText(*project, 0) : std::string(), p.Width);
            else
                key += SmallIntToKey(p.Width, static_cast<int16_t>(p.ProjectInt ? p.ProjectInt(*project, 0) : NoSmallInt));
            break;
        }
    }
    // Text without padding may have added nothing; the empty rest counts as unset too.
    const std::string_view text = std::string_view(key).substr(start);
    if (IsUnsetText(text)) unset = true;
}
}  // namespace

// Whether a part is unset is dropped here, so the key may contain fillers that a search would take
// as wildcards. Use SearchKeyOf where the key selects rows to delete.
std::string TSpecTable::KeyOf(const void* record, std::span<const TKeyPart> parts) {
    const auto* r = static_cast<const uint8_t*>(record);
    std::string key;
    key.reserve(static_cast<size_t>(KeyWidth(parts)));
    bool unset = false;
    for (const TKeyPart& p : parts) AppendPart(key, r, p, unset);
    return key;
}

// The key is built to its end even after an unset part, so that RunCascade can show it in its
// report. Its fillers would match rows of any value, so on a false answer the key must not be used
// for a search.
bool TSpecTable::SearchKeyOf(const void* record, std::span<const TKeyPart> parts, std::string& key) {
    const auto* r = static_cast<const uint8_t*>(record);
    key.clear();
    key.reserve(static_cast<size_t>(KeyWidth(parts)));
    bool anyUnset = false;
    for (const TKeyPart& p : parts) {
        bool unset = false;
        AppendPart(key, r, p, unset);
        anyUnset = anyUnset || unset;
    }
    return !anyUnset;
}

namespace {
// The #0 characters that end the text of a text field of `width` at `from` in `key` after its
// first `kept` characters: those of an older row's stored key, where the text's padding (a blank)
// or more of the key follows them, or they end a `whole` key. A #0 before #4 (the mark of a
// handed-out key) or at the end of a shorter key (a search's end) is no character.
std::string_view OlderTextNuls(std::string_view key, size_t from, size_t width, size_t kept, bool whole) {
    // Example: for a field of five characters a, b, #0, blank, blank and two characters kept, the
    // scan starts at 2 and stops at 3. A blank follows and the rest is blank, so one #0 is
    // returned. With a letter behind the #0 nothing is returned. The view leads into `key`; `from`
    // must not exceed its length, or substr throws.
    const std::string_view field = key.substr(from, width);
    const size_t start = field.find_first_not_of(' ');
    if (start == std::string_view::npos || field[start] == KeyFiller) return {};
    const size_t at = start + kept;
    size_t end = at;
    while (end < field.size() && field[end] == '\0') ++end;
    if (end == at) return {};
    const bool followed = from + end < key.size() ? key[from + end] != KeyFiller : whole;
    // Blanks alone may follow them in the field.
    if (!followed || field.find_first_not_of(' ', end) != std::string_view::npos) return {};
    return field.substr(at, end - at);
}
}  // namespace

// Writes only the fields the parts name and leaves the rest of the record as it is, so a caller
// that wants a clean record prepares it first. A key shorter than the index is allowed: the parts
// past its end get whatever their reader gives for missing characters.
void TSpecTable::FieldsFromKey(void* record, std::span<const TKeyPart> parts, std::string_view key) {
    auto* r = static_cast<uint8_t*>(record);
    const bool whole = key.size() == static_cast<size_t>(KeyWidth(parts));
    // Positions count from 1, as the KeyTo functions take them; direct access to the key therefore
    // subtracts one.
    uint16_t pos = 1;
    for (const TKeyPart& p : parts) {
        uint8_t* f = r + p.Offset;
        switch (p.Code) {
            case TKeyCode::Int: Store(f, KeyToInt(key, p.Width, pos)); break;
            case TKeyCode::SmallInt: Store(f, KeyToSmallInt(key, p.Width, pos)); break;
            case TKeyCode::SmallIntLast: {
                // The unsigned form of a negative value reads back as that value.
                const int32_t v = KeyToInt(key, p.Width, pos);
                // 65535 comes back as -1 and 40000 as -25536. A number outside both the signed and
                // the unsigned 16-bit range cannot have come from the field and is stored as
                // NoSmallInt.
                Store<int16_t>(f, v >= -32768 && v <= 65535 ? static_cast<int16_t>(v) : NoSmallInt);
                break;
            }
            case TKeyCode::Word: Store(f, KeyToWord(key, p.Width, pos)); break;
            case TKeyCode::WordOfSmallInt: Store(f, KeyToSmallInt(key, p.Width, pos)); break;
            case TKeyCode::WordOfInt: {
                // A word that says no value becomes the no value of the wider field. Without this
                // step the int field would hold an ordinary number that no longer counts as unset.
                const uint16_t w = KeyToWord(key, p.Width, pos);
                Store<int32_t>(f, w == NoWord ? NoId : w);
                break;
            }
            case TKeyCode::Char: *f = static_cast<uint8_t>(KeyChar(key, pos)); break;
            case TKeyCode::CharZero: {
                const char c = KeyChar(key, pos);
                *f = static_cast<uint8_t>(c == '0' ? '\0' : c);
                break;
            }
            case TKeyCode::BoolState:
                *f = BooleanStateToByte(KeyCharToBooleanState(pos <= key.size() ? key.substr(pos - 1, 1) : ""));
                break;
            case TKeyCode::Str:
            case TKeyCode::StrTrim: {
                // The field alone: a key whose first field is unset (#4) still gives the text.
                const size_t from = std::min<size_t>(pos - 1u, key.size());
                // The start was held to the end of the key because substr throws beyond it, so a
                // key that ends before this part gives an empty text.
                std::string text = KeyToStr(key.substr(from, p.Width), p.Width, 1, false);
                // Blanks, #4 and #0 at the end are padding. The length 3 is given explicitly
                // because the set contains a #0, at which a plain literal would end.
                const size_t end = text.find_last_not_of(std::string_view(" \x04\0", 3));
                text.resize(end == std::string::npos ? 0 : end + 1);
                // A trimmed text's key holds no #0 at its ends.
                if (p.Code == TKeyCode::Str) text += OlderTextNuls(key, from, p.Width, text.size(), whole);
                // The length byte is set to what the field holds, and as many characters are
                // copied. Bytes behind them keep their old content, which readers that go by the
                // length do not see.
                f[0] = static_cast<uint8_t>(std::min<size_t>(text.size(), FieldCapacity(p)));
                std::memcpy(f + 1, text.data(), f[0]);
                break;
            }
            case TKeyCode::Guid:
            case TKeyCode::Guid36: {
                TGUID g{};
                if (key.size() >= static_cast<size_t>(pos - 1 + p.Width)) {
                    try {
                        g = TGuidEx::FromString(KeyToStr(key, p.Width, pos, false));
                    } catch (...) {
                        g = TGUID{};  // not a GUID text: the null GUID
                    }
                }
                Store(f, g);
                break;
            }
            case TKeyCode::Kind: {
                // A kind the key leaves open (#4, or the key ends before it) is the byte whose letter
                // is #4, so that the key the fields give back leaves it open too.
                *f = static_cast<uint8_t>(KeyChar(key, pos) - 'A');
                break;
            }
            case TKeyCode::KindOrFill: {
                const char c = KeyChar(key, pos);
                *f = c == KeyFiller ? 0 : static_cast<uint8_t>(c - 'A');
                break;
            }
            // These parts have no field that could be filled from the key. They still move the
            // position on by their width, so the parts behind them are found.
            case TKeyCode::Text:
            case TKeyCode::Const:
            case TKeyCode::Fill:
            case TKeyCode::ProjectText:
            case TKeyCode::ProjectSmallInt: break;
        }
        pos = static_cast<uint16_t>(pos + p.Width);
    }
}

namespace {
// A part whose text is its value alone: a number, a GUID.
bool ReadsBackAsWritten(TKeyCode code) {
    // KeyReadsBack compares these parts character by character and BuiltFromKeyAlone counts them
    // as independent of the record. A code may be listed only if its text depends on nothing but
    // the value and the width.
    switch (code) {
        case TKeyCode::Int:
        case TKeyCode::SmallInt:
        case TKeyCode::SmallIntLast:
        case TKeyCode::Word:
        case TKeyCode::WordOfInt:
        case TKeyCode::WordOfSmallInt:
        case TKeyCode::Guid: return true;
        default: return false;
    }
}

// A key part that names no value: blanks alone before its first #4 (from where a search matches
// any character) and its first #0 (where the match ends). Another character there, a control
// character too, is one the rows it reaches must hold.
bool AsksNothing(std::string_view text) {
    // Blank, #4, x asks for nothing, since only the blank counts. For 7 and #4 the 7 is asked for.
    // If neither mark occurs the whole part is looked at.
    const std::string_view asked = text.substr(0, text.find_first_of(std::string_view("\x04\0", 2)));
    return asked.find_first_not_of(' ') == std::string_view::npos;
}
}  // namespace

// `built` is the key made again from the fields that `key` was read into. Each part of both is
// compared: one that asks for nothing passes, one that asked for something and came back unset
// fails. For a number, 0A12 against 0012 fails, while 00, #4, #4 against 0012 passes. The
// comparison ends with the shorter key, so a partial key is judged by the parts it has.
bool TSpecTable::KeyReadsBack(std::span<const TKeyPart> parts, std::string_view key, std::string_view built) {
    size_t at = 0;
    for (const TKeyPart& p : parts) {
        if (at >= key.size() || at >= built.size()) break;
        const std::string_view asked = key.substr(at, p.Width);
        const std::string_view read = built.substr(at, std::min<size_t>(p.Width, asked.size()));
        // The position moves on before the skips below, so that a part passed over does not shift
        // the ones behind it.
        at += p.Width;
        if (AsksNothing(asked) || p.Code == TKeyCode::BoolState) continue;  // any other state is unknown
        if (IsUnsetText(read)) return false;  // set in the key, unset in its fields
        if (!ReadsBackAsWritten(p.Code)) {
            // A text may be cut to its field, or trimmed; a control character it asks for stays.
            const std::string_view named = asked.substr(0, asked.find_first_of(std::string_view("\x04\0", 2)));
            for (size_t i = 0; i < named.size() && i < read.size(); ++i)
                if (static_cast<unsigned char>(named[i]) < ' ' && named[i] != read[i]) return false;
            continue;
        }
        // Letter case is ignored because a GUID may be written in capitals or small letters and
        // still name the same value. Wildcards in the key agree with whatever was read.
        for (size_t i = 0; i < read.size(); ++i)
            if (asked[i] != read[i] && asked[i] != KeyFiller && asked[i] != '\0' &&
                UpperAscii(asked[i]) != UpperAscii(read[i]))
                return false;
    }
    return true;
}

namespace {
// The bytes of the record that FieldsFromKey writes and KeyOf reads for `parts`: up to the end of
// the field lying furthest back.
// The record bytes one part reads: its field (0 for a part without one).
size_t KeyFieldSize(const TKeyPart& p) {
    // The sizes must agree with what AppendPart loads and FieldsFromKey stores. KeyFieldsExtent
    // sizes the scratch record by them, and CurrentKey and KeyFieldsSame look at just these bytes:
    // too small a size would write past the scratch record or miss a change of the field.
    switch (p.Code) {
        case TKeyCode::Int:
        case TKeyCode::WordOfInt: return sizeof(int32_t);
        case TKeyCode::SmallInt:
        case TKeyCode::SmallIntLast:
        case TKeyCode::Word:
        case TKeyCode::WordOfSmallInt: return sizeof(int16_t);
        case TKeyCode::Char:
        case TKeyCode::CharZero:
        case TKeyCode::BoolState:
        case TKeyCode::Kind:
        case TKeyCode::KindOrFill: return 1;
        case TKeyCode::Str:
        case TKeyCode::StrTrim:
        case TKeyCode::Text: return 1u + FieldCapacity(p);  // length byte and characters
        case TKeyCode::Guid:
        case TKeyCode::Guid36: return sizeof(TGUID);
        case TKeyCode::Const:
        case TKeyCode::Fill:
        case TKeyCode::ProjectText:
        case TKeyCode::ProjectSmallInt: break;  // no field
    }
    return 0;
}

// An int at offset 4 ends at 8 and a text of 20 characters at offset 40 ends at 61, so the extent
// is 61. Parts without a field do not count; a key made only of such parts has extent 0.
size_t KeyFieldsExtent(std::span<const TKeyPart> parts) {
    size_t extent = 0;
    for (const TKeyPart& p : parts)
        if (const size_t size = KeyFieldSize(p); size > 0) extent = std::max(extent, p.Offset + size);
    return extent;
}

// A key's fields fit on the stack up to this many record bytes; a wider reach takes the heap.
constexpr size_t kKeyFieldsOnStack = 512;
}  // namespace

bool TSpecTable::KeyReadsBack(char index, std::string_view key) const {
    const TIndexSpec* i = IndexOf(index);
    // An unknown index or an empty key gives nothing to compare and passes.
    if (!i || key.empty()) return true;
    // Only the bytes of the key's fields are written and read: a zeroed record of that reach.
    const size_t extent = KeyFieldsExtent(i->Parts);
    std::array<uint8_t, kKeyFieldsOnStack> small{};
    std::vector<uint8_t> large(extent > small.size() ? extent : 0, 0);
    uint8_t* record = extent > small.size() ? large.data() : small.data();
    FieldsFromKey(record, i->Parts, key);
    return KeyReadsBack(i->Parts, key, KeyOf(record, i->Parts));
}

// The pointer leads into the spec's own list and holds as long as that list does. CurrentKey
// relies on this when it recognises an index by its address. A letter the spec does not have gives
// null, which every caller has to handle.
const TIndexSpec* TSpecTable::IndexOf(char index) const {
    const char letter = IndexLetter(index);
    // Indexes are mostly listed in letter order from '1': the one at the letter's place is tried
    // first, the list is searched only where that is another index.
    if (const int at = letter - '1'; at >= 0 && static_cast<size_t>(at) < FSpec.Indexes.size())
        if (FSpec.Indexes[static_cast<size_t>(at)].Letter == letter) return &FSpec.Indexes[static_cast<size_t>(at)];
    for (const TIndexSpec& i : FSpec.Indexes)
        if (i.Letter == letter) return &i;
    return nullptr;
}

// The result is null for an index the spec does not know.
std::shared_ptr<TSpecIndex> TSpecTable::CreateIndex(char index) const {
    const TIndexSpec* i = IndexOf(index);
    return i ? std::make_shared<TSpecIndex>(FSpec, *i) : nullptr;
}

// A length stated in the spec wins over the sum of the part widths. Unknown indexes have length 0.
int TSpecTable::GetLenIndex(char index) {
    const TIndexSpec* i = IndexOf(index);
    if (!i) return 0;
    return i->Length > 0 ? i->Length : KeyWidth(i->Parts);
}

// The last index listed has the highest letter because SpecFault demands ascending letters. A
// table without indexes answers 1, so a loop over the letters still has an end.
char TSpecTable::GetMaxIndex() { return FSpec.Indexes.empty() ? '1' : FSpec.Indexes.back().Letter; }

// Returns a copy, since the string CurrentKey refers to is overwritten when its slot is used for
// another key.
std::string TSpecTable::GetKeyString(char index) {
    const TIndexSpec* i = IndexOf(index);
    if (!i || !GetDbRecord()) return {};
    return CurrentKey(*i);
}

// Sets a key without the read-back test at the end of SetKeyString. The assignment in the
// initialiser yields FOwnKey itself, so the struct refers to the member; its destructor clears the
// flag even if SetKeyString throws. A flag left set would switch the test off for later search
// keys.
bool TSpecTable::SetOwnKeyString(void* record, char index, const std::string& key) {
    // Through the class's own SetKeyString, which may wrap this one.
    struct Own {
        bool& flag;
        ~Own() { flag = false; }
    } own{FOwnKey = true};
    return SetKeyString(record, index, key);
}

// The same key as GetKeyString, written into the caller's string so that a loop can use its memory
// again. It is cleared first and so is empty when there is no such index or no current record.
void TSpecTable::KeyStringInto(char index, std::string& key) {
    key.clear();
    const TIndexSpec* i = IndexOf(index);
    if (!i || !GetDbRecord()) return;
    key.assign(CurrentKey(*i));
}

// Returns the position, counted from 0, of a #4 that stands as a character inside the key, or
// npos. Only characters, kinds and texts can be meant that way; in numbers, GUIDs and filler parts
// #4 is the usual sign for unset. The first suspicious part decides: if nothing set follows its
// #4, the parts behind it need no look.
size_t TSpecTable::StrayWildcardInKey(char index, std::string_view key) {
    if (key.find(KeyFiller) == std::string_view::npos) return std::string_view::npos;
    const TIndexSpec* i = IndexOf(index);
    if (!i) return TStdTB::StrayWildcardInKey(index, key);
    // A character field whose default is #4 holds #4 while unset.
    const auto unsetAsFiller = [&](const TKeyPart& p) {
        return std::any_of(FSpec.Defaults.begin(), FSpec.Defaults.end(), [&](const TFieldDefault& d) {
            return d.Offset == p.Offset && d.Size == 1 && !d.Text && static_cast<char>(d.Value) == KeyFiller;
        });
    };
    // The parts are taken by their widths, as in FieldsFromKey, and the loop ends where a partial
    // key does.
    size_t at = 0;
    for (const TKeyPart& p : i->Parts) {
        if (at >= key.size()) break;
        const std::string_view text = key.substr(at, p.Width);
        const size_t filler = text.find(KeyFiller);
        bool stray = false;
        if (filler != std::string_view::npos) {
            switch (p.Code) {
                case TKeyCode::Char:
                case TKeyCode::CharZero: stray = !unsetAsFiller(p); break;
                case TKeyCode::Kind: stray = true; break;
                case TKeyCode::Str:
                case TKeyCode::StrTrim:
                case TKeyCode::Text: stray = HasWildcardInside(text); break;  // #4 at its end pads the text
                default: break;
            }
        }
        // A #4 with nothing set behind it only pads the key.
        if (stray) return HasWildcardInside(key.substr(at + filler)) ? at + filler : std::string_view::npos;
        at += p.Width;
    }
    return std::string_view::npos;
}

// A zeroed record holds #0 in a character field, and if the spec gives no default at that offset,
// #0 is what a new record really stores there. With part widths 4, 1 and 6, position 4 falls into
// the second part. A position behind the last part answers false.
bool TSpecTable::NulIsFieldValueOf(const TTableSpec& spec, const TIndexSpec& index, size_t position) {
    size_t at = 0;
    for (const TKeyPart& p : index.Parts) {
        if (position < at + p.Width)
            return p.Code == TKeyCode::Char && std::none_of(spec.Defaults.begin(), spec.Defaults.end(),
                                                            [&](const TFieldDefault& d) { return d.Offset == p.Offset; });
        at += p.Width;
    }
    return false;
}

bool TSpecTable::NulIsFieldValue(char index, size_t position) {
    const TIndexSpec* i = IndexOf(index);
    return i && NulIsFieldValueOf(FSpec, *i, position);
}

namespace {
// Whether a part's text comes from its field's bytes alone (the host's text form is one fixed
// function of them): not from the active project, which may change between two calls on the
// same record.
bool BuiltFromFieldAlone(TKeyCode code) { return code != TKeyCode::ProjectText && code != TKeyCode::ProjectSmallInt; }
}  // namespace

// Keeps the keys built last together with a copy of the record bytes they came from. If those
// bytes are still the same, the key is too, so nobody has to announce a change of the record. The
// reference is good only until a later call takes its slot. The caller makes sure that there is a
// current record.
const std::string& TSpecTable::CurrentKey(const TIndexSpec& index) {
    const auto* record = static_cast<const uint8_t*>(GetDbRecord());
    // The clock stamps each use; the slot with the lowest stamp is the one used longest ago and
    // gives way to a new key.
    ++FKeyMemoClock;
    TKeyMemo* oldest = &FKeyMemos[0];
    const TKeyMemo* same = nullptr;  // one of the same index: its span holds
    for (TKeyMemo& m : FKeyMemos) {
        if (m.Index == &index) {
            if (m.Kept && std::equal(m.Fields.begin(), m.Fields.end(), record + m.From)) {
                m.Used = FKeyMemoClock;
                return m.Key;
            }
            same = &m;
        }
        if (m.Used < oldest->Used) oldest = &m;
    }
    TKeyMemo& memo = *oldest;
    size_t to = 0;
    if (same) {
        // The kept flag and the byte span depend on the index alone, so they are taken from
        // another slot of that index. That slot may be the very one being replaced, which is why
        // its span is read before Fields is assigned below.
        memo.Kept = same->Kept, memo.From = same->From, to = same->From + same->Fields.size();
    } else {
        // A part taken from the active project can change while the record's bytes stay the same.
        // Such a key is marked as not kept and is built anew on each call.
        memo.Kept = std::all_of(index.Parts.begin(), index.Parts.end(),
                                [](const TKeyPart& p) { return BuiltFromFieldAlone(p.Code); });
        to = KeyFieldsExtent(index.Parts);
        // The start begins at the end of the span and moves down to the lowest field. With an int
        // at 12 and a text reaching to 61, the bytes 12 to 60 are compared. Without any field the
        // span is empty and the key, if kept, matches every record.
        memo.From = to;
        for (const TKeyPart& p : index.Parts)
            if (KeyFieldSize(p) > 0) memo.From = std::min<size_t>(memo.From, p.Offset);
    }
    memo.Used = FKeyMemoClock;
    memo.Index = &index;
    memo.Fields.assign(record + memo.From, record + to);
    memo.Key.clear();  // built in place: its capacity stays
    bool unset = false;
    for (const TKeyPart& p : index.Parts) AppendPart(memo.Key, record, p, unset);
    return memo.Key;
}

namespace {
// Whether `n` bytes agree; the sizes of number and character fields are compared in place.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
    switch (n) {
        case 1: return *a == *b;
        case 2: return std::memcmp(a, b, 2) == 0;
        case 4: return std::memcmp(a, b, 4) == 0;
        default: return std::memcmp(a, b, n) == 0;
    }
}
}  // namespace

// True means that both records surely give the same key; false only means that this is not
// certain. Texts are compared over the whole field, so two equal texts with different bytes behind
// their length answer false. A part from the active project does so as well, whatever the records
// hold.
bool TSpecTable::KeyFieldsSame(char index, const void* a, const void* b) {
    const TIndexSpec* i = IndexOf(index);
    if (!i || !a || !b) return false;
    const auto* x = static_cast<const uint8_t*>(a);
    const auto* y = static_cast<const uint8_t*>(b);
    for (const TKeyPart& p : i->Parts) {
        if (!BuiltFromFieldAlone(p.Code)) return false;
        const size_t size = KeyFieldSize(p);
        if (size > 0 && !SameBytes(x + p.Offset, y + p.Offset, size)) return false;
    }
    return true;
}

// Brings the caller's record into the table's and then writes the key's fields over it, so the key
// wins over what the record held there. With the record bit the record's own fields are the key
// and nothing is overwritten. False means that there is no current record, that the key is too
// long or that it does not read back.
bool TSpecTable::SetKeyString(void* record, char index, const std::string& key) {
    if (!GetDbRecord()) return false;
    std::string_view fitted = key;
    // The length is tested before anything is copied, so a key refused here leaves the current
    // record untouched. With the record bit and for index 0 the key text is not used and needs no
    // test.
    if (!HasRecordBit(index) && index != '0' && !FitKeyToIndex(fitted, GetLenIndex(index))) return false;
    if (FSpec.VarTail) {
        // Bit 7 is set because DataMove copies towards the table only for an index that has the
        // record bit. It moves the block along with the fixed part, which a plain copy of the
        // caller's record would not do.
        if (record && record != GetDbRecord()) DataMove(GetDbRecord(), record, static_cast<char>(index | 0x80), false);
    } else {
        CopyToCurrent(record);
    }
    if (HasRecordBit(index)) return true;
    // For index 0 no key field is written: the position of the last record goes into the first
    // four bytes of the current one.
    if (index == '0') {
        const int32_t pos = GetLastRecPos();
        std::memcpy(GetDbRecord(), &pos, sizeof pos);
        return true;
    }
    const TIndexSpec* i = IndexOf(index);
    if (!i) return true;
    FieldsFromKey(GetDbRecord(), i->Parts, fitted);
    // A search key whose fields do not give it back (a letter among a number's digits, a number
    // cut short) would be searched with those fields unset, that is as a wildcard: refused.
    return FOwnKey || fitted.empty() || SetKeyReadsBack(*i, fitted);
}

namespace {
// Whether a part's text, once FieldsFromKey wrote its field from a key, comes from that key alone:
// not from a record field FieldsFromKey leaves, the active project or the host's text form.
bool BuiltFromKeyAlone(TKeyCode code) {
    if (ReadsBackAsWritten(code)) return true;
    switch (code) {
        case TKeyCode::Char:
        case TKeyCode::CharZero:
        case TKeyCode::BoolState:
        case TKeyCode::Kind:
        case TKeyCode::KindOrFill:
        case TKeyCode::Const:
        case TKeyCode::Fill: return true;
        default: return false;
    }
}
}  // namespace

// Remembers the last answers by index and key, since a walk may set the same key many times. An
// answer may be reused only if every part comes from the key alone; otherwise the record or the
// project could change it.
bool TSpecTable::SetKeyReadsBack(const TIndexSpec& index, std::string_view key) {
    for (const TReadBackMemo& m : FReadBacks)
        if (m.Index == index.Letter && m.Key == key) return m.Ok;
    const bool ok = KeyReadsBack(index.Parts, key, CurrentKey(index));
    const bool keyAlone = std::all_of(index.Parts.begin(), index.Parts.end(),
                                      [](const TKeyPart& p) { return BuiltFromKeyAlone(p.Code); });
    // The index's own slot, else the one an index took least recently.
    TReadBackMemo* slot = nullptr;
    for (TReadBackMemo& m : FReadBacks)
        if (m.Index == index.Letter) slot = &m;
    if (!slot) {
        // The slots are given out in turn when the index has none yet; the next number wraps to 0
        // behind the last slot.
        slot = &FReadBacks[static_cast<size_t>(FReadBackNext)];
        FReadBackNext = (FReadBackNext + 1) % kReadBackSlots;
    }
    // Letter 0 marks a slot as empty. No index can have it, because SpecFault refuses letters that
    // are not above 0, so an answer that depends on more than the key is never found again and is
    // worked out each time.
    slot->Index = keyAlone ? index.Letter : 0;
    if (keyAlone) slot->Key.assign(key), slot->Ok = ok;
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Records

void TSpecTable::DataMove(void* source, void* dest, char index, bool toCaller) {
    // `source` is the table's side and `dest` the caller's, whichever way the data go: with
    // `toCaller` false they flow from `dest` into the current record, and only for an index with
    // the record bit. Null pointers and equal ones are passed over.
    if (!FSpec.VarTail) return MoveFixedRecord(source, dest, index, toCaller);
    if (!source || !dest || source == dest) return;
    const TVarTail& tail = *FSpec.VarTail;
    auto* table = static_cast<uint8_t*>(source);
    auto* caller = static_cast<uint8_t*>(dest);
    const size_t recordSize = static_cast<size_t>(FSpec.RecordSize);
    if (tail.Form == TVarTailForm::InlineText) {
        if (toCaller) {
            // The stored record (fixed part, text and #0), never beyond the table's buffer.
            const size_t held = table == GetDbRecord()
                                    ? std::min<size_t>(static_cast<size_t>(std::max(GetTbRecLen(), 0)), CurrentBufferSize())
                                    : recordSize;
            const size_t n = std::min(held, recordSize);
            std::memcpy(caller, table, n);
            // The stored bytes may have been cut before their #0; the text is ended here so that
            // no rest of the caller's earlier text follows it.
            if (n < recordSize) caller[n] = 0;
        } else if (HasRecordBit(index)) {
            const size_t text = strnlen(reinterpret_cast<const char*>(caller) + tail.FixedLength, InlineCapacity(FSpec));
            // The stored length is the fixed part, the text and one #0: 44 and 10 characters make
            // 55 bytes. A text that fills the record has no room for the #0, hence the limit.
            const size_t n = std::min(tail.FixedLength + text + 1, recordSize);
            SetTbVarRecLen(static_cast<int>(n));
            GrowRecordBuffers(static_cast<int>(n));
            // The current record is asked for again because growing the buffers may have moved it;
            // `table` may point to the old place.
            std::memcpy(GetDbRecord(), caller, n);
        }
        return;
    }
    if (toCaller) {
        const int32_t length = table == GetDbRecord() ? CurrentBlockLength() : std::max(0, BlockLength(tail, table));
        // Only the bytes the table's buffer holds are copied; the caller's length says so.
        if (length > 0)
            PutBlock(tail, caller, table + tail.FixedLength, length);
        else if (tail.FreeOnEmpty)
            FreeVarBlock(FSpec, caller);
        // The block had to be stored first, because PutBlock takes the size of the caller's buffer
        // from the length field, which this copy overwrites. Only the fixed part is copied: the
        // caller's pointer must lie behind it, or it would be replaced by bytes of the stored
        // record.
        std::memcpy(caller, table, tail.FixedLength);
        SetBlockLength(tail, caller, length);
    } else if (HasRecordBit(index)) {
        const char* block = BlockPointer(tail, caller);
        // A caller's record without a copy of its block stores an empty one.
        const int32_t length = block ? std::max(0, BlockLength(tail, caller)) : 0;
        SetTbVarRecLen(tail.FixedLength + length);
        // The buffer must take both the full record copied next and the stored form. With a fixed
        // part of 100, a record size of 108 and a block of 3, 108 bytes are needed although only
        // 103 are stored.
        GrowRecordBuffers(std::max<int>(FSpec.RecordSize, tail.FixedLength + length));
        table = static_cast<uint8_t*>(GetDbRecord());
        std::memcpy(table, caller, recordSize);
        SetBlockLength(tail, table, length);
        // The block starts right behind the fixed part and covers the bytes the record copy
        // brought there. For an empty block those bytes remain in the buffer, but the record
        // length set above ends before them.
        if (length > 0) std::memcpy(table + tail.FixedLength, block, static_cast<size_t>(length));
    }
}

// The length in the record is only believed as far as the buffer reaches: with a buffer of 1000
// bytes and a fixed part of 100, a claim of 5000 gives 900 and a negative one 0. Inline text is
// measured up to its #0 or the end of the buffer.
int TSpecTable::CurrentBlockLength() {
    const auto* cur = static_cast<const uint8_t*>(GetDbRecord());
    if (!cur || !FSpec.VarTail) return 0;
    const TVarTail& tail = *FSpec.VarTail;
    const int64_t room = std::max<int64_t>(static_cast<int64_t>(CurrentBufferSize()) - tail.FixedLength, 0);
    if (tail.Form == TVarTailForm::InlineText)
        return static_cast<int>(strnlen(reinterpret_cast<const char*>(cur) + tail.FixedLength, static_cast<size_t>(room)));
    return static_cast<int>(std::clamp<int64_t>(BlockLength(tail, cur), 0, room));
}

int TSpecTable::GetTbRecLen() {
    if (!FSpec.VarTail) return TStdTB::GetTbRecLen();
    const TVarTail& tail = *FSpec.VarTail;
    const int terminator = tail.Form == TVarTailForm::InlineText ? 1 : 0;
    const auto* cur = static_cast<const uint8_t*>(GetDbRecord());
    // A record whose first four bytes hold -1, or no record at all, is measured without its
    // variable part. Inline text still counts its #0.
    if (!cur || Load<int32_t>(cur) == -1) return tail.FixedLength + terminator;
    const int length = tail.FixedLength + CurrentBlockLength() + terminator;
    return terminator ? std::min(length, FSpec.RecordSize) : length;
}

// Measures any stored record, whereas GetTbRecLen knows only the current one. The base length is
// asked for by its qualified name, so a derived class's version is not called.
int TSpecTable::StoredLength(const void* stored) {
    if (!FSpec.VarTail || !stored) return TSpecTable::GetTbRecLen();
    const TVarTail& tail = *FSpec.VarTail;
    if (tail.Form == TVarTailForm::InlineText) {
        const size_t text = strnlen(static_cast<const char*>(stored) + tail.FixedLength, InlineCapacity(FSpec));
        return static_cast<int>(std::min<size_t>(tail.FixedLength + text + 1, static_cast<size_t>(FSpec.RecordSize)));
    }
    // The sum is made in 64 bits, since a damaged length near the largest int would overflow 32.
    // The result stays between the fixed part and the longest record allowed, so a negative length
    // counts as an empty block.
    return static_cast<int>(std::clamp<int64_t>(int64_t{tail.FixedLength} + BlockLength(tail, stored), tail.FixedLength,
                                                GetTbMaxRecLen()));
}

int TSpecTable::GetTbMaxRecLen() {
    if (!FSpec.VarTail) return TStdTB::GetTbMaxRecLen();
    return FSpec.VarTail->Form == TVarTailForm::InlineText ? FSpec.RecordSize : kMaxVarRecordLength;
}

int TSpecTable::GetBufferGranularity() {
    return FSpec.VarTail && FSpec.VarTail->BufferStep > 0 ? FSpec.VarTail->BufferStep : TStdTB::GetBufferGranularity();
}

// The block goes first, while the record still holds the pointer to it.
void TSpecTable::FreeRecord(void* record) {
    if (FSpec.VarTail) FreeVarBlock(FSpec, record);
    TStdTB::FreeRecord(record);
}

// As in FreeRecord, the block is freed before the base class changes the record; afterwards its
// pointer might be gone.
void TSpecTable::ClearTbRecord(void* record) {
    if (FSpec.VarTail) FreeVarBlock(FSpec, record);
    TStdTB::ClearTbRecord(record);
}

bool TSpecTable::ValidateRecordAfterRead(void* record) {
    // The stored length is outside input: the record read holds at most its physical length.
    const int phys = GetTbPhysRecLen();
    if (!FSpec.VarTail && record == GetDbRecord() && phys >= 0 && phys < FSpec.RecordSize) {
        // A record stored shorter than its layout: the fields it lacks read as zero, not as what
        // the buffer kept of the record read before.
        const size_t end = std::min<size_t>(static_cast<size_t>(FSpec.RecordSize), CurrentBufferSize());
        // With a layout of 200 bytes and 150 read, the bytes 150 to 199 are cleared. The end is
        // held to the buffer, which can be smaller than the layout.
        if (static_cast<size_t>(phys) < end) std::memset(static_cast<uint8_t*>(record) + phys, 0, end - static_cast<size_t>(phys));
    }
    // For a variable-length record the length stored in it is limited to the bytes really read
    // before anything uses it to reach the block.
    if (FSpec.VarTail && record == GetDbRecord() && phys >= 0) EndBlockWithin(static_cast<uint8_t*>(record), phys);
    return TStdTB::ValidateRecordAfterRead(record);
}

void TSpecTable::NotUsedInitRec(void* record) {
    switch (FSpec.NotUsedInit) {
        case TNotUsedInit::Nothing: return;
        case TNotUsedInit::InitRecord: InitRecord(record); return;
        // The save rules look up the currency by the path of the database, so they run only if
        // there is a database with an open handle. Their answer is not used, as the record is only
        // being prepared.
        case TNotUsedInit::InitThenValidateWhenOpen: {
            InitRecord(record);
            const std::shared_ptr<IStdDB> db = GetDb();
            if (db && db->GetDbHandle() >= 0) ValidateRecordBeforeUpdate(record);
            return;
        }
    }
}

// `held` is the number of bytes the record really has. With a fixed part of 100 and 130 bytes
// held, a block said to be 500 long is cut to 30. Inline text gets a #0 behind its last held byte
// unless it reaches the end of the buffer.
void TSpecTable::EndBlockWithin(uint8_t* r, int held) {
    const TVarTail& tail = *FSpec.VarTail;
    // A record that ends inside its fixed part: the fields it lacks read as zero too.
    const size_t fixedEnd = std::min<size_t>(tail.FixedLength, CurrentBufferSize());
    if (static_cast<size_t>(held) < fixedEnd) std::memset(r + held, 0, fixedEnd - static_cast<size_t>(held));
    if (tail.Form == TVarTailForm::InlineText) {
        const size_t end = static_cast<size_t>(std::max<int>(held, tail.FixedLength));
        if (end < CurrentBufferSize()) r[end] = 0;
    } else {
        const int32_t block = std::max(held - tail.FixedLength, 0);
        SetBlockLength(tail, r, std::clamp(BlockLength(tail, r), 0, block));
    }
}

bool TSpecTable::Convert(int version, int headerVersion) {
    if (!TStdTB::Convert(version, headerVersion)) return false;
    auto* cur = static_cast<uint8_t*>(GetDbRecord());
    if (FSpec.VarTail && cur) {
        // The conversion may have changed the length, so the block is bounded again, now by the
        // length field at the start of the record. That field is itself limited to the buffer.
        const int32_t held = std::clamp<int32_t>(Load<int32_t>(cur), 0, static_cast<int32_t>(CurrentBufferSize()));
        EndBlockWithin(cur, held);
    }
    return true;
}

// From that header version on, a record must at least hold the fields of index 1 and, if it has a
// variable part, the whole fixed part before it. Older files keep the lower limit of the base
// class, since their records may end earlier.
int TSpecTable::ShortestStoredRecord(int headerVersion) {
    const int shortest = TStdTB::ShortestStoredRecord(headerVersion);
    if (headerVersion < kFirstFullHeaderVersion) return shortest;
    const TIndexSpec* first = IndexOf('1');
    const int keyFields = first ? static_cast<int>(KeyFieldsExtent(first->Parts)) : 0;
    const int fixedPart = FSpec.VarTail ? FSpec.VarTail->FixedLength : 0;
    return std::max({shortest, keyFields, fixedPart});
}

// The order matters: the record is zeroed, then each amount gets currency -1, the mark for unset
// that the save looks for, and the defaults come last so that they can replace either. Zeroing
// also wipes a block pointer, so a record that still owns a block has to be freed or cleared
// before.
void TSpecTable::InitRecord(void* record) {
    auto* r = static_cast<uint8_t*>(record);
    std::memset(r, 0, static_cast<size_t>(FSpec.RecordSize));
    if (FSpec.Amounts != TAmounts::None)
        for (uint16_t at : FAmounts) Store<int16_t>(r + at + offsetof(t_WaeBetrag, IdWaehrung), -1);
    for (const TFieldDefault& d : FSpec.Defaults) {
        if (d.Text) {
            // The size of a text field includes its length byte: size 21 takes 20 characters. Size
            // 0 is treated as no room, because subtracting one from it would wrap round.
            StoreShortString(r + d.Offset, d.Size > 0 ? d.Size - 1u : 0u, d.Text);
            continue;
        }
        if (d.NewGuid) {
            Store(r + d.Offset, TGuidEx::NewGuid());
            continue;
        }
        // The value is repeated in adjoining fields: offset 40, size 2 and count 3 write at 40, 42
        // and 44. A count of 0 writes nothing.
        for (uint8_t i = 0; i < d.Count; ++i) StoreBits(r + d.Offset + i * d.Size, d.Size, d.Value);
    }
}

bool TSpecTable::IsRecordEqual(const void* p1, const void* p2) {
    if (FSpec.EqualFields.empty() && FSpec.VarTail && p1 && p2) {
        // Stored forms: the fixed part, then the block of each record's own length (the table's
        // length is that of the record read last, which the other need not have).
        const TVarTail& tail = *FSpec.VarTail;
        const auto* a = static_cast<const uint8_t*>(p1);
        const auto* b = static_cast<const uint8_t*>(p2);
        // The header in front is left out, so two rows that differ only there are equal. A fixed
        // part no longer than the header leaves nothing to compare.
        const size_t fixed = tail.FixedLength > kDbRecordHeaderSize ? tail.FixedLength - kDbRecordHeaderSize : 0u;
        if (std::memcmp(a + kDbRecordHeaderSize, b + kDbRecordHeaderSize, fixed) != 0) return false;
        if (tail.Form == TVarTailForm::InlineText) {
            const size_t capacity = InlineCapacity(FSpec);
            const auto* ta = reinterpret_cast<const char*>(a) + tail.FixedLength;
            const auto* tb = reinterpret_cast<const char*>(b) + tail.FixedLength;
            const size_t n = strnlen(ta, capacity);
            return n == strnlen(tb, capacity) && std::memcmp(ta, tb, n) == 0;
        }
        // The length fields are part of the fixed part compared above.
        const int32_t n = BlockLength(tail, a);
        return n <= 0 || std::memcmp(a + tail.FixedLength, b + tail.FixedLength, static_cast<size_t>(n)) == 0;
    }
    // Without a list of fields, or with a missing record, the base class decides. With a list only
    // the listed fields count, and a difference elsewhere does not make the records unequal.
    if (FSpec.EqualFields.empty() || !p1 || !p2) return TStdTB::IsRecordEqual(p1, p2);
    const auto* a = static_cast<const uint8_t*>(p1);
    const auto* b = static_cast<const uint8_t*>(p2);
    for (const TEqualField& f : FSpec.EqualFields) {
        if (!f.Text) {
            if (std::memcmp(a + f.Offset, b + f.Offset, f.Size) != 0) return false;
            continue;
        }
        // A length byte past the field counts the whole field.
        if (a[f.Offset] != b[f.Offset]) return false;
        // The field size includes the length byte, so at most size - 1 characters are compared.
        // What lies behind the text is ignored: two fields with the same text are equal whatever
        // rest they hold.
        const size_t n = std::min<size_t>(a[f.Offset], f.Size - 1u);
        if (std::memcmp(a + f.Offset + 1, b + f.Offset + 1, n) != 0) return false;
    }
    return true;
}

std::string TSpecTable::GetNextFreeKey(void* record, char index, const std::string& key) {
    // With bit 7 the key given is the record's own: a caller-chosen key stays that too, unless the
    // table takes caller-chosen keys only without bit 7.
    const bool bit7 = (static_cast<uint8_t>(index) & 0x80) != 0;
    // A key the caller may choose is returned as given, without a look at whether a row has it
    // already.
    if (FSpec.CallerChosenKeys.find(IndexLetter(index)) != std::string_view::npos &&
        !(bit7 && FSpec.CallerChosenWithoutBit7Only))
        return key;
    return TStdTB::GetNextFreeKey(record, index, key);
}

// ---------------------------------------------------------------------------------------------
// Save rules

std::optional<int16_t> TSpecTable::PathCurrency() {
    // Without configuration the currency stays unset; the next save fills it. Asked first, so that
    // a program without one does not raise and catch an exception for every row it writes.
    IStdDB* db = Db();
    if (!db || !ConfigServices()) return std::nullopt;
    try {
        return static_cast<int16_t>(GetIdWaehrungForPath(db->GetDbPath()));
    } catch (Exception&) {
        return std::nullopt;
    }
}

// Fills what is still unset and then lets the base class decide. Every rule first tests its field
// for the unset value, so what the caller entered stays and a second save changes nothing. The
// amounts come first, then the rules in the order of the spec.
bool TSpecTable::ValidateRecordBeforeUpdate(void* record) {
    auto* r = static_cast<uint8_t*>(record);
    const TProjectData* project = nullptr;
    // The flag is separate from the pointer because null is a valid answer: without it a program
    // that has no active project would be asked again for each rule.
    bool projectAsked = false;
    auto activeProject = [&] {
        if (!projectAsked) project = ActiveProject(), projectAsked = true;
        return project;
    };
    if (FSpec.SaveNeedsProject && !activeProject()) return TStdTB::ValidateRecordBeforeUpdate(record);
    std::optional<int16_t> currency;
    bool currencyAsked = false;
    auto pathCurrency = [&]() -> const std::optional<int16_t>& {
        if (!currencyAsked) currency = PathCurrency(), currencyAsked = true;
        return currency;
    };
    // Replaces only the mark -1. If the path gives no currency the mark stays, so a later save can
    // still fill it.
    auto fillCurrency = [&](uint8_t* id) {
        if (Load<int16_t>(id) == -1 && pathCurrency()) Store(id, *pathCurrency());
    };

    if (FSpec.Amounts == TAmounts::FromLayout)
        for (uint16_t at : FAmounts)
            if (std::find(FSpec.AmountsKeptOnSave.begin(), FSpec.AmountsKeptOnSave.end(), at) ==
                FSpec.AmountsKeptOnSave.end())
                fillCurrency(r + at + offsetof(t_WaeBetrag, IdWaehrung));

    for (const TSaveRule& rule : FSpec.SaveRules) {
        uint8_t* f = r + rule.Offset;
        switch (rule.Kind) {
            case TSaveRuleKind::CurrencyOfPath: fillCurrency(f + offsetof(t_WaeBetrag, IdWaehrung)); break;
            case TSaveRuleKind::CurrencyIdOfPath: fillCurrency(f); break;
            case TSaveRuleKind::NewGuidIfEmpty:
                if (TGuidEx::IsEmptyGuid(Load<TGUID>(f))) Store(f, TGuidEx::NewGuid());
                break;
            case TSaveRuleKind::LanguageOfProject:
                if (Load<int16_t>(f) == -1 && activeProject()) Store(f, static_cast<int16_t>(activeProject()->Sprache));
                break;
            case TSaveRuleKind::ProjectInt:
                for (uint8_t i = 0; i < rule.Count; ++i) {
                    uint8_t* e = f + i * rule.Size;
                    // The unset value is cut to the field's size before the comparison: for -1 in
                    // two bytes, 65535 meets 65535, where the full 64-bit value would never match.
                    // The element number goes to the project function, so each element can have a
                    // value of its own.
                    if (LoadBits(e, rule.Size) == LowBits(rule.Unset, rule.Size) && activeProject() && rule.ProjectInt)
                        StoreBits(e, rule.Size, rule.ProjectInt(*activeProject(), i));
                }
                break;
            case TSaveRuleKind::ProjectDouble:
                // The rule carries the bits of a double in its integer. The comparison is by
                // value, so 0 and -0 are the same and a NaN could not serve as the unset mark,
                // since it equals nothing.
                if (Load<double>(f) == std::bit_cast<double>(rule.Unset) && activeProject() && rule.ProjectDouble)
                    Store(f, rule.ProjectDouble(*activeProject(), 0));
                break;
            case TSaveRuleKind::ProjectText:
                if (f[0] == 0 && activeProject() && rule.ProjectText)
                    StoreShortString(f, rule.Size - 1u, rule.ProjectText(*activeProject(), 0));
                break;
            case TSaveRuleKind::Text:
                if (f[0] == 0 && rule.Text) StoreShortString(f, rule.Size - 1u, rule.Text);
                break;
        }
    }
    return TStdTB::ValidateRecordBeforeUpdate(record);
}

// ---------------------------------------------------------------------------------------------
// Deletion

namespace {
// The status of a delete refused for its key: a wildcard names no row, a malformed key none found.
int RefusalStatus(const char* refusal) {
    return refusal && std::string_view(refusal) == kDeleteRefusedKey ? kIoKeyHoldsWildcard : kStatusNoRecord;
}
}  // namespace

bool TSpecTable::NamesRow(char index, const std::string& key) { return MeaningOf(index, key).Kind == TKeyMeaning::Row; }

bool TSpecTable::DeleteRec(char index, const std::string& filterKey) {
    static const TDeleteArgs kProjectFolder;
    return DeleteIn(kProjectFolder, index, filterKey);
}

bool TSpecTable::DeleteIn(const TDeleteArgs& args, char index, const std::string& filterKey) {
    if (FSpec.Cascade.empty()) {
        // The delete matches the key built from it: a wildcard would take the first row it meets.
        // A key a walk handed out names its own row, whatever #4 it holds.
        if (const char* refusal = NamesRow(index, filterKey) ? nullptr : KeyRefusal(*this, index, filterKey)) {
            ReportDeleteFinding({FSpec.ClassName, IndexLetter(index), filterKey, refusal});
            return RefusedDelete(FSpec.EmptyKeyAnswer, RefusalStatus(refusal));
        }
        return TStdTB::DeleteRec(index, filterKey);
    }
    // The cascade needs the row's fields, so it is handed over as a function that DeleteWith calls
    // once it has read the row. The arguments are captured by reference, which holds because the
    // call ends before this method returns.
    return DeleteWith(index, filterKey, [&](const void* row) { return RunCascade(row, FSpec.Cascade, args); });
}

// Deletes one row together with what depends on it. The key is judged first, then the row is read
// and compared with it, then `dependants` runs, and the row itself goes last. The keys of the
// dependants are built from the row, so it must be read before them; if one of them fails, the row
// is still there and the delete can be repeated. Without dependants the base class does all of it.
bool TSpecTable::DeleteWith(char index, const std::string& filterKey, const TDependants& dependants) {
    if (!dependants) return TStdTB::DeleteRec(index, filterKey);
    const char letter = IndexLetter(index);
    const TKeyMeaning meaning = MeaningOf(letter, filterKey);
    const bool named = meaning.Kind == TKeyMeaning::Row;
    if (const char* refusal = named ? nullptr : KeyRefusal(*this, letter, filterKey)) {
        ReportDeleteFinding({FSpec.ClassName, letter, filterKey, refusal});
        return RefusedDelete(FSpec.EmptyKeyAnswer, RefusalStatus(refusal));
    }
    // A key handed out stays as it is (an older file's key is one byte longer than its index).
    std::string_view fitted = filterKey;
    if (!named && !FitKeyToIndex(fitted, GetLenIndex(letter))) {
        ReportDeleteFinding({FSpec.ClassName, letter, filterKey, kDeleteKeyTooLong});
        return false;
    }
    const std::string key(fitted);
    // The row read must be the one the key names: a handed-out key by its stored key.
    const std::string_view filter = named ? std::string_view(meaning.Stored) : std::string_view(key);
    // The buffer takes the larger of the layout and the static record length, because reading may
    // fill either.
    std::vector<uint8_t> row(static_cast<size_t>(std::max(FSpec.RecordSize, GetTbStaticRecLen())), 0);
    InitRec(row.data());
    // Frees the row's block on each way out of the method, and there are several.
    struct Free {
        TSpecTable& table;
        void* row;
        ~Free() { table.FreeRecord(row); }
    } free{*this, row.data()};
    const TIndexSpec* i = IndexOf(letter);
    // A successful read is not enough: the row found may not be the one asked for. Its key is
    // built again and compared with the filter, since running the cascade on another row would
    // delete that row's dependants.
    if (!i || GetRec(row.data(), letter, key) != 0 || !KeyMatchesFilter(filter, KeyOf(row.data(), i->Parts))) {
        ReportDeleteFinding({FSpec.ClassName, letter, filterKey, kDeleteRowUnread, ReadFailed() ? GetLastError() : 0});
        return false;
    }
    // A failed dependant leaves its status as the delete's.
    const TReportedFailure failure;
    if (!dependants(row.data())) {
        const int failed = failure.Status();
        ReportDeleteFinding({FSpec.ClassName, letter, filterKey, kDeleteDependantFailed, failed});
        return RefusedDelete(false, failed);
    }
    // The database finds the row to delete by its index-'1' key: the row read gives it whole,
    // where a key of another index would leave its fields unset; handed out, it names that row.
    const TIndexSpec* unique = IndexOf('1');
    if (unique && letter != '1' ? TStdTB::DeleteRec('1', HandOutKey('1', KeyOf(row.data(), unique->Parts)))
                                : TStdTB::DeleteRec(letter, key))
        return true;
    // A cascade that came round to this row has deleted it already.
    const int failed = GetLastError();
    // The status of the failed delete was saved before this read, which may replace it. If the row
    // is no longer found the aim is reached and the answer is success with status 0.
    if (ReadByKey(*this, row.data(), letter, key) == TReadAnswer::None) return RefusedDelete(true, 0);
    return RefusedDelete(false, failed);
}

// Runs the steps in the order of the spec and stops at the first failure, unless the step says
// that its result does not count. What earlier steps deleted is not brought back here.
bool TSpecTable::RunCascade(const void* row, std::span<const TCascadeStep> steps, const TDeleteArgs& args) {
    std::string key;
    TDeleteArgs stepArgs = args;  // the folder and depth of the delete, the text kinds of each step
    for (const TCascadeStep& step : steps) {
        // A step runs only in the folders it names. Where the folder is also among its deep-only
        // ones, the delete must have been asked for as deep.
        if (!step.Folders.Has(args.Folder) || (step.DeepOnly.Has(args.Folder) && !args.Deep)) continue;
        if (!SearchKeyOf(row, step.Key, key)) {
            // The row has no value to select its dependants by: none can be meant.
            ReportDeleteFinding({std::string(DeleteRoutineName(step.Routine, args.Folder)), step.Index, key,
                                 kDeleteUnsetKeyPart});
            continue;
        }
        stepArgs.Kind1 = step.Kind1;
        stepArgs.Kind2 = step.Kind2;
        if (!CallDeleteRoutine(step.Routine, step.Index, key, stepArgs) && !step.ResultIgnored) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Integrity check

uint8_t* TSpecTable::ViewBytes(const std::shared_ptr<INimRecord>& record, int& size) const {
    // The record object must be a TSpecRecord of the same view GUID, or its bytes would be read by
    // the wrong layout. Null makes DoValidateRecord pass over the record.
    auto* view = dynamic_cast<TSpecRecord*>(record.get());
    if (!view || !TGuidEx::EqualGuids(view->Spec().ViewGuid, FSpec.ViewGuid)) return nullptr;
    size = view->GetRecordSize();
    return static_cast<uint8_t*>(view->GetRecordPointer());
}

void TSpecTable::DoValidateRecord(IDataCheck& check, const std::shared_ptr<INimRecord>& record,
                                  const std::shared_ptr<INimRecord>& predecessor) {
    if (FSpec.Checks.empty()) return TStdTB::DoValidateRecord(check, record, predecessor);
    int size = 0, predSize = 0;
    uint8_t* r = ViewBytes(record, size);
    if (!r) return;
    const uint8_t* p = predecessor ? ViewBytes(predecessor, predSize) : nullptr;
    // Checks that compare with the record before it have no basis for the first one, so such a
    // table leaves it unchecked.
    if (FSpec.CheckAsksPredecessor && !p) return;
    RunChecks(check, r, size, p, predSize, FSpec.Checks);
}

// Works through the steps in order. The checker's answers are written back into the record, so a
// later step sees the corrected values. A step that finds a default value it should stop at ends
// the whole check, so steps that apply to any record have to stand before it.
void TSpecTable::RunChecks(IDataCheck& check, uint8_t* record, int recordSize, const uint8_t* predecessor,
                           int predecessorSize, std::span<const TCheckStep> steps) {
    // A step on a field the record object does not hold is passed over.
    auto fits = [](uint16_t offset, uint8_t size, int total) { return offset + size <= total; };
    auto foreignKey = [&](const char* name, int32_t value, int32_t def, TNimDBFileTyp db, std::string_view target) {
        return CheckForeign(check, name, value, def, db, target);
    };
    for (const TCheckStep& s : steps) {
        if (!fits(s.Offset, s.Size, recordSize)) continue;
        uint8_t* f = record + s.Offset;
        const int32_t value = LoadField(f, s.Size);
        switch (s.Op) {
            case TCheckOp::RecordId: check.SetRecordId(value); break;
            case TCheckOp::Message:
                check.SetMessage(std::string(s.Domain ? s.Domain : "") + static_cast<char>(*f) +
                                 (s.Text2 ? s.Text2 : ""));
                break;
            // The previous record's value goes along as the comparison. If there is none, or its
            // object is too short for the field, NoId takes its place.
            case TCheckOp::CheckId: {
                const int32_t before = predecessor && fits(s.Offset, s.Size, predecessorSize)
                                           ? LoadField(predecessor + s.Offset, s.Size)
                                           : NoId;
                StoreField(f, s.Size, check.CheckId(s.Name, value, before));
                break;
            }
            case TCheckOp::ForeignKey:
                StoreField(f, s.Size, foreignKey(s.Name, value, s.Default, s.Db, s.Target));
                break;
            case TCheckOp::OwnerByKind: {
                // The table the id refers to depends on a kind character elsewhere in the record.
                // If that lies outside the record object, the id is left alone; if no owner lists
                // the kind, the id is set to NoId.
                if (s.KindOffset >= recordSize) break;
                const char kind = static_cast<char>(record[s.KindOffset]);
                const TOwnerKind* owner = OwnerOf(s.Owners, kind);
                StoreField(f, s.Size, owner ? foreignKey(s.Name, value, NoId, owner->Db, owner->Target) : NoId);
                break;
            }
            case TCheckOp::Domain:
                *f = static_cast<uint8_t>(
                    check.CheckDomain(s.Name, static_cast<char>(*f), static_cast<char>(s.Default), s.Domain,
                                      s.CodeList ? s.CodeList : ""));
                break;
            case TCheckOp::StopIfDefaultChar:
                if (check.IsDefaultChar(s.Name, static_cast<char>(*f), static_cast<char>(s.Default))) return;
                break;
            case TCheckOp::StopIfDefaultValue:
                if (check.IsDefaultValue(s.Name, value, s.Default)) return;
                break;
            case TCheckOp::AskDefaultValue: check.IsDefaultValue(s.Name, value, s.Default); break;
            case TCheckOp::Code:
                if (s.Code) s.Code(check, record, recordSize, s);
                break;
        }
    }
}

int32_t TSpecTable::CheckForeign(IDataCheck& check, const char* name, int32_t value, int32_t def, TNimDBFileTyp db,
                                 std::string_view target) {
    const TTableClassInfo* info = TableClassByName(target);
    // A target that is not in the table registry cannot be checked, so the value comes back
    // unchanged.
    if (!info) return value;
    return check.CheckForeignKey(name, value, def, CoNimDBType::Create(db), info->Class);
}

// The first entry whose letters contain the kind wins, so a kind listed twice is governed by the
// earlier entry.
const TOwnerKind* TSpecTable::OwnerOf(std::span<const TOwnerKind> owners, char kind) {
    for (const TOwnerKind& o : owners)
        if (o.Kinds.find(kind) != std::string_view::npos) return &o;
    return nullptr;
}

// Only an object that owns its record frees the block. One that merely views a record leaves it to
// the record's owner, or the block would be freed twice.
TSpecRecord::~TSpecRecord() {
    if (FSpec.VarTail && IsOwner()) FreeVarBlock(FSpec, GetRecordPointer());
}

void TSpecRecord::Assign(const std::shared_ptr<INimRecord>& value) {
    if (!value || !value->GetRecordPointer() || !GetRecordPointer()) return;
    const int32_t n = std::min(GetRecordSize(), value->GetRecordSize());
    if (FSpec.VarTail && FSpec.VarTail->Form == TVarTailForm::Pointer) {
        // A record with a block is copied whole or not at all: a shorter source might lack the
        // pointer or the length, and its block could not be found. Records without one are copied
        // as far as both reach.
        if (n < FSpec.RecordSize) return;
        CopyCallerRecord(FSpec, GetRecordPointer(), value->GetRecordPointer(), static_cast<size_t>(n));
        return;
    }
    std::memcpy(GetRecordPointer(), value->GetRecordPointer(), static_cast<size_t>(n));
}

// Two equal records have their blocks at different addresses, so a record with a pointer is
// compared by its fixed part and the content of the block. `p` must be at least as large as this
// record, as its size is not known here.
bool TSpecRecord::IsEqual(const void* p) {
    if (!p || !GetRecordPointer()) return false;
    if (FSpec.VarTail && FSpec.VarTail->Form == TVarTailForm::Pointer)
        return std::memcmp(GetRecordPointer(), p, FSpec.VarTail->FixedLength) == 0 &&
               VarBlock(FSpec, GetRecordPointer()) == VarBlock(FSpec, p);
    return std::memcmp(GetRecordPointer(), p, static_cast<size_t>(GetRecordSize())) == 0;
}

// Variable-length rows get a walk of their own, because each record handed out needs a separate
// copy of its block; the row read into is used again for the next one. Without a variable part or
// a filter the base class does the work.
std::shared_ptr<IEnumByRecord> TSpecTable::CreateRecordEnum(const std::shared_ptr<ITbIndex>& filter) {
    if (!FSpec.VarTail || !filter) return TStdTB::CreateRecordEnum(filter);
    auto result = std::make_shared<TEnumByRecord>();
    std::vector<uint8_t> row(static_cast<size_t>(std::max(FSpec.RecordSize, GetTbStaticRecLen())), 0);
    InitRec(row.data());
    struct Free {
        TSpecTable& table;
        void* row;
        ~Free() { table.FreeRecord(row); }
    } free{*this, row.data()};
    TTableWalk rows(*this, row.data(), '1', filter->GetToken(), filter->GetRawRecord());
    while (rows.Next()) {
        auto record = NewNimRecord<TSpecRecord>(FSpec);
        CopyCallerRecord(FSpec, record->GetRecordPointer(), row.data(), static_cast<size_t>(FSpec.RecordSize));
        result->AddRecord(record);
    }
    // Rows that could not all be read are handed out as none, as a batch that failed is; LastError
    // says why.
    if (rows.Failed()) return std::make_shared<TEnumByRecord>();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Copies

std::string TSpecTable::CopyR(TStdTB& source, TStdTB& target, char index, const std::string& filterKey,
                              const std::string& newKey) {
    // The answer stays a single filler if the source is no TSpecTable or has no matching line,
    // which keeps that apart from the empty answer for a failed read.
    std::string result(1, KeyFiller);
    auto* spec = dynamic_cast<TSpecTable*>(&source);
    if (!spec) return result;
    const TTableSpec& s = spec->Spec();
    // The walk's record and the written one apart: a write hands the written record back, which
    // must not move the walk.
    const size_t size = static_cast<size_t>(std::max(s.RecordSize, source.GetTbStaticRecLen()));
    std::vector<uint8_t> line(size, 0), out(size, 0);
    source.InitRec(line.data());
    source.InitRec(out.data());
    struct Free {
        TStdTB& table;
        void* a;
        void* b;
        ~Free() { table.FreeRecord(a), table.FreeRecord(b); }
    } free{source, line.data(), out.data()};
    int copied = 0;
    TTableWalk lines(source, line.data(), '1', IndexLetter(index), filterKey);
    while (lines.Next()) {
        const std::string& key = lines.Key();
        CopyCallerRecord(s, out.data(), line.data(), static_cast<size_t>(s.RecordSize));
        // The new key replaces as many characters as it has itself: A0010005 with the new key B002
        // leaves 0005 and is written as B0020005. An old key that is no longer than the new one
        // leaves nothing.
        const std::string rest = key.size() > newKey.size() ? key.substr(newKey.size(), 128) : std::string();
        result = target.UpDateRec(out.data(), index, newKey + rest);
        // Counts the lines written without an error, for the report below. A failed write does not
        // end the walk, and the result is that of the last line.
        copied += target.GetLastError() == 0;
    }
    // Lines that could not all be read are no copy: the lines written stay, the answer is failure.
    if (lines.Failed()) {
        ReportCopyFinding({std::string(s.ClassName) + ".CopyR", filterKey, kCopyReadFailed, lines.Status(), copied});
        return {};
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Conversion

int16_t TConvertContext::PathCurrency() {
    // The currency is looked up at the first use and kept for the steps that share the variable,
    // so a conversion of many steps asks once. If the path has none, -1 is used, the mark the save
    // fills later.
    if (!Currency) Currency = Table.PathCurrency().value_or(int16_t{-1});
    return *Currency;
}

bool TSpecTable::Convert(int version) {
    auto* cur = static_cast<uint8_t*>(GetDbRecord());
    // This version number stands for a pass of its own that converts amounts of money and no
    // layout. It does not run the conversion steps.
    if (version == kCurrencyPassVersion) {
        if (!FSpec.CurrencyPass || !FSpec.Layout || !cur) return true;
        // A failed conversion leaves the record as it was and says so.
        const std::vector<uint8_t> before(cur, cur + FSpec.RecordSize);
        try {
            ConvertWaehrung(*FSpec.Layout, cur);
            // A result that is infinite or no number counts as a failure like an exception, and
            // the handler below puts the saved record back.
            for (uint16_t at : FAmounts)
                if (!std::isfinite(Load<double>(cur + at))) throw Exception("currency conversion gave no number");
        } catch (...) {
            std::memcpy(cur, before.data(), before.size());
            return false;
        }
        return true;
    }
    if (FSpec.Conversions.empty()) return true;
    if (!cur) return false;
    int32_t length = Load<int32_t>(cur);
    // A record is at least its length field and table letter.
    if (length < kCoreHeaderLen || static_cast<uint32_t>(length) > CurrentBufferSize()) return false;
    // ReadLengthBelow refers to the length as it was read. A record of 180 bytes still meets a
    // limit of 200 after an earlier step has made it 220 long.
    const int32_t read = length;
    IStdDB* db = Db();
    const int dbVersion = db ? db->GetDBVersion() : kCurrentDbVersion;
    std::optional<int16_t> currency;
    for (const TConvertStep& step : FSpec.Conversions) {
        // The version is the one the record came with and does not move on from step to step, so
        // all the steps above it run, each on what the one before left.
        if (!StepApplies(step, version, dbVersion)) continue;
        if (step.ReadLengthBelow > 0 && read >= step.ReadLengthBelow) continue;
        length = RunConvertStep(step, length, currency);
        if (length < 0) return false;
    }
    return true;
}

int TSpecTable::ConvertStep(const TConvertStep& step, int length) {
    std::optional<int16_t> currency;
    return RunConvertStep(step, length, currency);
}

// Makes the new record in `out` from a copy of the old one, so an action may read any old position
// even if another has written there. Insertions come first, the other actions second, and the
// result is put into the table's buffer at the end. Returns the new length, or -1 if there is no
// record or the length is out of bounds.
int TSpecTable::RunConvertStep(const TConvertStep& step, int length, std::optional<int16_t>& currency) {
    auto* cur = static_cast<uint8_t*>(GetDbRecord());
    // Neither the record nor what the step makes of it may be shorter than the length field and
    // table letter the step keeps or writes.
    if (!cur || length < kCoreHeaderLen || static_cast<uint32_t>(length) > CurrentBufferSize()) return -1;
    const std::vector<uint8_t> old(cur, cur + length);
    const size_t oldN = old.size();
    // A new length of 0 keeps the old one; bytes inserted then push as many off the end of the
    // record.
    const size_t newN = static_cast<size_t>(step.NewLength > 0 ? std::max(step.NewLength, kCoreHeaderLen) : length);
    std::vector<uint8_t> out;
    TConvertContext context{old, out, *this, currency};

    if (step.Base == TConvertBase::Keep) {
        // The old bytes with the step's insertions, at ascending old positions.
        out.reserve(std::max(newN, oldN));
        size_t pos = 0;
        // Copies the old bytes up to a position and remembers how far it got. In a record of 20
        // bytes, a small int inserted at 8 gives bytes 0 to 7, the two new ones and then 8 to 19.
        // A position behind a short record is reached with zeros, so the inserted field still
        // lands where the layout expects it.
        auto carry = [&](size_t upTo) {
            if (upTo > pos) {
                const size_t end = std::min(upTo, oldN);
                if (end > pos) out.insert(out.end(), old.begin() + static_cast<std::ptrdiff_t>(pos),
                                          old.begin() + static_cast<std::ptrdiff_t>(end));
                out.resize(out.size() + (upTo - std::max(end, pos)), 0);  // a position past a short record
                pos = upTo;
            }
        };
        auto insert = [&](const void* bytes, size_t n) {
            const auto* b = static_cast<const uint8_t*>(bytes);
            out.insert(out.end(), b, b + n);
        };
        for (const TConvertAction& a : step.Actions) {
            if (!IsInsertion(a.Op)) continue;
            switch (a.Op) {
                case TConvertOp::InsertZeros:
                    carry(a.From);
                    out.resize(out.size() + a.Len, 0);
                    break;
                case TConvertOp::InsertSmallInt: {
                    carry(a.From);
                    const auto v = static_cast<int16_t>(a.Value);
                    insert(&v, sizeof v);
                    break;
                }
                case TConvertOp::InsertInt:
                    carry(a.From);
                    insert(&a.Value, sizeof a.Value);
                    break;
                case TConvertOp::InsertDouble: {
                    carry(a.From);
                    const double v = a.Value;
                    insert(&v, sizeof v);
                    break;
                }
                case TConvertOp::InsertCurrency: {
                    // The action names the start of the amount, and its currency goes behind the
                    // eight bytes of the number: with the amount at 40, the id is inserted at old
                    // position 48.
                    carry(a.From + 8u);
                    const int16_t c = context.PathCurrency();
                    insert(&c, sizeof c);
                    break;
                }
                default: break;
            }
        }
        // The rest of the old record follows the last insertion; the result is then cut or filled
        // with zeros to the new length.
        carry(oldN);
        out.resize(newN, 0);
    } else {
        // A fresh record starts as zeros. Only its length field is filled without an action, so
        // the table letter and all other fields have to come from the step's actions.
        out.assign(newN, 0);
    }

    // Reading behind the old record gives zeros and writing behind the new one is dropped, so one
    // step serves records of different lengths.
    auto copy = [&](size_t from, size_t to, size_t len) {
        for (size_t k = 0; k < len && to + k < newN; ++k) out[to + k] = from + k < oldN ? old[from + k] : 0;
    };
    auto oldValue = [&](size_t from, size_t len) {
        std::array<uint8_t, 8> b{};
        for (size_t k = 0; k < len; ++k) b[k] = from + k < oldN ? old[from + k] : 0;
        return b;
    };
    // A value is written whole or not at all; half a number at the end of the record would be
    // worse than none.
    auto put = [&](size_t to, const void* v, size_t len) {
        if (to + len <= newN) std::memcpy(out.data() + to, v, len);
    };
    auto text = [&](const TConvertAction& a) {
        // The target's length byte and all its characters must fit the new record, or the text is
        // left out. `Len` counts the characters without the length byte.
        if (a.To + 1u + a.Len > newN) return;
        const size_t stored = a.From < oldN ? old[a.From] : 0;
        const size_t held = a.From + 1u < oldN ? oldN - a.From - 1u : 0;
        // The shortest limit counts: the stored length, the room in the target, the bytes the old
        // record still holds and, if given, the limit in `Value`. A stored length of 30 with room
        // for 20 copies 20. The rest of the target is cleared.
        size_t n = std::min({stored, size_t{a.Len}, held});
        if (a.Value > 0) n = std::min(n, static_cast<size_t>(a.Value));
        out[a.To] = static_cast<uint8_t>(n);
        copy(a.From + 1u, a.To + 1u, n);
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(a.To + 1 + n),
                  out.begin() + static_cast<std::ptrdiff_t>(a.To + 1 + a.Len), 0);
    };
    // Copies and texts read the old record at old positions. GuidText, OemText and NewGuidIfEmpty
    // look at the new one, so they must come after the action that fills their field.
    for (const TConvertAction& a : step.Actions) {
        switch (a.Op) {
            case TConvertOp::Copy: copy(a.From, a.To, a.Len); break;
            // Takes the last bytes of the old record, wherever it ends: for 120 bytes and a tail
            // of 20 it copies from 100. A record shorter than the tail is copied whole.
            case TConvertOp::CopyTail: copy(oldN >= a.Len ? oldN - a.Len : 0, a.To, std::min<size_t>(a.Len, oldN)); break;
            case TConvertOp::Text: text(a); break;
            // Writes only if the target is still empty and the source is not, so several sources
            // can be listed and the first one with a text wins.
            case TConvertOp::TextIfEmpty:
                if (a.To < newN && out[a.To] == 0 && a.From < oldN && old[a.From] != 0) text(a);
                break;
            case TConvertOp::Zero:
                for (size_t k = 0; k < a.Len && a.To + k < newN; ++k) out[a.To + k] = 0;
                break;
            case TConvertOp::SetByte: {
                const auto v = static_cast<uint8_t>(a.Value);
                put(a.To, &v, 1);
                break;
            }
            case TConvertOp::SetWord: {
                const auto v = static_cast<uint16_t>(a.Value);
                put(a.To, &v, 2);
                break;
            }
            case TConvertOp::SetInt: put(a.To, &a.Value, 4); break;
            case TConvertOp::SetDouble: {
                const double v = a.Value;
                put(a.To, &v, 8);
                break;
            }
            case TConvertOp::Currency: {
                const int16_t c = context.PathCurrency();
                put(a.To, &c, 2);
                break;
            }
            case TConvertOp::Amount:
            case TConvertOp::AmountOfPath: {
                const t_WaeBetrag amount{0.0, a.Op == TConvertOp::Amount ? static_cast<int16_t>(a.Value) : context.PathCurrency()};
                put(a.To, &amount, sizeof amount);
                break;
            }
            // The byte is widened as unsigned, so 255 stays 255. The small int below keeps its
            // sign, and -1 stays -1.
            case TConvertOp::WidenByte: {
                const int32_t v = oldValue(a.From, 1)[0];
                put(a.To, &v, 4);
                break;
            }
            case TConvertOp::WidenSmallInt: {
                const int32_t v = Load<int16_t>(oldValue(a.From, 2).data());
                put(a.To, &v, 4);
                break;
            }
            case TConvertOp::IntToDouble: {
                const double v = Load<int32_t>(oldValue(a.From, 4).data());
                put(a.To, &v, 8);
                break;
            }
            case TConvertOp::NewGuid: {
                const TGUID g = TGuidEx::NewGuid();
                put(a.To, &g, sizeof g);
                break;
            }
            case TConvertOp::NewGuidIfEmpty:
                if (a.To + sizeof(TGUID) <= newN && TGuidEx::IsEmptyGuid(Load<TGUID>(out.data() + a.To))) {
                    const TGUID g = TGuidEx::NewGuid();
                    put(a.To, &g, sizeof g);
                }
                break;
            case TConvertOp::GuidText: {
                // Here `From` is a position in the new record, unlike in the copying actions. Both
                // fields must fit, or nothing is written.
                if (a.From + sizeof(TGUID) > newN || a.To + 1u + a.Len > newN) break;
                const TGUID g = Load<TGUID>(out.data() + a.From);
                StoreShortString(out.data() + a.To, a.Len, TGuidEx::ToString(TGuidEx::IsEmptyGuid(g) ? TGuidEx::NewGuid() : g));
                break;
            }
            case TConvertOp::OemText: {
                if (a.To >= newN) break;
                // The text is converted in place, and the room is the smaller of the field and
                // what the record has left. The result is cut to that room in case the conversion
                // made it longer.
                const size_t room = std::min<size_t>(a.Len, newN - a.To - 1);
                const size_t len = std::min<size_t>(out[a.To], room);
                std::string converted =
                    ConvertOemChars(std::string_view(reinterpret_cast<const char*>(out.data() + a.To + 1), len));
                if (converted.size() > room) converted.resize(room);
                StoreShortString(out.data() + a.To, room, converted);
                break;
            }
            case TConvertOp::Code:
                if (a.Code) a.Code(context);
                break;
            default: break;  // insertions are done
        }
    }
    if (out.size() != newN) out.resize(newN, 0);  // a step's code may not change the length
    // If the step sets the length, the new one goes into the record's first four bytes and to the
    // table. If not, the old length field is put back over whatever an action may have written
    // there.
    if (step.SetsLength) {
        Store(out.data(), static_cast<int32_t>(newN));
        SetTbVarRecLen(static_cast<int>(newN));
    } else {
        std::memcpy(out.data(), old.data(), std::min<size_t>(4, std::min(oldN, newN)));  // the length field stays
    }
    // The buffer has to grow before the result is copied, and the record is then asked for again,
    // since `cur` may point to the old place.
    GrowRecordBuffers(static_cast<int>(newN));
    std::memcpy(GetDbRecord(), out.data(), newN);
    return static_cast<int>(newN);
}

// ---------------------------------------------------------------------------------------------
// Dump

std::string TSpecTable::DumpLine(const void* record, char separator) const {
    const auto* r = static_cast<const uint8_t*>(record);
    std::string line;
    bool first = true;
    for (const TDumpField& d : FSpec.Dump) {
        if (!first) line += separator;
        first = false;
        const uint8_t* f = r + d.Offset;
        switch (d.Kind) {
            case TDumpKind::Int: line += Decimal(Load<int32_t>(f)); break;
            case TDumpKind::SmallInt: line += Decimal(Load<int16_t>(f)); break;
            case TDumpKind::Word: line += Decimal(Load<uint16_t>(f)); break;
            case TDumpKind::Char:
                // A #0 adds nothing, so an unset character leaves an empty column and no zero byte
                // in the line.
                if (*f) line += static_cast<char>(*f);
                break;
            case TDumpKind::Str: {
                // The field size includes the length byte. A size of 0 or 1 means that none was
                // given, and then the length byte alone decides, with at most 255 characters.
                const size_t capacity = d.Size > 1 ? d.Size - 1u : 255u;
                line.append(reinterpret_cast<const char*>(f + 1), std::min<size_t>(f[0], capacity));
                break;
            }
            case TDumpKind::Guid: line += TGuidEx::ToString(Load<TGUID>(f)); break;
            case TDumpKind::Id11: {
                // Eleven digits with the sign in front: -42 becomes -00000000042. The 64-bit
                // variable allows the sign to be turned round even for the smallest int.
                const int64_t v = Load<int32_t>(f);
                const std::string digits = Decimal(v < 0 ? -v : v);
                if (v < 0) line += '-';
                if (digits.size() < 11) line.append(11 - digits.size(), '0');
                line += digits;
                break;
            }
            case TDumpKind::Bools:
                for (uint16_t i = 0; i < d.Size; ++i) line += f[i] ? '1' : '0';
                break;
        }
    }
    return line;
}

void TSpecTable::Dump(TStrings& list, char separator) {
    if (FSpec.Dump.empty() && !FSpec.DumpTexts) return TStdTB::Dump(list, separator);
    list.clear();
    std::string caption;
    // Texts supplied by the spec take the place of the field list, for the caption here and for
    // each line below.
    if (FSpec.DumpTexts) {
        caption = FSpec.DumpTexts->Caption(separator);
    } else {
        for (const TDumpField& d : FSpec.Dump) {
            if (!caption.empty()) caption += separator;
            caption += d.Caption;
        }
    }
    list.push_back(caption);
    std::vector<uint8_t> record(static_cast<size_t>(std::max(FSpec.RecordSize, GetTbStaticRecLen())), 0);
    InitRec(record.data());
    struct Free {
        TSpecTable& table;
        void* record;
        ~Free() { table.FreeRecord(record); }
    } free{*this, record.data()};
    TTableWalk rows(*this, record.data(), '1', FSpec.DumpFilterIndex, std::string());
    while (rows.Next())
        list.push_back(FSpec.DumpTexts ? FSpec.DumpTexts->Line(record.data(), separator) : DumpLine(record.data(), separator));
    // A walk that failed adds a last line saying so, since a list that simply ended early would
    // look complete.
    if (rows.Failed()) list.push_back(WalkFailureText(FSpec.ClassName, rows.Status()));
}

// ---------------------------------------------------------------------------------------------
// Soundness of a spec

std::string SpecFault(const TTableSpec& spec) {
    // Reports the first fault found and gives an empty text for a sound spec. Methods above rely
    // on these rules without testing them again.
    const std::string name = spec.ClassName ? spec.ClassName : "?";
    char previousLetter = 0;
    for (const TIndexSpec& i : spec.Indexes) {
        // GetMaxIndex takes the last index as the highest. Starting from 0 also refuses the letter
        // 0, which SetKeyReadsBack uses for an empty slot.
        if (i.Letter <= previousLetter) return name + ": indexes not in ascending order";
        previousLetter = i.Letter;
        for (const TKeyPart& p : i.Parts)
            if (p.Code == TKeyCode::Text || p.Code == TKeyCode::ProjectText || p.Code == TKeyCode::ProjectSmallInt)
                return name + ": index " + i.Letter + " has a part that only a cascade key may have";
    }
    int previousVersion = -1;
    for (const TConvertStep& step : spec.Conversions) {
        // Convert runs the steps in list order, so an older layout has to be converted before a
        // newer one. Equal versions are refused too.
        if (step.Version <= previousVersion)
            return name + ": conversion step " + Decimal(step.Version) + " is not above the step before it";
        previousVersion = step.Version;
        int previousAt = -1;
        for (const TConvertAction& a : step.Actions) {
            if (a.Op == TConvertOp::Code && !a.Code) return name + ": step " + Decimal(step.Version) + " calls no code";
            if (!IsInsertion(a.Op)) continue;
            if (step.Base != TConvertBase::Keep)
                return name + ": step " + Decimal(step.Version) + " inserts into a fresh record";
            // The copying in RunConvertStep moves only forward, so an insertion at a lower
            // position would land behind bytes already copied. Two insertions at the same position
            // are allowed and follow each other in list order.
            if (static_cast<int>(a.From) < previousAt)
                return name + ": step " + Decimal(step.Version) + " inserts at descending positions";
            previousAt = a.From;
        }
    }
    if (spec.VarTail) {
        const TVarTail& t = *spec.VarTail;
        const bool pointer = t.Form == TVarTailForm::Pointer;
        // The length must lie in the fixed part because that is all that is stored in front of the
        // block. The pointer exists only in the caller's form and needs to fit just the record
        // size.
        if (pointer && (t.LengthAt + 4 > t.FixedLength || t.PointerAt + sizeof(char*) > static_cast<size_t>(spec.RecordSize)))
            return name + ": the variable part's length or pointer lies outside the record";
        if (!pointer && t.FixedLength >= spec.RecordSize) return name + ": no room for the inline text";
    }
    return {};
}
