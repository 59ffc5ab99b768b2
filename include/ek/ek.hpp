/**
 * @file ek.hpp
 * @brief A header-only C++ layer over the C interface: owners that close and
 * delete streams, strings and signatures, and status texts.
 *
 * Everything lives in namespace ek and is inline; nothing here needs more
 * than the C library beneath it. The header compiles as C++17 and later,
 * with or without exceptions.
 *
 * @par Owners
 * ek::stream is a move-only owner of one stream, a template over its type's
 * create, is-open, close and delete functions; ek::os_stream,
 * ek::zlib_stream and the other aliases name one per stream type. An owner
 * keeps the C contract for its holder: when it lets go of a stream (its
 * destructor, reset(), a move assignment), it closes the stream if it is
 * open, then deletes it. A close failure met there is not reported: call
 * close() first where the status matters (a writer's close writes its
 * tail). release() hands the stream back with no close and no delete.
 * Setting a base passes no ownership, as in C: declare the base's owner
 * first, so that the stream above it is closed before its base.
 *
 * @par Linking
 * An owner's functions are referenced only by the code that uses it, so a
 * program that never names ek::zstd_stream needs no ek_stream_zstd.o. The
 * ISA-L reader's owner ek::isal_stream is declared when ek/ek_stream_isal.h
 * was included before this header; its program links ek_isal.
 *
 * @par Errors
 * Functions return the library's statuses, as the C functions do;
 * ek::status_text() gives their texts and ek::status_category() makes them
 * std::error_code values. Where exceptions are enabled, ek::check() throws
 * std::system_error for a negative status.
 *
 * @par Threads
 * As in C: one owner (and its stream) is used by one thread at a time.
 */
#ifndef EK_HPP
#define EK_HPP

#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "ek_base.h"
#include "ek_crypt.h"
#include "ek_gzfile.h"
#include "ek_os.h"
#include "ek_stream.h"
#include "ek_stream_gzindex.h"
#include "ek_stream_mem.h"
#include "ek_stream_os.h"
#include "ek_stream_pgz.h"
#include "ek_stream_raw.h"
#include "ek_stream_zlib.h"
#include "ek_stream_zstd.h"

