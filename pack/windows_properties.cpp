#include "pack/windows_properties.h"

#include <cctype>

#include "formats/bytes.h"
#include "pack/text_codec.h"

namespace corvid::pack {

namespace {

constexpr std::uint32_t kTypeVersion = 16;
constexpr std::uint32_t kTypeManifest = 24;
constexpr std::uint32_t kVersionName = 1;
constexpr std::uint32_t kManifestName = 1;
constexpr std::size_t kFixedInfoSize = 52;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::size_t kFileVersionOffset = 8;
constexpr std::size_t kProductVersionOffset = 16;
constexpr std::uint16_t kTextNode = 1;
// The whole resource must fit the 16-bit length of its root node.
constexpr std::size_t kMaxVersionText = 4096;

const char* const kExecutionLevels[] = {"asInvoker", "highestAvailable", "requireAdministrator"};

struct ManifestFlag {
  const char* key;
  const char* element;
  const char* ns;
};
const ManifestFlag kManifestFlags[] = {
    {"DpiAware", "dpiAware", "http://schemas.microsoft.com/SMI/2005/WindowsSettings"},
    {"LongPathAware", "longPathAware", "http://schemas.microsoft.com/SMI/2016/WindowsSettings"},
};

std::uint16_t Word(const std::uint8_t* p) { return bytes::ReadU16(p); }

std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

// One node of the version resource: length, value length, type, key, then
// the value and the children, each starting on a 32-bit boundary.
struct VersionNode {
  std::u16string key;
  std::uint16_t type = 0;
  std::vector<std::uint8_t> value;
  std::vector<std::vector<std::uint8_t>> children;  // each child's bytes
};

bool ParseNode(const std::uint8_t* data, std::size_t size, VersionNode& node, std::size_t& length,
               std::string& error) {
  if (size < 6) {
    error = "a version node is cut short";
    return false;
  }
  length = Word(data);
  const std::size_t valueLength = Word(data + 2);
  node.type = Word(data + 4);
  if (length < 6 || length > size) {
    error = "a version node's length " + std::to_string(length) + " does not fit its place";
    return false;
  }
  std::size_t at = 6;
  node.key.clear();
  for (;;) {
    if (at + 2 > length) {
      error = "a version node's key has no end";
      return false;
    }
    const char16_t c = Word(data + at);
    at += 2;
    if (c == 0) break;
    node.key += c;
  }
  at = Align4(at);
  // Text values count UTF-16 units; writers differ on whether the count
  // holds the final NUL, and some count bytes: the node's length bounds it.
  std::size_t valueBytes = node.type == kTextNode ? valueLength * 2 : valueLength;
  if (at > length) at = length;
  if (valueBytes > length - at) valueBytes = length - at;
  node.value.assign(data + at, data + at + valueBytes);
  at = Align4(at + valueBytes);
  node.children.clear();
  while (at + 6 <= length) {
    const std::size_t childLength = Word(data + at);
    if (childLength < 6 || childLength > length - at) {
      error = "a version node's child has a length that does not fit";
      return false;
    }
    node.children.emplace_back(data + at, data + at + childLength);
    at = Align4(at + childLength);
  }
  return true;
}

void PadTo4(std::vector<std::uint8_t>& out, std::size_t start) {
  while ((out.size() - start) % 4 != 0) out.push_back(0);
}

// valueLength is the header's count: UTF-16 units for text, else bytes.
std::vector<std::uint8_t> BuildNode(const std::u16string& key, std::uint16_t type, const std::vector<std::uint8_t>& value,
                                    std::uint16_t valueLength, const std::vector<std::vector<std::uint8_t>>& children) {
  std::vector<std::uint8_t> out(6, 0);
  for (const char16_t c : key) {
    out.push_back(static_cast<std::uint8_t>(c));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  out.push_back(0);
  out.push_back(0);
  PadTo4(out, 0);
  out.insert(out.end(), value.begin(), value.end());
  for (const auto& child : children) {
    PadTo4(out, 0);
    out.insert(out.end(), child.begin(), child.end());
  }
  out[0] = static_cast<std::uint8_t>(out.size());
  out[1] = static_cast<std::uint8_t>(out.size() >> 8);
  out[2] = static_cast<std::uint8_t>(valueLength);
  out[3] = static_cast<std::uint8_t>(valueLength >> 8);
  out[4] = static_cast<std::uint8_t>(type);
  out[5] = 0;
  return out;
}

std::u16string Widen(std::string_view utf8) {
  std::u16string out;
  std::size_t bad = 0;
  Utf8ToUtf16(utf8, out, bad);
  return out;
}

std::u16string TextOfValue(const std::vector<std::uint8_t>& value) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < value.size(); i += 2) {
    const char16_t c = Word(value.data() + i);
    if (c == 0) break;
    text += c;
  }
  return text;
}

std::vector<std::uint8_t> TextNode(const std::u16string& key, const std::u16string& text) {
  std::vector<std::uint8_t> value;
  for (const char16_t c : text) {
    value.push_back(static_cast<std::uint8_t>(c));
    value.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  value.push_back(0);
  value.push_back(0);
  return BuildNode(key, kTextNode, value, static_cast<std::uint16_t>(text.size() + 1), {});
}

// "1.2.3" as the two 32-bit halves of the fixed info (missing parts 0).
bool ParseDottedVersion(std::string_view text, std::uint32_t& high, std::uint32_t& low) {
  std::uint32_t parts[4] = {0, 0, 0, 0};
  std::size_t count = 0;
  std::size_t at = 0;
  for (;;) {
    if (count == 4) return false;
    std::size_t end = at;
    std::uint32_t number = 0;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) {
      number = number * 10 + static_cast<std::uint32_t>(text[end] - '0');
      if (number > 0xFFFF) return false;
      ++end;
    }
    if (end == at) return false;
    parts[count++] = number;
    if (end == text.size()) break;
    if (text[end] != '.') return false;
    at = end + 1;
  }
  high = parts[0] << 16 | parts[1];
  low = parts[2] << 16 | parts[3];
  return true;
}

void PutUint32(std::vector<std::uint8_t>& data, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) data[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

pe::Resource* FindResource(std::vector<pe::Resource>& resources, std::uint32_t type, std::uint32_t name) {
  pe::Resource* best = nullptr;
  for (pe::Resource& r : resources) {
    if (!r.type.IsId(type) || !r.name.IsId(name)) continue;
    if (r.language == pe::kLanguageEnglishUs) return &r;
    if (best == nullptr || r.language < best->language) best = &r;
  }
  return best;
}

const pe::Resource* FindResource(const std::vector<pe::Resource>& resources, std::uint32_t type, std::uint32_t name) {
  return FindResource(const_cast<std::vector<pe::Resource>&>(resources), type, name);
}

bool IsVersionKey(const std::string& key) {
  const PropertyDef* def = FindProperty(key);
  return def != nullptr && (def->kind == PropertyKind::VersionText || def->kind == PropertyKind::VersionNumber);
}

// ---------------------------------------------------------------- manifest text

// The start of element name's start tag at or after from ("<name" followed
// by a blank, '>' or '/').
std::size_t FindStartTag(const std::string& xml, const std::string& name, std::size_t from = 0) {
  const std::string open = "<" + name;
  for (std::size_t at = xml.find(open, from); at != std::string::npos; at = xml.find(open, at + 1)) {
    const std::size_t next = at + open.size();
    if (next < xml.size() && (std::isspace(static_cast<unsigned char>(xml[next])) || xml[next] == '>' || xml[next] == '/'))
      return at;
  }
  return std::string::npos;
}

// The value of attribute name inside the start tag at tag: [begin, end) of
// the text between its quotes.
bool FindAttribute(const std::string& xml, std::size_t tag, const std::string& name, std::size_t& begin,
                   std::size_t& end) {
  const std::size_t close = xml.find('>', tag);
  if (close == std::string::npos) return false;
  for (std::size_t at = xml.find(name, tag); at != std::string::npos && at < close; at = xml.find(name, at + 1)) {
    if (!std::isspace(static_cast<unsigned char>(xml[at - 1]))) continue;
    std::size_t p = at + name.size();
    while (p < close && std::isspace(static_cast<unsigned char>(xml[p]))) ++p;
    if (p >= close || xml[p] != '=') continue;
    ++p;
    while (p < close && std::isspace(static_cast<unsigned char>(xml[p]))) ++p;
    if (p >= close || (xml[p] != '"' && xml[p] != '\'')) return false;
    const std::size_t quoteEnd = xml.find(xml[p], p + 1);
    if (quoteEnd == std::string::npos || quoteEnd > close) return false;
    begin = p + 1;
    end = quoteEnd;
    return true;
  }
  return false;
}

// [begin, end) of the text of the element whose start tag is at tag; for
// an empty element (<x/>) begin == end marks the place of the "/>".
bool ElementText(const std::string& xml, std::size_t tag, const std::string& name, std::size_t& begin, std::size_t& end,
                 bool& selfClosing) {
  const std::size_t close = xml.find('>', tag);
  if (close == std::string::npos) return false;
  selfClosing = close > tag && xml[close - 1] == '/';
  if (selfClosing) {
    begin = end = close - 1;
    return true;
  }
  const std::size_t endTag = xml.find("</" + name, close);
  if (endTag == std::string::npos) return false;
  begin = close + 1;
  end = endTag;
  return true;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string TrimBlanks(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

bool ReadManifestFlag(const std::string& xml, const ManifestFlag& flag) {
  const std::size_t tag = FindStartTag(xml, flag.element);
  std::size_t begin = 0, end = 0;
  bool selfClosing = false;
  if (tag == std::string::npos || !ElementText(xml, tag, flag.element, begin, end, selfClosing)) return false;
  const std::string text = Lower(TrimBlanks(xml.substr(begin, end - begin)));
  return text == "true" || text.compare(0, 5, "true/") == 0 || text == "per monitor";
}

// The indent of the line holding position at.
std::string IndentAt(const std::string& xml, std::size_t at) {
  const std::size_t lineStart = xml.rfind('\n', at);
  const std::size_t from = lineStart == std::string::npos ? 0 : lineStart + 1;
  std::size_t to = from;
  while (to < at && (xml[to] == ' ' || xml[to] == '\t')) ++to;
  return xml.substr(from, to - from);
}

bool SetManifestFlag(std::string& xml, const ManifestFlag& flag, bool on, std::string& error) {
  const std::string text = on ? "true" : "false";
  const std::size_t tag = FindStartTag(xml, flag.element);
  if (tag != std::string::npos) {
    std::size_t begin = 0, end = 0;
    bool selfClosing = false;
    if (!ElementText(xml, tag, flag.element, begin, end, selfClosing)) {
      error = std::string("the manifest's <") + flag.element + "> element has no end";
      return false;
    }
    if (selfClosing) {
      xml.replace(begin, 2, ">" + text + "</" + flag.element + ">");
    } else {
      xml.replace(begin, end - begin, text);
    }
    return true;
  }
  // Absent means false to Windows: nothing to write for 0.
  if (!on) return true;
  const std::string element = std::string("<") + flag.element + " xmlns=\"" + flag.ns + "\">true</" + flag.element + ">";
  const std::size_t settingsEnd = xml.find("</windowsSettings>");
  if (settingsEnd != std::string::npos) {
    const std::string indent = IndentAt(xml, settingsEnd);
    std::size_t lineStart = settingsEnd;
    while (lineStart > 0 && (xml[lineStart - 1] == ' ' || xml[lineStart - 1] == '\t')) --lineStart;
    xml.insert(lineStart, indent + "  " + element + "\n");
    return true;
  }
  const std::size_t assemblyEnd = xml.rfind("</assembly>");
  if (assemblyEnd == std::string::npos) {
    error = "the manifest has no </assembly> end";
    return false;
  }
  std::size_t lineStart = assemblyEnd;
  while (lineStart > 0 && (xml[lineStart - 1] == ' ' || xml[lineStart - 1] == '\t')) --lineStart;
  xml.insert(lineStart, "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n"
                        "    <windowsSettings>\n"
                        "      " + element + "\n"
                        "    </windowsSettings>\n"
                        "  </application>\n");
  return true;
}

bool ApplyVersion(std::vector<pe::Resource>& resources, const std::map<std::string, std::string>& values,
                  std::string& error) {
  pe::Resource* resource = FindResource(resources, kTypeVersion, kVersionName);
  if (resource == nullptr) {
    error = "the launcher has no version information (RT_VERSION 1) to change";
    return false;
  }
  VersionInfo info;
  if (!ParseVersionInfo(resource->data, info, error)) return false;
  for (std::size_t i = 0; i < kPropertyCount; ++i) {
    const PropertyDef& def = kProperties[i];
    const auto given = values.find(def.key);
    if (given == values.end() || !IsVersionKey(def.key)) continue;
    const std::u16string key = Widen(def.key);
    const std::u16string text = Widen(given->second);
    bool found = false;
    for (auto& entry : info.strings) {
      if (entry.first == key) {
        entry.second = text;
        found = true;
      }
    }
    if (!found) info.strings.emplace_back(key, text);
    if (def.kind == PropertyKind::VersionNumber) {
      std::uint32_t high = 0, low = 0;
      ParseDottedVersion(given->second, high, low);
      const std::size_t offset = std::string_view(def.key) == "FileVersion" ? kFileVersionOffset : kProductVersionOffset;
      PutUint32(info.fixed, offset, high);
      PutUint32(info.fixed, offset + 4, low);
    }
  }
  std::vector<std::uint8_t> built = BuildVersionInfo(info);
  if (built.size() > 0xFFFF) {
    error = "the version information would be longer than the 65535 bytes it can have";
    return false;
  }
  resource->data = std::move(built);
  return true;
}

bool ApplyManifest(std::vector<pe::Resource>& resources, const std::map<std::string, std::string>& values,
                   std::string& error) {
  pe::Resource* resource = FindResource(resources, kTypeManifest, kManifestName);
  if (resource == nullptr) {
    error = "the launcher has no manifest (RT_MANIFEST 1) to change";
    return false;
  }
  std::string xml(resource->data.begin(), resource->data.end());
  if (!EditManifest(xml, values, error)) return false;
  resource->data.assign(xml.begin(), xml.end());
  return true;
}

}  // namespace

const PropertyDef kProperties[] = {
    {"FileVersion", PropertyKind::VersionNumber},   {"ProductVersion", PropertyKind::VersionNumber},
    {"ProductName", PropertyKind::VersionText},     {"CompanyName", PropertyKind::VersionText},
    {"FileDescription", PropertyKind::VersionText}, {"LegalCopyright", PropertyKind::VersionText},
    {"OriginalFilename", PropertyKind::VersionText}, {"InternalName", PropertyKind::VersionText},
    {"ExecutionLevel", PropertyKind::ExecutionLevel}, {"DpiAware", PropertyKind::ManifestFlag},
    {"LongPathAware", PropertyKind::ManifestFlag},
};
const std::size_t kPropertyCount = sizeof(kProperties) / sizeof(kProperties[0]);

const PropertyDef* FindProperty(std::string_view key) {
  for (std::size_t i = 0; i < kPropertyCount; ++i) {
    if (key == kProperties[i].key) return &kProperties[i];
  }
  return nullptr;
}

bool ValidateProperty(const PropertyDef& def, std::string_view value, std::string& error) {
  std::string problem;
  switch (def.kind) {
    case PropertyKind::VersionText:
      // Counted as the resource stores it: a character beyond U+FFFF takes two units.
      if (const std::size_t units = Widen(value).size(); units > kMaxVersionText) {
        problem = "is " + std::to_string(units) + " UTF-16 units long, more than the " +
                  std::to_string(kMaxVersionText) +
                  " a version string may have here (a character beyond U+FFFF takes two)";
      }
      break;
    case PropertyKind::VersionNumber: {
      std::uint32_t high = 0, low = 0;
      if (!ParseDottedVersion(value, high, low))
        problem = "is not a version of one to four dotted numbers from 0 to 65535 (1.2.3.4)";
      break;
    }
    case PropertyKind::ExecutionLevel: {
      bool known = false;
      for (const char* level : kExecutionLevels) known = known || value == level;
      if (!known) problem = "is not an execution level (asInvoker, highestAvailable or requireAdministrator)";
      break;
    }
    case PropertyKind::ManifestFlag:
      if (value != "0" && value != "1") problem = "is not a flag (0 or 1)";
      break;
  }
  if (problem.empty()) return true;
  constexpr std::size_t kShown = 60;
  const std::string shown = value.size() <= kShown ? std::string(value) : std::string(value.substr(0, kShown)) + "...";
  error = std::string(def.key) + " value '" + shown + "' " + problem;
  return false;
}

bool ParseVersionInfo(const std::vector<std::uint8_t>& data, VersionInfo& info, std::string& error) {
  info = VersionInfo();
  VersionNode root;
  std::size_t length = 0;
  if (!ParseNode(data.data(), data.size(), root, length, error)) {
    error = "damaged version information: " + error;
    return false;
  }
  if (root.key != u"VS_VERSION_INFO" || root.value.size() < kFixedInfoSize ||
      bytes::ReadU32(root.value.data()) != kFixedInfoSignature) {
    error = "damaged version information: no VS_VERSION_INFO with its fixed part";
    return false;
  }
  info.fixed.assign(root.value.begin(), root.value.begin() + kFixedInfoSize);
  bool haveTable = false;
  for (const auto& childBytes : root.children) {
    VersionNode child;
    if (!ParseNode(childBytes.data(), childBytes.size(), child, length, error)) {
      error = "damaged version information: " + error;
      return false;
    }
    if (child.key != u"StringFileInfo" || haveTable) {
      info.otherNodes.push_back(childBytes);
      continue;
    }
    for (const auto& tableBytes : child.children) {
      if (haveTable) {
        info.otherTables.push_back(tableBytes);
        continue;
      }
      VersionNode table;
      if (!ParseNode(tableBytes.data(), tableBytes.size(), table, length, error)) {
        error = "damaged version information: " + error;
        return false;
      }
      info.tableKey = table.key;
      for (const auto& stringBytes : table.children) {
        VersionNode entry;
        if (!ParseNode(stringBytes.data(), stringBytes.size(), entry, length, error)) {
          error = "damaged version information: " + error;
          return false;
        }
        info.strings.emplace_back(entry.key, TextOfValue(entry.value));
      }
      haveTable = true;
    }
  }
  if (!haveTable) {
    // A version resource without strings gets the US English, code page
    // 1252 table that the Translation entry of most resources names.
    info.tableKey = u"040904E4";
  }
  return true;
}

std::vector<std::uint8_t> BuildVersionInfo(const VersionInfo& info) {
  std::vector<std::vector<std::uint8_t>> strings;
  for (const auto& entry : info.strings) strings.push_back(TextNode(entry.first, entry.second));
  std::vector<std::vector<std::uint8_t>> tables = {BuildNode(info.tableKey, kTextNode, {}, 0, strings)};
  tables.insert(tables.end(), info.otherTables.begin(), info.otherTables.end());
  std::vector<std::vector<std::uint8_t>> children = {BuildNode(u"StringFileInfo", kTextNode, {}, 0, tables)};
  children.insert(children.end(), info.otherNodes.begin(), info.otherNodes.end());
  return BuildNode(u"VS_VERSION_INFO", 0, info.fixed, static_cast<std::uint16_t>(info.fixed.size()), children);
}

bool EditManifest(std::string& xml, const std::map<std::string, std::string>& values, std::string& error) {
  const auto level = values.find("ExecutionLevel");
  if (level != values.end()) {
    const std::size_t tag = FindStartTag(xml, "requestedExecutionLevel");
    std::size_t begin = 0, end = 0;
    if (tag == std::string::npos || !FindAttribute(xml, tag, "level", begin, end)) {
      error = "the launcher's manifest has no requestedExecutionLevel level to change";
      return false;
    }
    xml.replace(begin, end - begin, level->second);
  }
  for (const ManifestFlag& flag : kManifestFlags) {
    const auto given = values.find(flag.key);
    if (given != values.end() && !SetManifestFlag(xml, flag, given->second == "1", error)) return false;
  }
  return true;
}

void ReadProperties(const std::vector<pe::Resource>& resources, std::vector<std::pair<std::string, std::string>>& shown) {
  shown.clear();
  std::map<std::string, std::string> found;
  if (const pe::Resource* version = FindResource(resources, kTypeVersion, kVersionName)) {
    // A damaged version resource shows nothing and stops no packing that
    // leaves it alone; only writing into it is refused.
    VersionInfo info;
    std::string ignored;
    if (ParseVersionInfo(version->data, info, ignored)) {
      for (const auto& entry : info.strings) found[Utf16ToUtf8(entry.first)] = Utf16ToUtf8(entry.second);
    }
  }
  if (const pe::Resource* manifest = FindResource(resources, kTypeManifest, kManifestName)) {
    const std::string xml(manifest->data.begin(), manifest->data.end());
    const std::size_t tag = FindStartTag(xml, "requestedExecutionLevel");
    std::size_t begin = 0, end = 0;
    if (tag != std::string::npos && FindAttribute(xml, tag, "level", begin, end))
      found["ExecutionLevel"] = xml.substr(begin, end - begin);
    for (const ManifestFlag& flag : kManifestFlags) found[flag.key] = ReadManifestFlag(xml, flag) ? "1" : "0";
  }
  for (std::size_t i = 0; i < kPropertyCount; ++i) {
    const auto value = found.find(kProperties[i].key);
    if (value != found.end()) shown.emplace_back(value->first, value->second);
  }
}

bool ApplyProperties(std::vector<pe::Resource>& resources, const std::map<std::string, std::string>& values,
                     std::string& error) {
  bool version = false, manifest = false;
  for (const auto& entry : values) {
    if (IsVersionKey(entry.first)) {
      version = true;
    } else if (FindProperty(entry.first) != nullptr) {
      manifest = true;
    }
  }
  if (version && !ApplyVersion(resources, values, error)) return false;
  if (manifest && !ApplyManifest(resources, values, error)) return false;
  return true;
}

}  // namespace corvid::pack
