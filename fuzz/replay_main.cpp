// Replays saved fuzz inputs through a target without libFuzzer, so that the
// ordinary (gcc) test build runs every corpus: each argument is a file or a
// directory of files, fed one by one to LLVMFuzzerTestOneInput. A violated
// property aborts the run; an empty corpus is an error too, since it would
// test nothing.
//
// Two options, spelled as libFuzzer spells them, make using too much memory a
// finding as well (the library copes with a failed allocation, so a limit
// that only makes malloc fail would let such an input pass):
//   -malloc_limit_mb=N  one allocation of more than N MiB aborts the run. It
//                       sees the malloc, calloc and realloc calls of the code
//                       linked into the program (the library when linked
//                       statically, as in the ci and asan builds), which the
//                       build routes here with the linker's --wrap.
//   -rss_limit_mb=N     the process's peak resident size above N MiB after an
//                       input is a finding. Without a sanitizer, the data
//                       segment is also capped at twice that, so that a
//                       runaway stops before it takes the machine's memory
//                       (a sanitizer reserves far more address space than it
//                       uses, so the cap is left to the limit above there).
// And -write_seeds=DIR, instead of replaying, has a target whose seeds only
// the library can make write them into DIR (fuzz/make_seeds.py runs it).
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
// Defined by the targets that write seeds of their own.
extern "C" __attribute__((weak)) int ek_fuzz_write_seeds(const char *dir);

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define EK_REPLAY_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define EK_REPLAY_SANITIZED 1
#endif
#endif

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// Set once, before the first input (and any thread) runs; 0 is no limit.
uint64_t malloc_limit = 0;

void check_size(const char *call, uint64_t size) {
    if (malloc_limit == 0 || size <= malloc_limit)
        return;
    std::fprintf(stderr, "==replay: out of memory: %s(%llu) is over the limit of %llu MiB\n", call,
                 static_cast<unsigned long long>(size),
                 static_cast<unsigned long long>(malloc_limit / kMiB));
    std::fflush(stderr);
    std::abort();
}

// Peak resident size of the process so far.
uint64_t peak_rss() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_maxrss) * 1024;
}

// The value of option `name` (e.g. "-rss_limit_mb=") in arg, in bytes; false
// when arg is not that option.
bool limit_option(const char *arg, const char *name, uint64_t &limit) {
    const size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0)
        return false;
    char *end = nullptr;
    const unsigned long long mb = std::strtoull(arg + length, &end, 10);
    if (end == arg + length || *end != '\0') {
        std::fprintf(stderr, "not a number of MiB: %s\n", arg);
        std::exit(2);
    }
    limit = mb * kMiB;
    return true;
}

}  // namespace

extern "C" {
void *__real_malloc(size_t size);
void *__real_calloc(size_t count, size_t size);
void *__real_realloc(void *memory, size_t size);

void *__wrap_malloc(size_t size) {
    check_size("malloc", size);
    return __real_malloc(size);
}

void *__wrap_calloc(size_t count, size_t size) {
    // An overflowing product is calloc's to refuse, not a large request.
    if (size == 0 || count <= SIZE_MAX / size)
        check_size("calloc", static_cast<uint64_t>(count) * size);
    return __real_calloc(count, size);
}

void *__wrap_realloc(void *memory, size_t size) {
    check_size("realloc", size);
    return __real_realloc(memory, size);
}
}

int main(int argc, char **argv) {
    uint64_t rss_limit = 0;
    std::vector<fs::path> files;
    for (int i = 1; i < argc; i++) {
        if (std::strncmp(argv[i], "-write_seeds=", 13) == 0) {
            if (ek_fuzz_write_seeds == nullptr) {
                std::fprintf(stderr, "this target writes no seeds of its own\n");
                return 2;
            }
            return ek_fuzz_write_seeds(argv[i] + 13);
        }
        if (limit_option(argv[i], "-malloc_limit_mb=", malloc_limit) ||
            limit_option(argv[i], "-rss_limit_mb=", rss_limit))
            continue;
        fs::path arg(argv[i]);
        if (fs::is_directory(arg)) {
            for (const auto &entry : fs::directory_iterator(arg))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else if (fs::is_regular_file(arg)) {
            files.push_back(arg);
        } else {
            std::fprintf(stderr, "no such file or directory: %s\n", argv[i]);
            return 2;
        }
    }
    std::sort(files.begin(), files.end());
    if (files.empty()) {
        std::fprintf(stderr, "nothing to replay\n");
        return 2;
    }
#ifndef EK_REPLAY_SANITIZED
    if (rss_limit != 0) {
        const rlimit data{2 * rss_limit, 2 * rss_limit};
        if (setrlimit(RLIMIT_DATA, &data) != 0) {
            std::perror("setrlimit");
            return 2;
        }
    }
#endif
    for (const auto &file : files) {
        const std::vector<uint8_t> bytes = ek_test::read_file(file);
        std::fprintf(stderr, "replaying %s (%zu bytes)\n", file.string().c_str(), bytes.size());
        // A copy of exactly the input's size, as libFuzzer hands it over, so
        // that a read past its end is caught under the sanitizers.
        std::vector<uint8_t> exact(bytes);
        LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
        if (rss_limit != 0 && peak_rss() > rss_limit) {
            std::fprintf(stderr,
                         "==replay: out of memory: peak resident size %llu MiB is over "
                         "the limit of %llu MiB\n",
                         static_cast<unsigned long long>(peak_rss() / kMiB),
                         static_cast<unsigned long long>(rss_limit / kMiB));
            return 1;
        }
    }
    std::printf("%zu inputs replayed\n", files.size());
    return 0;
}
