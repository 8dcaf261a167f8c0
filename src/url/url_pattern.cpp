/*
 * Compiles a URL pattern string into one regular expression per URL component and tests parsed
 * URLs against them. UrlPattern::parse tokenises the text leniently to cut it into components and
 * gives missing ones a wildcard. Each component is then tokenised again, strictly, and split into
 * parts whose fixed text is canonicalised, and the parts become a regular expression. The protocol
 * is compiled first, because whether it can match a special scheme decides how host, path and
 * search are treated. Failures travel as PatternError, which parse turns into no value.
 */
#include "url/url_pattern.hpp"

#include <re2/re2.h>
#include <unicode/uchar.h>

#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "url/host.hpp"
#include "url/percent_encoding.hpp"
#include "url/unicode.hpp"

namespace tarvo::url {

namespace {

// ---------------------------------------------------------------- tokenizer

enum class TokenType {
  kOpen,
  kClose,
  kRegexp,
  kName,
  kChar,
  kEscapedChar,
  kOtherModifier,
  kAsterisk,
  kEnd,
  kInvalidChar
};

struct Token {
  TokenType type;
  std::size_t index;  // code point index in the input
  std::u32string value;
};

enum class Policy { kStrict, kLenient };

// Thrown on a pattern that can not be used; UrlPattern::parse catches it and returns no value.
struct PatternError {};

bool is_name_code_point(char32_t c, bool first) {
  if (c == '$' || c == '_') return true;
  if (!first && (c == 0x200C || c == 0x200D)) return true;
  return u_hasBinaryProperty(static_cast<UChar32>(c), first ? UCHAR_ID_START : UCHAR_ID_CONTINUE);
}

// Splits the pattern in one pass. A token's index is where its construct starts, but its value
// leaves out the syntax: ":id" gives id, "(a)" gives a, and a backslash before a dot gives the
// dot. The lenient policy turns malformed constructs into kInvalidChar tokens so that a whole URL
// can still be cut up; the strict one throws.
std::vector<Token> tokenize(const std::u32string& input, Policy policy) {
  std::vector<Token> tokens;
  const std::size_t n = input.size();
  std::size_t index = 0;
  const auto add = [&](TokenType type, std::size_t next, std::size_t value_start,
                       std::size_t value_length) {
    tokens.push_back({type, index, input.substr(value_start, value_length)});
    index = next;
  };
  const auto error = [&](std::size_t value_start, std::size_t next) {
    if (policy == Policy::kStrict) throw PatternError{};
    add(TokenType::kInvalidChar, next, value_start, next - value_start);
  };
  while (index < n) {
    const char32_t c = input[index];
    const std::size_t next = index + 1;
    if (c == '*') {
      add(TokenType::kAsterisk, next, index, 1);
      continue;
    }
    if (c == '+' || c == '?') {
      add(TokenType::kOtherModifier, next, index, 1);
      continue;
    }
    if (c == '\\') {
      if (index == n - 1) {
        error(next, next);
        continue;
      }
      add(TokenType::kEscapedChar, next + 1, next, 1);
      continue;
    }
    if (c == '{') {
      add(TokenType::kOpen, next, index, 1);
      continue;
    }
    if (c == '}') {
      add(TokenType::kClose, next, index, 1);
      continue;
    }
    if (c == ':') {
      std::size_t position = next;
      while (position < n && is_name_code_point(input[position], position == next)) ++position;
      if (position <= next) {
        error(index, next);
        continue;
      }
      add(TokenType::kName, position, next, position - next);
      continue;
    }
    if (c == '(') {
      int depth = 1;
      std::size_t position = next;
      bool failed = false;
      while (position < n) {
        const char32_t r = input[position];
        if (r > 0x7F || (position == next && r == '?')) {
          failed = true;
          break;
        }
        if (r == '\\') {
          if (position == n - 1 || input[position + 1] > 0x7F) {
            failed = true;
            break;
          }
          // Jumping over the escaped character keeps an escaped parenthesis from changing depth.
          position += 2;
          continue;
        }
        if (r == ')') {
          if (--depth == 0) {
            ++position;
            break;
          }
        } else if (r == '(') {
          ++depth;
          // Nested groups have to start with "(?": "(a(?:b))" is accepted with the value "a(?:b)",
          // while "(a(b))" is an error.
          if (position == n - 1 || input[position + 1] != '?') {
            failed = true;
            break;
          }
        }
        ++position;
      }
      // After a complete group, position is one past the closing parenthesis, so the value is
      // position - next - 1 long. "()" gives 0 and is refused, as is input that ends before depth
      // returns to 0.
      if (failed || depth != 0 || position - next - 1 == 0) {
        error(index, std::max(position, next));
        continue;
      }
      add(TokenType::kRegexp, position, next, position - next - 1);
      continue;
    }
    add(TokenType::kChar, next, index, 1);
  }
  // The end token carries index n, which lets component_string() cut a last component that runs to
  // the end of the input.
  tokens.push_back({TokenType::kEnd, n, {}});
  return tokens;
}

// ---------------------------------------------------------------- pattern parser

enum class PartType { kFixedText, kRegexp, kSegmentWildcard, kFullWildcard };
enum class Modifier { kNone, kOptional, kZeroOrMore, kOneOrMore };

struct Part {
  PartType type;
  // Fixed text after encoding, or the regexp source. Empty for both kinds of wildcard, whose
  // source generate_regexp supplies.
  std::u32string value;
  Modifier modifier;
  std::u32string name;
  std::u32string prefix;
  std::u32string suffix;
};

// The delimiter is what a segment wildcard may not cross, and the prefix is the character that a
// following group takes in as its own. Paths of special schemes use "/" for both; hostnames have
// "." as delimiter and no prefix.
struct Options {
  std::u32string delimiter;
  std::u32string prefix;
};

using Encode = std::function<std::u32string(const std::u32string&)>;

std::u32string escape_regexp(const std::u32string& s) {
  std::u32string out;
  for (const char32_t c : s) {
    if (std::u32string_view(U".+*?^${}()[]|/\\").find(c) != std::u32string_view::npos) {
      out.push_back('\\');
    }
    out.push_back(c);
  }
  return out;
}

std::u32string segment_wildcard_regexp(const Options& options) {
  // "[\s\S]" is any character, like the standard's "[^]", in a form RE2 reads too.
  if (options.delimiter.empty()) return U"[\\s\\S]+?";
  return U"[^" + escape_regexp(options.delimiter) + U"]+?";
}

class PatternParser {
 public:
  PatternParser(const std::u32string& input, const Options& options, Encode encode)
      : tokens_(tokenize(input, Policy::kStrict)), options_(options), encode_(std::move(encode)) {
    segment_wildcard_ = segment_wildcard_regexp(options_);
  }

