// Helpers for the updater's component tests: the HTTPS test server, a
// closed port, certificates and minisign key pairs. Folders, files and
// child processes come from tests/support.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace zelkor::test {

namespace fs = std::filesystem;

std::string base64(std::string_view bytes);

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

}  // namespace zelkor::test
