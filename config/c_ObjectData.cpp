/*
 * Loads, converts and saves the INI settings file of a project folder for objects that keep their
 * values in it. Load compares the file's stat data with those of the last load; when they differ,
 * ReadAndConvert picks the old file or the INI file and the subclass parses it in ReadFromStream.
 * Save goes through ChangeIniFile, which locks the file, parses its present content, lets
 * WriteToIni alter it and replaces the file. Both paths set FSnapshot, which Updated compares with
 * the file. FReadIncomplete bars a save after a failed read, and FLockCount tells ChangeIniFile
 * whether this object already holds the lock. The value helpers turn arrays and amounts into comma
 * texts and back.
 */
#include "config/c_ObjectData.h"

#include "config/c_SystemInfo.h"
#include "foundation/ExceptionHandler.h"
#include "foundation/LockingStream.h"
#include "foundation/ModulDependentFunctions.h"
#include "foundation/NumberTexts.h"
#include "foundation/TextHelpers.h"
#include "foundation/YGlobals.h"
#include "foundation/c_LogHandler.h"
#include "foundation/c_TextSearch.h"
#include "platform/ansi.h"
#include "platform/delphi_format.h"
#include "platform/paths.h"
#include "platform/replace_file.h"
#include "platform/text_case.h"

#include <chrono>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// Stream copies move at most this many bytes at once.
constexpr int64_t kCopyBufferSize = 1048576;
// How long LockIniFile keeps starting again when the file it locked was replaced meanwhile. A
// bound on time, not on rounds: a process saving in a row can win many rounds before a waiter does.
constexpr auto kLockReopenTime = std::chrono::seconds(30);
// The pause before another try of an open that another process's write refused.
constexpr auto kOpenRetryPause = std::chrono::milliseconds(2);

// St holds real data only while Exists is true; otherwise it is zeroed.
struct FileStat {
    bool Exists = false;
    struct stat St {};
};

// An empty name, which FindExistingPath gives for a file it does not find, counts as a missing
// file without a stat call.
FileStat StatFile(const std::string& name) {
    FileStat result;
    result.Exists = !name.empty() && ::stat(name.c_str(), &result.St) == 0;
    return result;
}

// A short message for a failure of the library's own kind, the text of anything else.
std::string MessageOf(const std::exception& e) { return e.what(); }

}  // namespace

// --- TVxFileStream ---------------------------------------------------------------------------------------

namespace {

// The low two bits choose the access: kModeReadWrite is 0x42, and 0x42 & 3 = 2 gives ReadWrite.
// The undefined value 3 falls back to Read.
FileAccess AccessOfMode(uint16_t mode) {
    switch (mode & 0x0003) {
        case TVxFileStream::fmOpenWrite: return FileAccess::Write;
        case TVxFileStream::fmOpenReadWrite: return FileAccess::ReadWrite;
        default: return FileAccess::Read;
    }
}

// Bits 4 to 7 choose the sharing. A deny mode names what others may not do, so fmShareDenyWrite
// leaves them Read. A mode without sharing bits shares like fmShareDenyNone.
FileShare ShareOfMode(uint16_t mode) {
    switch (mode & 0x00F0) {
        case TVxFileStream::fmShareExclusive: return FileShare::None;
        case TVxFileStream::fmShareDenyWrite: return FileShare::Read;
        case TVxFileStream::fmShareDenyRead: return FileShare::Write;
        default: return FileShare::ReadWrite;
    }
}

}  // namespace

TVxFileStream::TVxFileStream(const std::string& fileName, uint16_t mode)
    : TFileStream(fileName, AccessOfMode(mode), ShareOfMode(mode)), FFileName(fileName) {
    struct stat st {};
    // Checked on the open handle and not on the name, so the answer is about the file that was
    // really opened, even if the name is given to another file meanwhile.
    if (::fstat(Handle(), &st) != 0 || !S_ISREG(st.st_mode))
        throw EFOpenError("Cannot open file \"" + fileName + "\". It is no regular file", ERROR_ACCESS_DENIED);
}

// --- TBaseObjectData ---------------------------------------------------------------------------------------

TBaseObjectData::TBaseObjectData(bool readOnly) : FReadOnly(readOnly) {}