  // Turns tokens into parts from left to right. Plain characters gather in pending_ until a group
  // needs a part of its own; they are flushed before it, which keeps the parts in input order. The
  // end of input flushes what is left, and a token that fits nowhere, such as a stray "}" or a "+"
  // after plain text, fails the final check for the end token.
  std::vector<Part> parse() {
    while (index_ < tokens_.size()) {
      const Token* char_token = try_consume(TokenType::kChar);
      const Token* name_token = try_consume(TokenType::kName);
      const Token* regexp_or_wildcard = try_consume_regexp_or_wildcard();
      if (name_token != nullptr || regexp_or_wildcard != nullptr) {
        std::u32string prefix = char_token ? char_token->value : U"";
        // With the prefix "/", the slash in "/:id" joins the group, but the a in "a:id" is plain
        // text. An escaped slash is not a kChar token and so does not join either.
        if (!prefix.empty() && prefix != options_.prefix) {
          pending_ += prefix;
          prefix.clear();
        }
        flush_pending();
        const Token* modifier = try_consume_modifier();
        add_part(prefix, name_token, regexp_or_wildcard, U"", modifier);
        continue;
      }
      const Token* fixed = char_token ? char_token : try_consume(TokenType::kEscapedChar);
      if (fixed != nullptr) {
        pending_ += fixed->value;
        continue;
      }
      if (try_consume(TokenType::kOpen) != nullptr) {
        // In "{a(b)c}?" the prefix is a, the suffix is c, and the modifier covers the three
        // together. Braces around plain text put it all in the prefix and leave the suffix empty.
        const std::u32string prefix = consume_text();
        const Token* name = try_consume(TokenType::kName);
        const Token* regexp = try_consume_regexp_or_wildcard();
        const std::u32string suffix = consume_text();
        consume_required(TokenType::kClose);
        const Token* modifier = try_consume_modifier();
        add_part(prefix, name, regexp, suffix, modifier);
        continue;
      }
      flush_pending();
      consume_required(TokenType::kEnd);
    }
    return std::move(parts_);
  }

