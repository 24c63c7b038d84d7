#pragma once
// Account ids in the 28-byte security-identifier layout that staff records and the current user
// store: revision, sub-authority count, 6-byte identifier authority (big-endian), five 32-bit
// sub-authorities (little-endian). A Linux account maps reproducibly to
// S-1-5-21-<d1>-<d2>-<d3>-<uid>: the three domain words are fixed (kAccountDomain), so the same
// uid gives the same id on every machine that shares the user database; the uid is the RID.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#pragma pack(push, 1)
struct SID {
    uint8_t Revision;                 // 1
    uint8_t SubAuthorityCount;        // 5
    uint8_t IdentifierAuthority[6];   // 0 0 0 0 0 5: the NT authority
    uint32_t IDAuthority;             // 21: a domain account
    uint32_t SubAuthority2;           // domain word 1
    uint32_t SubAuthority3;           // domain word 2
    uint32_t SubAuthority4;           // domain word 3
    uint32_t RID;                     // the account's uid
};
#pragma pack(pop)
static_assert(sizeof(SID) == 28);

// The three domain words of every derived id (chosen once; changing them changes every stored id).
inline constexpr std::array<uint32_t, 3> kAccountDomain = {0x4E494D31u, 0x4C696E75u, 0x78416363u};

// Windows: no mapping between an account name and an id was done.
inline constexpr uint32_t ERROR_NONE_MAPPED = 1332;

// The id of the account with the Linux user id `uid`.
SID SidForUid(uint32_t uid);

// Looks `accountName` up in the system's user database ("DOMAIN\name" and "name@domain" use the
// name). Windows results: 0, 122 (buffer of `sidSize` too small; `sidSize` gets the needed 28),
// 1332 (no such account), 87 (no buffer although it is large enough).
uint32_t LookupAccountSid(std::string_view accountName, void* sid, uint32_t& sidSize);

// Where the ids of Windows accounts come from. Linux has no Windows accounts, so without a
// source nothing is found; a source stands in for a directory that has them (and for tests).
class IWindowsAccounts {
public:
    virtual ~IWindowsAccounts() = default;
    // The id of the account `accountName`; false when there is none.
    virtual bool FindSid(std::string_view accountName, SID& sid) = 0;
};

// Installs the source (nullptr removes it); returns the previous one.
std::shared_ptr<IWindowsAccounts> SetWindowsAccounts(std::shared_ptr<IWindowsAccounts> accounts);

// The security identifier of the Windows account `accountName`, as staff records store it, from
// the installed source. Windows results: 0 (the 28 bytes written to `sid`), 1332 (no source or no
// such account), 122 (`sidSize` below 28), 87 (no buffer); `sid` is left as it is unless found.
uint32_t LookupWindowsAccountSid(std::string_view accountName, void* sid, uint32_t sidSize);

// The name of the account that runs the process.
std::string CurrentAccountName();

// "S-1-5-21-...".
std::string SidToString(const SID& sid);
