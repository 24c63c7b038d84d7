/*
 * Moves a project folder's settings and texts between memory and the settings file. Load hands
 * FDirectory to both data objects, and Save later goes by the path kept in the settings object.
 * NextCounter builds separate records from the locked file and from memory, raises one counter and
 * replaces the whole content. GetValue and SetValue open the file anew on each call and pass by
 * the records in memory. A global event reports successful saves, and a replaceable factory
 * supplies the exclusivity marker.
 */
#include "config/c_ProjectInfo.h"

#include "config/c_ValueMapper.h"
#include "foundation/ConfigServices.h"
#include "foundation/ExceptionHandler.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/ProjectTableServices.h"
#include "foundation/TxtIni.h"
#include "foundation/c_VxIniFiles.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "dbkernel/YProjektRecords.h"

#include <cstring>
#include <limits>

#include <vector>

// There is a single slot, so whoever installs a handler has to keep the previous one and put it
// back. Save tests Code before the call.
TNotifyEvent DoSavetbYProjekt;

namespace {

// As a local static the factory is constructed on first use, so it can be installed even during
// the start-up of other static objects.
TExclusiveMarkerFactory& MarkerFactory() {
    static TExclusiveMarkerFactory factory;
    return factory;
}

std::string MachineProjectFolder() {
    IConfigServices* config = ConfigServices();
    return config ? config->ObjektDirectory() : std::string();
}

}  // namespace

TExclusiveMarkerFactory SetExclusiveMarkerFactory(TExclusiveMarkerFactory factory) {
    std::swap(MarkerFactory(), factory);
    return factory;
}

TProjectInfo::TProjectInfo()
    : FDirectory(MachineProjectFolder()),
      FProjectData(std::make_unique<TProjectData>(false)),
      FProjectText(std::make_unique<TProjectTextData>(false)),
      FExclObject(MarkerFactory() ? MarkerFactory()() : nullptr) {}

// Defined here because the header only declares TValueMapper, and deleting it through unique_ptr
// needs the complete type.
TProjectInfo::~TProjectInfo() = default;

TValueMapper& TProjectInfo::ValueMapper() {
    if (!FValueMapper) {
        FValueMapper = std::make_unique<TValueMapper>(this);
        FValueMapper->SetPath(FDirectory);
    }
    return *FValueMapper;
}

// The argument may be this object's own record, as ProjectData() returns a reference to it;
// assigning it to itself is skipped.
void TProjectInfo::SetProjectData(const TProjectData& value) {
    if (&value != FProjectData.get()) FProjectData->Assign(value);
}

void TProjectInfo::SetProjectText(const TProjectTextData& value) {
    if (&value != FProjectText.get()) FProjectText->Assign(value);
}

// Converter, Data, the marker and the value mapper are not copied; they stay those of this object.
void TProjectInfo::Assign(const TProjectInfo* other) {
    if (!other || other == this) return;
    FDirectory = other->FDirectory;
    FProjectData->Assign(*other->FProjectData);
    FProjectText->Assign(*other->FProjectText);
}

void TProjectInfo::Load() {
    // Only LastResult changes here: settings and texts of an earlier Load stay in memory, so
    // callers have to look at LastResult.
    if (FDirectory.empty() || !DirectoryExists(FDirectory)) {
        FProjectData->SetLastResult(false);
        return;
    }
    FProjectData->SetPath(FDirectory);
    FProjectData->Load();
    // The project table's Id replaces the one from the file. Without an identifier or a matching
    // record the loaded ID stays.
    if (!FProjectData->Identifier().empty()) {
        std::vector<char> record(kProjectRecordSize);
        if (FindProjectRecordByName(record.data(), FProjectData->Identifier())) {
            TDbEntityId id = kProjectNoId;
            // The record is a raw byte buffer, so the field is copied out by its offset and needs
            // no alignment.
            std::memcpy(&id, record.data() + offsetof(t_YProjekt, Id), sizeof id);
            FProjectData->ID = id;
        }
    }
    // The texts come second because their language is known only once the settings are loaded.
    FProjectText->SetLanguage(FProjectData->Sprache);
    FProjectText->SetPath(FDirectory);
    FProjectText->Load();
}

