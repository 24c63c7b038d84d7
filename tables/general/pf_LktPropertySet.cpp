#include "tables/general/pf_LktPropertySet.h"

#include "dbaccess/TableWalk.h"
#include "tables/DeleteRunner.h"
#include "tables/HostChoices.h"

#include <algorithm>

namespace {
constexpr const char* kRoutine = "DeleteLktPropertySetLinks";
constexpr size_t kLocationIdWidth = 11;

// A record buffer for a table whose layout this unit does not know.
struct TScratchRecord {
    TStdTB& table;
    std::vector<uint8_t> bytes;
    explicit TScratchRecord(TStdTB& t)
        : table(t), bytes(static_cast<size_t>(std::max(t.GetTbStaticRecLen(), kPropertySetIdAt + 256)), 0) {
        table.InitRec(bytes.data());
    }
    ~TScratchRecord() { table.FreeRecord(bytes.data()); }
    // The short string at kPropertySetIdAt, never read past the buffer.
    std::string PropertySetId() const {
        const size_t length = std::min<size_t>(bytes[kPropertySetIdAt], bytes.size() - kPropertySetIdAt - 1);
        return std::string(reinterpret_cast<const char*>(bytes.data()) + kPropertySetIdAt + 1, length);
    }
};

bool Assigned(const char* routine, char index, const std::string& key) {
    if (gTbLktPropertySetLink && gTbPropertySet) return true;
    ReportDeleteFinding({routine, index, key, kPropertySetTableUnassigned});
    return false;
}
}  // namespace

bool DeletePropertySetRec(TStdTB* table, const std::string& key) {
    if (!table) {
        ReportDeleteFinding({"DeletePropertySetRec", '1', key, kPropertySetTableUnassigned});
        return false;
    }
    if (IsWildcardKey(key)) {
        ReportDeleteFinding({"DeletePropertySetRec", '1', key, kDeleteRefusedKey});
        return false;
    }
    return table->DeleteRec('1', key);
}

int DeleteOrphanPropertySets(const std::vector<std::string>& ids) {
    if (!Assigned("DeleteOrphanPropertySets", '2', {})) return 0;
    int issued = 0;
    for (const std::string& id : ids) {
        std::string filter = HostStrToKey(id, kPropertySetKeyWidth);
        if (IsWildcardKey(filter)) {  // an empty id would match the links of every property set
            ReportDeleteFinding({"DeleteOrphanPropertySets", '2', filter, kDeleteRefusedKey});
            continue;
        }
        TScratchRecord link(*gTbLktPropertySetLink);
        TTableWalk links(*gTbLktPropertySetLink, link.bytes.data(), '1', '2', filter);
        if (links.Next()) continue;  // still linked
        if (links.Failed()) {        // whether it is linked is not known: it stays
            ReportDeleteFinding({"DeleteOrphanPropertySets", '2', filter, kPropertySetLinksUnread, links.Status()});
            continue;
        }
        DeletePropertySetRec(gTbPropertySet.get(), id);
        ++issued;
    }
    return issued;
}

bool DeleteLktPropertySetLinksRead(char index, const std::string& key) {
    if (index != '1') return true;
    if (!Assigned(kRoutine, index, key)) return true;
    // The location id must be set: its tail may be a wildcard over the property sets.
    if (key.size() < kLocationIdWidth || IsWildcardKey(std::string_view(key).substr(0, kLocationIdWidth))) {
        ReportDeleteFinding({kRoutine, index, key, kDeleteRefusedKey});
        return true;
    }
    // Every link is read before any goes: a walk that fails deletes none, and the location stays.
    std::vector<std::string> ids, keys;
    {
        TScratchRecord link(*gTbLktPropertySetLink);
        TTableWalk links(*gTbLktPropertySetLink, link.bytes.data(), '1', '1', key);
        while (links.Next()) {
            ids.push_back(link.PropertySetId());
            keys.push_back(links.Key());
        }
        if (links.Failed()) {
            ReportDeleteFinding({kRoutine, index, key, kDeleteReadFailed, links.Status()});
            return false;
        }
    }
    // The links go, and the property sets they leave without a link.
    for (const std::string& k : keys) gTbLktPropertySetLink->DeleteRec('1', k);  // failures do not stop the rest
    keys.clear();
    DeleteOrphanPropertySets(ids);
    return true;
}

bool DeleteLktPropertySetLinks(char index, const std::string& key) {
    DeleteLktPropertySetLinksRead(index, key);
    return false;
}
