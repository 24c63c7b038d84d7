#pragma once
// Answers ProcessInformation with the inventory of the sibling libraries.

#include "platform/variant.h"

#include <cstdint>

class TNIMProcessor {
public:
    // Sets AResponse to the inventory for the folder APath and the product version; 1 when the
    // answer is not empty.
    int32_t ProcessInformation(OleVariant& AResponse, const OleVariant& APath, const OleVariant& ANimbraVersion);
};
