#pragma once
// The branding-record loader: reads the resource library "Brax.DLL" beside the executable (as a
// data file), deciphers its branding record (a text of kOemRecordLineCount lines in an AES envelope,
// keyed by the installation's cipher setting), hands the lines to the host's record object and sets
// the program's identity and single-instance data in the program globals.
//
// Resources (types and names numbers, language kOemResourceLanguage):
//   302 / 32001  the branding record, enciphered
//   300 / 32006  the start-up picture
//   300 / 32004  the logo of program kinds 1 and 7 and of every kind not named below
//   300 / 32005  the logo of program kind 3
//   300 / 32007  the logo of program kinds 15 and 16

#include "dbaccess/INimOemRecord.h"
#include "foundation/VXResources.h"
#include "platform/exception.h"
#include "platform/inifiles.h"

#include <memory>
#include <string>

class EBRAXException : public Exception {
public:
    using Exception::Exception;
};

inline constexpr const char* kBraxFileName = "Brax.DLL";
inline constexpr int kOemRecordLineCount = 43;
inline constexpr uint16_t kOemResourceLanguage = 1031;
inline constexpr const char* kOemRecordType = "302";
inline constexpr const char* kOemRecordName = "32001";
inline constexpr const char* kOemPictureType = "300";
inline constexpr const char* kOemStartupPictureName = "32006";
inline constexpr const char* kOemMaker = "BRENMARK";
inline constexpr const char* kSkipInstanceCheckSwitch = "skipinstancecheck";
// Line 20's default: the program's settings file below the user's folder.
inline constexpr const char* kOemDefaultIniName = "brenmark/nimbra/nim.ini";
// Line 19's default, the web address of the information service: the setting
// kInfoServiceUrlVariable, else kDefaultInfoServiceUrl.
inline constexpr const char* kInfoServiceUrlVariable = "NIM_INFO_SERVICE_URL";
inline constexpr const char* kDefaultInfoServiceUrl = "https://www.brenmark.de/info";
std::string InfoServiceUrl();

class IOemRecordHandler {
public:
    virtual ~IOemRecordHandler() = default;
    virtual bool Load(const std::shared_ptr<INimOemRecord>& record) = 0;
    virtual bool LoadAsStrings(TStrings* strings) = 0;
};

class TOemRecordHandler : public IOemRecordHandler {
public:
    // The running module's folder + kBraxFileName.
    static std::string GetFileName();

    // Reads the library `braxName`; raises EBRAXException "Cannot open file %s" when its version
    // cannot be read, "Invalid file version: %s" when its major version is not the program's, and
    // "Resource %s not found" when it holds no resource.
    explicit TOemRecordHandler(std::string braxName = GetFileName());

    bool Load(const std::shared_ptr<INimOemRecord>& record) override;
    bool LoadAsStrings(TStrings* strings) override;

private:
    // The plain content of the resource, deciphered when it is an envelope; nullopt when missing or
    // empty.
    std::optional<std::string> ReadResource(const std::string& type, const std::string& name);
    TStrings ReadRecordLines();

    std::unique_ptr<TResourceCollection> FResourceCollection;
    std::string FBraxName;
};

// The factory's entry: a new handler over the library beside the executable.
std::shared_ptr<IOemRecordHandler> CoCreateOemRecordHandler();
