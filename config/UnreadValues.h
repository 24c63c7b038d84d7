#pragma once
// Values of a settings file that could not be read or opened: a sealed password without its key,
// a number the host refuses. The setting keeps what it held (a password: nothing), the file's text
// is kept here, and a save writes that text back as long as the setting still gives what the read
// left in it. So a value this process cannot read is never replaced by a default on disk, and the
// values after it are read as usual.

#include "platform/inifiles.h"

#include <string>
#include <string_view>
#include <vector>

class TUnreadValues {
public:
    // `section` empty: the key is looked up whatever its section. `leftText`: what the writer
    // writes for the setting as the read left it.
    void Keep(std::string_view section, std::string_view key, std::string stored, std::string leftText);
    void Clear() { FValues.clear(); }
    bool Empty() const { return FValues.empty(); }
    bool Has(std::string_view key) const;

    // The text to write for `key`: the stored text while `text` is what the read left, else `text`.
    const std::string& TextToWrite(std::string_view key, const std::string& text) const;
    // In the written `ini`, every kept key whose value is still what the read left gets its stored
    // text back.
    void WriteBack(TCustomIniFile& ini) const;

private:
    struct TValue {
        std::string Section, Key, Stored, LeftText;
    };
    const TValue* Find(std::string_view key) const;
    std::vector<TValue> FValues;
};
