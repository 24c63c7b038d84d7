/*
 * Collects log items in memory and appends their rendered text to a handler's file when it is
 * flushed. A newly added item sets FFlushed to False; FlushItems renders the pending list through
 * the virtual GetTraceText, and EndFlush clears the list only if the flush succeeded. SetPath must
 * run before a flush can write, since it fixes FFileName and an empty name makes FlushItems return
 * at once. The rebuild and integrity logs hold their file exclusively while writing, whereas the
 * user trace filters its items on entry, tries the process monitor first and then shares its file
 * through range locks.
 */
#include "foundation/c_LogHandler.h"

#include "foundation/AnsiCase.h"
#include "foundation/ExceptionHandler.h"
#include "platform/streams.h"
#include "platform/utf.h"
#include "foundation/LockingStream.h"
#include "foundation/PathHelpers.h"
#include "foundation/SystemInfoServices.h"
#include "foundation/YGlobals.h"
#include "platform/date_time.h"
#include "platform/delphi_format.h"
#include "platform/shared_file.h"

#include <cerrno>
#include <unistd.h>

namespace {

// Closes a descriptor when it goes out of scope.
struct TFdCloser {
    int Fd;
    ~TFdCloser() {
        if (Fd >= 0) close(Fd);
    }
};

// The code is passed in, not read here, so a caller can save it before any cleanup call replaces
// the last error.
[[noreturn]] void RaiseFileError(const std::string& fileName, DWORD code) {
    throw EOSError(code, Format("%s: %s", {fileName, SysErrorMessage(code)}));
}

}  // namespace

// Tries the existing file first and creates it only when it is missing, so earlier contents are
// kept. Any other open error, such as another holder of the file, is raised without a retry.
void AppendUtf16LEExclusive(const std::string& fileName, const std::string& text) {
    DWORD error = 0;
    int fd = OpenSharedFile(fileName, FileAccess::ReadWrite, FileShare::None, FileDisposition::OpenExisting, error);
    if (fd < 0 && error == ERROR_FILE_NOT_FOUND) {
        fd = OpenSharedFile(fileName, FileAccess::ReadWrite, FileShare::None, FileDisposition::CreateNew, error);
        // Another process made it meanwhile.
        if (fd < 0 && error == ERROR_FILE_EXISTS)
            fd = OpenSharedFile(fileName, FileAccess::ReadWrite, FileShare::None, FileDisposition::OpenExisting, error);
    }
    if (fd < 0) RaiseFileError(fileName, error);
    TFdCloser closer{fd};
    // An empty text writes nothing, but by now the file exists.
    if (text.empty()) return;
    const std::string bytes = Utf8ToUtf16LE(text);
    // Remembers the old length as the point to cut back to if a write fails halfway. It stays
    // valid because nobody else can open the file meanwhile.
    const off_t end = lseek(fd, 0, SEEK_END);
    if (end < 0) RaiseFileError(fileName, SetLastErrorFromErrno());
    // A write may take fewer bytes than asked: if 6 of 10 are taken, the next round writes the
    // remaining 4 from offset 6.
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // An interrupted call wrote nothing, so the same range is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Fetched before ftruncate, which may change errno. A write of 0 bytes sets no errno
            // and therefore gets a fixed code.
            const DWORD code = n < 0 ? SetLastErrorFromErrno() : ERROR_WRITE_FAULT;
            // The items stay pending and come again whole: no part of them may stay behind.
            (void)!ftruncate(fd, end);
            RaiseFileError(fileName, code);
        }
        done += static_cast<size_t>(n);
    }
}

// --- TVxTraceHandler -----------------------------------------------------------------------------

TVxTraceHandler::~TVxTraceHandler() { FlushOnDestroy(); }

void TVxTraceHandler::FlushOnDestroy() {
    if (FDestroyFlushed) return;
    // Set before the flush, so the base destructors that follow do not flush again, even when this
    // flush failed. Inside a destructor the virtual FlushItems resolves to the class being
    // destroyed, which is why each class with its own rendering calls this from its own
    // destructor.
    FDestroyFlushed = true;
    FlushItems();
}

