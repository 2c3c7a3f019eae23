/*
 * Checks the two option builders by chaining their setters, building, and comparing the fields of
 * the resulting options. A setter called twice keeps the later value, except the
 * algorithm-parameter adder, which appends in call order and keeps duplicates. Constructor
 * arguments supply user verification, attestation and PRF inputs, and values never set come out as
 * empty lists or absent optionals. A failed build reports one error of kind Other, naming the
 * first missing part in a fixed order: challenge, then user, then relying party for creation; a
 * request needs only a challenge but refuses credential id text it cannot decode.
 */
#include <gtest/gtest.h>

#include "mirelle/webauthn/server/CredentialCreationBuilder.h"
#include "mirelle/webauthn/server/CredentialRequestBuilder.h"

using namespace mirelle::webauthn;
using server::CredentialCreationBuilder;
using server::CredentialRequestBuilder;

TEST(CreationBuilder, FillsTheOptionsFromWhatWasSet) {
    PrfExtension prf;
    prf.eval = AuthenticationExtensionsPRFValues{{0x01, 0x02}, std::nullopt};
    std::vector<PublicKeyCredentialDescriptor> excluded = {
        {PublicKeyCredentialType::PublicKey, {0x0a}, std::vector{AuthenticatorTransport::Usb}}};
    // The first challenge and the empty exclusion list are both overwritten later, so the asserts
    // see only the last challenge and the one excluded descriptor.
    auto options =
        CredentialCreationBuilder(UserVerificationRequirement::Required, AttestationConveyancePreference::Direct, prf)
            .challenge("first")
            .challenge("Y2hhbGxlbmdl")
            .user("dXNlcg", "alice", "Alice", std::nullopt)
            .rp("example.com", std::nullopt, "https://example.com/icon.png")
            .add_public_key_credential_param({CoseAlgorithmIdentifier::ES256})
            .add_public_key_credential_param({CoseAlgorithmIdentifier::ES256, CoseAlgorithmIdentifier::RSA})
            .add_public_key_credential_param({CoseAlgorithmIdentifier::Ed25519, CoseAlgorithmIdentifier::ES384,
                                              CoseAlgorithmIdentifier::RS1, CoseAlgorithmIdentifier::NotSupported})
            .exclude_credentials({})
            .exclude_credentials(excluded)
            .build();
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->challenge, "Y2hhbGxlbmdl");
    EXPECT_EQ(options->rp, (PublicKeyCredentialRpEntity{"example.com", std::nullopt, "https://example.com/icon.png"}));
    EXPECT_EQ(options->user, (PublicKeyCredentialUserEntity{"dXNlcg", "alice", "Alice", std::nullopt}));
    std::vector<std::int64_t> numbers;
    for (const auto& p : options->pub_key_cred_params) {
        EXPECT_EQ(p.type, PublicKeyCredentialType::PublicKey);
        numbers.push_back(p.alg);
    }
    // The list reflects every adder call in order: ES256 appears twice (-7) because duplicates are
    // kept, RS1 comes out as -65535 and NotSupported as -65536.
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{-7, -7, -257, -8, -35, -65535, -65536}));
    // No timeout setter exists in the chain, so the built options leave it absent.
    EXPECT_FALSE(options->timeout.has_value());
    ASSERT_EQ(options->exclude_credentials.size(), 1u);
    EXPECT_EQ(options->exclude_credentials[0].transports, excluded[0].transports);
    // Only user verification comes from the constructor; the other two selection fields are left
    // absent.
    EXPECT_EQ(options->authenticator_selection,
              (AuthenticatorSelectionCriteria{std::nullopt, std::nullopt, UserVerificationRequirement::Required}));
    EXPECT_EQ(options->attestation, AttestationConveyancePreference::Direct);
    // The PRF extension given to the constructor comes through unchanged in the built options.
    EXPECT_EQ(options->extensions.prf, prf);
}

