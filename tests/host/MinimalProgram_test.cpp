// The smallest program of its own (examples/minimal, the one the README shows), run as a user runs
// it: the rows it writes are the rows it means, read back here through the library by every key
// field, an open that repairs the database is told, and a database it cannot open ends it with one
// message, its English beside the German.

#include "host/HostTestEnvironment.h"

#include "config/c_MachineConfig.h"
#include "config/c_SystemInfo.h"
#include "foundation/YGlobals.h"
#include "host/TemplateDatabases.h"
#include "tables/HostChoices.h"
#include "tables/boq/tb_Texte.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace {

const std::string kMinimal = std::string(NIM_BINARY_DIR) + "/examples/nimdata_minimal";

class MinimalProgram : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        UseDataEnvironment();
    }
    struct TRun {
        int Status;
        std::string Out, Err;
    };
    // The program on `data` with the system path as its SYSKONPFAD, its user's home in the test's
    // folder.
    TRun Run(const std::string& data) {
        const std::string out = Root + "/minimal.out", err = Root + "/minimal.err";
        const std::string command = "HOME='" + Root + "' '" + kMinimal + "' '" + data + "' 'SYSKONPFAD=" + SystemPath +
                                    "' > '" + out + "' 2> '" + err + "'";
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out), ReadFile(err)};
    }
};

using TTextRow = std::tuple<int32_t, char, int, int, std::string>;  // owner, kind, language, line, text

TEST_F(MinimalProgram, WritesTwoLinesAsTwoRowsUnderTheKeysOfTheirFields) {
    const TRun run = Run(Project);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, "read back: Mauerwerk\nread back: aus Kalksandstein\n");

    StartLibrary();
    CreateTemplateDatabases();
    SystemInfo()->MachineConfig()->SetObjektDirectory(Project);
    TStdTBPtr texts(TTbTexte::Create(gDbTexte));
    t_Texte t;
    texts->InitRec(&t);
    std::string filter;
    std::vector<TTextRow> rows;
    std::vector<std::string> keys;
    for (std::string key = texts->GetFirstKey(&t, '1', '1', filter, true); !key.empty();
         key = texts->GetNextKey(&t, '1', '1', filter, true)) {
        // Copies of the packed fields: a reference to one would be misaligned.
        rows.push_back(TTextRow(int32_t{t.IdBezug}, char{t.KzBezug}, int{t.IdLang}, int{t.Zeile}, t.Text.Str()));
        keys.push_back(key);
    }
    EXPECT_EQ(rows, (std::vector<TTextRow>{{1, 'K', 1, 1, "Mauerwerk"}, {1, 'K', 1, 2, "aus Kalksandstein"}}));
    // Each row stands under the key its fields give.
    for (size_t i = 0; i < keys.size(); ++i) {
        t_Texte row;
        texts->InitRec(&row);
        row.IdBezug = 1;
        row.KzBezug = 'K';
        row.IdLang = 1;
        row.Zeile = static_cast<int16_t>(i + 1);
        EXPECT_EQ(keys[i], texts->GetKey(&row, static_cast<char>('1' | kIndexWithRecord), false));
    }
}

// A database whose open rebuilds its key file from the data file: the program says so and goes on.
TEST_F(MinimalProgram, SaysWhenTheOpenRebuildsTheKeyFile) {
    ASSERT_EQ(Run(Project).Status, 0);
    std::filesystem::remove(Project + "DB_Texte.YC1");
    const TRun run = Run(Project);
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, Project + "DB_Texte.YC: the key file was missing and is rebuilt from the data file\n"
                       "read back: Mauerwerk\nread back: aus Kalksandstein\n");
    EXPECT_EQ(Run(Project).Out, "read back: Mauerwerk\nread back: aus Kalksandstein\n") << "said once";
}

TEST_F(MinimalProgram, ADatabaseItCannotOpenEndsItWithOneMessageWithItsEnglish) {
    const TRun run = Run(Root + "/missing/");
    EXPECT_EQ(run.Status, 3) << run.Err;
    const std::string german = "4307 Datendatei nicht vorhanden";
    EXPECT_NE(run.Err.find(german + " (the data file does not exist)"), std::string::npos) << run.Err;
    EXPECT_EQ(run.Err.find(german), run.Err.rfind(german)) << "shown more than once:\n" << run.Err;
    EXPECT_TRUE(run.Err.starts_with("[minimal] ")) << run.Err;
}

}  // namespace