void TBaseObjectData::Init() {
    FStates = TObjectStates{0};
    FModified = false;
    SetDefaults();
}

void TBaseObjectData::BeforeLoad(const std::string&) {}

void TBaseObjectData::SetPath(const std::string& value) {
    // Compared before the delimiter is added: after "/p" was stored as "/p/", setting "/p" again
    // gets past this line, and Load then answers from the file identity without reading if the
    // file is unchanged.
    if (value == FPath) return;
    FPath = value;
    if (value.empty()) return;
    FPath = IncludeTrailingPathDelimiter(value);
    Load();
}

// Takes the stat data before reading, not after: a write that happens during the read then leaves
// an older identity stored, and the next Load reads again.
bool TBaseObjectData::Load() {
    FLastResult = true;
    const FileStat st = StatFile(FindExistingPath(IniFileName()));
    TFileIdentity identity;
    TDateTime stamp = -1;
    if (st.Exists) {
        // Full nanoseconds go into the identity, while the TDateTime stamp below keeps
        // milliseconds only, so the stamp alone would miss two writes within one millisecond.
        identity = {true, int64_t(st.St.st_mtim.tv_sec) * 1000000000 + st.St.st_mtim.tv_nsec, int64_t(st.St.st_size),
                    uint64_t(st.St.st_dev), uint64_t(st.St.st_ino)};
        stamp = UnixToDateTime(st.St.st_mtim.tv_sec, int(st.St.st_mtim.tv_nsec / 1000000));
    }
    // An unchanged file answers as its last read did.
    if (FLoadedOnce && identity == FFileIdentity) return FLastResult = FLoadResult;
    ReadAndConvert(GetReadFileName());
    AfterLoad();
    // The stamp from before a conversion wrote the file, so the next Load reads the written file.
    FFileIdentity = identity;
    // Stored after a failed read too: while the file stays unchanged, further Load calls repeat
    // the failure from FLoadResult instead of parsing again.
    FFileDateTime = stamp;
    FLoadedOnce = true;
    FLoadResult = FLastResult;
    return FLastResult;
}

// Works from position 0 whatever the caller's position was, and leaves the stream at 0 again, so a
// parser can read the same stream afterwards.
std::string TBaseObjectData::ReadWholeStream(TStream& stream) {
    std::string bytes;
    stream.SetPosition(0);
    const int64_t size = stream.Size();
    const auto tooLarge = [] {
        return EReadError("A settings file larger than " + std::to_string(kMaxSettingsFileSize) + " bytes is not read");
    };
    if (size > kMaxSettingsFileSize) throw tooLarge();
    if (size > 0) bytes.reserve(static_cast<size_t>(size));
    // The buffer is as large as the stream, but at least 4096 bytes and at most 1 MiB: 10000 bytes
    // get a buffer of 10000, an empty stream 4096, a 5 MiB file 1 MiB. It must never be 0, or each
    // Read would return nothing.
    std::string buffer(static_cast<size_t>(std::min<int64_t>(kCopyBufferSize, std::max<int64_t>(size, 4096))), '\0');
    for (;;) {
        const int64_t n = stream.Read(buffer.data(), static_cast<int64_t>(buffer.size()));
        if (n <= 0) break;
        bytes.append(buffer.data(), static_cast<size_t>(n));
        // Size() was only a first answer; a file that grows while it is read is stopped here.
        if (static_cast<int64_t>(bytes.size()) > kMaxSettingsFileSize) throw tooLarge();
    }
    stream.SetPosition(0);
    return bytes;
}

// The snapshot is taken before parsing and from the same open stream, so it matches the bytes that
// `read` sees. When a conversion reads two files, the second one's bytes replace the first's until
// Save stores the written text.
void TBaseObjectData::ReadFileInto(const std::string& fileName, const std::function<void(TStream&)>& read) {
    TVxFileStream stream(fileName, TVxFileStream::kModeRead);
    FSnapshot = ReadWholeStream(stream);
    read(stream);
}

