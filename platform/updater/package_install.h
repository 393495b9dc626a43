// Putting checked package members in place under the install folder, all or
// nothing: a crash at any point leaves the whole old or the whole new
// program, once the next start has run recover_install.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/result.h"
#include "platform/updater/package_read.h"

namespace platform::updater {

// Called before each step of an install with the step's phase: "stage" (also
// once per piece of a file written), "journal", "switch", "commit", "clean".
// Lets a test stop the install at an exact point.
using InstallObserver = std::function<void(std::string_view phase)>;

// `own_files` are the program's files relative to `prefix`; the first is the
// program itself, whose folder holds the install journal. Under an flock on
// that folder (installs take turns; it adds no file):
// 0. recover_install, so an earlier interrupted install is settled first;
// 1. stage: each member is written beside its installed file as
//    ".NAME.update-new", synced, and given the old file's mode (0755 or 0644
//    for a new one, after the archived execute bits); missing folders are made;
// 2. journal: ".zelkor-desktop.update-journal" lists every member with its
//    staged file's device and inode (written under a temporary name and
//    renamed, so it is whole or absent);
// 3. switch: each staged file is exchanged with its installed one
//    (renameat2 RENAME_EXCHANGE), the program last, so the old file stays
//    at the staged name; an added file is renamed into place;
// 4. commit: the journal is removed; 5. clean: the old files are removed.
// A failure before the switch removes what was made; a failure during it
// puts the old files back.
[[nodiscard]] Result<void> install_members(const std::filesystem::path& prefix,
                                           const std::vector<std::string>& own_files,
                                           const std::vector<PackageMember>& members,
                                           const InstallObserver& observe = {});

// Settles an install a crash interrupted: with a journal present, when every
// member was switched in the install is finished; otherwise the switched ones
// are exchanged back (files the install added are removed), or, where an old
// file was not kept (a file system that cannot exchange), the rest is
// switched in. Then every
// leftover ".NAME.update-*" temporary of the own files is removed. Run at
// start, before the bridge library is loaded; skipped while another process
// installs. Gives a line saying what was done, empty when nothing was.
[[nodiscard]] Result<std::string> recover_install(const std::filesystem::path& prefix,
                                                  const std::vector<std::string>& own_files);

}  // namespace platform::updater