void TVxTraceHandler::SetPath(const std::string& value) {
    FPath = value;
    // The name is computed here and not at the flush: "/logs" gives "/logs/Rebuild.log" for the
    // rebuild log. All flushes up to the next SetPath go to that same file.
    FFileName = AddPathDelimiter(value) + GetTraceFileName();
}

std::string TVxTraceHandler::GetFlushHeader() {
    // Short date, then long time, each read from the clock.
    const std::string date = FormatDateTime("ddddd", Date());
    const std::string time = FormatDateTime("tt", Time());
    return Format("[%s %s]", {date, time});
}

bool TVxTraceHandler::AddPendingItem(const std::shared_ptr<IInterface>& item) {
    if (!item) return false;
    // Without this reset FlushItems would take the list as already written and return early.
    FFlushed = false;
    FItems.push_back(item);
    return true;
}

bool TVxTraceHandler::AddItem(const std::shared_ptr<IInterface>& item) { return AddPendingItem(item); }

// Each call appends a separate item, even for a mask seen before; the rebuild handler overrides
// this to keep one per mask. AddPendingItem is called directly, so a descendant's AddItem is not
// consulted.
void TVxTraceHandler::AddItem2(const std::string& mask, bool rebuilded, int flags) {
    auto item = std::make_shared<TRebuildLogItem>();
    item->SetPathMask(mask);
    item->SetRebuilded(rebuilded);
    item->SetFlags(flags);
    AddPendingItem(item);
}

void TVxTraceHandler::SaveItems(std::vector<std::string>* strings) {
    if (!strings) return;
    strings->clear();
    strings->push_back(GetFlushHeader());
    strings->push_back(" ");
    for (const auto& item : FItems)
        if (auto log = std::dynamic_pointer_cast<ILogItem>(item)) strings->push_back(log->GetAsString());
}

std::string TVxTraceHandler::GetTraceText() {
    std::string body;
    for (const auto& item : FItems)
        if (auto log = std::dynamic_pointer_cast<ILogItem>(item)) body += log->GetAsString();
    // The header is written even when no item renders, so this text is never empty.
    std::string text = GetFlushHeader() + "\r\n";
    if (!body.empty()) text += body + "\r\n\r\n";
    return text;
}

void TVxTraceHandler::EndFlush() {
    if (FFlushed) FItems.clear();
}

// An empty file name leaves the items pending until a path is set. Failures of the append go to
// HandleException and are not passed on to the caller, which matters because destructors flush
// through here too.
void TVxTraceHandler::FlushItems() {
    if (FFlushed || FFileName.empty()) return;
    try {
        AppendUtf16LEExclusive(FFileName, GetTraceText());
        // Reached only when the append did not raise, so EndFlush never drops items that were not
        // written.
        FFlushed = true;
    } catch (Exception& e) {
        HandleException(e, kLogFlushContext);
        FFlushed = false;
    } catch (const std::exception& e) {
        Exception wrapped(e.what());
        HandleException(wrapped, kLogFlushContext);
        FFlushed = false;
    }
    EndFlush();
}

// --- Rebuild log items ---------------------------------------------------------------------------

std::string TRebuildTbLogItem::GetAsString() {
    std::string s = Format("  TB: %s \tInserts: %d\tUpdates: %d\r\n", {FName, FInsertCount, FUpdateCount});
    for (const auto& [key, count] : FUpdates) s += Format("    Key: %s\tUpdates: %d\r\n", {key, count});
    return s;
}

// The returned item is the one held in FTables, so counts the caller sets later appear in the
// rendered text. Names are compared with case.
std::shared_ptr<IRebuildTbLogItem> TRebuildDbLogItem::GetRebuildTbLogItem(const std::string& name) {
    for (const auto& entry : FTables)
        if (auto table = std::dynamic_pointer_cast<IRebuildTbLogItem>(entry); table && table->GetName() == name)
            return table;
    auto table = std::make_shared<TRebuildTbLogItem>();
    table->SetName(name);
    FTables.push_back(table);
    return table;
}

