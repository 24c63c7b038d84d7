#pragma once
// CRC-32 of IEEE 802.3 (reflected polynomial $EDB88320, initial $FFFFFFFF, final complement), the
// value zlib's crc32 gives.

#include <cstddef>
#include <cstdint>

uint32_t CalcCrc32(const void* buffer, size_t length);