// Chooses among three cases: an old file with no INI file, or with one lacking this class's
// values, is converted; otherwise an INI file is read; with neither, a writable object saves the
// values it holds as a new file. Converting ends in Save, and only a successful Save lets the old
// file be renamed.
void TBaseObjectData::ReadAndConvert(const std::string& readFileName) {
    FLastResult = true;
    try {
        BeforeLoad(readFileName);
    } catch (...) {
        // A failed recovery leaves the files as they are; the reading below decides.
        HandleCurrentException(kObjectDataReadContext);
    }
    const std::string oldFile = FindExistingPath(readFileName);
    const std::string iniFile = FindExistingPath(IniFileName());
    bool convert = false;
    std::string source, extFile;
    // Having an INI file is not enough to skip the conversion: another class may have created it
    // with its own sections, while this class's values are still in the old file.
    if (!oldFile.empty() && (iniFile.empty() || !IniFileHoldsOwnValues(iniFile))) {
        convert = true;
        source = oldFile;
        extFile = FindExistingPath(FPath + kOldObjectExtFileName);
    } else if (!iniFile.empty()) {
        // An old file beside a settings file with this class's values was converted before and could
        // not be moved aside: the settings file is newer and is read; the old file is moved aside.
        source = iniFile;
        if (!oldFile.empty() && !FReadOnly) MoveConvertedFileAside(oldFile);
    } else {
        convert = true;
        // Stays false for a read-only object; for a writable one the Save below sets the result.
        FLastResult = false;
    }

    bool readFailed = false;
    FReadIncomplete = false;
    FUnread.Clear();
    if (!source.empty()) {
        try {
            ReadFileInto(source, [this](TStream& s) {
                // Runs only after the whole file was read into the snapshot, so a file that cannot
                // be opened or is too large leaves the earlier values in place. The parser needs
                // the defaults first, since ReadFromIni keeps the present value for a missing key.
                SetDefaults();
                ReadFromStream(s);
            });
            if (!extFile.empty()) ReadFileInto(extFile, [this](TStream& s) { ReadFromExtStream(s); });
        } catch (...) {
            // Bars Save until a later read clears the flag; otherwise half-read values would
            // replace the good ones in the file.
            readFailed = FReadIncomplete = true;
            HandleCurrentException(kObjectDataReadContext);
        }
    }
    // Plain reads and read-only objects end here, before anything is written or renamed.
    if (!convert || FReadOnly) {
        if (readFailed) FLastResult = false;
        return;
    }
    if (readFailed) {
        // Incomplete values are not written over anything, and the old file stays for another try.
        FLastResult = false;
        FLastErrorString = kObjectDataReadFailedText;
        return;
    }
    // The rename comes after the successful Save, so the values exist in at least one file at each
    // moment. The extended file stays where it is; it is read only beside an old file that is
    // being converted.
    if (Save() && !source.empty()) MoveConvertedFileAside(source);
}

// Parses the file into a temporary INI object and asks the subclass; FSnapshot and the values stay
// untouched. A file that cannot be read counts as holding no own values.
bool TBaseObjectData::IniFileHoldsOwnValues(const std::string& fileName) {
    try {
        TVxFileStream stream(fileName, TVxFileStream::kModeRead);
        TVxMemIniFile ini("");
        ini.SetStrings(IniTextLines(ReadWholeStream(stream)));
        return IniHoldsOwnValues(ini);
    } catch (...) {
        HandleCurrentException(kObjectDataReadContext);
        return false;
    }
}

void TBaseObjectData::MoveConvertedFileAside(const std::string& source) {
    const std::string backup = ChangeFileExt(source, ".bak");
    const std::string existing = FindExistingPath(backup);
    // A backup found under another spelling of the name would stay beside the new one, so it is
    // removed; one with exactly this name is replaced by the rename.
    if (!existing.empty() && existing != backup) std::remove(existing.c_str());
    if (std::rename(source.c_str(), backup.c_str()) != 0)
        DebugLog("Datei : " + source + "kann nicht umbeannt werden.");
}

