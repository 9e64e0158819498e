// launcher/: the entry point only. The start-up sequence picks the cleanup
// child, a service command or the console run (directories, configuration,
// single instance, VM and main call); every layer lies below it.
#pragma once

namespace corvid {

// Runs the launcher; the result is the process exit code.
int LauncherMain(int argc, char** argv);

}  // namespace corvid
