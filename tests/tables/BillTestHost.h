#pragma once
// The frame of the bill-of-quantities table tests: an in-memory LV database as gDbLV beside the
// catalogue frame, a project folder of its own while a project is active, and delete routines
// that tests stand in to see what a cascade asks of tables they do not look at.

#include "CatalogueTestHost.h"

#include "tables/ActiveProject.h"
#include "tables/DeleteRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Stands in for delete routines while it lives: each call is noted as "<routine> <index> <key>"
// (with the text kinds when they are set) and answered with Answer; the routines registered
// before come back afterwards.
class TRoutineProbe {
public:
    explicit TRoutineProbe(std::vector<TDeleteRoutineId> ids) {
        for (TDeleteRoutineId id : ids)
            FPrevious[id] = RegisterDeleteRoutine(id, [this, id](char index, const std::string& key, const TDeleteArgs& args) {
                std::string call = std::string(DeleteRoutineName(id)) + " " + index + " " + Shown(key);
                if (args.Kind1 != ' ' || args.Kind2 != ' ') call += std::string(" kinds ") + args.Kind1 + args.Kind2;
                Calls.push_back(call);
                return Answer;
            });
    }
    ~TRoutineProbe() {
        for (auto& [id, routine] : FPrevious) RegisterDeleteRoutine(id, std::move(routine));
    }
    TRoutineProbe(const TRoutineProbe&) = delete;
    TRoutineProbe& operator=(const TRoutineProbe&) = delete;

    std::vector<std::string> Calls;
    bool Answer = true;

private:
    std::map<TDeleteRoutineId, TDeleteRoutine> FPrevious;
};

class BillTest : public CatalogueTest {
protected:
    const char LvLetter = CoNimDBType::Create(dfLV)->GetKey();
    TFakeStdDbPtr LvDb{new TFakeStdDb(LvLetter, 1916)};
    std::string ProjectFolder;  // the active project's folder
    TActiveProjectFolderHook OldFolderHook;

    void SetUp() override {
        CatalogueTest::SetUp();
        gDbLV = LvDb->Interface();
        std::string pattern = (std::filesystem::temp_directory_path() / "nim-bill-project-XXXXXX").string();
        ProjectFolder = std::string(mkdtemp(pattern.data())) + "/";
        OldFolderHook = SetActiveProjectFolderHook([this] { return Project ? ProjectFolder : std::string(); });
    }
    void TearDown() override {
        SetActiveProjectFolderHook(std::move(OldFolderHook));
        std::error_code ec;
        std::filesystem::remove_all(ProjectFolder, ec);
        gDbLV.reset();
        CatalogueTest::TearDown();
    }
};
