#pragma once
// Request texts of a given size for the request benchmarks.

#include <string>

// A request of `size` bytes: the usual head and a payload element filling the rest.
inline std::string MakeRequest(size_t size) {
    const std::string head =
        "<?xml version=\"1.0\"?>\r\n<NIMRequest>\r\n  <NIMProcess>\r\n    <Function>rfZAWTree</Function>\r\n"
        "    <Data Debugmode=\"0\" NimbraVersion=\"3300.0\" MainFormHandle=\"0\"/>\r\n    <Payload>";
    const std::string tail = "</Payload>\r\n  </NIMProcess>\r\n</NIMRequest>\r\n";
    return head + std::string(size > head.size() + tail.size() ? size - head.size() - tail.size() : 0, 'x') + tail;
}
