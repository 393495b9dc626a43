// Helpers for the updater's component tests: temporary folders, files,
// child processes, the HTTPS test server and minisign key pairs.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace updater_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with all it holds.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string read_file(const fs::path& file);
void write_file(const fs::path& file, std::string_view content, unsigned mode = 0644);
std::string base64(std::string_view bytes);

// Every file, folder and link below `root` with its type, mode and content:
// two equal snapshots mean nothing was written.
using Snapshot = std::map<std::string, std::string>;
Snapshot snapshot(const fs::path& root);

struct RunResult {
  int exit_code = -1;  // 128 + signal number when killed
  std::string output;  // stdout and stderr together
};
// Runs a program (no shell) and waits for it.
RunResult run(const std::vector<std::string>& argv);

// tests/updater/https_server.py serving `root` with a certificate, on a port it picks.
class HttpsServer {
 public:
  HttpsServer(const fs::path& root, const fs::path& cert, const fs::path& key);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;
  int port() const { return port_; }
  std::string url(std::string_view path) const;  // path starts with "/"

 private:
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
};

// A TCP port on 127.0.0.1 that refuses connections while this object lives:
// bound, never listening.
class ClosedPort {
 public:
  ClosedPort();
  ~ClosedPort();
  ClosedPort(const ClosedPort&) = delete;
  ClosedPort& operator=(const ClosedPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// A self-signed certificate for 127.0.0.1: `dir`/cert.pem and `dir`/key.pem.
void make_certificate(const fs::path& dir);

struct MinisignKeys {
  fs::path public_key;
  fs::path secret_key;
  std::string public_key_base64() const { return base64(read_file(public_key)); }
};
// A password-less key pair made by minisign in `dir`.
MinisignKeys make_keys(const fs::path& dir, const std::string& name);
// Signs `file` with minisign; gives the text of the signature file.
std::string sign(const MinisignKeys& keys, const fs::path& file, const std::string& trusted_comment, bool legacy);

}  // namespace updater_test
