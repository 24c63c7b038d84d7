#pragma once
// Helpers of the GAEB binding tests: a host for packed dates and times (dates yyyymmdd, times
// hhmmss), the messages the exception handler shows, and the fixtures.

#include "foundation/ExceptionHandler.h"
#include "foundation/YGlobals.h"
#include "foundation/test_support.h"
#include "gaebxml/GXmlObjectModel.h"
#include "gaebxml/GXmlPattern.h"
#include "platform/format_settings.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace gaebtest {

// Installs a host, shows handled exceptions into `Messages` (debug mode) and pins German format
// settings for the test's length.
class HostFixture : public ::testing::Test {
protected:
    void SetUp() override {
        FSavedSettings = FormatSettings();
        FormatSettings() = GermanFormatSettings();
        Host = std::make_shared<testsupport::FakeHost>();
        ModulDependentFunctions = Host;
        FSavedDebug = DebugSwitch;
        DebugSwitch = true;
        FSink = std::make_unique<testsupport::MessageSink>([this](const std::string& text) { Messages.push_back(text); });
    }
    void TearDown() override {
        FSink.reset();
        DebugSwitch = FSavedDebug;
        ModulDependentFunctions.reset();
        FormatSettings() = FSavedSettings;
    }

    std::shared_ptr<testsupport::FakeHost> Host;
    std::vector<std::string> Messages;

private:
    TFormatSettings FSavedSettings;
    bool FSavedDebug = false;
    std::unique_ptr<testsupport::MessageSink> FSink;
};

inline std::string Fixture(const std::string& name) { return std::string(NIM_FIXTURES_DIR) + "/gaebxml/" + name; }

// A new `T` loaded from `element` through the object-model brokers.
template <class T>
std::shared_ptr<T> LoadNew(const std::shared_ptr<TGXmlElement>& element) {
    auto object = std::make_shared<T>();
    LoadFromGXml(*object, element);
    return object;
}

// A GAEB DA XML 3.2 document with `body` below the root.
inline std::shared_ptr<TGXmlDocument> Gaeb(const std::string& body) {
    return TGXmlDocument::FromText("<GAEB xmlns=\"http://www.gaeb.de/GAEB_DA_XML/DA86/3.2\">" + body + "</GAEB>");
}

}  // namespace gaebtest
