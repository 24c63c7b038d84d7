#pragma once
// The request parser: reads the function name, the debug switch and the product version from a
// request text. One parser module serves one call. Parsing never raises: a text it can't read
// leaves RequestFunction at 0 (or 255 for an unknown name) and RequestData null.

#include "server/c_NIMDataUI_Typen.h"

#include <memory>
#include <string>
#include <string_view>

namespace pugi { class xml_node; }

// The request parameters common to all functions.
class TRequestData {
public:
    TRequestData() = default;
    virtual ~TRequestData() = default;

    const std::string& Debugmode() const { return FDebugmode; }
    void SetDebugmode(std::string value) { FDebugmode = std::move(value); }

    // Takes the element's non-empty attributes into the parameters; a null element changes nothing.
    virtual void SetFromXMLElement(const pugi::xml_node& element);

protected:
    std::string FDebugmode;
};

class TNIMExportRequestData : public TRequestData {
public:
    const std::string& NimbraVersion() const { return FNimbraVersion; }
    void SetNimbraVersion(std::string value) { FNimbraVersion = std::move(value); }

    void SetFromXMLElement(const pugi::xml_node& element) override;

protected:
    std::string FNimbraVersion;
};

class TdmXMLProcessBridge {
public:
    TdmXMLProcessBridge() = default;

    // A TRequestFunction value, or 255 (rfUnknown) for a name that is none.
    uint8_t RequestFunction() const { return FRequestFunction; }
    void SetRequestFunction(uint8_t value) { FRequestFunction = value; }
    // The parsed parameters; null unless the function is one of rfDLLInformation..rfSQLExportSettings.
    TRequestData* RequestData() const { return FRequestData.get(); }
    void SetRequestData(std::unique_ptr<TRequestData> data) { FRequestData = std::move(data); }

    // Parses `value` when `format` is sforXML; sforStrings texts are not read.
    void SetRequest(TStringFormat format, std::string_view value);

private:
    void ParseXML(std::string_view text);

    uint8_t FRequestFunction = rfNone;
    std::unique_ptr<TRequestData> FRequestData;
};
