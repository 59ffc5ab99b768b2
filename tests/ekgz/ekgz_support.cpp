/*
 * Runs shell commands for the tests and collects what they leave behind. sh() builds one command
 * line that enters the directory, exports E as the ekgz path, and sends the command's input,
 * output and error through files in one capture directory. It then reads output and error back and
 * maps the exit status into Result's form. Every call reuses the same three capture files, so
 * calls must not overlap. gunzipped() is built on sh(), and hidden_in() is built on names_in().
 */
#include "ekgz_support.h"

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>

namespace ekgz_test {

namespace {

// The capture files of sh(), outside every directory a test looks at.
const fs::path &capture_dir() {
    static ek_test::TempDir dir;
    return dir.path();
}

// Wraps text in single quotes and turns each quote inside into '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string quoted(const std::string &text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

}  // namespace

Result sh(const std::string &command, const fs::path &dir, const std::string &input) {
    const fs::path io = capture_dir();
    write_file(io / "in", input);
    // The parentheses make the redirections cover the whole command, including && chains and
    // pipes.
    const std::string line = "cd " + quoted(dir.string()) + " && E=" + quoted(EKGZ_PATH) +
                             " && export E && (" + command + ") <" + quoted((io / "in").string()) +
                             " >" + quoted((io / "out").string()) + " 2>" +
                             quoted((io / "err").string());
    const int raw = std::system(("sh -c " + quoted(line)).c_str());
    Result run;
    run.out = read_file(io / "out");
    run.err = read_file(io / "err");
    if (WIFEXITED(raw)) {
        // The 128 + n form maps into the same form as WTERMSIG; for example, 143 after SIGTERM
        // (15) becomes 1015.
        run.status = WEXITSTATUS(raw);
        // sh reports a command ended by a signal as 128 + the signal.
        if (run.status > 128 && run.status < 128 + 65)
            run.status = 1000 + run.status - 128;
    } else if (WIFSIGNALED(raw)) {
        run.status = 1000 + WTERMSIG(raw);
    }
    return run;
}

std::string mixed_bytes(size_t size, unsigned seed) {
    // For example, a size of 300000 gives 225000 text bytes followed by 75000 noise bytes.
    const size_t text = size * 3 / 4;
    return ek_test::sample_bytes<std::string>(text, seed) +
           ek_test::sample_bytes<std::string>(size - text, seed, ek_test::Sample::noise);
}

std::vector<std::string> names_in(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> hidden_in(const fs::path &dir) {
    std::vector<std::string> hidden;
    for (const std::string &name : names_in(dir)) {
        if (name[0] == '.')
            hidden.push_back(name);
    }
    return hidden;
}

std::string gunzipped(const std::string &bytes, const fs::path &scratch) {
    write_file(scratch / "gunzip-in", bytes);
    const Result run = sh("gzip -dc gunzip-in", scratch);
    fs::remove(scratch / "gunzip-in");
    // Bytes that gzip refuses come back unchanged, so comparing non-gzip files still compares
    // their raw bytes.
    return run.status == 0 ? run.out : bytes;
}

void EkgzTest::SetUp() {
    // Builds a fresh scratch directory for each test.
    scratch_.emplace();
    dir_ = scratch_->path();
}

}  // namespace ekgz_test
