// The digest a server declares for what it sends, so that a saved file can be checked
// against it: Repr-Digest and Content-Digest (structured-field dictionaries such as
// `sha-256=:base64:`) and the older Digest field (`SHA-256=base64`). Header values come
// from the network: anything malformed is ignored, never trusted and never an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::shell {

enum class DigestAlgorithm { kSha256, kSha512 };

struct Digest {
  DigestAlgorithm algorithm = DigestAlgorithm::kSha256;
  std::vector<std::uint8_t> value;
  bool operator==(const Digest&) const = default;
};

// The response fields that bear on a download's digest, each as its combined value (a
// repeated field joined with ", "), absent when the response has none.
struct DigestFields {
  int status = 200;
  std::optional<std::string> repr_digest;
  std::optional<std::string> content_digest;
  std::optional<std::string> digest;  // the older field
  std::optional<std::string> content_encoding;
};

// The digest to check the saved file against, or none: then the file is taken as it comes.
// Only the whole, undecoded body can be checked: a content coding (gzip, say) is undone by
// the engine before the file is written, while every one of these fields covers the coded
// bytes, so a coded response declares nothing checkable. Content-Digest covers the whole
// file only in a 200 answer. Repr-Digest is preferred, then Content-Digest, then Digest;
// within a field, SHA-512 over SHA-256; unknown algorithms are skipped.
std::optional<Digest> declared_digest(const DigestFields& fields);

// The known algorithms of a Repr-Digest or Content-Digest value, by name; none when the
// value is not a structured-field dictionary. A repeated key keeps its last value, and a
// known algorithm whose value is not a byte sequence of the algorithm's size is skipped.
std::vector<Digest> structured_digests(std::string_view field);

// The known algorithms of a Digest value (names in any case), in order. An algorithm given
// twice with different values is skipped, as is a value that is not base64 of its size.
std::vector<Digest> legacy_digests(std::string_view field);

// Standard base64 with or without its "=" padding; none on any other character.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text);

}  // namespace tarvo::shell
