/*
 * Keeps the history of record changes and row moves on an undo and a redo stack. Each stack
 * serializes its items into a temporary file of its own, while the start items that head the
 * transactions stay in memory. Changes arrive through UndoHooks at TUndoRedo, which appends them
 * behind the newest start marker and counts them in its start item. PopUndo hands the newest
 * transaction to the caller and puts reversed copies on the redo stack, from where PopRedo takes
 * them. Recording needs an active, unlocked manager and a StartTransaction before the first Push.
 */
#include "dbaccess/c_undo.h"

#include "dbaccess/AccessHooks.h"
#include "dbaccess/NimDBType.h"
#include "foundation/ExceptionHandler.h"
#include "foundation/FileLib.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/PathHelpers.h"
#include "foundation/TextHelpers.h"
#include "platform/application.h"
#include "platform/delphi_format.h"
#include "platform/message_queue.h"
#include "platform/shared_file.h"
#include "platform/text_case.h"
#include "platform/utf.h"

#include <filesystem>

namespace {

// --- stream primitives ---------------------------------------------------------------------------

void Require(TStream& s, int64_t bytes) {
    // Checked before a buffer is sized from a length found in the stream, so a damaged length ends
    // in a read error and not in a huge allocation. With 10 bytes and position 6, a request for 4
    // passes and one for 5 throws.
    if (bytes < 0 || bytes > s.Size() - s.Position()) throw EReadError(kStreamReadError);
}

// Writes the low byte first whatever the machine's own order: 0x01020304 becomes 04 03 02 01. The
// shifts work on the unsigned value, so -1 comes out as four FF bytes and ReadInt restores it.
void WriteInt(TStream& s, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    const uint8_t b[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                          static_cast<uint8_t>(u >> 24)};
    s.WriteBuffer(b, 4);
}

int32_t ReadInt(TStream& s) {
    uint8_t b[4];
    s.ReadBuffer(b, 4);
    // Each byte is widened to uint32_t before its shift; as a plain int, a top byte of 0x80 or
    // more would be shifted into the sign bit.
    return static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
}

void WriteByte(TStream& s, uint8_t v) { s.WriteBuffer(&v, 1); }

uint8_t ReadByte(TStream& s) {
    uint8_t v;
    s.ReadBuffer(&v, 1);
    return v;
}

// UTF-8 in memory, UTF-16LE code units behind their count in the stream.
void WriteWide(TStream& s, const std::string& text) {
    const std::string bytes = Utf8ToUtf16LE(text);
    // The count is in UTF-16 code units, not characters or bytes: "AB" is stored as 2 followed by
    // four bytes, and a character outside the basic plane counts as 2.
    WriteInt(s, static_cast<int32_t>(bytes.size() / 2));
    s.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
}

// Takes the count as an argument because TStartItem::LoadFromStream reads it itself to recognise
// an empty key. Zero or a negative count gives an empty text and consumes nothing.
std::string ReadWideChars(TStream& s, int32_t units) {
    if (units <= 0) return {};
    // The product is formed in 64 bits, since a large 32-bit count would overflow when doubled and
    // could slip past the check.
    Require(s, int64_t{units} * 2);
    std::string bytes(static_cast<size_t>(units) * 2, '\0');
    s.ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    std::u16string text(static_cast<size_t>(units), u'\0');
    for (size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) | static_cast<uint8_t>(bytes[2 * i + 1]) << 8);
    return Utf16ToUtf8(text);
}

std::string ReadWide(TStream& s) { return ReadWideChars(s, ReadInt(s)); }

void WriteData(TStream& s, const TRecordData& data) {
    WriteInt(s, data.DataSize());
    if (!data.Data.empty()) s.WriteBuffer(data.Data.data(), data.DataSize());
}

// Clears the old bytes first, so a reused item does not keep them when the stored size is zero or
// negative.
void ReadData(TStream& s, TRecordData& data) {
    const int32_t size = ReadInt(s);
    data.Data.clear();
    if (size <= 0) return;
    Require(s, size);
    data.Data.resize(static_cast<size_t>(size));
    s.ReadBuffer(data.Data.data(), size);
}

// Turns a start item into the byte string kept in FStartList. An entry there can be replaced by
// one of another length, as happens when counters are added, without moving anything in the stack
// file.
std::string Serialized(const TStartItem& item) {
    TMemoryStream m;
    item.SaveToStream(m);
    return std::string(m.View());
}

