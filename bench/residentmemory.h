// The process's resident memory as the kernel counts it, for the benchmarks' and the soak run's figures.
#pragma once

#include <unistd.h>

#include <cstdio>

// The bytes of this process's pages in memory now (/proc/self/statm); 0 when the kernel does not say.
inline long long residentBytes()
{
    long pages = 0;
    long residentPages = 0;
    if (FILE *statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &residentPages) != 2)
            residentPages = 0;
        std::fclose(statm);
    }
    return static_cast<long long>(residentPages) * sysconf(_SC_PAGESIZE);
}
