/*
 * Checks how the digest a server declares for a download is found, read and chosen.
 * structured_digests reads the dictionary syntax of Repr-Digest and Content-Digest, legacy_digests
 * the older Digest list, and decode_base64 the values. declared_digest takes the status and all
 * the fields of an answer and picks at most one digest to compare with the saved bytes. The
 * expected values are written in hex and the fields in base64, so the code under test does not
 * produce its own expectations.
 */
#include "downloads/digest.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tarvo::shell {
namespace {

// The SHA-256 and SHA-512 of "" and of "hello", in base64 and in hex.
constexpr const char* kEmpty256 = "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";
// The hex form of the digest above. The two must describe the same bytes, since one goes into the
// field and the other into the expected result.
constexpr const char* kEmpty256Hex =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr const char* kHello256 = "LPJNul+wow4m6DsqxbninhsWHlwfp0JecwQzYpOLmCQ=";
constexpr const char* kHello256Hex =
    "2cf24dba5fb0a30e26e83b2ac5b9e29e1b161e5c1fa7425e73043362938b9824";
constexpr const char* kEmpty512 =
    "z4PhNX7vuL3xVChQ1m2AB9Yg5AULVxXcg/SpIdNs6c5H0NE8XYXysP+DGNKHfuwvY7kxvUdBeoGlODJ6+SfaPg==";
constexpr const char* kEmpty512Hex =
    "cf83e1357eefb8bdf1542850d66d8007d620e4050b5715dc83f4a921d36ce9ce"
    "47d0d13c5d85f2b0ff8318d2877eec2f63b931bd47417a81a538327af927da3e";

// Takes two digits at a time, "e3" to 0xe3. A single digit left at the end is dropped, and stoi
// throws on a pair that does not begin with a hex digit, so the constants must be whole pairs.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(
        static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return bytes;
}

Digest sha256(std::string_view hex) { return {DigestAlgorithm::kSha256, from_hex(hex)}; }
Digest sha512(std::string_view hex) { return {DigestAlgorithm::kSha512, from_hex(hex)}; }

using Field = std::optional<std::string>;
// An argument left out means that the answer does not have that field, which differs from a field
// that is present and empty. The order is Repr-Digest, Content-Digest, Digest, then
// Content-Encoding.
DigestFields fields(int status, Field repr = {}, Field content = {}, Field legacy = {},
                    Field coding = {}) {
  return {status, std::move(repr), std::move(content), std::move(legacy), std::move(coding)};
}

// Writes a dictionary member whose value is a byte sequence, base64 between colons: sha-256=:...:.
// The older Digest field has no colons, so its cases are put together by hand.
std::string sf(const char* algorithm, const char* base64) {
  return std::string(algorithm) + "=:" + base64 + ":";
}

