// corvid-pack: writes an application's configuration into a built launcher.
#include <iostream>
#include <string>
#include <vector>

#include "pack/pack_tool.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "pack/text_codec.h"

// The arguments arrive as UTF-16 and go on as UTF-8, as on Linux; the output
// is written as bytes (no CR added), so both hosts print the same.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::wstring wide(argv[i]);
    args.push_back(corvid::pack::Utf16ToUtf8(std::u16string(wide.begin(), wide.end())));
  }
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  return corvid::pack::RunPackTool(args, std::cout, std::cerr);
}
#else
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return corvid::pack::RunPackTool(args, std::cout, std::cerr);
}
#endif
