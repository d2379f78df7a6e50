#pragma once
// Which network addresses belong to the public internet. Addresses that come from outside (a
// downloaded page's links, a name that resolves to anything its owner likes) must not reach this
// machine, its network or the cloud's metadata services: loopback, private, link-local, shared,
// unspecified, multicast and reserved ranges are not public, nor an IPv6 address that carries one
// of them inside (IPv4-mapped or -compatible).

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tess::net {

// An IPv4 address in host byte order.
bool is_public_ipv4(std::uint32_t address);
bool is_public_ipv6(const in6_addr& address);
// An IPv4 or IPv6 socket address; any other family is not public.
bool is_public_address(const sockaddr& address);

// For a URL's host text: whether it is public when it is an IP literal (IPv4 in any form the
// resolver reads, such as "127.1" or "2130706433"; IPv6 in brackets); none when it is a name.
std::optional<bool> literal_host_is_public(std::string_view host);

// The address as text ("127.0.0.1", "::1"), for messages.
std::string address_text(const sockaddr& address);

// Decides whether a connection may be made to an address, which is the one the connection uses.
using AddressPolicy = std::function<bool(const sockaddr&)>;

}  // namespace tess::net
