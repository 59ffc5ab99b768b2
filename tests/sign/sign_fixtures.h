// Certificates and PKCS#12 containers for the signing tests, made with the
// openssl program in a temporary directory once per process:
//   cacert.pem    the trusted root (the trust file the verification reads;
//                 root.key its key)
//   inter.pem     an intermediate CA under the root, in no trust file
//   signer.pem    the signer under the intermediate (signer.key its key)
//   chain.p12     signer, key and intermediate          (password "secret")
//   nochain.p12   signer and key only
//   legacy.p12    as chain.p12, RC2/3DES-encrypted (`pkcs12 -legacy`)
//   nokey.p12     the signer's certificate only
//   rogue.pem     a root that no trust file holds (rogue.key its key)
//   outsider.p12  a signer under that root, with it
//   server.p12    a TLS server certificate under the intermediate, with it
#ifndef EK_TESTS_SIGN_FIXTURES_H
#define EK_TESTS_SIGN_FIXTURES_H

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "scratch_files.h"

namespace ek_sign_test {

using ek_test::Bytes;

inline constexpr const char *password = "secret";

class Fixtures {
  public:
    // Made on first use, removed at process exit.
    static const Fixtures &get();

    Fixtures(const Fixtures &) = delete;
    Fixtures &operator=(const Fixtures &) = delete;
    ~Fixtures();

    // False when making a fixture failed; log() then tells why.
    bool ok() const { return ok_; }
    std::string log() const;
    const std::filesystem::path &dir() const { return dir_; }

    Bytes read(const std::string &name) const;
    void write(const std::string &name, const Bytes &bytes) const;
    // Runs a shell command inside dir(); true when it exits with 0.
    bool run(const std::string &command) const;
    // Runs a shell command inside dir() and returns its standard output.
    std::string output(const std::string &command) const;

  private:
    Fixtures();
    ek_test::TempDir scratch_;
    std::filesystem::path dir_ = scratch_.path();
    bool ok_ = false;
};

// Works in a directory for the scope's lifetime: the verification reads the
// trust file from the current directory.
class InDirectory {
  public:
    explicit InDirectory(const std::filesystem::path &dir);
    InDirectory(const InDirectory &) = delete;
    InDirectory &operator=(const InDirectory &) = delete;
    ~InDirectory();

  private:
    std::filesystem::path previous_;
};

// A signature as ek_crypt_sign hands it out, freed with free.
struct Signature {
    uint8_t *data = nullptr;
    int32_t size = 0;
    Signature() = default;
    Signature(const Signature &) = delete;
    Signature &operator=(const Signature &) = delete;
    ~Signature() { std::free(data); }
    Bytes bytes() const { return data != nullptr ? Bytes(data, data + size) : Bytes(); }
};

// Binary content: CR LF, NUL and high bytes must pass untranslated.
Bytes sample_message();

}  // namespace ek_sign_test

#endif  // EK_TESTS_SIGN_FIXTURES_H
