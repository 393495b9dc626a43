/*
 * Turns a remote page pattern's text into a page context, and decides whether an IPC caller falls
 * under a local or a remote context.
 */
#include "platform/acl/acl.h"
#include "platform/acl/page_pattern.h"

namespace platform::acl {

Result<PageContext> PageContext::remote(std::string_view pattern_text) {
  auto compiled = compile_page_pattern(pattern_text);
  if (!compiled) {
    return error("page pattern \"" + std::string(pattern_text) + "\" does not compile: " + compiled.error());
  }
  return PageContext{
      RemotePage{std::string(pattern_text), std::make_shared<const url::UrlPattern>(std::move(*compiled))}};
}

bool PageContext::matches(const ipc::Caller& caller) const {
  if (is_local()) return caller.local;
  const auto& remote = std::get<RemotePage>(page);
  // A remote context never matches a local caller, and one without a compiled pattern matches
  // nothing.
  return !caller.local && remote.pattern && remote.pattern->test(caller.url);
}

}  // namespace platform::acl
