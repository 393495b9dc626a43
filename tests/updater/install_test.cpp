// Download, verification and installation against a real HTTPS server, with
// packages signed by the real minisign: what gets installed and what is refused.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/updater/component_env.h"

namespace zelkor::test {
namespace {

using platform::updater::make_updater;
using platform::updater::Update;

// Checks against `published` and gives the offered update.
Update offered(const Published& published, const fs::path& prefix) {
  // Each call builds its own updater from a configuration naming only this manifest, so the offer
  // does not depend on an updater the caller may already hold.
  const auto updater = make_updater(config_for({published.manifest_url}, prefix));
  EXPECT_TRUE(updater) << updater.error();
  const auto checked = updater->check();
  // The failure message tells a failed check, shown by its error text, from a check that succeeded
  // but offered nothing, shown as "no update".
  EXPECT_TRUE(checked && checked->has_value()) << (checked ? "no update" : checked.error());
  // On either failure an empty Update is returned, so the calling test keeps running with the
  // failure already recorded.
  return checked && checked->has_value() ? **checked : Update{};
}

platform::Result<void> download_and_install(const Published& published, const fs::path& prefix) {
  // ZELKOR_TRY makes a construction error this function's result; the offer itself is fetched
  // through a second updater inside offered().
  const auto updater = ZELKOR_TRY(make_updater(config_for({published.manifest_url}, prefix)));
  // The two empty arguments leave the progress and completion callbacks unset.
  return updater.download_and_install(offered(published, prefix), {}, {});
}

mode_t mode_of(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
  // The mask keeps the permission bits plus setuid, setgid and sticky and drops the file-type
  // bits, so a 0750 regular file compares as 0750; if stat fails, the zeroed struct gives 0.
  return st.st_mode & 07777;
}

TEST(Install, ReplacesTheProgramsFilesKeepingTheirModes) {
  // The same expectations run once with a legacy signature and once with a prehashed one, each
  // against a fresh install and a freshly published release.
  for (const bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy signature" : "prehashed signature");
    const Installed installed;
    Release release;
    release.legacy = legacy;
    const auto published = publish(release);

    std::size_t received = 0;
    std::size_t chunks = 0;
    std::optional<std::uint64_t> total;
    int done = 0;
    const auto updater = make_updater(config_for({published.manifest_url}, installed.prefix));
    ASSERT_TRUE(updater) << updater.error();
    const Update update = offered(published, installed.prefix);
    // Download runs alone first, so the progress reports can be compared with the published bytes
    // before install uses them.
    const auto package = updater->download(
        update,
        [&](std::size_t chunk, std::optional<std::uint64_t> size) {
          // done must still be 0 while chunks arrive: once the completion callback has run, no
          // further chunk may be reported.
          EXPECT_EQ(done, 0) << "a piece after the end";
          received += chunk;
          ++chunks;
          total = size;
        },
        [&] { ++done; });
    ASSERT_TRUE(package) << package.error();
    EXPECT_EQ(std::string(package->begin(), package->end()), published.package);
    EXPECT_GE(chunks, 1u);
    EXPECT_EQ(received, published.package.size());
    // The last reported total must equal the package size, so the length the server announced
    // reaches the callback.
    EXPECT_EQ(total, published.package.size());
    EXPECT_EQ(done, 1);

    // install gets the same offer and the bytes downloaded above.
    const auto installed_ok = updater->install(update, *package);
    ASSERT_TRUE(installed_ok) << installed_ok.error();
    EXPECT_EQ(read_file(installed.prefix / "bin/zelkor-desktop"), "new program 1.4.0\n");
    EXPECT_EQ(read_file(installed.prefix / "lib/zelkor-desktop/zelkor-bridge.so"), "new bridge 1.4.0\n");
    EXPECT_EQ(mode_of(installed.prefix / "bin/zelkor-desktop"), 0750u);
    EXPECT_EQ(mode_of(installed.prefix / "lib/zelkor-desktop/zelkor-bridge.so"), 0644u);
    std::vector<std::string> names;
    // Only the names are kept; comparing them with the exact expected list fails on any extra
    // entry the install created beside the program's files.
    for (const auto& [name, value] : snapshot(installed.prefix)) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"bin", "bin/zelkor-desktop", "lib", "lib/zelkor-desktop",
                                               "lib/zelkor-desktop/zelkor-bridge.so"}))
        << "a temporary file was left behind";
  }
}

