#include "pack/signing.h"

#include <cerrno>
#include <ctime>
#include <cstring>
#include <system_error>

#include "pack/certificate_dates.h"
#include "pack/external_tool.h"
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
  args.insert(args.begin(), kSignTool);
  if (!RunExternalTool(args, outputPath, "install it to sign (Debian: apt-get install osslsigncode)", status, error)) {
    return false;
  }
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