 private:
  // Moves on only when the type fits. The returned pointer stays valid because tokens_ is not
  // changed after construction.
  const Token* try_consume(TokenType type) {
    if (index_ >= tokens_.size() || tokens_[index_].type != type) return nullptr;
    return &tokens_[index_++];
  }
  const Token* try_consume_regexp_or_wildcard() {
    const Token* token = try_consume(TokenType::kRegexp);
    return token ? token : try_consume(TokenType::kAsterisk);
  }
  const Token* try_consume_modifier() {
    const Token* token = try_consume(TokenType::kOtherModifier);
    return token ? token : try_consume(TokenType::kAsterisk);
  }
  void consume_required(TokenType type) {
    if (try_consume(type) == nullptr) throw PatternError{};
  }
  std::u32string consume_text() {
    std::u32string out;
    for (;;) {
      const Token* token = try_consume(TokenType::kChar);
      if (token == nullptr) token = try_consume(TokenType::kEscapedChar);
      if (token == nullptr) return out;
      out += token->value;
    }
  }
  void flush_pending() {
    if (pending_.empty()) return;
    // The joined text is encoded at once, which matters for paths of special schemes: "/a/../b"
    // has to arrive whole to become "/b".
    parts_.push_back({PartType::kFixedText, encode_(pending_), Modifier::kNone, U"", U"", U""});
    pending_.clear();
  }

  void add_part(const std::u32string& prefix, const Token* name_token, const Token* regexp_token,
                const std::u32string& suffix, const Token* modifier_token) {
    Modifier modifier = Modifier::kNone;
    if (modifier_token != nullptr) {
      modifier = modifier_token->value == U"?"   ? Modifier::kOptional
                 : modifier_token->value == U"*" ? Modifier::kZeroOrMore
                                                 : Modifier::kOneOrMore;
    }
    // Braces around plain text without a modifier change nothing, so "{ab}c" continues as the
    // single text abc.
    if (name_token == nullptr && regexp_token == nullptr && modifier == Modifier::kNone) {
      pending_ += prefix;
      return;
    }
    flush_pending();
    if (name_token == nullptr && regexp_token == nullptr) {
      if (prefix.empty()) return;
      parts_.push_back({PartType::kFixedText, encode_(prefix), modifier, U"", U"", U""});
      return;
    }
    std::u32string regexp_value;
    if (regexp_token == nullptr) {
      regexp_value = segment_wildcard_;
    } else if (regexp_token->type == TokenType::kAsterisk) {
      regexp_value = U".*";
    } else {
      regexp_value = regexp_token->value;
    }
    PartType type = PartType::kRegexp;
    // A regexp that spells out a wildcard is stored as that wildcard, so "(.*)" and "*" yield the
    // same part.
    if (regexp_value == segment_wildcard_) {
      type = PartType::kSegmentWildcard;
      regexp_value.clear();
    } else if (regexp_value == U".*") {
      type = PartType::kFullWildcard;
      regexp_value.clear();
    }
    std::u32string name;
    if (name_token != nullptr) {
      name = name_token->value;
    } else {
      // Unnamed groups are numbered from 0 in the order they appear. A written name can not begin
      // with a digit, so the two kinds do not collide.
      std::string number = std::to_string(next_numeric_name_++);
      name.assign(number.begin(), number.end());
    }
    if (!names_.insert(name).second) throw PatternError{};
    parts_.push_back({type, regexp_value, modifier, name, encode_(prefix), encode_(suffix)});
  }

