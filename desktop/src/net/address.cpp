/*
 * Sorts addresses into public and non-public by matching them against reserved ranges, with
 * whatever matches none counting as public. Socket addresses and IP literals are both reduced to
 * the IPv4 or IPv6 check, and an IPv6 address that embeds an IPv4 one is judged by the IPv4 rules.
 * The IPv4 check works in host byte order, so callers convert with ntohl first.
 */
#include "net/address.hpp"

#include <arpa/inet.h>

namespace tess::net {

bool is_public_ipv4(std::uint32_t a) {
  const auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
  return !(in(0x00000000, 8)       // "this network", the unspecified address
           || in(0x0A000000, 8)    // private
           || in(0x64400000, 10)   // shared address space (carrier-grade NAT)
           || in(0x7F000000, 8)    // loopback
           || in(0xA9FE0000, 16)   // link-local, cloud metadata services
           || in(0xAC100000, 12)   // private
           || in(0xC0000000, 24)   // protocol assignments
           || in(0xC0A80000, 16)   // private
           || in(0xC6120000, 15)   // benchmarking
           || in(0xE0000000, 4)    // multicast
           || in(0xF0000000, 4));  // reserved, broadcast
}

bool is_public_ipv6(const in6_addr& v6) {
  const unsigned char* b = v6.s6_addr;
  if (IN6_IS_ADDR_V4MAPPED(&v6) || IN6_IS_ADDR_V4COMPAT(&v6)) {
    const std::uint32_t a = (std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) | (std::uint32_t{b[14]} << 8) |
                            std::uint32_t{b[15]};
    return is_public_ipv4(a);
  }
  if (IN6_IS_ADDR_UNSPECIFIED(&v6) || IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6) ||
      IN6_IS_ADDR_SITELOCAL(&v6) || IN6_IS_ADDR_MULTICAST(&v6)) {
    return false;
  }
  // The mask ignores the lowest bit, so first bytes 0xFC and 0xFD both match.
  return (b[0] & 0xFE) != 0xFC;  // unique local fc00::/7
}

bool is_public_address(const sockaddr& address) {
  if (address.sa_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    return is_public_ipv4(ntohl(v4.sin_addr.s_addr));
  }
  if (address.sa_family == AF_INET6) return is_public_ipv6(reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
  return false;
}

std::optional<bool> literal_host_is_public(std::string_view host) {
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    in6_addr v6{};
    const std::string inner(host.substr(1, host.size() - 2));
    // Brackets rule out a name, so unreadable text inside them answers false, not none.
    if (::inet_pton(AF_INET6, inner.c_str(), &v6) != 1) return false;
    return is_public_ipv6(v6);
  }
  in_addr v4{};
  const std::string text(host);
  if (::inet_aton(text.c_str(), &v4) != 0) return is_public_ipv4(ntohl(v4.s_addr));
  return std::nullopt;
}

std::string address_text(const sockaddr& address) {
  char buf[INET6_ADDRSTRLEN] = {0};
  if (address.sa_family == AF_INET) {
    ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, buf, sizeof buf);
  } else if (address.sa_family == AF_INET6) {
    ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, buf, sizeof buf);
  } else {
    return "an address of another family";
  }
  return buf;
}

}  // namespace tess::net
