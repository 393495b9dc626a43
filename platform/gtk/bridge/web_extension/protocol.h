// The wire between the web-process extension and the view side of the page
// bridge: message names, the GVariant layout of each, and the rules both
// ends follow for the two shared memory blocks.
//
// Each page has one channel: a random id and two sealed memfds made by the
// extension and handed to the view with the page's first call. The "up"
// block carries call arguments (written by the extension, read by the
// view), the "down" block carries answers (written by the view, read by the
// extension). A block is reused for every payload that fits and grown by
// its writer with ftruncate; the reader maps it again when a payload's
// length passes what it has mapped. An answer goes into its block only when
// the block is free; otherwise it travels inline in the message. Big
// arguments wait for the up block instead, and the calls after them wait
// too, so that calls reach the view in the order they were made.
//
//   call      extension -> view, expects a reply
//             (channel t, document t, call t, command ay (UTF-8, may hold
//              NUL bytes), main_frame b,
//              frame_uri s, in_block b, length t, inline ay)
//             fd list [up, down] with the first call of a channel
//   answer    the reply to a call, and the body of a later reply
//             (status u, in_block b, length t, inline ay)
//   reply     view -> extension: an answer that came after the call's reply
//             (document t, call t, status u, in_block b, length t, inline ay)
//   event     view -> extension: (handler t, event s, payload s)
//   released  extension -> view: the down block is free again (channel t)
//
// The up block is free again when the call's answer arrives (in the call's
// reply or in a later reply message): until then the command may read, and
// overwrite, its arguments there. Calls queued behind it are sent then; a
// call never answered keeps it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::ipc::wire {

// Handed to the extension when it loads, so the two ends always match.
inline constexpr const char* kProtocolVersion = "zelkor-bridge/2";

inline constexpr const char* kCall = "zelkor-bridge:call";
inline constexpr const char* kReply = "zelkor-bridge:reply";
inline constexpr const char* kEvent = "zelkor-bridge:event";
inline constexpr const char* kReleased = "zelkor-bridge:released";

inline constexpr const char* kCallType = "(tttaybsbtay)";
inline constexpr const char* kAnswerType = "(ubtay)";
inline constexpr const char* kReplyType = "(ttubtay)";
inline constexpr const char* kEventType = "(tss)";
inline constexpr const char* kReleasedType = "(t)";

enum Status : std::uint32_t {
  kPending = 0,   // the answer comes later in a reply message
  kResolved = 1,  // payload: compact JSON text
  kRejected = 2,  // payload: the message text
};

// Answers smaller than this travel inline: a copy costs less than a trip
// through the block.
inline constexpr std::size_t kBlockThreshold = 32 * 1024;

// Call arguments from this size on always go through the up block, waiting
// for it when it is busy, never inline: the view checks a call before it
// reads its arguments, so of a refused call it is handed no more than this.
inline constexpr std::size_t kArgumentsInlineLimit = 4 * 1024;

// No payload may be larger; the reader maps no more than this.
inline constexpr std::size_t kMaxPayload = std::size_t{1} << 31;

}  // namespace platform::ipc::wire