  std::vector<Token> tokens_;
  Options options_;
  Encode encode_;
  std::u32string segment_wildcard_;
  std::size_t index_ = 0;
  std::u32string pending_;
  std::vector<Part> parts_;
  std::set<std::u32string> names_;
  int next_numeric_name_ = 0;
};

std::u32string modifier_text(Modifier m) {
  switch (m) {
    case Modifier::kOptional:
      return U"?";
    case Modifier::kZeroOrMore:
      return U"*";
    case Modifier::kOneOrMore:
      return U"+";
    case Modifier::kNone:
      break;
  }
  return U"";
}

std::u32string generate_regexp(const std::vector<Part>& parts, const Options& options) {
  std::u32string out = U"^";
  for (const auto& part : parts) {
    const std::u32string mod = modifier_text(part.modifier);
    if (part.type == PartType::kFixedText) {
      // The group makes the modifier apply to the whole text: "{ab}+" repeats ab and not just b.
      out += part.modifier == Modifier::kNone ? escape_regexp(part.value)
                                              : U"(?:" + escape_regexp(part.value) + U")" + mod;
      continue;
    }
    std::u32string regexp = part.value;
    if (part.type == PartType::kSegmentWildcard) regexp = segment_wildcard_regexp(options);
    if (part.type == PartType::kFullWildcard) regexp = U".*";
    // Without a repeat the modifier can follow the capture group. With one, the repeat goes inside
    // so that the group spans the whole run: "(a|b)+" becomes "((?:a|b)+)".
    const bool single = part.modifier == Modifier::kNone || part.modifier == Modifier::kOptional;
    if (part.prefix.empty() && part.suffix.empty()) {
      out += single ? U"(" + regexp + U")" + mod : U"((?:" + regexp + U")" + mod + U")";
      continue;
    }
    const std::u32string prefix = escape_regexp(part.prefix);
    const std::u32string suffix = escape_regexp(part.suffix);
    if (single) {
      out += U"(?:" + prefix + U"(" + regexp + U")" + suffix + U")" + mod;
      continue;
    }
    // One match, then any number of suffix, prefix and another match, so the separators are
    // required between repeats. "/:id+" in a special path gives
    // "(?:\/((?:[^\/]+?)(?:\/(?:[^\/]+?))*))", which matches "/a/b" but not "/a/".
    out += U"(?:" + prefix + U"((?:" + regexp + U")(?:" + suffix + prefix + U"(?:" + regexp +
           U"))*)" + suffix + U")";
    // One match is built in above, so allowing none means making the whole piece optional, prefix
    // and suffix included.
    if (part.modifier == Modifier::kZeroOrMore) out += U"?";
  }
  return out + U"$";
}

// ---------------------------------------------------------------- constructor string

enum class State {
  // The states follow the order of the components in a URL. change_state() compares them with <=
  // and >=, so reordering them would change its results.
  kInit,
  kProtocol,
  kAuthority,
  kUsername,
  kPassword,
  kHostname,
  kPort,
  kPathname,
  kSearch,
  kHash,
  kDone
};

using Init = std::array<std::optional<std::u32string>, UrlPattern::kComponents>;

int component_of(State s) {
  switch (s) {
    case State::kProtocol:
      return UrlPattern::kProtocol;
    case State::kUsername:
      return UrlPattern::kUsername;
    case State::kPassword:
      return UrlPattern::kPassword;
    case State::kHostname:
      return UrlPattern::kHostname;
    case State::kPort:
      return UrlPattern::kPort;
    case State::kPathname:
      return UrlPattern::kPathname;
    case State::kSearch:
      return UrlPattern::kSearch;
    case State::kHash:
      return UrlPattern::kHash;
    default:
      // The states without a component of their own; change_state() rules them out before it
      // indexes result_.
      return -1;
  }
}

bool is_special_scheme(std::string_view s) {
  return s == "ftp" || s == "file" || s == "http" || s == "https" || s == "ws" || s == "wss";
}

using Regex = std::shared_ptr<const re2::RE2>;

// Whether a compiled protocol component matches one of the special schemes.
bool protocol_matches_special(const Regex& regex) {
  for (const char* scheme : {"ftp", "file", "http", "https", "ws", "wss"}) {
    if (re2::RE2::FullMatch(scheme, *regex)) return true;
  }
  return false;
}

class ConstructorParser {
 public:
  // Keeps a reference to input, which has to outlive the parser. Lenient tokens are enough because
  // the components are tokenised again, strictly, when they are compiled.
  explicit ConstructorParser(const std::u32string& input)
      : input_(input), tokens_(tokenize(input, Policy::kLenient)) {}

