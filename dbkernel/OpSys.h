#pragma once
// The kernel's thin layer over the operating system's files: create, open with sharing flags,
// counted reads and writes at 32-bit positions, cutting, byte-range locks, moving and deleting,
// one setting of the kernel's INI file, and small memory helpers of the key-file engines.
//
// Result conventions, per routine: 0/-1 (0 success, -1 failure), 0/error (0 success, else the
// Windows error code) and count/-1. No routine raises.

#include "foundation/OsHelpers.h"

#include <cstdint>
#include <functional>
#include <string>

// A file handle of this layer: an open descriptor, never 0, 1 or 2 (callers use 0 and -1 as
// markers for "not opened yet" and "none").
using TOSHandle = int;
inline constexpr TOSHandle kNoFileHandle = -1;

// Open flags of OsOpenFile. Bit $01 or $02: read and write access, else read only. $10: no
// sharing; else $20: others may read; else others may read and write.
inline constexpr int kOpenWriteBit = 0x01;
inline constexpr int kOpenReadWriteBit = 0x02;
inline constexpr int kOpenShareNone = 0x10;
inline constexpr int kOpenShareRead = 0x20;
// The flag values the kernel passes.
inline constexpr int kOpenExclusiveWrite = 0x22;  // read and write, others may only read
inline constexpr int kOpenSharedRead = 0x40;      // read only, others may read and write
inline constexpr int kOpenSharedWriteOnly = 0x41; // read and write, others may read and write
inline constexpr int kOpenSharedWrite = 0x42;     // read and write, others may read and write

// Origins of OsSeek; any other value counts from the end.
inline constexpr int kSeekFromStart = 0;
inline constexpr int kSeekFromCurrent = 1;
inline constexpr int kSeekFromEnd = 2;

// The kernel's INI file; a name without folder lies in the Windows folder.
inline constexpr const char* kKernelIniFile = "NIM_JEX.INI";

int OsCreateFile(const std::string& Name, TOSHandle& Handle, int& Error);            // 0/-1
int OsOpenFile(const std::string& Name, TOSHandle& Handle, int& Error, int Flags);   // 0/-1
int OsDeleteFile(const std::string& Name);                                            // 0/-1
int OsFlushFile(TOSHandle Handle);                                                    // 0/error
int OsCloseFile(TOSHandle Handle);                                                    // 0/error
int OsSeek(TOSHandle Handle, int32_t Distance, int Origin);                           // position/-1
int OsRead(TOSHandle Handle, void* Buffer, int Count);                                // count/-1
// Count <= 0 sets the end of the file at the current position (0/-1).
int OsWrite(TOSHandle Handle, const void* Buffer, int Count);                         // count/-1
int OsLockFile(TOSHandle Handle, int32_t Offset, int32_t Length);                     // 0/error
int OsUnlockFile(TOSHandle Handle, int32_t Offset, int32_t Length);                   // 0/error
int OsLockFileStart(TOSHandle Handle, int32_t Length);                                // 0/error
int OsUnlockFileStart(TOSHandle Handle, int32_t Length);                              // 0/error
// Fails (ERROR_ALREADY_EXISTS) rather than replace an existing NewName, and with
// ERROR_SHARING_VIOLATION while another handle has OldName open.
int OsMoveFile(const std::string& OldName, const std::string& NewName);               // 0/error

// Value := at most MaxLen - 1 characters of the setting (or of Default); returns its length.
int OsGetProfileString(const std::string& Section, const std::string& Key, const std::string& Default,
                       std::string& Value, int MaxLen, const std::string& IniFile);
// Dir := "CWD" of section "DEFAULTINFO" of the kernel's INI file ("ERROR" when missing), with a
// trailing path delimiter when not empty.
void OsGetWorkingDir(std::string& Dir);

uint32_t OsGetTickCount();  // milliseconds of a monotonic clock
// Path with its trailing delimiter, Name without extension, Ext with its dot; -1 for an empty
// FileName (outputs untouched), else 0.
int OsSplitFileName(const std::string& FileName, std::string& Path, std::string& Name, std::string& Ext);
// Number * Numerator / Denominator rounded to nearest; -1 for a zero Denominator.
int OsMulDiv(uint16_t Number, uint16_t Numerator, uint16_t Denominator);
void OsMove(void* Dest, uint16_t Count, const void* Source);  // overlap-safe
// Compares Len bytes as unsigned values: 1, -1 or 0.
int OsCompareBytes(const void* A, const void* B, uint16_t Len);

// A task-modal message box of the kernel, through a replaceable handler (the host shows it; the
// default writes "Caption: Text" to stderr and answers IDOK). Returns the box's answer.
inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbTaskModal = 0x2000;
inline constexpr int kIdOk = 1;
using KernelMessageBoxHandler = std::function<int(const std::string& text, const std::string& caption, unsigned flags)>;
KernelMessageBoxHandler SetKernelMessageBoxHandler(KernelMessageBoxHandler handler);
int KernelMessageBox(const std::string& Text, const std::string& Caption, unsigned Flags);
