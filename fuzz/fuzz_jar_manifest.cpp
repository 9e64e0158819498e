// corvid-pack's jar reader over any file: it stays inside the bytes, keeps a
// manifest within its bound, and the attribute lookup takes any text.
#include <string>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "pack/jar_manifest.h"

using corvid::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> jar(data, data + size);
  std::string manifest, error;
  bool found = false;
  if (!corvid::pack::ReadJarManifest(jar, manifest, found, error)) {
    Check(!error.empty(), "a refused jar carries no reason");
    return 0;
  }
  Check(found || manifest.empty(), "a manifest read from a jar without one");
  Check(manifest.size() <= 16u * 1024 * 1024, "a manifest over its bound");
  const std::string value = corvid::pack::MainAttribute(manifest, "Main-Class");
  Check(value.find_first_of("\r\n") == std::string::npos, "an attribute value holds a line break");
  // The raw bytes as a manifest too: the lookup must take any text.
  corvid::pack::MainAttribute(std::string(reinterpret_cast<const char*>(data), size), "Main-Class");
  return 0;
}