TEST(Install, PutsInFilesThatWereNotThereYet) {
  const Installed installed;
  // With lib gone, the install must create lib and lib/zelkor-desktop itself before it can place
  // the bridge.
  fs::remove_all(installed.prefix / "lib");
  Release release;
  // Both members carry mode 0755, which the checks below expect on the new file; the folder
  // created for it is expected at 0755 too.
  release.members = {file("bin/zelkor-desktop", "new program\n", 0755), file("lib/zelkor-desktop/zelkor-bridge.so", "so\n", 0755)};
  const auto result = download_and_install(publish(release), installed.prefix);
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(read_file(installed.prefix / "lib/zelkor-desktop/zelkor-bridge.so"), "so\n");
  EXPECT_EQ(mode_of(installed.prefix / "lib/zelkor-desktop/zelkor-bridge.so"), 0755u);
  EXPECT_EQ(mode_of(installed.prefix / "lib/zelkor-desktop"), 0755u);
}

TEST(Install, RefusesAPackageWhoseSignatureDoesNotHold) {
  // Keeps only the first half of the signature file's text before Base64-encoding it, so the file
  // loses whole lines rather than becoming invalid Base64.
  const auto half = [](const std::string& minisig) { return base64(minisig.substr(0, minisig.size() / 2)); };
  struct Case {
    const char* name;
    std::function<void(Release&)> change;
    std::string message;
  };
  // Each case alters one step of publishing and gives a substring the refusal must contain; all
  // but the last two leave the signature file readable, so the refusal comes from verification.
  const Case cases[] = {
      {"signed with another key", [](Release& r) { r.keys = &shared().other_keys; },
       "the package was signed with another key"},
      {"changed after signing", [](Release& r) { r.after_signing = [](std::string& p) { p[p.size() / 2] ^= 0x01; }; },
       "the package signature does not verify"},
      {"legacy, changed after signing",
       [](Release& r) {
         r.legacy = true;
         // A single NUL byte appended after signing is enough to break a legacy signature.
         r.after_signing = [](std::string& p) { p += '\0'; };
       },
       "the package signature does not verify"},
      {"trusted comment changed",
       [](Release& r) {
         r.field = [](const std::string& minisig) {
           std::string changed = minisig;
           // Still naming the offered version, so only the signature can refuse it.
           changed.replace(changed.find("zelkor-desktop 1.4.0"), 20, "zelkor-desktop v1.4.0");
           return base64(changed);
         };
       },
       "the trusted comment's signature does not verify"},
      {"signature file truncated", [&](Release& r) { r.field = half; },
       "the package signature cannot be read: the signature file does not have its four lines"},
      {"signature text truncated",
       [](Release& r) { r.field = [](const std::string& minisig) { return base64(minisig).substr(0, 201); }; },
       "the package signature cannot be read: the signature is not Base64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Installed installed;
    const Snapshot before = snapshot(installed.prefix);
    Release release;
    // The case edits the default release before publishing, so each case gets its own package,
    // signature and manifest.
    c.change(release);
    const auto published = publish(release);
    const auto updater = make_updater(config_for({published.manifest_url}, installed.prefix));
    ASSERT_TRUE(updater);
    const Update update = offered(published, installed.prefix);

    // The refusal must already happen in download, before any install step sees the bytes.
    const auto downloaded = updater->download(update, {}, {});
    ASSERT_FALSE(downloaded);
    EXPECT_NE(downloaded.error().find(c.message), std::string::npos) << downloaded.error();
    const auto result = updater->download_and_install(update, {}, {});
    ASSERT_FALSE(result);
    // download_and_install must fail with exactly the message download gave, and the prefix must
    // match the snapshot taken before publishing.
    EXPECT_EQ(result.error(), downloaded.error());
    EXPECT_EQ(snapshot(installed.prefix), before);
  }
}

TEST(Install, RefusesAPackageThatCannotBeDownloaded) {
  const Installed installed;
  const Snapshot before = snapshot(installed.prefix);
  const auto published = publish(Release{});
  Update update = offered(published, installed.prefix);
  // Only the package URL points at a path the test server does not serve; the offer's version and
  // signature stay valid.
  update.url = shared().server->url("/no/such/package.tar.gz");
  const auto updater = make_updater(config_for({published.manifest_url}, installed.prefix));
  int done = 0;
  const auto result = updater->download_and_install(
      update, [](std::size_t, std::optional<std::uint64_t>) { ADD_FAILURE() << "a piece of an error page"; }, [&] { ++done; });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "the package server answered with HTTP status 404");
  // The completion callback must not run for a failed download either.
  EXPECT_EQ(done, 0);
  EXPECT_EQ(snapshot(installed.prefix), before);
}

