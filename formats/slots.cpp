#include "formats/slots.h"

#include <cctype>
#include <cstring>

namespace corvid {

const SlotDef kSlots[] = {
#define CORVID_SLOT(id, field, kind, text) {id, #field, SlotKind::kind, text},
#include "resources/slots.def"
#undef CORVID_SLOT
};
const std::size_t kSlotCount = sizeof(kSlots) / sizeof(kSlots[0]);

const std::uint8_t kScrambleKey[kScrambleKeySize] = {
    0x5A, 0x13, 0xC7, 0x2E, 0x91, 0x4B, 0xE8, 0x07, 0x6D,
    0xB2, 0x39, 0xF4, 0x80, 0x1C, 0xA5, 0x66, 0xD3};

const SlotDef* FindSlotByField(std::string_view field) {
  for (const SlotDef& slot : kSlots) {
    if (field == slot.field) return &slot;
  }
  return nullptr;
}

const SlotDef* FindSlotById(std::uint32_t id) {
  for (const SlotDef& slot : kSlots) {
    if (slot.id == id) return &slot;
  }
  return nullptr;
}

const char* SlotKindName(SlotKind kind) {
  switch (kind) {
    case SlotKind::Text: return "text";
    case SlotKind::Flag: return "flag";
    case SlotKind::Integer: return "integer";
    case SlotKind::Hex: return "hexadecimal";
    case SlotKind::Scrambled: return "scrambled";
    case SlotKind::Message: return "message";
  }
  return "unknown";
}

bool ParseFlag(std::string_view text) { return text.empty() || text[0] != '0'; }

std::int32_t ParseInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  long long value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (value <= 0x80000000LL) value = value * 10 + (text[i] - '0');
    ++i;
  }
  if (negative) value = -value;
  if (value > 0x7FFFFFFFLL) return 0x7FFFFFFF;
  if (value < -0x80000000LL) return static_cast<std::int32_t>(-0x7FFFFFFFLL - 1);
  return static_cast<std::int32_t>(value);
}

bool ParseHex(std::string_view text, std::uint32_t& value) {
  value = 0;
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
      i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
    i += 2;
  }
  bool any = false;
  std::uint32_t result = 0;
  for (; i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])); ++i) {
    const char c = text[i];
    const unsigned digit = c <= '9' ? c - '0' : (std::toupper(static_cast<unsigned char>(c)) - 'A' + 10);
    result = result * 16 + digit;
    any = true;
  }
  if (!any) return false;
  value = negative ? 0u - result : result;
  return true;
}

std::string ServiceNameProblem(std::string_view name, std::size_t length) {
  // The manager refuses both as part of a name, and "\" would make the event
  // source a key path of several levels.
  for (const char c : name) {
    if (c == '\\' || c == '/') return "contains '" + std::string(1, c) + "', which a service name can't hold";
  }
  if (length > kMaxServiceNameLength) {
    return "is " + std::to_string(length) + " characters long; a service name holds at most " +
           std::to_string(kMaxServiceNameLength);
  }
  return std::string();
}

std::string ScrambleText(std::string_view plain) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(plain.size() * 2);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const std::uint8_t b = static_cast<std::uint8_t>(plain[i]) ^ kScrambleKey[i % kScrambleKeySize];
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

namespace {
// Only '0'..'9' and 'A'..'F' are digits; anything else gives a wrong value,
// as the stored form is always upper-case hexadecimal.
unsigned DigitValue(char c) {
  return c >= '0' && c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 55);
}
}  // namespace

std::string DescrambleText(const char* text) {
  std::string result;
  if (text == nullptr) return result;
  const std::size_t length = std::strlen(text);
  for (std::size_t i = 0; i < length && result.size() < kMaxDescrambledBytes; i += 2) {
    const char low = i + 1 < length ? text[i + 1] : '\0';
    result += static_cast<char>((16 * DigitValue(text[i]) + DigitValue(low)) & 0xFF);
  }
  // A byte of an odd length's last digit pair stays as decoded, unscrambled.
  const std::size_t scrambled = length / 2 < result.size() ? length / 2 : result.size();
  for (std::size_t i = 0; i < scrambled; ++i) {
    result[i] = static_cast<char>(result[i] ^ kScrambleKey[i % kScrambleKeySize]);
  }
  // The name ends at its first NUL, as the stored text's readers always took it.
  return result.substr(0, result.find('\0'));
}

}  // namespace corvid
