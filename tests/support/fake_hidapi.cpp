// A scripted stand-in for hidapi with the real header's signatures (there is no /dev/uhid
// on the test machines). See fake_hidapi.h.

#include "fake_hidapi.h"

#include "device/hid_presence.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <set>
#include <sys/eventfd.h>
#include <unistd.h>

// Completes the type that hidapi's header leaves opaque. It carries only a path, the text for
// hid_error (empty means success) and a call counter; reports are not tied to a handle but come
// from the shared script.
struct hid_device_ {
    std::string path;
    std::wstring error;
    std::atomic<int> busy{0}; // calls in progress
};

namespace {

// One outcome for one read: either a failure, whose report is ignored, or a report to deliver.
struct Step {
    bool fails = false;
    fakehid::Bytes report;
};

// Everything here is guarded by mutex. reset() leaves initialised, open, globalError and watches
// as they are, so handles and watches that outlive a reset are still accounted for.
struct State {
    std::mutex mutex;
    std::condition_variable readable;
    std::vector<fakehid::Device> devices;
    std::deque<Step> script;
    std::vector<fakehid::Bytes> writes;
    bool writeFails = false;
    bool initialised = false;
    // open falls again in hid_close, whereas opens only grows until reset().
    int open = 0;
    int opens = 0;
    int enumerations = 0;
    std::vector<std::chrono::steady_clock::time_point> enumerationTimes;
    // Lists handed out by hid_enumerate and not yet freed, counted per list and not per entry.
    int unfreed = 0;
    unsigned generation = 0; // bumped by reset() to release pending reads
    std::string lastOpened;
    std::wstring globalError;
    std::set<int> watches; // eventfds of the open device watches
    int overlaps = 0;
};

// The state is built on first use, so it does not depend on the order in which files initialise
// their globals.
State &state()
{
    static State s;
    return s;
}

// Mutex held.
void notifyWatches(State &s)
{
    // An eventfd takes exactly eight bytes and adds them to its counter. Holding the mutex also
    // keeps each descriptor open during the loop, because a watch leaves the set under that mutex
    // before it closes.
    const uint64_t one = 1;
    for (int fd : s.watches) {
        if (write(fd, &one, sizeof one) < 0)
            continue; // the counter is full: the watcher is woken anyway
    }
}

// Marks a call on dev for its whole duration; a second one at the same time is an overlap.
class Call {
public:
    // fetch_add returns the count before this call: 0 for a lone call, 1 for a second one, which
    // is then counted. Build a Call before locking the state mutex, since this constructor may
    // lock it and the mutex is not recursive.
    explicit Call(hid_device *dev) : m_dev(dev)
    {
        if (m_dev->busy.fetch_add(1) > 0) {
            std::lock_guard<std::mutex> lock(state().mutex);
            ++state().overlaps;
        }
    }
    ~Call() { m_dev->busy.fetch_sub(1); }
    Call(const Call &) = delete;
    Call &operator=(const Call &) = delete;

private:
    hid_device *m_dev;
};

// A device watch backed by an eventfd. It is registered in State for its whole life, so
// notifyWatches can make its descriptor readable from whichever thread changes the devices.
class FakeWatch : public HidPresenceWatch {
public:
    FakeWatch() : m_fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().watches.insert(m_fd);
    }
    ~FakeWatch() override
    {
        {
            // Leave the set before closing; otherwise a notification could write to a descriptor
            // number that has been reused.
            std::lock_guard<std::mutex> lock(state().mutex);
            state().watches.erase(m_fd);
        }
        close(m_fd);
    }
    int fd() const override { return m_fd; }
    bool consume() override
    {
        // Reading returns the whole counter and sets it back to zero, so notifications merge:
        // after two setDevices calls the count is 2, the first consume() returns true and the next
        // false. With EFD_NONBLOCK an empty counter fails the read instead of blocking.
        uint64_t count = 0;
        return read(m_fd, &count, sizeof count) == sizeof count;
    }

private:
    int m_fd;
};