  // Walks the tokens and cuts the input at URL delimiters. At first it just looks for a colon
  // outside braces. If one turns up, reading restarts as a protocol; without one the text is taken
  // as a hash, a search or a path, by its first token. Components that were neither written nor
  // implied stay without a value.
  Init parse(const std::function<Regex(const std::u32string&)>& compile_protocol) {
    while (index_ < tokens_.size()) {
      increment_ = 1;
      if (tokens_[index_].type == TokenType::kEnd) {
        if (state_ == State::kInit) {
          rewind();
          if (is_char(index_, U'#')) {
            change_state(State::kHash, 1);
          } else if (is_search_prefix()) {
            change_state(State::kSearch, 1);
          } else {
            change_state(State::kPathname, 0);
          }
          index_ += increment_;
          continue;
        }
        if (state_ == State::kAuthority) {
          // The text ended without an "@", so it was a host all along and is read again as one.
          rewind();
          state_ = State::kHostname;
          index_ += increment_;
          continue;
        }
        change_state(State::kDone, 0);
        break;
      }
      if (tokens_[index_].type == TokenType::kOpen) {
        // Delimiters inside braces do not end a component, so the tokens within a group are
        // stepped over.
        ++group_depth_;
        index_ += increment_;
        continue;
      }
      if (group_depth_ > 0) {
        if (tokens_[index_].type == TokenType::kClose) {
          --group_depth_;
        } else {
          index_ += increment_;
          continue;
        }
      }
      step(compile_protocol);
      index_ += increment_;
    }
    if (result_[UrlPattern::kHostname] && !result_[UrlPattern::kPort]) {
      result_[UrlPattern::kPort] = U"";
    }
    return result_;
  }

 private:
  void step(const std::function<Regex(const std::u32string&)>& compile_protocol) {
    switch (state_) {
      case State::kInit:
        if (is_char(index_, U':')) {
          rewind();
          state_ = State::kProtocol;
        }
        break;
      case State::kProtocol:
        if (is_char(index_, U':')) {
          // The protocol has to be compiled now, since whether it can match a special scheme
          // decides if text without "//" is an authority and what a skipped path becomes later. A
          // protocol that does not compile throws out of parse().
          special_ = protocol_matches_special(compile_protocol(component_string()));
          State next = State::kPathname;
          std::size_t skip = 1;
          if (is_char(index_ + 1, U'/') && is_char(index_ + 2, U'/')) {
            next = State::kAuthority;
            skip = 3;
          } else if (special_) {
            next = State::kAuthority;
          }
          change_state(next, skip);
        }
        break;
      case State::kAuthority:
        // Credentials can be told from a host only once an "@" or another delimiter turns up, so
        // either way reading goes back to the start of the authority.
        if (is_char(index_, U'@')) {
          rewind();
          state_ = State::kUsername;
        } else if (is_char(index_, U'/') || is_search_prefix() || is_char(index_, U'#')) {
          rewind();
          state_ = State::kHostname;
        }
        break;
      case State::kUsername:
        if (is_char(index_, U':')) {
          change_state(State::kPassword, 1);
        } else if (is_char(index_, U'@')) {
          change_state(State::kHostname, 1);
        }
        break;
      case State::kPassword:
        if (is_char(index_, U'@')) change_state(State::kHostname, 1);
        break;
      case State::kHostname:
        if (is_char(index_, U'[')) {
          ++bracket_depth_;
        } else if (is_char(index_, U']')) {
          --bracket_depth_;
        } else if (is_char(index_, U':') && bracket_depth_ == 0) {
          change_state(State::kPort, 1);
        } else if (is_char(index_, U'/')) {
          // The slash is part of the pathname, so it is not skipped, while "?" and "#" are
          // separators and are left out.
          change_state(State::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_char(index_, U'#')) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kPort:
        if (is_char(index_, U'/')) {
          change_state(State::kPathname, 0);
        } else if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_char(index_, U'#')) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kPathname:
        if (is_search_prefix()) {
          change_state(State::kSearch, 1);
        } else if (is_char(index_, U'#')) {
          change_state(State::kHash, 1);
        }
        break;
      case State::kSearch:
        if (is_char(index_, U'#')) change_state(State::kHash, 1);
        break;
      case State::kHash:
      case State::kDone:
        break;
    }
  }

