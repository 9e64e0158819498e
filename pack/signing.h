// Authenticode signing of a packed Windows launcher. corvid-pack does no
// cryptography itself: osslsigncode, started as a separate process, signs a
// copy of the packed image, so a team signs on the same Linux CI that packs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvid::pack {

struct SignOptions {
  std::string certificate;  // PEM or DER certificate (chain), osslsigncode -certs
  std::string key;          // private key, osslsigncode -key
  std::string passFile;     // file holding the key's password; empty: the key has none
  std::string timestampUrl; // RFC 3161 time-stamp authority; empty: no time stamp
  bool allowExpired = false; // signs with a certificate past its end date
};

// Why the certificate file can't sign at now (seconds since 1970, UTC): a
// certificate in it has expired, and a signature made with it doesn't
// verify. Empty when none has, or when its dates can't be read (the tool
// then gives its own reason).
std::string ExpiredCertificateProblem(const std::string& path, const std::vector<std::uint8_t>& file,
                                      std::int64_t now);

// The program that signs: osslsigncode found on PATH.
extern const char* const kSignTool;

// Replaces image (a PE file) with its signed form. The tool's files are made
// in a folder of their own beside outPath and removed again, also when
// corvid-pack is interrupted; outPath itself is not touched. False
// with error naming the unreadable file or giving the tool's own reason.
bool SignImage(const SignOptions& options, const std::string& outPath, std::vector<std::uint8_t>& image,
               std::string& error);

// The tool's output reduced to what a user can act on: its own lines,
// without the library's error stack and the pass phrase prompts.
std::string SummariseToolOutput(const std::string& output);

}  // namespace corvid::pack
