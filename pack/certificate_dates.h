// The validity periods of X.509 certificates, read from a PEM or DER file
// without a crypto library: enough to tell an expired signing certificate
// before the signing tool signs with it silently.
#pragma once

#include <cstdint>
#include <vector>

namespace corvid::pack {

struct CertificateDates {
  std::int64_t notBefore = 0;  // seconds since 1970-01-01 UTC
  std::int64_t notAfter = 0;
};

// The dates of every certificate in file (the PEM blocks "BEGIN CERTIFICATE",
// or the file as one DER certificate). Empty when none can be read: the
// signing tool then gives its own reason.
std::vector<CertificateDates> ReadCertificateDates(const std::vector<std::uint8_t>& file);

}  // namespace corvid::pack
