#pragma once
// Base of every exception the system raises, with the Delphi-style message accessor. The message
// may be rewritten in place (a handler prefixes where it was caught), so a later re-raise or display
// shows the new text.

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message), FMessage(message) {}
    std::string Message() const { return FMessage; }
    void SetMessage(const std::string& message) { FMessage = message; }
    const char* what() const noexcept override { return FMessage.c_str(); }

private:
    std::string FMessage;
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
