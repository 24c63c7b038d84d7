#pragma once
// Base of every exception the system raises, with the Delphi-style message accessor.

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// A text that does not convert to the value asked for (GUID, number, date).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// An operating-system call failed; `Code` is the Windows error code.
class EOSError : public Exception {
public:
    EOSError(unsigned code, const std::string& message) : Exception(message), Code(code) {}
    unsigned Code;
};
