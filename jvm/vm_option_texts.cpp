#include "jvm/vm_option_texts.h"

#include "formats/utf8.h"
#include "jvm/class_path.h"
#include "jvm/search_diagnosis.h"
#include "os/vm_option_text.h"

namespace corvid {

namespace {

std::string Converted(const std::string& text, bool& exact) {
  std::string out;
  exact = os::ToVmOptionText(text, out);
  return out;
}

// One path, still UTF-8: as it is when the code page holds it, else its
// short alias when the code page holds that, else its folder's alias and
// its name, else as it is (the option's conversion then gives its best
// form).
std::string VmPath(const std::string& path) {
  bool exact = false;
  Converted(path, exact);
  if (exact) return path;
  std::string alias;
  if (os::ReadShortPathAlias(path, alias)) {
    Converted(alias, exact);
    if (exact) {
      DiagnoseSearch("option path " + path + " passed as its short name " + alias);
      return alias;
    }
  }
  // A file the VM is to create (an archive written at exit) has no alias
  // yet: its folder's alias and its own name, when both fit.
  const std::size_t cut = path.find_last_of("\\/");
  if (cut != std::string::npos && cut > 0) {
    const std::string name = path.substr(cut);
    Converted(name, exact);
    if (exact && os::ReadShortPathAlias(path.substr(0, cut), alias)) {
      Converted(alias, exact);
      if (exact) {
        DiagnoseSearch("option path " + path + " passed with its folder's short name " + alias);
        return alias + name;
      }
    }
  }
  return path;
}

// Properties the VM itself reads while it is created (the command that
// jps, jcmd and JFR show): set later, they would reach none of them.
bool IsCreationProperty(const std::string& option) {
  static constexpr const char* kCreationProperties[] = {"-Dsun.java.command="};
  for (const char* prefix : kCreationProperties) {
    if (option.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

jstring NewUtf16String(JNIEnv* env, const std::string& text) {
  const std::u16string wide = DecodeUtf8Leniently(text);
  static_assert(sizeof(char16_t) == sizeof(jchar), "a jchar is one UTF-16 unit");
  return env->NewString(reinterpret_cast<const jchar*>(wide.data()), static_cast<jsize>(wide.size()));
}

}  // namespace

VmOptionTexts ToVmOptionTexts(const std::vector<std::string>& options) {
  VmOptionTexts result;
  for (const std::string& option : options) {
    bool exact = false;
    std::string converted = Converted(option, exact);
    if (exact) {
      result.options.push_back(converted);
      continue;
    }
    std::string mapped;
    if (MapVmOptionPaths(option, VmPath, mapped)) {
      // What is left outside the code page: a path without a usable alias,
      // or the option's own words (an agent's options after "=").
      std::string vmText;
      if (!os::ToVmOptionText(mapped, vmText)) {
        DiagnoseSearch("option " + option + " holds characters outside the system's code page; the VM sees \"?\" "
                       "in their place");
      }
      result.options.push_back(vmText);
      continue;
    }
    const std::size_t equals = option.find('=');
    if (option.compare(0, 2, "-D") == 0 && equals != std::string::npos && equals > 2 && !IsCreationProperty(option)) {
      // HotSpot would read the value in the code page; Java reads UTF-16.
      result.lateProperties.emplace_back(option.substr(2, equals - 2), option.substr(equals + 1));
      DiagnoseSearch("property " + option.substr(2, equals - 2) + " set after the VM's creation: its text is "
                     "outside the system's code page");
      continue;
    }
    DiagnoseSearch("option " + option + " holds characters outside the system's code page; the VM sees \"?\" in "
                   "their place");
    result.options.push_back(converted);
  }
  return result;
}

bool SetLateProperties(JNIEnv* env, const std::vector<std::pair<std::string, std::string>>& properties) {
  if (properties.empty()) return true;
  jclass system = env->FindClass("java/lang/System");
  if (env->ExceptionCheck() || system == nullptr) return false;
  jmethodID setProperty =
      env->GetStaticMethodID(system, "setProperty", "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;");
  if (env->ExceptionCheck() || setProperty == nullptr) return false;
  for (const auto& property : properties) {
    jstring key = NewUtf16String(env, property.first);
    if (env->ExceptionCheck() || key == nullptr) return false;
    jstring value = NewUtf16String(env, property.second);
    if (env->ExceptionCheck() || value == nullptr) return false;
    env->CallStaticObjectMethod(system, setProperty, key, value);
    if (env->ExceptionCheck()) return false;
  }
  return true;
}

}  // namespace corvid
