/*
 * Drives the autofill picker's list model against a reseeded projection store, with a scripted
 * device owner, a recording pasteboard and a recording credential context installed. Each test
 * builds a model through the fixture and calls load, then search, select, fill or cancel. It then
 * checks the listed suggestions and others, notices, pasteboard calls, what was completed on the
 * context, trace lines and usage files under the store root. Device owner replies and server
 * fetches run only when the manual queues settle, so tests can act before and after them.
 * Tear-down also checks that no secret or generated code reached the trace.
 */
#include <gtest/gtest.h>

#include "autofill/provider/AutofillListModel.h"
#include "autofill/provider/OneTimeCode.h"
#include "autofill/store/AutofillPaths.h"
#include "platform/authentication_services/Capabilities.h"
#include "tests/provider/picker/PickerFixture.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"

namespace {

using namespace keelfill;
using platform::ScriptedDeviceOwner;
namespace fs = std::filesystem;

using keelfill::test::env;

// Returns entry ids in list order, so comparisons check ranking as well as membership.
std::vector<std::string> ids(const RecordList& records) {
    std::vector<std::string> out;
    for (const auto& r : records)
        out.push_back(r.entryId);
    return out;
}

class Picker : public ::testing::Test {
protected:
    // Reseeds the projection for the given gate (gate tests below show 0 opening directly, 1
    // asking the device owner, 2 needing the app unlocked). A new source is made so it reads the
    // reseeded store.
    void seed(int gate) {
        env.reseed(test::pickerProjection(gate));
        source = std::make_shared<AutofillSource>();
    }
    void SetUp() override {
        seed(0);
        // The owner's clock follows the main manual queue, so times it records move only as that
        // queue does.
        owner->setClock([q = queues.main] { return q->now(); });
        platform::DeviceOwner::setShared(owner);
        platform::Pasteboard::setGeneral(pasteboard);
        platform::setCapabilities({});
    }
    // The globals are reset so later tests do not inherit these fakes.
    void TearDown() override {
        platform::DeviceOwner::setShared(nullptr);
        platform::Pasteboard::setGeneral(nullptr);
        platform::setCapabilities({});
        // Covers the seeded passwords, the TOTP secret and the code it currently yields.
        for (const char* secret : {"mail-secret", "bob-secret", "shop-secret", "GEZDGNBV"})
            trace.expectNoneContains(secret);
        if (const auto code = OneTimeCode::generate(test::stableTotp))
            trace.expectNoneContains(code->view());
    }

    // exact narrows the picker to one entry id, and codes switches it to one-time-code mode. Each
    // model's changed signal is counted, and its connection is kept in changes so it stays live
    // for the fixture's life.
    std::shared_ptr<AutofillListModel> model(AutofillRequest request, std::optional<std::string> exact = std::nullopt,
                                             bool codes = false) {
        auto m = std::make_shared<AutofillListModel>(source, context, std::move(request), std::move(exact), codes);
        changes.push_back(m->changed.connect([this] { ++changeCount; }));
        return m;
    }
    static AutofillRequest host(std::string h) { return AutofillRequest{.host = std::move(h)}; }
    // Counts usage files under the store root whose content begins with the given fields and then
    // "|". "Fill|Picker" matches a file starting "Fill|Picker|", and "Fill" matches any Fill
    // record.
    int usage(std::string_view line) const {
        int n = 0;
        for (const auto& file : fs::directory_iterator(env.root()))
            if (file.path().filename().string().starts_with("usage-") &&
                keel::test::readFile(file.path()).starts_with(std::string(line) + "|"))
                ++n;
        return n;
    }
    // Looks in the suggestions, then the others. Throwing instead of returning keeps a test from
    // using a dangling reference when a record is not listed.
    const AutofillRecord& find(const std::shared_ptr<AutofillListModel>& m, std::string_view id) const {
        for (const auto* list : {&m->records, &m->others})
            for (const auto& r : *list)
                if (r.entryId == id)
                    return r;
        throw std::runtime_error("record not listed");
    }

