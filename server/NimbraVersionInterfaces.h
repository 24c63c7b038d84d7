#pragma once
// The installed product versions as the server sees them: one entry per installed version, and
// the list of them read from the product INI file.

#include "platform/guid.h"

#include <memory>
#include <string>

// {9B9067B7-60DA-4BEF-825F-4E21387A2631}
inline constexpr TGUID IID_INimbraInformation{
    0x9B9067B7, 0x60DA, 0x4BEF, {0x82, 0x5F, 0x4E, 0x21, 0x38, 0x7A, 0x26, 0x31}};
// {EAC7F2B3-E7FA-4C00-B381-6D9AA2289D69}
inline constexpr TGUID IID_INimbraVersions{
    0xEAC7F2B3, 0xE7FA, 0x4C00, {0xB3, 0x81, 0x6D, 0x9A, 0xA2, 0x28, 0x9D, 0x69}};

// One installed version.
class INimbraInformation {
public:
    virtual ~INimbraInformation() = default;
    virtual std::string GetExeName() const = 0;
    virtual std::string GetName() const = 0;
    virtual std::string GetSection() const = 0;
    virtual std::string GetSystemPath() const = 0;
    virtual std::string GetVersion() const = 0;
    virtual std::string GetVersionName() const = 0;
    // Version as a number with the point as decimal separator; 0 when it is no number.
    virtual double GetVersionNo() const = 0;
    virtual std::string GetOEMName() const = 0;
    virtual void SetExeName(const std::string& value) = 0;
    virtual void SetName(const std::string& value) = 0;
    virtual void SetSection(const std::string& value) = 0;
    virtual void SetSystemPath(const std::string& value) = 0;
    virtual void SetVersion(const std::string& value) = 0;
    virtual void SetVersionName(const std::string& value) = 0;
    virtual void SetOEMName(const std::string& value) = 0;
};

// The list of installed versions, read on first use.
class INimbraVersions {
public:
    virtual ~INimbraVersions() = default;
    virtual int GetCount() = 0;
    // A copy of the first entry whose executable's file name equals `aExecutableName` (case ignored).
    virtual std::shared_ptr<INimbraInformation> FindInstallation(const std::string& aExecutableName) = 0;
    // The entry at `aIndex`; null outside 0..Count-1.
    virtual std::shared_ptr<INimbraInformation> GetNimbraInformation(int aIndex) = 0;
    // A copy of the first entry whose section name equals `aSection` (case ignored).
    virtual std::shared_ptr<INimbraInformation> FindSection(const std::string& aSection) = 0;
};
