#pragma once
// Buffered log handlers. A caller hands a handler log items, which render themselves as text; the
// handler keeps them and, when flushed, appends the texts of all pending items to its one file in the
// folder its user set, as UTF-16LE without byte-order mark. A flush that fails keeps the items for the
// next one. No levels, no rotation.
//
// Three handlers live in the program globals from start-up: the rebuild log ("Rebuild.log"), the
// integrity log ("Integrity_<time stamp>.log") and the user trace ("UserTrace.log").

#include "foundation/c_VxNimClasses.h"

#include <memory>
#include <string>
#include <utility>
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
// UTF-8 as UTF-16LE bytes; a byte that starts no valid sequence becomes U+FFFD.
std::string Utf8ToUtf16LE(const std::string& text);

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

// Fills the empty ones of the three handler hooks of the program globals (a static initializer of
// this unit does it at start-up).
void InitLogHandlers();