    test::ManualQueues queues;
    test::TraceLines trace;
    std::shared_ptr<AutofillSource> source;
    std::shared_ptr<ScriptedDeviceOwner> owner = std::make_shared<ScriptedDeviceOwner>();
    std::shared_ptr<platform::RecordingPasteboard> pasteboard = std::make_shared<platform::RecordingPasteboard>();
    std::shared_ptr<platform::RecordingCredentialContext> context =
        std::make_shared<platform::RecordingCredentialContext>();
    std::vector<Signal<>::Connection> changes;
    int changeCount = 0;
};

// M1 and M2 match the host and are suggested; the four others do not repeat M1.
TEST_F(Picker, ListsSuggestionsForTheSiteAndEveryOtherRecordOnce) {
    const auto m = model(host("mail.alpha.test"));
    EXPECT_EQ(m->subject(), "mail.alpha.test");
    m->load();
    EXPECT_FALSE(m->message);
    EXPECT_EQ(ids(m->records), (std::vector<std::string>{"M1", "M2"}));
    const auto others = ids(m->others);
    EXPECT_EQ(others.size(), 4u);
    EXPECT_EQ(std::count(others.begin(), others.end(), "M1"), 0);
    EXPECT_TRUE(trace.has("gate: none"));
    EXPECT_TRUE(trace.has("render 2 suggestion(s), 4 other(s)"));
    EXPECT_GT(changeCount, 0);

    // The subject is the host, "app: " plus the app id, or nothing for an empty request.
    EXPECT_EQ(model(AutofillRequest{.appId = "com.example.app"})->subject(), "app: com.example.app");
    EXPECT_EQ(model({})->subject(), std::nullopt);
    EXPECT_TRUE(m->canCreate());
    ASSERT_EQ(m->spaces().size(), 1u);
    EXPECT_EQ(m->spaces()[0].id(), "cloud|W1");
}

TEST_F(Picker, ANarrowedPickerShowsItsRecordUntilASearchAndAgainWhenTheSearchIsCleared) {
    // Narrowed to S1, the picker lists only S1, shows no others and traces no render line.
    const auto m = model(host("mail.alpha.test"), "S1");
    m->load();
    EXPECT_EQ(ids(m->records), std::vector<std::string>{"S1"});
    EXPECT_TRUE(m->others.empty());
    EXPECT_EQ(trace.count("render "), 0u);

    // Search trims surrounding whitespace, so "  bob\t" matches M2, and it clears any notice; an
    // all-blank search returns to the narrowed S1.
    m->searchText = "  bob\t";
    m->notice = "old";
    m->search();
    EXPECT_FALSE(m->notice);
    EXPECT_EQ(ids(m->records), std::vector<std::string>{"M2"});
    m->searchText = " \t ";
    m->search();
    EXPECT_EQ(ids(m->records), std::vector<std::string>{"S1"});

    // An exact id that matches nothing falls back to the normal ranking for the request's host.
    const auto gone = model(host("shop.beta.test"), "no-such-record");
    gone->load();
    EXPECT_EQ(ids(gone->records), std::vector<std::string>{"S1"}); // the ranking for the request
    EXPECT_FALSE(gone->others.empty());
}

TEST_F(Picker, AnEmptiedSearchListsWhatThePickerOpenedWithAndAReloadListsTheNewRecords) {
    const auto m = model(host("mail.alpha.test"));
    m->load();
    const auto suggestions = ids(m->records);
    const auto others = ids(m->others);
    // Ending on a blank search must restore exactly the lists that load produced.
    for (const char* text : {"shop", "", "mail", " "}) {
        m->searchText = text;
        m->search();
    }
    EXPECT_EQ(ids(m->records), suggestions);
    EXPECT_EQ(ids(m->others), others);

    // A second vault file adds N1 for this host and N2 elsewhere. They appear only after
    // reloadAfterSave: N1 after M1 and M2, and N2 among the others.
    test::writeSealed(
        *AutofillPaths::vaultFile(AutofillPaths::Tree::cloud, "u1", "V2"),
        R"([{"id":"N1","name":"New","url":"mail.alpha.test","data":"{\"password\":\"pw\",\"isDecrypted\":\"true\"}"},)"
        R"({"id":"N2","name":"Elsewhere","url":"new.test","data":"{\"password\":\"pw\",\"isDecrypted\":\"true\"}"}])",
        *source->containerKey());
    m->reloadAfterSave();
    EXPECT_EQ(ids(m->records), (std::vector<std::string>{"M1", "M2", "N1"}));
    auto othersNow = ids(m->others);
    EXPECT_EQ(othersNow.size(), others.size() + 1);
    EXPECT_EQ(std::count(othersNow.begin(), othersNow.end(), "N2"), 1);
    EXPECT_EQ(std::count(othersNow.begin(), othersNow.end(), "N1"), 0);
}

