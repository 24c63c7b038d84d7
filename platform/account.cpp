/*
 * Translates account names into security identifiers and these into text. Linux names go through
 * the system's user database and SidForUid, Windows names through the source installed with
 * SetWindowsAccounts. Both lookups report Windows result codes and write to the caller's buffer
 * only on success.
 */
#include "platform/account.h"

#include "platform/win_error.h"

#include <cstring>
#include <pwd.h>
#include <unistd.h>
#include <vector>

SID SidForUid(uint32_t uid) {
    SID s{};
    s.Revision = 1;
    s.SubAuthorityCount = 5;
    s.IdentifierAuthority[5] = 5;
    s.IDAuthority = 21;
    s.SubAuthority2 = kAccountDomain[0];
    s.SubAuthority3 = kAccountDomain[1];
    s.SubAuthority4 = kAccountDomain[2];
    s.RID = uid;
    return s;
}

uint32_t LookupAccountSid(std::string_view accountName, void* sid, uint32_t& sidSize) {
    std::string name(accountName);
    // Cuts at the last backslash, then at the first @ of what remains: "DOM\anna@site" becomes
    // "anna". A name such as "DOM\" ends up empty and counts as not found.
    if (size_t slash = name.rfind('\\'); slash != std::string::npos) name.erase(0, slash + 1);
    if (size_t at = name.find('@'); at != std::string::npos) name.resize(at);
    if (name.empty()) return ERROR_NONE_MAPPED;
    long bufSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit; 16384 bytes are used then.
    std::vector<char> buf(bufSize > 0 ? static_cast<size_t>(bufSize) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    // An unknown name is no error for getpwnam_r: it returns 0 and leaves found null, so both must
    // be tested.
    if (getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &found) != 0 || !found) return ERROR_NONE_MAPPED;
    const uint32_t needed = sizeof(SID);
    // Compared before sidSize is overwritten: a caller passing 20 gets 122 and reads back 28.
    bool fits = sidSize >= needed;
    sidSize = needed;
    if (!fits) return ERROR_INSUFFICIENT_BUFFER;
    if (!sid) return ERROR_INVALID_PARAMETER;
    SID s = SidForUid(found->pw_uid);
    std::memcpy(sid, &s, sizeof s);
    return ERROR_SUCCESS;
}

namespace {
std::shared_ptr<IWindowsAccounts> gWindowsAccounts;
}

std::shared_ptr<IWindowsAccounts> SetWindowsAccounts(std::shared_ptr<IWindowsAccounts> accounts) {
    std::swap(gWindowsAccounts, accounts);
    return accounts;
}

uint32_t LookupWindowsAccountSid(std::string_view accountName, void* sid, uint32_t sidSize) {
    SID found{};
    if (accountName.empty() || !gWindowsAccounts || !gWindowsAccounts->FindSid(accountName, found))
        return ERROR_NONE_MAPPED;
    if (sidSize < sizeof found) return ERROR_INSUFFICIENT_BUFFER;
    if (!sid) return ERROR_INVALID_PARAMETER;
    std::memcpy(sid, &found, sizeof found);
    return ERROR_SUCCESS;
}

std::string CurrentAccountName() {
    long bufSize = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(bufSize > 0 ? static_cast<size_t>(bufSize) : 16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found) == 0 && found) return found->pw_name;
    return {};
}

std::string SidToString(const SID& sid) {
    uint64_t authority = 0;
    // Most significant byte first: 0 0 0 0 0 5 gives 5, and 0 0 0 0 1 0 would give 256.
    for (uint8_t b : sid.IdentifierAuthority) authority = authority << 8 | b;
    std::string s = "S-";
    s.append(std::to_string(sid.Revision)).append("-").append(std::to_string(authority));
    const uint32_t subs[5] = {sid.IDAuthority, sid.SubAuthority2, sid.SubAuthority3, sid.SubAuthority4, sid.RID};
    for (int i = 0; i < sid.SubAuthorityCount && i < 5; ++i) s.append("-").append(std::to_string(subs[i]));
    return s;
}
