/*
 * https_get fetches one https address into memory through libcurl. It checks the scheme, then runs
 * a transfer whose progress and write callbacks share a Sink on its stack, and afterwards picks
 * one outcome in a fixed order. The progress callback enforces the total and stall limits, and the
 * write callback drops non-2xx bodies and oversized answers. Either callback stops the transfer by
 * leaving a reason in the Sink, and that reason wins over libcurl's own error.
 */
#include "platform/updater/http_fetch.h"

#include <algorithm>
#include <exception>
#include <memory>

#include <curl/curl.h>

namespace platform::updater {
namespace {

bool curl_ready() {
  // Once per process; thread-safe in this libcurl (7.84 and later).
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  // A failed initialisation is cached in the static too, so every later call reports failure
  // without retrying.
  return ready;
}

bool starts_with_https(const std::string& url) {
  static constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i) {
    const char c = url[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kScheme[i]) return false;
  }
  return true;
}

using Clock = std::chrono::steady_clock;

std::string seconds_text(std::chrono::milliseconds span) {
  const auto ms = span.count();
  // Whole seconds print as seconds, anything else as milliseconds: 110000 ms gives "110 s", 1500
  // ms gives "1500 ms".
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

struct Sink {
  CURL* curl = nullptr;
  const FetchOptions* options = nullptr;
  std::vector<std::uint8_t> body;
  bool refused = false;  // a non-2xx answer: its body is not taken
  std::string failure;   // why the transfer was stopped from here
  Clock::time_point started = Clock::now();
  // The stall window: when it began and how much had arrived by then.
  Clock::time_point window_start = started;
  std::uint64_t window_bytes = 0;
};

// libcurl's progress callback, called at least once a second: enforces the
// time limits. Non-zero stops the transfer.
int on_progress(void* user, curl_off_t download_total, curl_off_t downloaded, curl_off_t, curl_off_t) {
  auto& sink = *static_cast<Sink*>(user);
  const TimeLimits& limits = sink.options->limits;
  const auto now = Clock::now();
  if (limits.total.count() > 0) {
    auto allowed = limits.total;
    // A known size extends the total limit by the time the minimum rate needs for it. A 60 s total
    // at 100000 bytes per second for 5000000 bytes allows 60 + 50 = 110 s.
    if (limits.bytes_per_second != 0 && download_total > 0) {
      allowed += std::chrono::milliseconds(static_cast<std::uint64_t>(download_total) * 1000 / limits.bytes_per_second);
    }
    if (now - sink.started > allowed) {
      sink.failure = "the server did not finish its answer within " + seconds_text(allowed);
      return 1;
    }
  }
  if (limits.stall.count() > 0) {
    const auto received = static_cast<std::uint64_t>(downloaded);
    // The window restarts whenever at least stall_bytes have arrived since it began; otherwise the
    // transfer fails once the window has lasted longer than stall.
    if (received - sink.window_bytes >= limits.stall_bytes) {
      sink.window_start = now;
      sink.window_bytes = received;
    } else if (now - sink.window_start > limits.stall) {
      sink.failure = "the transfer stalled: fewer than " + std::to_string(limits.stall_bytes) + " bytes arrived in " +
                     seconds_text(limits.stall);
      return 1;
    }
  }
  return 0;
}

// libcurl's write callback: nothing may throw out of it.
std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto& sink = *static_cast<Sink*>(user);
  const std::size_t n = size * count;
  try {
    long status = 0;
    // The status is read for every chunk, so an error page's body is never kept. Returning a count
    // other than n makes libcurl abort the transfer with a write error.
    curl_easy_getinfo(sink.curl, CURLINFO_RESPONSE_CODE, &status);
    if (!is_success(status)) {
      sink.refused = true;
      return 0;
    }
    // A max_bytes of zero means no limit. With 100 allowed and 90 held, a 20-byte chunk fails.
    if (sink.options->max_bytes != 0 && sink.body.size() + n > sink.options->max_bytes) {
      sink.failure = "the answer is larger than " + std::to_string(sink.options->max_bytes) + " bytes";
      return 0;
    }
    sink.body.insert(sink.body.end(), data, data + n);
    if (sink.options->on_chunk) {
      curl_off_t length = -1;
      curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      // The first argument is this chunk's size, not the running total; libcurl's -1 for an
      // unknown size becomes nullopt.
      sink.options->on_chunk(n, length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length))
                                            : std::nullopt);
    }
    return n;
  } catch (const std::exception& e) {
    sink.failure = std::string("the download was stopped: ") + e.what();
  } catch (...) {
    sink.failure = "the download was stopped by an unknown exception";
  }
  return 0;
}

}  // namespace

Result<FetchResponse> https_get(const std::string& url, const FetchOptions& options) {
  if (!starts_with_https(url)) return error("not an https address: " + url);
  if (!curl_ready()) return error("libcurl cannot be initialised");
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) return error("libcurl cannot start a transfer");
  CURL* curl = handle.get();

  Sink sink;
  sink.curl = curl;
  sink.options = &options;
  // libcurl writes its detailed message here, so the buffer has to live until the transfer ends.
  char message[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  // Redirects are held to https as well, and one that leaves it ends in
  // CURLE_UNSUPPORTED_PROTOCOL, which is reported below.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Give up on a server that does not connect or stops sending, not on a slow one.
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  if (options.limits.total.count() > 0) {
    // This replaces the 30-second connect limit, so with a 10 s total the connection may take at
    // most 10 s.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::min<std::int64_t>(30000, options.limits.total.count())));
  }
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &sink);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
#if defined(ZELKOR_TEST_BUILD) && ZELKOR_TEST_BUILD
  if (!options.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, options.ca_file.c_str());
#endif

  const CURLcode result = curl_easy_perform(curl);
  FetchResponse response;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  // A callback's reason is checked first, since libcurl would only report the abort that reason
  // caused. A refused answer is then returned as a response carrying its status and an empty body,
  // not as an error.
  if (!sink.failure.empty()) return error(sink.failure);
  if (sink.refused) return response;
  if (result == CURLE_UNSUPPORTED_PROTOCOL) return error("the server redirected to an address that is not https");
  if (result != CURLE_OK) return error(message[0] != '\0' ? std::string(message) : curl_easy_strerror(result));
  response.body = std::move(sink.body);
  return response;
}

}  // namespace platform::updater
