/*
 * Builds the signing fixtures once per process by running the openssl program through the shell
 * inside a temporary directory. The constructor writes the extension file and then runs each step
 * in order, and every command's error text is appended to the file "log" there. run() and output()
 * wrap a command in a change into that directory, and InDirectory moves the process's current
 * directory for a scope.
 */
#include "sign_fixtures.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "peer_program.h"

namespace ek_sign_test {
namespace {

namespace fs = std::filesystem;

// Sections chosen by the second argument of the cert helper below: "ca" for the root, the
// intermediate and the rogue root, "signer" allowing digital signatures only, and "server" adding
// the TLS server purpose that verification is expected to refuse.
constexpr const char *extensions = R"([ca]
basicConstraints = critical,CA:TRUE
keyUsage = critical,keyCertSign,cRLSign
[signer]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
[server]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
)";

// One step per line: keys, certificates, containers.
constexpr const char *steps[] = {
    "key() { openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out $1.key; }; "
    "cert() { openssl req -new -key $1.key -subj /CN=$1 -out $1.csr && "
    "openssl x509 -req -in $1.csr -days 3650 -extfile ext.cnf -extensions $2 -out $1.pem $3; }; "
    "key root && cert root ca '-key root.key' && mv root.pem cacert.pem && "
    "key inter && cert inter ca '-CA cacert.pem -CAkey root.key' && "
    "key signer && cert signer signer '-CA inter.pem -CAkey inter.key' && "
    "key server && cert server server '-CA inter.pem -CAkey inter.key' && "
    "key rogue && cert rogue ca '-key rogue.key' && "
    "key outsider && cert outsider signer '-CA rogue.pem -CAkey rogue.key'",
    "openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile inter.pem "
    "-passout pass:secret -out chain.p12",
    "openssl pkcs12 -export -inkey signer.key -in signer.pem -passout pass:secret "
    "-out nochain.p12",
    "openssl pkcs12 -export -legacy -inkey signer.key -in signer.pem -certfile inter.pem "
    "-passout pass:secret -out legacy.p12",
    "openssl pkcs12 -export -nokeys -in signer.pem -passout pass:secret -out nokey.p12",
    "openssl pkcs12 -export -inkey outsider.key -in outsider.pem -certfile rogue.pem "
    "-passout pass:secret -out outsider.p12",
    "openssl pkcs12 -export -inkey server.key -in server.pem -certfile inter.pem "
    "-passout pass:secret -out server.p12",
};

// Single quotes keep spaces and most shell characters in the directory path from being split or
// expanded by the shell.
std::string quoted(const fs::path &path) {
    return "'" + path.string() + "'";
}

}  // namespace

const Fixtures &Fixtures::get() {
    // A function-local static, so it is built on the first call and destroyed at process exit,
    // when the scratch directory goes with it.
    static const Fixtures fixtures;
    return fixtures;
}

Fixtures::Fixtures() {
    // Without the program, ok_ stays false and the log holds the reason, which each test's SetUp
    // prints.
    if (!ek_test::have_program("openssl")) {
        ek_test::write_file(dir_ / "log", ek_test::missing_program("openssl") + "\n");
        return;
    }
    ek_test::write_file(dir_ / "ext.cnf", std::string_view(extensions));
    // Set before the loop so that running every step leaves it true. The first failing step sets
    // it false and skips the rest, because later containers are made from earlier steps' files.
    ok_ = true;
    for (const char *step : steps) {
        if (!run(step)) {
            ok_ = false;
            return;
        }
    }
}

Fixtures::~Fixtures() = default;

std::string Fixtures::log() const {
    // No log yet is no error: nothing has run.
    std::ifstream in(dir_ / "log");
    // A missing log leaves the file stream failed, and the result is then an empty string.
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

Bytes Fixtures::read(const std::string &name) const {
    return ek_test::read_file(dir_ / name);
}

void Fixtures::write(const std::string &name, const Bytes &bytes) const {
    ek_test::write_file(dir_ / name, bytes);
}

bool Fixtures::run(const std::string &command) const {
    // The braces group a compound command so that both its output streams are appended to the log,
    // and && skips the command when the change of directory fails.
    const std::string line = "cd " + quoted(dir_) + " && { " + command + "; } >>log 2>&1";
    return std::system(line.c_str()) == 0;
}

std::string Fixtures::output(const std::string &command) const {
    // Only standard error goes to the log; standard output stays on the pipe for the caller.
    const std::string line = "cd " + quoted(dir_) + " && { " + command + "; } 2>>log";
    std::string text;
    if (FILE *pipe = popen(line.c_str(), "r")) {
        char chunk[4096];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
            text.append(chunk, n);
        // The command's exit status is discarded, so a failure shows only as missing text.
        pclose(pipe);
    }
    return text;
}

// previous_ is captured in the initializer, before the change, so the destructor can go back to
// it.
InDirectory::InDirectory(const fs::path &dir) : previous_(fs::current_path()) {
    fs::current_path(dir);
}

InDirectory::~InDirectory() {
    // This overload reports failure through the error code rather than throwing, so the destructor
    // does not throw.
    std::error_code ignored;
    fs::current_path(previous_, ignored);
}

Bytes sample_message() {
    const char text[] = "first line\r\nsecond line\n\0\x01\x7f\x80\xff trailing bytes";
    // The literal holds a NUL, so its length comes from sizeof and not from a string scan; the
    // minus one drops the terminator that the literal adds.
    return Bytes(text, text + sizeof text - 1);
}

}  // namespace ek_sign_test