std::string TRebuildDbLogItem::GetAsString() {
    std::string s = Format("  DB: %s\r\n", {FName});
    for (const auto& entry : FTables)
        if (auto log = std::dynamic_pointer_cast<ILogItem>(entry)) s += log->GetAsString();
    return s;
}

// Looks for a folder in two passes. Among equal folders that already have a list, the last one
// wins: with lists under both "A" and "a/", asking for "a" returns the one of "a/".
std::shared_ptr<TInterfaceList> TRebuildLogItem::GetDbItems(const std::string& item) {
    const std::string wanted = AnsiUpperCase(AddPathDelimiter(item));
    std::shared_ptr<TInterfaceList> found;
    bool anyEqual = false;
    for (auto& entry : FItems) {
        if (AnsiUpperCase(AddPathDelimiter(entry.Folder)) != wanted) continue;
        anyEqual = true;
        if (entry.DbItems) found = entry.DbItems;
    }
    if (found) return found;
    if (anyEqual) {
        // The folder is known but has no list yet. Each equal entry gets its own empty list and
        // the last is returned, which is also the one the first pass finds on the next call.
        for (auto& entry : FItems) {
            if (AnsiUpperCase(AddPathDelimiter(entry.Folder)) != wanted) continue;
            entry.DbItems = std::make_shared<TInterfaceList>();
            found = entry.DbItems;
        }
        return found;
    }
    // The folder is stored as the caller spelled it; the delimiter and upper case serve the
    // comparison only.
    FItems.push_back({item, std::make_shared<TInterfaceList>()});
    return FItems.back().DbItems;
}

std::string TRebuildLogItem::GetAsString() {
    static constexpr std::pair<char, TMachineFolder> kMaskFolders[] = {
        {'B', TMachineFolder::ClipBlock}, {'C', TMachineFolder::Clip},       {'K', TMachineFolder::Katalog},
        {'O', TMachineFolder::Objekt},    {'S', TMachineFolder::System},     {'U', TMachineFolder::StammDaten},
        {'Y', TMachineFolder::SysStamm},
    };
    std::string s = Format("  rebuilded: %d\r\n  flags: %d\r\n", {FRebuilded ? 1 : 0, FFlags});
    if (!FPath.empty()) s += Format("  path: %s\r\n", {FPath});
    if (!FPathMask.empty()) {
        // Each mask letter gets its own line, the later ones indented by eight blanks to stand
        // under the first folder. "KO" gives the Katalog folder and below it the Objekt folder.
        // Matching is by exact case, and a letter not in the table leaves its line without a
        // folder.
        for (size_t i = 0; i < FPathMask.size(); ++i) {
            s += i == 0 ? "  path: " : "\r\n        ";
            for (const auto& [letter, folder] : kMaskFolders)
                if (letter == FPathMask[i]) s += MachineFolder(folder);
        }
        s += "\r\n";
    }
    for (const auto& entry : FItems) {
        // A folder whose list was never made is left out, while one with an empty list still shows
        // its path line.
        if (!entry.DbItems) continue;
        s += "  path: " + entry.Folder + "\r\n";
        for (const auto& db : *entry.DbItems)
            if (auto log = std::dynamic_pointer_cast<ILogItem>(db)) s += log->GetAsString() + "\r\n";
    }
    return s;
}

// --- Rebuild and integrity handlers --------------------------------------------------------------

TVxRebuildLogHandler::~TVxRebuildLogHandler() { FlushOnDestroy(); }

void TVxRebuildLogHandler::FlushItems() {
    TVxTraceHandler::FlushItems();
    // Runs whether or not the flush succeeded. Database items filed under a folder survive a
    // failed flush, because the folder's list shares ownership of them; unfiled ones are released.
    ClearRebuildDbLogItems();
}

