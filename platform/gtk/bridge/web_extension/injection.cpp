/*
 * Builds the bridge into one JavaScript context in three steps: a native object carrying the
 * `call` function and a numeric `seed`, the bridge script evaluated to get an installer function,
 * and that installer called with the native object. The object it returns must carry `reply`,
 * `event` and `inbox` functions, which come back as the page's entry points. A JavaScript
 * exception at any step is taken as text, cleared from the context, and returned as an error
 * naming the step that failed.
 */
#include "platform/gtk/bridge/web_extension/injection.h"

#include <glib.h>

#include <string>

#include "platform/gtk/bridge/web_extension/bridge_script.h"

namespace platform::ipc::wire {

namespace {

// Takes the context's pending exception, if any, as a message.
bool take_exception(JSCContext* context, std::string& message) {
  // Nothing pending means the step succeeded; the caller goes on to check the returned value
  // itself.
  JSCException* exception = jsc_context_get_exception(context);
  if (!exception) return false;
  g_autofree char* report = jsc_exception_report(exception);
  message = report ? report : "an exception";
  // Clearing matters because install_bridge checks twice in one context: without it, the
  // evaluation's exception would be reported again after the installer call.
  jsc_context_clear_exception(context);
  return true;
}

}  // namespace

Result<PageEntryPoints> install_bridge(JSCContext* context, NativeCall call, gpointer data, GDestroyNotify destroy,
                                       std::uint32_t seed) {
  auto native = GObjectRef<JSCValue>::adopt(jsc_value_new_object(context, nullptr, nullptr));
  // The function takes four JSCValue arguments and returns a JSCValue; `data` travels with it and
  // `destroy` frees it when the function is collected.
  auto function = GObjectRef<JSCValue>::adopt(
      jsc_value_new_function(context, "call", G_CALLBACK(call), data, destroy, JSC_TYPE_VALUE, 4, JSC_TYPE_VALUE,
                             JSC_TYPE_VALUE, JSC_TYPE_VALUE, JSC_TYPE_VALUE));
  auto seed_value = GObjectRef<JSCValue>::adopt(jsc_value_new_number(context, seed));
  jsc_value_object_set_property(native.get(), "call", function.get());
  jsc_value_object_set_property(native.get(), "seed", seed_value.get());

  std::string failure;
  // The source URI names the script in exception reports.
  auto install = GObjectRef<JSCValue>::adopt(jsc_context_evaluate_with_source_uri(
      context, kBridgeScript, -1, "zelkor-bridge:///bridge.js", 1));
  // The exception is checked before the value: a script that throws may still leave a value
  // behind.
  if (take_exception(context, failure)) return error("the bridge script failed: " + failure);
  if (!install || !jsc_value_is_function(install.get())) return error("the bridge script is not a function");

  // The native object is the installer's only argument; G_TYPE_NONE ends the argument list.
  auto entry = GObjectRef<JSCValue>::adopt(
      jsc_value_function_call(install.get(), JSC_TYPE_VALUE, native.get(), G_TYPE_NONE));
  if (take_exception(context, failure)) return error("installing the bridge failed: " + failure);
  if (!entry || !jsc_value_is_object(entry.get())) return error("the bridge script returned no entry points");

  PageEntryPoints points{GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(entry.get(), "reply")),
                         GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(entry.get(), "event")),
                         GObjectRef<JSCValue>::adopt(jsc_value_object_get_property(entry.get(), "inbox"))};
  // A property the entry object lacks reads as undefined, which fails this test like any other
  // non-function.
  if (!jsc_value_is_function(points.reply.get()) || !jsc_value_is_function(points.event.get()) ||
      !jsc_value_is_function(points.inbox.get()))
    return error("the bridge script's entry points are not functions");
  return points;
}

}  // namespace platform::ipc::wire
