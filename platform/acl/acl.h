// Access-control data a program hands to the platform, and the check made
// for every command call a page sends before any handler runs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/acl/catalogue.h"
#include "platform/acl/glob.h"
#include "platform/core/invoke.h"
#include "platform/core/result.h"
#include "platform/url/url_pattern.h"

namespace platform::acl {

// A page served from the program's own content.
struct LocalPage {};

// A page at an address that the URL pattern matches; the pattern is kept
// with the text it was compiled from.
struct RemotePage {
  std::string source;
  std::shared_ptr<const url::UrlPattern> pattern;
};

struct PageContext {
  std::variant<LocalPage, RemotePage> page;

  static PageContext local() { return {LocalPage{}}; }
  // Compiles the text as a page pattern (compile_page_pattern, page_pattern.h).
  static Result<PageContext> remote(std::string_view pattern_text);

  bool is_local() const { return std::holds_alternative<LocalPage>(page); }
  // A local context matches only a local caller, a remote one only a
  // remote caller whose address its pattern matches.
  bool matches(const ipc::Caller& caller) const;
};

// One way a command may be called: from which pages, in which windows or
// web views, with which scope values (by reference).
struct GrantEntry {
  PageContext context;
  std::vector<Glob> windows;
  std::vector<Glob> webviews;
  std::optional<std::uint64_t> scope;
};

// Command key to its entries; keys compare bytewise.
using CommandTable = std::map<std::string, std::vector<GrantEntry>, std::less<>>;

struct AclData {
  CatalogueTable catalogues;  // reference data; the check does not consult it
  CommandTable granted;
  CommandTable refused;
  bool has_own_permissions = false;
};

// The message a refused call is rejected with; the key as the page sent it.
std::string refusal_message(std::string_view key);

// Whether a call goes through check() at all: a call of one of the program's
// own commands from a local page is checked only when the program has its
// own permissions; everything else always is.
bool needs_check(const AclData& acl, std::string_view key, const ipc::Caller& caller);

// Admits the call with the granted entries that match the caller, or
// refuses it with refusal_message(key). A key in the refused table is
// refused; otherwise the key is looked up exactly, bytewise.
Result<std::vector<const GrantEntry*>> check(const AclData& acl, std::string_view key,
                                             const ipc::Caller& caller);

}  // namespace platform::acl
