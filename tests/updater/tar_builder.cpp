/*
 * Builds tar archives in memory with libarchive, for feeding straight to the package reader.
 * make_tar writes in the restricted pax format, optionally through gzip, and a write callback
 * appends each output chunk to one vector. Each TarMember becomes an entry whose type comes from
 * its kind; only regular files carry data.
 */
#include "tests/updater/tar_builder.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <stdexcept>

namespace zelkor::test {
namespace {

la_ssize_t append(archive*, void* user, const void* data, size_t size) {
  auto& out = *static_cast<std::vector<std::uint8_t>*>(user);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out.insert(out.end(), bytes, bytes + size);
  // Returning the full size tells libarchive every byte was taken.
  return static_cast<la_ssize_t>(size);
}

void check(archive* a, int status) {
  // Warnings are let through; only codes below ARCHIVE_WARN throw.
  if (status < ARCHIVE_WARN) throw std::runtime_error(archive_error_string(a));
}

}  // namespace

std::vector<std::uint8_t> make_tar(const std::vector<TarMember>& members, bool gzip) {
  std::vector<std::uint8_t> out;
  const std::unique_ptr<archive, decltype(&archive_write_free)> handle(archive_write_new(), &archive_write_free);
  archive* a = handle.get();
  check(a, archive_write_set_format_pax_restricted(a));
  if (gzip) check(a, archive_write_add_filter_gzip(a));
  // A last-block size of 1 stops libarchive padding the final block, so the output ends right
  // after the archive data.
  check(a, archive_write_set_bytes_in_last_block(a, 1));
  // &out is handed to append as its user data; no open or close callbacks are needed.
  check(a, archive_write_open(a, &out, nullptr, &append, nullptr));
  for (const auto& m : members) {
    const std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(), &archive_entry_free);
    archive_entry* e = entry.get();
    archive_entry_set_pathname(e, m.name.c_str());
    archive_entry_set_perm(e, m.mode);
    switch (m.kind) {
      case TarMember::Kind::file:
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_size(e, static_cast<la_int64_t>(m.data.size()));
        break;
      case TarMember::Kind::symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, m.link_target.c_str());
        break;
      case TarMember::Kind::hardlink:
        // A hard link is written with regular-file type plus a link target and no size.
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, m.link_target.c_str());
        break;
      case TarMember::Kind::folder: archive_entry_set_filetype(e, AE_IFDIR); break;
      case TarMember::Kind::device:
        archive_entry_set_filetype(e, AE_IFCHR);
        archive_entry_set_rdev(e, 0x0103);  // like /dev/null
        break;
      case TarMember::Kind::fifo: archive_entry_set_filetype(e, AE_IFIFO); break;
    }
    check(a, archive_write_header(a, e));
    // Files with no data skip the write.
    if (m.kind == TarMember::Kind::file && !m.data.empty()) {
      if (archive_write_data(a, m.data.data(), m.data.size()) < 0) throw std::runtime_error(archive_error_string(a));
    }
  }
  // Closing writes the end-of-archive blocks and flushes gzip; out is complete only after this.
  check(a, archive_write_close(a));
  return out;
}

}  // namespace zelkor::test
