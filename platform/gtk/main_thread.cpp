/*
 * Records which thread is the main one and carries jobs over to the GLib default main context.
 * mark_main_thread must run on the main thread first; until then on_main_thread compares against a
 * default id that matches no thread, and so returns false.
 */
#include "platform/gtk/main_thread.h"

#include <glib.h>

#include <thread>

namespace platform::gtk {

namespace {

std::thread::id main_thread_id;

gboolean run_job(gpointer data) {
  auto* job = static_cast<std::function<void()>*>(data);
  (*job)();
  return G_SOURCE_REMOVE;
}

void delete_job(gpointer data) { delete static_cast<std::function<void()>*>(data); }

}  // namespace

void mark_main_thread() { main_thread_id = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == main_thread_id; }

void post_to_main(std::function<void()> job) {
  // The job goes on the heap because GLib takes a plain pointer. It runs at once when the caller
  // can own the default context and is queued otherwise; delete_job frees it after it has run.
  g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_job, new std::function<void()>(std::move(job)),
                             delete_job);
}

bool GlibMainLoop::on_main_thread() const { return gtk::on_main_thread(); }
void GlibMainLoop::post(std::function<void()> job) { post_to_main(std::move(job)); }

backend::MainLoop& main_loop() {
  static GlibMainLoop loop;
  return loop;
}

}  // namespace platform::gtk
