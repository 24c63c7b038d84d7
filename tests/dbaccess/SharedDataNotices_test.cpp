// What the shared data of database files tells around it: the provider hears of every entry the
// list frees, the diagnostics dump DbDatas.TXT follows the entries, and a foreign change of a
// table marks the table's reference values as changed.

#include "StdDbHost.h"

#include "dbaccess/ControlFile.h"
#include "dbaccess/c_StdDBProvider.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/YGlobals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace stddbtest;

namespace {

// The real provider, recording the shared data it is told of.
class TRecordingProvider : public TStdDBProvider {
public:
    void NotifyDatabase(IInterface* data) override {
        Notified.push_back(data);
        TStdDBProvider::NotifyDatabase(data);
    }
    std::vector<IInterface*> Notified;
};

std::shared_ptr<TRecordingProvider>& Recording() {
    static std::shared_ptr<TRecordingProvider> provider;
    return provider;
}

IInterface* AsNotified(TStdDbData* data) { return static_cast<IStdDBData*>(data); }

class SharedDataNotices : public ::testing::Test {
protected:
    void SetUp() override {
        Recording() = std::make_shared<TRecordingProvider>();
        savedGetter = std::exchange(StdDBProviderGetter,
                                    +[]() -> std::shared_ptr<IStdDBProvider> { return Recording(); });
    }
    void TearDown() override {
        Recording()->YDataBases().clear();
        StdDBProviderGetter = savedGetter;
        Recording().reset();
    }
    TRecordingProvider& Provider() { return *Recording(); }

    StdDbHost host;
    TStdDBProviderGetter savedGetter = nullptr;
};

TEST_F(SharedDataNotices, TheProviderHearsOfEveryEntryTheListFrees) {
    TStdDbDatas& datas = GetStdDbDatas();
    ASSERT_EQ(datas.Count(), 0u);
    const std::string name = host.File("LV.YL");

    // An entry in use stays and is not reported; at count 0 it goes and is.
    TStdDbData* used = datas.QueryDBdata(name);
    IInterface* const usedNotice = AsNotified(used);
    TStdDbData* handle = used;
    datas.FreeDBdata(handle);
    EXPECT_EQ(handle, used);
    EXPECT_TRUE(Provider().Notified.empty());
    used->Release();
    datas.FreeDBdata(handle);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(Provider().Notified, std::vector<IInterface*>{usedNotice});
    EXPECT_EQ(datas.Count(), 0u);

    // ReleaseEmpty reports the entries it drops: those without users, handle and lock id.
    Provider().Notified.clear();
    TStdDbData* locked = datas.GetDBdata(name + "2");
    locked->SetuDbLockID(1);
    TStdDbData* empty = datas.GetDBdata(name + "1");
    IInterface* const emptyNotice = AsNotified(empty);
    datas.ReleaseEmpty();
    EXPECT_EQ(Provider().Notified, std::vector<IInterface*>{emptyNotice});
    EXPECT_FALSE(datas.Contains(empty));
    EXPECT_TRUE(datas.Contains(locked));
    locked->SetuDbLockID(kNoLockId);
    datas.ReleaseEmpty();
    EXPECT_EQ(datas.Count(), 0u);

    // Closing a database frees its entry through the list: the provider hears of it.
    Provider().Notified.clear();
    {
        OpenTestDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        auto* data = dynamic_cast<TStdDbData*>(open.db->GetDbData().get());
        ASSERT_NE(data, nullptr);
        IInterface* const dataNotice = AsNotified(data);
        open.db->DbClose(false);
        EXPECT_EQ(Provider().Notified, std::vector<IInterface*>{dataNotice});
    }
}

// The object folder of the dump.
class ObjectFolder : public ISystemInfoServices {
public:
    explicit ObjectFolder(std::string folder) : Folder(std::move(folder)) {}
    std::string CurrentUserName() override { return "Tester"; }
    bool TraceApplication() override { return false; }
    std::string MachineFolder(TMachineFolder folder) override {
        return folder == TMachineFolder::Objekt ? Folder : std::string();
    }
    std::string Folder;
};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(SharedDataNotices, TheDumpFollowsTheEntriesOnlyWithTheDiagnosticsSwitch) {
    const std::string objekt = host.File("objekt/");
    std::filesystem::create_directories(objekt);
    const std::string dump = objekt + kDbDatasDumpFile;
    auto saved = SetSystemInfoServices(std::make_shared<ObjectFolder>(objekt));
    const bool savedSwitch = gDbDiagnostics;

    for (const bool diagnostics : {false, true}) {
        SCOPED_TRACE(diagnostics);
        gDbDiagnostics = diagnostics;
        std::filesystem::remove(dump);
        OpenTestDb open(host);
        ASSERT_TRUE(open.db->DbOpen(nullptr));
        const std::string key = open.db->GetDbData()->GetDBFile();
        const std::string handle = std::to_string(open.Handle());
        const std::string lockId = std::to_string(open.db->GetDbData()->GetuDbLockID());
        auto line = [&](int lockCount) {
            return key + "\tHandle:" + handle + "\tLockID: " + lockId + "\tLockCount: " + std::to_string(lockCount) +
                   "\tRefCount: 1\r\n";
        };
        if (!diagnostics) {
            EXPECT_FALSE(std::filesystem::exists(dump));
            continue;
        }
        EXPECT_EQ(ReadAll(dump), line(0));
        ASSERT_EQ(open.db->LockDb(false), 0);
        EXPECT_EQ(ReadAll(dump), line(1));
        ASSERT_EQ(open.db->UnLockDb(), 0);
        EXPECT_EQ(ReadAll(dump), line(0));
        open.db->DbClose(false);
        EXPECT_EQ(ReadAll(dump), "") << "the entry went";
    }
    gDbDiagnostics = savedSwitch;
    SetSystemInfoServices(saved);
}

TEST_F(SharedDataNotices, AForeignChangeOfATableMarksItsReferenceValuesChanged) {
    // The provider consults the counters once its first bracket has ended, as after a host's start-up.
    Provider().BeginUpdate();
    Provider().EndUpdate();
    OpenTestDb open(host);
    ASSERT_TRUE(open.db->DbOpen(open.test.get()));
    auto data = open.db->GetDbData();
    ASSERT_NE(data, nullptr);
    open.Table().SetRefValueChanged(false);
    EXPECT_FALSE(data->IsTableChanged(open.test.get()));
    EXPECT_FALSE(open.Table().GetRefValueChanged()) << "no change, no mark";

    // Another process raises the table's counter in the control file.
    {
        std::fstream control(host.File(kControlFileName), std::ios::binary | std::ios::in | std::ios::out);
        const std::streamoff at = (kTestDbLetter - 'A') * 104 + (kTestTableLetter - 'A') * 4;
        int32_t counter = 0;
        control.seekg(at);
        control.read(reinterpret_cast<char*>(&counter), 4);
        ++counter;
        control.seekp(at);
        control.write(reinterpret_cast<const char*>(&counter), 4);
    }
    EXPECT_TRUE(data->IsTableChanged(open.test.get()));
    EXPECT_TRUE(open.Table().GetRefValueChanged());
}

}  // namespace