  const Token& safe_token(std::size_t i) const {
    return i < tokens_.size() ? tokens_[i] : tokens_.back();
  }

  // A character token (not part of a pattern construct) with exactly this value.
  bool is_char(std::size_t i, char32_t c) const {
    const Token& token = safe_token(i);
    if (token.value.size() != 1 || token.value[0] != c) return false;
    return token.type == TokenType::kChar || token.type == TokenType::kEscapedChar ||
           token.type == TokenType::kInvalidChar;
  }

  bool is_search_prefix() const {
    if (is_char(index_, U'?')) return true;
    // An unescaped "?" is tokenised as a modifier. After a name, a regexp, a closing brace or an
    // asterisk it is one; anywhere else it starts the search, so "/a?b" is split and "/:id?" is
    // not.
    if (safe_token(index_).value != U"?") return false;
    if (index_ == 0) return true;
    const TokenType previous = safe_token(index_ - 1).type;
    return previous != TokenType::kName && previous != TokenType::kRegexp &&
           previous != TokenType::kClose && previous != TokenType::kAsterisk;
  }

  std::u32string component_string() const {
    const std::size_t start = safe_token(component_start_).index;
    const std::size_t end = safe_token(index_).index;
    return input_.substr(start, end - start);
  }

  void rewind() {
    // With an increment of 0 the main loop reads the component's first token next, now in
    // whichever state the caller sets.
    index_ = component_start_;
    increment_ = 0;
  }

  void change_state(State next, std::size_t skip) {
    if (state_ != State::kInit && state_ != State::kAuthority && state_ != State::kDone) {
      result_[component_of(state_)] = component_string();
    }
    if (state_ != State::kInit && next != State::kDone) {
      const bool from_authority = state_ >= State::kProtocol && state_ <= State::kPassword;
      if (from_authority && next >= State::kPort && next <= State::kHash &&
          !result_[UrlPattern::kHostname]) {
        result_[UrlPattern::kHostname] = U"";
      }
      if (state_ <= State::kPort && (next == State::kSearch || next == State::kHash) &&
          !result_[UrlPattern::kPathname]) {
        result_[UrlPattern::kPathname] = special_ ? U"/" : U"";
      }
      if (state_ <= State::kPathname && next == State::kHash && !result_[UrlPattern::kSearch]) {
        result_[UrlPattern::kSearch] = U"";
      }
    }
    state_ = next;
    index_ += skip;
    component_start_ = index_;
    increment_ = 0;
  }

