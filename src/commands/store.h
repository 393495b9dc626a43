// The five database store commands. Each runs to its end on the calling
// thread and returns the reply for the page; none throws.
#pragma once

#include <string_view>

#include "platform/core/app.h"
#include "src/commands/reply.h"

namespace zelkor {

// The whole zelkor.db as a Base64 JSON string, or null when there is none.
CommandReply db_load(platform::App& app);

// Stores the Base64 text `data` as zelkor.db; replies the number of bytes.
CommandReply db_save(platform::App& app, std::string_view data);

// {"folder","file","exists","size","version"}.
CommandReply db_where(platform::App& app);

// Copies zelkor.db to zelkor-{cleaned tag}.db beside it; replies that path.
CommandReply db_aside(platform::App& app, std::string_view tag);

// Shows the data folder in the file manager; replies null.
CommandReply open_folder(platform::App& app);

}  // namespace zelkor
