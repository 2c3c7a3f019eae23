/*
 * Test double for the view host that records what the controller asks of it: the size it loads,
 * the preferred size, and which of its three views it mounts, in order, with the model or
 * arguments handed over. Each mount first drops whatever was mounted before, so at most one model
 * is held at a time. Tests read the public fields directly.
 */
#pragma once

// A view host for tests: it keeps what the controller mounts, holding the model as a hosted view would.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "autofill/provider/ViewHost.h"

namespace keelfill::test {

class RecordingViewHost final : public ViewHost {
public:
    struct NewPasskeyMount {
        std::shared_ptr<AutofillSource> source;
        PasskeyRegistrationRequest request;
        std::shared_ptr<platform::CredentialProviderExtensionContext> context;
    };

    // loaded records that loadView was called; size_ is what bounds() reports afterwards.
    void loadView(ViewSize size) override {
        loaded = size;
        size_ = size;
    }
    ViewSize bounds() const override { return size_; }
    void setPreferredContentSize(ViewSize size) override { preferred = size; }

    void mountAutofillList(std::shared_ptr<AutofillListModel> model) override {
        // Dropping the previous model first mirrors a window replacing its view, so a test sees
        // only the newest mount while mounts keeps the whole order.
        clear();
        autofillList = std::move(model);
        mounts.push_back("autofill list");
    }
    void mountPasskeyList(std::shared_ptr<PasskeyListModel> model) override {
        clear();
        passkeyList = std::move(model);
        mounts.push_back("passkey list");
    }
    void mountNewPasskey(std::shared_ptr<AutofillSource> source, PasskeyRegistrationRequest request,
                         std::shared_ptr<platform::CredentialProviderExtensionContext> context) override {
        clear();
        newPasskey = NewPasskeyMount{std::move(source), std::move(request), std::move(context)};
        mounts.push_back("new passkey");
    }

    // Closing the window: the hosted view and its model go away.
    void clear() {
        autofillList.reset();
        passkeyList.reset();
        newPasskey.reset();
    }

    std::optional<ViewSize> loaded;
    std::optional<ViewSize> preferred;
    // Names of each mount in order; clear() leaves this list untouched.
    std::vector<std::string> mounts;
    std::shared_ptr<AutofillListModel> autofillList;
    std::shared_ptr<PasskeyListModel> passkeyList;
    std::optional<NewPasskeyMount> newPasskey;

private:
    // Zero until loadView runs, so bounds() before loading reports an empty view.
    ViewSize size_{};
};

} // namespace keelfill::test
