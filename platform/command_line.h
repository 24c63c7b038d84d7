#pragma once
// The process's command line as ParamStr/ParamCount see it. It is read from the kernel on first use;
// SetCommandLine replaces it (the main program may hand over argv, tests set their own).

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Parameter 0 is the program; 1..ParamCount() the parameters.
void SetCommandLine(std::vector<std::string> args);
void SetCommandLine(int argc, const char* const* argv);
// Back to the command line the process was started with.
void ResetCommandLine();

int ParamCount();
// "" for an index out of range.
std::string ParamStr(int index);

// A parameter that is a switch character followed by exactly `name`.
bool FindCmdLineSwitch(std::string_view name, std::string_view switchChars = "-/", bool ignoreCase = true);