/** The C++ layer over the ek_ library. */
namespace ek {

/**
 * A short English text for a status, as ek_status_string() gives it.
 *
 * @param status any number; read and write counts (0 or more) are no status
 *        but EK_OK's text for 0.
 * @return a static string, never null and never to be freed.
 */
inline const char *status_text(std::int32_t status) noexcept {
    return ek_status_string(status);
}

/**
 * The error category of the library's statuses: its name is "ek", its
 * messages are the status texts.
 */
class status_category_type final : public std::error_category {
  public:
    /**
     * The category's name.
     *
     * @return "ek".
     */
    const char *name() const noexcept override { return "ek"; }
    /**
     * The text of a status.
     *
     * @param value the status.
     * @return ek_status_string() of the value.
     */
    std::string message(int value) const override {
        return ek_status_string(static_cast<std::int32_t>(value));
    }
};

/**
 * The one category object of the library's statuses.
 *
 * @return the category, the same object in every translation unit.
 */
inline const std::error_category &status_category() noexcept {
    static const status_category_type category;
    return category;
}

/**
 * A status as an error code of ek::status_category().
 *
 * @param status the status; EK_OK gives a code that tests false.
 * @return the error code.
 */
inline std::error_code make_error_code(std::int32_t status) noexcept {
    return std::error_code(static_cast<int>(status), status_category());
}

#if defined(__cpp_exceptions) || defined(EK_DOXYGEN)
/**
 * Throws std::system_error for a negative status and passes anything else
 * through, so that a read's count or a tell's position can be checked in
 * place. Declared only where exceptions are enabled.
 *
 * @param value a status, a byte count or a position.
 * @return @p value when it is 0 or more.
 * @throws std::system_error of ek::status_category() for a negative value.
 */
inline std::int32_t check(std::int32_t value) {
    if (value < 0)
        throw std::system_error(make_error_code(value));
    return value;
}

/**
 * As check(std::int32_t), for 64-bit positions (tell).
 *
 * @param value a position, or a negative status.
 * @return @p value when it is 0 or more.
 * @throws std::system_error of ek::status_category() for a negative value.
 */
inline std::int64_t check(std::int64_t value) {
    if (value < 0)
        throw std::system_error(make_error_code(static_cast<std::int32_t>(value)));
    return value;
}
#endif

/**
 * A move-only owner of one stream of a given type.
 *
 * An empty owner holds no stream. Letting go of a stream closes it when its
 * type says it is open, then deletes it; the stream's base is never touched.
 *
 * @tparam Create the type's create function (ek_stream_zlib_create, ...).
 * @tparam IsOpen the type's is-open function.
 * @tparam Close the type's close function.
 * @tparam Delete the type's delete function.
 */
template <ek_stream *(*Create)(ek_stream **), std::int32_t (*IsOpen)(ek_stream *),
          std::int32_t (*Close)(ek_stream *), void (*Delete)(ek_stream **)>
class stream {
  public:
    /** An empty owner. */
    stream() noexcept = default;
    /**
     * Takes over a stream of this type.
     *
     * @param owned the stream, created by this type's create function, or
     *        null for an empty owner.
     */
    explicit stream(ek_stream *owned) noexcept : stream_(owned) {}
    /** Closes the stream if it is open, then deletes it. */
    ~stream() { reset(); }
    /** Not copyable: one owner per stream. */
    stream(const stream &) = delete;
    /** Not copyable: one owner per stream. @return never. */
    stream &operator=(const stream &) = delete;
    /**
     * Takes the stream of another owner, which is empty afterwards.
     *
     * @param other the owner moved from.
     */
    stream(stream &&other) noexcept : stream_(other.release()) {}
    /**
     * Lets go of this owner's stream (closing and deleting it), then takes
     * the stream of another owner, which is empty afterwards.
     *
     * @param other the owner moved from.
     * @return this owner.
     */
    stream &operator=(stream &&other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    /**
     * Creates a stream of this type, closed and with its defaults.
     *
     * @return its owner; an empty owner when memory runs out.
     */
    static stream create() noexcept { return stream(Create(nullptr)); }

    /**
     * The stream, for the C functions; ownership stays here.
     *
     * @return the stream, or null when empty.
     */
    ek_stream *get() const noexcept { return stream_; }
    /**
     * Hands the stream over with no close and no delete: the caller closes
     * and deletes it.
     *
     * @return the stream, or null when empty; the owner is empty afterwards.
     */
    ek_stream *release() noexcept { return std::exchange(stream_, nullptr); }
    /**
     * Lets go of the stream held (closing it if open, then deleting it) and
     * takes over another. Giving the stream already held changes nothing.
     *
     * @param owned the stream to take over, or null to become empty.
     */
    void reset(ek_stream *owned = nullptr) noexcept {
        if (owned == stream_)
            return;
        ek_stream *old = std::exchange(stream_, owned);
        if (old == nullptr)
            return;
        if (IsOpen(old) == EK_OK)
            (void)Close(old);
        Delete(&old);
    }
    /**
     * Tells whether the owner holds a stream.
     *
     * @return true when it holds one.
     */
    explicit operator bool() const noexcept { return stream_ != nullptr; }
    /**
     * Tells whether the stream held is open.
     *
     * @return true when a stream is held and open.
     */
    bool is_open() const noexcept { return stream_ != nullptr && IsOpen(stream_) == EK_OK; }
    /**
     * Closes the stream if it is open, with the status of that close; the
     * stream stays held, closed, for another open.
     *
     * @return the type's close status; EK_OK when no stream is held or it was
     *         not open.
     */
    std::int32_t close() noexcept { return is_open() ? Close(stream_) : EK_OK; }

  private:
    ek_stream *stream_ = nullptr;
};

/** The owner of a file stream (ek/ek_stream_os.h). */
using os_stream =
    stream<ek_stream_os_create, ek_stream_os_is_open, ek_stream_os_close, ek_stream_os_delete>;
/** The owner of a deflate, zlib or gzip stream (ek/ek_stream_zlib.h). */
using zlib_stream = stream<ek_stream_zlib_create, ek_stream_zlib_is_open, ek_stream_zlib_close,
                           ek_stream_zlib_delete>;
/** The owner of a counting pass-through stream (ek/ek_stream_raw.h); the
 * stream is open as long as its base is, and its close does nothing. */
using raw_stream =
    stream<ek_stream_raw_create, ek_stream_raw_is_open, ek_stream_raw_close, ek_stream_raw_delete>;
/** The owner of a memory stream (ek/ek_stream_mem.h); a grown buffer not
 * taken goes with the stream. */
using mem_stream =
    stream<ek_stream_mem_create, ek_stream_mem_is_open, ek_stream_mem_close, ek_stream_mem_delete>;
/** The owner of a Zstandard stream (ek/ek_stream_zstd.h); a program that
 * uses it links ek_stream_zstd.o. */
using zstd_stream = stream<ek_stream_zstd_create, ek_stream_zstd_is_open, ek_stream_zstd_close,
                           ek_stream_zstd_delete>;
/** The owner of a parallel gzip writer (ek/ek_stream_pgz.h); letting go of
 * it joins its workers. */
using pgz_stream =
    stream<ek_stream_pgz_create, ek_stream_pgz_is_open, ek_stream_pgz_close, ek_stream_pgz_delete>;
/** The owner of a seekable gzip reader (ek/ek_stream_gzindex.h). */
using gzindex_stream = stream<ek_stream_gzindex_create, ek_stream_gzindex_is_open,
                              ek_stream_gzindex_close, ek_stream_gzindex_delete>;
#if defined(EK_STREAM_ISAL_H) || defined(EK_DOXYGEN)
/** The owner of an ISA-L gzip reader (ek/ek_stream_isal.h, included before
 * this header); a program that uses it links ek_isal. */
using isal_stream = stream<ek_stream_isal_create, ek_stream_isal_is_open, ek_stream_isal_close,
                           ek_stream_isal_delete>;
#endif

/**
 * A move-only owner of a gzip file opened by path (ek/ek_gzfile.h). A file
 * being written is made only by an explicit close(): the destructor of an
 * owner that still holds its file, as when an exception unwinds past it
 * halfway through the data, abandons it (ek_gzfile_abandon()), leaving the
 * path as it was. A file being read is closed either way. Use close() to
 * make a written file and learn how closing went.
 */
class gzfile {
  public:
    /** An owner of no file. */
    gzfile() noexcept = default;
    /**
     * Takes over a handle.
     * @param file a handle from ek_gzfile_open(), or null
     */
    explicit gzfile(ek_gzfile *file) noexcept : file_(file) {}
    /** Abandons the file, if any: a written file not closed is not made. */
    ~gzfile() { abandon(); }
    gzfile(const gzfile &) = delete;
    gzfile &operator=(const gzfile &) = delete;
    /**
     * Takes the other's file; the other owns none.
     * @param other the owner moved from
     */
    gzfile(gzfile &&other) noexcept : file_(other.file_) { other.file_ = nullptr; }
    /**
     * Abandons this file (see the destructor) and takes the other's.
     * @param other the owner moved from
     * @return this owner
     */
    gzfile &operator=(gzfile &&other) noexcept {
        if (this != &other) {
            abandon();
            file_ = other.file_;
            other.file_ = nullptr;
        }
        return *this;
    }

