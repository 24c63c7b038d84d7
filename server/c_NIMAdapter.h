#pragma once
// The inventory of the server and its sibling libraries: each library's file where it would be
// loaded from, its file version and the request functions it serves, with their captions.

#include <string>

class TNIMAdapter {
public:
    explicit TNIMAdapter(void* owner) : FOwner(owner) {}
    void* Owner() const { return FOwner; }

    // The inventory as an XML text in UTF-8, beginning with the declaration (no byte-order mark: a
    // mark belongs to a file, not to a returned text), then CR LF, the formatted <NIMDataUI>
    // element. The NimC library lies in the folder of the installed product version
    // `ANimbraVersion`, the others in `APath` (empty: the server's folder). "XML error" when the
    // document can't be built.
    std::string DLLInformation(std::string APath, const std::string& ANimbraVersion);

private:
    void* FOwner;
};