// Signed correctly, yet holding what must never be written.
TEST(Install, RefusesMembersOutsideTheProgramWritingNothing) {
  // A valid member; where it comes before the bad member, the refusal must still leave it
  // unwritten.
  const TarMember program = file("bin/zelkor-desktop", "new program\n");
  struct Case {
    const char* name;
    std::function<std::vector<TarMember>(const fs::path& outside)> members;
    std::string message;
  };
  const Case cases[] = {
      {"climbs out of the prefix", [&](const fs::path&) { return std::vector{program, file("../x", "evil")}; },
       "the update package member \"../x\" lies outside the install folder"},
      {"absolute name", [&](const fs::path& outside) { return std::vector{program, file(outside.string(), "evil")}; },
       "has an absolute name"},
      {"symbolic link",
       [&](const fs::path& outside) {
         // The symbolic link comes before the program file and points at outside, so following it
         // would write beyond the prefix.
         return std::vector{special(TarMember::Kind::symlink, "lib/zelkor-desktop/zelkor-bridge.so", outside.string()), program};
       },
       "the update package member \"lib/zelkor-desktop/zelkor-bridge.so\" is a symbolic link"},
      {"hard link",
       [&](const fs::path&) {
         // The hard link names the program file as its target and comes after it in the archive.
         return std::vector{program, special(TarMember::Kind::hardlink, "lib/zelkor-desktop/zelkor-bridge.so", "bin/zelkor-desktop")};
       },
       "is a hard link"},
      {"not one of the program's files", [&](const fs::path&) { return std::vector{program, file("bin/sh", "evil")}; },
       "the update package member \"bin/sh\" is not a file of this program"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Installed installed;
    // outside is a path in the test's temporary folder, and the snapshot covers that whole folder
    // rather than only the prefix, so anything written beside the prefix shows up.
    const fs::path outside = installed.dir.path() / "outside";
    const Snapshot before = snapshot(installed.dir.path());
    Release release;
    release.members = c.members(outside);
    const auto result = download_and_install(publish(release), installed.prefix);
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().find(c.message), std::string::npos) << result.error();
    EXPECT_EQ(snapshot(installed.dir.path()), before);
  }
}

TEST(Install, LeavesEverythingAsItWasWhenAFileCannotBeReplaced) {
  const Installed installed;
  // The second member's place is taken by a folder: the first is staged, then
  // the whole install must be taken back.
  fs::remove(installed.prefix / "lib/zelkor-desktop/zelkor-bridge.so");
  fs::create_directory(installed.prefix / "lib/zelkor-desktop/zelkor-bridge.so");
  const Snapshot before = snapshot(installed.prefix);
  const auto result = download_and_install(publish(Release{}), installed.prefix);
  ASSERT_FALSE(result);
  // The error gives the blocking folder's full path, and the snapshot check below shows the first
  // member's staged change was undone.
  EXPECT_EQ(result.error(), (installed.prefix / "lib/zelkor-desktop/zelkor-bridge.so").string() +
                                " is not a regular file; it is left alone");
  EXPECT_EQ(snapshot(installed.prefix), before);
}

// The install step checks the package against the offer it is given, so bytes
// kept from an earlier download cannot be installed under another offer.
TEST(Install, ChecksThePackageAgainstTheOfferItIsGiven) {
  const auto published = publish(Release{});
  Release later;
  // A second release with another version and only the program member gives a separately signed
  // offer.
  later.version = "1.5.0";
  later.members = {file("bin/zelkor-desktop", "new program 1.5.0\n")};
  const auto published_later = publish(later);
  const Installed installed;
  const Snapshot before = snapshot(installed.prefix);
  const auto updater = make_updater(config_for({published.manifest_url}, installed.prefix));
  ASSERT_TRUE(updater) << updater.error();
  const Update update = offered(published, installed.prefix);
  const auto package = updater->download(update, {}, {});
  ASSERT_TRUE(package) << package.error();

  Update not_newer = update;
  // Same URL and signature as the real offer, with the version lowered to the running one, so the
  // version check must refuse it.
  not_newer.version = "1.3.5";
  // The 1.5.0 offer carries that release's signature, which cannot match the 1.4.0 bytes held in
  // package.
  const Update other_offer = offered(published_later, installed.prefix);
  const std::pair<const char*, std::pair<const Update*, std::string>> cases[] = {
      {"not newer", {&not_newer, "the offered version 1.3.5 is not newer than the running 1.3.5"}},
      {"another offer's signature", {&other_offer, "the package signature does not verify"}},
  };
  for (const auto& [what, c] : cases) {
    SCOPED_TRACE(what);
    const auto installed_ok = updater->install(*c.first, *package);
    ASSERT_FALSE(installed_ok);
    EXPECT_EQ(installed_ok.error(), c.second);
    EXPECT_EQ(snapshot(installed.prefix), before);
  }
  // After both refusals the original offer still installs from the same bytes with the same
  // updater.
  ASSERT_TRUE(updater->install(update, *package));
  EXPECT_EQ(read_file(installed.prefix / "bin/zelkor-desktop"), "new program 1.4.0\n");
}

