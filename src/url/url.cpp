/*
 * Parses URLs with a state machine over code points and rebuilds strings from the parsed parts.
 * parse() cleans the input and runs a Parser, whose loop feeds code points, and a marker one past
 * the end, to step(). The states share a cursor, a text buffer and the Url being built, so a state
 * has to leave the cursor where the next one needs it and clear the buffer unless it passes text
 * on. Components are stored already encoded, which lets the accessors and href() just join them. A
 * state that returns false ends the parse with no value.
 */
#include "url/url.hpp"

#include <array>

#include "url/ascii.hpp"
#include "url/host.hpp"
#include "url/percent_encoding.hpp"
#include "url/unicode.hpp"

namespace tarvo::url {

namespace {

// Outside the Unicode range, so utf8_decode can not produce it and no input character is mistaken
// for the end.
constexpr char32_t kEof = 0xFFFFFFFF;

struct SpecialScheme {
  std::string_view name;
  int default_port;  // -1: none
};
constexpr std::array<SpecialScheme, 6> kSpecialSchemes{
    {{"ftp", 21}, {"file", -1}, {"http", 80}, {"https", 443}, {"ws", 80}, {"wss", 443}}};

const SpecialScheme* find_special(std::string_view scheme) {
  for (const auto& s : kSpecialSchemes) {
    if (s.name == scheme) return &s;
  }
  return nullptr;
}

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) &&
         (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// Whether the code points from `from` on start with a Windows drive letter.
bool starts_with_windows_drive_letter(const std::u32string& s, std::size_t from) {
  // Adding to from, instead of subtracting from the size, keeps a short string from wrapping below
  // zero. "C:" at the very end counts and so does "C:/", but "C:x" does not.
  if (from + 2 > s.size()) return false;
  if (!is_ascii_alpha(s[from]) || (s[from + 1] != ':' && s[from + 1] != '|')) return false;
  if (from + 2 == s.size()) return true;
  const char32_t c = s[from + 2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") ||
         equals_ignoring_ascii_case(s, "%2e.") || equals_ignoring_ascii_case(s, "%2e%2e");
}

// Strips leading and trailing C0 controls and spaces, and drops every tab and newline.
std::u32string preprocess(std::string_view input) {
  // Decoding comes first so that later indexes count code points, which the step back over the
  // buffer in authority() relies on.
  std::u32string decoded = utf8_decode(input);
  std::size_t begin = 0;
  std::size_t end = decoded.size();
  while (begin < end && decoded[begin] <= 0x20) ++begin;
  while (end > begin && decoded[end - 1] <= 0x20) --end;
  std::u32string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i) {
    const char32_t c = decoded[i];
    if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
  }
  return out;
}

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

}  // namespace

// The basic URL parser's state machine, without state overrides.
class Parser {
 public:
  // base may be null and is kept as a pointer, so it has to outlive run(). What is taken from it
  // is copied into url_.
  Parser(std::u32string input, const Url* base) : input_(std::move(input)), base_(base) {}

  std::optional<Url> run() {
    // The loop visits one position past the end, where c is the end-of-file marker.
    for (pointer_ = 0; pointer_ <= input_.size(); ++pointer_) {
      if (!step(at(pointer_))) return std::nullopt;
    }
    return std::move(url_);
  }

 private:
  char32_t at(std::size_t i) const { return i < input_.size() ? input_[i] : kEof; }
  bool remaining_starts_with(char32_t c) const { return at(pointer_ + 1) == c; }
  bool special() const { return find_special(url_.scheme_) != nullptr; }
  bool is_special_backslash(char32_t c) const { return c == '\\' && special(); }
  // Reads the current code point again in the next state.
  void back_up() { --pointer_; }

  // Counts code points beside the UTF-8 bytes, because authority() moves the cursor back by code
  // points while buffer_.size() counts bytes.
  void append_buffer(char32_t c) {
    append_utf8(buffer_, c);
    ++buffer_code_points_;
  }
  void clear_buffer() {
    buffer_.clear();
    buffer_code_points_ = 0;
  }

  void shorten_path() {
    auto& path = url_.path_;
    if (url_.scheme_ == "file" && path.size() == 1 && is_normalized_windows_drive_letter(path[0]))
      return;
    if (!path.empty()) path.pop_back();
  }

