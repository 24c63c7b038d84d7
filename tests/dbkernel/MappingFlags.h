/*
 * Scans the process's smaps listing line by line, remembering whether the latest address range
 * held the address, and returns the flags line of that mapping, or "none".
 */
#pragma once

#include <charconv>
#include <cstdint>
#include <fstream>
#include <string>

// The VmFlags of the mapping of this process that holds `address`, as /proc/self/smaps lists them.
inline std::string MappingFlags(const void* address) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<uintptr_t>(address);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t from = 0, to = 0;
        const char* text = line.data();
        const auto dash = line.find('-');
        const auto space = line.find(' ');
        if (dash != std::string::npos && space != std::string::npos && dash < space &&
            std::from_chars(text, text + dash, from, 16).ec == std::errc() &&
            std::from_chars(text + dash + 1, text + space, to, 16).ec == std::errc()) {
            // The range is half open, so an address equal to its end belongs to the next mapping.
            inside = from <= at && at < to;
        } else if (inside && line.rfind("VmFlags:", 0) == 0) {
            // The blank added at the end lets a search such as " hg " match the last flag too.
            return line.substr(8) + " ";
        }
    }
    return "none";
}
