#pragma once

#include <QColor>
#include <cstdint>
#include <optional>
#include <string>

namespace keelfill::views {

// The glyph of a record's badge and its colour, chosen from the entry type and subtype and the custom image name.
struct EntryGlyph {
    std::int64_t codepoint = 0;
    QColor color;

    // The type and subtype choose a glyph and colour; a present, non-empty custom image name such as
    // "[SampleKey1][Red]" may replace the glyph (when its name is in the custom icon table) and always replaces
    // the colour (by its last word).
    static EntryGlyph resolve(std::optional<std::int64_t> type, std::optional<std::int64_t> subtype,
                              const std::optional<std::string>& imageName, bool isDarkMode);

    // Whether a brand image may stand in for the glyph: websites (type 5), one-time-code credentials (26/25) and
    // web information entries (32/11).
    static bool isDomainSupported(std::optional<std::int64_t> type, std::optional<std::int64_t> subtype);

    // The custom image name cut into its table key and its colour word ("SampleAccessPointABlue" gives
    // "SampleAccessPointA" and "Blue"). Nothing when no text is left once the brackets are gone.
    struct CustomName {
        std::string key;
        std::string colorWord;
    };
    static std::optional<CustomName> splitCustomName(const std::string& imageName);
};

} // namespace keelfill::views