TEST(DeclaredDigest, PicksTheFieldAndAlgorithmToCheck) {
  struct Case {
    const char* what;
    DigestFields fields;
    std::optional<Digest> expected;
  };
  // SHA-256 comes first here, so choosing SHA-512 shows a preference by algorithm and not by
  // position.
  const std::string both = sf("sha-256", kEmpty256) + ", " + sf("sha-512", kEmpty512);
  // The fields are tried in the order Repr-Digest, Content-Digest, Digest, and one that yields no
  // usable digest passes the choice on. Where two fields are usable they declare different hashes,
  // "" and "hello", so the expected value tells which one was taken. Status 206 rules out
  // Content-Digest alone, as it covers just the bytes sent, while a coding such as gzip rules out
  // Repr-Digest too.
  const Case cases[] = {
      {"nothing declared", fields(200), std::nullopt},
      {"Repr-Digest sha-256", fields(200, sf("sha-256", kHello256)), sha256(kHello256Hex)},
      {"Repr-Digest sha-512", fields(200, sf("sha-512", kEmpty512)), sha512(kEmpty512Hex)},
      {"SHA-512 is preferred within a field", fields(200, both), sha512(kEmpty512Hex)},
      {"Repr-Digest over Content-Digest",
       fields(200, sf("sha-256", kHello256), sf("sha-256", kEmpty256)), sha256(kHello256Hex)},
      {"Content-Digest of a whole answer", fields(200, {}, sf("sha-256", kEmpty256)),
       sha256(kEmpty256Hex)},
      {"Content-Digest of a part covers the part only", fields(206, {}, sf("sha-256", kEmpty256)),
       std::nullopt},
      {"Repr-Digest of a part covers the whole", fields(206, sf("sha-256", kEmpty256)),
       sha256(kEmpty256Hex)},
      {"a content coding covers bytes the engine decodes",
       fields(200, sf("sha-256", kEmpty256), {}, {}, "gzip"), std::nullopt},
      {"identity is no coding", fields(200, sf("sha-256", kEmpty256), {}, {}, "identity"),
       sha256(kEmpty256Hex)},
      {"Digest, its name in any case", fields(200, {}, {}, std::string("SHA-256=") + kHello256),
       sha256(kHello256Hex)},
      {"Digest last",
       fields(200, {}, sf("sha-256", kEmpty256), std::string("sha-256=") + kHello256),
       sha256(kEmpty256Hex)},
      {"unknown algorithms only",
       fields(200, "md5=:1B2M2Y8AsgTpgAmY7PhCfg==:", {}, "MD5=1B2M2Y8AsgTpgAmY7PhCfg=="),
       std::nullopt},
      {"a malformed field falls through to the next",
       fields(200, "sha-256=:not base64!:", {}, std::string("sha-256=") + kHello256),
       sha256(kHello256Hex)},
      {"every field malformed", fields(200, "sha-256", "sha-256=abc", "sha-256=%%%"), std::nullopt},
      {"a date and a display string among the parameters",
       fields(200, sf("sha-256", kHello256) + ";at=@1659578233;by=%\"Estudio B\""),
       sha256(kHello256Hex)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(declared_digest(c.fields), c.expected);
  }
}

TEST(StructuredDigests, ReadsTheDictionaryAndSkipsWhatItCannotCheck) {
  struct Case {
    std::string field;
    std::vector<Digest> expected;
  };
  // Two kinds of trouble give different results. A member that is well formed but of no use, such
  // as sha-256=1, is skipped and the rest still counts; a syntax error anywhere empties the whole
  // list, even when a good digest stands beside it. The result has SHA-256 before SHA-512 although
  // the third field names them the other way round. Forty base64 characters decode to 30 bytes,
  // too few for SHA-256's 32. A 16-digit number is one digit over the limit for integers and
  // dates.
  const Case cases[] = {
      {sf("sha-256", kEmpty256), {sha256(kEmpty256Hex)}},
      {"  " + sf("sha-256", kEmpty256) + "  ", {sha256(kEmpty256Hex)}},
      // Several values, unknown keys between them, parameters on members.
      {"unixsum=:3ms=:, " + sf("sha-512", kEmpty512) + ";x=1,\t" + sf("sha-256", kHello256),
       {sha256(kHello256Hex), sha512(kEmpty512Hex)}},
      // Other kinds of values are valid syntax, and skipped.
      {"a=1, b=\"x\\\"y\", c=?1, d, e=tok/en:1, f=(1 2);q=3, g=-1.5, " + sf("sha-256", kEmpty256),
       {sha256(kEmpty256Hex)}},
      // Dates and display strings (RFC 9651), as values, in inner lists and as parameters.
      {"a=@1659578233, b=@-62135596800, c=%\"m%c3%a1ster %22final%22 \\o/\", d=(@0 %\"\");e=@1, " +
           sf("sha-256", kEmpty256) + ";f=%\"%25\"",
       {sha256(kEmpty256Hex)}},
      {"sha-256=@12, " + sf("sha-512", kEmpty512), {sha512(kEmpty512Hex)}},
      {"sha-256=%\"" + std::string(kEmpty256) + "\", " + sf("sha-512", kEmpty512),
       {sha512(kEmpty512Hex)}},
      // A repeated key keeps its last value.
      {sf("sha-256", kEmpty256) + ", " + sf("sha-256", kHello256), {sha256(kHello256Hex)}},
      // Without padding is still base64.
      {"sha-256=:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU:", {sha256(kEmpty256Hex)}},
      // A known algorithm whose value is not a byte sequence of its size is skipped.
      {"sha-256=:" + std::string(kEmpty256).substr(0, 40) + ":", {}},
      {std::string("sha-256=\"") + kEmpty256 + "\"", {}},
      {sf("sha-256", kEmpty512), {}},
      {"sha-256=1, " + sf("sha-512", kEmpty512), {sha512(kEmpty512Hex)}},
      // Syntax errors make the whole field unreadable.
      {"SHA-256=:" + std::string(kEmpty256) + ":", {}},
      {sf("sha-256", kEmpty256) + ",", {}},
      {sf("sha-256", kEmpty256) + ";", {}},
      {sf("sha-256", kEmpty256) + " x", {}},
      {"sha-256=:" + std::string(kEmpty256), {}},
      {"sha-256=:47DE-Qpj8:", {}},
      {"sha-256=:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=====:", {}},
      {"sha-256=:4=7DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=:", {}},
      {"sha-256=@1.5, " + sf("sha-512", kEmpty512), {}},  // a date is a whole number
      {"sha-256=@, " + sf("sha-512", kEmpty512), {}},
      {"sha-256=@1234567890123456, " + sf("sha-512", kEmpty512), {}},
      {sf("sha-256", kEmpty256) + ";a=%\"caf%C3%A9\"", {}},  // uppercase hex
      {sf("sha-256", kEmpty256) + ";a=%\"%c3\"", {}},        // not UTF-8
      {sf("sha-256", kEmpty256) + ";a=%\"%ed%a0%80\"", {}},  // a surrogate is not UTF-8
      {sf("sha-256", kEmpty256) + ";a=%\"%2\"", {}},
      {sf("sha-256", kEmpty256) + ";a=%\"caf\xc3\xa9\"", {}},  // raw bytes, not %xx
      {sf("sha-256", kEmpty256) + ";a=%\"sin fin", {}},
      {sf("sha-256", kEmpty256) + ";a=%token", {}},
      {"a=(1 2, " + sf("sha-256", kEmpty256), {}},
      {"a=\"\x01\", " + sf("sha-256", kEmpty256), {}},
      {"a=1234567890123456, " + sf("sha-256", kEmpty256), {}},
      {"", {}},
  };
  // The field itself is the trace, since the cases have no other name.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(structured_digests(c.field), c.expected);
  }
}

