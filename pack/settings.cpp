#include "pack/settings.h"

#include <cctype>
#include <cstdint>

#include "formats/bytes.h"
#include "pack/text_codec.h"
#include "pack/windows_properties.h"

namespace corvid::pack {

namespace {

constexpr std::size_t kMaxClassNameBytes = 255;

std::string_view Trim(std::string_view text) {
  const char* blanks = " \t\r";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

bool IsDigits(std::string_view text, bool hex) {
  if (text.empty()) return false;
  for (const char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (hex ? !std::isxdigit(u) : !std::isdigit(u)) return false;
  }
  return true;
}

bool ValidateInteger(std::string_view value, std::string& error) {
  std::string_view digits = value;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (!IsDigits(digits, false)) {
    error = "is not a decimal integer";
    return false;
  }
  std::uint64_t magnitude = 0;
  for (const char c : digits) {
    magnitude = magnitude * 10 + static_cast<unsigned>(c - '0');
    if (magnitude > 0x80000000ULL) break;
  }
  if (magnitude > (negative ? 0x80000000ULL : 0x7FFFFFFFULL)) {
    error = "is outside the 32-bit signed range";
    return false;
  }
  return true;
}

bool ValidateMessage(std::string_view value, std::string& error) {
  int textArguments = 0;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') continue;
    if (i + 1 < value.size() && value[i + 1] == '%') {
      ++i;
    } else if (i + 1 < value.size() && value[i + 1] == 's') {
      ++textArguments;
      ++i;
    } else {
      error = "has a '%' that is neither \"%s\" nor \"%%\" (write a literal percent sign as \"%%\")";
      return false;
    }
  }
  if (textArguments > 1) {
    error = "has more than one \"%s\"";
    return false;
  }
  return true;
}

bool ValidateClassName(std::string_view value, std::string& error) {
  if (value.empty()) {
    error = "is empty; give the main class in dotted form (com.example.Main)";
    return false;
  }
  if (value.size() > kMaxClassNameBytes) {
    error = "is longer than " + std::to_string(kMaxClassNameBytes) + " bytes";
    return false;
  }
  // module/class (or module/) names a class in a named module: one "/",
  // and a class there is always in a package.
  const std::size_t slash = value.find('/');
  const bool moduleForm = slash != std::string_view::npos && slash > 0 &&
                          value.find('/', slash + 1) == std::string_view::npos &&
                          (slash + 1 == value.size() || value.find('.', slash + 1) != std::string_view::npos);
  for (const char c : value) {
    if ((c == '/' && !moduleForm) || c == '\\') {
      error = "contains '" + std::string(1, c) +
              "'; give the main class in dotted form (com.example.Main) or as module/class (app/com.example.Main)";
      return false;
    }
    if (c == ' ' || c == '\t') {
      error = "contains a blank";
      return false;
    }
  }
  return true;
}

// The slot or property of key.
bool FindKey(std::string_view key, Setting& setting, std::string& error) {
  setting.property = FindProperty(key);
  if (setting.property != nullptr) return true;
  setting.slot = FindSlotForKey(key, error);
  if (setting.slot != nullptr) return true;
  if (error.find("did you mean") != std::string::npos) return false;
  for (std::size_t i = 0; i < kPropertyCount; ++i) {
    if (EqualsIgnoringCase(key, kProperties[i].key)) {
      error += std::string(" (did you mean ") + kProperties[i].key + "?)";
      break;
    }
  }
  return false;
}

}  // namespace

const SlotDef* FindSlotForKey(std::string_view key, std::string& error) {
  if (const SlotDef* slot = FindSlotByField(key)) return slot;
  error = "unknown key '" + EscapeBytes(key) + "'";
  for (std::size_t i = 0; i < kSlotCount; ++i) {
    if (EqualsIgnoringCase(key, kSlots[i].field)) {
      error += std::string(" (did you mean ") + kSlots[i].field + "?)";
      break;
    }
  }
  return nullptr;
}

bool ParseSetArgument(std::string_view argument, Setting& setting, std::string& error) {
  const std::size_t equals = argument.find('=');
  if (equals == std::string_view::npos) {
    error = "--set " + std::string(argument) + ": expected Field=Value";
    return false;
  }
  std::string keyError;
  if (!FindKey(argument.substr(0, equals), setting, keyError)) {
    error = "--set: " + keyError;
    return false;
  }
  setting.value = std::string(argument.substr(equals + 1));
  setting.origin = "--set";
  return true;
}

namespace {

// A file that starts with a UTF-16 byte-order mark, as UTF-8; the launcher's
// own INI reader takes such files too. False for text in no form read here.
bool DecodeConfigText(std::string_view text, std::string_view fileName, std::string& decoded, std::string& error) {
  const bool little = text.size() >= 2 && text.substr(0, 2) == "\xFF\xFE";
  const bool big = text.size() >= 2 && text.substr(0, 2) == "\xFE\xFF";
  if (little || big) {
    if (text.size() % 2 != 0) {
      error = std::string(fileName) + ": UTF-16 text (it starts with a byte-order mark) of an odd number of bytes";
      return false;
    }
    std::u16string units;
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
      const auto first = static_cast<unsigned char>(text[i]);
      const auto second = static_cast<unsigned char>(text[i + 1]);
      units += static_cast<char16_t>(little ? first | second << 8 : first << 8 | second);
    }
    decoded = Utf16ToUtf8(units);
    return true;
  }
  if (text.find('\0') != std::string_view::npos) {
    error = std::string(fileName) +
            ": holds NUL bytes, as UTF-16 text does; save it as UTF-8, or as UTF-16 with its byte-order mark";
    return false;
  }
  if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  decoded = std::string(text);
  return true;
}

}  // namespace

