// libFuzzer target: the update package reader. The input is a tar archive
// that the target compresses with gzip first (most inputs), so the fuzzer
// works on the archive's members rather than on deflate; an input that
// starts with 0xFF is handed over as it is. Whatever is read holds only
// the program's own files, each once, with a normalised name.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/updater/package_read.h"

namespace updater = platform::updater;

namespace {

const std::vector<std::string> kOwnFiles = {"bin/zelkor-desktop", "lib/zelkor-desktop/libzelkor-bridge.so"};

std::vector<std::uint8_t> gzipped(std::span<const std::uint8_t> bytes) {
  z_stream stream{};
  // 15 + 16: a gzip wrapper around the deflate stream.
  if (deflateInit2(&stream, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::vector<std::uint8_t> out(deflateBound(&stream, bytes.size()) + 32);
  stream.next_in = const_cast<Bytef*>(bytes.data());
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A normalised name is relative, has no empty, "." or ".." component, and
// normalises to itself.
void check_name(std::string_view raw) {
  const auto name = updater::normalise_member_name(raw);
  if (!name) return;
  if (name->empty() || name->front() == '/' || updater::normalise_member_name(*name) != *name) std::abort();
  for (std::size_t start = 0; start <= name->size();) {
    const std::size_t end = std::min(name->find('/', start), name->size());
    const std::string_view part = std::string_view(*name).substr(start, end - start);
    if (part.empty() || part == "." || part == "..") std::abort();
    start = end + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  check_name(std::string_view(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 512)));
  const std::span<const std::uint8_t> input(data, size);
  const bool raw = size > 0 && data[0] == 0xFF;
  const std::vector<std::uint8_t> package = raw ? std::vector<std::uint8_t>(input.begin() + 1, input.end())
                                                : gzipped(input);
  const auto members = updater::read_package(package, kOwnFiles);
  if (!members) return 0;
  if (members->empty()) std::abort();
  std::vector<std::string> seen;
  for (const auto& member : *members) {
    if (std::find(kOwnFiles.begin(), kOwnFiles.end(), member.name) == kOwnFiles.end()) std::abort();
    if (std::find(seen.begin(), seen.end(), member.name) != seen.end()) std::abort();
    if (updater::normalise_member_name(member.name) != member.name) std::abort();
    seen.push_back(member.name);
  }
  return 0;
}