  void copy_base_authority() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  bool step(char32_t c) {
    switch (state_) {
      case State::kSchemeStart:
        if (is_ascii_alpha(c)) {
          buffer_.push_back(static_cast<char>(c | 0x20));
          state_ = State::kScheme;
        } else {
          state_ = State::kNoScheme;
          // At position 0 this wraps to the largest size_t, and the loop's increment brings it
          // back to 0.
          back_up();
        }
        return true;

      case State::kScheme:
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
          buffer_.push_back(static_cast<char>(is_ascii_alpha(c) ? (c | 0x20) : c));
        } else if (c == ':') {
          url_.scheme_ = buffer_;
          clear_buffer();
          // file is itself special, so it has to be tested before the special() branches.
          if (url_.scheme_ == "file") {
            state_ = State::kFile;
          } else if (special() && base_ != nullptr && base_->scheme_ == url_.scheme_) {
            state_ = State::kSpecialRelativeOrAuthority;
          } else if (special()) {
            state_ = State::kSpecialAuthoritySlashes;
          } else if (remaining_starts_with('/')) {
            state_ = State::kPathOrAuthority;
            ++pointer_;
          } else {
            url_.opaque_path_ = true;
            // One empty string is put in now because the opaque path state appends to path_[0].
            url_.path_.assign(1, std::string());
            state_ = State::kOpaquePath;
          }
        } else {
          // Not a scheme after all: start over without one.
          clear_buffer();
          state_ = State::kNoScheme;
          // The loop's increment wraps this to 0, so the whole input is read again. "a/b" gets
          // here at the slash.
          pointer_ = static_cast<std::size_t>(-1);
        }
        return true;

      case State::kNoScheme:
        // Without a scheme there has to be a base, and a base with an opaque path can take nothing
        // but a fragment.
        if (base_ == nullptr || (base_->opaque_path_ && c != '#')) return false;
        if (base_->opaque_path_ && c == '#') {
          url_.scheme_ = base_->scheme_;
          url_.opaque_path_ = true;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          url_.fragment_ = std::string();
          state_ = State::kFragment;
        } else if (base_->scheme_ != "file") {
          state_ = State::kRelative;
          back_up();
        } else {
          state_ = State::kFile;
          back_up();
        }
        return true;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && remaining_starts_with('/')) {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
          ++pointer_;
        } else {
          state_ = State::kRelative;
          back_up();
        }
        return true;

      case State::kPathOrAuthority:
        if (c == '/') {
          state_ = State::kAuthority;
        } else {
          state_ = State::kPath;
          back_up();
        }
        return true;

      case State::kRelative:
        // Has to be set before the backslash test, which asks special() about url_.scheme_.
        url_.scheme_ = base_->scheme_;
        if (c == '/' || is_special_backslash(c)) {
          state_ = State::kRelativeSlash;
        } else {
          copy_base_authority();
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = std::string();
            state_ = State::kQuery;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state_ = State::kFragment;
          } else if (c != kEof) {
            url_.query_.reset();
            shorten_path();
            state_ = State::kPath;
            back_up();
          }
        }
        return true;

      case State::kRelativeSlash:
        if (special() && (c == '/' || c == '\\')) {
          state_ = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state_ = State::kAuthority;
        } else {
          copy_base_authority();
          state_ = State::kPath;
          back_up();
        }
        return true;

