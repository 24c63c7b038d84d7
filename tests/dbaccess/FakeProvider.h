#pragma once
// A database provider for access-layer tests: in-memory databases per folder and letter, made on
// first request and counted as the real provider counts them, and tables of the test class. A
// table letter kUnreachableLetter gives a table whose weak handle never connects. Installed as the
// process's provider for the life of a TFakeProviderInstalled.

#include "FakeStdDb.h"
#include "TestTable.h"

#include "dbaccess/IStdDBProvider.h"
#include "foundation/YGlobals.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

inline constexpr char kUnreachableLetter = 'U';  // a table whose connector never connects

// A table whose weak handle is never connected, as one that is gone by the time it is asked.
class TUnreachableTable : public TTbTest {
public:
    using TTbTest::TTbTest;
    std::shared_ptr<IStdTBConnector> GetConnector() override { return CoStdTBConnectorCreate(nullptr); }
};

// Databases per folder and letter, made from nothing; tables of the test class only.
class TFakeProvider : public IStdDBProvider {
public:
    struct Entry {
        std::string Path;
        char Letter;
        TFakeStdDb* Db;
        std::shared_ptr<IStdDBConnector> Alive;
    };
    std::vector<Entry> Entries;
    std::vector<TStdTB*> Unreachable;  // tables handed out that no one can free through a handle
    int FindDataBaseCalls = 0, FindTableCalls = 0;

    ~TFakeProvider() override {
        for (TStdTB* t : Unreachable) t->Release();
    }
    TFakeStdDb* Listed(const std::string& path, char letter) {
        for (auto& e : Entries)
            if (e.Alive->IsConnected() && e.Path == path && e.Letter == letter) return e.Db;
        return nullptr;
    }
    IStdDB* FindDataBase(const std::string& path, char dbLetter, IInterface*) override {
        ++FindDataBaseCalls;
        if (TFakeStdDb* db = Listed(path, dbLetter)) {
            db->SetReferenceCount(db->GetReferenceCount() + 1);
            return db;
        }
        auto* db = new TFakeStdDb(dbLetter, 200);
        Entries.push_back({path, dbLetter, db, db->GetConnector()});
        return db;
    }
    TStdTB* FindTable(IInterface* object, char tableLetter, bool& isNew) override {
        ++FindTableCalls;
        isNew = false;
        auto* db = dynamic_cast<TFakeStdDb*>(object);
        if (!db) return nullptr;
        if (TStdTB* t = db->GetTable(tableLetter)) return t;
        if (tableLetter == kUnreachableLetter) {
            isNew = true;
            return Unreachable.emplace_back(new TUnreachableTable(nullptr, tableLetter, 200, kTestRecordSize));
        }
        if (tableLetter != kTestTableLetter) return nullptr;
        isNew = true;
        return new TTbTest(db->Interface(), tableLetter, 200, kTestRecordSize);
    }
    // The test table for records of the test record class.
    TStdTB* FindTableByRecord(IInterface* db, const std::shared_ptr<IInterface>& record, bool& isNew) override {
        if (!std::dynamic_pointer_cast<TTestRecordObject>(record)) return nullptr;
        return FindTable(db, kTestTableLetter, isNew);
    }

    // --- Not used by the wrapper ---
    [[noreturn]] static void NotServed() { throw Exception("fake provider: not served"); }
    void BeginUpdate() override { NotServed(); }
    void EndUpdate() override { NotServed(); }
    bool GetChangeAdrId() override { NotServed(); }
    void SetChangeAdrId(bool) override { NotServed(); }
    bool GetDoCompWhileRebuild() override { NotServed(); }
    bool GetDataConverted() override { NotServed(); }
    bool GetDoTableStampList() override { NotServed(); }
    bool GetDoUserLockList() override { NotServed(); }
    bool GetRunTextKonv() override { NotServed(); }
    bool GetVarLengthConverted() override { NotServed(); }
    void SetDoCompWhileRebuild(bool) override { NotServed(); }
    void SetDataConverted(bool) override { NotServed(); }
    void SetRunTextKonv(bool) override { NotServed(); }
    void SetVarLengthConverted(bool) override { NotServed(); }
    bool GetProjektLockedStringWithRetry() override { NotServed(); }
    void SetProjektLockedStringWithRetry(bool) override { NotServed(); }
    TOnGetDbLockedStringEvent GetOnGetDbLockedString() override { NotServed(); }
    void SetOnGetDbLockedString(TOnGetDbLockedStringEvent) override { NotServed(); }
    TStdDbList& YDataBases() override { NotServed(); }
    bool DatabaseAlive(IInterface*) override { NotServed(); }
    IStdDB* CreateDataBase(const std::string&, IInterface*) override { NotServed(); }
    std::shared_ptr<IStdDB> FindCreateDataBase(const std::string&, char, IInterface*) override { NotServed(); }
    std::shared_ptr<IStdTB> FindCreateTable(const std::shared_ptr<IStdDB>&, char, bool&) override { NotServed(); }
    std::shared_ptr<IStdTB> FindCreateTable(IInterface*, char, bool&) override { NotServed(); }
    bool CheckRecordForTable(const std::shared_ptr<IInterface>&, const std::shared_ptr<IStdTB>&) override {
        NotServed();
    }
    std::shared_ptr<INimRecord> GetNimRecordByTable(const std::shared_ptr<IStdTB>&, void*, int) override {
        NotServed();
    }
    std::optional<std::type_index> FindTableClassByNimRecordType(const std::shared_ptr<INimRecord>&) override {
        NotServed();
    }
    void NotifyDatabase(IInterface*) override { NotServed(); }
    void CloseYDataBases(const std::string&, bool) override { NotServed(); }
};

inline std::shared_ptr<TFakeProvider>& InstalledFakeProvider() {
    static std::shared_ptr<TFakeProvider> provider;
    return provider;
}

struct TFakeProviderInstalled {
    TStdDBProviderGetter OldGetter;
    TFakeProviderInstalled() {
        InstalledFakeProvider() = std::make_shared<TFakeProvider>();
        OldGetter = std::exchange(StdDBProviderGetter,
                                  +[]() -> std::shared_ptr<IStdDBProvider> { return InstalledFakeProvider(); });
    }
    ~TFakeProviderInstalled() {
        StdDBProviderGetter = OldGetter;
        InstalledFakeProvider().reset();
    }
    TFakeProvider& Provider() { return *InstalledFakeProvider(); }
};
