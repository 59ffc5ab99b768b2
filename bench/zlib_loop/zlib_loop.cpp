// The bare zlib loop that bench/run.sh measures wendle against: the same
// work with nothing between stdio and zlib. Compressing reads the source in
// 16384-byte pieces and writes the gzip member in pieces of 32767 bytes (the
// tail excepted); extracting reads the member in pieces of up to 32767 bytes
// and writes 16384-byte pieces: the sizes of wendle's copy and deflate
// stream.
//
// Usage: zlib_loop -c LEVEL SOURCE TARGET   (LEVEL -1 for zlib's default)
//        zlib_loop -x SOURCE TARGET
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kPiece = 16384;
constexpr size_t kWork = 32767;

struct FileCloser {
    void operator()(FILE *f) const { std::fclose(f); }
};
using File = std::unique_ptr<FILE, FileCloser>;

int compress(int level, FILE *in, FILE *out) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return 1;
    static unsigned char piece[kPiece], work[kWork];
    z.next_out = work;
    z.avail_out = kWork;
    int flush = Z_NO_FLUSH;
    int status = 0;
    while (flush != Z_FINISH && status == 0) {
        size_t n = std::fread(piece, 1, kPiece, in);
        if (std::ferror(in))
            status = 1;
        flush = n == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = piece;
        z.avail_in = static_cast<uInt>(n);
        for (;;) {
            if (z.avail_out == 0) {
                if (std::fwrite(work, 1, kWork, out) != kWork)
                    status = 1;
                z.next_out = work;
                z.avail_out = kWork;
            }
            int r = deflate(&z, flush);
            if (r == Z_STREAM_END)
                break;
            if (r != Z_OK) {
                status = 1;
                break;
            }
            if (flush != Z_FINISH && z.avail_in == 0)
                break;
        }
    }
    size_t tail = kWork - z.avail_out;
    if (std::fwrite(work, 1, tail, out) != tail)
        status = 1;
    deflateEnd(&z);
    return status;
}

int extract(FILE *in, FILE *out) {
    z_stream z{};
    if (inflateInit2(&z, 31) != Z_OK)
        return 1;
    static unsigned char piece[kPiece], work[kWork];
    int status = 0;
    for (bool end = false; !end && status == 0;) {
        z.next_out = piece;
        z.avail_out = kPiece;
        while (z.avail_out > 0) {
            if (z.avail_in == 0) {
                z.next_in = work;
                z.avail_in = static_cast<uInt>(std::fread(work, 1, kWork, in));
            }
            int r = inflate(&z, Z_SYNC_FLUSH);
            if (r == Z_STREAM_END) {
                end = true;
                break;
            }
            if (r != Z_OK) {
                status = 1;
                break;
            }
        }
        size_t n = kPiece - z.avail_out;
        if (std::fwrite(piece, 1, n, out) != n)
            status = 1;
    }
    inflateEnd(&z);
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    bool packing = argc == 5 && std::strcmp(argv[1], "-c") == 0;
    if (!packing && !(argc == 4 && std::strcmp(argv[1], "-x") == 0)) {
        std::fprintf(stderr, "usage: zlib_loop -c LEVEL SOURCE TARGET | -x SOURCE TARGET\n");
        return 2;
    }
    File in(std::fopen(argv[argc - 2], "rb"));
    File out(std::fopen(argv[argc - 1], "wb"));
    if (!in || !out) {
        std::perror("zlib_loop");
        return 1;
    }
    int status =
        packing ? compress(std::atoi(argv[2]), in.get(), out.get()) : extract(in.get(), out.get());
    if (std::fclose(out.release()) != 0)
        status = 1;
    if (status != 0)
        std::fprintf(stderr, "zlib_loop: failed\n");
    return status;
}