// The host entries by class name, as registered at start-up.
std::unique_ptr<TCDataCustomItem> NewCDataEntry(const std::string& className) {
    if (className == "TCDataMoveItem") return std::make_unique<TCDataMoveItem>();
    if (className == "TCDataDeleteItem") return std::make_unique<TCDataDeleteItem>();
    return nullptr;
}

// The default notifier is set up on the first call and posts a message to the main window, so the
// sender does not wait for it to be handled. Without a window handle it does nothing. The
// reference lets SetUndoRedoNotifier replace the stored function.
TUndoRedoNotifier& Notifier() {
    static TUndoRedoNotifier notifier = [] {
        if (const HWND mainForm = Application().Handle()) PostMessage(mainForm, WM_UNDOREDO_CHANGED, 149, 1);
    };
    return notifier;
}

void NotifyChanged() {
    if (const auto& notify = Notifier()) notify();
}

// Host texts of the start items.
constexpr int kTextNoModul = 46217;
constexpr int kTextCaption = 46218;

// Counts control characters as blank too. The cast matters where char is signed: UTF-8 bytes from
// 0x80 up would otherwise be negative and pass for blanks.
bool IsBlank(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) > ' ') return false;
    return true;
}

// Decides which files the sweep in the TUndoRedo constructor may try to delete: the name must
// start with '~' and have at least that one character before the suffix, so "~1.tmp" fits and
// ".tmp" does not.
bool IsStackFileName(const std::string& name) {
    constexpr std::string_view suffix = ".tmp";
    return name.size() > suffix.size() && name.front() == '~' &&
           SameTextAscii(std::string_view(name).substr(name.size() - suffix.size()), suffix);
}

}  // namespace

// --- items -----------------------------------------------------------------------------------------

void TCustomUndoRedoItem::LoadFromStream(TStream& stream) { Kind = static_cast<TUndoRedoItemKind>(ReadByte(stream)); }
void TCustomUndoRedoItem::SaveToStream(TStream& stream) const { WriteByte(stream, Kind); }

// Gives an empty item of the class that fits the kind, ready for Assign. Other kinds yield null,
// which PopUndo tests for before it builds a reversed copy.
std::unique_ptr<TCustomUndoRedoItem> TCustomUndoRedoItem::New(TUndoRedoItemKind kind) {
    switch (kind) {
        case urkInsert:
        case urkUpdate:
        case urkDelete: {
            auto item = std::make_unique<TDBUndoRedoItem>();
            item->Kind = kind;
            return item;
        }
        case urkMove:
        case urkNotifyDelete:
            return std::make_unique<TCDataUndoRedoItem>(kind);
        default:
            return nullptr;
    }
}

// Undoing an insert is a delete and the other way round, while an update stays an update and
// differs just in its data. A kind that is no record change maps to urkNONE.
TUndoRedoItemKind TDBUndoRedoItem::ReversedKind() const {
    switch (Kind) {
        case urkInsert: return urkDelete;
        case urkUpdate: return urkUpdate;
        case urkDelete: return urkInsert;
        default: return urkNONE;
    }
}

void TDBUndoRedoItem::Assign(const TCustomUndoRedoItem& source) {
    TCustomUndoRedoItem::Assign(source);
    if (const auto* s = dynamic_cast<const TDBUndoRedoItem*>(&source)) {
        DBFile = s->DBFile;
        TBType = s->TBType;
        DBType = s->DBType;
        StaticLen = s->StaticLen;
        AfterData = s->AfterData;
        BeforeData = s->BeforeData;
    }
}

// An update from "A" to "B" becomes one from "B" to "A". An insert or delete keeps its single
// record in AfterData and changes kind alone. The data must be swapped before Kind is replaced,
// and for these three kinds a second call restores the item.
void TDBUndoRedoItem::Reverse() {
    if (Kind == urkUpdate) std::swap(BeforeData, AfterData);
    Kind = ReversedKind();
}

// The fields carry no names or tags, so LoadFromStream must read them in exactly this order and
// width; a field added here has to be added there at the same place.
void TDBUndoRedoItem::SaveToStream(TStream& stream) const {
    TCustomUndoRedoItem::SaveToStream(stream);
    WriteByte(stream, static_cast<uint8_t>(TBType));
    WriteByte(stream, static_cast<uint8_t>(DBType));
    WriteWide(stream, DBFile);
    WriteInt(stream, StaticLen);
    WriteData(stream, BeforeData);
    WriteData(stream, AfterData);
}