// The variable exists for its initialiser, which installs the factory during static
// initialisation, with no call needed from the test.
const bool g_watchInstalled = [] {
    setHidPresenceWatchFactory([]() -> std::unique_ptr<HidPresenceWatch> { return std::make_unique<FakeWatch>(); });
    return true;
}();

// Returns a copy made while the mutex is held, so the caller keeps a snapshot that later calls do
// not change.
template <typename T>
T locked(T State::*field)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().*field;
}

} // namespace

namespace fakehid {

void reset()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.devices.clear();
    s.script.clear();
    s.writes.clear();
    s.writeFails = false;
    s.opens = s.enumerations = s.unfreed = s.overlaps = 0;
    s.enumerationTimes.clear();
    s.lastOpened.clear();
    // A waiting read compares this number with the one it started with. With the script now empty
    // it returns 0, as for a timeout, even if it was to wait for ever.
    ++s.generation;
    s.readable.notify_all();
}

void setDevices(const std::vector<Device> &devices)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // Replaces the whole list. Handles already open stay usable, because reads and writes do not
    // look at the list.
    state().devices = devices;
    notifyWatches(state());
}

// As udev announces a node whose permissions the rules changed.
void setOpenFails(const std::string &path, bool fails)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    for (Device &d : state().devices) {
        if (d.path == path)
            d.openFails = fails;
    }
    notifyWatches(state());
}

void pushReport(const Bytes &report)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.script.push_back(Step{false, report});
    s.readable.notify_all();
}

void pushReadError()
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // The failure queues behind reports already pushed, so those are delivered first.
    s.script.push_back(Step{true, {}});
    s.readable.notify_all();
}

int pendingReads()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // Counts the steps no read has taken yet, scripted failures included.
    return static_cast<int>(state().script.size());
}

void setWriteFails(bool fails)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().writeFails = fails;
}

std::vector<Bytes> writes() { return locked(&State::writes); }
int openDevices() { return locked(&State::open); }
int overlappingCalls() { return locked(&State::overlaps); }
int successfulOpens() { return locked(&State::opens); }
int enumerations() { return locked(&State::enumerations); }
std::vector<std::chrono::steady_clock::time_point> enumerationTimes() { return locked(&State::enumerationTimes); }
int unfreedEnumerations() { return locked(&State::unfreed); }
std::string lastOpenedPath() { return locked(&State::lastOpened); }
bool initialised() { return locked(&State::initialised); }

} // namespace fakehid

extern "C" {

int hid_init(void)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().initialised = true;
    return 0;
}

int hid_exit(void)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().initialised = false;
    return 0;
}

hid_device_info *hid_enumerate(unsigned short vendor_id, unsigned short product_id)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.enumerations;
    s.enumerationTimes.push_back(std::chrono::steady_clock::now());
    hid_device_info *head = nullptr;
    hid_device_info **tail = &head;
    for (const fakehid::Device &d : s.devices) {
        // A zero id matches everything: vendor 0xABC9 with product 0 lists each device of that
        // vendor. Devices whose openFails is set are listed too.
        if ((vendor_id && d.vendorId != vendor_id) || (product_id && d.productId != product_id))
            continue;
        // calloc leaves next and the unset strings null, which ends the list after its last entry,
        // and it pairs with the free calls in hid_free_enumeration.
        auto *info = static_cast<hid_device_info *>(std::calloc(1, sizeof(hid_device_info)));
        info->path = d.path.empty() ? nullptr : strdup(d.path.c_str());
        info->vendor_id = d.vendorId;
        info->product_id = d.productId;
        info->interface_number = d.interfaceNumber;
        info->bus_type = HID_API_BUS_USB;
        *tail = info;
        // tail points at the link to fill next, first head and then the last entry's next, so the
        // configured order is kept.
        tail = &info->next;
    }
    // With no match the result is null and there is nothing to free, so it is not counted.
    if (head)
        ++s.unfreed;
    return head;
}

