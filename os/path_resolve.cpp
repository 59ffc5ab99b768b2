// Collapsing separator runs and "." and ".." segments of a path.

#include <cstddef>

#include "ek/ek_path.h"
#include "path_separator.h"

using ek::path::is_separator;

namespace {

// The room counter: the capacity less the bytes written, raised again by the
// bytes that a ".." scan passes over. Writing stops once it is below 2, which
// keeps the output and its NUL within the capacity.
class Resolver {
  public:
    Resolver(const char *path, char *output, int32_t capacity)
        : path_(path), out_(output), room_(capacity) {}

    void run() {
        while (path_[r_] != '\0' && !full_)
            step();
        out_[w_] = '\0';
    }

  private:
    [[nodiscard]] bool written() const { return w_ > 0; }

    void put(char c) {
        out_[w_++] = c;
        if (--room_ < 2)
            full_ = true;
    }

    void step() {
        const char c = path_[r_];
        const bool segment_start = is_separator(c) || r_ == 0 || !written();
        if (!segment_start) {
            put(c);
            ++r_;
            return;
        }
        const size_t fp = is_separator(c) ? r_ + 1 : r_;
        const char f = path_[fp];
        if (is_separator(f)) {
            // Of a run of separators only the last can reach the output.
            ++r_;
            return;
        }
        if (f == '.') {
            const char after = path_[fp + 1];
            if (after == '\0' && written()) {
                // A trailing "/." keeps its separator.
                put(c);
                r_ = fp + 1;
                return;
            }
            if (is_separator(after)) {
                // A "./" segment writes nothing; with nothing written yet the
                // separator after the dot goes too.
                r_ = written() ? fp + 1 : fp + 2;
                return;
            }
            if (after == '.') {
                const char e = path_[fp + 2];
                if (e == '\0' || is_separator(e)) {
                    parent(fp + 2);
                    return;
                }
            }
        }
        put(c);
        ++r_;
    }

    // A ".." segment whose second dot is followed by the byte at e_pos.
    void parent(size_t e_pos) {
        size_t stop = 0;
        if (written()) {
            stop = w_ - 1;
            while (stop > 0 && !is_separator(out_[stop]))
                --stop;
            room_ += static_cast<int64_t>(w_ - 1 - stop);
        }
        r_ = e_pos;
        if (stop == 0 && is_separator(path_[r_]))
            ++r_;
        const bool keeps_separator = stop < w_ && is_separator(out_[stop]) && path_[r_] == '\0';
        w_ = keeps_separator ? stop + 1 : stop;
        out_[w_] = '\0';
    }

    const char *path_;
    char *out_;
    int64_t room_;
    size_t r_ = 0;
    size_t w_ = 0;
    bool full_ = false;
};

}  // namespace

extern "C" int32_t ek_path_resolve(const char *path, char *output, int32_t capacity) {
    if (capacity < 1)
        return EK_PARAM_ERROR;
    if (capacity == 1 || path[0] == '\0') {
        output[0] = '\0';
    } else {
        Resolver(path, output, capacity).run();
    }
    return path[0] == '\0' ? EK_SYSTEM_ERROR : EK_OK;
}
