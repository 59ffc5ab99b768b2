// Interoperation with the openssl program in both directions.

#include <gtest/gtest.h>

#include "ek/ek_crypt.h"
#include "sign_fixtures.h"

namespace {

using namespace ek_sign_test;

int32_t size_of(const Bytes &bytes) {
    return static_cast<int32_t>(bytes.size());
}

class SignPeer : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(fixtures.ok()) << fixtures.log();
        fixtures.write("message.bin", message);
    }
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

    EXPECT_TRUE(
        fixtures.run("openssl cms -verify -inform DER -binary -CAfile cacert.pem "
                     "-in ours.der -out ours.content"))
        << fixtures.log();
    EXPECT_EQ(fixtures.read("ours.content"), message);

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
    const std::string sign =
        "openssl cms -sign -binary -md sha256 -outform DER -signer signer.pem -inkey signer.key "
        "-certfile inter.pem -in message.bin";
    ASSERT_TRUE(fixtures.run(sign + " -nodetach -out peer.der")) << fixtures.log();
    ASSERT_TRUE(fixtures.run(sign + " -out detached.der")) << fixtures.log();
    const Bytes peer = fixtures.read("peer.der");
    const Bytes detached = fixtures.read("detached.der");

    const InDirectory here(fixtures.dir());
    EXPECT_EQ(ek_crypt_sign_verify(message.data(), size_of(message), peer.data(), size_of(peer)),
              EK_OK);
    // A detached signature carries no content to compare with the message.
    EXPECT_EQ(
        ek_crypt_sign_verify(message.data(), size_of(message), detached.data(), size_of(detached)),
        EK_SIGN_ERROR);
}

}  // namespace