  const std::u32string& input_;
  std::vector<Token> tokens_;
  Init result_;
  State state_ = State::kInit;
  std::size_t component_start_ = 0;
  std::size_t index_ = 0;
  std::size_t increment_ = 1;
  int group_depth_ = 0;
  int bracket_depth_ = 0;
  bool special_ = false;
};

// ---------------------------------------------------------------- canonicalisation

std::u32string encode_with(const std::u32string& value, EncodeSet set) {
  std::string out;
  for (const char32_t c : value) append_percent_encoded(out, c, set);
  return utf8_decode(out);
}

std::u32string canonicalize_protocol(const std::u32string& value) {
  if (value.empty()) return value;
  // A real parse checks the scheme and puts it in lower case; the dummy host just completes the
  // URL. Text that is no valid scheme, such as "a b", throws.
  const auto url = parse(utf8_encode(value) + "://dummy.test");
  if (!url) throw PatternError{};
  return utf8_decode(url->scheme());
}

std::u32string canonicalize_hostname(const std::u32string& value, bool special) {
  if (value.empty()) return value;
  // Called for one piece of fixed text at a time: in "*.example.com" it sees ".example.com"
  // without the wildcard.
  const auto host =
      parse_host(utf8_encode(value), special ? HostKind::kSpecial : HostKind::kOpaque);
  if (!host) throw PatternError{};
  return utf8_decode(*host);
}

std::u32string canonicalize_port(const std::u32string& value, const std::string& protocol) {
  if (value.empty()) return value;
  for (const char32_t c : value) {
    // Checked first because the URL parser would take "80/x" as a port and a path and succeed.
    if (c < '0' || c > '9') throw PatternError{};
  }
  // Parsing applies the range limit and drops leading zeros and the scheme's default port: with
  // https, "08443" becomes "8443" and "443" becomes empty.
  const auto url = parse(protocol.empty() ? "http://dummy.test:" + utf8_encode(value)
                                          : protocol + "://dummy.test:" + utf8_encode(value));
  if (!url) throw PatternError{};
  return utf8_decode(url->port());
}

std::u32string canonicalize_pathname(const std::u32string& value) {
  if (value.empty()) return value;
  const bool leading_slash = value[0] == '/';
  // Without the hyphen a piece such as ".." would be resolved as a dot segment. "a b" becomes "/-a
  // b", then "/-a%20b", and the first two characters are cut off again.
  std::u32string modified = leading_slash ? value : U"/-" + value;
  // "?" and "#" are path text here, not the start of a query or fragment.
  std::u32string escaped;
  for (const char32_t c : modified) {
    if (c == '?')
      escaped += U"%3F";
    else if (c == '#')
      escaped += U"%23";
    else
      escaped.push_back(c);
  }
  const auto url = parse("https://dummy.test" + utf8_encode(escaped));
  if (!url) throw PatternError{};
  std::u32string result = utf8_decode(url->pathname());
  if (leading_slash) return result;
  // Dot segments after a backslash can take the "/-" away too: a backslash and two dots
  // leave only "/".
  return result.size() > 2 ? result.substr(2) : std::u32string();
}

// RE2 matches in time linear in the input and without recursion, so a URL of any length
// is safe to match. A pattern it cannot compile (a lookaround, a back-reference) is refused.
Regex compile_regex(const std::u32string& source) {
  re2::RE2::Options options;
  options.set_encoding(re2::RE2::Options::EncodingUTF8);
  options.set_never_capture(true);  // only whether it matches counts, never the groups
  options.set_log_errors(false);
  auto regex = std::make_shared<const re2::RE2>(utf8_encode(source), options);
  // RE2 reports a bad source through ok() and does not throw, so it has to be asked.
  if (!regex->ok()) throw PatternError{};
  return regex;
}

struct CompiledComponent {
  std::string pattern;
  std::string regex_source;
  Regex regex;
};

CompiledComponent compile_component(const std::u32string& input, const Encode& encode,
                                    const Options& options) {
  const auto parts = PatternParser(input, options, encode).parse();
  const std::u32string source = generate_regexp(parts, options);
  return {utf8_encode(input), utf8_encode(source), compile_regex(source)};
}

std::u32string strip_prefix(std::u32string value, char32_t c) {
  if (!value.empty() && value.front() == c) value.erase(0, 1);
  return value;
}

}  // namespace

std::optional<UrlPattern> UrlPattern::parse(std::string_view text) {
  try {
    const std::u32string input = utf8_decode(text);
    const Options defaults{U"", U""};
    const auto compile_protocol = [&](const std::u32string& value) {
      return compile_component(value, canonicalize_protocol, defaults).regex;
    };
    Init init = ConstructorParser(input).parse(compile_protocol);
    if (init[kProtocol] && !init[kProtocol]->empty() && init[kProtocol]->back() == ':') {
      init[kProtocol]->pop_back();
    }
    if (init[kSearch]) init[kSearch] = strip_prefix(*init[kSearch], '?');
    if (init[kHash]) init[kHash] = strip_prefix(*init[kHash], '#');
    for (auto& component : init) {
      if (!component) component = U"*";
    }
    const std::string protocol_text = utf8_encode(*init[kProtocol]);
    if (is_special_scheme(protocol_text)) {
      // The URL parser is asked whether the port is the default: "443" with https comes back
      // empty, while "*" does not parse and is left alone. The url:: prefix is needed because
      // plain parse would name this member function.
      const auto url =
          url::parse(protocol_text + "://dummy.test:" + utf8_encode(*init[kPort]) + "/");
      if (url && url->port().empty() && !init[kPort]->empty()) init[kPort] = U"";
    }

    UrlPattern pattern;
    pattern.text_ = std::string(text);
    const auto keep = [&](Component c, CompiledComponent compiled) {
      pattern.components_[c] = {std::move(compiled.pattern), std::move(compiled.regex_source),
                                std::move(compiled.regex)};
    };
    auto protocol = compile_component(*init[kProtocol], canonicalize_protocol, defaults);
    // Has to be asked before the move below takes the regex away. Unlike is_special_scheme it
    // tests what the pattern can match, so "*" as protocol counts as special.
    const bool special = protocol_matches_special(protocol.regex);
    keep(kProtocol, std::move(protocol));
    const Encode userinfo = [](const std::u32string& v) {
      return encode_with(v, EncodeSet::kUserinfo);
    };
    keep(kUsername, compile_component(*init[kUsername], userinfo, defaults));
    keep(kPassword, compile_component(*init[kPassword], userinfo, defaults));
    // The dot as delimiter keeps a named group within one label of the host, so ":x" matches "a"
    // but not "a.b".
    keep(kHostname,
         compile_component(
             *init[kHostname],
             [special](const std::u32string& v) { return canonicalize_hostname(v, special); },
             Options{U".", U""}));
    const std::string scheme_for_port = is_special_scheme(protocol_text) ? protocol_text : "";
    keep(kPort, compile_component(
                    *init[kPort],
                    [&](const std::u32string& v) { return canonicalize_port(v, scheme_for_port); },
                    defaults));
    // Paths of special URLs are split at slashes and have their dot segments resolved. Other paths
    // may be opaque, so their text is just escaped, and with no delimiter a named group can cross
    // slashes.
    if (special) {
      keep(kPathname,
           compile_component(*init[kPathname], canonicalize_pathname, Options{U"/", U"/"}));
    } else {
      keep(kPathname,
           compile_component(
               *init[kPathname],
               [](const std::u32string& v) { return encode_with(v, EncodeSet::kC0Control); },
               defaults));
    }
    keep(kSearch, compile_component(
                      *init[kSearch],
                      [special](const std::u32string& v) {
                        return encode_with(v,
                                           special ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
                      },
                      defaults));
    keep(kHash, compile_component(
                    *init[kHash],
                    [](const std::u32string& v) { return encode_with(v, EncodeSet::kFragment); },
                    defaults));
    return pattern;
  } catch (const PatternError&) {
    return std::nullopt;
  }
}

bool UrlPattern::matches(const Url& url) const {
  // The values have to stand in the order of UrlPattern's component numbers, which index
  // components_. query() and fragment() are used instead of search() and hash() because the
  // pattern holds these without "?" and "#"; an absent one is compared as empty.
  const std::array<std::string, kComponents> values = {
      url.scheme(), url.username(), url.password(),           url.host(),
      url.port(),   url.pathname(), url.query().value_or(""), url.fragment().value_or("")};
  for (std::size_t i = 0; i < kComponents; ++i) {
    if (!re2::RE2::FullMatch(values[i], *components_[i].regex)) return false;
  }
  return true;
}

}  // namespace tarvo::url
