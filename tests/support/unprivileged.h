// Test helper: acting as an unprivileged user for a while.
#pragma once

#include <cstdlib>

#include <unistd.h>

// Root reads and writes every file; to meet a file or directory it may not use, a test acts as
// nobody while one of these lives. Without root, or when drop is false, nothing changes.
class Unprivileged
{
public:
    explicit Unprivileged(bool drop) : dropped_(drop && ::geteuid() == 0 && ::seteuid(65534) == 0) {}
    // Back to root; the process ends at once if it cannot, since every later check would be wrong.
    ~Unprivileged()
    {
        if (dropped_ && ::seteuid(0) != 0)
            std::abort();
    }
    Unprivileged(const Unprivileged &) = delete;
    Unprivileged &operator=(const Unprivileged &) = delete;

private:
    bool dropped_;
};