void TDBUndoRedoItem::LoadFromStream(TStream& stream) {
    TCustomUndoRedoItem::LoadFromStream(stream);
    TBType = static_cast<char>(ReadByte(stream));
    DBType = static_cast<char>(ReadByte(stream));
    DBFile = ReadWide(stream);
    StaticLen = ReadInt(stream);
    ReadData(stream, BeforeData);
    ReadData(stream, AfterData);
    // An insert or delete has one record, and it is undone and redone from AfterData.
    if ((Kind == urkInsert || Kind == urkDelete) && AfterData.Data.empty()) std::swap(BeforeData, AfterData);
}

void TCDataMoveItem::LoadFields(TStream& stream) {
    SourceRow = ReadInt(stream);
    TargetRow = ReadInt(stream);
}

void TCDataMoveItem::SaveFields(TStream& stream) const {
    WriteInt(stream, SourceRow);
    WriteInt(stream, TargetRow);
}

void TCDataDeleteItem::LoadFields(TStream& stream) {
    SourceRow = ReadInt(stream);
    const int32_t length = ReadInt(stream);
    SourceKey.clear();
    if (length <= 0) return;
    Require(stream, length);
    SourceKey.resize(static_cast<size_t>(length));
    stream.ReadBuffer(SourceKey.data(), length);
}

void TCDataDeleteItem::SaveFields(TStream& stream) const {
    WriteInt(stream, SourceRow);
    WriteInt(stream, static_cast<int32_t>(SourceKey.size()));
    if (!SourceKey.empty()) stream.WriteBuffer(SourceKey.data(), static_cast<int64_t>(SourceKey.size()));
}

// The entries are held by unique pointers and cannot be shared, so New supplies the copy's own
// ones. PopUndo relies on that: it reverses the copy while the popped item goes to the caller. A
// source of another class passes on its base part alone.
void TCDataUndoRedoItem::Assign(const TCustomUndoRedoItem& source) {
    TCustomUndoRedoItem::Assign(source);
    if (const auto* s = dynamic_cast<const TCDataUndoRedoItem*>(&source)) {
        CDataInfos.clear();
        for (const auto& entry : s->CDataInfos) CDataInfos.push_back(entry->New());
    }
}

void TCDataUndoRedoItem::SaveToStream(TStream& stream) const {
    TCustomUndoRedoItem::SaveToStream(stream);
    WriteInt(stream, static_cast<int32_t>(CDataInfos.size()));
    for (const auto& entry : CDataInfos) {
        // The class name precedes the fields because loading has to choose the entry's class
        // before it can read them; NewCDataEntry must know each name written here.
        WriteWide(stream, entry->ClassName());
        entry->SaveFields(stream);
    }
}

void TCDataUndoRedoItem::LoadFromStream(TStream& stream) {
    TCustomUndoRedoItem::LoadFromStream(stream);
    CDataInfos.clear();
    const int32_t count = ReadInt(stream);
    for (int32_t i = 0; i < count; ++i) {
        const std::string className = ReadWide(stream);
        if (className.empty()) continue;
        auto entry = NewCDataEntry(className);
        if (!entry) continue;
        entry->LoadFields(stream);
        CDataInfos.push_back(std::move(entry));
    }
}

// Works inwards from both ends, because moves must be taken back in the opposite order as well as
// the opposite direction. The moves 1 to 2 and 3 to 5 become 5 to 3 and 2 to 1. With an odd count
// the middle entry meets itself, has its rows swapped once and ends the loop.
void TCDataUndoRedoItem::Reverse() {
    auto swapRows = [](TCDataCustomItem* entry) {
        if (auto* move = dynamic_cast<TCDataMoveItem*>(entry)) std::swap(move->SourceRow, move->TargetRow);
    };
    const int count = static_cast<int>(CDataInfos.size());
    for (int i = 0; i <= count - 1 - i; ++i) {
        const int j = count - 1 - i;
        swapRows(CDataInfos[static_cast<size_t>(i)].get());
        if (i == j) break;
        if (dynamic_cast<TCDataMoveItem*>(CDataInfos[static_cast<size_t>(j)].get())) {
            swapRows(CDataInfos[static_cast<size_t>(j)].get());
            std::swap(CDataInfos[static_cast<size_t>(i)], CDataInfos[static_cast<size_t>(j)]);
        }
    }
}

// --- start items -----------------------------------------------------------------------------------

void TCounterItem::Assign(const TCounterItem* source) {
    if (source) *this = *source;
}

void TCounterItem::Add(const TCounterItem* source) {
    if (!source) return;
    FInsert += source->FInsert;
    FUpdate += source->FUpdate;
    FDelete += source->FDelete;
}

