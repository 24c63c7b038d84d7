#pragma once
// How the example programs answer, alike in each:
//   --help (-h)   the usage text on stdout, status 0;
//   wrong usage   "<program>: <what is wrong>" and the usage text on stderr, status 2;
//   a failed run  "<program>: <what failed>" on stderr (a failed file call with its reason),
//                 status 1, without the usage text.
// <program> is the program's file name. An argument starting with '-' is an option, the others are
// operands; a file of such a name is given as ./-name.
//
// Header only, on the standard library, so that a tool built against the installed library
// compiles it as well.

#include <iostream>
#include <string>
#include <string_view>

inline constexpr int kStatusFailed = 1;
inline constexpr int kStatusUsage = 2;

// The program's file name, from argv[0]; `fallback` without one.
inline std::string ProgramName(int argc, char** argv, std::string_view fallback) {
    if (argc < 1 || !argv[0] || !*argv[0]) return std::string(fallback);
    std::string_view name(argv[0]);
    if (const size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    return std::string(name.empty() ? fallback : name);
}

inline bool IsOption(std::string_view argument) { return argument.size() > 1 && argument[0] == '-'; }

// The fault of an argument the program does not take: `unknown option "-x"` for an option,
// `unexpected argument "x"` for an operand.
inline std::string NotTaken(std::string_view argument) {
    return std::string(IsOption(argument) ? "unknown option \"" : "unexpected argument \"")
        .append(argument)
        .append("\"");
}

inline int UsageError(const std::string& program, std::string_view fault, std::string_view usage) {
    std::cerr << program << ": " << fault << "\n" << usage;
    return kStatusUsage;
}

inline int Failed(const std::string& program, std::string_view what) {
    std::cerr << program << ": " << what << "\n";
    return kStatusFailed;
}
