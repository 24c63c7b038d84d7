#pragma once
// Buffered log handlers. A caller hands a handler log items, which render themselves as text; the
// handler keeps them and, when flushed, appends the texts of all pending items to its one file in the
// folder its user set, as UTF-16LE without byte-order mark. A flush that fails keeps the items for the
// next one. No levels, no rotation.
//
// Three handlers live in the program globals from start-up: the rebuild log ("Rebuild.log"), the
// integrity log ("Integrity_<time stamp>.log") and the user trace ("UserTrace.log").

#include "foundation/c_ProcessMonitorLogger.h"
#include "foundation/c_VxNimClasses.h"
#include "platform/date_time.h"
#include "platform/message_queue.h"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

using TInterfaceList = std::vector<std::shared_ptr<IInterface>>;

// An item a handler renders.
class ILogItem : public virtual IInterface {
public:
    virtual std::string GetAsString() = 0;
};

class ITraceHandlerFileName : public virtual IInterface {
public:
    // The handler's own file name without folder.
    virtual std::string GetTraceFileName() = 0;
};

class ITraceHandler : public virtual IInterface {
public:
    virtual bool GetFlushed() = 0;
    virtual void SetFlushed(bool value) = 0;
    virtual std::string GetPath() = 0;
    // Also fixes the file name: the folder with a trailing "/" ("" stays "") and GetTraceFileName.
    virtual void SetPath(const std::string& value) = 0;
    virtual std::string GetFileName() = 0;
    // The live list of pending items, in the order they were added.
    virtual TInterfaceList& GetItems() = 0;
    // "[<short date> <long time>]" of the current moment.
    virtual std::string GetFlushHeader() = 0;
    virtual void FlushItems() = 0;
    // False for a null item; otherwise the item is pending.
    virtual bool AddItem(const std::shared_ptr<IInterface>& item) = 0;
    virtual void AddItem2(const std::string& mask, bool rebuilded, int flags) = 0;
    // The header, " " and the text of every pending log item, one entry each; the items stay
    // pending. A null list is left alone.
    virtual void SaveItems(std::vector<std::string>* strings) = 0;
};

// The context under which a failed flush reaches the central exception handler.
inline constexpr const char* kLogFlushContext = "c_loghandler(606)";

class TVxTraceHandler : public virtual ITraceHandlerFileName, public virtual ITraceHandler {
public:
    TVxTraceHandler() = default;
    // Flushes what is pending.
    ~TVxTraceHandler() override;
    TVxTraceHandler(const TVxTraceHandler&) = delete;
    TVxTraceHandler& operator=(const TVxTraceHandler&) = delete;

    std::string GetTraceFileName() override { return {}; }
    virtual std::string GetTraceText();
    void FlushItems() override;

    bool GetFlushed() override { return FFlushed; }
    void SetFlushed(bool value) override { FFlushed = value; }
    std::string GetPath() override { return FPath; }
    void SetPath(const std::string& value) override;
    std::string GetFileName() override { return FFileName; }
    TInterfaceList& GetItems() override { return FItems; }
    std::string GetFlushHeader() override;
    bool AddItem(const std::shared_ptr<IInterface>& item) override;
    void AddItem2(const std::string& mask, bool rebuilded, int flags) override;
    void SaveItems(std::vector<std::string>* strings) override;

protected:
    // The base AddItem, whatever a descendant replaces it with.
    bool AddPendingItem(const std::shared_ptr<IInterface>& item);
    // Ends the pending items after a flush: cleared when it succeeded, kept otherwise.
    void EndFlush();
    // Every destructor calls it first: the flush of the most derived class runs once, before the
    // parts it renders with are gone.
    void FlushOnDestroy();

    bool FFlushed = true;
    std::string FPath;
    TInterfaceList FItems;
    std::string FFileName;

private:
    bool FDestroyFlushed = false;
};

// Appends the UTF-8 `text` as UTF-16LE code units to the file `fileName`, which is created when
// missing and held exclusively meanwhile. Raises Exception on any failure.
void AppendUtf16LEExclusive(const std::string& fileName, const std::string& text);

