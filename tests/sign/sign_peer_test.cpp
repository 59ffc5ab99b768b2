// Interoperation with the openssl program in both directions.

#include <gtest/gtest.h>

#include "ek/ek_crypt.h"
#include "sign_fixtures.h"

namespace {

using namespace ek_sign_test;

// The C functions take int32_t sizes, and the fixture inputs here are small.
int32_t size_of(const Bytes &bytes) {
    return static_cast<int32_t>(bytes.size());
}

class SignPeer : public ::testing::Test {
  protected:
    void SetUp() override {
        // A failed assertion in SetUp skips the test body, and the log explains the failure.
        ASSERT_TRUE(fixtures.ok()) << fixtures.log();
        // The openssl signing commands below read the message from this file.
        fixtures.write("message.bin", message);
    }
    // Declared before message, so the fixtures are built before the first test uses them.
    const Fixtures &fixtures = Fixtures::get();
    const Bytes message = sample_message();
};

TEST_F(SignPeer, OpensslVerifiesAndDecodesOurSignature) {
    const Bytes p12 = fixtures.read("chain.p12");
    Signature signature;
    ASSERT_EQ(ek_crypt_sign(message.data(), size_of(message), p12.data(), size_of(p12), password,
                            &signature.data, &signature.size),
              EK_OK);
    fixtures.write("ours.der", signature.bytes());

    // -binary keeps CR LF and high bytes untranslated, so the content compares byte for byte. Only
    // the root is trusted, so the intermediate has to come from the message itself.
    EXPECT_TRUE(
        fixtures.run("openssl cms -verify -inform DER -binary -CAfile cacert.pem "
                     "-in ours.der -out ours.content"))
        << fixtures.log();
    EXPECT_EQ(fixtures.read("ours.content"), message);

    // The printed structure is searched for text and not parsed, so only the presence of each line
    // is checked.
    const std::string printed =
        fixtures.output("openssl cms -cmsout -print -inform DER -in ours.der");
    for (const char *expected : {
             "contentType: pkcs7-signedData", "eContentType: pkcs7-data", "algorithm: sha256",
             "subject: CN=signer",
             "subject: CN=inter",  // the container's chain travels in the message
         }) {
        EXPECT_NE(printed.find(expected), std::string::npos) << expected << "\n" << printed;
    }
}

TEST_F(SignPeer, OpensslSignatureVerifies) {
    // -certfile places the intermediate in the message's certificate set so the chain reaches the
    // trusted root.
    const std::string sign =
        "openssl cms -sign -binary -md sha256 -outform DER -signer signer.pem -inkey signer.key "
        "-certfile inter.pem -in message.bin";
    // -nodetach embeds the content, while the second command leaves it out and makes a detached
    // signature.
    ASSERT_TRUE(fixtures.run(sign + " -nodetach -out peer.der")) << fixtures.log();
    ASSERT_TRUE(fixtures.run(sign + " -out detached.der")) << fixtures.log();
    const Bytes peer = fixtures.read("peer.der");
    const Bytes detached = fixtures.read("detached.der");

    // Plain verification reads the trust file cacert.pem from the current directory.
    const InDirectory here(fixtures.dir());
    EXPECT_EQ(ek_crypt_sign_verify(message.data(), size_of(message), peer.data(), size_of(peer)),
              EK_OK);
    // A detached signature carries no content to compare with the message.
    EXPECT_EQ(
        ek_crypt_sign_verify(message.data(), size_of(message), detached.data(), size_of(detached)),
        EK_SIGN_ERROR);
}

// Explicit trust, decided by the certificates given alone: the trust file in
// the current directory (the fixtures' root) takes no part. Each verdict is
// the openssl program's with the same certificates as its only trust
// (-CAfile, no default directory or store).
TEST_F(SignPeer, ExplicitTrustAgreesWithOpenssl) {
    const Bytes root = fixtures.read("cacert.pem");
    const Bytes inter = fixtures.read("inter.pem");
    const Bytes rogue = fixtures.read("rogue.pem");
    // Concatenates PEM texts into a single trust buffer; a is taken by value and returned
    // extended.
    const auto join = [](Bytes a, const Bytes &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        const char *what;
        const char *container;
        Bytes trust;
        int32_t expected;
    } cases[] = {
        {"chain to the given root", "chain.p12", root, EK_OK},
        {"the root among other certificates", "chain.p12", join(rogue, root), EK_OK},
        {"only another root given", "chain.p12", rogue, EK_SIGN_ERROR},
        {"the intermediate alone is no anchor", "chain.p12", inter, EK_SIGN_ERROR},
        {"the intermediate from the trust text", "nochain.p12", join(root, inter), EK_OK},
        {"signer under the given root that the trust file lacks", "outsider.p12", rogue, EK_OK},
        {"certificate issued for TLS servers", "server.p12", root, EK_SIGN_ERROR},
    };
    // With the trust file in the current directory, the "only another root given" case would pass
    // if that file were consulted.
    const InDirectory here(fixtures.dir());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes p12 = fixtures.read(c.container);
        Signature signature;
        ASSERT_EQ(ek_crypt_sign(message.data(), size_of(message), p12.data(), size_of(p12),
                                password, &signature.data, &signature.size),
                  EK_OK);
        EXPECT_EQ(ek_crypt_sign_verify_with_trust(message.data(), size_of(message), signature.data,
                                                  signature.size, c.trust.data(), size_of(c.trust)),
                  c.expected);
        // Both files are overwritten on each case.
        fixtures.write("explicit.der", signature.bytes());
        fixtures.write("explicit-trust.pem", c.trust);
        // -no-CApath and -no-CAstore keep openssl from consulting its default locations, so the
        // given file is its only trust.
        const bool peer_accepts = fixtures.run(
            "openssl cms -verify -inform DER -binary -no-CApath -no-CAstore "
            "-CAfile explicit-trust.pem -in explicit.der -out /dev/null");
        // Agreement only: openssl must accept exactly the cases that are expected to give EK_OK.
        EXPECT_EQ(peer_accepts, c.expected == EK_OK) << fixtures.log();
    }
}

}  // namespace