TEST_F(Picker, OneTimeCodeModeListsOnlyRecordsWithACode) {
    // In code mode only M1 among the host's records has a code; the others are sorted because
    // their order is not asserted.
    const auto m = model(host("mail.alpha.test"), std::nullopt, true);
    m->load();
    EXPECT_TRUE(m->oneTimeCodesOnly());
    EXPECT_EQ(ids(m->records), std::vector<std::string>{"M1"});
    auto others = ids(m->others);
    std::sort(others.begin(), others.end());
    EXPECT_EQ(others, (std::vector<std::string>{"B1", "C1"}));

    // Narrowing overrides the code filter.
    const auto narrowed = model(host("mail.alpha.test"), "S1", true);
    narrowed->load();
    EXPECT_EQ(ids(narrowed->records), std::vector<std::string>{"S1"}); // shown although it has no code
}

TEST_F(Picker, PickingARecordCopiesItsCodeConcealedAndFillsThePassword) {
    const auto m = model(host("mail.alpha.test"));
    m->load();
    // Picking M1 makes three pasteboard calls: a clear, an empty concealed-type marker, then the
    // code as plain text. The password then completes for user alice, whose five characters give
    // userChars=5 in the trace.
    m->select(find(m, "M1"));
    const auto& calls = pasteboard->calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_TRUE(calls[0].clear);
    EXPECT_EQ(calls[1].type, "org.nspasteboard.ConcealedType");
    EXPECT_EQ(calls[1].text.size(), 0u);
    EXPECT_EQ(calls[2].type, "public.utf8-plain-text");
    const auto code = OneTimeCode::generate(test::stableTotp);
    ASSERT_TRUE(code);
    EXPECT_TRUE(calls[2].text == *code);

    ASSERT_NE(context->password(), nullptr);
    EXPECT_EQ(context->password()->user, "alice");
    EXPECT_TRUE(context->password()->password == SecretString("mail-secret"));
    EXPECT_TRUE(trace.has("fill: completing with the chosen record (context=true) userChars=5 totp=true"));
    EXPECT_TRUE(trace.has("fill: host returned expired=false"));
    EXPECT_EQ(usage("Fill|Picker"), 1);
}

TEST_F(Picker, ARecordWithoutAPasswordLeavesANotice) {
    // C1 has a code but no password, so the code is still copied, the notice says so, and nothing
    // completes.
    const auto m = model(host("codes.gamma.test"));
    m->load();
    m->select(find(m, "C1"));
    EXPECT_EQ(m->notice, "One-time code copied. This entry has no password to fill \xE2\x80\x94 it may need to be "
                         "checked out.");
    EXPECT_EQ(pasteboard->calls().size(), 3u);
    EXPECT_FALSE(context->outcome());
    EXPECT_TRUE(trace.has("select: no password on the chosen record (totp=true)"));

    m->select(find(m, "B1")); // its URI gives no code: nothing is copied
    EXPECT_EQ(m->notice, "This entry has no password to fill \xE2\x80\x94 it may need to be checked out.");
    // The count stays at three because B1 copied nothing, and neither pick wrote a fill usage.
    EXPECT_EQ(pasteboard->calls().size(), 3u);
    EXPECT_EQ(usage("Fill|Picker"), 0);
}