bool TProjectInfo::Save(bool saveTbYProjekt) {
    // Settings never loaded from an existing folder have no file to go to (it would be one in the
    // process's working folder).
    const bool placed = !FProjectData->Path().empty() && DirectoryExists(FProjectData->Path());
    if (!placed) FProjectData->SetLastErrorString(kNoProjectFolderText);
    // The chain stops at the first failure: texts are not written when the settings failed, but
    // settings already written stay when the texts fail.
    const bool ok = placed && FProjectData->Save() && FProjectText->Save();
    if (!ok) {
        std::string errors = FProjectData->LastErrorString();
        if (!FProjectText->LastErrorString().empty())
            errors += (errors.empty() ? "" : "\r\n") + FProjectText->LastErrorString();
        ModulMessageDlg(cLoadStr(kProjectSaveFailedTextId) + IncludeTrailingPathDelimiter(FDirectory) +
                            kObjectDataFileName + "\r\n" + errors,
                        0, "E");
        return false;
    }
    if (saveTbYProjekt && DoSavetbYProjekt.Code) DoSavetbYProjekt.Code(DoSavetbYProjekt.Data, this);
    return true;
}

int32_t TProjectInfo::NextCounter(char index) {
    // Settings never loaded have no folder: their file name alone would name one in the working
    // folder.
    if (FProjectData->Path().empty()) return 0;
    int32_t lockedLength = 0;
    std::unique_ptr<TVxFileStream> stream;
    try {
        stream = FProjectData->LockIniFile(lockedLength);
    } catch (Exception& e) {
        HandleException(e, kNextCounterContext);
        return 0;
    }
    if (!stream) return 0;
    int32_t result = 0;
    try {
        const std::string text = TBaseObjectData::ReadWholeStream(*stream);
        TVxMemIniFile ini("");
        ini.SetStrings(IniTextLines(text));
        // The work is done on copies, so a failure further down leaves the settings and texts in
        // memory unchanged.
        TProjectData record(false);
        TProjectTextData texts(false);
        record.Assign(*FProjectData);
        texts.Assign(*FProjectText);
        // The file's own settings win where another process changed them or this process could
        // not read them whole; otherwise this process's unsaved settings go along with the counter.
        if (text != FProjectData->Snapshot() || FProjectData->ReadIncomplete())
            record.ReadFromIni(ini);
        else
            record.SetUnreadValues(FProjectData->UnreadValues());
        if (!text.empty()) texts.ReadFromIni(ini);
        const int32_t current = record.Counter(index);
        // Tested before adding, since 2147483647 + 1 would overflow. The exception ends in the
        // handler below and the result stays 0; a counter at 41 gives 42.
        if (current == std::numeric_limits<int32_t>::max()) throw Exception(kCounterExhaustedText);
        const int32_t next = current + 1;
        record.SetCounter(index, next);
        record.WriteToIni(ini);
        record.SaveCounterToIni(ini);
        texts.WriteToIni(ini);
        // The number is handed out only once the file holds it.
        const DWORD error = ReplaceFileContent(stream->FileName(), ini.Text());
        if (error != ERROR_SUCCESS) throw EFCreateError(SysErrorMessage(error), error);
        // Only the new number returns to memory; other settings found in the file are not taken
        // over here.
        FProjectData->SetCounter(index, next);
        result = next;
    } catch (Exception& e) {
        HandleException(e, kNextCounterContext);
    }
    FProjectData->EndFileLock(stream.get(), lockedLength);
    return result;
}

void TProjectInfo::GetValue(const std::string& section, const std::string& name, TProjectValue& value) {
    if (FDirectory.empty()) return;  // no folder: not the file system's root
    TVxIniFile ini(IncludeTrailingPathDelimiter(FDirectory) + kObjectDataFileName);
    // The value passed in is the default for a missing entry. A Boolean looks at the low byte
    // only: -1 gives 255 and reads as true, 256 gives 0 and reads as false.
    if (auto* i = std::get_if<int32_t>(&value)) *i = ini.ReadInteger(section, name, *i);
    else if (auto* b = std::get_if<bool>(&value)) *b = (ini.ReadInteger(section, name, *b ? -1 : 0) & 0xFF) != 0;
    else if (auto* s = std::get_if<std::string>(&value)) *s = ini.ReadString(section, name, *s);
}

void TProjectInfo::SetValue(const std::string& section, const std::string& name, const TProjectValue& value) {
    if (FDirectory.empty()) return;
    TVxIniFile ini(IncludeTrailingPathDelimiter(FDirectory) + kObjectDataFileName);
    if (auto* i = std::get_if<int32_t>(&value)) ini.WriteInteger(section, name, *i);
    else if (auto* b = std::get_if<bool>(&value)) ini.WriteInteger(section, name, *b ? -1 : 0);
    else if (auto* s = std::get_if<std::string>(&value)) ini.WriteString(section, name, *s);
}

// Not a mere query: each call drops the marker and tries to create it again.
bool TProjectInfo::CanCreateExclusivFile() { return FExclObject && FExclObject->IsExclusive(); }

void TProjectInfo::CreateAndOpenExclusiveFile() {
    if (FExclObject) FExclObject->IsExclusive();
}

void TProjectInfo::CloseExclusiveFile() {
    if (FExclObject) FExclObject->Close();
}
