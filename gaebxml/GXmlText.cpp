#include "gaebxml/GXmlText.h"

#include "gaebxml/GXmlObjectModel.h"
#include "platform/ansi.h"

std::string GXmlShortText(std::string_view utf8) {
    // A character takes at most four UTF-8 bytes: the rest cannot reach the cut text.
    return CutText(Utf8ToAnsi(utf8.substr(0, kMaxGXmlShortTextBytes)), kMaxGXmlShortText);
}

std::string GXmlShortText(const TGXmlElement& element, std::string_view name) {
    return GXmlShortText(element.Text(name, kMaxGXmlShortTextBytes));
}