      case State::kSpecialAuthoritySlashes:
        state_ = State::kSpecialAuthorityIgnoreSlashes;
        if (c == '/' && remaining_starts_with('/')) {
          ++pointer_;
        } else {
          back_up();
        }
        return true;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state_ = State::kAuthority;
          back_up();
        }
        return true;

      case State::kAuthority:
        return authority(c);

      case State::kHost:
        return host(c);

      case State::kPort:
        return port(c);

      case State::kFile:
        url_.scheme_ = "file";
        url_.host_ = std::string();
        if (c == '/' || c == '\\') {
          state_ = State::kFileSlash;
        } else if (base_ != nullptr && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          if (c == '?') {
            url_.query_ = std::string();
            state_ = State::kQuery;
          } else if (c == '#') {
            url_.fragment_ = std::string();
            state_ = State::kFragment;
          } else if (c != kEof) {
            url_.query_.reset();
            if (!starts_with_windows_drive_letter(input_, pointer_)) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state_ = State::kPath;
            back_up();
          }
        } else {
          state_ = State::kPath;
          back_up();
        }
        return true;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state_ = State::kFileHost;
        } else {
          if (base_ != nullptr && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            // "/x" against a base on C: stays on that drive, giving "/C:/x", unless the input
            // names a drive of its own.
            if (!starts_with_windows_drive_letter(input_, pointer_) && !base_->path_.empty() &&
                is_normalized_windows_drive_letter(base_->path_[0])) {
              url_.path_.push_back(base_->path_[0]);
            }
          }
          state_ = State::kPath;
          back_up();
        }
        return true;

      case State::kFileHost:
        return file_host(c);

      case State::kPathStart:
        if (special()) {
          state_ = State::kPath;
          if (c != '/' && c != '\\') back_up();
        } else if (c == '?') {
          url_.query_ = std::string();
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state_ = State::kFragment;
        } else if (c != kEof) {
          state_ = State::kPath;
          if (c != '/') back_up();
        }
        return true;

      case State::kPath:
        path(c);
        return true;

      case State::kOpaquePath:
        if (c == '?') {
          url_.query_ = std::string();
          state_ = State::kQuery;
        } else if (c == '#') {
          url_.fragment_ = std::string();
          state_ = State::kFragment;
        } else if (c == ' ') {
          const char32_t next = at(pointer_ + 1);
          // A space right before the query or fragment is written as %20, while other spaces stay:
          // "a  ?q" gives "a %20".
          url_.path_[0] += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != kEof) {
          append_percent_encoded(url_.path_[0], c, EncodeSet::kC0Control);
        }
        return true;

      case State::kQuery:
        if (c == '#') {
          url_.fragment_ = std::string();
          state_ = State::kFragment;
        } else if (c != kEof) {
          // query_ holds a value by now, since each transition into this state assigns a string
          // first. The same goes for fragment_ and its state.
          append_percent_encoded(*url_.query_, c,
                                 special() ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
        }
        return true;

      case State::kFragment:
        if (c != kEof) append_percent_encoded(*url_.fragment_, c, EncodeSet::kFragment);
        return true;
    }
    return false;
  }

  // Collects text until it is known whether it was credentials or a host. An "@" turns the buffer
  // into user name and password; a delimiter sends the cursor back so that host() reads the same
  // text.
  bool authority(char32_t c) {
    if (c == '@') {
      // An earlier "@" turned out to be part of the credentials: "a@b@h" gives the user name
      // "a%40b". The escape survives because "%" is in no encode set.
      if (at_sign_seen_) buffer_.insert(0, "%40");
      at_sign_seen_ = true;
      for (const char32_t code_point : utf8_decode(buffer_)) {
        // The first colon splits user name from password. Later ones go into the password as %3A,
        // even after another "@", because the flag is a member.
        if (code_point == ':' && !password_token_seen_) {
          password_token_seen_ = true;
          continue;
        }
        append_percent_encoded(password_token_seen_ ? url_.password_ : url_.username_, code_point,
                               EncodeSet::kUserinfo);
      }
      clear_buffer();
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || is_special_backslash(c)) {
      if (at_sign_seen_ && buffer_.empty()) return false;
      // Read the buffered host and port again, in the host state.
      pointer_ -= buffer_code_points_ + 1;
      clear_buffer();
      state_ = State::kHost;
    } else {
      append_buffer(c);
    }
    return true;
  }

  bool host(char32_t c) {
    // Inside brackets a colon belongs to an IPv6 address, so "[::1]:80" splits at the last colon.
    if (c == ':' && !inside_brackets_) {
      if (buffer_.empty()) return false;
      url_.host_ = parse_host(buffer_, special() ? HostKind::kSpecial : HostKind::kOpaque);
      if (!url_.host_) return false;
      clear_buffer();
      state_ = State::kPort;
    } else if (c == kEof || c == '/' || c == '?' || c == '#' || is_special_backslash(c)) {
      back_up();
      if (special() && buffer_.empty()) return false;
      url_.host_ = parse_host(buffer_, special() ? HostKind::kSpecial : HostKind::kOpaque);
      if (!url_.host_) return false;
      clear_buffer();
      state_ = State::kPathStart;
    } else {
      if (c == '[') inside_brackets_ = true;
      if (c == ']') inside_brackets_ = false;
      append_buffer(c);
    }
    return true;
  }

  bool port(char32_t c) {
    if (is_ascii_digit(c)) {
      // Past five digits without a leading zero the port is out of range anyway.
      port_value_ = std::min<std::uint32_t>(port_value_ * 10 + (c - '0'), 100000);
      port_digits_ = true;
      return true;
    }
    if (c == kEof || c == '/' || c == '?' || c == '#' || is_special_backslash(c)) {
      if (port_digits_) {
        if (port_value_ > 65535) return false;
        const SpecialScheme* scheme = find_special(url_.scheme_);
        if (scheme != nullptr && scheme->default_port == static_cast<int>(port_value_)) {
          url_.port_.reset();
        } else {
          url_.port_ = static_cast<std::uint16_t>(port_value_);
        }
      }
      state_ = State::kPathStart;
      back_up();
      return true;
    }
    return false;
  }

  bool file_host(char32_t c) {
    if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
      append_buffer(c);
      return true;
    }
    back_up();
    if (is_windows_drive_letter(buffer_)) {
      // A drive letter is not a host: the buffer goes on to the path state as it is.
      state_ = State::kPath;
    } else if (buffer_.empty()) {
      url_.host_ = std::string();
      state_ = State::kPathStart;
    } else {
      url_.host_ = parse_host(buffer_, HostKind::kSpecial);
      if (!url_.host_) return false;
      if (*url_.host_ == "localhost") url_.host_ = std::string();
      clear_buffer();
      state_ = State::kPathStart;
    }
    return true;
  }

  void path(char32_t c) {
    const bool slash = c == '/' || is_special_backslash(c);
    if (c == kEof || slash || c == '?' || c == '#') {
      if (is_double_dot_segment(buffer_)) {
        // A dot segment at the end leaves a trailing slash: "/a/b/.." drops b and adds an empty
        // segment, giving "/a/". In "/a/../c" the slash after the dots means that another segment
        // follows, so none is added.
        shorten_path();
        if (!slash) url_.path_.emplace_back();
      } else if (is_single_dot_segment(buffer_) && !slash) {
        url_.path_.emplace_back();
      } else if (!is_single_dot_segment(buffer_)) {
        // A drive letter written "C|" is stored as "C:", the form that shorten_path() recognises.
        // Outside the first segment of a file URL the bar stays.
        if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer_)) {
          buffer_[1] = ':';
        }
        url_.path_.push_back(buffer_);
      }
      clear_buffer();
      if (c == '?') {
        url_.query_ = std::string();
        state_ = State::kQuery;
      } else if (c == '#') {
        url_.fragment_ = std::string();
        state_ = State::kFragment;
      }
    } else {
      // Escaped on the way in, so segments are stored in their final form. "%2e" keeps its
      // spelling, which is why the dot tests compare against it.
      append_percent_encoded(buffer_, c, EncodeSet::kPath);
    }
  }

  std::u32string input_;
  const Url* base_;
  Url url_;
  State state_ = State::kSchemeStart;
  std::size_t pointer_ = 0;
  std::string buffer_;
  std::size_t buffer_code_points_ = 0;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
  std::uint32_t port_value_ = 0;
  bool port_digits_ = false;
};