void hid_free_enumeration(hid_device_info *devs)
{
    if (!devs)
        return;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        --state().unfreed;
    }
    while (devs) {
        // Read the link before its entry is freed.
        hid_device_info *next = devs->next;
        std::free(devs->path);
        std::free(devs);
        devs = next;
    }
}

hid_device *hid_open_path(const char *path)
{
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A null path matches nothing and fails like an unknown one.
    const auto found = std::find_if(s.devices.begin(), s.devices.end(),
                                    [&](const fakehid::Device &d) { return path && d.path == path; });
    if (found == s.devices.end() || found->openFails) {
        s.globalError = L"Permission denied";
        return nullptr;
    }
    ++s.open;
    ++s.opens;
    s.lastOpened = path;
    return new hid_device_{path, {}};
}

hid_device *hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t *)
{
    std::string path;
    {
        // The lock covers only the search, since hid_open_path takes the same mutex. Ids must
        // match exactly here, and if the first match refuses to open, no further device is tried.
        std::lock_guard<std::mutex> lock(state().mutex);
        for (const fakehid::Device &d : state().devices) {
            if (d.vendorId == vendor_id && d.productId == product_id) {
                path = d.path;
                break;
            }
        }
    }
    return path.empty() ? nullptr : hid_open_path(path.c_str());
}

void hid_close(hid_device *dev)
{
    if (!dev)
        return;
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        --state().open;
        // Closing during another call counts as an overlap. A Call object would not do here, as
        // its destructor would touch dev after the delete.
        if (dev->busy.load() > 0)
            ++state().overlaps;
    }
    delete dev;
}

int hid_set_nonblocking(hid_device *dev, int)
{
    // The mode is ignored, so hid_read still blocks; the call only takes part in overlap
    // detection.
    const Call call(dev);
    return 0;
}

int hid_write(hid_device *dev, const unsigned char *data, size_t length)
{
    const Call call(dev);
    State &s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A failed write is not recorded, so writes() holds just the successful ones.
    if (s.writeFails) {
        dev->error = L"Broken pipe";
        return -1;
    }
    dev->error.clear();
    s.writes.emplace_back(data, data + length);
    return static_cast<int>(length);
}

int hid_read_timeout(hid_device *dev, unsigned char *data, size_t length, int milliseconds)
{
    const Call call(dev);
    State &s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    // Remember the generation at entry, so that only a reset() during this read ends the wait.
    const unsigned generation = s.generation;
    const auto ready = [&] { return !s.script.empty() || s.generation != generation; };
    // The wait releases the mutex, which lets the test push steps and lets a second call on dev be
    // noticed. A timeout of 0 only checks whether a step is ready.
    if (milliseconds < 0)
        s.readable.wait(lock, ready);
    else if (!s.readable.wait_for(lock, std::chrono::milliseconds(milliseconds), ready))
        return 0;
    // Woken by reset() with nothing scripted.
    if (s.script.empty())
        return 0;
    Step step = s.script.front();
    s.script.pop_front();
    if (step.fails) {
        dev->error = L"No such device";
        return -1;
    }
    dev->error.clear();
    // A report longer than the buffer is cut: 64 bytes read into 32 return 32, and the rest is
    // lost because the step has already left the script.
    const size_t n = std::min(length, step.report.size());
    std::memcpy(data, step.report.data(), n);
    return static_cast<int>(n);
}

int hid_read(hid_device *dev, unsigned char *data, size_t length)
{
    return hid_read_timeout(dev, data, length, -1);
}

const wchar_t *hid_error(hid_device *dev)
{
    if (dev) {
        const Call call(dev);
        // The pointer refers to dev's own string, so it must not be used after a later read or
        // write on dev, or after its close.
        return dev->error.empty() ? L"Success" : dev->error.c_str();
    }
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().globalError.empty() ? L"Success" : state().globalError.c_str();
}

} // extern "C"
