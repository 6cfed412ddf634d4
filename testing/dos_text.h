#pragma once

#include <string>
#include <vector>

namespace kestrane::testing {

/// Lines joined with CR LF after each, as a DOS list holds them.
std::string DosText(const std::vector<std::string>& lines);

}  // namespace kestrane::testing
