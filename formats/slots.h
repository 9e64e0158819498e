// formats/: the data formats the launcher shares with corvid-pack (slots,
// main-class scrambling, the packaged-file table, the Linux bundle, byte
// helpers); pure code that calls no OS function and includes nothing above.
// The catalogue of configuration slots and of the launcher's fixed texts.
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

// Event ids of the launcher's message table.
constexpr std::uint32_t kEventIdInfo = 0x40000001;
constexpr std::uint32_t kEventIdError = 0xC0000002;

// Internal-error codes: the whole format of a failure that has no message
// slot. They are texts; the digit counts differ on purpose.
namespace rc {
constexpr const char* kListDirectoryStart = "Internal error RC000001";
constexpr const char* kListDirectoryNext = "Internal error RC000002";
constexpr const char* kServiceDispatcher = "Internal error RC000003";
constexpr const char* kServiceStopEvent = "Internal error RC000004";
constexpr const char* kServiceWorkerThread = "Internal error RC000005";
constexpr const char* kExtractedFileSize = "Internal error RC000006";
// A packaged-file entry that does not fit its table or names no plain file;
// the argument is the entry's index and what is wrong with it.
constexpr const char* kDamagedPackagedEntry = "Internal error RC000007 in packaged file entry %s";
// The executable's own configuration can't be read, or it carries none; the
// argument is the executable. Fixed, as no message slot can be read then.
constexpr const char* kConfigurationUnreadable = "Internal error RC000008 reading the configuration of %s";
// The configured service name can't be installed; the argument is the name
// and what is wrong with it.
constexpr const char* kInvalidServiceName = "Internal error RC000009 in service name %s";
constexpr const char* kCaptureReaderThread = "Internal error RC000015";
// The cleanup child can't be started; the argument is the executable.
constexpr const char* kCleanupChildStart = "Internal error RC000016 starting the cleanup child of %s";
// A rotating log file can't take its next name (a reader holds it, on
// Windows): writing goes on in the current file and the rotation is tried
// again later. The argument is the file.
constexpr const char* kLogRotation = "Internal error RC000017 rotating the log file %s";
// The pipe of a rotating log file can't be made or reached by the Java side
// alone; the stream then goes straight to its file. The argument is the file.
constexpr const char* kLogPipe = "Internal error RC000018 making the pipe of the log file %s";
constexpr const char* kConsoleRead = "Internal error RC0000023";
constexpr const char* kConsoleBlank = "Internal error RC0000030";
constexpr const char* kConsoleAttributes = "Internal error RC0000031";
constexpr const char* kOsVersion = "Internal error RC0000040";
constexpr const char* kConsoleInfo = "Internal error RC0000042";
constexpr const char* kCapturePipeRead = "Internal error RC0000050";
// The capture pipe's client is another process (or none): the capture is
// refused. The argument names the client ("process N" or "unknown").
constexpr const char* kCapturePipeClient = "Internal error RC0000051: output capture refused, pipe client %s";
}  // namespace rc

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

// The reverse of ScrambleText, into a shared 256-byte result area that holds
// at most 255 decoded bytes; valid until the next call.
const char* DescrambleText(const char* text);

}  // namespace corvid
