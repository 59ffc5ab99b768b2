// Messages in gzip's form; library statuses turned into words.

#include "messages.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "ek/ek_base.h"

#ifdef EKGZ_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace {

// Read only by say_warning; say_error prints regardless of it.
bool g_quiet = false;

// With an empty name the "FILE: " part is dropped, so say("", "x") prints "ekgz: x".
void say(const std::string &file, const std::string &text) {
    if (file.empty())
        std::fprintf(stderr, "ekgz: %s\n", text.c_str());
    else
        std::fprintf(stderr, "ekgz: %s: %s\n", file.c_str(), text.c_str());
}

// zlib's result for corrupt deflate data (Z_DATA_ERROR); the readers give it
// as their error number.
constexpr int32_t kZlibDataError = -3;

}  // namespace

// Severity does not follow numeric order: a warning (2) is larger than an error (1), yet the error
// wins. For example, worse_exit(2, 1) gives 1, so a plain max would be wrong.
int worse_exit(int a, int b) {
    if (a == kExitError || b == kExitError)
        return kExitError;
    if (a == kExitWarning || b == kExitWarning)
        return kExitWarning;
    return kExitOk;
}

void set_quiet(bool quiet) {
    g_quiet = quiet;
}

int say_error(const std::string &file, const std::string &text) {
    say(file, text);
    return kExitError;
}

int say_warning(const std::string &file, const std::string &text) {
    if (!g_quiet)
        say(file, text);
    return kExitWarning;
}

void say_ratio(const std::string &file, int64_t compressed, int64_t uncompressed,
               const std::string &target, bool kept) {
    // A gzip member's fixed header and trailer.
    constexpr int64_t kOverhead = 18;
    // For example, 1000 bytes compressed to 418 gives 100 × (1000 − 400) / 1000 = 60.0%. An
    // uncompressed size of zero or less gives 0.0 and avoids dividing by zero.
    const double saved =
        uncompressed <= 0 ? 0.0
                          : 100.0 * static_cast<double>(uncompressed - (compressed - kOverhead)) /
                                static_cast<double>(uncompressed);
    std::fprintf(stderr, "%s:\t%5.1f%% -- %s %s\n", file.c_str(), saved,
                 kept ? "created" : "replaced with", target.c_str());
}

std::string system_text(int error_number) {
    return std::strerror(error_number);
}

std::string read_failure_text(const ReadFailure &failure) {
    // The position is formatted once but is appended only to the invalid-data texts below.
    const std::string where = (failure.compressed ? " at byte " : " at uncompressed byte ") +
                              std::to_string(failure.at_byte);
    // EK_BUF_ERROR reads as a truncated file whatever the decoder said. Only EK_DATA_ERROR goes on
    // to look at decoder_error.
    switch (failure.status) {
        case EK_BUF_ERROR:
            return "unexpected end of file";
        case EK_DATA_ERROR:
            break;
        default:
            return status_text(failure.status);
    }
#ifdef EKGZ_HAVE_ISAL
    if (failure.isal) {
        switch (failure.decoder_error) {
            case ISAL_INCORRECT_CHECKSUM:
                return "invalid compressed data -- CRC mismatch" + where;
            case ISAL_INVALID_WRAPPER:
            case ISAL_UNSUPPORTED_METHOD:
                // A wrapper or method error at byte 0 means the input never began as gzip; at a
                // later byte it points to a following member's header.
                return failure.at_byte == 0
                           ? "not in gzip format"
                           : "invalid compressed data -- bad member header" + where;
            default:
                return "invalid compressed data -- format violated" + where;
        }
    }
#endif
    // Without ISA-L's detail, zlib's data error marks broken deflate data, and any other decoder
    // number under EK_DATA_ERROR is attributed to the CRC or length check.
    if (failure.decoder_error == kZlibDataError)
        return "invalid compressed data -- format violated" + where;
    return "invalid compressed data -- CRC or length mismatch" + where;
}

std::string status_text(int32_t status) {
    switch (status) {
        case EK_MEM_ERROR:
            return "out of memory";
        case EK_BUF_ERROR:
            return "unexpected end of file";
        case EK_DATA_ERROR:
            return "invalid compressed data";
        case EK_WRITE_ERROR:
        case EK_CLOSE_ERROR:
            // errno is read when this is called, so the caller must call it before anything else
            // can change errno.
            return "write failed (" + system_text(errno) + ")";
        case EK_READ_ERROR:
            return "read failed (" + system_text(errno) + ")";
        case EK_OPEN_ERROR:
            return "cannot open (" + system_text(errno) + ")";
        case EK_CANCEL_ERROR:
            return "cancelled";
        default:
            return ek_status_string(status);
    }
}