// FSnapshot, Modified and LastResult change only once the file is replaced. The file identity is
// not updated here, so the next Load reads the saved file again.
bool TBaseObjectData::Save() {
    FLastResult = false;
    FLastErrorString.clear();
    if (FReadIncomplete) {
        // The values after the point where the read stopped are defaults, not the file's.
        FLastErrorString = kObjectDataReadFailedText;
        return false;
    }
    std::string error;
    std::string text = ChangeIniFile(
        [this](TVxCustomMemIniFile& ini) {
            // The frame section is built anew and moved to the front before the subclass adds its
            // own sections; ReadFromStream recognises the INI format by "[Globals]".
            EraseSectionAll(ini, kObjectDataGlobalsSection);
            ini.WriteString(kObjectDataGlobalsSection, kObjectDataFileTypKey, kObjectDataFileTyp);
            ini.MoveSection(kObjectDataGlobalsSection, 0);
            WriteToIni(ini);
        },
        error);
    if (!error.empty()) {
        FLastErrorString = error;
        return false;
    }
    // The written text becomes the snapshot, so Updated does not report this object's own save as
    // a change.
    FSnapshot = std::move(text);
    FLastResult = true;
    FModified = false;
    return true;
}

std::string TBaseObjectData::ChangeIniFile(const std::function<void(TVxCustomMemIniFile&)>& change,
                                           std::string& error) {
    error.clear();
    try {
        const std::string fileName = ResolvePath(IniFileName());
        std::unique_ptr<TVxFileStream> locked;
        int32_t lockedLength = 0;
        std::string content;
        if (FLockCount > 0) {
            // This object holds the lock already.
            if (FileExists(fileName)) {
                TVxFileStream stream(fileName, TVxFileStream::kModeRead);
                content = ReadWholeStream(stream);
            }
        } else {
            // A missing file is made first, empty, so that two first writers exclude each other too.
            DWORD code = 0;
            // CreateNew lets just one process make the file. Losing that race gives one of the two
            // "exists" codes, which are accepted because the file is then there to be locked; fd
            // is -1 and code 0 when it existed from the start.
            const int fd = FileExists(fileName) ? -1
                                                : OpenSharedFile(fileName, FileAccess::ReadWrite, FileShare::ReadWrite,
                                                                 FileDisposition::CreateNew, code);
            if (fd >= 0) ::close(fd);
            if (fd < 0 && code != 0 && code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) {
                error = "Cannot create file \"" + fileName + "\". " + SysErrorMessage(code);
                return {};
            }
            locked = LockIniFile(lockedLength);
            if (!locked) {
                error = kObjectDataLockFailedText;
                return {};
            }
            // Read only now, under the lock, so that a save another process finished during the
            // wait is included and not overwritten.
            content = ReadWholeStream(*locked);
        }
        // Declared after `locked` and so destroyed before it: the unlock still has an open stream.
        // From here on it runs on return and on exception, and only after the file was replaced.
        // With a lock held from outside, `stream` is null and the depth stays as it was.
        struct Unlock {
            TBaseObjectData* self;
            TVxFileStream* stream;
            int32_t length;
            ~Unlock() {
                if (stream) self->EndFileLock(stream, length);
            }
        } unlock{this, locked.get(), lockedLength};

        // Sections that other writers own survive: the object starts from the whole file.
        TVxMemIniFile ini("");
        ini.Rename(fileName, false);
        ini.SetStrings(IniTextLines(content));
        change(ini);

        std::string text = ini.Text();
        const DWORD code = ReplaceFileContent(fileName, text);
        if (code != 0) {
            error = "Cannot create file \"" + fileName + "\". " + SysErrorMessage(code);
            return {};
        }
        return text;
    } catch (const std::exception& e) {
        error = MessageOf(e);
    } catch (...) {
        error = "ObjectData.Ini: unknown error";
    }
    // An exception may carry an empty message, and Save takes an empty error for success, so a
    // failure must never leave it empty.
    if (error.empty()) error = "ObjectData.Ini: unknown error";
    return {};
}

// A file that is missing or cannot be read answers false, the same as an unchanged one; the
// exception is only reported.
bool TBaseObjectData::Updated(TStream* stream) {
    try {
        std::string bytes;
        if (stream) {
            bytes = ReadWholeStream(*stream);
        } else {
            TVxFileStream own(ResolvePath(IniFileName()), TVxFileStream::kModeRead);
            bytes = ReadWholeStream(own);
        }
        return bytes != FSnapshot;
    } catch (...) {
        HandleCurrentException(kObjectDataUpdatedContext);
        return false;
    }
}

