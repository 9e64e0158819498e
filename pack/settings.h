// The settings a user gives corvid-pack: Field=Value pairs from a UTF-8
// INI-style file and from --set, each checked against its slot's kind and
// turned into the text stored in the launcher.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "formats/slots.h"

namespace corvid::pack {

struct PropertyDef;

// A key names a slot or, for the version information and the manifest, a
// property (pack/windows_properties.h); exactly one of the two is set.
struct Setting {
  const SlotDef* slot = nullptr;
  const PropertyDef* property = nullptr;
  std::string value;   // as the user gave it (UTF-8)
  std::string origin;  // "--set" or "FILE:LINE", for messages
};

// Finds the slot of a key; on failure error names the key (and the nearest
// field, if one is near enough to be a slip).
const SlotDef* FindSlotForKey(std::string_view key, std::string& error);

// The candidate a mistyped word most likely meant: the nearest by edit
// distance (letters compared without case; a swap of two neighbours is one
// edit), when it is near enough; nullptr when none is. Of equal ones, the
// first.
const char* NearestName(std::string_view word, const std::vector<const char*>& candidates);

// Parses one "Field=Value" argument of --set; key and value are trimmed of
// blanks, as in a configuration file.
bool ParseSetArgument(std::string_view argument, Setting& setting, std::string& error);

// Parses a configuration file: "Field=Value" lines; blank lines, lines
// starting with ';' or '#' and [section] lines are skipped; key and value are
// trimmed, and a value wrapped in double quotes loses them (to keep outer
// blanks). A key given twice is an error.
bool ParseConfigText(std::string_view text, std::string_view fileName, std::vector<Setting>& settings,
                     std::string& error);

// Checks a property's value: valid UTF-8 without NUL or line breaks, then
// its own rules.
bool ValidatePropertyValue(const PropertyDef& property, std::string_view value, std::string& error);

// Checks value against the kind of slot:
//   flag      exactly "0" or "1"
//   integer   optional '-' or '+' and decimal digits, within 32 bits signed
//   hex       (the Java version bounds) a Java version (17, 21, 1.8,
//             17.0.2), or the stored form: 0x and 1 to 8 hexadecimal digits,
//             or a bare one of 4 to 8 digits that names a major version; a
//             bare value that is neither is refused as ambiguous
//   message   "%%" and at most one "%s"; no other '%' conversion
//   scrambled (MainClass) a dotted class name: not empty, no '/' '\' or
//             blanks, at most 255 bytes (what the launcher can descramble)
//   text      anything; ServiceName holds no '\' or '/' and at most
//             kMaxServiceNameLength characters (what can be installed)
// Every value must be valid UTF-8 (the error says what is wrong at which
// byte of the value) without NUL or line breaks.
bool ValidateValue(const SlotDef& slot, std::string_view value, std::string& error);

// The text stored in the slot: MainClass is scrambled, a Java version is
// stored in its hexadecimal form (0x00150000 for 21), everything else as given.
std::string ToStoredText(const SlotDef& slot, std::string_view value);

// A note for a Java version whose later numbers the stored form can't hold
// (17.0.2 is compared as 17.0); empty when nothing is dropped.
std::string StoredVersionNote(const SlotDef& slot, std::string_view value);

// The value shown to a user for a stored text: MainClass descrambled.
std::string ToShownText(const SlotDef& slot, std::string_view stored);

}  // namespace corvid::pack
