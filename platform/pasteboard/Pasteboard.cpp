/*
 * Holds the process-wide pasteboard in one SharedInstance whose factory makes a NoPasteboard;
 * general() reads that instance and setGeneral() replaces it.
 */
#include "platform/pasteboard/Pasteboard.h"

#include "platform/SharedInstance.h"

namespace platform {

namespace {

// Where writes go while no pasteboard was installed: nowhere.
class NoPasteboard final : public Pasteboard {
public:
    // Keeps nothing: clearing has nothing to undo and every write is reported as refused.
    void clearContents() override {}
    bool setString(std::string_view, std::string_view) override { return false; }
};

constinit SharedInstance<Pasteboard> generalPasteboard([]() -> std::shared_ptr<Pasteboard> {
    return std::make_shared<NoPasteboard>();
});

} // namespace

std::shared_ptr<Pasteboard> Pasteboard::general() {
    return generalPasteboard.get();
}

void Pasteboard::setGeneral(std::shared_ptr<Pasteboard> pasteboard) {
    generalPasteboard.set(std::move(pasteboard));
}

} // namespace platform
