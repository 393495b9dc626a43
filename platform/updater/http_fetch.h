// One HTTPS GET with libcurl: certificate checks on, redirects followed only
// to https addresses, the body collected in memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/result.h"

namespace platform::updater {

using ChunkCallback = std::function<void(std::size_t chunk, std::optional<std::uint64_t> total)>;

// Bounds on how long one request may take, so a server that trickles or stops
// sending cannot keep it open without end.
struct TimeLimits {
  std::chrono::milliseconds total{0};  // the whole request, connection included; 0: none
  // When non-zero, `total` grows by the answer's announced length at this many
  // bytes per second, so a big package gets the time its size needs.
  std::uint64_t bytes_per_second = 0;
  // When non-zero: fail when fewer than `stall_bytes` arrive within this long.
  std::chrono::milliseconds stall{0};
  std::uint64_t stall_bytes = 1;
};

struct FetchOptions {
  // A PEM file of certificates to trust instead of the system's. Honoured only
  // in a test build (ZELKOR_TEST_BUILD); a release build never reads it.
  std::string ca_file;
  std::uint64_t max_bytes = 0;  // 0: no limit
  ChunkCallback on_chunk;       // each piece of a successful response's body
  TimeLimits limits;
};

struct FetchResponse {
  long status = 0;  // the final HTTP status, after redirects
  std::vector<std::uint8_t> body;  // empty unless the status is 2xx
};

// An error means no answer (curl's text: no connection, TLS failure, ...);
// any HTTP answer is a response, successful or not.
[[nodiscard]] Result<FetchResponse> https_get(const std::string& url, const FetchOptions& options);

[[nodiscard]] inline bool is_success(long status) { return status >= 200 && status < 300; }

}  // namespace platform::updater