// --- Rebuild and integrity logs ------------------------------------------------------------------

class IRebuildTbLogItem : public virtual IInterface {
public:
    virtual void SetInsertCount(int value) = 0;
    virtual void SetName(const std::string& value) = 0;
    virtual void SetUpdateCount(int value) = 0;
    virtual int GetInsertCount() = 0;
    virtual std::string GetName() = 0;
    virtual int GetUpdateCount() = 0;
    // One entry per key text with that key's update count.
    virtual std::vector<std::pair<std::string, int>>& GetUpdates() = 0;
};

class IRebuildDbLogItem : public virtual IInterface {
public:
    virtual void SetName(const std::string& value) = 0;
    virtual std::string GetName() = 0;
    virtual TInterfaceList& GetTables() = 0;
    // The first table item named `name` exactly, else a new one appended.
    virtual std::shared_ptr<IRebuildTbLogItem> GetRebuildTbLogItem(const std::string& name) = 0;
};

// A folder of a rebuild log item and the database items filed under it (null: none yet).
struct TRebuildFolderEntry {
    std::string Folder;
    std::shared_ptr<TInterfaceList> DbItems;
};

class IRebuildLogItem : public virtual IInterface {
public:
    virtual void SetFlags(int value) = 0;
    virtual void SetPath(const std::string& value) = 0;
    virtual void SetRebuilded(bool value) = 0;
    virtual void SetPathMask(const std::string& value) = 0;
    virtual int GetFlags() = 0;
    virtual std::string GetPath() = 0;
    virtual bool GetRebuilded() = 0;
    virtual std::string GetPathMask() = 0;
    // The database items of the folder `item` (compared with a trailing "/", ignoring case).
    virtual std::shared_ptr<TInterfaceList> GetDbItems(const std::string& item) = 0;
    virtual std::vector<TRebuildFolderEntry>& GetItems() = 0;
};

class TRebuildTbLogItem : public IRebuildTbLogItem, public ILogItem {
public:
    void SetInsertCount(int value) override { FInsertCount = value; }
    void SetName(const std::string& value) override { FName = value; }
    void SetUpdateCount(int value) override { FUpdateCount = value; }
    int GetInsertCount() override { return FInsertCount; }
    std::string GetName() override { return FName; }
    int GetUpdateCount() override { return FUpdateCount; }
    std::vector<std::pair<std::string, int>>& GetUpdates() override { return FUpdates; }
    std::string GetAsString() override;

private:
    int FUpdateCount = 0;
    int FInsertCount = 0;
    std::string FName;
    std::vector<std::pair<std::string, int>> FUpdates;
};

class TRebuildDbLogItem : public IRebuildDbLogItem, public ILogItem {
public:
    void SetName(const std::string& value) override { FName = value; }
    std::string GetName() override { return FName; }
    TInterfaceList& GetTables() override { return FTables; }
    std::shared_ptr<IRebuildTbLogItem> GetRebuildTbLogItem(const std::string& name) override;
    std::string GetAsString() override;

private:
    std::string FName;
    TInterfaceList FTables;
};

class TRebuildLogItem : public IRebuildLogItem, public ILogItem {
public:
    void SetFlags(int value) override { FFlags = value; }
    void SetPath(const std::string& value) override { FPath = value; }
    void SetRebuilded(bool value) override { FRebuilded = value; }
    void SetPathMask(const std::string& value) override { FPathMask = value; }
    int GetFlags() override { return FFlags; }
    std::string GetPath() override { return FPath; }
    bool GetRebuilded() override { return FRebuilded; }
    std::string GetPathMask() override { return FPathMask; }
    std::shared_ptr<TInterfaceList> GetDbItems(const std::string& item) override;
    std::vector<TRebuildFolderEntry>& GetItems() override { return FItems; }
    // Rebuilt and flag lines, the path, the folders the mask's letters name, then every folder
    // with its database items.
    std::string GetAsString() override;

private:
    bool FRebuilded = false;
    int FFlags = 0;
    std::string FPath;
    std::string FPathMask;
    std::vector<TRebuildFolderEntry> FItems;
};

