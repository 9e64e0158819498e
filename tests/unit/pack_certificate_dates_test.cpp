// The validity dates read from signing certificates, and the refusal of an
// expired one, over certificates put together here element by element.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/certificate_dates.h"
#include "pack/signing.h"

namespace corvid::pack {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Element(std::uint8_t tag, const Bytes& contents) {
  const std::size_t n = contents.size();
  Bytes out;
  out.reserve(n + 4);
  out.push_back(tag);
  if (n < 0x80) {
    out.push_back(static_cast<std::uint8_t>(n));
  } else {
    out.push_back(0x82);
    out.push_back(static_cast<std::uint8_t>(n >> 8));
    out.push_back(static_cast<std::uint8_t>(n));
  }
  for (const std::uint8_t b : contents) out.push_back(b);
  return out;
}

Bytes Text(std::uint8_t tag, const std::string& text) { return Element(tag, Bytes(text.begin(), text.end())); }

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) {
    for (const std::uint8_t b : p) out.push_back(b);
  }
  return out;
}

// A certificate as far as its dates; the fields after them are a filler.
Bytes Certificate(const Bytes& notBefore, const Bytes& notAfter, bool version = true, std::size_t filler = 10) {
  const Bytes name = Element(0x30, Element(0x31, Text(0x0C, "Corvid Test")));
  const Bytes tbs = Element(
      0x30, Join({version ? Element(0xA0, Element(0x02, {0x02})) : Bytes{}, Element(0x02, {0x07}),
                  Element(0x30, Element(0x06, {0x2A, 0x86})), name, Element(0x30, Join({notBefore, notAfter})),
                  name, Element(0x30, Bytes(filler, 0x05))}));
  return Element(0x30, Join({tbs, Element(0x30, Element(0x06, {0x2A})), Element(0x03, {0x00, 0x01})}));
}

std::string Base64(const Bytes& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::uint32_t v = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[v >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[v & 63] : '=';
    if (out.size() % 65 == 64) out += '\n';
  }
  return out;
}

Bytes Pem(std::initializer_list<Bytes> certificates) {
  std::string text = "Bag Attributes\n";
  for (const Bytes& c : certificates) text += "-----BEGIN CERTIFICATE-----\n" + Base64(c) + "\n-----END CERTIFICATE-----\n";
  return Bytes(text.begin(), text.end());
}

constexpr std::int64_t k20200101 = 1577836800;
constexpr std::int64_t k20200201 = 1580515200;

TEST(CertificateDates, AreReadFromDerAndFromEveryPemBlock) {
  const Bytes utc2020 = Certificate(Text(0x17, "200101000000Z"), Text(0x17, "200201000000Z"));
  const Bytes generalized = Certificate(Text(0x18, "19991231235959Z"), Text(0x18, "20500101000000Z"), false, 300);
  const Bytes century = Certificate(Text(0x17, "500101000000Z"), Text(0x17, "491231235959Z"));
  const struct {
    const char* what;
    Bytes file;
    std::vector<std::pair<std::int64_t, std::int64_t>> dates;
  } rows[] = {
      {"DER, UTCTime", utc2020, {{k20200101, k20200201}}},
      {"DER, GeneralizedTime, no version, long lengths", generalized, {{946684799, 2524608000}}},
      {"UTCTime years 50 and 49", century, {{-631152000, 2524607999}}},
      {"PEM chain", Pem({utc2020, generalized}), {{k20200101, k20200201}, {946684799, 2524608000}}},
      {"PEM, one block cut short", Pem({Bytes(utc2020.begin(), utc2020.end() - 30), generalized}),
       {{946684799, 2524608000}}},
      {"DER cut short", Bytes(utc2020.begin(), utc2020.begin() + 40), {}},
      {"a time without its Z", Certificate(Text(0x17, "200101000000"), Text(0x17, "200201000000Z")), {}},
      {"month 13", Certificate(Text(0x17, "201301000000Z"), Text(0x17, "200201000000Z")), {}},
      {"not a certificate", Bytes{'k', 'e', 'y'}, {}},
      {"empty", Bytes{}, {}},
  };
  for (const auto& row : rows) {
    std::vector<std::pair<std::int64_t, std::int64_t>> read;
    for (const CertificateDates& d : ReadCertificateDates(row.file)) read.emplace_back(d.notBefore, d.notAfter);
    EXPECT_EQ(read, row.dates) << row.what;
  }
}

TEST(CertificateDates, AnExpiredCertificateInTheFileIsNamedWithItsEndDate) {
  const Bytes valid = Certificate(Text(0x17, "200101000000Z"), Text(0x18, "20500101000000Z"));
  const Bytes expired = Certificate(Text(0x17, "200101000000Z"), Text(0x17, "200201000000Z"));
  const std::string refusal =
      "the certificate in c.pem expired on 2020-02-01T00:00:00 UTC, and a signature made with it doesn't "
      "verify; give --allow-expired-certificate to sign with it all the same";
  const struct {
    Bytes file;
    std::int64_t now;
    std::string problem;
  } rows[] = {
      {valid, k20200201, ""},
      {expired, k20200201, ""},  // valid to its last second
      {expired, k20200201 + 1, refusal},
      {Pem({valid, expired}), k20200201 + 1, refusal},  // an expired issuer breaks the chain too
      {Bytes{'x'}, k20200201 + 1, ""},
  };
  for (const auto& row : rows) EXPECT_EQ(ExpiredCertificateProblem("c.pem", row.file, row.now), row.problem);
}

}  // namespace
}  // namespace corvid::pack
