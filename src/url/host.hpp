// The URL standard's host parser: domains (through UTS #46), IPv4 in every number form,
// IPv6, and opaque hosts of non-special schemes. Results are serialised hosts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tarvo::url {

enum class HostKind { kSpecial, kOpaque };

// input is the host text as written in the URL (UTF-8). No value means failure.
std::optional<std::string> parse_host(std::string_view input, HostKind kind);

}  // namespace tarvo::url
