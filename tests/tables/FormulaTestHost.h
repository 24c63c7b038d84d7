#pragma once
// The frame of the formula, variable and sub-quantity tests: in-memory formula databases of the
// project and of the catalogue folder, building-element databases of both folders, the locale and
// the format settings pinned (German unless a test says otherwise) and the command line restored.

#include "TablesTestHost.h"

#include "dbaccess/NimDBType.h"
#include "foundation/KeyTexts.h"
#include "platform/command_line.h"
#include "platform/format_settings.h"
#include "tables/HostChoices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

// LC_ALL set while it lives; what stood before comes back.
class TScopedLocale {
public:
    explicit TScopedLocale(const char* value) {
        if (const char* old = std::getenv("LC_ALL")) FSaved = old;
        setenv("LC_ALL", value, 1);
    }
    ~TScopedLocale() {
        if (FSaved)
            setenv("LC_ALL", FSaved->c_str(), 1);
        else
            unsetenv("LC_ALL");
    }
    TScopedLocale(const TScopedLocale&) = delete;
    TScopedLocale& operator=(const TScopedLocale&) = delete;

private:
    std::optional<std::string> FSaved;
};

class FormulaTest : public TablesTest {
protected:
    const char AnsatzLetter = CoNimDBType::Create(dfAnsatz)->GetKey();
    const char TolvyLetter = CoNimDBType::Create(dfTolvy)->GetKey();
    TFakeStdDbPtr AnsatzDb{new TFakeStdDb(AnsatzLetter, 4149)};
    TFakeStdDbPtr KatAnsatzDb{new TFakeStdDb(AnsatzLetter, 4149)};
    TFakeStdDbPtr TolvyDb{new TFakeStdDb(TolvyLetter, kDbRecLenTolvy)};
    TFakeStdDbPtr KatTolvyDb{new TFakeStdDb(TolvyLetter, kDbRecLenTolvy)};
    std::optional<TScopedLocale> Locale;
    TFormatSettings SavedFormat = FormatSettings();

    void SetUp() override {
        TablesTest::SetUp();
        Locale.emplace("de_DE.UTF-8");
        FormatSettings() = GermanFormatSettings();
        gDbAnsatz = AnsatzDb->Interface();
        gDbKatAnsatz = KatAnsatzDb->Interface();
        gDbTolvy = TolvyDb->Interface();
        gDbKatTolvy = KatTolvyDb->Interface();
    }
    void TearDown() override {
        gDbAnsatz.reset();
        gDbKatAnsatz.reset();
        gDbTolvy.reset();
        gDbKatTolvy.reset();
        ResetCommandLine();
        Locale.reset();
        FormatSettings() = SavedFormat;
        TablesTest::TearDown();
    }
};

inline std::string Id11(int32_t id) { return IntToKey(11, id); }
