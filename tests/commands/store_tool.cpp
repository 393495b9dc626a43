// A helper program for the component tests: runs store commands in a
// process of its own, so that a test can run it as another user, on a
// read-only mount, under strace, or kill it.
//
//   store_tool command NAME [ARGUMENTS-JSON]   one call through the dispatcher
//   store_tool repeat N NAME [ARGUMENTS-JSON]  that call N times in one run
//   store_tool save-sample SIZE [SEED]         db_save of a sample database
//   store_tool save-loop SIZE [SEED]           db_save of the samples SEED and SEED+1
//                                              in turn, forever; "ready" on stdout
//                                              after the first
//
// Replies are printed as "resolve PAYLOAD" or "reject MESSAGE".
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "src/commands/dispatcher.h"
#include "src/commands/store.h"
#include "tests/commands/sample_db.h"
#include "platform/testing/fake_app.h"

namespace {

void print(bool ok, const std::string& payload) {
  std::printf("%s %s\n", ok ? "resolve" : "reject", payload.c_str());
  std::fflush(stdout);
}

// The call named by argv[0] with the arguments argv[1], if given.
int command(platform::testing::FakeApp& app, int argc, char** argv) {
  platform::ipc::Invoke call;
  call.command = argv[0];
  if (argc > 1) {
    auto args = platform::ipc::Json::parse(argv[1], nullptr, false);
    if (args.is_discarded()) return 2;
    call.args = platform::ipc::Args::from_json(std::move(args));
  }
  call.app = &app;
  call.reply = platform::ipc::Reply([](bool ok, std::string&& payload) { print(ok, payload); });
  return zelkor::command_dispatcher(call) ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  platform::testing::FakeApp app{std::make_shared<platform::SystemPaths>()};
  const std::string mode = argv[1];
  if (mode == "command") return command(app, argc - 2, argv + 2);
  if (mode == "repeat") {
    if (argc < 4) return 2;
    for (int n = std::atoi(argv[2]); n > 0; --n)
      if (const int status = command(app, argc - 3, argv + 3); status != 0) return status;
    return 0;
  }

  const std::size_t size = std::strtoull(argv[2], nullptr, 10);
  const auto seed = argc > 3 ? static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 1u;
  if (mode == "save-sample") {
    const auto reply = zelkor::db_save(app, zelkor::test::base64_of(zelkor::test::sample_db(size, seed)));
    print(reply.has_value(), reply ? std::string(reply->view()) : reply.error());
    return 0;
  }
  if (mode == "save-loop") {
    const std::string texts[] = {zelkor::test::base64_of(zelkor::test::sample_db(size, seed)),
                                 zelkor::test::base64_of(zelkor::test::sample_db(size, seed + 1))};
    for (unsigned long round = 0;; ++round) {
      const auto reply = zelkor::db_save(app, texts[round % 2]);
      if (!reply) {
        print(false, reply.error());
        return 1;
      }
      if (round == 0) {
        std::printf("ready\n");
        std::fflush(stdout);
      }
    }
  }
  return 2;
}