class IDBLogTrace : public virtual ITraceHandler {
public:
    // The pending item of mask `mask` (exact comparison), else a new pending one.
    virtual std::shared_ptr<IRebuildLogItem> GetRebuildLogItem(const std::string& mask) = 0;
    // A new database item kept by the handler until the next flush; it is rendered only when filed
    // under a folder of a rebuild log item.
    virtual std::shared_ptr<IRebuildDbLogItem> CreateRebuildDbLogItem() = 0;
    virtual void ClearRebuildDbLogItems() = 0;
};

// The rebuild log, "Rebuild.log".
class TVxRebuildLogHandler : public TVxTraceHandler, public IDBLogTrace {
public:
    ~TVxRebuildLogHandler() override;
    std::string GetTraceFileName() override { return "Rebuild.log"; }
    void FlushItems() override;
    // One item per mask: a later call overwrites the rebuilt mark and the flags.
    void AddItem2(const std::string& mask, bool rebuilded, int flags) override;
    std::shared_ptr<IRebuildLogItem> GetRebuildLogItem(const std::string& mask) override;
    std::shared_ptr<IRebuildDbLogItem> CreateRebuildDbLogItem() override;
    void ClearRebuildDbLogItems() override { FDbLogItems.clear(); }

private:
    TInterfaceList FDbLogItems;
};

// The integrity log: as the rebuild log, in "Integrity_yyyy-mm-dd_hh_nn_sszz.log", the time stamp
// taken whenever the path is set.
class TVxIntegrityLogHandler : public TVxRebuildLogHandler {
public:
    std::string GetTraceFileName() override;
};

// --- User trace -----------------------------------------------------------------------------------

// A set of up to 16 enumeration values, one bit each.
template <class E, class Bits>
class TSmallSet {
public:
    constexpr TSmallSet() = default;
    constexpr TSmallSet(std::initializer_list<E> items) {
        for (E e : items) Include(e);
    }
    constexpr void Include(E e) { FBits = static_cast<Bits>(FBits | (1u << static_cast<unsigned>(e))); }
    constexpr bool Contains(E e) const { return (FBits >> static_cast<unsigned>(e)) & 1u; }
    constexpr Bits AsBits() const { return FBits; }
    friend constexpr bool operator==(TSmallSet, TSmallSet) = default;

private:
    Bits FBits = 0;
};

enum TUserTraceKind : uint8_t { toAction, toMsg, toOutput, toMethode };
using TUserTraceKinds = TSmallSet<TUserTraceKind, uint8_t>;
enum TTraceCategory : uint8_t {
    tcAll, tcDBRead, tcDBWrite, tcDBLock, tcDBFlush, tcStreamLock, tcScreen, tcWinMsg, tcBookmark, tcProject,
    tcStorage, tcActions,
};
using TTraceCategories = TSmallSet<TTraceCategory, uint16_t>;

// A variant value of a traced call: unassigned, Null, a Boolean, a number or a text.
struct TVarNull {
    friend bool operator==(TVarNull, TVarNull) = default;
};
using TTraceValue = std::variant<std::monostate, TVarNull, bool, int64_t, double, std::string>;
// The text of a value: "" for unassigned and Null, "True"/"False", numbers locale-free but with the
// decimal separator of FormatSettings, texts as they are.
std::string TraceValueToText(const TTraceValue& value);

// What an action of the user interface gives its trace item.
struct TActionList {
    int Tag = 0;
};
struct TAction {
    std::string Caption;
    int Tag = 0;
    const TActionList* ActionList = nullptr;  // the list the action belongs to, if any
};

class ITraceItem : public virtual ILogItem {
public:
    virtual void SetTraceString(const std::string& value) = 0;
    virtual std::string GetTraceString() = 0;
    virtual void SetTraceStringID(int value) = 0;
    virtual int GetTraceStringID() = 0;
    virtual TDateTime GetDate() = 0;
    virtual TDateTime GetTime() = 0;
};

