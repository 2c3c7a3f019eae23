#include <gtest/gtest.h>

#include "autofill/provider/UrlNaming.h"

namespace {

using namespace keelfill;

TEST(UrlNaming, AttractiveNameIsTheLabelBeforeTheLastOne) {
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"", ""},
        {" \t ", ""},
        {"example.com", "example"},
        {"www.example.com", "example"},
        {"  https://www.example.com  ", "example"},
        {"HTTPS://WWW.Example.COM:8443/path?q=1#top", "example"},
        {"http://user@login.example.com/", "example"},
        {"accounts.example.co.uk", "co"}, // positional: no public-suffix list
        {"localhost", "localhost"},
        {"www.com", "com"}, // one label left after dropping "www."
        {"www.www.example.org", "example"},
        {"192.168.1.20", "1"},
        {"ftp://files.example.com", "ftp"}, // "http://" goes in front, and "ftp" is then read as the host
        {".example", ".example"},           // the label before the last is empty: the whole host
        {"example.", "example"},
        {"my site.com", ""}, // the parser refuses a blank
        {"https://", ""},
        {"http:///path", ""},
        {"[::1]", "::1"},
        {"http://[::1]:8080/", "::1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlNaming::attractiveName(c.text), c.name) << '"' << c.text << '"';
}

TEST(UrlNaming, CapitalizedSentenceCapitalisesTheFirstCharacterAndLowersTheRest) {
    const struct {
        const char* text;
        const char* capitalized;
    } cases[] = {
        {"", ""},
        {"mIXed", "Mixed"},
        {"co", "Co"},
        {"\xC3\xA9"
         "clair",
         "\xC3\x89"
         "clair"}, // é -> É
        {"\xC7\x86"
         "UNGLA",
         "\xC7\x85"
         "ungla"}, // ǆ takes its title case ǅ, not Ǆ
        {"e\xCC\x81"
         "COLE",
         "E\xCC\x81"
         "cole"}, // a decomposed é stays one character
        {"1password", "1password"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UrlNaming::capitalizedSentence(c.text), c.capitalized) << '"' << c.text << '"';
}

} // namespace
