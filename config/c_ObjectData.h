#pragma once
// The project settings file "ObjectData.Ini" of a project folder and the classes that keep their
// data in it. TBaseObjectData owns the file frame: it reads the file again only when it changed on
// disk, converts the settings files of the older format once and puts them aside, writes the file
// whole (section "Globals" first) under the whole-file lock, and tells whether another process
// changed the file since this object last read or wrote it. TProjectTextData keeps the project
// leader and description in "Common"; the option and value classes are held by the settings record
// (c_ProjectData.h).
//
// Locking: counters and saves run under an exclusive byte-range lock over the whole file (from 0,
// at least one byte). Since a save replaces the file by rename, a process that waited for the lock
// may then hold it on a file that is no longer the settings file; LockIniFile therefore checks that
// the locked handle still names the file and starts again when it does not.

#include "config/UnreadValues.h"
#include "foundation/c_VxIniFiles.h"
#include "foundation/c_VxNimClasses.h"
#include "dbkernel/YTypen.h"
#include "platform/date_time.h"
#include "platform/streams.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kObjectDataFileName = "ObjectData.Ini";
inline constexpr const char* kObjectDataGlobalsSection = "Globals";
inline constexpr const char* kObjectDataFileTypKey = "FileTyp";
inline constexpr const char* kObjectDataFileTyp = "ObjectData";
// The extended old settings file, read after the first one during a conversion.
inline constexpr const char* kOldObjectExtFileName = "OBJEKTEX.DAT";
// Exception contexts of the file frame.
inline constexpr const char* kObjectDataReadContext = "c_ObjectData(1817)";
inline constexpr const char* kObjectDataUpdatedContext = "c_ObjectData(1150)";
// The failure of Save when the whole-file lock cannot be had; the lock routine has already told the
// user.
inline constexpr const char* kObjectDataLockFailedText = "ObjectData.Ini: Datei ist gesperrt";
// The failure of Save after a read error: the values are incomplete and are not written.
inline constexpr const char* kObjectDataReadFailedText = "ObjectData.Ini: Lesefehler, nicht gespeichert";

using TIntArray10 = std::array<int32_t, 10>;

NIM_ENUM(TObjectState, obsLoading, obsSaving, obsModified)
using TObjectStates = TSet8<TObjectState>;

// The largest settings file read: far more than any project's settings, far less than a file
// planted to exhaust the memory.
inline constexpr int64_t kMaxSettingsFileSize = 16 << 20;

// A file stream over a settings file that remembers its file name. Modes as the VCL has them: an
// access (fmOpenRead 0, fmOpenWrite 1, fmOpenReadWrite 2) or-ed with a sharing mode
// (fmShareExclusive 0x10, fmShareDenyWrite 0x20, fmShareDenyRead 0x30, fmShareDenyNone 0x40). Only a
// regular file is opened: a pipe or a device under the name raises EFOpenError.
class TVxFileStream : public TFileStream {
public:
    static constexpr uint16_t fmOpenRead = 0x0000;
    static constexpr uint16_t fmOpenWrite = 0x0001;
    static constexpr uint16_t fmOpenReadWrite = 0x0002;
    static constexpr uint16_t fmShareExclusive = 0x0010;
    static constexpr uint16_t fmShareDenyWrite = 0x0020;
    static constexpr uint16_t fmShareDenyRead = 0x0030;
    static constexpr uint16_t fmShareDenyNone = 0x0040;
    static constexpr uint16_t kModeRead = fmOpenRead | fmShareDenyNone;            // 64
    static constexpr uint16_t kModeReadWrite = fmOpenReadWrite | fmShareDenyNone;  // 66

    // Opens an existing file; raises EFOpenError as TFileStream does.
    TVxFileStream(const std::string& fileName, uint16_t mode);

    const std::string& FileName() const { return FFileName; }
    void SetFileName(const std::string& value) { FFileName = value; }

private:
    std::string FFileName;
};

class TBaseObjectData {
public:
    // Holds the defaults once the most derived constructor has called Init; reads nothing.
    explicit TBaseObjectData(bool readOnly);
    virtual ~TBaseObjectData() = default;
    TBaseObjectData(const TBaseObjectData&) = delete;
    TBaseObjectData& operator=(const TBaseObjectData&) = delete;

