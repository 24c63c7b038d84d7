/*
 * Declares a plain value entry for one installed version and a reader that fills a list of such
 * entries from an INI file. The reader is given its file name and OEM name at construction and
 * loads at the first query, after which the list stays as it is for the reader's lifetime.
 */
#pragma once
// The reader of the installed product versions and its entries.

#include "server/NimbraVersionInterfaces.h"

#include <memory>
#include <string>
#include <vector>

class TNimbraInformation : public INimbraInformation {
public:
    TNimbraInformation() = default;
    // A copy of another entry.
    explicit TNimbraInformation(const INimbraInformation& aNimbraInformation);
    // Accepts any implementation of the interface, since the copy is made through its getters.
    static std::shared_ptr<TNimbraInformation> CreateFrom(const INimbraInformation& aNimbraInformation) {
        return std::make_shared<TNimbraInformation>(aNimbraInformation);
    }

    std::string GetExeName() const override { return FExeName; }
    std::string GetName() const override { return FName; }
    std::string GetSection() const override { return FSection; }
    std::string GetSystemPath() const override { return FSystemPath; }
    std::string GetVersion() const override { return FVersion; }
    std::string GetVersionName() const override { return FVersionName; }
    // Parsed from FVersion at each call, so it follows SetVersion and needs no field of its own.
    double GetVersionNo() const override;
    std::string GetOEMName() const override { return FOEMName; }
    void SetExeName(const std::string& value) override { FExeName = value; }
    void SetName(const std::string& value) override { FName = value; }
    void SetSection(const std::string& value) override { FSection = value; }
    void SetSystemPath(const std::string& value) override { FSystemPath = value; }
    void SetVersion(const std::string& value) override { FVersion = value; }
    void SetVersionName(const std::string& value) override { FVersionName = value; }
    void SetOEMName(const std::string& value) override { FOEMName = value; }

private:
    std::string FExeName;
    std::string FName;
    // Held as UTF-8; FindSection compares against this text.
    std::string FSection;
    std::string FSystemPath;
    std::string FVersion;
    std::string FVersionName;
    std::string FOEMName;
};

// Reads the version sections of one product INI file on first use. Sections "LastUsed" and
// "Morvaline" and sections whose "ExeName" names no existing file are no installed versions.
class TReadNimbraVersion : public INimbraVersions {
public:
    // Only stores the two names; the file isn't touched until the first query.
    TReadNimbraVersion(std::string aIniName, std::string aOEMName)
        : FIniName(std::move(aIniName)), FOEMName(std::move(aOEMName)) {}

    int GetCount() override;
    std::shared_ptr<INimbraInformation> FindInstallation(const std::string& aExecutableName) override;
    std::shared_ptr<INimbraInformation> GetNimbraInformation(int aIndex) override;
    std::shared_ptr<INimbraInformation> FindSection(const std::string& aSection) override;

    int Count() { return GetCount(); }

private:
    // Loads on the first call; the returned reference points to the member and is valid only as
    // long as the reader.
    const std::vector<std::shared_ptr<INimbraInformation>>& Versions();

    // Tells "not read yet" from "read and found empty", which the size of FVersions alone can't.
    bool FLoaded = false;
    // GetNimbraInformation hands out these very objects, so a setter called on one changes what
    // later lookups see.
    std::vector<std::shared_ptr<INimbraInformation>> FVersions;
    std::string FIniName;
    // Given to every entry, and also used as the name of a section that consists of a bare
    // version.
    std::string FOEMName;
};
