#include "platform/pasteboard/Pasteboard.h"

#include <mutex>

namespace platform {

namespace {

// Where writes go while no pasteboard was installed: nowhere.
class NoPasteboard final : public Pasteboard {
public:
    void clearContents() override {}
    bool setString(std::string_view, std::string_view) override { return false; }
};

std::mutex generalMutex;
std::shared_ptr<Pasteboard>& generalSlot() {
    static std::shared_ptr<Pasteboard> slot;
    return slot;
}

} // namespace

std::shared_ptr<Pasteboard> Pasteboard::general() {
    std::lock_guard lock(generalMutex);
    auto& slot = generalSlot();
    if (!slot)
        slot = std::make_shared<NoPasteboard>();
    return slot;
}

void Pasteboard::setGeneral(std::shared_ptr<Pasteboard> pasteboard) {
    std::lock_guard lock(generalMutex);
    generalSlot() = std::move(pasteboard);
}

} // namespace platform