TEST(CreationBuilder, LaterUserAndRelyingPartyReplaceEarlierOnes) {
    auto options = CredentialCreationBuilder()
                       .challenge("c")
                       .user("1", "a", "A", "icon")
                       .user("2", "b", "B", std::nullopt)
                       .rp("one.example", "One", std::nullopt)
                       .rp("two.example", std::nullopt, std::nullopt)
                       .build();
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->user.id, "2");
    EXPECT_FALSE(options->user.icon.has_value());
    EXPECT_EQ(options->rp, (PublicKeyCredentialRpEntity{"two.example", std::nullopt, std::nullopt}));
    // Defaults: no algorithms, nothing excluded, preferred user verification, no PRF inputs.
    EXPECT_TRUE(options->pub_key_cred_params.empty());
    EXPECT_TRUE(options->exclude_credentials.empty());
    EXPECT_EQ(options->authenticator_selection->user_verification, UserVerificationRequirement::Preferred);
    EXPECT_FALSE(options->extensions.prf.has_value());
}

TEST(CreationBuilder, ReportsTheFirstMissingPart) {
    // The builder is taken by value and moved into build, so each call site can pass a temporary
    // holding any partial chain.
    const auto message = [](CredentialCreationBuilder builder) {
        auto built = std::move(builder).build();
        EXPECT_FALSE(built.has_value());
        EXPECT_EQ(built.error().kind(), Error::Kind::Other);
        return built ? std::string() : built.error().message();
    };
    EXPECT_EQ(message(CredentialCreationBuilder()), "Unable to build a WebAuthn request without a challenge");
    // The challenge is checked first, so a builder with user and relying party but no challenge
    // still reports the challenge.
    EXPECT_EQ(
        message(CredentialCreationBuilder().user("1", "a", "A", std::nullopt).rp("r", std::nullopt, std::nullopt)),
        "Unable to build a WebAuthn request without a challenge");
    EXPECT_EQ(message(CredentialCreationBuilder().challenge("c").rp("r", std::nullopt, std::nullopt)),
              "Unable to build a WebAuthn request without a user");
    // With challenge and user but no relying party, the last check in the order is the one that
    // fires.
    EXPECT_EQ(message(CredentialCreationBuilder().challenge("c").user("1", "a", "A", std::nullopt)),
              "Unable to build a WebAuthn request without a relying party");
}

TEST(RequestBuilder, FillsTheOptionsFromWhatWasSet) {
    auto options = CredentialRequestBuilder(UserVerificationRequirement::Discouraged)
                       .challenge("c")
                       .rp("example.com")
                       .allow_credential("AQID")
                       .allow_credential("_-8")
                       .build();
    ASSERT_TRUE(options.has_value());
    EXPECT_EQ(options->challenge, "c");
    EXPECT_EQ(options->rp_id, "example.com");
    EXPECT_FALSE(options->timeout.has_value());
    EXPECT_EQ(options->user_verification, UserVerificationRequirement::Discouraged);
    ASSERT_EQ(options->allow_credentials.size(), 2u);
    EXPECT_EQ(options->allow_credentials[0].id, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(options->allow_credentials[1].id, (std::vector<std::uint8_t>{0xff, 0xef}));
    // Descriptors built from an id alone are always public-key descriptors without transports.
    for (const auto& d : options->allow_credentials) {
        EXPECT_EQ(d.type, PublicKeyCredentialType::PublicKey);
        EXPECT_FALSE(d.transports.has_value());
    }

    // Unlike creation, a request with only a challenge builds, leaving the relying party id absent
    // and allowing no credentials.
    auto bare = CredentialRequestBuilder().challenge("c").build();
    ASSERT_TRUE(bare.has_value());
    EXPECT_FALSE(bare->rp_id.has_value());
    EXPECT_TRUE(bare->allow_credentials.empty());
}

TEST(RequestBuilder, RefusesWhatItCannotBuild) {
    auto noChallenge = CredentialRequestBuilder().rp("example.com").build();
    ASSERT_FALSE(noChallenge.has_value());
    EXPECT_EQ(noChallenge.error().message(), "Unable to build a WebAuthn request without a challenge");
    // An id that is no credential id text would allow nothing the relying party meant.
    auto badId = CredentialRequestBuilder().challenge("c").allow_credential("not an id!").build();
    ASSERT_FALSE(badId.has_value());
    EXPECT_EQ(badId.error().message(), "Unable to build a WebAuthn request with an invalid credential id");
}
