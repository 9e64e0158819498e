#include "pack/signing.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "pack/external_tool.h"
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
  args.insert(args.begin(), kSignTool);
  if (!RunExternalTool(args, output.path(), "install it to sign (Debian: apt-get install osslsigncode)", status, error)) {
    return false;
  }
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
