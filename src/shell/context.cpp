/*
 * Finds an embedded file by path and decompresses it anew on each call; an unknown path and data
 * that does not decode both give nothing.
 */
#include "shell/context.hpp"

#include <brotli/decode.h>

namespace tarvo::shell {

namespace {

std::optional<std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::string out;
  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  // This starting value lets the loop run. All input is offered at once, so a decoder asking for
  // more has truncated data: the loop ends and the result is refused below.
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    // With no output buffer offered, the decoder keeps its output internally;
    // BrotliDecoderTakeOutput lends it in chunks, copied before the next decoder call.
    std::size_t available_out = 0;
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out, nullptr,
                                           nullptr);
    const std::uint8_t* chunk = nullptr;
    std::size_t chunk_size = 0;
    while ((chunk = BrotliDecoderTakeOutput(state, &chunk_size)) != nullptr && chunk_size > 0) {
      out.append(reinterpret_cast<const char*>(chunk), chunk_size);
    }
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> Context::asset(std::string_view path) const {
  std::string key;
  // Entries are matched with a leading slash, so "index.html" and "/index.html" find the same one.
  if (path.empty() || path.front() != '/') key.push_back('/');
  key += path;
  for (const auto& entry : assets) {
    if (entry.path == key) return brotli_decompress(entry.compressed);
  }
  return std::nullopt;
}

}  // namespace tarvo::shell
