// The order in which folder lists show names, the same on every machine.
#pragma once

#include <string_view>

namespace kestrune {

/// Whether the UTF-8 name A comes before B in a folder list: letter case does not count
/// (letters compare as their capitals), names equal but for case follow byte order, and bytes
/// that are no UTF-8 come after every character.
bool ListedBefore(std::string_view A, std::string_view B);

}  // namespace kestrune
