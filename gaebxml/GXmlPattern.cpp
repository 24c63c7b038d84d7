/*
 * Holds the untemplated steps the data classes and brokers share: releasing a list in a
 * destructor, starting a load from an element, and checking a broker's source.
 */
#include "gaebxml/GXmlPattern.h"

#include "foundation/ExceptionHandler.h"
#include "gaebxml/GXmlObjectModel.h"

namespace {
// Context tag of a list save that failed while its owner was destroyed.
constexpr const char* kReleaseListContext = "c_GXmlWrapper(ReleaseList)";
}  // namespace

void ReleaseGXmlList(std::shared_ptr<INimInterfaceList>& field) noexcept {
    if (!field) return;
    // Runs in destructors: a failed save is reported, never thrown.
    try {
        field->Clear();
    } catch (Exception& e) {
        HandleException(e, kReleaseListContext);
    } catch (const std::exception& e) {
        // The handler takes an Exception, so other types are wrapped to keep their message. The
        // list is released below whether or not Clear failed.
        Exception wrapped(e.what());
        HandleException(wrapped, kReleaseListContext);
    } catch (...) {
        Exception wrapped("Unknown exception");
        HandleException(wrapped, kReleaseListContext);
    }
    field.reset();
}

void LoadFromGXml(INimPersistentInterface& target, TInterfaceRef element) {
    // Data and format must both be set before Load, which takes no arguments and works from them.
    target.SetData(std::move(element));
    target.SetLoadFormat(alfGXml);
    target.Load();
}

void LoadListFromGXml(INimInterfaceList& list, TInterfaceRef firstChild) { LoadFromGXml(list, std::move(firstChild)); }

// Null data, an object that is no element and an element of another kind all give null, on which
// the brokers return without touching their target.
std::shared_ptr<TGXmlElement> GXmlSource(const TInterfaceRef& data, const TGUID& iid) {
    auto element = std::dynamic_pointer_cast<TGXmlElement>(data);
    return element && element->Supports(iid) ? element : nullptr;
}
