#include "pack/external_tool.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "pack/host_files.h"
#include "pack/scratch_folder.h"

namespace corvid::pack {

namespace {

std::string NotFound(const std::string& program, const std::string& missing) {
  return program + " was not found" + (program.find_first_of("/\\") == std::string::npos ? " on PATH" : "") +
         (missing.empty() ? "" : "; " + missing);
}

#ifdef _WIN32

// Quotes one argument so that the child's CommandLineToArgvW gives it back.
void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!line.empty()) line += L' ';
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

#endif

}  // namespace

#ifdef _WIN32

bool RunExternalTool(const std::vector<std::string>& command, const std::string& outputPath, const std::string& missing,
                     int& status, std::string& error) {
  std::wstring line;
  std::string program = command.at(0);
  if (BaseName(program).find('.') == std::string::npos) program += ".exe";
  AppendQuoted(line, Wide(program));
  for (std::size_t i = 1; i < command.size(); ++i) AppendQuoted(line, Wide(command[i]));
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE output = ::CreateFileW(Wide(outputPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (output == INVALID_HANDLE_VALUE || input == INVALID_HANDLE_VALUE) {
    if (output != INVALID_HANDLE_VALUE) ::CloseHandle(output);
    if (input != INVALID_HANDLE_VALUE) ::CloseHandle(input);
    error = "cannot create " + outputPath;
    return false;
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = input;
  startup.hStdOutput = output;
  startup.hStdError = output;
  PROCESS_INFORMATION process{};
  BOOL started = FALSE;
  DWORD cause = 0;
  {
    // An interruption ends the tool first, then takes corvid-pack's files.
    const InterruptionsHeld held;
    started = ::CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr, nullptr,
                               &startup, &process);
    cause = ::GetLastError();
    if (started) SetInterruptibleChild(process.hProcess);
  }
  ::CloseHandle(output);
  ::CloseHandle(input);
  if (!started) {
    error = cause == ERROR_FILE_NOT_FOUND || cause == ERROR_PATH_NOT_FOUND
                ? NotFound(command[0], missing)
                : "cannot start " + command[0] + " (error " + std::to_string(cause) + ")";
    return false;
  }
  ::WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 1;
  ::GetExitCodeProcess(process.hProcess, &code);
  SetInterruptibleChild(nullptr);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  status = static_cast<int>(code);
  return true;
}

#else

bool RunExternalTool(const std::vector<std::string>& command, const std::string& outputPath, const std::string& missing,
                     int& status, std::string& error) {
  std::vector<std::string> all = command;
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The child starts with none of the signals held back here.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int started = 0;
  {
    // An interruption ends the tool first, then takes corvid-pack's files.
    const InterruptionsHeld held;
    started = posix_spawnp(&pid, all[0].c_str(), &actions, &attributes, argv.data(), environ);
    if (started == 0) SetInterruptibleChild(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (started != 0) {
    error = started == ENOENT ? NotFound(command[0], missing)
                              : "cannot start " + command[0] + ": " + std::generic_category().message(started);
    return false;
  }
  // Waited for without reaping first: until the child is forgotten as the
  // one an interruption ends, its pid must not go to another process.
  siginfo_t ended{};
  while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) {
      SetInterruptibleChild(0);
      error = "lost " + command[0] + ": " + std::generic_category().message(errno);
      return false;
    }
  }
  SetInterruptibleChild(0);
  int waited = 0;
  while (waitpid(pid, &waited, 0) < 0) {
    if (errno != EINTR) {
      error = "lost " + command[0] + ": " + std::generic_category().message(errno);
      return false;
    }
  }
  status = WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + (WIFSIGNALED(waited) ? WTERMSIG(waited) : 0);
  return true;
}

#endif

bool RunExternalToolCapturing(const std::vector<std::string>& command, const std::string& scratchFolder,
                              const std::string& missing, int& status, std::string& output, std::string& error) {
  const std::string outputPath = scratchFolder + "/" + BaseName(command.at(0)) + "-output.txt";
  const bool ran = RunExternalTool(command, outputPath, missing, status, error);
  std::vector<std::uint8_t> bytes;
  std::string unread;
  ReadWholeFile(outputPath, bytes, unread);
  std::remove(outputPath.c_str());
  output.assign(bytes.begin(), bytes.end());
  return ran;
}

std::string ToolFailure(const std::vector<std::string>& command, int status, const std::string& output) {
  constexpr std::size_t kShown = 2000;
  std::string text = output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.size() > kShown) text = "..." + text.substr(text.size() - kShown);
  return BaseName(command.at(0)) + " failed (exit code " + std::to_string(status) + ")" +
         (text.empty() ? std::string() : ":\n" + text);
}

}  // namespace corvid::pack
