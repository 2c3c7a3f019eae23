#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/SecretBytes.h"
#include "platform/pasteboard/Pasteboard.h"

namespace platform {

// A pasteboard for tests: keeps every call in order and the current contents. Texts are kept in wiping buffers,
// since what is copied is usually a secret.
class RecordingPasteboard final : public Pasteboard {
public:
    struct Call {
        bool clear = false; // clearContents, else setString
        std::string type;
        SecretString text;
    };

    void clearContents() override;
    bool setString(std::string_view text, std::string_view type) override;

    const std::vector<Call>& calls() const { return calls_; }
    // The text now under the type, if any.
    std::optional<SecretString> string(std::string_view type) const;

private:
    std::vector<Call> calls_;
    std::vector<std::pair<std::string, SecretString>> contents_;
};

} // namespace platform
