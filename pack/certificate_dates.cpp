#include "pack/certificate_dates.h"

#include <string_view>

namespace corvid::pack {

namespace {

// One DER element: its tag and where its contents lie.
struct Element {
  std::uint8_t tag = 0;
  std::size_t start = 0;  // of the contents
  std::size_t length = 0;
};

bool ReadElement(const std::vector<std::uint8_t>& der, std::size_t at, std::size_t end, Element& element) {
  if (at + 2 > end) return false;
  element.tag = der[at];
  std::size_t length = der[at + 1];
  at += 2;
  if (length & 0x80) {
    const std::size_t bytes = length & 0x7F;
    if (bytes == 0 || bytes > 4 || at + bytes > end) return false;
    length = 0;
    for (std::size_t i = 0; i < bytes; ++i) length = length << 8 | der[at + i];
    at += bytes;
  }
  if (length > end - at) return false;
  element.start = at;
  element.length = length;
  return true;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

// UTCTime (YYMMDDHHMMSSZ) or GeneralizedTime (YYYYMMDDHHMMSSZ), as RFC 5280
// requires them of certificates.
bool ReadTime(const std::vector<std::uint8_t>& der, const Element& element, std::int64_t& seconds) {
  const std::string_view text(reinterpret_cast<const char*>(der.data()) + element.start, element.length);
  const std::size_t yearDigits = element.tag == 0x17 ? 2 : element.tag == 0x18 ? 4 : 0;
  if (yearDigits == 0 || text.size() != yearDigits + 11 || text.back() != 'Z') return false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!Digits(text, 0, yearDigits, year) || !Digits(text, yearDigits, 2, month) ||
      !Digits(text, yearDigits + 2, 2, day) || !Digits(text, yearDigits + 4, 2, hour) ||
      !Digits(text, yearDigits + 6, 2, minute) || !Digits(text, yearDigits + 8, 2, second)) {
    return false;
  }
  if (yearDigits == 2) year += year < 50 ? 2000 : 1900;
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  seconds = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
            minute * 60 + second;
  return true;
}

// Certificate ::= SEQUENCE { tbsCertificate SEQUENCE { [0] version OPTIONAL,
// serialNumber, signature, issuer, validity SEQUENCE { notBefore, notAfter }, ... } ... }
bool ReadDates(const std::vector<std::uint8_t>& der, CertificateDates& dates) {
  Element certificate, tbs, field;
  if (!ReadElement(der, 0, der.size(), certificate) || certificate.tag != 0x30) return false;
  if (!ReadElement(der, certificate.start, certificate.start + certificate.length, tbs) || tbs.tag != 0x30) {
    return false;
  }
  const std::size_t end = tbs.start + tbs.length;
  std::size_t at = tbs.start;
  if (!ReadElement(der, at, end, field)) return false;
  if (field.tag == 0xA0) {
    at = field.start + field.length;
    if (!ReadElement(der, at, end, field)) return false;
  }
  // The serial number, the signature algorithm and the issuer.
  for (const std::uint8_t tag : {0x02, 0x30, 0x30}) {
    if (field.tag != tag) return false;
    at = field.start + field.length;
    if (!ReadElement(der, at, end, field)) return false;
  }
  if (field.tag != 0x30) return false;
  Element notBefore, notAfter;
  const std::size_t validityEnd = field.start + field.length;
  return ReadElement(der, field.start, validityEnd, notBefore) &&
         ReadElement(der, notBefore.start + notBefore.length, validityEnd, notAfter) &&
         ReadTime(der, notBefore, dates.notBefore) && ReadTime(der, notAfter, dates.notAfter);
}

int Base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::vector<std::uint8_t> DecodeBase64(std::string_view text) {
  std::vector<std::uint8_t> out;
  std::uint32_t bits = 0;
  int held = 0;
  for (const char c : text) {
    const int value = Base64Value(c);
    if (value < 0) continue;  // line breaks, padding
    bits = bits << 6 | static_cast<std::uint32_t>(value);
    held += 6;
    if (held >= 8) {
      held -= 8;
      out.push_back(static_cast<std::uint8_t>(bits >> held));
    }
  }
  return out;
}

}  // namespace

std::vector<CertificateDates> ReadCertificateDates(const std::vector<std::uint8_t>& file) {
  std::vector<CertificateDates> found;
  const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
  constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
  constexpr std::string_view kEnd = "-----END CERTIFICATE-----";
  CertificateDates dates;
  if (text.find(kBegin) == std::string_view::npos) {
    if (ReadDates(file, dates)) found.push_back(dates);
    return found;
  }
  for (std::size_t at = text.find(kBegin); at != std::string_view::npos; at = text.find(kBegin, at)) {
    at += kBegin.size();
    const std::size_t end = text.find(kEnd, at);
    if (end == std::string_view::npos) break;
    if (ReadDates(DecodeBase64(text.substr(at, end - at)), dates)) found.push_back(dates);
    at = end + kEnd.size();
  }
  return found;
}

}  // namespace corvid::pack
