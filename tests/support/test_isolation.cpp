// Linked into every test program: a test never runs on the user's own files. Started
// outside tests/run-isolated (straight from the build folder, as Qt Test programs often
// are), the program runs itself again through it, before anything else of it runs: its
// own HOME, XDG folders, TMPDIR (and there its own NSS database) and X display, all removed
// afterwards. Where that cannot be done it refuses to start.

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char *const kPerUserVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                                         "XDG_RUNTIME_DIR", "TMPDIR"};

std::string realPath(const char *path)
{
    char resolved[PATH_MAX];
    return path && *path && realpath(path, resolved) ? std::string(resolved) : std::string();
}

// Every per-user folder is inside the folder that run-isolated made for this run.
bool isIsolated()
{
    const std::string root = realPath(std::getenv("VELOR_TEST_ROOT"));
    if (root.empty() || root == "/")
        return false;
    for (const char *name : kPerUserVariables) {
        const std::string folder = realPath(std::getenv(name));
        if (folder.compare(0, root.size() + 1, root + "/") != 0)
            return false;
    }
    return true;
}

[[noreturn]] void refuse(const char *program, const char *why)
{
    std::fprintf(stderr,
                 "%s: refusing to run outside tests/run-isolated (%s): a test program would work on "
                 "your own settings, caches and certificate database. Run it through ctest, "
                 "scripts/test or tests/run-isolated.\n",
                 program, why);
    std::fflush(stderr);
    _exit(125);
}

// Runs before main (and before any static object of the test that might touch a file).
__attribute__((constructor)) void runIsolatedOrRefuse(int argc, char **argv, char **)
{
    if (isIsolated())
        return;
    const char *program = argc > 0 && argv[0] ? argv[0] : "test";
    if (std::getenv("VELOR_TEST_REEXECUTED"))
        refuse(program, "run-isolated gave it no private folders");
    const std::string self = realPath("/proc/self/exe");
    if (self.empty() || access(VELOR_TEST_LAUNCHER, X_OK) != 0)
        refuse(program, "tests/run-isolated cannot be started");
    std::fprintf(stderr,
                 "%s: not started through tests/run-isolated; running itself there (own HOME, XDG "
                 "folders, TMPDIR and X display), so that your own files stay untouched\n",
                 program);
    std::fflush(stderr);
    // What ctest gives every test.
    setenv("VELOR_SOURCE_DIR", VELOR_TEST_SOURCE_DIR, 0);
    setenv("VELOR_BINARY_DIR", VELOR_TEST_BINARY_DIR, 0);
    setenv("VELOR_TEST_REEXECUTED", "1", 1);
    char **args = static_cast<char **>(std::calloc(size_t(argc) + 3, sizeof(char *)));
    if (!args)
        refuse(program, "out of memory");
    args[0] = const_cast<char *>(VELOR_TEST_LAUNCHER);
    args[1] = const_cast<char *>(self.c_str());
    for (int i = 1; i < argc; ++i)
        args[i + 1] = argv[i];
    execv(VELOR_TEST_LAUNCHER, args);
    const int err = errno;
    refuse(program, std::strerror(err));
}

} // namespace