TEST_F(Picker, OneTimeCodeRequestsCompleteWithTheCode) {
    // In code mode the code completes the request itself, with no pasteboard use and no usage
    // file.
    const auto m = model(host("mail.alpha.test"), std::nullopt, true);
    m->load();
    m->select(find(m, "C1"));
    ASSERT_NE(context->oneTimeCode(), nullptr);
    EXPECT_TRUE(context->oneTimeCode()->code == *OneTimeCode::generate(test::stableTotp));
    EXPECT_TRUE(trace.has("one-time code: completing (context=true)"));
    EXPECT_TRUE(trace.has("one-time code: host returned expired=false"));
    EXPECT_TRUE(pasteboard->calls().empty());
    EXPECT_EQ(usage("Fill"), 0); // completing a one-time-code request writes no usage record

    // Models capture the context when they are built, so replacing it gives the next models a
    // fresh recorder.
    context = std::make_shared<platform::RecordingCredentialContext>();
    const auto none = model(host("broken.delta.test"), std::nullopt, true);
    none->load();
    none->select(find(none, "B1"));
    EXPECT_EQ(none->notice, "This entry has no one-time code Orrin can generate on this Mac.");
    EXPECT_TRUE(trace.has("one-time code: chosen record has no local code"));
    EXPECT_FALSE(context->outcome());

    // With one-time codes switched off in the platform capabilities, a pick cancels the request
    // with code 1 and records a picker cancellation.
    platform::setCapabilities({.passkeyRequests = true, .oneTimeCodes = false});
    const auto old = model(host("mail.alpha.test"), std::nullopt, true);
    old->load();
    old->select(find(old, "M1"));
    ASSERT_NE(context->cancellation(), nullptr);
    EXPECT_EQ(context->cancellation()->code, 1);
    EXPECT_EQ(usage("Cancelled|Picker"), 1);
}

TEST_F(Picker, AServerHeldPasswordIsFetchedBehindTheBusyFlag) {
    const auto m = model(host("held.epsilon.test"));
    m->load();
    const auto held = find(m, "H1");
    ASSERT_TRUE(held.requiresServer);
    // The fetch is queued and runs only at settle; the single trace line below shows the second
    // pick did nothing.
    m->select(held);
    EXPECT_TRUE(m->isBusy);
    m->select(held); // a second pick while fetching is ignored
    queues.settle();
    EXPECT_FALSE(m->isBusy);
    // The workspace file lists no vault with the record's vault id: the session counts as expired.
    EXPECT_EQ(m->notice, "This workspace's session has expired. Open Velloran Password Manager, sign in, then try "
                         "again.");
    EXPECT_EQ(trace.count("select: server password session expired"), 1u);
    EXPECT_FALSE(context->outcome());
}

TEST_F(Picker, AFetchNotYetStartedIsDroppedWithItsPicker) {
    auto m = model(host("held.epsilon.test"));
    m->load();
    m->select(find(m, "H1"));
    // Dropping the model before the queues run means the fetch never reports.
    m.reset();
    queues.settle();
    EXPECT_EQ(trace.count("select: server password"), 0u);
}

