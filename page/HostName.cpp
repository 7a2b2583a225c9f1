#include "page/HostName.h"

#include <algorithm>

#include "loop/Ipv4Interfaces.h"

std::optional<std::string> HostName(std::string_view host) {
  // An IPv6 literal in brackets: hexadecimal digits, colons, and dots for an embedded IPv4
  // address. Else the letters, digits, hyphens and dots of a DNS name, and the underscore that
  // some local networks put in theirs. Nothing else reaches the name checks.
  const bool literal = host.starts_with('[');
  const std::size_t end = literal ? host.find(']') : host.find(':');
  if (literal && end == std::string_view::npos) return std::nullopt;
  std::string_view name = literal ? host.substr(1, end - 1) : host.substr(0, end);
  const std::string_view rest = end == std::string_view::npos ? "" : host.substr(end + 1);
  const std::string_view port = literal && !rest.empty() ? rest.substr(1) : rest;
  if (literal && !rest.empty() && rest.front() != ':') return std::nullopt;
  const bool ported = literal ? !rest.empty() : end != std::string_view::npos;
  if (ported &&
      (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != port.npos))
    return std::nullopt;
  const char* allowed = literal
                            ? "0123456789abcdefABCDEF:."
                            : "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._";
  if (name.find_first_not_of(allowed) != std::string_view::npos) return std::nullopt;
  // The absolute form, "localhost.", names the same host.
  if (!literal && name.ends_with('.')) name.remove_suffix(1);
  if (name.empty()) return std::nullopt;
  std::string lower(name);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
  // An IPv4 address in IPv6's form names the IPv4 address.
  if (lower.starts_with("::ffff:") && net::ParseIpv4(lower.substr(7))) return lower.substr(7);
  return lower;
}
