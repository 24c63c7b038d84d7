#pragma once
// The common codes of UN/ECE Recommendation 20 that the units of measure of the master data carry
// (t_Einheit.CommonCode), derived from the unit text when old unit records are converted.

#include <optional>
#include <string_view>

// The code of a unit text, compared ignoring ASCII case: "C62" (one, a piece) for the time-bound
// quantities ("mh", "m2Wo", "Std", "psch" ...), else the code of the unit itself ("m2" "MTK",
// "St" "H87" ...); nullopt for a text in neither list.
std::optional<std::string_view> CommonCodeOfUnit(std::string_view einheit);
