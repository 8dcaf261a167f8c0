// Writes, for each file named on the command line that holds UTF-8 text, a line of
// JavaScript that checks the encoder's literal against the file's bytes; node runs them.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "app/target.hpp"
#include "url/unicode.hpp"

int main(int argc, char** argv) {
  std::cout << "'use strict';\nlet bad = 0;\n"
               "function check(text, hex) {\n"
               "  if (Buffer.from(text, 'utf8').toString('hex') !== hex) { bad++; console.log(hex); }\n"
               "}\n";
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string text = bytes.str();
    if (!tarvo::url::is_valid_utf8(text)) continue;
    std::string hex;
    char byte[3];
    for (const unsigned char c : text) {
      std::snprintf(byte, sizeof byte, "%02x", c);
      hex += byte;
    }
    std::cout << "check(" << tarvo::app::js_string_literal(text) << ", '" << hex << "');\n";
  }
  std::cout << "process.exit(bad === 0 ? 0 : 1);\n";
  return 0;
}
