/*
 * Proposes names for new entries from a site's text: attractiveName reads the host through
 * UrlComponents::parse and keeps one label of it, while capitalizedSentence recases text one
 * user-perceived character at a time; the two functions share no state.
 */
#include "autofill/provider/UrlNaming.h"

#include "autofill/provider/UrlComponents.h"
#include "autofill/support/Text.h"

namespace keelfill::UrlNaming {

std::string attractiveName(std::string_view input) {
    const auto trimmed = text::trimWhitespace(input);
    if (trimmed.empty())
        return {};
    std::string address(trimmed);
    const auto lowered = text::lower(trimmed);
    if (!lowered.starts_with("http://") && !lowered.starts_with("https://"))
        address.insert(0, "http://");
    const auto url = UrlComponents::parse(address);
    if (!url)
        return {};
    const auto rawHost = url->host();
    if (!rawHost)
        return {};
    std::string host = text::lower(*rawHost);
    if (host.empty())
        return {};
    if (host.starts_with("www."))
        host.erase(0, 4);

    // Splits at every ".", keeping empty labels: "mail.example.com" gives mail, example, com, so
    // the result is "example"; "example.com." ends with an empty label, giving "com".
    std::vector<std::string_view> labels;
    std::string_view rest = host;
    while (true) {
        const auto dot = rest.find('.');
        labels.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    if (labels.size() < 2)
        return host;
    const auto label = labels[labels.size() - 2];
    // An empty label, as in ".com" (labels "" and "com"), gives back the whole host.
    return label.empty() ? host : std::string(label);
}

std::string capitalizedSentence(std::string_view input) {
    const auto characters = text::characters(input);
    if (characters.empty())
        return {};
    const auto first = characters.front();
    // The first character's byte size, not 1, marks where the rest begins, so a multi-byte first
    // character is never split.
    return text::titlecase(first) + text::lower(input.substr(first.size()));
}

} // namespace keelfill::UrlNaming
