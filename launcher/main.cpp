#include <string>
#include <vector>

#include "launcher/startup.h"
#include "os/arguments.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments = os::ReadCommandArguments(argc, argv);
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(&argument[0]);
  pointers.push_back(nullptr);
  return corvid::LauncherMain(static_cast<int>(arguments.size()), pointers.data());
}
