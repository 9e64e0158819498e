// formats/: the data formats the launcher shares with corvid-pack (slots,
// main-class scrambling, the packaged-file table, the Linux bundle, byte
// helpers); pure code that calls no OS function and includes nothing above.
// The catalogue of configuration slots.
// One table drives loading, corvid-pack and the tests; the shipped defaults
// come from resources/slots.def, the same file the resource script reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace corvid {

enum class SlotKind { Text, Flag, Integer, Hex, Scrambled, Message };

struct SlotDef {
  std::uint32_t id;
  const char* field;
  SlotKind kind;
  const char* shippedDefault;
};

extern const SlotDef kSlots[];
extern const std::size_t kSlotCount;

const SlotDef* FindSlotByField(std::string_view field);
const SlotDef* FindSlotById(std::uint32_t id);
const char* SlotKindName(SlotKind kind);

constexpr std::uint32_t kSlotMainClass = 1200;
constexpr std::uint32_t kSlotExtractDirMode = 1104;
constexpr std::uint32_t kSlotServiceName = 1280;
constexpr std::uint32_t kSlotPriorityClass = 1520;
constexpr std::uint32_t kSlotMsgAccessError = 1600;

// Resource id of the packaged-file table (RT_RCDATA).
constexpr std::uint32_t kPackagedFileTableId = 16000;

// Conversions of the value kinds.
// flag: true unless the text begins with '0' (an empty text is true).
bool ParseFlag(std::string_view text);
// integer: leading white space, an optional sign, decimal digits; the first
// other character ends it; no digits gives 0. Clamped to 32 bits.
std::int32_t ParseInteger(std::string_view text);
// hexadecimal as scanned by "%x": white space, optional sign, optional 0x.
// False (value 0) when no digit follows.
bool ParseHex(std::string_view text, std::uint32_t& value);

// The longest service name that can be installed. The service manager takes
// 256 characters, but the name is also the last key of the event source, and
// a registry key name holds 255 characters counted from the root key on:
// "HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\EventLog\Application\"
// leaves 181 (Wine already refuses that key from about 206 on).
constexpr std::size_t kEventSourceKeyRootLength = 74;
constexpr std::size_t kMaxServiceNameLength = 255 - kEventSourceKeyRootLength;

// Why name can't be installed as a service ('\' or '/' in it, or longer than
// kMaxServiceNameLength characters); empty when it can. length is its length
// in characters, which the caller counts in its own encoding.
std::string ServiceNameProblem(std::string_view name, std::size_t length);

// The key shared by the launcher and corvid-pack. It only obscures the main
// class name; it is not a secret.
constexpr std::size_t kScrambleKeySize = 17;
extern const std::uint8_t kScrambleKey[kScrambleKeySize];

// Upper-case hexadecimal of the bytes of plain, each XORed with the key.
std::string ScrambleText(std::string_view plain);

// The reverse of ScrambleText: at most kMaxDescrambledBytes decoded bytes,
// up to the first NUL among them; "" for null text.
constexpr std::size_t kMaxDescrambledBytes = 255;
std::string DescrambleText(const char* text);

}  // namespace corvid
