#include "formats/version_info.h"

#include "formats/bytes.h"
#include "formats/utf8.h"

namespace corvid {

namespace {

constexpr std::size_t kHeaderBytes = 6;  // wLength, wValueLength, wType

std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t(3); }

// One node within [data, data + size): its key, its value and its children,
// each within the node's own length.
struct Node {
  std::u16string key;
  const std::uint8_t* value = nullptr;
  std::size_t valueBytes = 0;
  const std::uint8_t* children = nullptr;
  std::size_t childrenBytes = 0;
  std::size_t length = 0;  // the whole node, without the padding after it
};

bool ReadNode(const std::uint8_t* data, std::size_t size, Node& node) {
  if (size < kHeaderBytes) return false;
  node.length = bytes::ReadU16(data);
  const std::size_t valueLength = bytes::ReadU16(data + 2);
  const bool text = bytes::ReadU16(data + 4) == 1;
  if (node.length < kHeaderBytes || node.length > size) return false;
  std::size_t at = kHeaderBytes;
  node.key.clear();
  for (;;) {
    if (at + 2 > node.length) return false;
    const char16_t unit = bytes::ReadU16(data + at);
    at += 2;
    if (unit == 0) break;
    node.key.push_back(unit);
  }
  at = Align4(at);
  // A text value's length counts UTF-16 units, a binary one's bytes.
  node.valueBytes = text ? valueLength * 2 : valueLength;
  if (at > node.length || node.valueBytes > node.length - at) return false;
  node.value = data + at;
  at = Align4(at + node.valueBytes);
  node.children = data + (at < node.length ? at : node.length);
  node.childrenBytes = at < node.length ? node.length - at : 0;
  return true;
}

// The child of parent whose key is key; false when none is.
bool FindChild(const Node& parent, std::u16string_view key, Node& found) {
  std::size_t at = 0;
  while (at + kHeaderBytes <= parent.childrenBytes) {
    Node child;
    if (!ReadNode(parent.children + at, parent.childrenBytes - at, child)) return false;
    if (key.empty() || child.key == key) {
      found = child;
      return true;
    }
    at += Align4(child.length);
  }
  return false;
}

}  // namespace

std::string FindVersionString(const std::uint8_t* data, std::size_t size, std::string_view key) {
  Node root, info, table, entry;
  std::u16string wideKey(key.begin(), key.end());
  if (!ReadNode(data, size, root) || root.key != u"VS_VERSION_INFO" || !FindChild(root, u"StringFileInfo", info) ||
      !FindChild(info, u"", table) || !FindChild(table, wideKey, entry)) {
    return std::string();
  }
  std::string text;
  for (std::size_t i = 0; i + 1 < entry.valueBytes; i += 2) {
    const char16_t unit = bytes::ReadU16(entry.value + i);
    if (unit == 0) break;
    char32_t code = unit;
    // A surrogate pair is one character; a lone surrogate none.
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < entry.valueBytes) {
      const char16_t low = bytes::ReadU16(entry.value + i + 2);
      if (low < 0xDC00 || low > 0xDFFF) continue;
      code = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    } else if (unit >= 0xD800 && unit <= 0xDFFF) {
      continue;
    }
    AppendUtf8(text, code);
  }
  return text;
}

}  // namespace corvid
