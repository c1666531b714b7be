// What a label shows of a text too long for it; portable, no system calls: each machine
// brings its own measure.
#pragma once

#include <functional>
#include <string>

namespace kestrune {

/// Where a text that does not fit gives way.
enum class CutAt { End, Middle };

/// Text when Fits(Text); else as many of its whole characters (UTF-8) as fit with an ellipsis
/// in their place: the first ones (End), or the first and the last ones in equal measure
/// (Middle), so that the text's end stays in sight. Blanks beside the ellipsis are dropped.
std::string CutToFit(const std::string& Text, CutAt Where, const std::function<bool(const std::string&)>& Fits);

}  // namespace kestrune
