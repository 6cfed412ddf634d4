/*
 * Ends every line with CR LF, the last one included; no lines give an empty text.
 */
#include "testing/dos_text.h"

namespace kestrane::testing {

std::string DosText(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace kestrane::testing