    /**
     * Opens a gzip file (see ek_gzfile_open()).
     * @param path the file's path
     * @param mode "r", "w" or "w0" to "w9"
     * @param options null for the defaults
     * @param status receives the status of the open, when not null
     * @return the owner; when opening failed it still holds the handle (for
     *         error()) unless memory for it ran out, and *status says why
     */
    static gzfile open(const char *path, const char *mode,
                       const ek_gzfile_options *options = nullptr, int32_t *status = nullptr) {
        ek_gzfile *file = nullptr;
        const int32_t result = ek_gzfile_open(path, mode, options, &file);
        if (status != nullptr)
            *status = result;
        return gzfile(file);
    }

    /**
     * The handle.
     * @return the handle, or null
     */
    ek_gzfile *get() const noexcept { return file_; }
    /**
     * Whether it holds a file.
     * @return true when it does
     */
    explicit operator bool() const noexcept { return file_ != nullptr; }

    /**
     * Reads uncompressed bytes (ek_gzfile_read()).
     * @param buffer where the bytes go
     * @param size bytes wanted
     * @return bytes read, 0 at the end, or a negative status
     */
    int32_t read(void *buffer, int32_t size) { return ek_gzfile_read(file_, buffer, size); }
    /**
     * Writes uncompressed bytes (ek_gzfile_write()).
     * @param buffer the bytes
     * @param size how many
     * @return bytes taken, or a negative status
     */
    int32_t write(const void *buffer, int32_t size) { return ek_gzfile_write(file_, buffer, size); }
    /**
     * Moves to an uncompressed offset (ek_gzfile_seek()).
     * @param offset bytes from the origin
     * @param origin #EK_SEEK_SET, #EK_SEEK_CUR or #EK_SEEK_END
     * @return #EK_OK or a negative status
     */
    int32_t seek(int64_t offset, int32_t origin = EK_SEEK_SET) {
        return ek_gzfile_seek(file_, offset, origin);
    }
    /**
     * The uncompressed offset (ek_gzfile_tell()).
     * @return the offset, or a negative status
     */
    int64_t tell() { return ek_gzfile_tell(file_); }
    /**
     * The sentence saying what failed and where (ek_gzfile_error()).
     * @param status receives the failure's status, when not null
     * @return the sentence, valid until the next call on the file
     */
    const char *error(int32_t *status = nullptr) const {
        int32_t ignored = 0;
        return ek_gzfile_error(file_, status != nullptr ? status : &ignored);
    }
    /**
     * Closes the file (ek_gzfile_close()); the owner holds none afterwards.
     * @return the close's status; #EK_OK when it held none
     */
    int32_t close() noexcept {
        if (file_ == nullptr)
            return EK_OK;
        ek_gzfile *file = file_;
        file_ = nullptr;
        return ek_gzfile_close(file);
    }
    /**
     * Gives the file up without making it (ek_gzfile_abandon()); the owner
     * holds none afterwards.
     */
    void abandon() noexcept {
        ek_gzfile *file = file_;
        file_ = nullptr;
        ek_gzfile_abandon(file);
    }

