/*
 * Tests host extraction from urls, host scores, ranking by host and by keyword, silent-fill
 * selection, and the removal of records whose identity is already shown. Each test runs a table of
 * inputs against one static call and streams the input as context when a case fails. The record
 * helper derives entryId from name and host, so records with equal name and host also share an
 * entry id.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "autofill/store/AutofillHosts.h"
#include "autofill/store/AutofillMatcher.h"
#include "autofill/store/RecordList.h"

using namespace keelfill;

namespace {

AutofillRecord record(std::string name, std::optional<std::string> host = std::nullopt,
                      std::optional<std::string> username = std::nullopt) {
    AutofillRecord r;
    r.entryId = name + "@" + host.value_or("-");
    r.name = std::move(name);
    r.host = std::move(host);
    r.username = std::move(username);
    return r;
}

std::vector<std::string> names(const std::vector<AutofillRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records)
        out.push_back(r.name);
    return out;
}

using Names = std::vector<std::string>;

} // namespace

// Per the table, the host is lower-cased and loses one final dot, port, user info, path and query.
// Localhost, otpauth, bracketed addresses, spaces inside the host and empty input give no host.
TEST(AutofillHosts, FromUrl) {
    struct Case {
        std::optional<std::string> url;
        std::optional<std::string> host;
    } cases[] = {
        {"example.com", "example.com"},
        {"HTTPS://EXAMPLE.COM./login", "example.com"},
        {"https://user:pw@Login.Example.com:8443/path?q=1#f", "login.example.com"},
        {"https://example.com..", "example.com."}, // only one final dot goes
        {"localhost", std::nullopt},
        {"https://localhost:8080", std::nullopt},
        {"OTPAUTH://totp/x?secret=y", std::nullopt},
        {"example.com/login?next=https://other.com", std::nullopt}, // "://" only inside the query
        {"\texample.com ", "example.com"},
        {"\nexample.com", std::nullopt}, // line breaks are not trimmed
        {"   ", std::nullopt},
        {"", std::nullopt},
        {std::nullopt, std::nullopt},
        {"https://exa mple.com", std::nullopt},
        {"https:///path.only", std::nullopt},
        {"ftp://files.example.org/x", "files.example.org"},
        {"https://192.168.0.1/", "192.168.0.1"},
        {"https://[::1]:443/", std::nullopt},
    };
    // An absent url is labelled "(absent)" in the failure message.
    for (const auto& c : cases)
        EXPECT_EQ(AutofillHosts::fromUrl(c.url), c.host) << c.url.value_or("(absent)");
}

// Scores by the table: equal hosts 100; a record under the requested host 90; the requested host
// under the record's 85; two hosts sharing only the last two labels 80. A record without host
// whose name equals the request scores 70, and one whose name is a parent of it scores 60. For
// example, "a.example.com" against record host "example.com" scores 85.
TEST(AutofillMatcher, HostScores) {
    struct Case {
        const char* requested;
        AutofillRecord record;
        std::optional<int> score;
    } cases[] = {
        {"example.com", record("a", "example.com"), 100},
        {"example.com", record("a", "login.example.com"), 90},
        {"example.com", record("a", "x.login.example.com"), 90},
        {"example.com", record("a", "myexample.com"), std::nullopt},
        {"a.example.com", record("a", "example.com"), 85},
        {"a.example.com", record("a", "b.example.com"), 80},
        {"example.com", record("a", "Example.com"), std::nullopt}, // record hosts are not lower-cased
        {"example.com", record("a", "https://example.com"), std::nullopt},
        {"example.com", record("Example.com"), 70},
        {"login.example.com", record("example.com"), 60},
        {"login.example.com", record("a", "b.c"), std::nullopt},
        {"example.com", record("a", ".example.com"), 80},        // one character longer: only the last two labels agree
        {"example.com", record("a", "e\u0301.example.com"), 90}, // a character, not a byte, before the ending
        {"\u00e9.example.com", record("a", "e\u0301.example.com"), 100}, // canonically equivalent
        {"com", record("a", "example.com"), 90},
        {"com", record("com"), 70}, // the name rule 6 needs two labels; rule 5 still holds
    };
    for (const auto& c : cases)
        EXPECT_EQ(AutofillMatcher::score(c.record, c.requested), c.score)
            << c.requested << " vs " << c.record.host.value_or("(no host)") << " / " << c.record.name;
}

// Scores are 100 for both "Mail" records, 90 for Alpha, beta and Éclair, 70 for the name-only
// "example.com", and none for zeta. Within a score, names sort without regard to case with É after
// b, and equal names keep input order ("first" before "second").
TEST(AutofillMatcher, HostModeOrdersByScoreThenNameThenInput) {
    const std::vector<AutofillRecord> records = {
        record("beta", "login.example.com"),
        record("Mail", "example.com", "first"),
        record("Alpha", "www.example.com"),
        record("Mail", "example.com", "second"),
        record("zeta", "other.org"),
        record("example.com"),
        record("\u00c9clair", "a.example.com"),
    };
    const auto ranked = AutofillMatcher::rank(records, AutofillRequest{.host = "example.com"});
    EXPECT_EQ(names(ranked), (Names{"Mail", "Mail", "Alpha", "beta", "\u00c9clair", "example.com"}));
    EXPECT_EQ(ranked[0].username, "first");
    EXPECT_EQ(ranked[1].username, "second");
}

// Keyword mode ignores the host: zeta on x.org matches through its user name MAILER. "Mail" with
// user "work" fails "mail work" because its two words fall in different fields. Matches sort by
// name without regard to case.
TEST(AutofillMatcher, KeywordMode) {
    const std::vector<AutofillRecord> records = {
        record("Work Mail", "mail.example.com"),
        record("Mail", "example.com", "work"),
        record("zeta", "x.org", "MAILER"),
        record("alpha", "Mail.Work.org"),
        record("tab\tname"),
    };
    struct Case {
        const char* keyword;
        Names names;
    } cases[] = {
        {"mail work", {"alpha", "Work Mail"}}, // every word in one of name, host or user name
        {"  MAIL  ", {"alpha", "Mail", "Work Mail", "zeta"}},
        {"tab\tname", {"tab\tname"}}, // a tab stays inside its word
        {"nothing", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(names(AutofillMatcher::rank(records, AutofillRequest{.host = "example.com", .keyword = c.keyword})),
                  c.names)
            << c.keyword;

    // A blank keyword falls through to host mode, then to every record by name.
    EXPECT_EQ(names(AutofillMatcher::rank(records, AutofillRequest{.host = "example.com", .keyword = " \t "})),
              (Names{"Mail", "Work Mail"}));
    // With only an app id there is no host to score, so every record comes back sorted by name.
    EXPECT_EQ(names(AutofillMatcher::rank(records, AutofillRequest{.appId = "com.example.app"})),
              (Names{"alpha", "Mail", "tab\tname", "Work Mail", "zeta"}));
}

// Only "a" qualifies in the first call. "held" requires the server, "empty" and "none" have no
// usable password, and "upper" keeps its capital letter so its host does not match. Two qualifying
// records give none. "login.example.com" against "example.com" gives none, so only the exact host
// counts. An empty or absent host gives none.
TEST(AutofillMatcher, SilentFillNeedsExactlyOneFillableRecord) {
    auto withPassword = [](AutofillRecord r, const char* password, bool server = false) {
        r.password = SecretString(password);
        r.requiresServer = server;
        return r;
    };
    const auto a = withPassword(record("a", "example.com"), "pw");
    const auto b = withPassword(record("b", "example.com"), "pw2");
    const auto held = withPassword(record("held", "example.com"), "pw", true);
    const auto empty = withPassword(record("empty", "example.com"), "");
    const auto noPassword = record("none", "example.com");
    const auto upper = withPassword(record("upper", "Example.com"), "pw");

    EXPECT_EQ(AutofillMatcher::selectForSilentFill({a, held, empty, noPassword, upper}, "example.com")->name, "a");
    EXPECT_FALSE(AutofillMatcher::selectForSilentFill({a, b}, "example.com"));
    EXPECT_FALSE(AutofillMatcher::selectForSilentFill({held}, "example.com"));
    EXPECT_FALSE(AutofillMatcher::selectForSilentFill({empty}, "example.com"));
    EXPECT_FALSE(AutofillMatcher::selectForSilentFill({a}, "login.example.com"));
    EXPECT_FALSE(AutofillMatcher::selectForSilentFill({a}, ""));
    EXPECT_FALSE(AutofillMatcher::selectForSilentFill({a}, std::nullopt));
}

TEST(RecordList, WithoutIdentitiesOfDropsEveryRecordWhoseIdentityIsShown) {
    // Identities join entry id, vault id, name, host and user name with "|": these two differ field by field and
    // still have the same identity, so one stands for the other.
    AutofillRecord joinedInName = record("a|b", std::string("c"));
    // The entry id is set by hand because the helper would give "a|b@c" and "a@b|c", which would
    // make the identities differ.
    joinedInName.entryId = "e";
    AutofillRecord joinedInHost = record("a", std::string("b|c"));
    joinedInHost.entryId = "e";
    const AutofillRecord mail = record("Mail", std::string("mail.example.com"), std::string("ann"));
    const AutofillRecord mailTwin = mail; // the same identity, another record
    const AutofillRecord sameLength = record("Mall", std::string("mail.example.com"), std::string("ann"));
    const AutofillRecord other = record("Other");
    // Six records, with "Mall" at the same length as "Mail" but one letter apart, so that only an
    // equal identity and not a similar one removes a record.
    const RecordList all{mail, sameLength, joinedInName, other, mailTwin, joinedInHost};

    // Shown records that share the list (the first Mail and "a|b"): their positions go, and so do their twins.
    const RecordList shown = all.filtered([&](const AutofillRecord& r) { return &r == &all[0] || &r == &all[2]; });
    EXPECT_EQ(names(all.withoutIdentitiesOf(shown).toVector()), (Names{"Mall", "Other"}));
    // Shown records of their own are compared by identity alone.
    EXPECT_EQ(names(all.withoutIdentitiesOf(RecordList{mail, joinedInHost}).toVector()), (Names{"Mall", "Other"}));
    // An empty shown list removes nothing, and an empty list stays empty whatever is shown.
    EXPECT_EQ(all.withoutIdentitiesOf(RecordList{}).size(), 6u);
    EXPECT_TRUE(RecordList{}.withoutIdentitiesOf(shown).empty());
}
