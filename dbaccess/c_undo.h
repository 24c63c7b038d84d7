#pragma once
// The undo and redo history of the process. Every change a table writes while recording is on
// becomes an undo item; items are grouped into transactions, each opened by a start item naming
// the module and action and counting the changed records per table. The items themselves live in
// one temporary file per stack ("~XXXX.tmp" in the local user folder); memory holds a 16-byte
// entry per item and one small stream per transaction.
//
// Stored forms (integers 32-bit little-endian, strings UTF-16LE behind a 32-bit count of code
// units, nothing padded):
//   item         Kind(1) then, by class:
//     record     TBType(1) DBType(1) len(4) DBFile(2*len) StaticLen(4)
//                BeforeSize(4) before(BeforeSize) AfterSize(4) after(AfterSize)
//     host       count(4), per entry: len(4) class name(2*len) then
//                "TCDataMoveItem": SourceRow(4) TargetRow(4)
//                "TCDataDeleteItem": SourceRow(4) keyLen(4) key(keyLen, single-byte)
//   start item   ID(4) Tag(4) Operation(1) ReloadAll(1) len(4) Text(2*len) count(4), per counter:
//                len(4) key(2*len) and, when len > 0, Insert(4) Update(4) Delete(4)
// The stack file holds the items of the stack's data entries in push order, nothing else; it is
// cut back whenever its top item is popped. Lengths read back are checked against the bytes there.

#include "platform/streams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

enum TStackItemKind : uint8_t { skStart, skData, skCData };
enum TUndoRedoItemKind : uint8_t { urkNONE, urkInsert, urkUpdate, urkDelete, urkMove, urkNotifyDelete };
enum TOperationKind : uint8_t { okAction, okList };

// A stack entry: a start marker (FPosition: its index in the start list) or an item (FPosition:
// the offset of its bytes in the stack file).
struct TStackItem {
    TStackItemKind FKind;
    int64_t FPosition;
};

// A record as an undo item keeps it.
struct TRecordData {
    std::vector<uint8_t> Data;
    int32_t DataSize() const { return static_cast<int32_t>(Data.size()); }
};

class TCustomUndoRedoItem {
public:
    virtual ~TCustomUndoRedoItem() = default;
    TUndoRedoItemKind Kind = urkNONE;

    virtual TUndoRedoItemKind ReversedKind() const { return urkNONE; }
    virtual void Assign(const TCustomUndoRedoItem& source) { Kind = source.Kind; }
    // The kind byte; the classes add their fields.
    virtual void LoadFromStream(TStream& stream);
    virtual void SaveToStream(TStream& stream) const;
    virtual void Reverse() {}

    // An empty item of the class that suits the kind; null for urkNONE.
    static std::unique_ptr<TCustomUndoRedoItem> New(TUndoRedoItemKind kind);
};

// One record change. AfterData is the record after the change (the inserted or the deleted
// record), BeforeData the record before an update. An insert or delete stored with its record in
// BeforeData and an empty AfterData (the form deletes were once recorded in) loads with the record
// moved to AfterData.
class TDBUndoRedoItem : public TCustomUndoRedoItem {
public:
    std::string DBFile;  // folder with delimiter and file name
    TRecordData AfterData;
    TRecordData BeforeData;
    char TBType = ' ';
    char DBType = ' ';
    int32_t StaticLen = 0;

    TUndoRedoItemKind ReversedKind() const override;
    void Assign(const TCustomUndoRedoItem& source) override;
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // An update exchanges before and after; the kind becomes the reversed kind.
    void Reverse() override;
};

// Entries of the host's items, recreated from the stack by their class names.
class TCDataCustomItem {
public:
    virtual ~TCDataCustomItem() = default;
    virtual const char* ClassName() const = 0;
    virtual std::unique_ptr<TCDataCustomItem> New() const = 0;  // a copy
    virtual void LoadFields(TStream& stream) = 0;
    virtual void SaveFields(TStream& stream) const = 0;
};

class TCDataMoveItem : public TCDataCustomItem {
public:
    int32_t SourceRow = 0;
    int32_t TargetRow = 0;
    const char* ClassName() const override { return "TCDataMoveItem"; }
    std::unique_ptr<TCDataCustomItem> New() const override { return std::make_unique<TCDataMoveItem>(*this); }
    void LoadFields(TStream& stream) override;
    void SaveFields(TStream& stream) const override;
};

