// What the check, conversion and currency conversion tell around them: the per-record version
// test with its log line and the variable-name conversion mode, and the provider's DataConverted.

#include "StdDbHost.h"

#include "dbaccess/IStdDBProvider.h"
#include "dbaccess/RawRecordWalk.h"
#include "dbaccess/c_StdDBProvider.h"
#include "dbkernel/DbKernel.h"
#include "foundation/KeyTexts.h"
#include "foundation/YGlobals.h"
#include "platform/command_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace stddbtest;

namespace {

// The version's place in a record with the full 48-byte header (the info row's t_DbInfo.Version).
constexpr size_t kVersionOffset = 48;

class ConversionFlags : public ::testing::Test {
protected:
    void SetUp() override {
        InitStdDBProvider();
        provider = GetAppContext();
        ASSERT_NE(provider, nullptr);
    }
    void TearDown() override {
        DK_SetDbVersionNumber(0);
        ResetCommandLine();
        if (provider) provider->YDataBases().clear();
        provider.reset();
        FinalizeStdDBProvider();
    }
    // Two rows of the test table in a database of data version `version`; new files are made with
    // the current version afterwards.
    void Fill(int version) {
        DK_SetDbVersionNumber(version);
        {
            OpenTestDb open(host);
            ASSERT_TRUE(open.db->DbOpen(nullptr));
            for (int32_t id : {7, 8}) {
                t_TestRecord r;
                open.Table().InitRec(&r);
                r.Gruppe = id;
                open.Table().UpDateRec(&r, '1', IntToKey(11, id));
                ASSERT_EQ(open.Table().GetLastError(), 0);
            }
        }
        DK_SetDbVersionNumber(kCurrentDbVersion);
    }

    StdDbHost host;
    std::shared_ptr<IStdDBProvider> provider;
};

TEST_F(ConversionFlags, TheRecordVersionTestLogsBothVersionsAndFailsInTheVariableNameMode) {
    Fill(kCurrentDbVersion);
    OpenTestDb open(host);
    ASSERT_TRUE(open.db->DbOpen(nullptr));
    void* stored = nullptr;
    int size = 0;
    ASSERT_EQ(open.db->GetFirstRecord(open.Handle(), stored, size), 0);
    ASSERT_EQ(static_cast<const char*>(stored)[4], kInfoTableLetter);
    std::vector<uint8_t> record(static_cast<const uint8_t*>(stored), static_cast<const uint8_t*>(stored) + size);
    FreeWalkRecord(stored);

    struct Case {
        int32_t version;
        std::vector<std::string> commandLine;
        bool current;
    };
    const Case cases[] = {
        {kCurrentDbVersion - 1, {"prog"}, false},
        {kCurrentDbVersion, {"prog"}, true},
        {kCurrentDbVersion + 1, {"prog"}, true},
        {kCurrentDbVersion, {"prog", "PROZENT"}, false},
        {kCurrentDbVersion + 1, {"prog", "PROZENT"}, false},
        {kCurrentDbVersion, {"prog", "prozent"}, true},        // exactly "PROZENT"
        {kCurrentDbVersion, {"prog", "x", "PROZENT"}, true},  // only as the first parameter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.version) + " " + c.commandLine.back());
        SetCommandLine(c.commandLine);
        std::memcpy(record.data() + kVersionOffset, &c.version, sizeof c.version);
        TStrings log;
        open.db->SetLog(&log);
        EXPECT_EQ(open.db->fIO_VRecCheck(record.data()), c.current);
        open.db->SetLog(nullptr);
        EXPECT_EQ(log, TStrings{"Version alt: " + std::to_string(c.version) + " Version neu: 812"});
    }
}

TEST_F(ConversionFlags, ConversionsTellTheProviderThatDataWasConverted) {
    struct Case {
        const char* what;
        int fileVersion;
        std::function<int(TStdDb&)> run;
        bool converted;
    };
    const Case cases[] = {
        {"check of an older file", 808, [](TStdDb& db) { return db.CheckDB(); }, true},
        {"check of a current file", kCurrentDbVersion, [](TStdDb& db) { return db.CheckDB(); }, false},
        {"currency check", kCurrentDbVersion, [](TStdDb& db) { return db.WaeCheckDB(); }, true},
        {"currency conversion without lock", kCurrentDbVersion,
         [](TStdDb& db) {
             int handle = db.GetDbHandle();
             return db.iIO_DbWaeConvert(handle, db.GetDbTyp(), nullptr, nullptr, true, 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(host.File("LV.YL0"));
        std::filesystem::remove(host.File("LV.YL1"));
        Fill(c.fileVersion);
        provider->SetDataConverted(false);
        OpenTestDb open(host);
        EXPECT_EQ(c.run(*open.db), 0);
        EXPECT_EQ(provider->GetDataConverted(), c.converted);
    }
}

// A table whose currency conversion raises.
class TTbRaising : public TTbTest {
public:
    using TTbTest::TTbTest;
    bool Convert(int marker) override {
        if (marker == kCurrencyConversionMarker) throw Exception("no rate");
        return true;
    }
    TStdTB* NewClass() override {
        auto* table = new TTbRaising(GetDb(), GetTbTyp(), 0, GetTbStaticRecLen());
        table->Assign(*this);
        return table;
    }
};

TEST_F(ConversionFlags, ACurrencyWalkThatRaisedStillTellsTheProvider) {
    Fill(kCurrentDbVersion);
    provider->SetDataConverted(false);
    TStdDbPtr db = host.Open();
    TStdTBPtr table(new TTbRaising(db->Interface(), kTestTableLetter, 200, kTestRecordSize));
    EXPECT_THROW(db->WaeCheckDB(), Exception);
    EXPECT_TRUE(provider->GetDataConverted());
    EXPECT_EQ(db->GetLocked(), 0) << "the database lock went with the exception";
    table.reset();
    db->DbClose(true);
}

// The caller's log list is the database's log only while the call runs: after a currency walk that
// raised, the database's next log line does not go to it (the caller may have freed it by then).
TEST_F(ConversionFlags, ACurrencyWalkThatRaisedLetsTheCallersLogGo) {
    Fill(kCurrentDbVersion);
    TStdDbPtr db = host.Open();
    TStdTBPtr table(new TTbRaising(db->Interface(), kTestTableLetter, 200, kTestRecordSize));
    TStrings log;
    EXPECT_THROW(db->WaeCheckDBEx(&log), Exception);
    const TStrings afterRun = log;
    db->AddLogLine("after the run", false);
    EXPECT_EQ(log, afterRun);
    table.reset();
    db->DbClose(true);
}

}  // namespace
