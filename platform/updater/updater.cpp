/*
 * Runs the update flow. check asks each configured endpoint for a manifest and uses the first
 * answer; download fetches the package and verifies its minisign signature; install verifies
 * again, reads the members and puts them in place. make_updater validates the configuration once
 * and stores the parsed key and current version in the Updater for every later call. Before any
 * package is fetched or installed, the version named in the signature's trusted comment is matched
 * against the offer.
 */
#include "platform/updater/updater.h"

#include <cstdlib>
#include <exception>
#include <string_view>

#include "platform/updater/manifest.h"
#include "platform/updater/package_install.h"
#include "platform/updater/package_read.h"

namespace platform::updater {
namespace {

// Byte caps passed to https_get as max_bytes: 1 MiB for a manifest and 512 MiB for a package.
constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{1} << 20;
constexpr std::uint64_t kMaxPackageBytes = std::uint64_t{512} << 20;

using namespace std::chrono_literals;

// Test builds only: one span that shortens every update time limit.
std::optional<std::chrono::milliseconds> test_time_limit() {
#if defined(ZELKOR_TEST_BUILD) && ZELKOR_TEST_BUILD
  // Only a whole positive decimal count is taken: "250" gives 250 ms, while "250ms", "0" or an
  // empty value leave the normal limits.
  if (const char* value = std::getenv("ZELKOR_TEST_UPDATE_TIME_LIMIT_MS")) {
    char* end = nullptr;
    const long long ms = std::strtoll(value, &end, 10);
    if (end != value && *end == '\0' && ms > 0) return std::chrono::milliseconds(ms);
  }
#endif
  return std::nullopt;
}

// Turns the endpoint's answer into the check's result.
Result<std::optional<Update>> read_answer(const FetchResponse& response, const Version& current,
                                          const std::string& current_text) {
  // A server that answers with an error status ends the check here; check does not try the next
  // endpoint for it.
  if (!is_success(response.status)) {
    return error("the update server answered with HTTP status " + std::to_string(response.status));
  }
  const std::string_view text(reinterpret_cast<const char*>(response.body.data()), response.body.size());
  // Whether anything newer is offered is decided first: only an offer needs a
  // package for this system.
  const auto offer = ZELKOR_TRY(parse_manifest_offer(text));
  const auto offered = parse_version(offer.version);
  if (!offered) return error("\"version\" in the update manifest: " + offered.error());
  // An equal or older offer gives an empty optional, not an error. parse_manifest, which takes the
  // platform key, runs only for a newer offer.
  if (compare_precedence(*offered, current) <= 0) return std::optional<Update>();
  auto manifest = ZELKOR_TRY(parse_manifest(text, platform_key()));

  Update update;
  // One leading "v" is dropped, so "v1.4.0" is stored as "1.4.0"; this is the text
  // check_signed_version later compares with the signed version.
  update.version = manifest.version.starts_with('v') ? manifest.version.substr(1) : manifest.version;
  update.notes = std::move(manifest.notes);
  update.pub_date = std::move(manifest.pub_date);
  update.url = std::move(manifest.url);
  update.signature = std::move(manifest.signature);
  update.current_version = current_text;
  return std::optional<Update>(std::move(update));
}

// The trusted comment must begin with the program's name and one space; whatever follows is read
// as a version.
constexpr std::string_view kSignedProgram = "zelkor-desktop ";

// The signature covers its trusted comment, so the version it names is the
// one the key's owner released: it must be the offered version, and newer.
Result<void> check_signed_version(const minisign::Signature& signature, const Update& update,
                                  const Version& current, const std::string& current_text) {
  const std::string& comment = signature.trusted_comment;
  const auto offered = parse_version(update.version);
  if (!offered) return error("the offered version " + update.version + " is not a semantic version");
  // Repeated here because download and install accept any Update, not only one that came from
  // check.
  if (compare_precedence(*offered, current) <= 0) {
    return error("the offered version " + update.version + " is not newer than the running " + current_text);
  }
  const auto refuse = [&] {
    return error("the package is signed as \"" + comment + "\", not as \"zelkor-desktop " + update.version + "\"");
  };
  if (!comment.starts_with(kSignedProgram)) return refuse();
  const auto signed_version = parse_version(std::string_view(comment).substr(kSignedProgram.size()));
  // Precedence equality ignores build metadata and a leading "v". Example: a comment naming
  // 2.0.0+b7 or v2.0.0 matches an offered 2.0.0, while 2.0.1 or an unparsable rest is refused.
  if (!signed_version || compare_precedence(*signed_version, *offered) != 0) return refuse();
  return {};
}

}  // namespace

TimeLimits default_manifest_limits() {
  TimeLimits limits;
  // Without a test override, the manifest fetch gets 30 seconds in total, and the other TimeLimits
  // fields keep their defaults.
  limits.total = test_time_limit().value_or(30s);
  return limits;
}

TimeLimits default_package_limits() {
  TimeLimits limits;
  limits.total = test_time_limit().value_or(60s);
  limits.bytes_per_second = 16 * 1024;
  // When the test span is set, it replaces both the total and the stall time.
  limits.stall = test_time_limit().value_or(30s);
  limits.stall_bytes = 1024;
  return limits;
}

Result<Updater> make_updater(UpdaterConfig config) {
  // Every configuration check happens here, so a bad key, version, prefix or file list fails at
  // construction rather than at the first update.
  if (config.endpoints.empty()) return error("no update endpoint is configured");
  auto key = minisign::decode_public_key(config.pubkey_base64);
  if (!key) return error("the updater's public key cannot be used: " + key.error());
  auto current = parse_version(config.current_version);
  if (!current) return error("the current version cannot be used: " + current.error());
  // An empty prefix passes this check.
  if (!config.install_prefix.empty() && !config.install_prefix.is_absolute()) {
    return error("the install folder " + config.install_prefix.string() + " is not an absolute path");
  }
  for (const auto& file : config.own_files) {
    // Own files must pass the member-name rules, so an absolute path or one containing ".." is
    // refused here instead of being left out of read_package's allowed names.
    if (!normalise_member_name(file)) return error("\"" + file + "\" is not a path inside the install folder");
  }
  return Updater(std::move(config), *key, std::move(*current));
}

Result<std::optional<Update>> Updater::check() const {
  std::string failures;
  // Endpoints are tried in the configured order, and only a failure to get any response moves on
  // to the next one.
  for (const auto& endpoint : config_.endpoints) {
    FetchOptions options;
    options.ca_file = config_.test_ca_file;
    options.max_bytes = kMaxManifestBytes;
    options.limits = config_.manifest_limits;
    auto response = https_get(endpoint, options);
    if (response) return read_answer(*response, current_, config_.current_version);
    // No answer: the next endpoint may give one.
    if (!failures.empty()) failures += "; ";
    // With several endpoints, each failure is prefixed by its endpoint and the failures are joined
    // by "; ", as in "A: E1; B: E2".
    failures += config_.endpoints.size() > 1 ? endpoint + ": " + response.error() : response.error();
  }
  return error(failures);
}

Result<std::vector<std::uint8_t>> Updater::download(const Update& update, ChunkCallback on_chunk,
                                                    DoneCallback on_done) const {
  // A signature that cannot be read would refuse any package: fail before fetching one.
  const auto signature = minisign::decode_signature(update.signature);
  // The signature is decoded and the version checked before the fetch, so an unreadable signature
  // or an old offer costs no download.
  if (!signature) return error("the package signature cannot be read: " + signature.error());

  ZELKOR_TRY(check_signed_version(*signature, update, current_, config_.current_version));

  FetchOptions options;
  options.ca_file = config_.test_ca_file;
  options.max_bytes = kMaxPackageBytes;
  options.on_chunk = std::move(on_chunk);
  options.limits = config_.package_limits;
  auto response = https_get(update.url, options);
  if (!response) return error("the package cannot be downloaded: " + response.error());
  if (!is_success(response->status)) {
    return error("the package server answered with HTTP status " + std::to_string(response->status));
  }
  // on_done runs after the body has arrived but before verification. An exception it throws
  // becomes an error instead of escaping.
  if (on_done) {
    try {
      on_done();
    } catch (const std::exception& e) {
      return error(std::string("the download's completion callback failed: ") + e.what());
    } catch (...) {
      return error("the download's completion callback failed");
    }
  }

  // The body is returned only when the signature over all of it verifies against the configured
  // key.
  ZELKOR_TRY(minisign::verify(key_, *signature, response->body));
  return std::move(response->body);
}

Result<void> Updater::install(const Update& update, std::span<const std::uint8_t> package) const {
  // A non-empty not_installed is used unchanged as the error text.
  if (!config_.not_installed.empty()) return error(config_.not_installed);
  const auto signature = minisign::decode_signature(update.signature);
  if (!signature) return error("the package signature cannot be read: " + signature.error());
  ZELKOR_TRY(check_signed_version(*signature, update, current_, config_.current_version));
  // The bytes passed in are verified here even if download already verified them.
  ZELKOR_TRY(minisign::verify(key_, *signature, package));
  auto members = ZELKOR_TRY(read_package(package, config_.own_files));
  // install_members is reached only after every member has passed read_package's checks, so no
  // earlier failure touches the install folder.
  return install_members(config_.install_prefix, config_.own_files, members);
}

Result<void> Updater::download_and_install(const Update& update, ChunkCallback on_chunk, DoneCallback on_done) const {
  // Nothing is fetched for an install that could not happen.
  if (!config_.not_installed.empty()) return error(config_.not_installed);
  auto package = ZELKOR_TRY(download(update, std::move(on_chunk), std::move(on_done)));
  // install repeats the signature and version checks on the downloaded bytes.
  return install(update, package);
}

}  // namespace platform::updater
