// A window with one web view on the page bridge, for the bridge's end-to-end
// tests and benchmark. It loads one address and answers test commands; pages
// go on from there by themselves.
//
//   bridge_probe [--no-sandbox] [--detached] [--local-dir DIR] URL
//
// --detached leaves the view off the bridge host: the extension still puts
// window.zelkor in its pages, and nothing answers them. Such a page reports
// through its title instead: every title is printed as {"title"}, and one
// that starts with "done" ends the probe.
//
// Commands: echo (answers its arguments), sink {data} (answers the length),
// big {size} (a string of that many bytes), never (kept unanswered), fail
// {message} (rejects), later (answers from the main loop afterwards),
// thread (answers from another thread), hold {tag} (kept until release),
// release (answers every held call with its tag), navigate {url, restart}
// (the view loads it, in a new web process with restart), memory (the probe's peak resident size), report (printed),
// done (printed, then the probe ends), and the event commands.
//
// Every call prints one JSON line {"call", "caller", "args"} on standard
// output (big arguments by their length only); report and done print
// {"report": args} and {"done": args}. The local scheme "zelkor-app" serves
// the files of --local-dir.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/gtk/bridge/bridge_host.h"
#include "platform/testing/fake_app.h"

namespace {

using platform::ipc::Invoke;
using platform::ipc::Json;

void say(const Json& line) {
  std::string text = platform::ipc::dump_compact(line);
  std::printf("%s\n", text.c_str());
  std::fflush(stdout);
}

std::string peak_resident_kb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return line.substr(6);
  return "";
}

void serve_local(WebKitURISchemeRequest* request, gpointer data) {
  const auto* folder = static_cast<const std::string*>(data);
  std::string path = webkit_uri_scheme_request_get_path(request);
  if (path.find("..") != std::string::npos) path = "/missing";
  g_autofree gchar* file = g_build_filename(folder->c_str(), path.c_str(), nullptr);
  gchar* contents = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(file, &contents, &size, nullptr)) {
    g_autoptr(GError) failure = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no file %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, failure);
    return;
  }
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(size), g_free);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), "text/html");
}

// The test commands, with the state a few of them keep.
class Commands {
 public:
  Commands(platform::ipc::BridgeHost*& host, WebKitWebView*& view) : host_(host), view_(view) {}

  void route(Invoke call) {
    Json line = {{"call", call.command},
                 {"caller",
                  {{"window_label", call.caller.window_label},
                   {"webview_label", call.caller.webview_label},
                   {"local", call.caller.local},
                   {"url", call.caller.url}}}};
    const Json& args = call.args.json();
    if (call.command == "sink") {
      auto data = call.args.text_in_place(call.command, "data");
      line["args"] = {{"data_length", data ? data->size() : 0}};
      say(line);
      if (!data) return call.reply.reject(data.error());
      return call.reply.resolve(Json{{"length", data->size()}});
    }
    line["args"] = args;
    say(line);
    const std::string& c = call.command;
    if (c == "echo") return call.reply.resolve(args);
    if (c == "big") return big(std::move(call), args.value("size", std::size_t{0}));
    if (c == "never") return never_.push_back(std::move(call.reply));
    if (c == "fail") return call.reply.reject(args.value("message", std::string("refused by the probe")));
    if (c == "later") return later(std::move(call));
    if (c == "thread") return from_thread(std::move(call));
    if (c == "hold") return void(held_.emplace_back(args.value("tag", std::string()), std::move(call.reply)));
    if (c == "release") return release(std::move(call));
    if (c == "navigate") return navigate(std::move(call));
    if (c == "memory") return call.reply.resolve(Json{{"VmHWM", peak_resident_kb()}});
    if (c == "report") {
      say(Json{{"report", args}});
      return call.reply.resolve(Json());
    }
    if (c == "done") return finish(std::move(call));
    if (c.rfind("platform:event|", 0) == 0) return event(std::move(call));
    call.reply.reject(platform::ipc::unknown_command_message(c));
  }

 private:
  // Built once per size, then copied into the reply's room: the figure
  // measures the bridge.
  void big(Invoke call, std::size_t size) {
    if (big_.size() != size + 2) {
      static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
      big_.assign(size + 2, '"');
      for (std::size_t i = 0; i < size; ++i) big_[i + 1] = alphabet[(i * 7 + i / 64) % 64];
    }
    platform::ipc::ReplyText text = call.reply.text(big_.size());
    std::copy(big_.begin(), big_.end(), text.data().begin());
    call.reply.resolve(std::move(text));
  }

