// The launcher's option texts (UTF-8) in the encoding the VM reads them in,
// and the properties that encoding can't hold, for setting after creation.
#pragma once

#include <jni.h>

#include <string>
#include <utility>
#include <vector>

namespace corvid {

struct VmOptionTexts {
  // For JavaVMInitArgs, in order, in the VM's encoding.
  std::vector<std::string> options;
  // -Dname=value options left out of creation, (name, value) in UTF-8.
  std::vector<std::pair<std::string, std::string>> lateProperties;
};

// Each option as the VM's encoding holds it. A path it can't hold (in the
// path options and the path properties) becomes its short alias when the
// alias converts exactly; a -D property it can't hold waits for
// SetLateProperties, except sun.java.command, which the VM reads while it is
// created; anything else goes in its best form ("?" for what can't be held),
// with a diagnostic under CORVID_DEBUG.
VmOptionTexts ToVmOptionTexts(const std::vector<std::string>& options);

// System.setProperty for each late property, from UTF-16 strings. False
// after a pending exception was described (the caller reports).
bool SetLateProperties(JNIEnv* env, const std::vector<std::pair<std::string, std::string>>& properties);

}  // namespace corvid
