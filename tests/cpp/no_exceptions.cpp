// ek/ek.hpp without exceptions or RTTI, linked with libek alone: a gzip round
// trip through memory with the owners; the zstd owner is named but not
// used, so the zstd module need not be linked.
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "ek/ek.hpp"

// Only type traits of the zstd owner are checked here. No zstd stream is created or called
// anywhere in main.
static_assert(!std::is_copy_constructible_v<ek::zstd_stream>, "owners are move-only");
static_assert(std::is_nothrow_move_constructible_v<ek::zstd_stream>,
              "owners move without throwing");
static_assert(std::is_nothrow_move_assignable_v<ek::os_stream>, "owners move without throwing");
// The conversion to bool being explicit still lets `!packed` and `if` tests compile, because those
// are contextual conversions.
static_assert(!std::is_convertible_v<ek::zlib_stream, bool>, "the test for a stream is explicit");

int main() {
    static const char text[] = "the same bytes there and back";
    // The size counts the terminating null, so 29 characters plus the null make 30 bytes written,
    // read and compared.
    const auto size = static_cast<int32_t>(sizeof text);

    ek::mem_stream packed = ek::mem_stream::create();
    ek::zlib_stream writer = ek::zlib_stream::create();
    if (!packed || !writer)
        return 1;
    int32_t rc = ek_stream_mem_open_write(packed.get());
    // Writer and reader both set the window to 31 before they open, so the reader expects the same
    // format the writer makes.
    if (rc == EK_OK)
        rc = ek_stream_zlib_set_prop_int64(writer.get(), EK_STREAM_PROP_COMPRESS_WINDOW, 31);
    if (rc == EK_OK)
        rc = ek_stream_zlib_open(writer.get(), nullptr, EK_OPEN_MODE_WRITE);
    if (rc == EK_OK) {
        ek_stream_set_base(writer.get(), packed.get());
        if (ek_stream_write(writer.get(), text, size) != size)
            rc = EK_WRITE_ERROR;
        // Close runs even after a short write so the owner holds no open stream. The write error,
        // if any, wins over close's status.
        const int32_t closed = writer.close();
        if (rc == EK_OK)
            rc = closed;
    }
    const void *data = nullptr;
    int64_t length = 0;
    if (rc == EK_OK)
        rc = ek_stream_mem_get_buffer(packed.get(), &data, &length);

    ek::mem_stream source = ek::mem_stream::create();
    ek::zlib_stream reader = ek::zlib_stream::create();
    char back[sizeof text] = {};
    // A failed create becomes EK_MEM_ERROR only when no earlier step has already failed.
    if (rc == EK_OK && !(source && reader))
        rc = EK_MEM_ERROR;
    if (rc == EK_OK)
        rc = ek_stream_mem_open_read(source.get(), data, length);
    if (rc == EK_OK)
        rc = ek_stream_zlib_set_prop_int64(reader.get(), EK_STREAM_PROP_COMPRESS_WINDOW, 31);
    if (rc == EK_OK)
        rc = ek_stream_zlib_open(reader.get(), nullptr, EK_OPEN_MODE_READ);
    if (rc == EK_OK) {
        ek_stream_set_base(reader.get(), source.get());
        if (ek_stream_read(reader.get(), back, size) != size ||
            std::memcmp(back, text, sizeof text) != 0)
            rc = EK_DATA_ERROR;
    }
    // The readers are left open: their owners close them.
    std::printf("round trip: %s\n", ek::status_text(rc));
    return rc == EK_OK ? 0 : 1;
}