void TStartItem::Assign(const TStartItem* source) {
    if (!source) return;
    // Counters are appended to those already in the target, without merging equal keys, so a
    // target that should match the source has to start with none.
    for (const auto& counter : source->Counters) Counters.push_back(counter);
    ID = source->ID;
    Tag = source->Tag;
    Operation = source->Operation;
    ReloadAll = source->ReloadAll;
}

void TStartItem::SaveToStream(TStream& stream) const {
    WriteInt(stream, ID);
    WriteInt(stream, Tag);
    WriteByte(stream, Operation);
    WriteByte(stream, ReloadAll ? 1 : 0);
    WriteWide(stream, Text);
    WriteInt(stream, static_cast<int32_t>(Counters.size()));
    for (const auto& [key, counts] : Counters) {
        WriteWide(stream, key);
        // An empty key is stored as its zero count alone, with no numbers behind it.
        // LoadFromStream skips such an entry on the same condition, which keeps both sides in
        // step.
        if (key.empty()) continue;
        WriteInt(stream, counts.FInsert);
        WriteInt(stream, counts.FUpdate);
        WriteInt(stream, counts.FDelete);
    }
}

void TStartItem::LoadFromStream(TStream& stream) {
    ID = ReadInt(stream);
    Tag = ReadInt(stream);
    Operation = static_cast<TOperationKind>(ReadByte(stream));
    ReloadAll = ReadByte(stream) != 0;
    Text = ReadWide(stream);
    Counters.clear();
    const int32_t count = ReadInt(stream);
    for (int32_t i = 0; i < count; ++i) {
        const int32_t length = ReadInt(stream);
        if (length <= 0) continue;
        std::string key = ReadWideChars(stream, length);
        TCounterItem counts;
        counts.FInsert = ReadInt(stream);
        counts.FUpdate = ReadInt(stream);
        counts.FDelete = ReadInt(stream);
        Counters.emplace_back(std::move(key), counts);
    }
}

const TCounterItem* TStartItem::CounterItem(const std::string& key) const {
    for (const auto& [k, counts] : Counters)
        if (k == key) return &counts;
    return nullptr;
}

// Keeps one entry per key by adding to the one present. The search is linear and new keys go to
// the end, so the order of first use is kept.
void TStartItem::AddCounterItem(const std::string& key, const TCounterItem& counts) {
    for (auto& [k, present] : Counters)
        if (k == key) return present.Add(&counts);
    Counters.emplace_back(key, counts);
}

// Counts one record change under its file and table letter. Three updates in file "data" with
// letter 'K' leave a single entry "data&K" with FUpdate at 3. Items that are no record change are
// not counted.
void TStartItem::AddCounterInfo(const TCustomUndoRedoItem& item) {
    const auto* record = dynamic_cast<const TDBUndoRedoItem*>(&item);
    if (!record) return;
    TCounterItem counts;
    counts.FInsert = record->Kind == urkInsert ? 1 : 0;
    counts.FUpdate = record->Kind == urkUpdate ? 1 : 0;
    counts.FDelete = record->Kind == urkDelete ? 1 : 0;
    AddCounterItem(record->DBFile + "&" + record->TBType, counts);
}

std::string TStartItem::Modul() const { return cLoadStr(ID == 0 ? kTextNoModul : ID); }

// A tag of 0 gives the same text as a missing module. For okAction the item's own Text wins over
// the one derived from the tag; for okList some tags have fixed texts and the rest fall back to
// the tag. Other operations give an empty text.
std::string TStartItem::Action() const {
    if (Tag == 0) return cLoadStr(kTextNoModul);
    auto fromTag = [this] { return AdjustCaptionText(GetTextPart(cLoadStr(Tag), 'I')); };
    switch (Operation) {
        case okAction:
            return Text.empty() ? fromTag() : Text;
        case okList:
            switch (Tag) {
                case 1: case 6: return cLoadStr(1675);
                case 2: case 22: return cLoadStr(1674);
                case 3: case 5: case 11: case 19: case 24: return cLoadStr(1688);
                case 30: return cLoadStr(1020);
                default: return fromTag();
            }
        default:
            return {};
    }
}

std::string TStartItem::Caption() const { return Format(cLoadStr(kTextCaption), {Modul(), Action()}); }

// --- virtual stack ---------------------------------------------------------------------------------

std::unique_ptr<TStream> OpenStackFile(const std::string& fileName) {
    return std::make_unique<TFileStream>(fileName, FileAccess::ReadWrite, FileShare::Read, FileDisposition::CreateAlways);
}

