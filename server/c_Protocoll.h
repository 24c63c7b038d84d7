#pragma once
// Debug copies of a request and its response: two files in the temporary folder named by the
// date and time, "<temp>/[yyyy_MM_dd_<long time with '_'>]_Request.XML" and "..._Response.XML",
// each holding the text as UTF-16LE without byte-order mark. A file of the same name is replaced.

#include "platform/variant.h"

#include <string>

class TProtocoll {
public:
    TProtocoll() = default;
    const std::string& FileName() const { return FFileName; }

    // Writes the request file and, only when that succeeded, the response file; true when both
    // were written. Failures are silent.
    bool AddProcessParameter(const OleVariant& ARequest, const OleVariant& AResponse);

private:
    std::string FFileName = "NIMDataUI.Log";
};
