/*
 * Checks which machine, user and vendor folder names the configuration derives from its
 * surroundings, and what the file access check grants. The session kind is steered through
 * environment variables held by scoped objects, which also reset the cached identity, so that each
 * question is answered from the variables as they are then. The remaining tests use the edition,
 * the command line and real files below the fixture's root.
 */
#include "config_test_support.h"

#include "config/FileAccess.h"
#include "config/MachineIdentity.h"
#include "platform/account.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace configtest;

namespace {

// Sets or, with a null value, removes a variable for one scope. The identity is reset after the
// change and again after the restoring, so neither this scope nor the next test sees a name worked
// out under other variables.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : FName(name) {
        // The old value is copied before setenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv(name)) FOld = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
        ResetMachineIdentity();
    }
    ~ScopedEnv() {
        if (FOld)
            setenv(FName, FOld->c_str(), 1);
        else
            unsetenv(FName);
        ResetMachineIdentity();
    }

private:
    // Kept as a pointer, so the name must outlive the object; the tests pass literals.
    const char* FName;
    std::optional<std::string> FOld;
};

class Identity : public ConfigEnvironment {};

}  // namespace

TEST_F(Identity, RemoteSessionSharesOneMachineFolderPerUser) {
    ScopedEnv remote("NIM_REMOTE_SESSION", "1");
    EXPECT_TRUE(IsRemoteSessionAtStart());
    EXPECT_EQ(GetCurrentMachine(), "##" + CurrentAccountName());
    EXPECT_EQ(GetCurrentOSUser(), CurrentAccountName());
}

TEST_F(Identity, LocalSessionKeepsTheWholeHostName) {
    ScopedEnv remote("NIM_REMOTE_SESSION", "0");
    char host[256] = {};
    // One byte less than the buffer leaves its last zero in place, as gethostname need not
    // terminate a name it cuts off.
    gethostname(host, sizeof host - 1);
    EXPECT_FALSE(IsRemoteSessionAtStart());
    EXPECT_EQ(GetCurrentMachine(), host);  // whatever its length
}

TEST_F(Identity, SshVariablesMarkARemoteSession) {
    // With the forcing variable absent, the session variables decide.
    ScopedEnv forced("NIM_REMOTE_SESSION", nullptr);
    ScopedEnv a("SSH_CONNECTION", nullptr), b("SSH_CLIENT", nullptr), c("SSH_TTY", nullptr), d("XRDP_SESSION", nullptr);
    EXPECT_FALSE(IsRemoteSession());
    // A second object for the same variable is fine: it is destroyed first and removes the
    // variable again, then the earlier one restores the value from before the test.
    ScopedEnv ssh("SSH_CONNECTION", "10.0.0.1 50000 10.0.0.2 22");
    EXPECT_TRUE(IsRemoteSession());
}

TEST_F(Identity, VendorFolderComesFromTheEditionOrTheDefault) {
    EXPECT_EQ(GetVendorFolderName(), "Brenmark/");
    EXPECT_EQ(GetUserAppDataPath(), Root + "/appdata/Brenmark/");
    EXPECT_TRUE(std::filesystem::is_directory(Root + "/appdata/Brenmark"));
    // A backslash in the vendor name separates folders, so "Acme\Nim" becomes two levels, and the
    // closing delimiter is added.
    EditionInfo->Vendor = "Acme\\Nim";
    EXPECT_EQ(GetVendorFolderName(), "Acme/Nim/");
}

TEST_F(Identity, MachineFolderIsNamedAfterTheIdentity) {
    ScopedEnv remote("NIM_REMOTE_SESSION", "1");
    UseCommandLinePath(SystemPath);
    EXPECT_EQ(SystemInfo()->MachineConfig()->GetMachineConfigDirectory(),
              SystemPath + "MACHINE/##" + CurrentAccountName() + "/");
    SystemInfo()->MachineConfig()->Save(dkMachine);
    EXPECT_TRUE(std::filesystem::exists(SystemPath + "MACHINE/##" + CurrentAccountName() + "/Y_Machine.ini"));
}

TEST_F(Identity, FileAccessFollowsTheKernelsPermissionCheck) {
    const std::string file = Root + "/plain.txt";
    WriteFile(file, "x");
    chmod(file.c_str(), 0644);
    // 77 is a start value that no check would grant, so it shows that a failed check leaves the
    // variable untouched. GetGrantedFileAccess instead returns the wanted mask for a missing file.
    uint32_t granted = 77;
    EXPECT_FALSE(CheckFileAccess(Root + "/missing", FILE_GENERIC_READ, granted));
    EXPECT_EQ(granted, 77u);
    EXPECT_EQ(GetGrantedFileAccess(Root + "/missing", FILE_GENERIC_READ_WRITE), FILE_GENERIC_READ_WRITE);

    struct Case {
        uint32_t Desired;
        uint32_t Granted;
    };
    // No execute bit: even root is refused execution, so the request as a whole is refused.
    const Case cases[] = {
        {FILE_GENERIC_READ, FILE_GENERIC_READ},
        {FILE_GENERIC_READ_WRITE, FILE_GENERIC_READ_WRITE},
        {FILE_GENERIC_EXECUTE, 0},
        {FILE_GENERIC_READ | FILE_GENERIC_EXECUTE, 0},
    };
    for (const Case& c : cases) {
        // True means that the check could be made, not that access was given: a refusal is true
        // with 0 granted.
        EXPECT_TRUE(CheckFileAccess(file, c.Desired, granted));
        EXPECT_EQ(granted, c.Granted) << std::hex << c.Desired;
    }
    // The file is plain.txt, so this passes only if the name is found regardless of case.
    EXPECT_EQ(GetGrantedFileAccess(Root + "/PLAIN.TXT", FILE_GENERIC_READ), FILE_GENERIC_READ);
}