    // The file of the old format that the subclass converts from.
    virtual std::string GetReadFileName() = 0;
    // Reads the file when its stamp changed since the last load, else answers as that load did;
    // LastResult.
    virtual bool Load();
    // Writes the class's sections into the file under the whole-file lock; LastResult. A failure
    // writes nothing, keeps Modified and leaves its message in LastErrorString. Refused with
    // kObjectDataReadFailedText while the last read of the file stopped part-way.
    bool Save();
    // The last read of the file stopped part-way: the values are not all the file's.
    bool ReadIncomplete() const { return FReadIncomplete; }
    // The values of the last read that the host refused, kept as the file has them for the save.
    const TUnreadValues& UnreadValues() const { return FUnread; }
    void SetUnreadValues(const TUnreadValues& value) { FUnread = value; }
    // The file's bytes (or the stream's, from its start) differ from those last read or written by
    // this object. A given stream is left at position 0.
    bool Updated(TStream* stream = nullptr);
    // States := [], Modified := False, then SetDefaults.
    void Init();

    const std::string& Path() const { return FPath; }
    // A changed, non-empty path gets a trailing delimiter and is loaded.
    void SetPath(const std::string& value);
    // The path text alone; nothing is loaded.
    void SetPathText(const std::string& value) { FPath = value; }
    std::string ReadFileName() { return GetReadFileName(); }
    std::string IniFileName() const { return FPath + kObjectDataFileName; }

    bool Modified() const { return FModified; }
    void SetModified(bool value) { FModified = value; }
    TObjectStates States() const { return FStates; }
    void SetStates(TObjectStates value) { FStates = value; }
    bool LastResult() const { return FLastResult; }
    void SetLastResult(bool value) { FLastResult = value; }
    const std::string& LastErrorString() const { return FLastErrorString; }
    void SetLastErrorString(const std::string& value) { FLastErrorString = value; }
    int32_t TextFoundCount() const { return FTextFoundCount; }
    void SetTextFoundCount(int32_t value) { FTextFoundCount = value; }
    bool IsReadOnlyObject() const { return FReadOnly; }
    // The stamp of the file at the last load: 0 never loaded, -1 the file did not exist.
    TDateTime FileDateTime() const { return FFileDateTime; }
    int32_t LockCount() const { return FLockCount; }
    // The bytes of the file as this object last read or wrote them.
    std::string_view Snapshot() const { return FSnapshot; }

    bool ShowWarning = false;

    // The stream's bytes hold `text` exactly (letter case matters); TextFoundCount the hits (0 or 1).
    bool StreamContainsText(std::string_view text, TStream& stream);

    // Whole-file lock, nested per object: the outermost BeginFileLock locks bytes 0 to the stream's
    // size (at least one byte) and returns the new depth; a lock that could not be had leaves the
    // depth unchanged, so 0 after a first call means "not locked". Without a stream the depth is
    // returned unchanged. EndFileLock unlocks `length` bytes (the stream's size when negative) when
    // the depth falls to 0; pass the length that was locked.
    int32_t BeginFileLock(TVxFileStream* stream);
    int32_t EndFileLock(TVxFileStream* stream, int32_t length);
    // Opens the settings file for reading and writing and takes the whole-file lock on the file that
    // is the settings file once the lock is held. An open refused because another process holds the
    // file for a write is tried again while the lock may be waited for. Null when the file does not
    // exist, cannot be opened or the lock was not had (the lock routine has told the user).
    // `lockedLength` is what EndFileLock must get.
    std::unique_ptr<TVxFileStream> LockIniFile(int32_t& lockedLength);
    // Rewrites the settings file under the whole-file lock: `change` gets an in-memory INI object
    // holding the file as it is once locked (empty when there is none), and the result replaces the
    // file whole. An exception from `change` writes nothing. The text written, or empty with the
    // message in `error`.
    std::string ChangeIniFile(const std::function<void(TVxCustomMemIniFile&)>& change, std::string& error);
    // The whole content of a stream, read from its start in blocks; EReadError beyond
    // kMaxSettingsFileSize.
    static std::string ReadWholeStream(TStream& stream);

protected:
    // Read the first file: an INI text when it holds "[Globals]", the old format otherwise.
    virtual void ReadFromStream(TStream& stream) = 0;
    // Read the extended old file during a conversion.
    virtual void ReadFromExtStream(TStream& stream) = 0;
    virtual void ReadFromIni(TVxCustomMemIniFile& ini) = 0;
    // Writes the class's own sections. An exception aborts the save: nothing is written.
    virtual void WriteToIni(TVxCustomMemIniFile& ini) = 0;
    virtual void SetDefaults() = 0;
    virtual void AfterLoad() = 0;
    virtual void BeforeLoad(const std::string& readFileName);
    // The settings file already holds this class's values: an old file found beside it was
    // converted before (its renaming failed) and is not converted over newer values again.
    virtual bool IniHoldsOwnValues(TVxCustomMemIniFile&) { return false; }