// Finds only items still pending: after a successful flush the list is empty, so the same mask
// starts a new item.
std::shared_ptr<IRebuildLogItem> TVxRebuildLogHandler::GetRebuildLogItem(const std::string& mask) {
    for (const auto& entry : FItems)
        if (auto item = std::dynamic_pointer_cast<IRebuildLogItem>(entry); item && item->GetPathMask() == mask)
            return item;
    auto item = std::make_shared<TRebuildLogItem>();
    item->SetPathMask(mask);
    AddItem(item);
    return item;
}

void TVxRebuildLogHandler::AddItem2(const std::string& mask, bool rebuilded, int flags) {
    auto item = GetRebuildLogItem(mask);
    item->SetRebuilded(rebuilded);
    item->SetFlags(flags);
}

std::shared_ptr<IRebuildDbLogItem> TVxRebuildLogHandler::CreateRebuildDbLogItem() {
    auto item = std::make_shared<TRebuildDbLogItem>();
    // Keeps the item alive but does not make it pending: FItems and FFlushed are untouched until
    // the caller files it under a folder of a rebuild log item.
    FDbLogItems.push_back(item);
    return item;
}

std::string TVxIntegrityLogHandler::GetTraceFileName() {
    return Format("Integrity_%s.log", {FormatDateTime("yyyy-mm-dd_hh_nn_sszz", Now())});
}

// --- User trace items ----------------------------------------------------------------------------

std::string TraceValueToText(const TTraceValue& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(TVarNull) const { return {}; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(int64_t i) const { return IntToStr(i); }
        std::string operator()(double d) const { return FloatToStr(d); }
        std::string operator()(const std::string& t) const { return t; }
    };
    return std::visit(Visitor{}, value);
}

std::string CommaText(const std::vector<std::string>& lines) {
    // Keeps one empty line apart from no lines at all, which give an empty text.
    if (lines.size() == 1 && lines[0].empty()) return "\"\"";
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += ',';
        const std::string& line = lines[i];
        bool quote = false;
        for (char ch : line) {
            // Bytes of UTF-8 letters above 127 would be negative as signed char and count as
            // control characters, forcing quotes around the line.
            const auto c = static_cast<unsigned char>(ch);
            if (c <= ' ' || c == ',' || c == '"') quote = true;
        }
        if (!quote) {
            out += line;
            continue;
        }
        // A line a"b becomes "a""b", and the lines "x y" and "z" together become "x y",z with only
        // the first quoted.
        out += '"';
        for (char c : line) {
            if (c == '"') out += '"';
            out += c;
        }
        out += '"';
    }
    return out;
}

TTraceItem::TTraceItem() : FDate(Date()), FTime(Time()) {}

std::string TTraceItem::GetAsString() {
    // Date and time are those of the item's creation, but the user name is read when the text is
    // made.
    return Format("%s %s %s", {FormatDateTime("ddddd", FDate), FormatDateTime("tt", FTime), CurrentUserName()});
}

void TTraceActionItem::AssignAction(const TAction* action) {
    if (!action) return;
    FTraceString.clear();
    // Drops every "&", so "&Save" is traced as "Save" and a doubled "&&" disappears entirely.
    for (char c : action->Caption)
        if (c != '&') FTraceString += c;
    FTraceStringID = action->Tag;
    // An action without a list keeps the module number the item had before.
    if (action->ActionList) FModulID = action->ActionList->Tag;
}

std::string TTraceActionItem::GetAsString() {
    return TTraceItem::GetAsString() + " " +
           Format("--Action-- Modul: %.5d Tag: %.5d Caption: \"%s\"", {FModulID, FTraceStringID, FTraceString}) +
           "\r\n";
}

void TTraceMsgItem::AssignMessage(const TMsg& msg) {
    // Narrowing keeps the low 32 bits as a signed number: a wParam of 4294967295 is stored as -1.
    FMsg = static_cast<int32_t>(msg.message);
    FWParam = static_cast<int32_t>(msg.wParam);
    FLParam = static_cast<int32_t>(msg.lParam);
}

