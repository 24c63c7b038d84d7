/*
 * Turns a fuzz input into files in one folder per process and into values read from its front,
 * each read shortening what the next one sees.
 */
#include "fuzz/fuzz_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

const std::string& FuzzFolder() {
    // Never destroyed: the removal at exit runs after the destructors of function-local statics.
    static const std::string& folder = *new std::string([] {
        std::string pattern = (fs::temp_directory_path() / "nim-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        std::atexit([] {
            // With an error code, remove_all reports a failed removal here instead of throwing
            // during exit.
            std::error_code ec;
            fs::remove_all(FuzzFolder(), ec);
        });
        return pattern;
    }());
    return folder;
}

std::string WriteFuzzFile(const std::string& name, std::string_view bytes) {
    std::string path = FuzzFolder() + "/" + name;
    // Truncating keeps the bytes of a longer earlier input out of this file.
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

uint8_t TFuzzInput::Byte() {
    if (FRest.empty()) return 0;
    uint8_t b = static_cast<uint8_t>(FRest.front());
    FRest.remove_prefix(1);
    return b;
}

uint16_t TFuzzInput::Word() {
    // Read in its own statement because the operands of | have no fixed order; bytes 0x34, 0x12
    // give 0x1234.
    uint16_t low = Byte();
    return static_cast<uint16_t>(low | Byte() << 8);
}

std::string_view TFuzzInput::Take(size_t length) {
    std::string_view piece = FRest.substr(0, length);
    FRest.remove_prefix(piece.size());
    return piece;
}

void TouchAll(std::string_view bytes) {
    // Volatile keeps the compiler from dropping the reads as unused.
    volatile unsigned sum = 0;
    for (char c : bytes) sum = sum + static_cast<unsigned char>(c);
    (void)sum;
}
