/*
 * Loads built plug-ins at run time and checks the string and variant helpers, client registration
 * and the answers to requests. A test copies a plug-in under a chosen file name, looks up its
 * exports, registers to obtain an id and passes that id with each request. The response comes back
 * through a variant that the test owns. The file name matters: it is echoed in the answer, and the
 * tests pick the type of the folder argument to match it.
 */
#include "sibling/nim_sibling.h"

#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Variants and ids cross the library boundary as raw memory, so a shifted field would be misread
// on the other side.
static_assert(offsetof(NimVariant, vt) == 0);
static_assert(offsetof(NimVariant, u) == 8);
static_assert(offsetof(NimGuid, D4) == 8);

// A copy of a built plug-in under a file name in a private folder, loaded.
class Plugin {
public:
    // Process id plus counter gives each instance its own folder, so two plug-ins with the same
    // file name never overwrite each other. RTLD_LOCAL keeps their identically named exports
    // apart.
    Plugin(const std::string& name, const char* built = NIM_EXAMPLE_PLUGIN) {
        static int counter = 0;
        Folder = fs::temp_directory_path() / ("nim_sibling_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter));
        fs::create_directories(Folder);
        fs::copy_file(built, Folder / name);
        Handle = dlopen((Folder / name).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    // Unloading ends the life of every pointer obtained through Get, so call none of them after
    // this object is gone.
    ~Plugin() {
        if (Handle) dlclose(Handle);
        fs::remove_all(Folder);
    }
    template <typename T>
    T Get(const char* name) const {
        return reinterpret_cast<T>(dlsym(Handle, name));
    }
    fs::path Folder;
    void* Handle = nullptr;
};

struct Variant {
    NimVariant V{};
    Variant() = default;
    explicit Variant(const std::string& s) { nim_variant_set_string(&V, s.data(), static_cast<uint32_t>(s.size())); }
    ~Variant() { nim_variant_clear(&V); }
    // Takes the stored length instead of stopping at a zero byte; a variant holding no string
    // reads as empty text.
    std::string Text() const { return V.vt == NIM_VT_BSTR ? std::string(V.u.strVal, nim_str_len(V.u.strVal)) : ""; }
};

const std::string Request =
    "<?xml version=\"1.0\"?><NIMRequest><NIMProcess><Function>rfExportLv</Function>"
    "<Data Debugmode=\"0\"/></NIMProcess></NIMRequest>";

}  // namespace

TEST(SiblingHeader, StringsCarryTheirLengthAndATerminator) {
    // The explicit 5 matters: measured up to its first zero byte, this literal would have length
    // 2.
    NimStr s = nim_str_alloc("ab\0cd", 5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(nim_str_len(s), 5u);
    EXPECT_EQ(std::string(s, 5), std::string("ab\0cd", 5));
    EXPECT_EQ(s[5], '\0');
    nim_str_free(s);
    EXPECT_EQ(nim_str_len(nullptr), 0u);

    NimVariant v{};
    ASSERT_EQ(nim_variant_set_string(&v, "x", 1), 1);
    ASSERT_EQ(nim_variant_set_string(&v, "yz", 2), 1);  // releases the first string
    EXPECT_EQ(v.vt, NIM_VT_BSTR);
    // Built without a length, so this also relies on the terminator.
    EXPECT_EQ(std::string(v.u.strVal), "yz");
    nim_variant_clear(&v);
    EXPECT_EQ(v.vt, NIM_VT_EMPTY);
}

TEST(ExamplePlugin, KeepsItsOwnClientIds) {
    Plugin plugin("SQLNimBridge.DLL");
    ASSERT_NE(plugin.Handle, nullptr) << dlerror();
    auto reg = plugin.Get<NimRegisterClientProc>(NIM_EXPORT_REGISTER_CLIENT);
    auto unreg = plugin.Get<NimUnRegisterClientProc>(NIM_EXPORT_UNREGISTER_CLIENT);
    auto process = plugin.Get<NimProcessRequestStringPathProc>(NIM_EXPORT_PROCESS_REQUEST);
    ASSERT_TRUE(reg && unreg && process);

    NimGuid a{}, b{};
    EXPECT_EQ(reg(&a), 1);
    EXPECT_EQ(reg(&b), 1);
    EXPECT_NE(std::memcmp(&a, &b, sizeof a), 0);

    // Starts with a string in the response to show that a successful call replaces it.
    Variant request(Request), response("old");
    EXPECT_EQ(process(&a, 0, &request.V, &response.V, nullptr), 1);
    EXPECT_EQ(response.Text(), "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NIMResponse Library=\"SQLNimBridge.DLL\" "
                               "Function=\"rfExportLv\" Folder=\"\" RequestLength=\"" +
                                   std::to_string(Request.size()) + "\"/>");

    // An id can be released once; after that, requests with it return 0 and leave the response as
    // it was.
    EXPECT_EQ(unreg(&a), 1);
    EXPECT_EQ(unreg(&a), 0);
    Variant untouched("kept");
    EXPECT_EQ(process(&a, 0, &request.V, &untouched.V, nullptr), 0);
    EXPECT_EQ(untouched.Text(), "kept");
    EXPECT_EQ(reg(nullptr), 0);
}

TEST(ExamplePlugin, FolderArrivesInTheFormOfItsFileName) {
    const std::string folder = "/data/Gr\xC3\xBC" "n & <Co>";
    {
        // Under this name the folder travels as a variant, under the one below as a plain string.
        // Both use the same export name, so the lookup cannot catch a wrong function type.
        Plugin plugin("NimDataZAW.DLL");
        NimGuid id{};
        ASSERT_EQ(plugin.Get<NimRegisterClientProc>(NIM_EXPORT_REGISTER_CLIENT)(&id), 1);
        Variant request(Request), response, path(folder);
        auto process = plugin.Get<NimProcessRequestVariantPathProc>(NIM_EXPORT_PROCESS_REQUEST);
        ASSERT_EQ(process(&id, 0, &request.V, &response.V, &path.V), 1);
        EXPECT_NE(response.Text().find("Folder=\"/data/Gr\xC3\xBC" "n &amp; &lt;Co>\""), std::string::npos) << response.Text();
        EXPECT_TRUE(plugin.Get<NimGdiPlusProc>(NIM_EXPORT_INITIALIZE_GDIPLUS));
        EXPECT_TRUE(plugin.Get<NimGdiPlusProc>(NIM_EXPORT_FINALIZE_GDIPLUS));
    }
    {
        Plugin plugin("sqlnimres.dll");
        NimGuid id{};
        ASSERT_EQ(plugin.Get<NimRegisterClientProc>(NIM_EXPORT_REGISTER_CLIENT)(&id), 1);
        Variant request(Request), response;
        NimStr path = nim_str_alloc(folder.data(), static_cast<uint32_t>(folder.size()));
        auto process = plugin.Get<NimProcessRequestStringPathProc>(NIM_EXPORT_PROCESS_REQUEST);
        ASSERT_EQ(process(&id, 0, &request.V, &response.V, path), 1);
        // The caller still owns the path after the call, and the answer is read only once it is
        // freed.
        nim_str_free(path);
        EXPECT_NE(response.Text().find("Library=\"sqlnimres.dll\""), std::string::npos);
        EXPECT_NE(response.Text().find("Folder=\"/data/Gr\xC3\xBC" "n &amp; &lt;Co>\""), std::string::npos) << response.Text();
    }
}

TEST(ExamplePlugin, RequestsThatAreNoRequestGetAnAnswerWithoutFunction) {
    Plugin plugin("SQLNimRes.DLL");
    NimGuid id{};
    plugin.Get<NimRegisterClientProc>(NIM_EXPORT_REGISTER_CLIENT)(&id);
    auto process = plugin.Get<NimProcessRequestStringPathProc>(NIM_EXPORT_PROCESS_REQUEST);
    // The call still succeeds and counts the bytes, so "not xml" reports a RequestLength of 7.
    for (const std::string& text : {std::string("not xml"), std::string("<Other><NIMProcess><F>rfX</F></NIMProcess></Other>")}) {
        Variant request(text), response;
        ASSERT_EQ(process(&id, 0, &request.V, &response.V, nullptr), 1);
        EXPECT_NE(response.Text().find("Function=\"\" Folder=\"\" RequestLength=\"" + std::to_string(text.size()) + "\""),
                  std::string::npos) << response.Text();
    }
    // A request that holds no string is answered too, with length 0.
    NimVariant number{};
    number.vt = NIM_VT_I4;
    number.u.lVal = 5;
    Variant response;
    ASSERT_EQ(process(&id, 0, &number, &response.V, nullptr), 1);
    EXPECT_NE(response.Text().find("RequestLength=\"0\""), std::string::npos);
}

TEST(ExamplePlugin, VariantsLackTheirExports) {
    Plugin registerOnly("NimDataZAW.DLL", NIM_EXAMPLE_PLUGIN_REGISTER_ONLY);
    ASSERT_NE(registerOnly.Handle, nullptr);
    EXPECT_TRUE(registerOnly.Get<void*>(NIM_EXPORT_REGISTER_CLIENT));
    for (const char* name : {NIM_EXPORT_UNREGISTER_CLIENT, NIM_EXPORT_PROCESS_REQUEST, NIM_EXPORT_INITIALIZE_GDIPLUS,
                             NIM_EXPORT_FINALIZE_GDIPLUS})
        EXPECT_FALSE(registerOnly.Get<void*>(name)) << name;

    // Loading succeeds even without exports, so only the symbol lookup reveals that they are
    // absent.
    Plugin none("NimDataZAW.DLL", NIM_EXAMPLE_PLUGIN_NO_EXPORTS);
    ASSERT_NE(none.Handle, nullptr);
    EXPECT_FALSE(none.Get<void*>(NIM_EXPORT_REGISTER_CLIENT));
}
