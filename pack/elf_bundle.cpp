#include "pack/elf_bundle.h"

#include <cstring>

#include "formats/bundle_format.h"

namespace corvid::pack::elf {

namespace {

std::uint64_t ReadUnsigned(const std::vector<std::uint8_t>& f, std::size_t at, int bytes, bool bigEndian) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    const std::uint64_t b = f[at + (bigEndian ? i : bytes - 1 - i)];
    v = v << 8 | b;
  }
  return v;
}

// The ELF header, the program header table and the section header table
// must lie inside the image: a truncated file loses its section headers.
bool CheckElfImage(const std::vector<std::uint8_t>& file, std::size_t imageSize, std::string& error) {
  if (imageSize < 16) {
    error = "the ELF file is truncated inside its header";
    return false;
  }
  const int fileClass = file[4];
  const int encoding = file[5];
  if ((fileClass != 1 && fileClass != 2) || (encoding != 1 && encoding != 2)) {
    error = "the ELF header has an unknown class or byte order";
    return false;
  }
  const bool wide = fileClass == 2;
  const bool big = encoding == 2;
  const std::size_t headerSize = wide ? 64 : 52;
  if (imageSize < headerSize) {
    error = "the ELF file is truncated inside its header";
    return false;
  }
  const int word = wide ? 8 : 4;
  const std::size_t phoffAt = 24 + word;  // after e_ident, e_type, e_machine, e_version, e_entry
  const std::size_t shoffAt = 24 + 2 * word;
  const std::size_t tail = 24 + 3 * word + 4 + 2;  // after e_flags and e_ehsize
  const std::uint64_t phoff = ReadUnsigned(file, phoffAt, word, big);
  const std::uint64_t shoff = ReadUnsigned(file, shoffAt, word, big);
  const std::uint64_t phentsize = ReadUnsigned(file, tail, 2, big);
  const std::uint64_t phnum = ReadUnsigned(file, tail + 2, 2, big);
  const std::uint64_t shentsize = ReadUnsigned(file, tail + 4, 2, big);
  const std::uint64_t shnum = ReadUnsigned(file, tail + 6, 2, big);
  if (phnum != 0 && (phoff > imageSize || phentsize * phnum > imageSize - phoff)) {
    error = "the ELF program headers run past the end of the file (the file is truncated)";
    return false;
  }
  if (shnum != 0 && (shoff > imageSize || shentsize * shnum > imageSize - shoff)) {
    error = "the ELF section headers run past the end of the file (the file is truncated)";
    return false;
  }
  return true;
}

}  // namespace

bool IsElf(const std::vector<std::uint8_t>& file) {
  return file.size() >= 4 && std::memcmp(file.data(), "\x7F" "ELF", 4) == 0;
}

bool ReadLauncher(const std::vector<std::uint8_t>& file, Launcher& launcher, std::string& error) {
  launcher = Launcher();
  bundle::View view;
  std::string bundleError;
  switch (bundle::FindBundle(file.data(), file.size(), view, bundleError)) {
    case bundle::FindResult::Damaged:
      error = "damaged configuration bundle: " + bundleError;
      return false;
    case bundle::FindResult::Missing:
      launcher.imageSize = file.size();
      break;
    case bundle::FindResult::Found:
      launcher.hasBundle = true;
      launcher.imageSize = view.imageSize;
      for (const bundle::Entry& e : view.strings) {
        launcher.strings[e.id] = std::string(reinterpret_cast<const char*>(e.data), e.size);
      }
      for (const bundle::Entry& e : view.blocks) {
        launcher.blocks[e.id] = std::vector<std::uint8_t>(e.data, e.data + e.size);
      }
      break;
  }
  return CheckElfImage(file, launcher.imageSize, error);
}

std::vector<std::uint8_t> WriteLauncher(const std::vector<std::uint8_t>& file, const Launcher& launcher) {
  std::vector<std::pair<std::uint32_t, std::string>> strings(launcher.strings.begin(), launcher.strings.end());
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> blocks(launcher.blocks.begin(),
                                                                        launcher.blocks.end());
  std::vector<std::uint8_t> out(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(launcher.imageSize));
  const std::vector<std::uint8_t> bundle = bundle::BuildBundle(launcher.imageSize, strings, blocks);
  out.insert(out.end(), bundle.begin(), bundle.end());
  return out;
}

}  // namespace corvid::pack::elf
