#pragma once
// Adapters and proxies: a host writes record objects into tables without knowing the table
// classes. Only the bill-of-quantities record table (database 'A', table 'A') takes record objects;
// every other table gets the null modifying face, which writes nothing and says so.
//
// Ownership: a face holds its adapter; the adapter keeps its faces weakly, so neither keeps the
// other alive in a cycle. Tables are owned objects: interface references never free them, an
// owning adapter frees its table when it dies or is given another.

#include "dbaccess/INimRecord.h"
#include "dbaccess/IStdTbAdapter.h"
#include "dbaccess/IStdTbLocking.h"
#include "dbaccess/IStdTbModifying.h"
#include "dbaccess/IStdTbProxy.h"

#include <memory>
#include <string>
#include <vector>

class TStdTbAdapter : public IStdTbAdapter, public std::enable_shared_from_this<TStdTbAdapter> {
public:
    TStdTbAdapter(std::shared_ptr<IStdTB> table, bool isOwner) : FIsOwner(isOwner), FTB(std::move(table)) {}
    ~TStdTbAdapter() override;

    std::shared_ptr<IStdTB> GetTB() override { return FTB; }
    // An owned current table is freed first; the new one is not owned.
    void SetTB(const std::shared_ptr<IStdTB>& value) override;
    bool GetIsOwner() override { return FIsOwner; }
    void SetIsOwner(bool value) override { FIsOwner = value; }

    // The faces, made on first use: the same object while anyone holds it.
    std::shared_ptr<IStdTbModifying> StdTbModifying();
    std::shared_ptr<IStdTbLocking> StdTbLocking();

private:
    bool FIsOwner;
    std::shared_ptr<IStdTB> FTB;
    std::weak_ptr<IStdTbModifying> FStdTbModifying;
    std::weak_ptr<IStdTbLocking> FStdTbLocking;
};

// The faces' common part: deletes and batches go to the adapter's table.
class TStdTbModifying : public IStdTbModifying {
public:
    explicit TStdTbModifying(std::shared_ptr<IStdTbAdapter> owner) : FOwner(std::move(owner)) {}
    // The key converted to Windows-1252 and cut to 255 characters.
    bool DeleteRec(char index, const std::string& key) override;
    bool UpdateBatch(TStrings* keys, TPointerList* input) override;

protected:
    std::shared_ptr<IStdTbAdapter> FOwner;
};

// Writes nothing: updates give "", deletes and batches report failure, since nothing was done.
class TNullStdTbModifying : public TStdTbModifying {
public:
    using TStdTbModifying::TStdTbModifying;
    std::string UpdateRec(const std::shared_ptr<INimRecord>&, char, const std::string&) override { return {}; }
    bool DeleteRec(char, const std::string&) override { return false; }
    bool UpdateBatch(TStrings*, TPointerList*) override { return false; }
};

// Writes bill-of-quantities records given as their LV record view.
class TStdTbLVRecordModifying : public TStdTbModifying {
public:
    using TStdTbModifying::TStdTbModifying;
    std::string UpdateRec(const std::shared_ptr<INimRecord>& data, char index, const std::string& key) override;
};

// Locks nothing.
class TStdTbLocking : public IStdTbLocking {
public:
    explicit TStdTbLocking(std::shared_ptr<IStdTbAdapter> owner) : FOwner(std::move(owner)) {}
    int LockRec(const std::string&) override { return 0; }
    int UnLockRec(const std::string&) override { return 0; }

private:
    std::shared_ptr<IStdTbAdapter> FOwner;
};

class TStdTbProxy : public IStdTbProxy {
public:
    // The faces of the table's adapter (made and kept on first sight of the table); the proxy holds
    // the last face of each kind it handed out.
    std::shared_ptr<IStdTbModifying> ModifyingForTable(const std::shared_ptr<IStdTB>& table) override;
    std::shared_ptr<IStdTbLocking> LockingForTable(const std::shared_ptr<IStdTB>& table) override;
    int AdapterCount() const { return static_cast<int>(FStdTbAdapters.size()); }

private:
    TStdTbAdapter& AdapterOf(const std::shared_ptr<IStdTB>& table);

    std::shared_ptr<IStdTbModifying> FStdTbModifying;
    std::shared_ptr<IStdTbLocking> FStdTbLocking;
    std::vector<std::shared_ptr<TStdTbAdapter>> FStdTbAdapters;
};

// The adapter's faces; null for another implementation of the adapter.
std::shared_ptr<IStdTbModifying> ModifyingOf(const std::shared_ptr<IStdTbAdapter>& adapter);
std::shared_ptr<IStdTbLocking> LockingOf(const std::shared_ptr<IStdTbAdapter>& adapter);
