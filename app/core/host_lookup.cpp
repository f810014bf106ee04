/*
 * Starts glibc's asynchronous lookup and waits for it in short slices, so a deadline or a cancel
 * flag can end the wait. The request and what it points to live in one heap object, deleted here
 * once glibc is done with it. The reason for leaving the loop is provisional: an answer that is
 * complete by then replaces it.
 */
#include "core/host_lookup.h"

#include <netdb.h>

#include <algorithm>
#include <string>

namespace {
// One asynchronous lookup; given up, it belongs to glibc's helper thread.
struct Lookup {
    std::string name;
    std::string service;
    addrinfo hints{};
    gaicb block{};
};
constexpr long kSliceNs = 50L * 1000 * 1000; // how often a wait looks at the cancel flag
} // namespace

HostLookup lookupHost(const char *host, const char *service, const addrinfo &hints,
                      std::chrono::steady_clock::time_point deadline, const std::atomic<bool> *cancel,
                      addrinfo **result)
{
    *result = nullptr;
    auto *lookup = new Lookup;
    lookup->name = host ? host : "";
    lookup->service = service ? service : "";
    lookup->hints = hints;
    // These pointers lead into the object's own copies, because the helper thread may still read
    // them after the caller's strings are gone.
    lookup->block.ar_name = lookup->name.c_str();
    lookup->block.ar_service = service ? lookup->service.c_str() : nullptr;
    lookup->block.ar_request = &lookup->hints;
    gaicb *list[1] = {&lookup->block};
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) {
        delete lookup;
        return HostLookup::Failed;
    }
    HostLookup outcome = HostLookup::Failed;
    int status = EAI_INPROGRESS;
    while ((status = gai_error(&lookup->block)) == EAI_INPROGRESS) {
        // Tested before the deadline, so a cancelled lookup that is also late counts as cancelled.
        if (cancel && cancel->load()) {
            outcome = HostLookup::Cancelled;
            break;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            outcome = HostLookup::TimedOut;
            break;
        }
        // With 120 ms left the waits are at most 50, 50 and about 20 ms. The cap also keeps the
        // value below one second, as tv_nsec requires.
        const long ns = long(std::min<std::chrono::nanoseconds::rep>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() + 1, kSliceNs));
        const timespec slice{0, ns};
        const gaicb *const wait[1] = {&lookup->block};
        gai_suspend(wait, 1, &slice);
    }
    if (status == EAI_INPROGRESS) {
        const int cancelled = gai_cancel(&lookup->block);
        if (cancelled == EAI_NOTCANCELED)
            return outcome; // still the resolver's: left to it on purpose
        // Done meanwhile: its answer counts.
        status = cancelled == EAI_ALLDONE ? gai_error(&lookup->block) : EAI_CANCELED;
    }
    if (status == 0 && lookup->block.ar_result) {
        *result = lookup->block.ar_result;
        outcome = HostLookup::Found;
    } else if (status != EAI_CANCELED && lookup->block.ar_result) {
        freeaddrinfo(lookup->block.ar_result);
    }
    // A finished lookup overrides TimedOut or Cancelled; one withdrawn before it ran keeps the
    // loop's reason.
    if (status != EAI_INPROGRESS && status != EAI_CANCELED)
        outcome = *result ? HostLookup::Found : HostLookup::Failed;
    delete lookup;
    return outcome;
}