TVirtualStack::TVirtualStack(const std::string& path, const TStackFileOpener& opener) {
    // A blank path means the current directory here, whereas the TUndoRedo constructor skips its
    // sweep for a blank folder.
    const std::string folder = IsBlank(path) ? std::string(".") : path;
    if (fileGetTempFileName(folder, kStackFilePrefix, true, FFileName) != 0)
        throw Exception(Format(kStackFileNameFailed, {folder}));
    try {
        FStream = opener(FFileName);
    } catch (const std::exception& e) {
        // A file that cannot be opened is reported, not thrown: the stack then exists without a
        // stream, Push stores nothing, and SetActive refuses to switch recording on.
        FStream.reset();
        try {
            ModulMessageDlg(Format("%s: %s", {std::string(e.what()), FFileName}), 0, "E");
        } catch (...) {
            HandleCurrentException("c_undo");
        }
    }
}

TVirtualStack::~TVirtualStack() {
    Clear();
    // The stream has to be closed before the file is removed, as Windows refuses to delete a file
    // held open without delete sharing. The error code overload keeps a failed removal from
    // throwing out of the destructor.
    FStream.reset();
    std::error_code ec;
    std::filesystem::remove(FFileName, ec);
}

void TVirtualStack::Clear() {
    FItems.clear();
    FStartList.clear();
    try {
        if (FStream) FStream->SetSize(0);
    } catch (...) {
        HandleCurrentException("c_undo(393)");
    }
    // Ends the life of the object last returned by LastStartItem, so a pointer kept from there
    // must not be used after this.
    FLastStartItem.reset();
}

void TVirtualStack::Push(std::unique_ptr<TCustomUndoRedoItem> item) {
    Modified = true;
    if (!item || !FStream) return;
    // The stack kind decides which class LoadItem creates later, so it has to follow the same
    // split as TCustomUndoRedoItem::New.
    const TStackItemKind kind = item->Kind == urkMove || item->Kind == urkNotifyDelete ? skCData : skData;
    TMemoryStream bytes;
    item->SaveToStream(bytes);
    // Appends at the end of the stream, not at its current position, which LoadItem moves. The
    // entry is added after the write, so a failed write leaves no entry pointing at incomplete
    // bytes.
    const int64_t position = FStream->Size();
    FStream->SetPosition(position);
    FStream->WriteBuffer(bytes.Memory(), bytes.Size());
    FItems.push_back({kind, position});
}

// An item's length is not stored; it ends where the next stored item begins, or at the end of the
// stream. Start markers are passed over because their FPosition is an index into FStartList, not
// an offset. With items at 0 and 40 and a marker between them, the first is read as bytes 0 to 39.
// `entry` must be an element of FItems itself, as it is found by address.
std::unique_ptr<TCustomUndoRedoItem> TVirtualStack::LoadItem(const TStackItem& entry) {
    int64_t end = FStream->Size();
    for (size_t i = 0; i < FItems.size(); ++i)
        if (&FItems[i] == &entry) {
            for (size_t j = i + 1; j < FItems.size(); ++j)
                if (FItems[j].FKind != skStart) {
                    end = FItems[j].FPosition;
                    break;
                }
            break;
        }
    if (entry.FPosition < 0 || entry.FPosition > end) throw EReadError(kStreamReadError);
    std::string raw(static_cast<size_t>(end - entry.FPosition), '\0');
    FStream->SetPosition(entry.FPosition);
    FStream->ReadBuffer(raw.data(), static_cast<int64_t>(raw.size()));
    // The item is parsed from a stream holding just its own bytes, so a wrong length inside it
    // fails there and cannot run into the next item.
    TMemoryStream bytes;
    bytes.WriteBuffer(raw.data(), static_cast<int64_t>(raw.size()));
    bytes.SetPosition(0);
    std::unique_ptr<TCustomUndoRedoItem> item;
    if (entry.FKind == skData) item = std::make_unique<TDBUndoRedoItem>();
    else item = std::make_unique<TCDataUndoRedoItem>();
    item->LoadFromStream(bytes);
    return item;
}

// Null can mean an empty stack, a removed marker or a stack without a stream; callers that must
// tell these apart look at PurePeek first.
std::unique_ptr<TCustomUndoRedoItem> TVirtualStack::Pop() {
    if (FItems.empty()) return nullptr;
    Modified = true;
    // A copy, because the position is still needed after pop_back has removed the element.
    const TStackItem entry = FItems.back();
    if (entry.FKind == skStart) {
        FItems.pop_back();
        return nullptr;
    }
    std::unique_ptr<TCustomUndoRedoItem> item;
    std::exception_ptr failure;
    try {
        if (FStream) item = LoadItem(FItems.back());
    } catch (...) {
        // The error is held back until the entry is gone and the file is cut. Thrown at once, it
        // would leave the unreadable item on top and block everything beneath it.
        failure = std::current_exception();
    }
    FItems.pop_back();
    // Cuts off the item's bytes, so the next Push writes at the same place: with items at 0 and
    // 40, popping the second leaves a size of 40.
    if (FStream) FStream->SetSize(entry.FPosition);
    if (failure) std::rethrow_exception(failure);
    return item;
}

