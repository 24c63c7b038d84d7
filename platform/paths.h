#pragma once
// File-name helpers with "/" as path delimiter, and the one routine that finds an existing file
// or folder by a name the system built, ignoring letter case within each folder.

#include <string>
#include <string_view>

inline constexpr char PathDelim = '/';

std::string IncludeTrailingPathDelimiter(std::string_view path);
std::string ExcludeTrailingPathDelimiter(std::string_view path);
// "a/b/c.txt" -> "a/b/"; "c.txt" -> "".
std::string ExtractFilePath(std::string_view path);
// "a/b/c.txt" -> "a/b"; "/c" -> "/".
std::string ExtractFileDir(std::string_view path);
std::string ExtractFileName(std::string_view path);
// ".txt" of "a/b/c.txt"; "" when the name has no point.
std::string ExtractFileExt(std::string_view path);
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// A name written with Windows separators ("\brenmark\nimbra\nim.ini") with "/" instead.
std::string ToUnixPath(std::string_view path);

bool FileExists(const std::string& path);       // a file, not a folder
bool DirectoryExists(const std::string& path);  // a folder

// The existing path that matches `path` when letter case is ignored, one component at a time;
// an exact match wins over a case-folded one. Empty when no such file or folder exists.
std::string FindExistingPath(const std::string& path);
// FindExistingPath, or `path` itself when nothing matches (a new file takes the name as written).
std::string ResolvePath(const std::string& path);
