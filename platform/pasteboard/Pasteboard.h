#pragma once

#include <memory>
#include <string_view>

namespace platform {

// The general pasteboard, written the way the platform's pasteboard is: clear it, then put one text per type.
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    virtual void clearContents() = 0;
    // Puts the text under the type, beside what was put since the last clearContents. False when refused.
    virtual bool setString(std::string_view text, std::string_view type) = 0;

    // The process's pasteboard: the Qt clipboard in the programs (installed by the host), a recording fake in
    // tests. With none installed, writes go nowhere and are refused.
    static std::shared_ptr<Pasteboard> general();
    static void setGeneral(std::shared_ptr<Pasteboard> pasteboard);
};

// Plain text.
inline constexpr std::string_view pasteboardTypeString = "public.utf8-plain-text";
// The marker that tells clipboard managers the content is confidential and must not be kept in a history.
inline constexpr std::string_view pasteboardTypeConcealed = "org.nspasteboard.ConcealedType";

} // namespace platform
