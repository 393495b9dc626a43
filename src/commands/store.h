// The five database store commands. Each runs to its end on the calling
// thread and returns the reply for the page; none throws.
#pragma once

#include <span>
#include <string_view>

#include "platform/core/app.h"
#include "src/commands/reply.h"

namespace zelkor {

// The whole zelkor.db as a Base64 JSON string, or null when there is none.
// The file is read into the reply's own room, by default a string, and
// encoded there.
CommandReply db_load(platform::App& app, const ReplyRoom& room = {});

// Stores the Base64 text `data` as zelkor.db; replies the number of bytes.
// Decodes over `data`, which it uses up.
CommandReply db_save(platform::App& app, std::span<char> data);
// The same for a text that stays as it is: decodes a copy.
CommandReply db_save(platform::App& app, const std::string& data);

// {"folder","file","exists","size","version"}.
CommandReply db_where(platform::App& app);

// Copies zelkor.db to zelkor-{cleaned tag}.db beside it; replies that path.
CommandReply db_aside(platform::App& app, std::string_view tag);

// Shows the data folder in the file manager; replies null.
CommandReply open_folder(platform::App& app);

}  // namespace zelkor