bool TBaseObjectData::StreamContainsText(std::string_view text, TStream& stream) {
    FTextFoundCount = 0;
    TTextSearch search;
    search.SetText(Utf8ToAnsi(text));
    search.SetStream(&stream);
    search.SetCaseSensitiv(true);
    search.SetOnFound([this](TTextSearch*, int64_t, bool& cancel) {
        ++FTextFoundCount;
        // One hit settles the question, so the search stops there and the count never passes 1.
        cancel = true;
    });
    search.Execute();
    stream.SetPosition(0);
    return FTextFoundCount > 0;
}

namespace {

// Keeps the length within 1 to 2147483647: 0 bytes give 1, 500 give 500, and a 3 GiB stream is cut
// to the upper limit.
int32_t LockLengthOf(TStream& stream) {
    const int64_t size = stream.Size();
    // An empty file is locked too: a zero-length range would lock nothing.
    return static_cast<int32_t>(std::clamp<int64_t>(size, 1, std::numeric_limits<int32_t>::max()));
}

}  // namespace

// Only the step from depth 0 to 1 touches the file; deeper calls just count. Callers compare the
// result with the earlier depth to learn whether the lock was had.
int32_t TBaseObjectData::BeginFileLock(TVxFileStream* stream) {
    if (!stream) return FLockCount;
    if (FLockCount == 0 &&
        DoLockingStream(*stream, stream->FileName(), 0, LockLengthOf(*stream), true) != kLockStreamDone)
        return FLockCount;
    return ++FLockCount;
}

// The depth never falls below 0. Without a stream the depth still falls, but nothing is unlocked.
// A length passed in matters when the file's size changed since locking: 500 locked bytes must be
// released as 500.
int32_t TBaseObjectData::EndFileLock(TVxFileStream* stream, int32_t length) {
    if (FLockCount > 0) --FLockCount;
    if (stream && FLockCount == 0)
        DoLockingStream(*stream, stream->FileName(), 0, length < 0 ? LockLengthOf(*stream) : length, false);
    return FLockCount;
}

// Returns with the lock held and the depth raised by one; the caller must end it with EndFileLock
// and `lockedLength` while the stream is still open.
std::unique_ptr<TVxFileStream> TBaseObjectData::LockIniFile(int32_t& lockedLength) {
    lockedLength = 0;
    const auto deadline = std::chrono::steady_clock::now() + kLockReopenTime;
    // `first` grants one full try whatever the clock says; after that each new round needs time
    // left before the deadline.
    for (bool first = true; first || std::chrono::steady_clock::now() < deadline; first = false) {
        // Looked up in each round, because a replacement in between may have put another file
        // under the name.
        const std::string fileName = FindExistingPath(IniFileName());
        if (fileName.empty()) return nullptr;
        std::unique_ptr<TVxFileStream> stream;
        try {
            stream = std::make_unique<TVxFileStream>(fileName, TVxFileStream::kModeReadWrite);
        } catch (const EFOpenError& e) {
            // Another process writing a single value holds the file against writers for a moment.
            if (e.Code != ERROR_SHARING_VIOLATION && e.Code != ERROR_LOCK_VIOLATION) return nullptr;
            std::this_thread::sleep_for(kOpenRetryPause);
            continue;
        } catch (const EStreamError&) {
            return nullptr;
        }
        const int32_t length = LockLengthOf(*stream);
        const int32_t depthBefore = FLockCount;
        // An unchanged depth means the lock was refused; this ends the attempt, unlike a refused
        // open, which is tried again.
        if (BeginFileLock(stream.get()) == depthBefore) return nullptr;
        struct stat held {};
        const FileStat now = StatFile(fileName);
        // Device and inode together identify a file. While the handle is open the old inode stays
        // in use, so the replacement cannot have the same number and pass for it.
        if (::fstat(stream->Handle(), &held) == 0 && now.Exists && held.st_ino == now.St.st_ino &&
            held.st_dev == now.St.st_dev) {
            lockedLength = length;
            return stream;
        }
        // Replaced while this process waited: the lock is on a file that is gone.
        EndFileLock(stream.get(), length);
    }
    return nullptr;
}

// --- Value helpers ---------------------------------------------------------------------------------------

std::string IntArrayToStr(const TIntArray10& values) {
    std::vector<std::string> items;
    items.reserve(values.size());
    for (int32_t v : values) items.push_back(IntToStr(v));
    return CommaText(items);
}

