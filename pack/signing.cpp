#include "pack/signing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

#include "pack/host_files.h"

namespace corvid::pack {

const char* const kSignTool = "osslsigncode";

namespace {

// A file created here for one run of the tool and removed when done.
class TempFile {
 public:
  TempFile() = default;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }

  // Creates an empty file beside the file named beside, with a name no other file has.
  bool CreateBeside(const std::string& beside, const char* tag, std::string& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string candidate = beside + ".corvid-pack-" + tag + "-" + std::to_string(attempt) + ".tmp";
      std::FILE* f = std::fopen(candidate.c_str(), "wbx");
      if (f != nullptr) {
        std::fclose(f);
        path_ = candidate;
        return true;
      }
      if (errno != EEXIST) break;
    }
    error = "cannot create a file beside " + beside + ": " + std::generic_category().message(errno);
    return false;
  }

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f != nullptr && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (f != nullptr && std::fclose(f) != 0) ok = false;
  if (!ok) error = "cannot write " + path;
  return ok;
}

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
  const BOOL started = ::CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                                        nullptr, &startup, &process);
  const DWORD cause = ::GetLastError();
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
  posix_spawn_file_actions_addopen(&actions, 1, outputPath.c_str(), O_WRONLY | O_TRUNC, 0);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  const int started = posix_spawnp(&pid, kSignTool, &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (started != 0) {
    error = started == ENOENT ? std::string(kSignTool) + " was not found on PATH; install it to sign (Debian: apt-get install osslsigncode)"
                              : "cannot start " + std::string(kSignTool) + ": " + std::generic_category().message(started);
    return false;
  }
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

bool SignImage(const SignOptions& options, const std::string& outPath, std::vector<std::uint8_t>& image,
               std::string& error) {
  if (!CheckReadable("--sign", options.certificate, error) || !CheckReadable("--key", options.key, error) ||
      (!options.passFile.empty() && !CheckReadable("--pass-file", options.passFile, error))) {
    return false;
  }
  TempFile unsigned_, signed_, output;
  if (!unsigned_.CreateBeside(outPath, "unsigned", error) || !signed_.CreateBeside(outPath, "signed", error) ||
      !output.CreateBeside(outPath, "signing-output", error)) {
    return false;
  }
  if (!WriteBytes(unsigned_.path(), image, error)) return false;
  // The tool refuses to write over an existing file.
  std::remove(signed_.path().c_str());

  std::vector<std::string> args{"sign", "-certs", options.certificate, "-key", options.key, "-h", "sha256"};
  if (!options.passFile.empty()) args.insert(args.end(), {"-readpass", options.passFile});
  if (!options.timestampUrl.empty()) args.insert(args.end(), {"-ts", options.timestampUrl});
  args.insert(args.end(), {"-in", unsigned_.path(), "-out", signed_.path()});

  int status = 0;
  if (!RunTool(args, output.path(), status, error)) return false;
  std::vector<std::uint8_t> said;
  std::string unread;
  ReadWholeFile(output.path(), said, unread);
  std::vector<std::uint8_t> result;
  if (status != 0 || !ReadWholeFile(signed_.path(), result, unread) || result.empty()) {
    error = std::string(kSignTool) + " failed (exit code " + std::to_string(status) +
            "): " + SummariseToolOutput(std::string(said.begin(), said.end()));
    return false;
  }
  image = std::move(result);
  return true;
}

}  // namespace corvid::pack
