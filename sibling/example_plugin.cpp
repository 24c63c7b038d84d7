// The example sibling library. Installed under any of the seven file names, it keeps its own
// client ids and answers each request of a registered client with
//   <NIMResponse Library="..." Function="..." Folder="..." RequestLength="..."/>
// naming the library file, the request function, the folder it was handed and the request's
// length in bytes. When NIM_EXAMPLE_PLUGIN_LOG names a file, every call is appended to it as one
// line "<library file> <event> [details]", so that callers can see what the server did; while
// NIM_EXAMPLE_PLUGIN_REFUSE is set, RegisterClient refuses every client.
//
// Build variants: NIM_EXAMPLE_REGISTER_ONLY exports RegisterClient alone; NIM_EXAMPLE_NO_EXPORTS
// exports none of the plug-in procedures.

#include "sibling/nim_sibling.h"

#include <dlfcn.h>
#include <strings.h>

#include <pugixml.hpp>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#define NIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::string OwnFileName() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnFileName), &info) == 0 || !info.dli_fname) return {};
    std::string path = info.dli_fname;
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The library's state. It is freed by the library's destructor function, which runs when the
// library is unloaded, or at exit after every static object: a host may still call in while its
// own static objects go.
struct TPluginState {
    std::string Library;
    std::vector<NimGuid> Clients;
};
TPluginState* state = nullptr;

TPluginState& State() {
    if (!state) state = new TPluginState{OwnFileName(), {}};
    return *state;
}

const std::string& Library() { return State().Library; }

void Log(const char* event, const std::string& details = {}) {
    const char* logName = std::getenv("NIM_EXAMPLE_PLUGIN_LOG");
    if (!logName || !*logName) return;
    if (FILE* f = std::fopen(logName, "a")) {
        std::fprintf(f, "%s %s%s%s\n", Library().c_str(), event, details.empty() ? "" : " ",
                     details.c_str());
        std::fclose(f);
    }
}

[[maybe_unused]] std::string GuidText(const NimGuid& g) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2,
                  g.D3, g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
    return buf;
}

bool SameGuid(const NimGuid& a, const NimGuid& b) {
    return a.D1 == b.D1 && a.D2 == b.D2 && a.D3 == b.D3 &&
           std::equal(std::begin(a.D4), std::end(a.D4), std::begin(b.D4));
}

std::vector<NimGuid>& Clients() { return State().Clients; }

[[maybe_unused]] bool IsClient(const NimGuid* uid) {
    if (!uid) return false;
    for (const NimGuid& c : Clients())
        if (SameGuid(c, *uid)) return true;
    return false;
}

// The function name the request names: the text of the first child of the first NIMProcess.
[[maybe_unused]] std::string FunctionOf(const char* text, size_t len) {
    pugi::xml_document doc;
    if (!doc.load_buffer(text, len, pugi::parse_default, pugi::encoding_utf8)) return {};
    pugi::xml_node root = doc.document_element();
    if (std::string_view(root.name()) != "NIMRequest") return {};
    pugi::xml_node process = root.find_node(
        [](pugi::xml_node n) { return std::string_view(n.name()) == "NIMProcess"; });
    return process.first_child().first_child().value();
}

[[maybe_unused]] bool TakesFolderAsVariant() {
    return strcasecmp(Library().c_str(), NIM_LIB_NIMC) == 0 || strcasecmp(Library().c_str(), NIM_LIB_ZAW) == 0;
}

struct StringWriter : pugi::xml_writer {
    std::string text;
    void write(const void* data, size_t size) override { text.append(static_cast<const char*>(data), size); }
};

__attribute__((constructor)) void OnLoad() { Log("load"); }
__attribute__((destructor)) void OnUnload() {
    Log("unload");
    delete state;
    state = nullptr;
}

}  // namespace

#ifndef NIM_EXAMPLE_NO_EXPORTS

NIM_EXPORT int32_t RegisterClient(NimGuid* uid) {
    if (!uid) return 0;
    if (const char* refuse = std::getenv("NIM_EXAMPLE_PLUGIN_REFUSE"); refuse && *refuse) {
        Log("register-refused");
        return 0;
    }
    static std::mt19937_64 random{std::random_device{}()};
    NimGuid g{};
    uint64_t a = random(), b = random();
    g.D1 = static_cast<uint32_t>(a);
    g.D2 = static_cast<uint16_t>(a >> 32);
    g.D3 = static_cast<uint16_t>(((a >> 48) & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i) g.D4[i] = static_cast<uint8_t>(b >> (8 * i));
    g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);
    Clients().push_back(g);
    *uid = g;
    Log("register", GuidText(g));
    return 1;
}

#ifndef NIM_EXAMPLE_REGISTER_ONLY

NIM_EXPORT int32_t UnRegisterClient(const NimGuid* uid) {
    auto& clients = Clients();
    for (auto it = clients.begin(); it != clients.end(); ++it) {
        if (uid && SameGuid(*it, *uid)) {
            clients.erase(it);
            Log("unregister", GuidText(*uid));
            return 1;
        }
    }
    Log("unregister-unknown", uid ? GuidText(*uid) : std::string("null"));
    return 0;
}

NIM_EXPORT int32_t ProcessRequest(const NimGuid* uid, intptr_t appHandle, const NimVariant* request,
                                  NimVariant* response, const void* folder) {
    if (!IsClient(uid) || !response) {
        Log("process-unknown", uid ? GuidText(*uid) : std::string("null"));
        return 0;
    }
    std::string folderText;
    if (TakesFolderAsVariant()) {
        auto* v = static_cast<const NimVariant*>(folder);
        if (v && v->vt == NIM_VT_BSTR && v->u.strVal) folderText.assign(v->u.strVal, nim_str_len(v->u.strVal));
    } else if (folder) {
        auto s = static_cast<NimStr>(const_cast<void*>(folder));
        folderText.assign(s, nim_str_len(s));
    }
    size_t length = 0;
    std::string function;
    if (request && request->vt == NIM_VT_BSTR && request->u.strVal) {
        length = nim_str_len(request->u.strVal);
        function = FunctionOf(request->u.strVal, length);
    }

    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    auto root = doc.append_child("NIMResponse");
    root.append_attribute("Library") = Library().c_str();
    root.append_attribute("Function") = function.c_str();
    root.append_attribute("Folder") = folderText.c_str();
    root.append_attribute("RequestLength") = static_cast<unsigned long long>(length);
    StringWriter out;
    doc.save(out, "", pugi::format_raw);
    if (!nim_variant_set_string(response, out.text.data(), static_cast<uint32_t>(out.text.size()))) return 0;
    Log("process", GuidText(*uid) + " " + function + " handle=" + std::to_string(appHandle) +
                       " folder=" + folderText);
    return 1;
}

NIM_EXPORT void dxInitializeGDIPlus() { Log("gdiplus-init"); }
NIM_EXPORT void dxFinalizeGDIPlus() { Log("gdiplus-final"); }

#endif  // NIM_EXAMPLE_REGISTER_ONLY
#endif  // NIM_EXAMPLE_NO_EXPORTS