    // Algorithm of the first read: the old file converted (and saved, and put aside) or the
    // settings file read.
    void ReadAndConvert(const std::string& readFileName);

    TUnreadValues FUnread;

private:
    void MoveConvertedFileAside(const std::string& source);
    bool IniFileHoldsOwnValues(const std::string& fileName);
    // Reads the file into the snapshot and calls `read` on a stream over it.
    void ReadFileInto(const std::string& fileName, const std::function<void(TStream&)>& read);

    bool FModified = false;
    TObjectStates FStates{0};
    std::string FSnapshot;
    bool FLastResult = false;
    bool FReadOnly = false;
    std::string FLastErrorString;
    int32_t FLockCount = 0;
    int32_t FTextFoundCount = 0;
    TDateTime FFileDateTime = 0;
    // What else tells a rewritten file from the one last loaded: a rename gives a new file, and two
    // writes within the stamp's resolution keep the stamp.
    struct TFileIdentity {
        bool Exists = false;
        int64_t MTimeNs = 0;
        int64_t Size = 0;
        uint64_t Device = 0, Inode = 0;
        bool operator==(const TFileIdentity&) const = default;
    };
    TFileIdentity FFileIdentity;
    bool FLoadedOnce = false;
    bool FLoadResult = false;
    bool FReadIncomplete = false;
    std::string FPath;
};

// --- Value helpers: INI values as comma texts ---------------------------------------------------

std::string IntArrayToStr(const TIntArray10& values);
// Missing entries 0; entries through ModulStrToInt.
void StrToIntArray(const std::string& text, TIntArray10& values);
std::string BoolArrayToStr(const TBoolArray10& values);
// Each present entry through ModulStrToInt, kept as its low byte.
void StrToBoolArray(const std::string& text, TBoolArray10& values);
std::string StrArrayToStr(const TStringArray10& values);
void StrToStrArray(const std::string& text, TStringArray10& values);

// An amount with its currency id (a value of the settings record).
struct TWaeBetrag {
    double Betrag = 0;
    int16_t IdWaehrung = 0;
    void Assign(const TWaeBetrag& other) { *this = other; }
    friend bool operator==(const TWaeBetrag&, const TWaeBetrag&) = default;
};
// "[amount],currency": [1234.5],1.
std::string WaeBetragToStr(const TWaeBetrag& value);
// The currency first becomes the system's base currency; item 0 (without its brackets) the amount,
// item 1 the currency; without items the amount stays.
void StrToWaeBetrag(const std::string& text, TWaeBetrag& value);
// Ids below 0 and from 887 to 32765 become 32766.
int16_t CheckIdWaehrung(int16_t id);
TWaeBetrag OldWaeBetragToWaeBetrag(const t_WaeBetrag& old);
inline bool ByteToBool(uint8_t value) { return value != 0; }
inline uint8_t LowByteOfInt(int32_t value) { return static_cast<uint8_t>(value & 0xFF); }
// Erases the section as long as one of that name exists.
void EraseSectionAll(TCustomIniFile& ini, const std::string& section);

// --- Option and value classes of the settings record ---------------------------------------------

struct TPrintOptionPB {
    bool FormulardatenDrucken = false, BaubeschreibungenDrucken = false, ProtokolleDrucken = false,
         LktVariableDrucken = false, LktVarAnsaetzeDrucken = false, TmBauteileDrucken = false,
         TmBtLtxDrucken = false, TmBtLtxFormatiertDrucken = false, TmBtTlDrucken = false,
         TmBtTlLtxDrucken = false, TmBtTlLtxFormatiertDrucken = false, TmBtTlAnsaetzeDrucken = false,
         TmVariableDrucken = false, TmVarAnsaetzeDrucken = false, CalcBeforePrint = false;
    void Assign(const TPrintOptionPB& other) { *this = other; }
    friend bool operator==(const TPrintOptionPB&, const TPrintOptionPB&) = default;
};

struct TPrintOptionKE {
    bool BauteileDrucken = false, BtLtxDrucken = false, BtLtxFormatiertDrucken = false,
         NurBTsMitTMsDrucken = false, BtTlDrucken = false, BtTlLtxDrucken = false,
         BtTlLtxFormatiertDrucken = false, BtTlAnsaetzeDrucken = false, BtVariableDrucken = false,
         BtVarAnsaetzeDrucken = false, TmLktDrucken = false, TmBtTlDrucken = false, TmBtTlLtxDrucken = false,
         TmBtTlAnsaetzeDrucken = false, TmVariableDrucken = false, TmVarAnsaetzeDrucken = false;
    int32_t Test = 0;  // not stored
    bool CalcBeforePrint = false;
    void Assign(const TPrintOptionKE& other) { *this = other; }
    friend bool operator==(const TPrintOptionKE&, const TPrintOptionKE&) = default;
};

