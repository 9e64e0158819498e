#include "pack/settings.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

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

std::string UnknownKey(std::string_view key, const std::vector<const char*>& candidates) {
  std::string error = "unknown key '" + EscapeBytes(key) + "'";
  if (const char* nearest = NearestName(key, candidates)) error += std::string(" (did you mean ") + nearest + "?)";
  return error;
}

std::vector<const char*> SlotFields() {
  std::vector<const char*> fields;
  for (std::size_t i = 0; i < kSlotCount; ++i) fields.push_back(kSlots[i].field);
  return fields;
}

// The slot or property of key.
bool FindKey(std::string_view key, Setting& setting, std::string& error) {
  setting.property = FindProperty(key);
  if (setting.property != nullptr) return true;
  setting.slot = FindSlotByField(key);
  if (setting.slot != nullptr) return true;
  std::vector<const char*> keys = SlotFields();
  for (std::size_t i = 0; i < kPropertyCount; ++i) keys.push_back(kProperties[i].key);
  error = UnknownKey(key, keys);
  return false;
}

char FoldCase(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// Edits from a to b: insertions, deletions, substitutions and swaps of two
// neighbours, letters compared without case.
std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t cost = FoldCase(a[i - 1]) == FoldCase(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && FoldCase(a[i - 1]) == FoldCase(b[j - 2]) && FoldCase(a[i - 2]) == FoldCase(b[j - 1])) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// A Java version bound as the launcher reads it: the major version in the
// upper 16 bits, a minor number in the lowest 4. Java 8 and before are named
// 1.N in the registry and in their version strings, so they are stored as
// 0x0001000N, which both of the launcher's comparisons read as Java N.
std::string StoredBound(std::uint32_t major, std::uint32_t minor) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08X", static_cast<unsigned>(major << 16 | minor));
  return text;
}

constexpr std::uint32_t kMaxMinor = 0xF;
constexpr std::uint32_t kMaxMajor = 0xFFFF;
constexpr const char* kVersionForms = "a Java version (17, 21, 1.8, 17.0.2) or the stored form with its 0x (0x00110000 for Java 17)";
constexpr const char* kNeitherForm =
    "is not a hexadecimal number of at most 8 digits (0x00110000) or a Java version (17, 21, 1.8, 17.0.2)";

struct VersionBound {
  std::string stored;       // empty when refused
  std::string problem;      // why it was refused
  std::string comparedAs;   // the numbers the launcher compares, when later ones were dropped
};

// A dotted or plain decimal Java version (17, 1.8, 17.0.2) in stored form.
VersionBound ParseDecimalVersion(std::string_view value) {
  VersionBound bound;
  std::vector<std::uint32_t> numbers;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = value.find('.', start);
    const std::string_view part = value.substr(start, dot == std::string_view::npos ? dot : dot - start);
    if (!IsDigits(part, false) || part.size() > 5) {
      bound.problem = kNeitherForm;
      return bound;
    }
    numbers.push_back(static_cast<std::uint32_t>(std::stoul(std::string(part))));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  const bool oldForm = numbers[0] == 1 && numbers.size() > 1;
  const std::uint32_t feature = oldForm ? numbers[1] : numbers[0];
  const std::size_t minorAt = oldForm ? 2 : 1;
  const std::uint32_t minor = minorAt < numbers.size() && feature > 8 ? numbers[minorAt] : 0;
  if (feature == 0 || feature > kMaxMajor) {
    bound.problem = "names no Java version; write " + std::string(kVersionForms);
    return bound;
  }
  if (minor > kMaxMinor) {
    bound.problem = "has a second number above " + std::to_string(kMaxMinor) +
                    ", which the stored form can't hold; write the feature version alone (" +
                    std::to_string(feature) + ")";
    return bound;
  }
  bound.stored = feature <= 8 ? StoredBound(1, feature) : StoredBound(feature, minor);
  // What the launcher compares: the feature version and, from Java 9, the
  // number after it.
  const std::size_t kept = feature <= 8 ? (oldForm ? 2 : 1) : minorAt + 1;
  for (std::size_t i = kept; i < numbers.size(); ++i) {
    if (numbers[i] == 0) continue;
    bound.comparedAs = feature <= 8 ? "1." + std::to_string(feature)
                                    : std::to_string(feature) + "." + std::to_string(minor);
    break;
  }
  return bound;
}

