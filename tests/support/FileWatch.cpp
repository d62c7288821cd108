/*
 * Records, while a watch is on, every file call that can write and whose absolute path falls
 * outside one allowed folder. The extern "C" functions replace the C library's open, fopen,
 * rename, unlink and similar entries in this process. Each one reports write-like calls to note,
 * then forwards them to the next definition of the same symbol. note makes the path absolute,
 * compares it with the folder under a mutex and keeps at most 100 entries. Under ThreadSanitizer
 * the replacements are compiled out, and isActive says so.
 */
#include "support/FileWatch.h"

#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer intercepts these same calls to track descriptors, so the whole set of
// replacements is left out of such builds.
#define KESTRUM_FILEWATCH_OFF 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KESTRUM_FILEWATCH_OFF 1
#endif
#endif

namespace
{
// Off until allowOnlyBelow runs, so calls made before then are never recorded.
std::atomic<bool> watching{false};
// Function-local statics are built on first use, so a replacement called during start-up still
// finds its mutex and lists constructed.
std::mutex& lock()
{
    static std::mutex m;
    return m;
}
std::string& allowed()
{
    static std::string folder;
    return folder;
}
std::vector<std::string>& found()
{
    static std::vector<std::string> list;
    return list;
}

// The absolute form of a path as given (relative to the working directory), without resolving links.
std::string absolute(int dirfd, const char* path)
{
    if (path == nullptr)
        return {};
    // Relative paths are joined to the directory of dirfd, read back through /proc/self/fd, or to
    // the working directory; if either lookup fails the path is kept as given, and it then cannot
    // match the absolute folder.
    if (path[0] == '/')
        return path;
    char base[PATH_MAX] = {};
    if (dirfd != AT_FDCWD)
    {
        char link[64];
        std::snprintf(link, sizeof(link), "/proc/self/fd/%d", dirfd);
        const auto n = readlink(link, base, sizeof(base) - 1);
        if (n <= 0)
            return path;
        base[n] = 0;
    }
    else if (getcwd(base, sizeof(base)) == nullptr)
    {
        return path;
    }
    return std::string(base) + "/" + path;
}

void note(const char* call, int dirfd, const char* path)
{
    if (!watching.load())
        return;
    const auto full = absolute(dirfd, path);
    std::lock_guard<std::mutex> guard(lock());
    const auto& root = allowed();
    // Allowed only at the folder itself or below a separator: with folder /tmp/t, /tmp/t/a.wav
    // passes but /tmp/tour/a.wav is recorded, since the next character there is 'o'.
    if (full.compare(0, root.size(), root) == 0 && (full.size() == root.size() || full[root.size()] == '/'))
        return;
    // Capped at 100 entries so repeated writes cannot grow the list without bound.
    if (found().size() < 100)
        found().push_back(std::string(call) + " " + full);
}

bool writes(int flags)
{
    // Any flag that can create, truncate or write counts; a plain read-only open is not recorded.
    return (flags & (O_WRONLY | O_RDWR | O_CREAT | O_TRUNC | O_APPEND)) != 0;
}

bool writes(const char* mode)
{
    // Modes containing w, a or + can write, so "r+" counts and "r" or "rb" does not.
    return mode != nullptr && std::strpbrk(mode, "wa+") != nullptr;
}

template <typename Fn> Fn real(const char* name)
{
    // RTLD_NEXT skips this object and returns the next definition of the symbol in lookup order.
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}
} // namespace

namespace kestrum::test::filewatch
{
void allowOnlyBelow(const std::string& folder)
{
    {
        std::lock_guard<std::mutex> guard(lock());
        allowed() = folder;
    }
    // Set after the folder is stored, so any note that sees watching true reads the folder under
    // the lock.
    watching = true;
}

std::vector<std::string> violations()
{
    std::lock_guard<std::mutex> guard(lock());
    return found();
}

bool isActive() noexcept
{
#ifdef KESTRUM_FILEWATCH_OFF
    return false;
#else
    return true;
#endif
}
} // namespace kestrum::test::filewatch

#ifndef KESTRUM_FILEWATCH_OFF
extern "C"
{

int open(const char* path, int flags, ...)
{
    mode_t mode = 0;
    // The mode argument is only passed when creating; O_TMPFILE includes other flag bits, so all
    // of them must be set, and the variadic mode arrives promoted to int.
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
    {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    if (writes(flags))
        note("open", AT_FDCWD, path);
    static auto fn = real<int (*)(const char*, int, ...)>("open");
    return fn(path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
    {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    if (writes(flags))
        note("open", AT_FDCWD, path);
    static auto fn = real<int (*)(const char*, int, ...)>("open64");
    return fn(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE)
    {
        va_list args;
        va_start(args, flags);
        mode = (mode_t)va_arg(args, int);
        va_end(args);
    }
    if (writes(flags))
        note("openat", dirfd, path);
    static auto fn = real<int (*)(int, const char*, int, ...)>("openat");
    return fn(dirfd, path, flags, mode);
}

int creat(const char* path, mode_t mode)
{
    note("creat", AT_FDCWD, path);
    static auto fn = real<int (*)(const char*, mode_t)>("creat");
    return fn(path, mode);
}

FILE* fopen(const char* path, const char* mode)
{
    if (writes(mode))
        note("fopen", AT_FDCWD, path);
    static auto fn = real<FILE* (*)(const char*, const char*)>("fopen");
    return fn(path, mode);
}

FILE* fopen64(const char* path, const char* mode)
{
    if (writes(mode))
        note("fopen", AT_FDCWD, path);
    static auto fn = real<FILE* (*)(const char*, const char*)>("fopen64");
    return fn(path, mode);
}

int rename(const char* from, const char* to) noexcept
{
    // Both ends of a rename are checked, so moving a file out of the folder or in from outside
    // records a violation.
    note("rename", AT_FDCWD, from);
    note("rename", AT_FDCWD, to);
    static auto fn = real<int (*)(const char*, const char*)>("rename");
    return fn(from, to);
}

int unlink(const char* path) noexcept
{
    note("unlink", AT_FDCWD, path);
    static auto fn = real<int (*)(const char*)>("unlink");
    return fn(path);
}

int remove(const char* path) noexcept
{
    note("remove", AT_FDCWD, path);
    static auto fn = real<int (*)(const char*)>("remove");
    return fn(path);
}

int rmdir(const char* path) noexcept
{
    note("rmdir", AT_FDCWD, path);
    static auto fn = real<int (*)(const char*)>("rmdir");
    return fn(path);
}

int mkdir(const char* path, mode_t mode) noexcept
{
    note("mkdir", AT_FDCWD, path);
    static auto fn = real<int (*)(const char*, mode_t)>("mkdir");
    return fn(path, mode);
}

} // extern "C"
#endif