std::string TTraceMsgItem::GetAsString() {
    return TTraceItem::GetAsString() + " " +
           Format("--WinMessage-- Msg: %.5d WParam: %.5d LParam: %.5d", {FMsg, FWParam, FLParam}) + "\r\n";
}

TTraceMethodeItem::TTraceMethodeItem(std::string_view className, const std::string& methode,
                                     const std::vector<TTraceValue>& params, const TTraceValue& result,
                                     TTraceCategory category) {
    SetTraceObject(className);
    FTraceMethode = methode;
    FResult = result;
    SetParamArray(params);
    FTraceCategory = category;
}

void TTraceMethodeItem::SetParamArray(const std::vector<TTraceValue>& values) {
    FParams.clear();
    for (const TTraceValue& v : values) {
        // Parameters show Booleans in lower case, while a result goes through TraceValueToText and
        // reads "True" or "False".
        if (const bool* b = std::get_if<bool>(&v))
            FParams.push_back(*b ? "true" : "false");
        else
            FParams.push_back(TraceValueToText(v));
    }
}

void TTraceMethodeItem::SetTraceObject(std::string_view className) {
    if (!className.empty()) FClassName = className;
}

std::string TTraceMethodeItem::GetAsString() {
    // Without a class name the method name stands alone, with no leading dot.
    const std::string name = FClassName.empty() ? FTraceMethode : FClassName + "." + FTraceMethode;
    std::string s = TTraceItem::GetAsString() + " --Methode-- " +
                    Format("Name: \"%s\" Parameter: %s", {name, CommaText(FParams)});
    // A result never set says as little as Null.
    if (!std::holds_alternative<std::monostate>(FResult) && !std::holds_alternative<TVarNull>(FResult))
        s += Format(" Result: \"%s\"", {TraceValueToText(FResult)});
    return s + "\r\n";
}

// --- User trace ----------------------------------------------------------------------------------

TVxUserTrace::~TVxUserTrace() { FlushOnDestroy(); }

bool TVxUserTrace::AddItem(const std::shared_ptr<IInterface>& item) {
    if (!item || !TraceApplicationOn()) return false;
    // Both sets must allow the item, and both start empty, so nothing is accepted until they are
    // set. With toMethode and only tcDBRead chosen, a tcDBRead call is taken and a tcDBWrite call
    // refused; choosing tcAll lets every category through.
    const auto accepts = [this](TUserTraceKind kind, TTraceCategory category) {
        return FTraceKinds.Contains(kind) &&
               (FTraceCategories.Contains(tcAll) || FTraceCategories.Contains(category));
    };
    // The first row whose interface the item has and whose kind and category are chosen takes it.
    bool accepted = (std::dynamic_pointer_cast<ITraceActionItem>(item) && accepts(toAction, tcActions)) ||
                    (std::dynamic_pointer_cast<ITraceMsgItem>(item) && accepts(toMsg, tcWinMsg)) ||
                    (std::dynamic_pointer_cast<ITraceOutputItem>(item) && accepts(toOutput, tcScreen));
    // Method items carry their own category, so they need the item itself, unlike the rows above
    // with their fixed ones.
    if (!accepted)
        if (auto methode = std::dynamic_pointer_cast<ITraceMethodeItem>(item))
            accepted = accepts(toMethode, methode->GetTraceCategory());
    return accepted && AddPendingItem(item);
}

std::shared_ptr<ITraceMethodeItem> TVxUserTrace::CreateMethodeItem(TTraceCategory category) {
    if (!TraceApplicationOn()) return nullptr;
    auto item = std::make_shared<TTraceMethodeItem>();
    // Must precede AddItem, whose filter reads the category.
    item->SetTraceCategory(category);
    return AddItem(item) ? item : nullptr;
}

std::shared_ptr<ITraceActionItem> TVxUserTrace::CreateActionItem() {
    auto item = std::make_shared<TTraceActionItem>();
    return AddItem(item) ? item : nullptr;
}