VersionBound ParseVersionBound(std::string_view value) {
  VersionBound bound;
  const bool prefixed = value.size() > 2 && value[0] == '0' && (value[1] == 'x' || value[1] == 'X');
  const std::string_view digits = prefixed ? value.substr(2) : value;
  const bool hexDigits = IsDigits(digits, true) && digits.size() <= 8;
  if (prefixed) {
    // The stored form, as it was always written: kept exactly as given.
    if (hexDigits) bound.stored = std::string(value);
    else bound.problem = "is not a hexadecimal number of at most 8 digits (0x00010003)";
    return bound;
  }
  // 1 to 3 decimal digits, or dotted numbers, are a Java version as people
  // write it; a bare hexadecimal number that names a major version in its
  // upper half (00010003, 10003) is the stored form without its 0x, as it
  // was accepted before. Anything else bare could be read either way.
  const bool plainVersion = IsDigits(value, false) && value.size() <= 3 && value[0] != '0';
  if (plainVersion || value.find('.') != std::string_view::npos) return ParseDecimalVersion(value);
  if (hexDigits && digits.size() >= 4 && std::stoul(std::string(digits), nullptr, 16) >> 16 != 0) {
    bound.stored = std::string(value);
    return bound;
  }
  bound.problem = hexDigits ? "is ambiguous; write " + std::string(kVersionForms) : kNeitherForm;
  return bound;
}

}  // namespace

const char* NearestName(std::string_view word, const std::vector<const char*>& candidates) {
  // A slip is at most two edits, and one in a short word, so that a word
  // of its own isn't taken for a slip.
  const std::size_t allowed = word.size() <= 4 ? 1 : 2;
  const char* nearest = nullptr;
  std::size_t best = allowed + 1;
  for (const char* candidate : candidates) {
    const std::size_t distance = EditDistance(word, candidate);
    if (distance < best) {
      best = distance;
      nearest = candidate;
    }
  }
  return nearest;
}

const SlotDef* FindSlotForKey(std::string_view key, std::string& error) {
  if (const SlotDef* slot = FindSlotByField(key)) return slot;
  error = UnknownKey(key, SlotFields());
  return nullptr;
}

bool ParseSetArgument(std::string_view argument, Setting& setting, std::string& error) {
  const std::size_t equals = argument.find('=');
  if (equals == std::string_view::npos) {
    error = "--set " + std::string(argument) + ": expected Field=Value";
    return false;
  }
  const std::string_view key = argument.substr(0, equals);
  std::string keyError;
  if (!FindKey(Trim(key), setting, keyError)) {
    error = "--set: " + keyError;
    return false;
  }
  // The value is taken as given (its blanks may matter), but "Key = value"
  // is read as a file line is: there the blanks belong to the separator.
  std::string_view value = argument.substr(equals + 1);
  if (Trim(key).size() != key.size() && !key.empty() && Trim(key.substr(key.size() - 1)).empty()) {
    value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t")));
  }
  setting.value = std::string(value);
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
      case SlotKind::Hex:
        // A number slot that ships empty (a bound not set) may be emptied.
        if (value.empty() && *slot.shippedDefault == '\0') break;
        problem = ParseVersionBound(value).problem;
        break;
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
  if (slot.kind == SlotKind::Hex && !value.empty()) return ParseVersionBound(value).stored;
  return std::string(value);
}

std::string StoredVersionNote(const SlotDef& slot, std::string_view value) {
  if (slot.kind != SlotKind::Hex) return {};
  const VersionBound bound = ParseVersionBound(value);
  if (bound.comparedAs.empty()) return {};
  return std::string(slot.field) + " " + std::string(value) + " is stored as " + bound.stored +
         ": the launcher compares a version's first numbers only, as " + bound.comparedAs;
}

std::string ToShownText(const SlotDef& slot, std::string_view stored) {
  if (slot.kind == SlotKind::Scrambled) return DescrambleText(std::string(stored).c_str());
  return std::string(stored);
}

}  // namespace corvid::pack
