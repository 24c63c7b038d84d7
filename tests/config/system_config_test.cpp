/*
 * Exercises the settings object that holds for the whole installation: the VAT pair chosen for a
 * day, the parsing of the minimum system version, the admin password's default and the project
 * counter. The fixture sets the system path, then asks for the system information and keeps a
 * pointer to its settings. The counter tests read and draw without a Load in between, because the
 * number lives in the file. The last two make flushes fail and let two processes draw from one
 * file.
 */
#include "config_test_support.h"

#include "config/c_SettingsSecrets.h"
#include "support/FileFaults.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

using namespace configtest;

namespace {

class SystemConfig : public ConfigEnvironment {
protected:
    void SetUp() override {
        ConfigEnvironment::SetUp();
        // The path has to stand before SystemInfo() is first called: that call builds the object
        // and raises when it finds no system environment.
        UseCommandLinePath(SystemPath);
        Sys = SystemInfo()->SystemConfig();
    }
    TSysConfig* Sys = nullptr;
};

}  // namespace

TEST_F(SystemConfig, VatRatesFollowTheDate) {
    struct Case {
        int32_t Today;
        double Mwst, MwstNeu;
        int32_t NeuDatum;
    };
    // A changeover day already has the new rate. 20200630 gives 19 now and 16 from 20200701; one
    // day later 16 is current and 19 follows from 20210101. After the last change both rates are
    // 19 and the date stays.
    const Case cases[] = {
        {20061231, 16, 19, 20070101}, {20070101, 19, 16, 20200701}, {20200630, 19, 16, 20200701},
        {20200701, 16, 19, 20210101}, {20201231, 16, 19, 20210101}, {20210101, 19, 19, 20210101},
        {20991231, 19, 19, 20210101},
    };
    for (const Case& c : cases) {
        Sys->SetDefaultVatRates(c.Today);
        EXPECT_EQ(Sys->Mwst, c.Mwst) << c.Today;
        EXPECT_EQ(Sys->MwstNeu, c.MwstNeu) << c.Today;
        EXPECT_EQ(Sys->MwstNeuDatum, c.NeuDatum) << c.Today;
    }
}

TEST_F(SystemConfig, SupportOptionsReadOnlyWhenSwitchedOn) {
    struct Case {
        std::string Enabled, Version;
        bool On;
        int32_t Major, Minor, Build;
    };
    // The switch is "true" in any letter case, so "yes" leaves 10.0.0 standing. A middle part that
    // is no number counts as 0, as in "6.x.7", and so does a missing build. An empty text or "a,b"
    // keeps the defaults.
    const Case cases[] = {
        {"TRUE", "6.1", true, 6, 1, 0},     {"true", "6.x.7", true, 6, 0, 7}, {"yes", "6.1", false, 10, 0, 0},
        {"True", "", true, 10, 0, 0},       {"true", "11.2.22000", true, 11, 2, 22000},
        {"true", "a,b", true, 10, 0, 0},
    };
    for (const Case& c : cases) {
        // The options are static members, so the values of one row would carry over into the next.
        TSupportOptions::Reset();
        TSysConfig::ParseSupportOptions(c.Enabled, c.Version);
        EXPECT_EQ(TSupportOptions::Enabled, c.On) << c.Enabled << " " << c.Version;
        EXPECT_EQ(TSupportOptions::MinOSMajor, c.Major) << c.Version;
        EXPECT_EQ(TSupportOptions::MinOSMinor, c.Minor) << c.Version;
        EXPECT_EQ(TSupportOptions::MinOSBuild, c.Build) << c.Version;
    }
}

TEST_F(SystemConfig, EmptyAdminPasswordFallsBackToTheInstallationDefault) {
    EXPECT_EQ(Sys->UserAdminPW, kDefaultAdminPassword);
    Sys->UserAdminPW.clear();
    Sys->Load(dkSys);  // no file: nothing read
    Sys->Save(dkSys);
    // Cleared once more, so that the default seen below is the work of this Load.
    Sys->UserAdminPW.clear();
    Sys->Load(dkSys);
    EXPECT_EQ(Sys->UserAdminPW, kDefaultAdminPassword);
}

