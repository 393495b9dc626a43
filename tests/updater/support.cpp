/*
 * Support for the updater tests is built from child processes and sockets. The HTTPS server runs
 * as a child process reached through two pipes: it reports its port on stdout and ends when its
 * stdin closes, so the constructor blocks until it listens and the destructor reaps it. openssl
 * and minisign are run through run(), and any failure throws. ClosedPort holds a loopback port
 * that is bound but never listens, and base64 wraps libsodium.
 */
#include "tests/updater/support.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zelkor::test {
namespace {

// Setup failures throw, so a test stops with the given message.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// The pointers refer into argv's strings, so argv must outlive the result. The trailing nullptr is
// the terminator execv needs.
std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Retries when a signal interrupts the wait. Gives the exit code, 128 plus the signal number for a
// killed child (SIGKILL gives 137), or -1 if waiting fails.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

std::string base64(std::string_view bytes) {
  // libsodium's encoded length counts a terminating NUL. For example, 3 bytes give 4 characters
  // plus 1, and pop_back removes that NUL.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

HttpsServer::HttpsServer(const fs::path& root, const fs::path& cert, const fs::path& key) {
  int in[2];
  int out[2];
  // O_CLOEXEC keeps the pipe ends out of the exec'd server; only the copies made by dup2 onto
  // stdin and stdout survive.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) fail("pipe failed");
  const std::vector<std::string> argv = {UPDATER_TEST_PYTHON, UPDATER_TEST_SERVER, "--dir", root.string(),
                                         "--cert", cert.string(), "--key", key.string()};
  pid_ = ::fork();
  if (pid_ < 0) fail("fork failed");
  if (pid_ == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    auto args = c_argv(argv);
    ::execv(args[0], args.data());
    // Reached only if execv fails; _exit leaves the child without running the copied parent's exit
    // handlers.
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  stdin_fd_ = in[1];
  // The server prints its port once it listens; the read blocks until then.
  std::string line;
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
  ::close(out[0]);
  // atoi gives 0 for an empty or non-numeric line, which counts as a failed start.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0) {
    ::close(stdin_fd_);
    wait_for(pid_);
    fail("the HTTPS test server did not start");
  }
}

HttpsServer::~HttpsServer() {
  ::close(stdin_fd_);  // the server ends when its input closes
  wait_for(pid_);
}

std::string HttpsServer::url(std::string_view path) const {
  // The path must begin with "/", as it is joined directly after the port.
  return "https://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

ClosedPort::ClosedPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The zeroed address leaves the port at 0, so bind takes a free port, and getsockname then reads
  // which one. Without listen, connections to it are refused. If socket fails, the short-circuit
  // skips bind.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    fail("cannot bind a port");
  }
  port_ = ntohs(addr.sin_port);
}

// Closing releases the port, which may then be reused.
ClosedPort::~ClosedPort() { ::close(fd_); }

void make_certificate(const fs::path& dir) {
  const auto made = run({UPDATER_TEST_OPENSSL, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                         "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                         "-keyout", (dir / "key.pem").string(), "-out", (dir / "cert.pem").string()}, Capture::StdoutAndStderr);
  if (made.exit_code() != 0) fail("openssl req failed: " + made.output);
}

MinisignKeys make_keys(const fs::path& dir, const std::string& name) {
  MinisignKeys keys{dir / (name + ".pub"), dir / (name + ".key")};
  // -W makes the secret key password-less, so later signing needs no prompt.
  const auto made = run({UPDATER_TEST_MINISIGN, "-G", "-W", "-p", keys.public_key.string(), "-s", keys.secret_key.string()}, Capture::StdoutAndStderr);
  if (made.exit_code() != 0) fail("minisign -G failed: " + made.output);
  return keys;
}

std::string sign(const MinisignKeys& keys, const fs::path& file, const std::string& trusted_comment, bool legacy) {
  const fs::path out = file.string() + ".minisig";
  std::vector<std::string> argv = {UPDATER_TEST_MINISIGN, "-S", "-s", keys.secret_key.string(), "-m", file.string(),
                                   "-x", out.string(), "-t", trusted_comment};
  // -l asks minisign for a legacy signature instead of its default kind.
  if (legacy) argv.push_back("-l");
  const auto signed_ = run(argv, Capture::StdoutAndStderr);
  if (signed_.exit_code() != 0) fail("minisign -S failed: " + signed_.output);
  return read_file(out);
}

}  // namespace zelkor::test
