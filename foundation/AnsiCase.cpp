#include "foundation/AnsiCase.h"

#include "platform/ansi.h"
#include "platform/text_case.h"

std::string AnsiUpperCase(std::string_view utf8) { return UpperCaseAnsi(Utf8ToAnsi(utf8)); }

int AnsiCompareText(std::string_view a, std::string_view b) { return CompareTextAnsi(Utf8ToAnsi(a), Utf8ToAnsi(b)); }
