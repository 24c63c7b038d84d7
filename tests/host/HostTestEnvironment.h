#pragma once
// The frame of the host tests: every folder the library finds through the environment points into
// a temporary folder of the test, the library is ended after each test, and message boxes are
// answered with their default and recorded.

#include "host/LibraryHost.h"
#include "platform/command_line.h"
#include "platform/host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TRecordingPresenter : public IMessagePresenter {
public:
    int Show(const TMessageBox& box) override {
        Boxes.push_back(box);
        return Answer ? Answer : DefaultAnswer(box.Flags);
    }
    std::vector<TMessageBox> Boxes;
    int Answer = 0;
};

class HostTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "nim-host-XXXXXX").string();
        Root = mkdtemp(pattern.data());
        for (const char* name : {"NIM_COMMON_APPDATA_DIR", "NIM_APPDATA_DIR", "NIM_LOCAL_APPDATA_DIR", "NIM_TEMP_DIR",
                                 "NIM_WINDOWS_DIR", "NIM_RUNTIME_DIR", "NIM_PERSONAL_DIR"}) {
            const char* old = std::getenv(name);
            Saved[name] = old ? std::optional<std::string>(old) : std::nullopt;
            const std::string folder = Root + "/" + name;
            std::filesystem::create_directories(folder);
            setenv(name, folder.c_str(), 1);
        }
        SetCommandLine({"host_test"});
        PreviousPresenter = SetMessagePresenter(Presenter);
    }
    void TearDown() override {
        ShutDownLibrary();
        SetMessagePresenter(PreviousPresenter);
        ResetCommandLine();
        for (const auto& [name, value] : Saved) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        std::error_code ec;
        std::filesystem::remove_all(Root, ec);
    }
    std::string Folder(const char* variable) const { return Root + "/" + variable; }
    static void WriteFile(const std::string& path, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // A system path named by the product INI, and a project folder (made the machine's project
    // folder by the tests that start the library).
    void UseDataEnvironment() {
        SystemPath = Root + "/system/";
        Project = Root + "/projects/P1/";
        std::filesystem::create_directories(SystemPath + "SYS/");
        std::filesystem::create_directories(Project);
        WriteFile(Folder("NIM_COMMON_APPDATA_DIR") + "/brenmark/nimbra/nim.ini",
                  "[3300.0]\r\nSystemPath=" + SystemPath + "\r\n");
    }
    // Every file below the test's folder.
    std::vector<std::string> Files() const {
        std::vector<std::string> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(Root))
            if (!e.is_directory()) files.push_back(e.path().string());
        return files;
    }

    std::string Root;
    std::string SystemPath, Project;  // set by UseDataEnvironment
    std::map<std::string, std::optional<std::string>> Saved;
    std::shared_ptr<TRecordingPresenter> Presenter = std::make_shared<TRecordingPresenter>();
    std::shared_ptr<IMessagePresenter> PreviousPresenter;
};