  private:
    ek_gzfile *file_ = nullptr;
};

/**
 * A move-only owner of a UTF-8 string made by ek_os_utf8_string_create(),
 * freed with ek_os_utf8_string_delete().
 */
class utf8_string {
  public:
    /** An empty owner. */
    utf8_string() noexcept = default;
    /**
     * Takes over a string.
     *
     * @param owned a string made by ek_os_utf8_string_create(), or null.
     */
    explicit utf8_string(char *owned) noexcept : string_(owned) {}
    /** Frees the string. */
    ~utf8_string() { reset(); }
    /** Not copyable: one owner per string. */
    utf8_string(const utf8_string &) = delete;
    /** Not copyable: one owner per string. @return never. */
    utf8_string &operator=(const utf8_string &) = delete;
    /**
     * Takes the string of another owner, which is empty afterwards.
     *
     * @param other the owner moved from.
     */
    utf8_string(utf8_string &&other) noexcept : string_(other.release()) {}
    /**
     * Frees this owner's string and takes the string of another owner, which
     * is empty afterwards.
     *
     * @param other the owner moved from.
     * @return this owner.
     */
    utf8_string &operator=(utf8_string &&other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }

    /**
     * Converts a string from a code page to UTF-8, as
     * ek_os_utf8_string_create() does.
     *
     * @param string the NUL-terminated string; may be null.
     * @param code_page 437, 932, 936, 950 or 65001 (UTF-8).
     * @return the owner of the new string; empty when the conversion fails
     *         or memory runs out.
     */
    static utf8_string create(const char *string, std::int32_t code_page) noexcept {
        return utf8_string(ek_os_utf8_string_create(string, code_page));
    }

