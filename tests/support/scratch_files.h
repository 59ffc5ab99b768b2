// Files for tests: a private temporary directory removed with its contents,
// and whole-file reads and writes. Header-only and free of gtest, so the fuzz
// targets and fixture makers can use it as well. Every helper throws when it
// cannot do its job: a missing or unreadable file must never pass as empty
// data (GoogleTest reports the exception as a failure of the test).
#ifndef EK_TESTS_SCRATCH_FILES_H
#define EK_TESTS_SCRATCH_FILES_H

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace ek_test {

using Bytes = std::vector<uint8_t>;

// A fresh directory under `base` (by default the system's temporary
// directory, TMPDIR), removed with everything in it when the object goes.
// Throws when none can be made.
class TempDir {
  public:
    explicit TempDir(const std::filesystem::path &base = std::filesystem::temp_directory_path()) {
        std::string pattern = (base / "ek-test-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a temporary directory from " + pattern);
        path_ = pattern;
    }
    ~TempDir() {
        // A test may have taken the write or search permission away from a
        // folder to provoke a failure; give it back so that everything goes.
        namespace fs = std::filesystem;
        std::error_code ignored;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
        for (fs::recursive_directory_iterator it(path_, ignored), end; !ignored && it != end;
             it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    // The path of name inside the directory.
    std::string file(const std::string &name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

// The whole file as Bytes or as a std::string; throws when it cannot be read.
template <class Data = Bytes>
Data read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    Data data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad())
        throw std::runtime_error("error reading " + path.string());
    return data;
}

// Makes or replaces the file with exactly these bytes; throws on failure.
inline void write_file(const std::filesystem::path &path, const void *data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}
inline void write_file(const std::filesystem::path &path, const Bytes &bytes) {
    write_file(path, bytes.data(), bytes.size());
}
inline void write_file(const std::filesystem::path &path, std::string_view text) {
    write_file(path, text.data(), text.size());
}

}  // namespace ek_test

#endif  // EK_TESTS_SCRATCH_FILES_H
