#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/SecretBytes.h"
#include "platform/pasteboard/Pasteboard.h"

namespace platform {

// The general pasteboard over the Qt clipboard of the running QGuiApplication; to be used on its thread.
// Plain text goes out as "text/plain"; the concealed marker becomes the MIME hint
// "x-kde-passwordManagerHint: secret", which clipboard managers read as "keep this out of the history"; any other
// type is put as a MIME format of that name.
class QtPasteboard final : public Pasteboard {
public:
    static constexpr const char* passwordManagerHintFormat = "x-kde-passwordManagerHint";

    void clearContents() override;
    bool setString(std::string_view text, std::string_view type) override;

private:
    // What was put since the last clear; the clipboard gets all of it at every write, as one item.
    std::vector<std::pair<std::string, SecretString>> items_;
};

} // namespace platform
