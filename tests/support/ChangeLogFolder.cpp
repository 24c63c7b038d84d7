// Test executables that open databases keep the node caches' change logs in a folder of their own,
// made before main and removed, with whatever logs are left in it, when the process that made it
// ends: the tests neither leave logs behind nor sweep the machine's shared-memory folder.

#include "dbkernel/ChangeLog.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct TestChangeLogFolder {
    std::string Path;
    pid_t Maker = getpid();
    TestChangeLogFolder() {
        for (const char* base : {kChangeLogFolder, "/tmp"}) {
            std::string pattern = std::string(base) + "/nim-test-logs-XXXXXX";
            if (mkdtemp(pattern.data())) {
                Path = pattern;
                SetChangeLogFolder(Path);
                return;
            }
        }
    }
    ~TestChangeLogFolder() {
        if (Path.empty() || getpid() != Maker) return;  // forked children leave it to their parent
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
};

const TestChangeLogFolder gFolder;

}  // namespace