  static void later(Invoke call) {
    auto* reply = new platform::ipc::Reply(std::move(call.reply));
    auto* value = new Json(call.args.json());
    g_timeout_add(50, [](gpointer data) -> gboolean {
      auto* pair = static_cast<std::pair<platform::ipc::Reply*, Json*>*>(data);
      pair->first->resolve(*pair->second);
      delete pair->first;
      delete pair->second;
      delete pair;
      return G_SOURCE_REMOVE;
    }, new std::pair<platform::ipc::Reply*, Json*>(reply, value));
  }

  static void from_thread(Invoke call) {
    std::thread([reply = std::move(call.reply), value = call.args.json()]() mutable {
      reply.resolve(Json{{"from", "thread"}, {"args", value}});
    }).detach();
  }

  void release(Invoke call) {
    std::size_t count = held_.size();
    for (auto& [tag, reply] : held_) reply.resolve(Json(tag));
    held_.clear();
    call.reply.resolve(Json(count));
  }

  // With "restart", the page's web process is ended first, so the next
  // page starts in a new one.
  void navigate(Invoke call) {
    std::string url = call.args.json().value("url", std::string());
    bool restart = call.args.json().value("restart", false);
    call.reply.resolve(Json());
    if (restart) webkit_web_view_terminate_web_process(view_);
    webkit_web_view_load_uri(view_, url.c_str());
  }

  void finish(Invoke call) {
    say(Json{{"done", call.args.json()}, {"VmHWM", peak_resident_kb()}});
    call.reply.resolve(Json());
    g_timeout_add(100, [](gpointer) -> gboolean {
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }, nullptr);
  }

  // A listener registry of the simplest kind: emit delivers to every
  // listener of the event in this view.
  void event(Invoke call) {
    const Json& args = call.args.json();
    if (call.command == "platform:event|listen") {
      std::uint64_t listener = next_listener_++;
      listeners_[listener] = {args.value("event", std::string()), args.value("handler", std::uint64_t{0})};
      return call.reply.resolve(Json(listener));
    }
    if (call.command == "platform:event|unlisten") {
      listeners_.erase(args.value("id", std::uint64_t{0}));
      return call.reply.resolve(Json());
    }
    std::string name = args.value("event", std::string());
    std::string payload = platform::ipc::dump_compact(args.value("payload", Json()));
    for (auto& [id, listener] : listeners_)
      if (listener.first == name) host_->deliver_event(view_, listener.second, name, payload);
    call.reply.resolve(Json());
  }

  platform::ipc::BridgeHost*& host_;
  WebKitWebView*& view_;
  std::string big_;
  std::vector<platform::ipc::Reply> never_;
  std::vector<std::pair<std::string, platform::ipc::Reply>> held_;
  std::map<std::uint64_t, std::pair<std::string, std::uint64_t>> listeners_;
  std::uint64_t next_listener_ = 1;
};

}  // namespace

int main(int argc, char** argv) {
  bool sandbox = true;
  bool detached = false;
  std::string local_dir = ".";
  std::string url;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--no-sandbox") {
      sandbox = false;
    } else if (arg == "--detached") {
      detached = true;
    } else if (arg == "--local-dir" && i + 1 < argc) {
      local_dir = argv[++i];
    } else {
      url = arg;
    }
  }
  if (url.empty()) {
    std::fprintf(stderr, "usage: bridge_probe [--no-sandbox] [--detached] [--local-dir DIR] URL\n");
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bridge_probe: no display\n");
    return 1;
  }

  platform::testing::FakeApp app;
  platform::ipc::BridgeHost* host = nullptr;
  WebKitWebView* view = nullptr;
  Commands commands(host, view);
  platform::ipc::BridgeHost bridge(app, [&commands](Invoke call) { commands.route(std::move(call)); });
  host = &bridge;

  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_set_sandbox_enabled(context, sandbox);
  bridge.attach_context(context);
  webkit_web_context_register_uri_scheme(context, "zelkor-app", serve_local, &local_dir, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_local(security, "zelkor-app");
  webkit_security_manager_register_uri_scheme_as_secure(security, "zelkor-app");

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
  view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context));
  if (!detached) bridge.attach_view(view, "main", "main-view");
  g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* web_view, GParamSpec*, gpointer) {
    std::string title = webkit_web_view_get_title(web_view) ? webkit_web_view_get_title(web_view) : "";
    say(Json{{"title", title}});
    if (title.rfind("done", 0) == 0) {
      say(Json{{"done", title}});
      gtk_main_quit();
    }
  }), nullptr);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gulong closed = g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  webkit_web_view_load_uri(view, url.c_str());
  gtk_main();
  say(Json{{"exit", 0}, {"VmHWM", peak_resident_kb()}});
  g_signal_handler_disconnect(window, closed);
  gtk_widget_destroy(window);
  g_object_unref(context);
  return 0;
}