std::shared_ptr<ITraceMsgItem> TVxUserTrace::CreateMsgItem() {
    auto item = std::make_shared<TTraceMsgItem>();
    return AddItem(item) ? item : nullptr;
}

std::shared_ptr<ITraceOutputItem> TVxUserTrace::CreateOutputItem() {
    auto item = std::make_shared<TTraceOutputItem>();
    return AddItem(item) ? item : nullptr;
}

std::string TVxUserTrace::GetTraceText() {
    std::string text;
    for (const auto& item : FItems)
        if (auto trace = std::dynamic_pointer_cast<ITraceItem>(item)) text += trace->GetAsString();
    return text;
}

// Opens only an existing file, so FlushItems creates it beforehand. False means the text was not
// written and the items should stay pending.
bool TVxUserTrace::AppendLocked(const std::string& text) {
    TFileStream stream(FFileName, FileAccess::ReadWrite, FileShare::ReadWrite, FileDisposition::OpenExisting);
    const std::string bytes = Utf8ToUtf16LE(text);
    const auto length = static_cast<int32_t>(bytes.size());
    int64_t end = stream.Seek(0, TSeekOrigin::soEnd);
    // The end found before the lock is held may have moved: another process appended meanwhile. The
    // range is locked again at the new end until the end stays where it was locked.
    for (int round = 0; round < kUserTraceAppendRounds; ++round) {
        // With the end at 1000 and 40 bytes to write, bytes 1000 to 1039 are locked. If the end is
        // 1060 once the lock is held, that range is released and 1060 to 1099 is locked in the
        // next round.
        if (DoLockingStream(stream, FFileName, static_cast<int32_t>(end), length, true) != kLockStreamDone) return false;
        // Besides checking the end, this places the stream there, so the write below appends.
        const int64_t now = stream.Seek(0, TSeekOrigin::soEnd);
        if (now == end) {
            try {
                stream.WriteBuffer(bytes.data(), bytes.size());
            } catch (...) {
                // The items stay pending and come again whole: no part of them may stay behind.
                (void)!ftruncate(stream.Handle(), end);
                throw;
            }
            DoLockingStream(stream, FFileName, static_cast<int32_t>(end), length, false);
            return true;
        }
        DoLockingStream(stream, FFileName, static_cast<int32_t>(end), length, false);
        end = now;
    }
    return false;
}

void TVxUserTrace::FlushItems() {
    // While tracing is off the pending items are kept, not discarded.
    if (FFlushed || FFileName.empty() || !TraceApplicationOn()) return;
    if (!FPML) FPML = NewProcessMonitorLogger();
    // When the logger takes the text, the file is not touched at all.
    FFlushed = FPML->Output(GetTraceText());
    if (!FFlushed) {
        try {
            DWORD error = 0;
            // Only makes sure the file exists: an existing one makes CreateNew fail, which is
            // harmless, and its contents stay. The descriptor is closed at once because
            // AppendLocked opens its own stream.
            const int fd = OpenSharedFile(FFileName, FileAccess::ReadWrite, FileShare::ReadWrite,
                                          FileDisposition::CreateNew, error);
            if (fd >= 0) close(fd);
            const std::string text = GetTraceText();
            if (!text.empty()) FFlushed = AppendLocked(text);
        } catch (...) {
            FFlushed = false;  // kept for the next flush; the trace reports nothing
        }
    }
    EndFlush();
}

// --- Start-up ------------------------------------------------------------------------------------

void InitLogHandlers() {
    // A hook that is already filled keeps its handler, so calling this again replaces nothing. The
    // new handlers have no path yet and hold their items until SetPath is called.
    if (!gRebuildLogHandler) gRebuildLogHandler = std::make_shared<TVxRebuildLogHandler>();
    if (!gIntegrityLogHandler) gIntegrityLogHandler = std::make_shared<TVxIntegrityLogHandler>();
    if (!gUserTrace) gUserTrace = std::make_shared<TVxUserTrace>();
}