std::unique_ptr<TCustomUndoRedoItem> TVirtualStack::Peek() {
    if (FItems.empty() || FItems.back().FKind == skStart || !FStream) return nullptr;
    return LoadItem(FItems.back());
}

const TStackItem* TVirtualStack::PurePeek() const { return FItems.empty() ? nullptr : &FItems.back(); }

bool TVirtualStack::Empty() const { return FItems.empty() || FItems.back().FKind == skStart; }

void TVirtualStack::WriteStartItem(size_t streamIndex, const TStartItem& item) {
    if (streamIndex < FStartList.size()) FStartList[streamIndex] = Serialized(item);
}

bool TVirtualStack::LoadStartItem(const TStackItem& marker, TStartItem& item) const {
    if (marker.FPosition < 0 || static_cast<size_t>(marker.FPosition) >= FStartList.size()) return false;
    TMemoryStream m;
    const std::string& bytes = FStartList[static_cast<size_t>(marker.FPosition)];
    m.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    m.SetPosition(0);
    item.LoadFromStream(m);
    return true;
}

// A marker already on top belongs to a transaction without items and is reused with the new start
// item, so two markers never stand side by side. A new marker takes the current size of FStartList
// as its index before the slot is added.
void TVirtualStack::StartTransaction(const TStartItem& item) {
    FLastStartItem.reset();
    if (FItems.empty() || FItems.back().FKind != skStart) {
        FItems.push_back({skStart, static_cast<int64_t>(FStartList.size())});
        FStartList.emplace_back();
    }
    WriteStartItem(static_cast<size_t>(FItems.back().FPosition), item);
}

// Drops the marker of a transaction that received no items; false means the top is no marker. The
// top marker holds the highest index in use, so erasing its entry shifts none that another marker
// refers to.
bool TVirtualStack::Normalize() {
    if (FItems.empty() || FItems.back().FKind != skStart) return false;
    const auto index = static_cast<size_t>(FItems.back().FPosition);
    if (index < FStartList.size()) FStartList.erase(FStartList.begin() + static_cast<ptrdiff_t>(index));
    FItems.pop_back();
    Modified = false;
    return true;
}

const TStackItem* TVirtualStack::LastStartTransaction() const {
    for (auto it = FItems.rbegin(); it != FItems.rend(); ++it)
        if (it->FKind == skStart) return &*it;
    return nullptr;
}

// Returns a decoded copy owned by the stack and valid until the next call here, StartTransaction
// or Clear. Changes to it take effect after UpdateLastStartItem has written them back.
TStartItem* TVirtualStack::LastStartItem() {
    FLastStartItem.reset();
    const TStackItem* marker = LastStartTransaction();
    if (!marker) return nullptr;
    auto item = std::make_unique<TStartItem>();
    if (!LoadStartItem(*marker, *item)) return nullptr;
    FLastStartItem = std::move(item);
    return FLastStartItem.get();
}

void TVirtualStack::UpdateLastStartItem(const TStartItem& item) {
    if (const TStackItem* marker = LastStartTransaction()) UpdateStartItemAtStackItem(marker, &item);
}

void TVirtualStack::UpdateStartItemAtStackItem(const TStackItem* stackItem, const TStartItem* startItem) {
    if (!stackItem || !startItem || stackItem->FPosition < 0) return;
    WriteStartItem(static_cast<size_t>(stackItem->FPosition), *startItem);
}

int TVirtualStack::TransactionCount() const {
    int count = 0;
    for (const auto& entry : FItems) count += entry.FKind == skStart;
    return count;
}

// Index 0 is the oldest transaction, and the stack keeps its items. With marker, item, item,
// marker, item, index 1 stops at the fourth entry and lists the fifth. The range check guarantees
// that the search ends on a marker.
std::unique_ptr<TTransaction> TVirtualStack::Transactions(int index) {
    if (index < 0 || index >= TransactionCount()) return nullptr;
    auto transaction = std::make_unique<TTransaction>();
    int seen = -1;
    size_t i = 0;
    for (; i < FItems.size(); ++i)
        if (FItems[i].FKind == skStart && ++seen == index) break;
    if (!LoadStartItem(FItems[i], transaction->StartItem)) return transaction;
    for (++i; i < FItems.size() && FItems[i].FKind != skStart; ++i)
        if (FStream) transaction->List.push_back(LoadItem(FItems[i]));
    return transaction;
}

