// Brotli decoding with libbrotlidec's streaming interface: the decoded size
// is not stored in the stream, so the output buffer grows until the decoder
// reports the end of the stream.
#include "platform/codec/brotli.h"

#include <memory>

#include <brotli/decode.h>

namespace platform {

namespace {

// Lets the unique_ptr destroy the decoder on every return path, including each error return inside
// the loop.
struct DecoderDeleter {
  void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
};

// Starting output size; each request for more output doubles it: 4096, 8192, 16384 and so on.
constexpr std::size_t kFirstChunk = 4096;

}  // namespace

Result<std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
  std::unique_ptr<BrotliDecoderState, DecoderDeleter> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!decoder) {
    return error("brotli: cannot create a decoder");
  }

  std::size_t available_in = compressed.size();
  const std::uint8_t* next_in = compressed.data();
  std::string out(kFirstChunk, '\0');
  std::size_t written = 0;

  for (;;) {
    std::size_t available_out = out.size() - written;
    // Recomputed on each pass because the resize below can move the string's buffer.
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
    const BrotliDecoderResult result = BrotliDecoderDecompressStream(
        decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    // The written count comes from the room the decoder left unused: with a 4096-byte buffer and
    // 96 bytes left, written becomes 4000.
    written = out.size() - available_out;

    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream make the whole input invalid.
        if (available_in != 0) {
          return error("brotli: unexpected data after the end of the stream (" +
                       std::to_string(available_in) + " bytes)");
        }
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        // resize keeps the written prefix, so the next pass resumes writing at `written`.
        out.resize(out.size() * 2);
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // All input was given at once, so a request for more means the stream ends early.
        return error("brotli: the stream is truncated (" + std::to_string(compressed.size()) +
                     " bytes read, no end of stream)");
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return error(std::string("brotli: corrupt stream: ") +
                     BrotliDecoderErrorString(BrotliDecoderGetErrorCode(decoder.get())));
    }
  }
}

}  // namespace platform
