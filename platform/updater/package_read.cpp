/*
 * Reads a gzip-compressed tar package held in memory with libarchive and turns it into a list of
 * checked members. normalise_member_name gives every name one form, and read_package applies it to
 * the program's file list and to each archived name, so the two compare as plain strings. Any
 * refusal ends the whole read with an error, so a caller gets every member or none.
 */
#include "platform/updater/package_read.h"

#include <algorithm>
#include <memory>

#include <archive.h>
#include <archive_entry.h>

namespace platform::updater {
namespace {

// A package holds one program; anything near this size is not one.
constexpr std::int64_t kMaxMemberBytes = std::int64_t{1} << 30;
// Data is read in pieces of at most 1 MiB, so the buffer never runs far ahead of the bytes that
// have actually arrived.
constexpr std::size_t kReadChunk = std::size_t{1} << 20;

std::string quoted(std::string_view name) { return "\"" + std::string(name) + "\""; }

// libarchive may have no message for its last error, and a fixed text keeps the error line from
// being built from a null pointer.
std::string archive_text(archive* a) {
  const char* text = archive_error_string(a);
  return text != nullptr ? text : "unknown archive error";
}

// What makes a member unacceptable, or empty when it is a plain file.
std::string refusal(archive_entry* entry) {
  // Checked before the type, because a hard-link entry may report itself as a regular file.
  if (archive_entry_hardlink(entry) != nullptr) return "is a hard link";
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG: return "";
    case AE_IFLNK: return "is a symbolic link";
    case AE_IFDIR: return "is a folder";
    case AE_IFCHR:
    case AE_IFBLK: return "is a device";
    default: return "is not a regular file";
  }
}

}  // namespace

// Splits on '/', drops empty and "." parts and rejoins the rest. A ".." anywhere gives nullopt,
// even where it would stay inside the folder. Example: "a//./b/" yields the parts a, empty, . and
// b, and gives "a/b"; "./." leaves nothing and gives nullopt.
std::optional<std::string> normalise_member_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return std::nullopt;
  std::string out;
  while (!name.empty()) {
    const std::size_t slash = name.find('/');
    const std::string_view part = name.substr(0, slash);
    name = slash == std::string_view::npos ? std::string_view() : name.substr(slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    if (!out.empty()) out += '/';
    out += part;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

Result<std::vector<PackageMember>> read_package(std::span<const std::uint8_t> package,
                                                const std::vector<std::string>& own_files) {
  // Allowed names are normalised the same way as member names, so "./bin/x" in the list matches
  // "bin//x" in the archive. A list entry that does not normalise matches nothing.
  std::vector<std::string> allowed;
  for (const auto& file : own_files) {
    if (auto name = normalise_member_name(file)) allowed.push_back(std::move(*name));
  }

  const std::unique_ptr<archive, decltype(&archive_read_free)> handle(archive_read_new(), &archive_read_free);
  archive* a = handle.get();
  if (a == nullptr) return error("libarchive cannot start reading");
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  if (archive_read_open_memory(a, package.data(), package.size()) != ARCHIVE_OK) {
    return error("the update package cannot be read: " + archive_text(a));
  }

  std::vector<PackageMember> members;
  for (;;) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(a, &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      return error("the update package cannot be read: " + archive_text(a));
    }
    // Only gzip: an uncompressed or otherwise compressed archive is not a package.
    if (archive_filter_code(a, 0) != ARCHIVE_FILTER_GZIP) {
      return error("the update package is not a gzip-compressed tar archive");
    }
    const char* raw = archive_entry_pathname(entry);
    if (raw == nullptr) return error("the update package holds a member whose name cannot be read");
    const std::string_view raw_name = raw;
    // Reported on its own so the message names the cause; normalisation would also refuse the
    // name, but as lying outside the folder.
    if (raw_name.starts_with('/')) {
      return error("the update package member " + quoted(raw_name) + " has an absolute name");
    }
    const auto name = normalise_member_name(raw_name);
    if (!name) return error("the update package member " + quoted(raw_name) + " lies outside the install folder");
    if (const std::string why = refusal(entry); !why.empty()) {
      return error("the update package member " + quoted(raw_name) + " " + why);
    }
    if (std::find(allowed.begin(), allowed.end(), *name) == allowed.end()) {
      return error("the update package member " + quoted(raw_name) + " is not a file of this program");
    }
    // Compared after normalisation, so "a" and "./a" count as the same member.
    if (std::any_of(members.begin(), members.end(), [&](const PackageMember& m) { return m.name == *name; })) {
      return error("the update package holds " + quoted(*name) + " more than once");
    }
    const std::int64_t size = archive_entry_size(entry);
    // A negative size, or one above 1 GiB, is refused before any buffer is made.
    if (size < 0 || size > kMaxMemberBytes) {
      return error("the update package member " + quoted(raw_name) + " has an impossible size");
    }

    PackageMember member;
    member.name = *name;
    member.mode = static_cast<unsigned>(archive_entry_perm(entry));
    // The header's size is only a claim: the buffer grows with the data
    // that really comes, so a few forged bytes cannot make a huge one.
    const auto declared = static_cast<std::size_t>(size);
    // Example: a declared 2.5 MiB member asks for 1, 1 and then 0.5 MiB. Each read may return less
    // than was asked for, and the buffer is trimmed to what came before the next round.
    while (member.data.size() < declared) {
      const std::size_t filled = member.data.size();
      member.data.resize(filled + std::min(kReadChunk, declared - filled));
      const la_ssize_t got = archive_read_data(a, member.data.data() + filled, member.data.size() - filled);
      if (got < 0) return error("the update package cannot be read: " + archive_text(a));
      // A zero-byte read means the archive ended before the declared size was reached.
      if (got == 0) return error("the update package member " + quoted(raw_name) + " is cut short");
      member.data.resize(filled + static_cast<std::size_t>(got));
    }
    members.push_back(std::move(member));
  }
  if (members.empty()) return error("the update package is empty");
  return members;
}

}  // namespace platform::updater