// "3,7" gives 3, 7 and eight zeros; items after the tenth are ignored.
void StrToIntArray(const std::string& text, TIntArray10& values) {
    values.fill(0);
    const std::vector<std::string> items = SplitCommaText(text);
    for (size_t i = 0; i < values.size() && i < items.size(); ++i) values[i] = ModulStrToInt(items[i]);
}

std::string BoolArrayToStr(const TBoolArray10& values) {
    std::vector<std::string> items;
    items.reserve(values.size());
    // Writes the stored byte as a number and not as 0 or 1, so a value such as 255 survives a save
    // and a load.
    for (const TBoolean& v : values) items.push_back(IntToStr(v.Value));
    return CommaText(items);
}

void StrToBoolArray(const std::string& text, TBoolArray10& values) {
    for (TBoolean& v : values) v.Value = 0;
    const std::vector<std::string> items = SplitCommaText(text);
    // The cast keeps the low byte: 257 becomes 1, 256 becomes 0 and -1 becomes 255.
    for (size_t i = 0; i < values.size() && i < items.size(); ++i)
        values[i].Value = static_cast<uint8_t>(ModulStrToInt(items[i]));
}

std::string StrArrayToStr(const TStringArray10& values) {
    return CommaText(std::vector<std::string>(values.begin(), values.end()));
}

// Clears all ten entries first, so a shorter text leaves no old strings behind.
void StrToStrArray(const std::string& text, TStringArray10& values) {
    for (std::string& v : values) v.clear();
    const std::vector<std::string> items = SplitCommaText(text);
    for (size_t i = 0; i < values.size() && i < items.size(); ++i) values[i] = items[i];
}

std::string WaeBetragToStr(const TWaeBetrag& value) {
    std::string amount = "[";
    amount += FloatToStrDot(value.Betrag);
    amount += ']';
    return CommaText({amount, IntToStr(value.IdWaehrung)});
}

// "[1234.5],1" splits into "[1234.5]" and "1"; dropping the first and last of the 8 characters
// leaves 1234.5, with currency 1. "[20]" alone gives 20 in the base currency. Needs SystemInfo and
// its configuration to be ready, even for an empty text.
void StrToWaeBetrag(const std::string& text, TWaeBetrag& value) {
    value.IdWaehrung = SystemInfo()->SystemConfig()->IdBasisWae;
    const std::vector<std::string> items = SplitCommaText(text);
    if (items.empty()) return;
    std::string amount = Trim(items[0]);
    // With a bracket anywhere in the item, its first and last characters are dropped; a lone "["
    // becomes empty instead of making substr wrap below zero.
    if (amount.find('[') != std::string::npos) amount = amount.size() >= 2 ? amount.substr(1, amount.size() - 2) : "";
    value.Betrag = StrToFloatTolerant(amount);
    if (items.size() > 1) value.IdWaehrung = static_cast<int16_t>(ModulStrToInt(items[1]));
}

// 886 stays 886, 887 and -1 become 32766, and 32766 and 32767 pass unchanged.
int16_t CheckIdWaehrung(int16_t id) {
    if (id < 0 || (id >= 887 && id <= 32765)) return 32766;
    return id;
}

// A stored amount that is no number (NaN, infinite) reads as 0, as its text would from the settings file.
TWaeBetrag OldWaeBetragToWaeBetrag(const t_WaeBetrag& old) {
    // An infinite amount with currency 900 becomes amount 0 with currency 32766.
    return TWaeBetrag{std::isfinite(old.Betrag) ? old.Betrag : 0, CheckIdWaehrung(old.IdWaehrung)};
}

// Reads the section names anew after each erase: with two sections of the name, two rounds erase
// and the third finds none and returns.
void EraseSectionAll(TCustomIniFile& ini, const std::string& section) {
    // Erasing removes one section of the name at a time; a file may hold it twice.
    TStrings sections;
    for (;;) {
        sections.clear();
        ini.ReadSections(sections);
        const bool present = std::any_of(sections.begin(), sections.end(),
                                         [&](const std::string& s) { return SameTextAnsi(s, section); });
        if (!present) return;
        ini.EraseSection(section);
    }
}