    /**
     * The string; ownership stays here.
     *
     * @return the NUL-terminated string, or null when empty.
     */
    const char *get() const noexcept { return string_; }
    /**
     * Hands the string over: the caller frees it with
     * ek_os_utf8_string_delete().
     *
     * @return the string, or null when empty; the owner is empty afterwards.
     */
    char *release() noexcept { return std::exchange(string_, nullptr); }
    /**
     * Frees the string held and takes over another. Giving the string
     * already held changes nothing.
     *
     * @param owned a string made by ek_os_utf8_string_create(), or null.
     */
    void reset(char *owned = nullptr) noexcept {
        if (owned == string_)
            return;
        char *old = std::exchange(string_, owned);
        ek_os_utf8_string_delete(&old);
    }
    /**
     * Tells whether the owner holds a string.
     *
     * @return true when it holds one.
     */
    explicit operator bool() const noexcept { return string_ != nullptr; }

  private:
    char *string_ = nullptr;
};

/**
 * A move-only owner of a signature made by ek_crypt_sign(), freed with the
 * C library's free().
 */
class signature {
  public:
    /** An empty owner. */
    signature() noexcept = default;
    /**
     * Takes over a signature.
     *
     * @param owned bytes allocated with malloc (as ek_crypt_sign() gives
     *        them), or null.
     * @param size their length.
     */
    signature(std::uint8_t *owned, std::int32_t size) noexcept : data_(owned), size_(size) {}
    /** Frees the signature. */
    ~signature() { reset(); }
    /** Not copyable: one owner per signature. */
    signature(const signature &) = delete;
    /** Not copyable: one owner per signature. @return never. */
    signature &operator=(const signature &) = delete;
    /**
     * Takes the signature of another owner, which is empty afterwards.
     *
     * @param other the owner moved from.
     */
    signature(signature &&other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
    /**
     * Frees this owner's signature and takes the signature of another owner,
     * which is empty afterwards.
     *
     * @param other the owner moved from.
     * @return this owner.
     */
    signature &operator=(signature &&other) noexcept {
        if (this != &other) {
            const std::int32_t size = other.size_;
            reset(other.release(), size);
        }
        return *this;
    }

    /**
     * Signs a message, as ek_crypt_sign() does, into this owner; the
     * signature held before is freed first.
     *
     * @param message the bytes to sign; not null, also for a size of 0.
     * @param message_size the message's length, 0 or more.
     * @param container the DER bytes of the PKCS#12 container.
     * @param container_size the container's length, 0 or more.
     * @param password the container's password, NUL-terminated; may be null.
     * @return ek_crypt_sign()'s status; the owner is empty unless EK_OK.
     */
    std::int32_t sign(const void *message, std::int32_t message_size, const void *container,
                      std::int32_t container_size, const char *password) noexcept {
        reset();
        return ek_crypt_sign(message, message_size, container, container_size, password, &data_,
                             &size_);
    }

    /**
     * The signature's bytes; ownership stays here.
     *
     * @return the bytes, or null when empty.
     */
    const std::uint8_t *data() const noexcept { return data_; }
    /**
     * The signature's length.
     *
     * @return its length in bytes; 0 when empty.
     */
    std::int32_t size() const noexcept { return size_; }
    /**
     * Hands the bytes over: the caller frees them with free(). Read size()
     * first; it is 0 afterwards.
     *
     * @return the bytes, or null when empty; the owner is empty afterwards.
     */
    std::uint8_t *release() noexcept {
        size_ = 0;
        return std::exchange(data_, nullptr);
    }
    /**
     * Frees the signature held and takes over another. Giving the bytes
     * already held only sets the length.
     *
     * @param owned bytes allocated with malloc, or null.
     * @param size their length.
     */
    void reset(std::uint8_t *owned = nullptr, std::int32_t size = 0) noexcept {
        if (owned != data_)
            std::free(std::exchange(data_, owned));
        size_ = owned != nullptr ? size : 0;
    }
    /**
     * Tells whether the owner holds a signature.
     *
     * @return true when it holds one.
     */
    explicit operator bool() const noexcept { return data_ != nullptr; }

  private:
    std::uint8_t *data_ = nullptr;
    std::int32_t size_ = 0;
};

}  // namespace ek

#endif /* EK_HPP */
