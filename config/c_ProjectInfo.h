#pragma once
// One project folder in memory: its settings record and text data (both in the folder's
// "ObjectData.Ini"), single values of that file, the folder's exclusivity marker, and the
// project's counters, each drawn under the whole-file lock so that processes working on one
// project never hand out the same number.

#include "config/c_ObjectData.h"
#include "foundation/NimVersion.h"
#include "config/c_ProjectData.h"
#include "foundation/VXContnrs.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>

// Host text of the failed-save message.
inline constexpr int kProjectSaveFailedTextId = 1101;
inline constexpr const char* kNextCounterContext = "c_ObjectData(3837)";
// The failure of Save for settings that were never loaded from an existing folder.
inline constexpr const char* kNoProjectFolderText = "ObjectData.Ini: kein Projektordner";

class TValueMapper;

// The exclusivity marker "DATA.EXC" of the machine's project folder. The access layer provides it
// at start-up; without it no folder is exclusive.
class IExclusiveMarker {
public:
    virtual ~IExclusiveMarker() = default;
    // Drops the current marker and tries to create it again: True when this process now holds it.
    virtual bool IsExclusive() = 0;
    // Deletes the marker when it exists and no other process holds it.
    virtual void Close() = 0;
};
using TExclusiveMarkerFactory = std::function<std::unique_ptr<IExclusiveMarker>()>;
// Installs the factory; returns the previous one.
TExclusiveMarkerFactory SetExclusiveMarkerFactory(TExclusiveMarkerFactory factory);

// A single value of the settings file, by the type of its default: an integer, a Boolean (stored
// as -1 and 0) or a string; other types (a double) are neither read nor written.
using TProjectValue = std::variant<int32_t, bool, std::string, double>;

class TProjectInfo {
public:
    // The folder is the machine's project folder; nothing is read.
    TProjectInfo();
    ~TProjectInfo();
    TProjectInfo(const TProjectInfo&) = delete;
    TProjectInfo& operator=(const TProjectInfo&) = delete;

    const std::string& Directory() const { return FDirectory; }
    void SetDirectory(const std::string& value) { FDirectory = value; }
    TProjectData& ProjectData() { return *FProjectData; }
    const TProjectData& ProjectData() const { return *FProjectData; }
    void SetProjectData(const TProjectData& value);
    TProjectTextData& ProjectText() { return *FProjectText; }
    const TProjectTextData& ProjectText() const { return *FProjectText; }
    void SetProjectText(const TProjectTextData& value);

    // Directory, settings and texts; nothing for null.
    void Assign(const TProjectInfo* other);
    // Reads the folder's settings when they changed; a missing folder sets LastResult False.
    void Load();
    // Saves the settings record, then the text data, into the folder they were loaded from. A
    // failure (also: never loaded from an existing folder) is shown with both error texts and calls
    // no hook; with `saveTbYProjekt` a success calls DoSavetbYProjekt.
    bool Save(bool saveTbYProjekt);
    // The next number of counter `index`, written to the file before it is handed out; 0 when the
    // settings were never loaded from a folder, the counter is at its maximum, or the file cannot
    // be opened, locked or rewritten (its content then stays as it was).
    int32_t NextCounter(char index);

    // Single values of the folder's settings file; nothing without a folder.
    void GetValue(const std::string& section, const std::string& name, TProjectValue& value);
    void SetValue(const std::string& section, const std::string& name, const TProjectValue& value);

    // The host's project records; the library neither sets nor reads them.
    const std::shared_ptr<IInterface>& Data() const { return FData; }
    void SetData(std::shared_ptr<IInterface> value) { FData = std::move(value); }

    // The host's conversion of an amount into the project's currency (empty until the host sets it).
    std::function<void(t_WaeBetrag& dest, const t_WaeBetrag& source, bool round)> Converter;

    // The folder's catalogue value mapper, made on first use for `Directory` (a later change of
    // the folder does not reach it).
    TValueMapper& ValueMapper();

    bool CanCreateExclusivFile();
    void CreateAndOpenExclusiveFile();
    void CloseExclusiveFile();

private:
    std::string FDirectory;
    std::unique_ptr<TProjectData> FProjectData;
    std::unique_ptr<TProjectTextData> FProjectText;
    std::unique_ptr<IExclusiveMarker> FExclObject;
    std::unique_ptr<TValueMapper> FValueMapper;
    std::shared_ptr<IInterface> FData;
};

// Called by Save(True) after a successful save, with the project info as sender; the project
// manager installs its handler here while it exists.
extern TNotifyEvent DoSavetbYProjekt;
