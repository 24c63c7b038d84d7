#include "platform/guid.h"

#include "platform/exception.h"
#include "platform/win_error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/mman.h>
#include <sys/random.h>

namespace {

// Random bytes a thread's pool draws at a time: 255 GUIDs, with the pool's count one page.
constexpr size_t kRandomPoolBytes = 255 * sizeof(GuidBytes);

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Fills `bytes` from the kernel's random source.
void DrawRandom(uint8_t* bytes, size_t count) {
    size_t filled = 0;
    while (filled < count) {
        const ssize_t n = getrandom(bytes + filled, count - filled, 0);
        if (n < 0 && errno != EINTR) {
            const DWORD code = WinErrorFromErrno(errno);
            throw EOSError(code, SysErrorMessage(code));
        }
        if (n > 0) filled += static_cast<size_t>(n);
    }
}

// Random bytes drawn from the kernel a page at a time and handed out a GUID's worth at a time: one
// system call for many GUIDs. The pool is a page of its own that the kernel empties in a forked
// child (MADV_WIPEONFORK), so a parent and its child never hand out the same bytes; each thread
// has its own. Where the page cannot be had, or after the thread's end let it go, every GUID draws
// its own bytes.
struct TRandomPage {
    uint32_t Left;  // bytes not handed out yet, from the start of Bytes; a new or wiped page has none
    uint8_t Bytes[kRandomPoolBytes];
};
static_assert(sizeof(TRandomPage) <= 4096, "the pool is one page");

thread_local TRandomPage* tPool = nullptr;
thread_local bool tPoolGone = false;  // not to be had, or let go at the thread's end

// Lets the thread's page go when the thread ends; a GUID made later (a destructor at the end)
// finds no pool.
struct TPoolRelease {
    ~TPoolRelease() {
        if (tPool) munmap(tPool, sizeof(TRandomPage));
        tPool = nullptr;
        tPoolGone = true;
    }
};

TRandomPage* ThreadPool() {
    if (tPool || tPoolGone) return tPool;
    void* map = mmap(nullptr, sizeof(TRandomPage), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map != MAP_FAILED && madvise(map, sizeof(TRandomPage), MADV_WIPEONFORK) != 0) {
        munmap(map, sizeof(TRandomPage));
        map = MAP_FAILED;
    }
    if (map == MAP_FAILED) {
        tPoolGone = true;
        return nullptr;
    }
    thread_local TPoolRelease release;
    tPool = static_cast<TRandomPage*>(map);
    return tPool;
}

// The next 16 random bytes of the thread's pool, or false when it has none.
bool TakeFromPool(GuidBytes& out) {
    TRandomPage* page = ThreadPool();
    if (!page) return false;
    if (page->Left < out.size()) {
        page->Left = 0;
        DrawRandom(page->Bytes, sizeof page->Bytes);
        page->Left = sizeof page->Bytes;
    }
    page->Left -= static_cast<uint32_t>(out.size());
    std::memcpy(out.data(), page->Bytes + page->Left, out.size());
    return true;
}

}  // namespace

TGUID CreateGuid() {
    GuidBytes b;
    if (!TakeFromPool(b)) DrawRandom(b.data(), b.size());
    TGUID g = GuidFromBytes(b.data());
    g.D3 = static_cast<uint16_t>((g.D3 & 0x0FFF) | 0x4000);  // version 4
    g.D4[0] = static_cast<uint8_t>((g.D4[0] & 0x3F) | 0x80);  // RFC 4122 variant
    return g;
}

bool IsEqualGUID(const TGUID& a, const TGUID& b) { return a == b; }

bool IsNullGuid(const TGUID& g) { return g == GUID_NULL; }

std::string GUIDToString(const TGUID& g) {
    char buf[39];
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.D1, g.D2, g.D3,
                  g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
    return buf;
}

std::optional<TGUID> TryStringToGUID(std::string_view text) {
    if (text.size() != 38 || text.front() != '{' || text.back() != '}') return std::nullopt;
    if (text[9] != '-' || text[14] != '-' || text[19] != '-' || text[24] != '-') return std::nullopt;
    uint8_t digits[16];
    size_t n = 0;
    for (size_t i = 1; i < 37; ++i) {
        if (i == 9 || i == 14 || i == 19 || i == 24) continue;
        int hi = HexValue(text[i]);
        int lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        digits[n++] = static_cast<uint8_t>(hi << 4 | lo);
        ++i;
    }
    TGUID g;
    g.D1 = uint32_t(digits[0]) << 24 | uint32_t(digits[1]) << 16 | uint32_t(digits[2]) << 8 | digits[3];
    g.D2 = static_cast<uint16_t>(digits[4] << 8 | digits[5]);
    g.D3 = static_cast<uint16_t>(digits[6] << 8 | digits[7]);
    std::memcpy(g.D4, digits + 8, 8);
    return g;
}

TGUID StringToGUID(std::string_view text) {
    if (auto g = TryStringToGUID(text)) return *g;
    throw EConvertError("'" + std::string(text) + "' is not a valid GUID value");
}

GuidBytes GuidToBytes(const TGUID& g) {
    GuidBytes b;
    for (int i = 0; i < 4; ++i) b[i] = static_cast<uint8_t>(g.D1 >> (8 * i));
    b[4] = static_cast<uint8_t>(g.D2);
    b[5] = static_cast<uint8_t>(g.D2 >> 8);
    b[6] = static_cast<uint8_t>(g.D3);
    b[7] = static_cast<uint8_t>(g.D3 >> 8);
    std::memcpy(&b[8], g.D4, 8);
    return b;
}

TGUID GuidFromBytes(const uint8_t* b) {
    TGUID g;
    g.D1 = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    g.D2 = static_cast<uint16_t>(b[4] | b[5] << 8);
    g.D3 = static_cast<uint16_t>(b[6] | b[7] << 8);
    std::memcpy(g.D4, b + 8, 8);
    return g;
}

size_t TGUIDHash::operator()(const TGUID& g) const noexcept {
    uint64_t a, b;
    std::memcpy(&a, &g, 8);
    std::memcpy(&b, reinterpret_cast<const char*>(&g) + 8, 8);
    return std::hash<uint64_t>{}(a ^ (b * 0x9E3779B97F4A7C15ull));
}
