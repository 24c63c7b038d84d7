#pragma once
// Which access the process's user holds on a file or folder, in Windows access masks, answered by
// the kernel's own permission check (faccessat with the effective ids).

#include <cstdint>
#include <string>

inline constexpr uint32_t FILE_GENERIC_READ = 0x120089;
inline constexpr uint32_t FILE_GENERIC_WRITE = 0x120116;
inline constexpr uint32_t FILE_GENERIC_READ_WRITE = 0x12019F;
inline constexpr uint32_t FILE_GENERIC_EXECUTE = 0x1200A0;
inline constexpr uint32_t FILE_ALL_ACCESS = 0x1F01FF;

// Always True: the check is always available here.
bool IsWindowsNT();
// False for a path that does not exist (granted unchanged). Else True, and granted is the desired
// access when every read, write and execute right it asks for is held, 0 otherwise.
bool CheckFileAccess(const std::string& path, uint32_t desired, uint32_t& granted);
// The granted access, or `defaultAccess` itself when the check cannot tell.
uint32_t GetGrantedFileAccess(const std::string& path, uint32_t defaultAccess);