class ITraceActionItem : public virtual ITraceItem {
public:
    virtual void SetModulID(int value) = 0;
    virtual int GetModulID() = 0;
    // Caption without "&", the action's tag and its list's tag; null changes nothing.
    virtual void AssignAction(const TAction* action) = 0;
};

class ITraceOutputItem : public virtual ITraceItem {};

class ITraceMsgItem : public virtual ITraceItem {
public:
    virtual void SetMsg(int value) = 0;
    virtual int GetMsg() = 0;
    virtual void SetWParam(int value) = 0;
    virtual int GetWParam() = 0;
    virtual void SetLParam(int value) = 0;
    virtual int GetLParam() = 0;
    // Message, wParam and lParam, each cut to 32 bits.
    virtual void AssignMessage(const TMsg& msg) = 0;
};

class ITraceMethodeItem : public virtual ITraceItem {
public:
    virtual void SetTraceCategory(TTraceCategory value) = 0;
    virtual TTraceCategory GetTraceCategory() = 0;
    virtual std::vector<std::string>& GetParams() = 0;
    virtual std::string GetTraceMethode() = 0;
    virtual TTraceValue GetResult() = 0;
    // One line per value: Booleans as "false"/"true", others as their text. The values are written
    // to the trace file as given: callers never trace passwords or other secrets.
    virtual void SetParamArray(const std::vector<TTraceValue>& values) = 0;
    virtual void SetTraceMethode(const std::string& value) = 0;
    // The class name of the traced object; empty (no object) leaves it unchanged.
    virtual void SetTraceObject(std::string_view className) = 0;
    virtual void SetResult(const TTraceValue& value) = 0;
};

// A trace item, stamped with the current date and time when it is made. Its text begins with the
// date (short date format), the time (long time format) and the current user's name.
class TTraceItem : public virtual ITraceItem {
public:
    TTraceItem();
    std::string GetAsString() override;
    void SetTraceString(const std::string& value) override { FTraceString = value; }
    std::string GetTraceString() override { return FTraceString; }
    void SetTraceStringID(int value) override { FTraceStringID = value; }
    int GetTraceStringID() override { return FTraceStringID; }
    TDateTime GetDate() override { return FDate; }
    TDateTime GetTime() override { return FTime; }

protected:
    std::string FTraceString;
    TDateTime FDate = 0;
    TDateTime FTime = 0;
    int FTraceStringID = 0;
};

class TTraceActionItem : public TTraceItem, public ITraceActionItem {
public:
    TTraceActionItem() = default;
    explicit TTraceActionItem(const TAction* action) { AssignAction(action); }
    std::string GetAsString() override;
    void SetModulID(int value) override { FModulID = value; }
    int GetModulID() override { return FModulID; }
    void AssignAction(const TAction* action) override;

private:
    int FModulID = 0;
};

// The prefix alone, without line end.
class TTraceOutputItem : public TTraceItem, public ITraceOutputItem {};

class TTraceMsgItem : public TTraceItem, public ITraceMsgItem {
public:
    TTraceMsgItem() = default;
    explicit TTraceMsgItem(const TMsg& msg) { AssignMessage(msg); }
    std::string GetAsString() override;
    void SetMsg(int value) override { FMsg = value; }
    int GetMsg() override { return FMsg; }
    void SetWParam(int value) override { FWParam = value; }
    int GetWParam() override { return FWParam; }
    void SetLParam(int value) override { FLParam = value; }
    int GetLParam() override { return FLParam; }
    void AssignMessage(const TMsg& msg) override;

private:
    int FMsg = 0;
    int FWParam = 0;
    int FLParam = 0;
};