class TCDataDeleteItem : public TCDataCustomItem {
public:
    std::string SourceKey;  // single-byte key text
    int32_t SourceRow = 0;
    const char* ClassName() const override { return "TCDataDeleteItem"; }
    std::unique_ptr<TCDataCustomItem> New() const override { return std::make_unique<TCDataDeleteItem>(*this); }
    void LoadFields(TStream& stream) override;
    void SaveFields(TStream& stream) const override;
};

// A change recorded by the host: row moves or row deletions.
class TCDataUndoRedoItem : public TCustomUndoRedoItem {
public:
    explicit TCDataUndoRedoItem(TUndoRedoItemKind kind = urkMove) { Kind = kind; }
    std::vector<std::unique_ptr<TCDataCustomItem>> CDataInfos;

    void Assign(const TCustomUndoRedoItem& source) override;
    // Entries whose class name is empty or unknown are skipped (an unknown one without its fields).
    void LoadFromStream(TStream& stream) override;
    void SaveToStream(TStream& stream) const override;
    // The moves in reverse order, each moving back; the kind stays.
    void Reverse() override;
};

struct TCounterItem {
    int32_t FInsert = 0;
    int32_t FUpdate = 0;
    int32_t FDelete = 0;
    void Assign(const TCounterItem* source);
    void Add(const TCounterItem* source);
};

// The head of a transaction.
class TStartItem {
public:
    int32_t ID = -1;   // the host's text number of the module's name
    int32_t Tag = -1;  // the action's number
    TOperationKind Operation = okList;
    std::string Text;
    bool ReloadAll = false;
    // Counters by table key (database file, "&", table letter), in order of first use.
    std::vector<std::pair<std::string, TCounterItem>> Counters;

    // Appends copies of the source's counters and copies ID, Tag, Operation and ReloadAll; not Text.
    void Assign(const TStartItem* source);
    void LoadFromStream(TStream& stream);
    void SaveToStream(TStream& stream) const;
    void ClearCounters() { Counters.clear(); }
    // Counts one record change of a TDBUndoRedoItem under its table key.
    void AddCounterInfo(const TCustomUndoRedoItem& item);
    const TCounterItem* CounterItem(const std::string& key) const;  // null when absent
    void AddCounterItem(const std::string& key, const TCounterItem& counts);

    std::string Modul() const;
    std::string Action() const;
    std::string Caption() const;
};

// A transaction read back from a stack: its start item and its items, oldest first.
struct TTransaction {
    TStartItem StartItem;
    std::vector<std::unique_ptr<TCustomUndoRedoItem>> List;
};

// Opens a new stack file for reading and writing while others may only read it; raises on failure.
using TStackFileOpener = std::function<std::unique_ptr<TStream>(const std::string& fileName)>;
std::unique_ptr<TStream> OpenStackFile(const std::string& fileName);

inline constexpr const char* kStackFileNameFailed = "GetTempStackFileName in %s failed";
inline constexpr const char* kStackFilePrefix = "~";

class TVirtualStack {
public:
    // Makes the stack file in `path` ("." when blank). Raises kStackFileNameFailed when no name can
    // be made; a file that cannot be opened is reported once through the host ("%s: %s", the
    // error and the file name) and the stack then has no stream and records nothing.
    explicit TVirtualStack(const std::string& path, const TStackFileOpener& opener = OpenStackFile);
    ~TVirtualStack();
    TVirtualStack(const TVirtualStack&) = delete;
    TVirtualStack& operator=(const TVirtualStack&) = delete;

    void Clear();
    bool Normalize();
    void Push(std::unique_ptr<TCustomUndoRedoItem> item);
    // The top item loaded from the file, or null for an empty stack or a start marker on top. The
    // entry is taken off and the file cut back in every case; a damaged item raises EReadError.
    std::unique_ptr<TCustomUndoRedoItem> Pop();
    std::unique_ptr<TCustomUndoRedoItem> Peek();
    void StartTransaction(const TStartItem& item);
    void UpdateLastStartItem(const TStartItem& item);
    void UpdateStartItemAtStackItem(const TStackItem* stackItem, const TStartItem* startItem);
    const TStackItem* PurePeek() const;
    const TStackItem* LastStartTransaction() const;
    TStartItem* LastStartItem();  // owned by the stack, replaced at the next load
    bool Empty() const;
    int TransactionCount() const;
    std::unique_ptr<TTransaction> Transactions(int index);

