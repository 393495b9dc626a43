// Puts the bridge into one document: the native object with its call
// function, then the page-side script run with it.
#pragma once

#include <jsc/jsc.h>

#include <cstdint>

#include "platform/gtk/gobject_ref.h"
#include "platform/core/result.h"

namespace platform::ipc::wire {

// What the page-side script hands back: the functions the extension calls
// with answers (id, kind, value) and events (handler, name, payload text),
// and inbox(size), the page's buffer for a big answer's UTF-8.
struct PageEntryPoints {
  GObjectRef<JSCValue> reply;
  GObjectRef<JSCValue> event;
  GObjectRef<JSCValue> inbox;
};

// How the extension hands an answer to reply(): its value is JSON text, a
// ready string, or a rejection's message; kInInbox added to one of them
// says the text is in the inbox and the value is its length in bytes.
enum class AnswerKind { kJson = 0, kString = 1, kError = 2 };
inline constexpr int kInInbox = 3;

// `call(name, name_length, bytes, length, data)` returns the call's id (a
// number) or the message of a refusal (a string), as a new reference: the
// command's UTF-8 and the arguments' UTF-8, each a Uint8Array and the
// length used of it. `data` is freed with `destroy` when the document's
// function is collected.
using NativeCall = JSCValue* (*)(JSCValue* name, JSCValue* name_length, JSCValue* bytes, JSCValue* length,
                                 gpointer data);

Result<PageEntryPoints> install_bridge(JSCContext* context, NativeCall call, gpointer data, GDestroyNotify destroy,
                                       std::uint32_t seed);

}  // namespace platform::ipc::wire