// The install step run by the unprivileged user "nobody" (65534), so that
// folder permissions count even though the tests run as root.
TEST(Install, AsAUserWhoCannotWriteTheFoldersNothingChanges) {
  // As root, write access is withheld by ownership; otherwise by mode bits, since a non-root user
  // cannot give folders to another owner.
  const bool root = ::geteuid() == 0;
  const auto published = publish(Release{});
  Update update;
  {
    const Installed probe;
    // This install only serves to obtain the offer and goes out of scope at the end of the block.
    update = offered(published, probe.prefix);
  }
  // No prefix is given: this updater is only used to download and verify the package bytes.
  const auto verifier = make_updater(config_for({published.manifest_url}));
  const auto package = verifier->download(update, {}, {});
  ASSERT_TRUE(package) << package.error();

  struct Case {
    const char* name;
    std::vector<const char*> writable;  // folders the installing user may write
    const char* message;                // nullptr: the install succeeds
  };
  const Case cases[] = {
      {"every folder writable", {"bin", "lib/zelkor-desktop"}, nullptr},
      {"bin not writable", {"lib/zelkor-desktop"}, "cannot write into "},
      {"only bin writable", {"bin"}, "cannot write into "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Installed installed;
    const fs::path package_file = installed.dir.path() / "package.tar.gz";
    // The verified bytes go to a file because the install runs in a separate program that reads
    // the package from disk.
    write_file(package_file, std::string(package->begin(), package->end()));
    // nobody must reach the files: the temporary folder is 0700.
    fs::permissions(installed.dir.path(), static_cast<fs::perms>(0755));
    // The empty name stands for the prefix itself; neither it nor lib is in any case's writable
    // list.
    for (const auto& folder : {"", "bin", "lib", "lib/zelkor-desktop"}) {
      const fs::path path = installed.prefix / folder;
      const bool writable = std::find_if(c.writable.begin(), c.writable.end(),
                                         [&](const char* w) { return std::string(w) == folder; }) != c.writable.end();
      if (root) {
        // Writable folders are given to uid and gid 65534, the others to root; with mode 0755 only
        // the owner may write.
        ASSERT_EQ(::chown(path.c_str(), writable ? 65534 : 0, writable ? 65534 : 0), 0) << path;
        fs::permissions(path, static_cast<fs::perms>(0755));
      } else {
        // Without root, mode 0555 makes a folder read-only to the running user.
        fs::permissions(path, static_cast<fs::perms>(writable ? 0755 : 0555));
      }
    }
    const Snapshot before = snapshot(installed.prefix);

    std::vector<std::string> argv;
    // setpriv switches the real and effective ids to 65534 and drops supplementary groups before
    // running the installer; without root the installer runs as the current user.
    if (root) argv = {UPDATER_TEST_SETPRIV, "--reuid=65534", "--regid=65534", "--clear-groups"};
    // The installer gets the release public key, the prefix, the package file, the offer's
    // signature and version, then the program's own file list.
    argv.insert(argv.end(), {UPDATER_TEST_INSTALL_AS_USER, shared().release_keys.public_key_base64(),
                             installed.prefix.string(), package_file.string(), update.signature, update.version});
    argv.insert(argv.end(), kOwnFiles.begin(), kOwnFiles.end());
    const Outcome ran = run(argv, Capture::StdoutAndStderr);
    if (c.message == nullptr) {
      EXPECT_EQ(ran.exit_code(), 0) << ran.output;
      EXPECT_EQ(read_file(installed.prefix / "bin/zelkor-desktop"), "new program 1.4.0\n");
      EXPECT_EQ(read_file(installed.prefix / "lib/zelkor-desktop/zelkor-bridge.so"), "new bridge 1.4.0\n");
    } else {
      EXPECT_EQ(ran.exit_code(), 1) << ran.output;
      // A refused install must exit 1, name the folder it could not write, carry the system's
      // "Permission denied" text and leave the prefix unchanged.
      EXPECT_NE(ran.output.find(c.message), std::string::npos) << ran.output;
      EXPECT_NE(ran.output.find("Permission denied"), std::string::npos) << ran.output;
      EXPECT_EQ(snapshot(installed.prefix), before);
    }
  }
}

}  // namespace
}  // namespace zelkor::test