// --- undo manager ----------------------------------------------------------------------------------

TUndoRedoNotifier SetUndoRedoNotifier(TUndoRedoNotifier notifier) {
    // Hands back the previous notifier, so a caller can restore it later. An empty function turns
    // the notice off, as NotifyChanged tests for it.
    return std::exchange(Notifier(), std::move(notifier));
}

namespace {
// The manager the tables' record changes go to.
TUndoRedo* gRecorder = nullptr;

// A table's record change as a database item; null for a kind that is no record change.
std::unique_ptr<TDBUndoRedoItem> RecordChangeItem(TUndoRecordChange&& change) {
    if (change.Kind < urkInsert || change.Kind > urkDelete) return nullptr;
    auto item = std::make_unique<TDBUndoRedoItem>();
    item->Kind = static_cast<TUndoRedoItemKind>(change.Kind);
    item->DBFile = std::move(change.DbFile);
    item->TBType = change.TableLetter;
    item->DBType = change.DbLetter;
    item->StaticLen = change.StaticRecordLength;
    item->BeforeData.Data = std::move(change.Before);
    item->AfterData.Data = std::move(change.After);
    return item;
}
}  // namespace

TUndoRedo::~TUndoRedo() {
    // The hooks belong to the manager created last; an older one that goes away later must leave
    // them in place.
    if (gRecorder != this) return;
    gRecorder = nullptr;
    UndoHooks.IsRecording = nullptr;
    UndoHooks.Push = nullptr;
}

TUndoRedo::TUndoRedo(const std::string& folder, const TStackFileOpener& opener) {
    // The sweep for left-over stack files runs before this manager creates its own two. With `ec`,
    // a folder that cannot be opened gives an empty loop instead of an exception.
    if (!IsBlank(folder)) {
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
            if (!entry.is_regular_file(ec) || !IsStackFileName(entry.path().filename().string())) continue;
            // A stack of a running process is marked open by its handle and stays.
            DeleteUnusedFile(entry.path().string());
        }
    }
    FUndoStack = std::make_unique<TVirtualStack>(folder, opener);
    FRedoStack = std::make_unique<TVirtualStack>(folder, opener);
    gRecorder = this;
    // The hooks capture nothing and go through gRecorder, so they follow whichever manager is the
    // recorder. A change of an unknown kind becomes a null item, which Push ignores.
    UndoHooks.IsRecording = [] { return gRecorder && gRecorder->Active() && !gRecorder->Locked(); };
    UndoHooks.Push = [](TUndoRecordChange&& change) {
        if (gRecorder) gRecorder->Push(RecordChangeItem(std::move(change)));
    };
}

// Both stacks need a stream, otherwise the call has no effect. Each real switch, on or off,
// empties the history, since changes made while recording was off would be missing from it.
void TUndoRedo::SetActive(bool value) {
    if (!FUndoStack->HasStream() || !FRedoStack->HasStream() || value == FActive) return;
    FActive = value;
    Clear();
}

void TUndoRedo::Clear() {
    FTransactions = 0;
    FLocks = 0;
    FUndoStack->Clear();
    FRedoStack->Clear();
    NotifyChanged();
}

void TUndoRedo::StartTransaction(int32_t id, int32_t tag, TOperationKind op, const std::string& text) {
    if (!FActive || Locked()) return;
    // Nested transactions merge into the outermost: just the first start writes a marker, later
    // ones raise the depth.
    if (FTransactions == 0) {
        try {
            TStartItem item;
            item.ID = id;
            item.Tag = tag;
            item.Operation = op;
            item.Text = text;
            FUndoStack->StartTransaction(item);
        } catch (...) {
            HandleCurrentException("c_undo");
        }
    }
    // Counted even when the marker could not be written, so that the matching EndTransaction still
    // balances.
    ++FTransactions;
}

void TUndoRedo::EndTransaction() {
    if (Locked()) return;
    --FTransactions;
    if (FTransactions == 0) {
        const TStackItem* top = FUndoStack->PurePeek();
        // A marker on top means that the transaction recorded nothing; it is removed without a
        // notice.
        if (top && top->FKind == skStart) {
            FUndoStack->Normalize();
        } else if (!(FUndoStack->Empty() && FRedoStack->Empty())) {
            FUndoStack->Modified = false;
            FRedoStack->Modified = false;
            NotifyChanged();
        }
    }
    // An end without a counted start takes the depth to -1; put back to 0, the next start is again
    // an outermost one.
    if (FTransactions < 0) FTransactions = 0;
}

