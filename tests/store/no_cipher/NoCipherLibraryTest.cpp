// A process that cannot find the cipher library (this program has no runpath to it): AutoFill is unavailable and
// nothing sealed opens, without a crash.

#include <gtest/gtest.h>

#include "autofill/store/AutofillSource.h"
#include "autofill/store/VelloranCrypto.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"

using namespace keelfill;

namespace {
using keelfill::test::env;
}

TEST(NoCipherLibrary, EverythingSealedStaysClosed) {
    if (VelloranCrypto::isAvailable())
        GTEST_SKIP() << "a cipher library is installed on the loader's search path";
    EXPECT_FALSE(VelloranCrypto::canEncrypt());
    const Bytes bytes = {1, 2, 3};
    EXPECT_FALSE(VelloranCrypto::decrypt(bytes, bytes));
    EXPECT_FALSE(VelloranCrypto::encrypt(bytes, bytes));
    EXPECT_FALSE(VelloranCrypto::generateKey(32));
    EXPECT_FALSE(AutofillContainer::sealRaw({json::Value::object()}, bytes));
    EXPECT_FALSE(EntryCryptor::open(R"({"Data":"AQID","Type":1})", EntryCryptor::Keys{SecretString("AQID")}));

    // The library is asked about first: even without a key the reason is the missing library.
    EXPECT_EQ(AutofillSource(std::nullopt).unavailable(), AutofillSource::Unavailable::cryptoMissing);
    env.clear();
    keel::test::writeFile(env.root() / "business-autofill" / "u" / "v", "AQID");
    AutofillSource source(SecretBytes(32, 1));
    EXPECT_EQ(source.unavailable(), AutofillSource::Unavailable::cryptoMissing);
    EXPECT_TRUE(source.records().empty());
    EXPECT_FALSE(source.containerKey());
    EXPECT_TRUE(source.spaces().empty());
    EXPECT_TRUE(source.passkeys().empty());
    EXPECT_FALSE(source.canCreateEntries());
}
