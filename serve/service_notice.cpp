// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "serve/service_notice.h"

#include <cstdlib>
#include <cstring>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#endif

namespace p05a {

#ifdef _WIN32
// Passes a state string to a service manager as a single datagram on a Unix socket, with a stub
// that always fails on Windows. NotifyServiceManager takes the socket name from the environment
// and hands it to SendServiceNotice, which opens and closes a socket for each call.
bool SendServiceNotice(std::string_view, std::string_view, std::string& error) {
  error = "no service manager socket on Windows";
  return false;
}
#else
bool SendServiceNotice(std::string_view socketName, std::string_view state, std::string& error) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An abstract name has no terminating zero: its length is the address's.
  const bool abstract = !socketName.empty() && socketName.front() == '@';
  // A path needs one byte more than its length for the zero: "/ab" takes 4 bytes of sun_path,
  // "@ab" only 3.
  if (socketName.size() < 2 || socketName.size() + (abstract ? 0 : 1) > sizeof(address.sun_path) ||
      (!abstract && socketName.front() != '/')) {
    error = "not a socket name: " + std::string(socketName.substr(0, 120));
    return false;
  }
  // Copies no terminator: a path's zero comes from the value-initialized address.
  std::memcpy(address.sun_path, socketName.data(), socketName.size());
  if (abstract) address.sun_path[0] = '\0';
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socketName.size() + (abstract ? 0 : 1));
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  const ssize_t sent =
      sendto(fd, state.data(), state.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&address), length);
  // Saved before close, which may overwrite errno.
  const int sendError = errno;
  close(fd);
  if (sent != static_cast<ssize_t>(state.size())) {
    error = sent < 0 ? std::strerror(sendError) : "the notice was cut";
    return false;
  }
  return true;
}
#endif

bool NotifyServiceManager(std::string_view state, std::string& error) {
  const char* name = std::getenv(kNotifySocketVariable);
  // An empty value counts as unset, and error stays untouched.
  if (!name || !*name) return true;
  return SendServiceNotice(name, state, error);
}

}  // namespace p05a