void TUndoRedo::Push(std::unique_ptr<TCustomUndoRedoItem> item) {
    if (!item || !FActive || Locked() || !FUndoStack->LastStartTransaction()) return;
    if (TStartItem* start = FUndoStack->LastStartItem()) {
        // The counters are raised in a decoded copy, which has to be written back to reach the
        // stack.
        start->AddCounterInfo(*item);
        FUndoStack->UpdateLastStartItem(*start);
    }
    FUndoStack->Push(std::move(item));
    // A new change makes the undone steps inapplicable, because they were recorded against the
    // state before it.
    FRedoStack->Clear();
}

// Fills `list` newest change first, the order in which the changes have to be taken back.
// Recording should be locked while the caller applies them: a change reaching Push would clear the
// redo stack filled here.
void TUndoRedo::PopUndo(std::vector<std::unique_ptr<TCustomUndoRedoItem>>* list, TStartItem* item) {
    if (!FActive || !list || !item || !FUndoStack->LastStartTransaction()) return;
    TStartItem start;
    if (TStartItem* top = FUndoStack->LastStartItem()) start = *top;
    item->Assign(&start);
    if (FUndoStack->PurePeek()->FKind == skStart) {
        FUndoStack->Pop();  // an empty transaction: only its marker goes
        return;
    }
    // Items A, B, C leave the undo stack as C, B, A and are pushed in that order, so PopRedo later
    // returns A first.
    FRedoStack->StartTransaction(start);
    while (const TStackItem* top = FUndoStack->PurePeek()) {
        if (top->FKind == skStart) {
            FUndoStack->Pop();
            break;
        }
        auto popped = FUndoStack->Pop();
        if (!popped) continue;
        // These items go to the caller but get no counterpart on the redo stack.
        if (popped->Kind != urkNotifyDelete) {
            if (auto reversed = TCustomUndoRedoItem::New(popped->Kind)) {
                reversed->Assign(*popped);
                reversed->Reverse();
                FRedoStack->Push(std::move(reversed));
            }
        }
        list->push_back(std::move(popped));
    }
}

void TUndoRedo::PopRedo(std::vector<std::unique_ptr<TCustomUndoRedoItem>>* list, TStartItem* item) {
    if (!FActive || !list || !item) return;
    if (TStartItem* top = FRedoStack->LastStartItem()) item->Assign(top);
    while (const TStackItem* top = FRedoStack->PurePeek()) {
        // Read before Pop, which removes the element `top` points to.
        const bool marker = top->FKind == skStart;
        auto popped = FRedoStack->Pop();
        if (marker) break;
        if (popped) list->push_back(std::move(popped));
    }
}

void TUndoRedo::FixStartItemCdataId(int32_t id) {
    if (!FActive) return;
    TStartItem* start = FUndoStack->LastStartItem();
    if (start && start->ID != id) {
        start->ID = id;
        FUndoStack->UpdateLastStartItem(*start);
    }
}

// Searches from the newest entry down and marks the first transaction with this id; older ones
// with the same id stay as they are.
void TUndoRedo::SetStartItemDoReloadAll(int32_t id) {
    if (!FActive) return;
    for (int i = FUndoStack->Count() - 1; i >= 0; --i) {
        const TStackItem& entry = FUndoStack->Entry(i);
        TStartItem start;
        if (entry.FKind != skStart || !FUndoStack->LoadStartItem(entry, start) || start.ID != id) continue;
        start.ReloadAll = true;
        FUndoStack->UpdateStartItemAtStackItem(&entry, &start);
        return;
    }
}

// --- the process's undo manager --------------------------------------------------------------------

namespace {
std::unique_ptr<TUndoRedo>& UndoRedoInstance() {
    static std::unique_ptr<TUndoRedo> instance;
    return instance;
}
}  // namespace

std::string UndoFolder() { return MachineFolder("LocalUserConfigDirectory"); }

// Creates the manager on first use, and anew if it is asked for after FreeUndoRedo. References
// obtained earlier end with that call, which also removes the hooks and the stack files.
TUndoRedo& GetUndoRedo() {
    auto& instance = UndoRedoInstance();
    if (!instance) instance = std::make_unique<TUndoRedo>(UndoFolder());
    return *instance;
}

void FreeUndoRedo() { UndoRedoInstance().reset(); }
