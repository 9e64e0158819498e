#include "pack/signing.h"

#include <cerrno>
#include <ctime>
#include <cstring>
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

#include "pack/certificate_dates.h"
#include "pack/host_files.h"
#include "pack/pack_tool.h"
#include "pack/scratch_folder.h"

namespace corvid::pack {

const char* const kSignTool = "osslsigncode";

namespace {

// A file named on the command line must be readable before the tool runs,
// so the message names it instead of the tool's generic failure.
bool CheckReadable(const char* option, const std::string& path, std::string& error) {
  std::vector<std::uint8_t> bytes;
  std::string unread;
  if (!ReadWholeFile(path, bytes, unread)) {
    error = std::string(option) + ": " + unread;
    return false;
  }
  if (bytes.empty()) {
    error = std::string(option) + ": " + path + " is empty";
    return false;
  }
  return true;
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

// Runs the tool with its output in outputPath. It starts without a console,
// so an encrypted key without a password fails instead of prompting.
bool RunTool(const std::vector<std::string>& args, const std::string& outputPath, int& status, std::string& error) {
  std::wstring line;
  AppendQuoted(line, Wide(std::string(kSignTool) + ".exe"));
  for (const std::string& a : args) AppendQuoted(line, Wide(a));
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE output = ::CreateFileW(Wide(outputPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
                ? std::string(kSignTool) + " was not found on PATH; install it to sign"
                : "cannot start " + std::string(kSignTool) + " (error " + std::to_string(cause) + ")";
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

// Runs the tool with its output in outputPath. It starts in a session of its
// own, without a terminal, so an encrypted key without a password fails
// instead of prompting.
bool RunTool(const std::vector<std::string>& args, const std::string& outputPath, int& status, std::string& error) {
  std::vector<std::string> all{kSignTool};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // The child starts with none of the signals held back here.
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int started = 0;
  {
    const InterruptionsHeld held;
    started = posix_spawnp(&pid, kSignTool, &actions, &attributes, argv.data(), environ);
    if (started == 0) SetInterruptibleChild(pid);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (started != 0) {
    error = started == ENOENT ? std::string(kSignTool) + " was not found on PATH; install it to sign (Debian: apt-get install osslsigncode)"
                              : "cannot start " + std::string(kSignTool) + ": " + std::generic_category().message(started);
    return false;
  }
  // Waited for without reaping first: until the child is forgotten as the
  // one an interruption ends, its pid must not go to another process.
  siginfo_t ended{};
  while (waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) < 0) {
    if (errno != EINTR) {
      SetInterruptibleChild(0);
      error = "lost " + std::string(kSignTool) + ": " + std::generic_category().message(errno);
      return false;
    }
  }
  SetInterruptibleChild(0);
  int waited = 0;
  while (waitpid(pid, &waited, 0) < 0) {
    if (errno != EINTR) {
      error = "lost " + std::string(kSignTool) + ": " + std::generic_category().message(errno);
      return false;
    }
  }
  status = WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + (WIFSIGNALED(waited) ? WTERMSIG(waited) : 0);
  return true;
}

#endif

}  // namespace

std::string SummariseToolOutput(const std::string& output) {
  std::string summary;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    start = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    // OpenSSL's error stack lines read "<thread hex>:error:<code>:...".
    const std::size_t colon = line.find(':');
    const bool stack = colon != std::string::npos && line.compare(colon, 7, ":error:") == 0;
    if (line.empty() || stack || line == "Failed" || line.rfind("Enter PEM pass phrase", 0) == 0) continue;
    if (!summary.empty()) summary += "; ";
    summary += line;
  }
  return summary.empty() ? "no reason given" : summary;
}

std::string ExpiredCertificateProblem(const std::string& path, const std::vector<std::uint8_t>& file,
                                      std::int64_t now) {
  constexpr std::int64_t kTicksPerSecond = 10000000;
  constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;
  for (const CertificateDates& dates : ReadCertificateDates(file)) {
    if (dates.notAfter >= now) continue;
    const std::int64_t fileTime = (dates.notAfter + kSecondsFrom1601To1970) * kTicksPerSecond;
    // "2020-02-01T00:00:00", without the fraction of a second certificates don't have.
    const std::string when = fileTime < 0 ? "before 1601" : FormatFileTime(static_cast<std::uint64_t>(fileTime)).substr(0, 19) + " UTC";
    return "the certificate in " + path + " expired on " + when +
           ", and a signature made with it doesn't verify; give --allow-expired-certificate to sign with it "
           "all the same";
  }
  return std::string();
}

bool SignImage(const SignOptions& options, const std::string& outPath, std::vector<std::uint8_t>& image,
               std::string& error) {
  if (!CheckReadable("--sign", options.certificate, error) || !CheckReadable("--key", options.key, error) ||
      (!options.passFile.empty() && !CheckReadable("--pass-file", options.passFile, error))) {
    return false;
  }
  if (!options.allowExpired) {
    std::vector<std::uint8_t> certificate;
    std::string unread;
    if (ReadWholeFile(options.certificate, certificate, unread)) {
      error = ExpiredCertificateProblem(options.certificate, certificate, static_cast<std::int64_t>(std::time(nullptr)));
      if (!error.empty()) return false;
    }
  }
  // A folder of its own: its names can't be a user's files, and an
  // interrupted run takes it away.
  ScratchFolder folder;
  if (!folder.CreateBeside(outPath, error)) return false;
  const std::string unsignedPath = folder.File("unsigned.exe");
  const std::string signedPath = folder.File("signed.exe");  // made by the tool, which writes no existing file
  const std::string outputPath = folder.File("output.txt");
  if (!WriteNewFile(unsignedPath, image, error)) return false;

  std::vector<std::string> args{"sign", "-certs", options.certificate, "-key", options.key, "-h", "sha256"};
  if (!options.passFile.empty()) args.insert(args.end(), {"-readpass", options.passFile});
  if (!options.timestampUrl.empty()) args.insert(args.end(), {"-ts", options.timestampUrl});
  args.insert(args.end(), {"-in", unsignedPath, "-out", signedPath});

  int status = 0;
  if (!RunTool(args, outputPath, status, error)) return false;
  std::vector<std::uint8_t> said;
  std::string unread;
  ReadWholeFile(outputPath, said, unread);
  std::vector<std::uint8_t> result;
  if (status != 0 || !ReadWholeFile(signedPath, result, unread) || result.empty()) {
    error = std::string(kSignTool) + " failed (exit code " + std::to_string(status) +
            "): " + SummariseToolOutput(std::string(said.begin(), said.end()));
    return false;
  }
  image = std::move(result);
  return true;
}

}  // namespace corvid::pack
