#include "src/commands/dispatcher.h"

#include <array>
#include <memory>
#include <string_view>

#include "platform/core/task_runner.h"
#include "src/commands/store.h"
#include "src/commands/update_commands.h"

namespace zelkor {

namespace {

using platform::ipc::Invoke;

// A store command with one text argument: an argument the platform refuses
// is the answer, and the command does not start.
template <CommandReply (*command)(platform::App&, std::string_view)>
void with_text(Invoke& call, std::string_view name, std::string_view key) {
  auto text = call.args.take_string(name, key);
  if (!text) return call.reply.reject(std::move(text.error()));
  answer(call.reply, command(*call.app, *text));
}

// The reply is made in the room the call's channel lends, the argument
// decoded where it arrived: a big database is not copied on the way.
void run_db_load(Invoke& call) {
  answer(call.reply, db_load(*call.app, [&call](std::size_t size) { return call.reply.text(size); }));
}
void run_db_save(Invoke& call) {
  auto text = call.args.text_in_place("db_save", "data");
  if (!text) return call.reply.reject(std::move(text.error()));
  answer(call.reply, db_save(*call.app, *text));
}
void run_db_where(Invoke& call) { answer(call.reply, db_where(*call.app)); }
void run_db_aside(Invoke& call) { with_text<db_aside>(call, "db_aside", "tag"); }
void run_open_folder(Invoke& call) { answer(call.reply, open_folder(*call.app)); }
void run_update_check(Invoke& call) { update_check(call, call.app->updater()); }
void run_update_install(Invoke& call) { update_install(call, call.app->updater()); }

// Where a command runs: on the calling thread, or in a task that leaves it at
// once and answers later; update work has a worker of its own, so a slow
// update server never holds up the shared runner's hand-overs and links.
enum class RunsOn { calling_thread, task_runner, network_worker };

struct Command {
  std::string_view name;
  void (*run)(Invoke&);
  RunsOn runs_on;
};

constexpr std::array<Command, 7> kCommands{{
    {"db_load", run_db_load, RunsOn::calling_thread},
    {"db_save", run_db_save, RunsOn::calling_thread},
    {"db_where", run_db_where, RunsOn::calling_thread},
    {"db_aside", run_db_aside, RunsOn::calling_thread},
    {"open_folder", run_open_folder, RunsOn::calling_thread},
    {"update_check", run_update_check, RunsOn::network_worker},
    {"update_install", run_update_install, RunsOn::network_worker},
}};

}  // namespace

std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  for (const auto& command : kCommands) names.push_back(command.name);
  return names;
}

bool command_dispatcher(Invoke& call) {
  const Command* command = nullptr;
  for (const auto& candidate : kCommands)
    if (candidate.name == call.command) command = &candidate;
  if (command == nullptr) return false;

  if (call.app == nullptr) {
    call.reply.reject("command " + call.command + " has no application handle");
    return true;
  }
  if (command->runs_on == RunsOn::calling_thread) {
    command->run(call);
    return true;
  }
  // The task owns the whole call, reply channel included; a task is a
  // copyable function, so the move-only call travels behind a shared pointer.
  auto owned = std::make_shared<Invoke>(std::move(call));
  auto task = [owned, run = command->run] { run(*owned); };
  if (command->runs_on == RunsOn::network_worker) platform::spawn_network(std::move(task));
  else platform::spawn(std::move(task));
  return true;
}

}  // namespace zelkor
