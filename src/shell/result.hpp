// Errors as values: a failing shell operation answers with its description.
#pragma once

#include <expected>
#include <string>

namespace tarvo::shell {

using Error = std::string;

template <typename T = void>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(Error message) { return std::unexpected(std::move(message)); }

}  // namespace tarvo::shell
