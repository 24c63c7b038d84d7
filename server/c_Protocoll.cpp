/*
 * Saves a request and its response as two UTF-16LE files in the temporary folder.
 * AddProcessParameter forms each name and passes the text to WriteTextFile, which makes a file
 * appear under its final name only once it is complete.
 */
#include "server/c_Protocoll.h"

#include "platform/date_time.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "server/c_NIMDataUI_Utils.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Written to a new file of mode 0600 beside the target and renamed over it: a link planted under
// the predictable name is replaced, never followed, and other users can't read the traffic.
bool WriteTextFile(const std::string& fileName, const std::string& text) {
    // mkostemp overwrites the six X in place, so temp then holds the real name that rename and
    // unlink need.
    std::string temp = fileName + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const std::string bytes = Utf8ToUtf16LE(text);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Leaves done short of the full size, which makes written false below.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // The data is flushed to disk before the rename, so that the final name doesn't come to stand
    // for content not yet stored.
    const bool written = done == bytes.size() && ::fsync(fd) == 0;
    // close comes first in the condition so that the descriptor is released even when writing
    // failed.
    if (::close(fd) == 0 && written && ::rename(temp.c_str(), fileName.c_str()) == 0) return true;
    ::unlink(temp.c_str());
    return false;
}

std::string ProtocolFileName(const std::string& folder, const char* kind, const TFormatSettings& fs) {
    std::string date = FormatDateTime("yyyy_MM_dd", Now(), fs);
    std::string time = FormatDateTime("tt", Now(), fs);
    return folder + "[" + date + "_" + time + "]_" + kind + ".XML";
}

}  // namespace

bool TProtocoll::AddProcessParameter(const OleVariant& ARequest, const OleVariant& AResponse) {
    try {
        TFormatSettings fs = FormatSettings();
        // Changes the local copy only; the separator ends up in the file name.
        fs.TimeSeparator = '_';
        const std::string folder = IncludeTrailingPathDelimiter(GetTempDirectory());
        if (!WriteTextFile(ProtocolFileName(folder, "Request", fs), VarToStr(ARequest))) return false;
        // The name is formed anew after the first file is written, so the times in the two names
        // can differ.
        return WriteTextFile(ProtocolFileName(folder, "Response", fs), VarToStr(AResponse));
    } catch (...) {
        return false;
    }
}
