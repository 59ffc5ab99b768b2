// Speed of the key derivation and the SHA-256 digest against the crypto
// library's own.
//
//   crypt_bench pbkdf2 [iterations]   ek_crypt_pbkdf2 vs PKCS5_PBKDF2_HMAC (SHA-1)
//   crypt_bench sha256 FILE           MB/s of ek_crypt_sha over the file's bytes
//
// run.sh times `openssl dgst -sha256` on the same file for the comparison.

#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ek/ek_crypt.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of a few runs: the least disturbed by the rest of the machine.
template <typename Run>
double best_of(int runs, Run run) {
    // Starts far above any real time so the first run always replaces it. A failing run gives -1,
    // which callers test as below zero.
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        if (!run())
            return -1;
        best = std::min(best, seconds_since(start));
    }
    return best;
}

int bench_pbkdf2(int iterations) {
    const char password[] = "correct horse battery staple";
    const unsigned char salt[] = "NaCl and pepper";
    const int password_len = static_cast<int>(std::strlen(password));
    // sizeof counts the string's terminating zero, so subtracting 1 passes the same bytes strlen
    // would.
    const int salt_len = static_cast<int>(sizeof salt - 1);
    uint8_t ours[20], theirs[20];
    // Both derive a 20-byte key, the size of one SHA-1 output, with the same password, salt and
    // iteration count.
    const double ek = best_of(3, [&] {
        return ek_crypt_pbkdf2(password, password_len, salt, salt_len, iterations, ours, 20) ==
               EK_OK;
    });
    const double openssl = best_of(3, [&] {
        return PKCS5_PBKDF2_HMAC(password, password_len, salt, salt_len, iterations, EVP_sha1(), 20,
                                 theirs) == 1;
    });
    // The keys must match byte for byte before either time is printed.
    if (ek < 0 || openssl < 0 || std::memcmp(ours, theirs, 20) != 0) {
        std::fprintf(stderr, "pbkdf2: failed or keys differ\n");
        return 1;
    }
    std::printf("pbkdf2-sha1 %d iterations: ek %.3f s, PKCS5_PBKDF2_HMAC %.3f s, ek/openssl %.2f\n",
                iterations, ek, openssl, ek / openssl);
    return 0;
}

int bench_sha256(const char *path) {
    std::vector<uint8_t> buffer(1 << 16);
    std::size_t total = 0;
    uint8_t digest[32];
    // Each timed run includes opening the file and creating the digest object, not only the
    // hashing.
    const double ek = best_of(3, [&] {
        std::FILE *file = std::fopen(path, "rb");
        if (file == nullptr)
            return false;
        ek_crypt_sha *sha = ek_crypt_sha_create(nullptr);
        bool ok = sha != nullptr && ek_crypt_sha_begin(sha) == EK_OK;
        // Reset per run, so total is the bytes of one pass rather than the sum of three.
        total = 0;
        std::size_t got;
        while (ok && (got = std::fread(buffer.data(), 1, buffer.size(), file)) > 0) {
            // A piece counts as digested only when update returns exactly the number of bytes
            // given.
            ok = ek_crypt_sha_update(sha, buffer.data(), static_cast<int32_t>(got)) ==
                 static_cast<int32_t>(got);
            total += got;
        }
        ok = ok && ek_crypt_sha_end(sha, digest, 32) == EK_OK;
        // Delete and close run even after a failure, so a failed run leaves no file open.
        ek_crypt_sha_delete(&sha);
        std::fclose(file);
        return ok;
    });
    if (ek < 0) {
        std::fprintf(stderr, "sha256: cannot digest %s\n", path);
        return 1;
    }
    std::printf("sha256 ek_crypt_sha: %zu bytes in %.3f s, %.1f MB/s, digest ", total, ek,
                static_cast<double>(total) / ek / 1e6);
    for (uint8_t b : digest)
        std::printf("%02x", b);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    // Without an argument, what is empty and falls through to the usage text with status 2.
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "pbkdf2")
        return bench_pbkdf2(argc > 2 ? std::atoi(argv[2]) : 100000);
    if (what == "sha256" && argc > 2)
        return bench_sha256(argv[2]);
    std::fprintf(stderr, "usage: %s pbkdf2 [iterations] | sha256 FILE\n", argv[0]);
    return 2;
}
