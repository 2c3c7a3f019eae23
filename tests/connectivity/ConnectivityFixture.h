#pragma once

// The set-up that the connectivity fixtures share.

#include <memory>

#include <gtest/gtest.h>

#include "autofill/connectivity/AutofillNetwork.h"
#include "autofill/connectivity/NetworkClock.h"
#include "platform/keychain/Keychain.h"
#include "tests/connectivity/ConnectivityTestSupport.h"

namespace keelfill::test {

// Each test starts from an empty container, with the test certificates' root as the network's trust anchor; with
// useKeychain(), a keychain over the container's keychain folder is the shared one. The shared keychain and the
// network's clocks are put back after each test.
class ConnectivityFixture : public ::testing::Test {
protected:
    void SetUp() override {
        projection().clear();
        AutofillNetwork::session().setAnchors(certificates().rootPem);
    }
    void TearDown() override {
        platform::Keychain::setShared(nullptr);
        NetworkClock::setWallClock({});
        NetworkClock::setWaitClock({});
    }

    void useKeychain() {
        keychain = std::make_shared<TestKeychain>(projection().keychainDir.path());
        platform::Keychain::setShared(keychain);
    }

    std::shared_ptr<TestKeychain> keychain;
};

} // namespace keelfill::test
