#include "server/c_Protocoll.h"

#include "platform/date_time.h"
#include "platform/paths.h"
#include "server/c_NIMDataUI_Utils.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

namespace {

// Appends one code point as UTF-16LE.
void PutUtf16(std::string& out, char32_t c) {
    auto put = [&out](char16_t unit) {
        out += static_cast<char>(unit & 0xFF);
        out += static_cast<char>(unit >> 8);
    };
    if (c >= 0x10000) {
        c -= 0x10000;
        put(static_cast<char16_t>(0xD800 + (c >> 10)));
        put(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
    } else {
        put(static_cast<char16_t>(c));
    }
}

// UTF-8 to UTF-16LE; a byte that starts no valid sequence becomes U+FFFD.
std::string Utf8ToUtf16LE(const std::string& text) {
    static constexpr char32_t MinOf[] = {0, 0x80, 0x800, 0x10000};  // shortest form per length
    std::string out;
    out.reserve(text.size() * 2);
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const unsigned char b = s[i];
        size_t extra = 0;
        char32_t c = b;
        bool valid = true;
        if (b >= 0x80) {
            if ((b & 0xE0) == 0xC0) extra = 1, c = b & 0x1F;
            else if ((b & 0xF0) == 0xE0) extra = 2, c = b & 0x0F;
            else if ((b & 0xF8) == 0xF0) extra = 3, c = b & 0x07;
            else valid = false;
            valid = valid && i + extra < n;
            for (size_t k = 1; valid && k <= extra; ++k) {
                valid = (s[i + k] & 0xC0) == 0x80;
                c = (c << 6) | (s[i + k] & 0x3F);
            }
            valid = valid && c >= MinOf[extra] && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
        }
        if (!valid) {
            PutUtf16(out, 0xFFFD);
            ++i;
        } else {
            PutUtf16(out, c);
            i += extra + 1;
        }
    }
    return out;
}

// Written to a new file of mode 0600 beside the target and renamed over it: a link planted under
// the predictable name is replaced, never followed, and other users can't read the traffic.
bool WriteTextFile(const std::string& fileName, const std::string& text) {
    std::string temp = fileName + ".XXXXXX";
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    const std::string bytes = Utf8ToUtf16LE(text);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool written = done == bytes.size() && ::fsync(fd) == 0;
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
        fs.TimeSeparator = '_';
        const std::string folder = IncludeTrailingPathDelimiter(GetTempDirectory());
        if (!WriteTextFile(ProtocolFileName(folder, "Request", fs), VarToStr(ARequest))) return false;
        return WriteTextFile(ProtocolFileName(folder, "Response", fs), VarToStr(AResponse));
    } catch (...) {
        return false;
    }
}