    int Count() const { return static_cast<int>(FItems.size()); }
    const TStackItem& Entry(int index) const { return FItems.at(static_cast<size_t>(index)); }
    bool HasStream() const { return FStream != nullptr; }
    bool Modified = false;
    const std::string& FileName() const { return FFileName; }

    // The start item of a marker; False when its stream index lies outside the start list.
    bool LoadStartItem(const TStackItem& marker, TStartItem& item) const;

private:
    std::unique_ptr<TCustomUndoRedoItem> LoadItem(const TStackItem& entry);
    void WriteStartItem(size_t streamIndex, const TStartItem& item);

    std::vector<TStackItem> FItems;  // bottom first
    std::unique_ptr<TStream> FStream;
    std::vector<std::string> FStartList;  // one serialized start item per marker ever pushed
    std::string FFileName;
    std::unique_ptr<TStartItem> FLastStartItem;
};

// Tells the host that the undo state changed. The default posts WM_UNDOREDO_CHANGED (2038, wParam
// 149, lParam 1) to the application's window when there is one. Returns the previous notifier.
inline constexpr uint32_t WM_UNDOREDO_CHANGED = 2038;
using TUndoRedoNotifier = std::function<void()>;
TUndoRedoNotifier SetUndoRedoNotifier(TUndoRedoNotifier notifier);

// The newest manager made records the record changes the tables report through UndoHooks, until
// it is destroyed.
class TUndoRedo {
public:
    // Deletes the "~*.tmp" files in `folder` that no other handle holds (left by ended processes),
    // then makes both stacks there. A blank folder deletes nothing and puts the stacks in ".".
    explicit TUndoRedo(const std::string& folder, const TStackFileOpener& opener = OpenStackFile);
    ~TUndoRedo();
    TUndoRedo(const TUndoRedo&) = delete;
    TUndoRedo& operator=(const TUndoRedo&) = delete;

    void Clear();
    // Records the item when active, unlocked and inside (or after) a transaction; else drops it.
    void Push(std::unique_ptr<TCustomUndoRedoItem> item);
    // One transaction into `list` (newest item first; the caller applies the inverse of each
    // item's kind) and its start item into `item`.
    void PopUndo(std::vector<std::unique_ptr<TCustomUndoRedoItem>>* list, TStartItem* item);
    void PopRedo(std::vector<std::unique_ptr<TCustomUndoRedoItem>>* list, TStartItem* item);
    void StartTransaction(int32_t id, int32_t tag, TOperationKind op, const std::string& text);
    void EndTransaction();
    void FixStartItemCdataId(int32_t id);
    void SetStartItemDoReloadAll(int32_t id);
    void Lock() { ++FLocks; }
    void UnLock() {
        if (FLocks > 0) --FLocks;
    }
    bool Locked() const { return FLocks > 0; }
    bool Empty(const TVirtualStack& stack) const { return FTransactions > 0 || stack.Empty(); }
    bool Active() const { return FActive; }
    // Switches only when both stacks have a file and the value changes; then clears.
    void SetActive(bool value);
    int Transactions() const { return FTransactions; }
    TVirtualStack& UndoStack() { return *FUndoStack; }
    TVirtualStack& RedoStack() { return *FRedoStack; }

private:
    int FTransactions = 0;
    int FLocks = 0;
    std::unique_ptr<TVirtualStack> FUndoStack;
    std::unique_ptr<TVirtualStack> FRedoStack;
    bool FActive = false;
};

// The undo folder, from the machine configuration's LocalUserConfigDirectory (the machine folder
// source of the database kinds).
std::string UndoFolder();
// The process's undo manager, made on the first call in UndoFolder(); FreeUndoRedo deletes it and
// its stack files.
TUndoRedo& GetUndoRedo();
void FreeUndoRedo();
