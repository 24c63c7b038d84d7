#pragma once
// Puts the process under a German or Turkish C library locale for one test, as the server's Qt
// application does from the environment. A locale the system lacks is compiled once per test
// process into a private temporary folder (localedef, LOCPATH); without localedef the test skips.

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace testlocale {

// The folder the compiled locales live in, removed when the test process ends.
class LocaleFolder {
public:
    static LocaleFolder& Instance() {
        static LocaleFolder folder;
        return folder;
    }
    ~LocaleFolder() {
        std::error_code ec;
        if (!Path.empty()) std::filesystem::remove_all(Path, ec);
    }
    // "de_DE.UTF-8" from the sources "de_DE" and "UTF-8"; false when localedef failed.
    bool Compile(const std::string& name) {
        if (Path.empty()) {
            std::string pattern = (std::filesystem::temp_directory_path() / "nim-locale-XXXXXX").string();
            if (!mkdtemp(pattern.data())) return false;
            Path = pattern;
        }
        const std::string target = Path + "/" + name;
        if (std::filesystem::exists(target)) return true;
        const size_t dot = name.find('.');
        const std::string source = name.substr(0, dot), charmap = name.substr(dot + 1);
        pid_t pid = fork();
        if (pid == 0) {
            execlp("localedef", "localedef", "--quiet", "-c", "-i", source.c_str(), "-f", charmap.c_str(),
                   target.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return std::filesystem::exists(target);
    }
    std::string Path;
};

class ScopedLocale {
public:
    explicit ScopedLocale(const std::string& name) {
        const char* old = std::setlocale(LC_ALL, nullptr);
        FSaved = old ? old : "C";
        if (std::setlocale(LC_ALL, name.c_str())) return;
        LocaleFolder& folder = LocaleFolder::Instance();
        if (!folder.Compile(name)) {
            FWhy = "locale " + name + " is missing and localedef could not build it";
            return;
        }
        setenv("LOCPATH", folder.Path.c_str(), 1);
        if (!std::setlocale(LC_ALL, name.c_str())) FWhy = "locale " + name + " could not be set";
    }
    ~ScopedLocale() {
        std::setlocale(LC_ALL, FSaved.c_str());
        unsetenv("LOCPATH");
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool Active() const { return FWhy.empty(); }
    const std::string& Why() const { return FWhy; }

private:
    std::string FSaved;
    std::string FWhy;
};

}  // namespace testlocale

// Under `name` for the rest of the scope; skips the test when the locale cannot be had.
#define NIM_UNDER_LOCALE(var, name)                       \
    testlocale::ScopedLocale var(name);                   \
    if (!var.Active()) GTEST_SKIP() << var.Why()
