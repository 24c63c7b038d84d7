#pragma once
// Shared fixture of the server tests: a private temporary and common-application-data folder,
// the example plug-in's call log, and message boxes recorded instead of shown.

#include "platform/application.h"
#include "platform/host.h"
#include "platform/variant.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

class RecordingPresenter : public IMessagePresenter {
public:
    int Show(const TMessageBox& box) override {
        Boxes.push_back(box);
        return DefaultAnswer(box.Flags);
    }
    std::vector<TMessageBox> Boxes;
};

inline std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

inline std::string Fixture(const std::string& relative) {
    return ReadFile(fs::path(NIM_FIXTURES_DIR) / "server" / relative);
}

// A request of the shape the family's programs send.
inline std::string MakeRequest(const std::string& function, const std::string& debugmode = "0",
                               const std::string& nimbraVersion = "3300.0") {
    return "<?xml version=\"1.0\"?>\r\n<NIMRequest>\r\n  <NIMProcess>\r\n    <Function>" + function +
           "</Function>\r\n    <Data Debugmode=\"" + debugmode + "\" NimbraVersion=\"" + nimbraVersion +
           "\" MainFormHandle=\"4711\"/>\r\n  </NIMProcess>\r\n</NIMRequest>\r\n";
}

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        Root = fs::temp_directory_path() /
               ("nim_server_test_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(Root);
        fs::create_directories(Root / "temp");
        fs::create_directories(Root / "appdata");
        setenv("NIM_TEMP_DIR", (Root / "temp").c_str(), 1);
        setenv("NIM_COMMON_APPDATA_DIR", (Root / "appdata").c_str(), 1);
        setenv("NIM_EXAMPLE_PLUGIN_LOG", (Root / "plugin.log").c_str(), 1);
        Boxes = std::make_shared<RecordingPresenter>();
        PreviousPresenter = SetMessagePresenter(Boxes);
    }

    void TearDown() override {
        SetMessagePresenter(PreviousPresenter);
        unsetenv("NIM_EXAMPLE_PLUGIN_LOG");
        fs::remove_all(Root);
    }

    // A copy of a built plug-in under `name` in `folder` (created as needed); its path.
    fs::path Install(const fs::path& folder, const std::string& name, const char* plugin = NIM_EXAMPLE_PLUGIN) {
        fs::create_directories(folder);
        fs::copy_file(plugin, folder / name, fs::copy_options::overwrite_existing);
        return folder / name;
    }

    // The plug-in's call log, one entry per line, the library's file name left off.
    std::vector<std::string> PluginLog() const {
        std::vector<std::string> lines;
        std::istringstream in(ReadFile(Root / "plugin.log"));
        for (std::string line; std::getline(in, line);) {
            size_t blank = line.find(' ');
            lines.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
        }
        return lines;
    }

    // The events of the log without their details ("register {…}" -> "register").
    std::vector<std::string> PluginEvents() const {
        std::vector<std::string> events;
        for (const std::string& line : PluginLog()) events.push_back(line.substr(0, line.find(' ')));
        return events;
    }

    std::vector<fs::path> TempFiles() const {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(Root / "temp")) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    // The product INI at one of the three locations, its "@DIR@" replaced by `dir`.
    void WriteNimIni(const std::string& location, const std::string& text, const fs::path& dir) {
        std::string content = text;
        for (size_t p; (p = content.find("@DIR@")) != std::string::npos;) content.replace(p, 5, dir.string());
        WriteFile(Root / "appdata" / location, content);
    }

    fs::path Root;
    std::shared_ptr<RecordingPresenter> Boxes;
    std::shared_ptr<IMessagePresenter> PreviousPresenter;
};
