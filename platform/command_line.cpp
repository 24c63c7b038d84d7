/*
 * Holds one list of command-line arguments behind a mutex and answers queries from it. The list is
 * filled from the kernel at the first query unless SetCommandLine has set it before, and
 * ResetCommandLine empties it so that the next query reads again. The public functions take the
 * lock; the helpers don't.
 */
#include "platform/command_line.h"

#include "platform/text_case.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

namespace {

std::mutex gMutex;
std::optional<std::vector<std::string>> gArgs;

std::vector<std::string> ReadProcessCommandLine() {
    std::vector<std::string> args;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < all.size()) {
        size_t end = all.find('\0', start);
        // The kernel ends arguments with a zero byte; a last one without it is still taken. Two
        // zero bytes in a row give an empty argument, which keeps its index.
        if (end == std::string::npos) end = all.size();
        args.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

// The caller must hold gMutex, also while it uses the returned reference, since SetCommandLine and
// ResetCommandLine change the same list.
const std::vector<std::string>& Args() {
    if (!gArgs) gArgs = ReadProcessCommandLine();
    return *gArgs;
}

bool EqualText(std::string_view a, std::string_view b, bool ignoreCase) {
    return ignoreCase ? SameTextAscii(a, b) : a == b;
}

}  // namespace

void SetCommandLine(std::vector<std::string> args) {
    std::lock_guard lock(gMutex);
    gArgs = std::move(args);
}

void SetCommandLine(int argc, const char* const* argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
    SetCommandLine(std::move(args));
}

void ResetCommandLine() {
    std::lock_guard lock(gMutex);
    gArgs.reset();
}

int ParamCount() {
    std::lock_guard lock(gMutex);
    const auto& a = Args();
    return a.empty() ? 0 : static_cast<int>(a.size()) - 1;
}

std::string ParamStr(int index) {
    std::lock_guard lock(gMutex);
    const auto& a = Args();
    return index >= 0 && static_cast<size_t>(index) < a.size() ? a[index] : std::string();
}

bool FindCmdLineSwitch(std::string_view name, std::string_view switchChars, bool ignoreCase) {
    // Takes no lock itself, because ParamCount and ParamStr lock the non-recursive mutex. Should
    // the list shrink in between, ParamStr gives "", which the loop skips.
    int n = ParamCount();
    for (int i = 1; i <= n; ++i) {
        std::string p = ParamStr(i);
        if (p.empty() || switchChars.find(p[0]) == std::string_view::npos) continue;
        if (EqualText(std::string_view(p).substr(1), name, ignoreCase)) return true;
    }
    return false;
}
