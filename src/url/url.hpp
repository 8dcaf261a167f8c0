// WHATWG URL parsing (the URL Living Standard): the basic URL parser and the
// serialisations that the program reads. Every accessor returns the standard's own
// serialisation, so two spellings of the same URL compare equal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::url {

class Url {
 public:
  // The whole URL as the standard serialises it.
  std::string href() const;
  // The scheme, lower case, without the trailing colon.
  const std::string& scheme() const { return scheme_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  // The serialised host (domain, IPv4 dotted decimal, bracketed IPv6 or opaque host),
  // without the port; empty when the URL has no host.
  std::string host() const { return host_.value_or(std::string()); }
  // The same without a copy, for callers on a hot path.
  std::string_view host_view() const {
    return host_ ? std::string_view(*host_) : std::string_view();
  }
  // Decimal digits, or empty when the port is absent or the scheme's default.
  std::string port() const;
  // The path as the standard serialises it ("/a/b", or the opaque path text).
  std::string pathname() const;
  // "?" and the query, or empty when the query is absent or empty.
  std::string search() const;
  // "#" and the fragment, or empty when the fragment is absent or empty.
  std::string hash() const;

  bool has_host() const { return host_.has_value(); }
  bool has_opaque_path() const { return opaque_path_; }
  bool is_special() const;
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

 private:
  friend class Parser;

  std::string scheme_;
  std::string username_;
  std::string password_;
  std::optional<std::string> host_;
  std::optional<std::uint16_t> port_;
  bool opaque_path_ = false;
  // An opaque path is held as its one text in path_[0].
  std::vector<std::string> path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// Parses input (UTF-8; invalid sequences read as U+FFFD) against an optional base URL.
// No value means the standard's failure.
std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

}  // namespace tarvo::url
