#include "gaebxml/GXmlDumpHost.h"

#include "gaebxml/GXmlAwardInfo.h"

#include <charconv>
#include <string_view>

namespace {

// The number written with `count` digits from `pos`; 0 when the text is shorter or no number.
int Digits(std::string_view text, size_t pos, size_t count) {
    int value = 0;
    if (pos + count <= text.size()) std::from_chars(text.data() + pos, text.data() + pos + count, value);
    return value;
}

}  // namespace

// The library hands dates as "dd.mm.yyyy" and times as "hh:mm:ss" (the German format settings).
int TGXmlDumpHost::DateStrToInt(const std::string& text) {
    return Digits(text, 6, 4) * 10000 + Digits(text, 3, 2) * 100 + Digits(text, 0, 2);
}

int TGXmlDumpHost::TimeStrToInt(const std::string& text) {
    return Digits(text, 0, 2) * 10000 + Digits(text, 3, 2) * 100 + Digits(text, 6, 2);
}

std::string TGXmlDumpHost::cLoadStr(int id, int) {
    return id == kTextWarrUnitYears ? "Jahre" : id == kTextWarrUnitMonths ? "Monate" : "";
}

int TGXmlDumpHost::ModulStrToInt(const std::string& text) { return Digits(text, 0, text.size()); }