class TTraceMethodeItem : public TTraceItem, public ITraceMethodeItem {
public:
    TTraceMethodeItem() = default;
    // See SetParamArray: the parameters are written as given.
    TTraceMethodeItem(std::string_view className, const std::string& methode, const std::vector<TTraceValue>& params,
                      const TTraceValue& result, TTraceCategory category);
    // The name (class "." method), the parameters as comma text and, unless the result is unassigned
    // or Null, the result.
    std::string GetAsString() override;
    void SetTraceCategory(TTraceCategory value) override { FTraceCategory = value; }
    TTraceCategory GetTraceCategory() override { return FTraceCategory; }
    std::vector<std::string>& GetParams() override { return FParams; }
    std::string GetTraceMethode() override { return FTraceMethode; }
    TTraceValue GetResult() override { return FResult; }
    void SetParamArray(const std::vector<TTraceValue>& values) override;
    void SetTraceMethode(const std::string& value) override { FTraceMethode = value; }
    void SetTraceObject(std::string_view className) override;
    void SetResult(const TTraceValue& value) override { FResult = value; }

private:
    std::string FClassName;
    std::string FTraceMethode;
    std::vector<std::string> FParams;
    TTraceValue FResult;
    TTraceCategory FTraceCategory = tcAll;
};

// The lines as one comma text: a line holding a blank, a control character, a comma or a double
// quote is quoted with inner quotes doubled; a single empty line gives "".
std::string CommaText(const std::vector<std::string>& lines);

class IUserTrace : public virtual ITraceHandler {
public:
    virtual TUserTraceKinds GetTraceKinds() = 0;
    virtual void SetTraceKinds(TUserTraceKinds value) = 0;
    virtual TTraceCategories GetTraceCategories() = 0;
    virtual void SetTraceCategories(TTraceCategories value) = 0;
    // A new item of the kind, given back when the trace accepted it, null otherwise. The caller
    // fills an accepted item; its text is made only at the flush.
    virtual std::shared_ptr<ITraceMethodeItem> CreateMethodeItem(TTraceCategory category) = 0;
    virtual std::shared_ptr<ITraceActionItem> CreateActionItem() = 0;
    virtual std::shared_ptr<ITraceMsgItem> CreateMsgItem() = 0;
    virtual std::shared_ptr<ITraceOutputItem> CreateOutputItem() = 0;
};

// How often a flush of the user trace follows the end of "UserTrace.log" when other processes
// append between its lock and its look at the end, before it keeps its items for the next flush.
inline constexpr int kUserTraceAppendRounds = 100;

// The user trace, "UserTrace.log". It takes items only while application tracing is on and their
// kind and category are chosen. A flush goes to the process-monitor device when it takes the text,
// else it is appended to the file, which several processes share: each locks the range it appends
// at the file's end as found once the lock is held.
class TVxUserTrace : public TVxTraceHandler, public IUserTrace {
public:
    ~TVxUserTrace() override;
    std::string GetTraceFileName() override { return "UserTrace.log"; }
    // The texts of the pending trace items, without header or closing lines.
    std::string GetTraceText() override;
    void FlushItems() override;
    bool AddItem(const std::shared_ptr<IInterface>& item) override;

    TUserTraceKinds GetTraceKinds() override { return FTraceKinds; }
    void SetTraceKinds(TUserTraceKinds value) override { FTraceKinds = value; }
    TTraceCategories GetTraceCategories() override { return FTraceCategories; }
    void SetTraceCategories(TTraceCategories value) override { FTraceCategories = value; }
    std::shared_ptr<ITraceMethodeItem> CreateMethodeItem(TTraceCategory category) override;
    std::shared_ptr<ITraceActionItem> CreateActionItem() override;
    std::shared_ptr<ITraceMsgItem> CreateMsgItem() override;
    std::shared_ptr<ITraceOutputItem> CreateOutputItem() override;

private:
    // Appends the text to the file under a lock of its range: True when written.
    bool AppendLocked(const std::string& text);

    TUserTraceKinds FTraceKinds;
    TTraceCategories FTraceCategories;
    std::shared_ptr<IProcessMonitorLogger> FPML;
};

// Fills the empty ones of the three handler hooks of the program globals; the host runs it at
// start-up.
void InitLogHandlers();
