/*
 * Turns a database letter and table letter into the readable name of the C++ class registered for
 * them.
 */
#include "dbaccess/NimTBType.h"

#include "dbaccess/IRegisterTableProviderItem.h"
#include "dbaccess/ITableClassRegistry.h"
#include "foundation/YGlobals.h"

#include <cstdlib>
#include <cxxabi.h>

std::string ClassNameOf(const char* mangledName) {
    int status = 0;
    char* name = abi::__cxa_demangle(mangledName, nullptr, nullptr, &status);
    // The text is copied before the demangler's malloc buffer is freed; if demangling fails, the
    // mangled name is returned instead. "5TTbLV" becomes "TTbLV".
    std::string result = status == 0 && name ? name : mangledName;
    std::free(name);
    return result;
}

std::string TNimTBTypeBase::GetTBName() {
    if (!TableClassRegistry || !FDBType) return {};
    auto item = TableClassRegistry->FindByTableLetter(FDBType->GetKey(), FKey);
    return item ? ClassNameOf(item->TableClass().name()) : std::string();
}

std::shared_ptr<INimTBType> CoNimTBType::Create(std::shared_ptr<INimDBType> dbType, char key) {
    return std::make_shared<TNimTBTypeBase>(std::move(dbType), key);
}