std::optional<Url> parse(std::string_view input, const Url* base) {
  return Parser(preprocess(input), base).run();
}

bool Url::is_special() const { return find_special(scheme_) != nullptr; }

std::string Url::port() const { return port_ ? std::to_string(*port_) : std::string(); }

std::string Url::pathname() const {
  if (opaque_path_) return path_.empty() ? std::string() : path_[0];
  std::string out;
  for (const auto& segment : path_) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

// A present but empty query gives an empty string here, while href() still writes its "?".
std::string Url::search() const {
  return (query_ && !query_->empty()) ? "?" + *query_ : std::string();
}

std::string Url::hash() const {
  return (fragment_ && !fragment_->empty()) ? "#" + *fragment_ : std::string();
}

std::string Url::href() const {
  std::string out = scheme_ + ":";
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out.push_back(':');
        out += password_;
      }
      out.push_back('@');
    }
    out += *host_;
    if (port_) {
      out.push_back(':');
      out += std::to_string(*port_);
    }
  } else if (!opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Keeps "//" at the start of the path from reading as an authority.
    out += "/.";
  }
  out += pathname();
  if (query_) {
    out.push_back('?');
    out += *query_;
  }
  if (fragment_) {
    out.push_back('#');
    out += *fragment_;
  }
  return out;
}

}  // namespace tarvo::url
