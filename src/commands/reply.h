// What a command produces for the page: compact JSON text on success, the
// message text on failure.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "platform/core/invoke.h"
#include "platform/core/result.h"

namespace zelkor {

using CommandReply = platform::Result<platform::ipc::ReplyText>;

// Makes the room a reply text of `size` bytes is written into.
using ReplyRoom = std::function<platform::ipc::ReplyText(std::size_t size)>;

// Hands the reply over by move: a large text is not copied on its way out.
inline void answer(platform::ipc::Reply& reply, CommandReply result) {
  if (result)
    reply.resolve(std::move(*result));
  else
    reply.reject(std::move(result.error()));
}

}  // namespace zelkor
