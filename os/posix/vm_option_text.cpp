#include "os/vm_option_text.h"

namespace os {

// The VM reads the locale's encoding, as the java command hands it its
// arguments; the launcher's texts are in that encoding already.
bool ToVmOptionText(const std::string& text, std::string& vmText) {
  vmText = text;
  return true;
}

bool ReadShortPathAlias(const std::string&, std::string&) { return false; }

}  // namespace os
