#include "os/arguments.h"

#include <windows.h>

#include "os/win32/wide_text.h"

namespace os {

namespace {

using SplitCommandLine = LPWSTR*(WINAPI*)(LPCWSTR, int*);

std::vector<std::string> FromArgv(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 0; i < argc && argv != nullptr && argv[i] != nullptr; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

}  // namespace

std::vector<std::string> ReadCommandArguments(int argc, char** argv) {
  // Kept loaded until the process ends, as the folder lookup keeps it.
  HMODULE shell = ::LoadLibraryW(L"SHELL32.DLL");
  const auto split = shell == nullptr ? nullptr
                                      : reinterpret_cast<SplitCommandLine>(reinterpret_cast<void*>(
                                            ::GetProcAddress(shell, "CommandLineToArgvW")));
  if (split == nullptr) return FromArgv(argc, argv);
  int count = 0;
  LPWSTR* wide = split(::GetCommandLineW(), &count);
  if (wide == nullptr) return FromArgv(argc, argv);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(Narrow(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

}  // namespace os
