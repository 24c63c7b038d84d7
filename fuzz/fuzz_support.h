#pragma once
// What the fuzz targets share: a folder of their own for the files an input becomes, and reading
// an input piece by piece.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A fresh folder below the temporary folder, made on first use and removed when the process ends.
const std::string& FuzzFolder();

// Writes `bytes` to the file `name` in FuzzFolder() and returns its path.
std::string WriteFuzzFile(const std::string& name, std::string_view bytes);

// Reads an input from the front: single values, then pieces of given lengths, then the rest.
class TFuzzInput {
public:
    TFuzzInput(const uint8_t* data, size_t size) : FRest(reinterpret_cast<const char*>(data), size) {}
    uint8_t Byte();                          // 0 when the input is used up
    uint16_t Word();                         // little-endian, 0 when used up
    std::string_view Take(size_t length);    // at most `length` bytes
    std::string_view Rest() const { return FRest; }

private:
    std::string_view FRest;
};

// Reads every byte, so that a view beyond its buffer shows under AddressSanitizer.
void TouchAll(std::string_view bytes);