TEST(LegacyDigests, ReadsNamesInAnyCaseAndSkipsWhatItCannotCheck) {
  struct Case {
    std::string field;
    std::vector<Digest> expected;
  };
  // Unlike the dictionary, this list keeps the order of the field, SHA-512 first in the second
  // case, and a bad item spoils only itself. Repeating an algorithm with the same value gives one
  // digest, while two different values remove it altogether, where the dictionary would keep the
  // last. The 64 hex digits are also valid base64, but of 48 bytes, so the length check refuses
  // them.
  const Case cases[] = {
      {std::string("SHA-256=") + kEmpty256, {sha256(kEmpty256Hex)}},
      {std::string("sha-512=") + kEmpty512 + ", MD5=1B2M2Y8AsgTpgAmY7PhCfg==,SHA-256=" + kHello256,
       {sha512(kEmpty512Hex), sha256(kHello256Hex)}},
      {std::string("SHA-256=") + kEmpty256 + ", sha-256=" + kEmpty256, {sha256(kEmpty256Hex)}},
      // The same algorithm with two values: neither can be trusted.
      {std::string("SHA-256=") + kEmpty256 + ", SHA-256=" + kHello256, {}},
      {std::string("SHA-256=") + kEmpty256Hex, {}},  // hex is not base64 of 32 bytes
      {"SHA-256", {}},
      {"SHA-256=", {}},
      {"SHA-256=:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=:", {}},
      {std::string("id-sha-256=") + kEmpty256, {}},
      {",,", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    EXPECT_EQ(legacy_digests(c.field), c.expected);
  }
}

TEST(DecodeBase64, DecodesStrictlyWithOrWithoutPadding) {
  using Bytes = std::vector<std::uint8_t>;
  struct Case {
    const char* text;
    std::optional<Bytes> expected;
  };
  // Two characters carry one byte, three carry two and four carry three; a lone "T" has 6 bits,
  // less than a byte. Padding is complete or absent, so "TQ=" and "TQ===" both fail. An empty text
  // is valid and gives no bytes, which is not the same as std::nullopt. The "-" and "_" of the URL
  // alphabet and inner spaces are refused.
  const Case cases[] = {
      {"", Bytes{}},
      {"TQ==", Bytes{'M'}},
      {"TQ", Bytes{'M'}},
      {"TWE=", Bytes{'M', 'a'}},
      {"TWFu", Bytes{'M', 'a', 'n'}},
      {"+/+/", Bytes{0xfb, 0xff, 0xbf}},
      {"T", std::nullopt},
      {"TQ=", std::nullopt},
      {"TQ===", std::nullopt},
      {"T=Q=", std::nullopt},
      {"TW-u", std::nullopt},
      {"TW_u", std::nullopt},
      {"TW u", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode_base64(c.text), c.expected);
  }
}

}  // namespace
}  // namespace tarvo::shell
