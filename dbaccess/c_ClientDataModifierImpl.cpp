/*
 * Takes a record's dependent data along when the record is copied or deleted. Both runs fetch the
 * module tags bound to the table identity and handle the user-field rows tag by tag; a copy goes
 * through the Bm step first. The modifier hands itself to the helpers with shared_from_this, so it
 * must be owned by a shared_ptr, as the factories here make it.
 */
#include "dbaccess/c_ClientDataModifierImpl.h"

#include "dbaccess/IStdDB.h"
#include "dbaccess/c_IndependentImpl.h"
#include "dbaccess/c_ModulProperties.h"
#include "dbaccess/tb_UserFelder.h"
#include "foundation/YGlobals.h"

TCopyBmLocationsHook CopyBmLocationsHook;

// Made on the first request and then kept, which lets the factories set its letters through this
// getter.
std::shared_ptr<ITableIdent> TClientDataModifier::GetTableIdent() {
    if (!FTableIdent) FTableIdent = CoTableIdent::Create();
    return FTableIdent;
}

std::vector<intptr_t> TClientDataModifier::ModulTags() {
    std::vector<intptr_t> tags;
    auto ident = GetTableIdent();
    GetModulTagsForTableIdent(ident->GetDbKz(), ident->GetTbKz(), tags);
    return tags;
}

bool TClientDataModifier::DeleteClientData(const std::shared_ptr<IClientDataDeleteParam>& deletePinData) {
    // Stays true when no tag is bound to the identity, as there is nothing to delete.
    bool result = true;
    for (const intptr_t tag : ModulTags())
        if (!DeleteUserFieldRows('2', static_cast<int32_t>(tag), shared_from_this(), deletePinData)) result = false;
    return result;
}

bool TClientDataModifier::CopyBmStep(const std::shared_ptr<IClientDataCopyParam>& copyPinData) {
    // Having no Bm rows to copy counts as success, so CopyClientData goes on to the user-field
    // rows.
    if (!ClientDataCopyEnabled || !HasModulTag(GetTableIdent()) || !CopyBmLocationsHook) return true;
    // An empty answer means failure; the key filler returned when no row was written is not empty
    // and passes.
    return !CopyBmLocationsHook('2', shared_from_this(), copyPinData).empty();
}

bool TClientDataModifier::CopyClientData(const std::shared_ptr<IClientDataCopyParam>& copyPinData) {
    if (!CopyBmStep(copyPinData)) return false;
    for (const intptr_t tag : ModulTags())
        CopyUserFieldRows('2', static_cast<int32_t>(tag), shared_from_this(), copyPinData);
    return true;
}

// The table is dereferenced at once and must not be null; its database may be.
std::shared_ptr<IClientDataModifier> CoClientDataModifier::Create(
    const std::shared_ptr<IStdTB>& table, const std::string& sourcePath, const std::string& targetPath,
    const std::shared_ptr<IKeyMappingCache>& keyMappingCache) {
    auto modifier = std::make_shared<TClientDataModifier>();
    auto db = table->GetDb();
    modifier->GetTableIdent()->SetProperties(db ? db->GetDbTyp() : ' ', table->GetTbTyp());
    modifier->SetSourcePath(sourcePath);
    modifier->SetTargetPath(targetPath);
    modifier->SetKeyMappingCache(keyMappingCache);
    return modifier;
}

// Leaves the target path empty and the key mapping cache null.
std::shared_ptr<IClientDataModifier> CoClientDataModifier::Create(char dbKz, char tbKz, const std::string& sourcePath) {
    auto modifier = std::make_shared<TClientDataModifier>();
    modifier->GetTableIdent()->SetProperties(dbKz, tbKz);
    modifier->SetSourcePath(sourcePath);
    return modifier;
}

std::shared_ptr<IClientDataCopyParam> CoClientDataCopyParam::Create(const std::string& sourceKey,
                                                                    const std::string& targetKey) {
    auto param = std::make_shared<TClientDataCopyParam>();
    param->SetSourceKey(sourceKey);
    param->SetTargetKey(targetKey);
    return param;
}