// --- TProjectTextData ----------------------------------------------------------------------------------

TAddTextHooks AddTextHooks;

namespace {
constexpr const char* kCommonSection = "Common";
// Also the mark by which IniHoldsOwnValues recognises a file this class has written.
constexpr const char* kLeaderKey = "Leader";
constexpr const char* kDescriptionKey = "Description";
}  // namespace

// Init calls the virtual SetDefaults, which is pure in the base class, so it has to run here and
// not in the base constructor.
TProjectTextData::TProjectTextData(bool readOnly) : TBaseObjectData(readOnly) { Init(); }

// Reset gives the host's writer a last chance to take the additional texts before the list is
// destroyed.
TProjectTextData::~TProjectTextData() {
    FBeschreibung.clear();
    Reset();
}

void TProjectTextData::SetDefaults() {
    FProjektLeiter.clear();
    FBeschreibung.clear();
}

// Path, snapshot and Modified stay as they are; a caller that wants the copied values saved must
// see to that itself.
void TProjectTextData::Assign(const TProjectTextData& other) {
    FBeschreibung = other.FBeschreibung;
    FProjektLeiter = other.FProjektLeiter;
}

// The loader is asked again on each call while the list is empty. A filled list is not reloaded
// after SetLanguage, so call Reset before changing the language; Reset also passes the writer the
// language set at that moment.
TInterfaceList& TProjectTextData::AddTexts() {
    if (!FAddTexts) FAddTexts = std::make_unique<TInterfaceList>();
    if (FAddTexts->empty() && AddTextHooks.Load) AddTextHooks.Load(*FAddTexts, FLanguage);
    return *FAddTexts;
}

// Does not reach the writer if AddTexts was never called. Afterwards the list object remains,
// empty, so a further Reset calls the writer with an empty list and caption unless they were
// filled again.
void TProjectTextData::Reset() {
    FAddTextsEnum.reset();
    if (!FAddTexts) return;
    if (AddTextHooks.Write) AddTextHooks.Write(FAddTextCaptionTemplate, *FAddTexts, FLanguage);
    FAddTextCaptionTemplate.clear();
    FAddTexts->clear();
}

// Tests the leader key because WriteToIni writes it even when the leader is empty; the description
// key is missing for an empty description.
bool TProjectTextData::IniHoldsOwnValues(TVxCustomMemIniFile& ini) { return ini.ValueExists(kCommonSection, kLeaderKey); }

// The present values serve as fallbacks, so a missing key changes nothing.
void TProjectTextData::ReadFromIni(TVxCustomMemIniFile& ini) {
    FProjektLeiter = ini.ReadString(kCommonSection, kLeaderKey, FProjektLeiter);
    FBeschreibung = SplitCommaText(ini.ReadString(kCommonSection, kDescriptionKey, CommaText(FBeschreibung)));
}

void TProjectTextData::WriteToIni(TVxCustomMemIniFile& ini) {
    ini.WriteString(kCommonSection, kLeaderKey, FProjektLeiter);
    // The key is deleted for an empty description, since the INI object starts from the existing
    // file and would otherwise keep the old text.
    if (!FBeschreibung.empty())
        ini.WriteString(kCommonSection, kDescriptionKey, CommaText(FBeschreibung));
    else
        ini.DeleteKey(kCommonSection, kDescriptionKey);
    // Passes the additional texts to the host's writer as part of the save, before the file itself
    // is replaced, and leaves the list empty.
    Reset();
}

void TProjectTextData::ReadFromStream(TStream& stream) {
    // The search sets the stream back to 0; the format has to be known before the lines are
    // interpreted.
    const bool isIni = StreamContainsText(std::string("[") + kObjectDataGlobalsSection + "]", stream);
    TStrings lines = IniTextLines(ReadWholeStream(stream));
    if (isIni) {
        TVxMemIniFile ini("");
        ini.SetStrings(lines);
        ReadFromIni(ini);
        return;
    }
    if (lines.empty()) return;
    // In the old format the first line is the leader and the rest the description: three lines
    // give a leader and two description lines, one line an empty description. A text without lines
    // keeps the defaults.
    FProjektLeiter = lines.front();
    FBeschreibung.assign(lines.begin() + 1, lines.end());
}
