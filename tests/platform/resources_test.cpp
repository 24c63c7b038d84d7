#include "platform/resource_writer.h"
#include "platform/resources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

std::string SelfPath() { return fs::read_symlink("/proc/self/exe").string(); }

}  // namespace

TEST(Resources, OwnExecutableCarriesItsVersion) {
    auto fixed = ReadFixedFileInfo(SelfPath());
    ASSERT_TRUE(fixed.has_value());
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(fixed->dwFileVersionMS, (3u << 16) | 30u);
    EXPECT_EQ(fixed->dwFileVersionLS, 12u);
    EXPECT_EQ(fixed->dwFileFlags, VS_FF_DEBUG | VS_FF_PRERELEASE);
}
