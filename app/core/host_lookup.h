#pragma once
// A host lookup (getaddrinfo) that ends at a deadline or a cancel request. glibc's resolver
// cannot be interrupted: a lookup given up stays with glibc's own helper thread until it
// completes, and its request block is left to it (a small, bounded leak per lookup given up).

#include <atomic>
#include <chrono>

struct addrinfo;

enum class HostLookup { Found, Failed, TimedOut, Cancelled };

// The addresses of host for service with the given hints, or null. On Found, *result holds
// the list (free it with freeaddrinfo).
HostLookup lookupHost(const char *host, const char *service, const addrinfo &hints,
                      std::chrono::steady_clock::time_point deadline, const std::atomic<bool> *cancel,
                      addrinfo **result);
