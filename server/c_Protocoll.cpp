#include "server/c_Protocoll.h"

#include "platform/date_time.h"
#include "platform/paths.h"
#include "platform/utf.h"
#include "server/c_NIMDataUI_Utils.h"

#include <fcntl.h>
#include <unistd.h>


namespace {

bool WriteTextFile(const std::string& fileName, const std::string& text) {
    int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const std::string bytes = Utf8ToUtf16LE(text);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    return ::close(fd) == 0 && done == bytes.size();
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
        fs.TimeSeparator = '_';
        const std::string folder = IncludeTrailingPathDelimiter(GetTempDirectory());
        if (!WriteTextFile(ProtocolFileName(folder, "Request", fs), VarToStr(ARequest))) return false;
        return WriteTextFile(ProtocolFileName(folder, "Response", fs), VarToStr(AResponse));
    } catch (...) {
        return false;
    }
}