TEST_F(SystemConfig, CounterLivesOnlyInTheFileAndSurvivesSaving) {
    EXPECT_EQ(Sys->ProjektCounter(), 0);
    Sys->SetProjektCounter(41);
    EXPECT_EQ(Sys->NextProjektCounter(), 42);
    Sys->Save(dkSys);
    EXPECT_EQ(Sys->ProjektCounter(), 42);
    const std::string text = ReadFile(SystemPath + "SYS/Y_System.ini");
    EXPECT_NE(text.find("[Numerics]\r\nProjektCounter=42\r\n"), std::string::npos) << text;
}

TEST_F(SystemConfig, TheCounterNeverStepsPastItsMaximum) {
    // One below the largest int32_t: the first draw reaches the maximum, the second raises and
    // leaves the stored number alone.
    Sys->SetProjektCounter(2147483646);
    EXPECT_EQ(Sys->NextProjektCounter(), 2147483647);
    EXPECT_THROW(Sys->NextProjektCounter(), ENimConfigError);
    EXPECT_EQ(Sys->ProjektCounter(), 2147483647);
}

// A draw whose flush failed (of the new system file, or of its folder after the rename) raises and
// hands out nothing: after a power cut the file could hold the number before it, which would be
// drawn again. The counter may stand one further on then; the draw after it hands out a number no
// draw handed out before.
TEST_F(SystemConfig, ADrawWhoseFlushFailedHandsOutNothing) {
    using file_faults::Kind;
    Sys->SetProjektCounter(41);
    file_faults::ResetCounts();
    int32_t last = Sys->NextProjektCounter();
    ASSERT_EQ(last, 42);
    // The flushes of one good draw, so that the loop can fail each of them in turn.
    const int flushes = file_faults::Count(Kind::Sync);
    ASSERT_GE(flushes, 2) << "the new file's and its folder's";
    for (int nth = 1; nth <= flushes; ++nth) {
        {
            file_faults::Scoped fault(Kind::Sync, nth);
            EXPECT_THROW(Sys->NextProjektCounter(), ENimConfigError) << "flush " << nth;
        }
        const int32_t drawn = Sys->NextProjektCounter();
        // Greater, not exactly one more: if the failed draw had already stored 43, this one hands
        // out 44.
        EXPECT_GT(drawn, last) << "flush " << nth;
        last = drawn;
    }
}

TEST_F(SystemConfig, TwoProcessesNeverDrawTheSameCounter) {
    constexpr int kDraws = 1000;
    const std::string out[2] = {Root + "/drawn0", Root + "/drawn1"};
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        // Both children inherit the same object and path, so nothing but the file system can keep
        // their numbers apart.
        children[p] = fork();
        if (children[p] == 0) {
            int status = 0;
            try {
                std::string drawn;
                for (int i = 0; i < kDraws; ++i) drawn += std::to_string(Sys->NextProjektCounter()) + "\n";
                WriteFile(out[p], drawn);
            } catch (...) {
                status = 1;
            }
            // Ends the child without the static destructors and without returning into the copied
            // test runner.
            _exit(status);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::set<int> numbers;
    for (const std::string& file : out) {
        std::istringstream in(ReadFile(file));
        for (int n; in >> n;) numbers.insert(n);
    }
    // The set drops duplicates, so 2000 entries from 1 to 2000 mean no number twice and no gap.
    EXPECT_EQ(numbers.size(), 2u * kDraws);
    EXPECT_EQ(*numbers.begin(), 1);
    EXPECT_EQ(*numbers.rbegin(), 2 * kDraws);
    EXPECT_EQ(Sys->ProjektCounter(), 2 * kDraws);
}