bool ParseConfigText(std::string_view given, std::string_view fileName, std::vector<Setting>& settings,
                     std::string& error) {
  std::string decoded;
  if (!DecodeConfigText(given, fileName, decoded, error)) return false;
  const std::string_view text(decoded);
  std::vector<Setting> parsed;
  std::size_t lineNumber = 0;
  std::size_t start = 0;
  while (start <= text.size()) {
    // A line ends at LF, CR LF or a lone CR (the old Mac form).
    std::size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = Trim(text.substr(start, end - start));
    ++lineNumber;
    start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    const std::string where = std::string(fileName) + ":" + std::to_string(lineNumber);
    if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) {
      error = where + ": expected Field=Value";
      return false;
    }
    Setting setting;
    std::string keyError;
    if (!FindKey(Trim(line.substr(0, equals)), setting, keyError)) {
      error = where + ": " + keyError;
      return false;
    }
    std::string_view value = Trim(line.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    setting.value = std::string(value);
    setting.origin = where;
    for (const Setting& earlier : parsed) {
      if (earlier.slot == setting.slot && earlier.property == setting.property) {
        const char* key = setting.slot != nullptr ? setting.slot->field : setting.property->key;
        error = where + ": " + key + " is given twice (first at " + earlier.origin + ")";
        return false;
      }
    }
    parsed.push_back(std::move(setting));
  }
  settings.insert(settings.end(), parsed.begin(), parsed.end());
  return true;
}

bool ValidatePropertyValue(const PropertyDef& property, std::string_view value, std::string& error) {
  if (!IsValidUtf8(value) || value.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
    constexpr std::size_t kShown = 60;
    const std::string shown = value.size() <= kShown ? std::string(value) : std::string(value.substr(0, kShown)) + "...";
    error = std::string(property.key) + " value '" + shown + "' is not valid UTF-8, or contains a NUL or a line break";
    return false;
  }
  return ValidateProperty(property, value, error);
}

bool ValidateValue(const SlotDef& slot, std::string_view value, std::string& error) {
  std::string problem = DescribeUtf8Fault(value);
  if (problem.empty() && value.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) {
    problem = "contains a NUL or a line break";
  }
  if (problem.empty()) {
    switch (slot.kind) {
      case SlotKind::Flag:
        if (value != "0" && value != "1") problem = "is not a flag (0 or 1)";
        break;
      case SlotKind::Integer:
        ValidateInteger(value, problem);
        break;
      case SlotKind::Hex: {
        // A number slot that ships empty (a bound not set) may be emptied.
        if (value.empty() && *slot.shippedDefault == '\0') break;
        std::string_view digits = value;
        if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
        if (!IsDigits(digits, true) || digits.size() > 8) problem = "is not a hexadecimal number of at most 8 digits (0x00010003)";
        break;
      }
      case SlotKind::Message:
        ValidateMessage(value, problem);
        break;
      case SlotKind::Scrambled:
        ValidateClassName(value, problem);
        break;
      case SlotKind::Text:
        break;
    }
    if (problem.empty() && slot.id == kSlotServiceName) {
      // Characters as the Windows launcher reads them: UTF-16 units.
      std::u16string units;
      std::size_t badOffset = 0;
      Utf8ToUtf16(value, units, badOffset);
      problem = ServiceNameProblem(value, units.size());
    }
  }
  if (problem.empty()) return true;
  constexpr std::size_t kShown = 60;
  std::string shown = value.size() <= kShown ? std::string(value) : std::string(value.substr(0, kShown)) + "...";
  if (!IsValidUtf8(value)) shown = EscapeBytes(shown);
  error = std::string(slot.field) + " (" + SlotKindName(slot.kind) + ") value '" + shown + "' " + problem;
  return false;
}

std::string ToStoredText(const SlotDef& slot, std::string_view value) {
  if (slot.kind == SlotKind::Scrambled) return ScrambleText(value);
  return std::string(value);
}

std::string ToShownText(const SlotDef& slot, std::string_view stored) {
  if (slot.kind == SlotKind::Scrambled) return DescrambleText(std::string(stored).c_str());
  return std::string(stored);
}

}  // namespace corvid::pack