// Print options of tenders.
struct TPrintOptionAV {
    bool MatLohn = false, Teilmengendruck = false, Unterschriftdrucken = false, LTextdrucken = false,
         OZDrucken = false, MatLohnDrucken = false, StlbNrDrucken = false, Preisedrucken = false,
         Normalformat = false, Kogrdruck = false, KrtlwerteDrucken = false, Hervorhebung = false,
         KtextDrucken = false, UnformatiertDrucken = false, DruckeVortext = false, DruckeMengen = false,
         DruckeMengenermittlung = false, LKTextDrucken = false, FormFeedBG = false, NurTitelsummen = false,
         NurBieterAngaben = false, VollstaendigeOZ = false, OZvorHinweistexten = false,
         PersistentPrintedPreText = false;
    void Assign(const TPrintOptionAV& other) { *this = other; }
    friend bool operator==(const TPrintOptionAV&, const TPrintOptionAV&) = default;
};

// Location of the building site in the land register.
struct TLage {
    std::string Grundbuch;
    int32_t Band = 0, Blatt = 0, LNr = 0, Flur = 0;
    std::string FlurStueck, Bezeichnung;
    double Flaeche = 0;
    void Assign(const TLage& other) { *this = other; }
    friend bool operator==(const TLage&, const TLage&) = default;
};

// --- Project text data -----------------------------------------------------------------------------

using TInterfaceList = std::vector<std::shared_ptr<IInterface>>;

// Where the host keeps the additional texts of a project: Load fills the list for a language,
// Write takes it back with the caption template. Either may be empty.
struct TAddTextHooks {
    std::function<void(TInterfaceList& list, int32_t language)> Load;
    std::function<void(const std::string& captionTemplate, TInterfaceList& list, int32_t language)> Write;
};
extern TAddTextHooks AddTextHooks;

inline constexpr const char* kOldProjectTextFileName = "OBJEKTTXT.DAT";

// Project leader and description, in the keys "Leader" and "Description" of "Common".
class TProjectTextData : public TBaseObjectData {
public:
    explicit TProjectTextData(bool readOnly);
    ~TProjectTextData() override;

    std::string GetReadFileName() override { return Path() + kOldProjectTextFileName; }

    // Description lines and leader; not the language and the additional texts.
    void Assign(const TProjectTextData& other);
    // Hands the additional texts to the host's writer, then empties the list; the enumerator of the
    // additional texts is released in any case.
    void Reset();

    TStrings& Beschreibung() { return FBeschreibung; }
    const TStrings& Beschreibung() const { return FBeschreibung; }
    const std::string& ProjektLeiter() const { return FProjektLeiter; }
    void SetProjektLeiter(const std::string& value) { FProjektLeiter = value; }
    int32_t Language() const { return FLanguage; }
    void SetLanguage(int32_t value) { FLanguage = value; }
    const std::string& AddTextCaptionTemplate() const { return FAddTextCaptionTemplate; }
    void SetAddTextCaptionTemplate(const std::string& value) { FAddTextCaptionTemplate = value; }
    // The list; an empty one is first offered to the host's loader.
    TInterfaceList& AddTexts();
    // The host's enumerator over the additional texts; the library only releases it.
    const std::shared_ptr<IInterface>& AddTextsEnum() const { return FAddTextsEnum; }
    void SetAddTextsEnum(std::shared_ptr<IInterface> value) { FAddTextsEnum = std::move(value); }

protected:
    // The counter issue reads and writes the sections on the file it holds locked.
    friend class TProjectInfo;
    void ReadFromStream(TStream& stream) override;
    // The extended old file holds no texts.
    void ReadFromExtStream(TStream&) override {}
    void ReadFromIni(TVxCustomMemIniFile& ini) override;
    void WriteToIni(TVxCustomMemIniFile& ini) override;
    void SetDefaults() override;
    void AfterLoad() override {}
    bool IniHoldsOwnValues(TVxCustomMemIniFile& ini) override;

private:
    TStrings FBeschreibung;
    std::string FProjektLeiter;
    std::unique_ptr<TInterfaceList> FAddTexts;
    int32_t FLanguage = 0;
    std::string FAddTextCaptionTemplate;
    std::shared_ptr<IInterface> FAddTextsEnum;
};