TEST_F(Picker, GatesAndAvailability) {
    // Gate 2 shows an unlock message not flagged as an error, and lists nothing.
    seed(2);
    auto m = model(host("mail.alpha.test"));
    m->load();
    EXPECT_EQ(m->message, (ListMessage{"Open Velloran Password Manager to unlock", false}));
    EXPECT_TRUE(trace.has("gate: appUnlockRequired"));
    EXPECT_TRUE(m->records.empty());

    seed(1);
    m = model(host("mail.alpha.test"));
    m->load(); // no biometrics on this machine: refused at once
    EXPECT_EQ(m->message, (ListMessage{"Biometric authentication failed", true}));
    // No evaluation was even requested.
    EXPECT_TRUE(owner->evaluations().empty());

    owner->setAvailable(true);
    owner->script({ScriptedDeviceOwner::Reply::refuse(-1004)}); // no retry in the picker's own check
    m = model(host("mail.alpha.test"));
    m->load();
    queues.settle();
    EXPECT_EQ(m->message, (ListMessage{"Biometric authentication failed", true}));
    // Exactly one evaluation, with the picker's reason text, and the refusal becomes the error
    // message.
    EXPECT_EQ(owner->evaluations().size(), 1u);
    EXPECT_EQ(owner->evaluations()[0].reason, "Access your entries in Autofill");
    EXPECT_EQ(trace.count("device owner check"), 0u);

    // Records arrive only once the approval is delivered at settle.
    owner->script({ScriptedDeviceOwner::Reply::approve()});
    m = model(host("mail.alpha.test"));
    m->load();
    EXPECT_TRUE(m->records.empty());
    queues.settle();
    EXPECT_EQ(ids(m->records), (std::vector<std::string>{"M1", "M2"}));

    // The held reply is released after the last strong reference is gone; the expired weak pointer
    // shows the pending evaluation does not keep the model alive.
    owner->setDelivery(ScriptedDeviceOwner::Delivery::held);
    owner->script({ScriptedDeviceOwner::Reply::approve()});
    m = model(host("mail.alpha.test"));
    m->load();
    std::weak_ptr<AutofillListModel> weak = m;
    m.reset();
    owner->releaseNext();
    queues.settle();
    EXPECT_TRUE(weak.expired());

    // A source built from an empty optional has no key or container, so load shows the sign-in
    // message.
    const auto unset = std::make_shared<AutofillListModel>(std::make_shared<AutofillSource>(std::nullopt), context,
                                                           host("mail.alpha.test"));
    unset->load();
    EXPECT_EQ(unset->message, (ListMessage{"Open Velloran Password Manager and sign in to use AutoFill", false}));
    EXPECT_TRUE(trace.has("unavailable: no key or no container"));
}

TEST_F(Picker, CancelAndTheNewEntryForm) {
    auto m = model(host("mail.alpha.test"));
    m->load();
    const auto space = m->spaces().at(0);
    // Starting sets both the form and the chosen space, and the form's start fills the URL from
    // the request's host.
    m->startCreating(space);
    ASSERT_NE(m->newEntry, nullptr);
    EXPECT_EQ(m->creatingIn->id(), "cloud|W1");
    m->newEntry->start();
    EXPECT_EQ(m->newEntry->url, "mail.alpha.test"); // the request's host
    m->cancelCreating();
    EXPECT_FALSE(m->creatingIn);
    EXPECT_EQ(m->newEntry, nullptr);

    m->startCreating(space);
    // A reload closes any open form and lists the records again.
    m->reloadAfterSave();
    EXPECT_FALSE(m->creatingIn);
    EXPECT_EQ(m->newEntry, nullptr);
    EXPECT_EQ(ids(m->records), (std::vector<std::string>{"M1", "M2"}));

    // Filling a just-created credential completes on the context, records a NewEntry usage and
    // never traces the secret.
    m->fill("new-user", SecretString("new-secret"));
    ASSERT_NE(context->password(), nullptr);
    EXPECT_EQ(context->password()->user, "new-user");
    EXPECT_EQ(usage("NewEntry|Picker"), 1);
    EXPECT_TRUE(trace.has("fill: completing with a just-created credential (context=true)"));
    trace.expectNoneContains("new-secret");

    m->cancel(); // after the fill: recorded, and ignored by the system
    EXPECT_EQ(usage("Cancelled|Picker"), 1);
    EXPECT_EQ(context->ignored().size(), 1u);

    // With no context, cancel still writes a usage record.
    const auto alone = std::make_shared<AutofillListModel>(source, nullptr, host("mail.alpha.test"));
    alone->cancel();
    EXPECT_EQ(usage("Cancelled|Picker"), 2);
}

} // namespace
