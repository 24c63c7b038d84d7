#pragma once
// Where the product INI file lies: the first of three locations below the common
// application-data folder that holds one.

#include "server/NimbraVersionInterfaces.h"

#include <memory>
#include <string>

// Tries "/brenmark/nimbra/nim.ini" (OEM "Nimbra"), "/vestrano/nim.ini" ("Vestrano") and
// "/ZEQ/NIM/nim.ini" ("ZEQ") in this order. `path` is set only for a file found; `oemName` is the
// OEM name of the location found, or "ZEQ" when none exists.
bool FindNimIni(std::string& path, std::string& oemName);

// A fresh reader of the installed versions of the INI file FindNimIni finds.
std::shared_ptr<INimbraVersions> GetNimbraVersions();
