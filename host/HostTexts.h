#pragma once
// The numbered texts the library asks of its host (cLoadStr), in German, the product's language.
// Texts that callers fill with Format take their arguments as "%s" in the callers' order.

#include <optional>
#include <string>

// The text of `id`; none for a number the library does not ask.
std::optional<std::string> HostText(int id);
