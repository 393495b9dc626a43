// The URL serialiser, the URL API's getters and origins.
#include "platform/url/url.h"

namespace platform::url {

namespace {

void append_path(std::string& out, const Url& url) {
  if (url.has_opaque_path) {
    out += url.opaque_path;
    return;
  }
  for (const std::string& segment : url.path) {
    out += '/';
    out += segment;
  }
}

// The schemes whose URLs have a tuple origin.
bool has_tuple_origin(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

}  // namespace

std::string Url::serialize(bool exclude_fragment) const {
  // 1.
  std::string out = scheme;
  out += ':';
  // 2. The authority.
  if (host) {
    out += "//";
    if (includes_credentials()) {
      out += username;
      if (!password.empty()) {
        out += ':';
        out += password;
      }
      out += '@';
    }
    out += *host;
    if (port) {
      out += ':';
      out += std::to_string(*port);
    }
  }
  // 3. Without a host, "/." keeps a path starting with an empty segment
  // from reading as an authority ("//").
  if (!host && !has_opaque_path && path.size() > 1 && path[0].empty()) out += "/.";
  // 4-6.
  append_path(out, *this);
  if (query) {
    out += '?';
    out += *query;
  }
  if (!exclude_fragment && fragment) {
    out += '#';
    out += *fragment;
  }
  return out;
}

std::string Url::href() const { return serialize(false); }

std::string Url::origin() const {
  if (scheme == "blob") {
    // A blob URL has the origin of the http(s) URL in its path.
    const auto inner = parse(pathname());
    if (inner && (inner->scheme == "http" || inner->scheme == "https")) return inner->origin();
    return "null";
  }
  if (!has_tuple_origin(scheme)) return "null";  // opaque, file included
  std::string out = scheme;
  out += "://";
  out += host.value_or("");
  if (port) {
    out += ':';
    out += std::to_string(*port);
  }
  return out;
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::host_text() const {
  if (!host) return "";
  if (!port) return *host;
  return *host + ":" + std::to_string(*port);
}

std::string Url::hostname() const { return host.value_or(""); }

std::string Url::port_text() const { return port ? std::to_string(*port) : ""; }

std::string Url::pathname() const {
  std::string out;
  append_path(out, *this);
  return out;
}

std::string Url::search() const { return query && !query->empty() ? "?" + *query : ""; }

std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : ""; }

}  // namespace platform::url
