/*
 * Reads and writes the fields of a raw record's header in place, in a buffer the caller owns and
 * must keep alive as long as the view. The format version picks the view: the core one knows
 * length and letter, the full one adds the fields up to byte 48. The version record's view sits on
 * top of either and finds its data through the header's length.
 */
#include "dbaccess/RcrdHeader.h"

#include "platform/ansi.h"

#include <cstring>

namespace {

constexpr size_t kRecLenAt = 0;
constexpr size_t kRecTypAt = 4;
constexpr size_t kSizeAt = 5;
constexpr size_t kVersionAt = 7;
constexpr size_t kLastModifiedAt = 9;
constexpr size_t kCreationDateAt = 17;
constexpr size_t kModifiedByIdAt = 25;
// 25 + 23 = 48, so the field ends exactly where the record's data starts.
constexpr size_t kModifiedByIdLen = 23;

// Copies bytewise because fields such as the 8-byte date at offset 9 are not aligned for their
// type.
template <class T>
T Load(const uint8_t* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <class T>
void Store(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

}  // namespace

void TRcrdHeader::SetRecLen(int32_t value) { Store(FBuffer + kRecLenAt, value); }
void TRcrdHeader::SetRecTyp(char value) { FBuffer[kRecTypAt] = static_cast<uint8_t>(value); }
int32_t TRcrdHeader::GetRecLen() { return Load<int32_t>(FBuffer + kRecLenAt); }
char TRcrdHeader::GetRecTyp() { return static_cast<char>(FBuffer[kRecTypAt]); }

void TDbEntityHeader2600::SetBuffer(void* buffer) {
    TRcrdHeader::SetBuffer(buffer);
    if (FBuffer) Store<uint16_t>(FBuffer + kSizeAt, kFullHeaderLen);
}

void TDbEntityHeader2600::SetCreationDate(TDateTime value) { Store(FBuffer + kCreationDateAt, value); }
void TDbEntityHeader2600::SetLastModified(TDateTime value) { Store(FBuffer + kLastModifiedAt, value); }
void TDbEntityHeader2600::SetVersion(uint16_t value) { Store(FBuffer + kVersionAt, value); }
TDateTime TDbEntityHeader2600::GetCreationDate() { return Load<TDateTime>(FBuffer + kCreationDateAt); }
TDateTime TDbEntityHeader2600::GetLastModified() { return Load<TDateTime>(FBuffer + kLastModifiedAt); }
uint16_t TDbEntityHeader2600::GetVersion() { return Load<uint16_t>(FBuffer + kVersionAt); }

// At most 22 ANSI bytes fit, counted after the conversion from UTF-8; bytes behind the new
// terminating zero keep their old content.
void TDbEntityHeader2600::SetModifiedById(const std::string& userId) {
    const std::string ansi = Utf8ToAnsi(userId);
    if (ansi.size() >= kModifiedByIdLen) return;  // no room for the terminating zero: field unchanged
    std::memcpy(FBuffer + kModifiedByIdAt, ansi.data(), ansi.size());
    FBuffer[kModifiedByIdAt + ansi.size()] = 0;
}

std::string TDbEntityHeader2600::GetModifiedById() {
    const char* field = reinterpret_cast<const char*>(FBuffer + kModifiedByIdAt);
    // The bound keeps a field without a terminating zero from running into the record's data.
    return AnsiToUtf8(std::string_view(field, strnlen(field, kModifiedByIdLen)));
}

std::shared_ptr<IRcrdHeader> CoCreateRcrdHeader::Create(void* buffer, int dbHeaderVersion) {
    // 4343 still gets the 5-byte view, 4344 the 48-byte one.
    if (dbHeaderVersion < kFirstFullHeaderVersion) return std::make_shared<TRcrdHeader2010>(buffer);
    return std::make_shared<TDbEntityHeader2600>(buffer);
}

void TRcrdVersion::SetInfo(const t_VersionInfo* value) {
    if (FHeader && value) std::memcpy(FHeader->GetData(), value, sizeof(t_VersionInfo));
}

// Points into the record buffer, at byte 5 or 48, so changes through it change the record; null
// without a header.
pVersionInfo TRcrdVersion::GetInfo() {
    return FHeader ? reinterpret_cast<pVersionInfo>(FHeader->GetData()) : nullptr;
}

std::shared_ptr<IRcrdVersion> CoCreateRcrdVersion::Create(void* buffer, int dbHeaderVersion) {
    auto version = std::make_shared<TRcrdVersion>();
    version->SetHeader(CoCreateRcrdHeader::Create(buffer, dbHeaderVersion));
    return version;
}
