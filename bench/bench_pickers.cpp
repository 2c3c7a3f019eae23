// The pickers with many entries against the same pickers with few, in one run, each through the controller and the
// Qt views as the keelfill host runs them (offscreen):
// - the password picker with 10,000 entries against 10: the time from the controller's request to the first
//   painted picture of its window, the time of one search keystroke (model, view and the painted window), and the
//   heap the request holds once its window is painted; and, through the event loop from the key press to the
//   painted frame, the first keystroke after the picker opens and the keystroke that erases the search field back
//   to empty (the two that change the most rows);
// - the passkey picker with 1,000 passkeys against 10: the first picture, a change of its model (busy and back to
//   the list, painted), and the heap it holds.
// Goals: the large picker's first picture within 1.5x of the small one's; a keystroke (or a change) under 16 ms;
// the large picker holding less than 40 MB more than the small one; in a desktop session, each keystroke painted
// within 50 ms of its key press. The machine should be quiet; --benchmark_repetitions=5
// --benchmark_report_aggregates_only=true gives medians. QT_QPA_PLATFORM=xcb (with DISPLAY) draws in an X server
// instead, which the keystrokes to the painted frame are meant for.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <memory>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "autofill/provider/AutofillListModel.h"
#include "autofill/provider/CredentialProviderViewController.h"
#include "autofill/provider/PasskeyListModel.h"
#include "autofill/store/AutofillKeyStore.h"
#include "autofill/store/AutofillPaths.h"
#include "autofill/store/VelloranCrypto.h"
#include "autofill/support/Base64.h"
#include "autofill/views/MainAutofillView.h"
#include "autofill/views/PasskeyListView.h"
#include "autofill/views/PickerListView.h"
#include "autofill/views/SearchField.h"
#include "autofill/views/WidgetViewHost.h"
#include "bench/TimesReporter.h"
#include "platform/authentication_services/CredentialIdentityStore.h"
#include "platform/authentication_services/CredentialProviderExtensionContext.h"
#include "platform/dispatch/ManualQueue.h"
#include "platform/keychain/FileKeychain.h"
#include "tools/keelfill-seed/ProjectionSeed.h"

using namespace keelfill;

namespace {

const SecretBytes containerKey(32, 0x5A);
const char* const site = "https://shop.example.com/login";
const char* const relyingParty = "shop.example.com";

// A container and a file keychain in a temporary folder for the run; the store resolves its root once.
struct Container {
    std::filesystem::path dir;

    Container() {
        char templ[] = "/tmp/keel-bench-pickers-XXXXXX";
        dir = ::mkdtemp(templ);
        ::setenv("VELLORAN_APP_GROUP_DIR", dir.c_str(), 1);
        ::setenv("VELLORAN_KEYCHAIN_DIR", (dir / "keychain").c_str(), 1);
        ::setenv("VELLORAN_STATE_DIR", (dir / "state").c_str(), 1);
        platform::FileKeychain keychain(dir / "keychain");
        keychain.addGenericPassword({std::string(AutofillKeyStore::service), std::string(AutofillKeyStore::account),
                                     std::string(AutofillKeyStore::accessGroup)},
                                    containerKey);
    }
    ~Container() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const Container& container() {
    static const Container instance;
    return instance;
}

// An identity store that answers that the provider is not enabled, so that publishing stops at once.
class DisabledIdentityStore final : public platform::CredentialIdentityStore {
public:
    void getCredentialIdentityStoreState(StateHandler completion) override { completion({false, false}); }
    void replaceCredentialIdentities(std::vector<platform::PasswordCredentialIdentity>, ReplaceHandler) override {}
    void replaceCredentialIdentityEntries(std::vector<platform::CredentialIdentity>, ReplaceHandler) override {}
};

// A projection of `passwords` logins (half in cloud vault files with sealed passwords, half in zorvex ones; 20
// files from 100 logins on, else 2; one in nine on the site of the request, the others on sites of their own, so
// that the password picker lists a few suggestions and many other items) and `passkeys` passkeys for the relying
// party, with two workspaces.
json::Value description(int passwords, int passkeys) {
    static const char* const words[] = {"alpha",  "bravo",  "cloud",  "delta",  "echo",   "forum",  "garden",
                                        "harbor", "island", "jungle", "kernel", "lumen",  "matrix", "nova",
                                        "orbit",  "pixel",  "quartz", "river",  "summit", "tango",  "union",
                                        "vertex", "willow", "xenon",  "yonder", "zephyr"};
    const std::string fieldKey = base64::encode(Bytes(32, 0x33));
    json::Value vaults = json::Value::array();
    const int files = passwords >= 100 ? 20 : 2;
    int made = 0;
    for (int f = 0; f < files; ++f) {
        const bool cloud = f % 2 == 0;
        json::Value entries = json::Value::array();
        for (int i = 0; i < (passwords + files - 1) / files && made < passwords; ++i, ++made) {
            const std::string first = words[(made * 7) % 26];
            const std::string second = words[(made * 11 + 3) % 26];
            const std::string host =
                made % 9 ? fmt::format("{}{}.example.org", first, made % 500) : std::string("shop.example.com");
            json::Value entry{{"name", fmt::format("{}{} {} {}", char(first[0] - 32), first.substr(1), second, made)},
                              {"url", host},
                              {"type", 1}};
            if (cloud) {
                entry["id"] = fmt::format("c{}", made);
                entry["corvel"] = "Acme Corp (Personal)";
                entry["passwordKey"] = fieldKey;
                entry["data"] = {{"username", fmt::format("user{}@example.org", made)},
                                 {"password", {{"seal", fmt::format("pw-{}-correct-horse", made)}, {"type", 1}}}};
            } else {
                entry["entryId"] = fmt::format("z{}", made);
                entry["vaultId"] = "home-main";
                entry["zorvex"] = "Home Server (Main)";
                entry["data"] = {{"username", fmt::format("user{}", made)},
                                 {"password", fmt::format("pw-{}", made)},
                                 {"isDecrypted", "true"}};
            }
            entries.push_back(std::move(entry));
        }
        vaults.push_back({{"tree", cloud ? "business-autofill" : "zorvex-autofill"},
                          {"userId", cloud ? "alice@acme.example" : "u-1"},
                          {"vaultId", fmt::format("vault-{}", f)},
                          {"entries", std::move(entries)}});
    }
    json::Value keys = json::Value::array();
    for (int i = 0; i < passkeys; ++i)
        keys.push_back({{"id", fmt::format("p{}", i)},
                        {"name", fmt::format("Shop passkey {}", i)},
                        {"username", fmt::format("user{}", i)},
                        {"url", relyingParty},
                        {"corvel", "Acme Corp (Personal)"},
                        {"passkeyID", fmt::format("D5D181F3-5AA0-407F-B33A-{:012X}", i)},
                        {"userHandle", "YWxpY2U"},
                        {"passwordKey", fieldKey},
                        {"privateKey", {{"seal", "a private key record"}, {"type", 1}}},
                        {"data", {{"Credentials", {{"PasskeyRpID", relyingParty}}}}}});
    if (passkeys > 0)
        vaults.push_back({{"tree", "business-autofill-passkeys"},
                          {"userId", "alice@acme.example"},
                          {"vaultId", "acme-personal"},
                          {"entries", std::move(keys)}});
    return json::Value{
        {"gate", 0},
        {"spaces",
         {{"business",
           {{{"id", "acme"},
             {"name", "Acme Corp"},
             {"userId", "alice@acme.example"},
             {"vaults", {{{"id", "acme-personal"}, {"name", "Personal"}, {"isPrivate", true}, {"canAdd", true}}}}}}},
          {"zorvex", {{{"id", "home"}, {"name", "Home Server"}, {"userId", "u-1"}}}}}},
        {"credentials", {{"workspaces", {{{"id", "acme"}, {"kind", "cloud"}, {"apiBase", "https://api.example/"}}}}}},
        {"vaults", std::move(vaults)}};
}

// Writes the projection when the container holds another.
void useProjection(int passwords, int passkeys) {
    static std::pair<int, int> current{-1, -1};
    if (current == std::pair{passwords, passkeys})
        return;
    const auto projection = seed::buildProjection(description(passwords, passkeys), containerKey);
    auto staged = projection ? seed::StagedProjection::write(*projection, container().dir / "autofill")
                             : std::unexpected(projection.error());
    const auto committed = staged ? staged->commit(containerKey) : std::unexpected(staged.error());
    if (!committed) {
        std::fprintf(stderr, "bench_pickers: %s\n", committed.error().c_str());
        std::exit(1);
    }
    current = {passwords, passkeys};
    // As a projection the containing application wrote a while ago: the store keeps what it read of a file only
    // once the file has stayed unchanged for a second.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
}

std::size_t heapInUse() {
    return mallinfo2().uordblks;
}

// One request as the host runs it: the controller, its view host and the window.
struct Request {
    std::shared_ptr<views::WidgetViewHost> host = std::make_shared<views::WidgetViewHost>();
    std::shared_ptr<platform::RecordingCredentialContext> context =
        std::make_shared<platform::RecordingCredentialContext>();
    std::unique_ptr<CredentialProviderViewController> controller;

    // From the controller's request to the first painted picture.
    explicit Request(bool passkeyList) {
        controller = std::make_unique<CredentialProviderViewController>(host);
        controller->setExtensionContext(context);
        controller->loadView();
        if (passkeyList)
            controller->prepareCredentialList(
                {}, platform::PasskeyCredentialRequestParameters{relyingParty, Bytes(32, 0x11), "discouraged", {}});
        else
            controller->prepareCredentialList({{site, platform::CredentialServiceIdentifier::Type::url}});
        window()->resize(480, 600);
        window()->show();
        paint();
    }
    QWidget* window() const { return host->view(); }
    // Paints the whole window, as it is now, into a picture.
    void paint() const {
        const QImage picture = window()->grab().toImage();
        benchmark::DoNotOptimize(picture.constBits());
    }

    // Lets the work the request queued run (identity publishing, deferred deletions) outside what is measured.
    static void settle() {
        static_cast<platform::ManualQueue&>(platform::utilityQueue()).runUntilIdle();
        static_cast<platform::ManualQueue&>(platform::mainQueue()).runUntilIdle();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }
};

void firstPicture(benchmark::State& state, bool passkeyList) {
    const int count = static_cast<int>(state.range(0));
    useProjection(passkeyList ? 0 : count, passkeyList ? count : 0);
    { // Once unmeasured: the process's one-time work (fonts, styles, the cipher library) is not the picker's.
        Request warm(passkeyList);
        Request::settle();
    }
    Request::settle();
    std::size_t held = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::size_t before = heapInUse();
        state.ResumeTiming();
        auto request = std::make_unique<Request>(passkeyList);
        state.PauseTiming();
        held = heapInUse() - before;
        request.reset();
        Request::settle();
        state.ResumeTiming();
    }
    state.counters["heldMB"] = static_cast<double>(held) / 1e6;
}

void passwordPickerFirstPicture(benchmark::State& state) {
    firstPicture(state, false);
}
BENCHMARK(passwordPickerFirstPicture)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond);

void passkeyPickerFirstPicture(benchmark::State& state) {
    firstPicture(state, true);
}
BENCHMARK(passkeyPickerFirstPicture)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

// The same first picture of the password picker over a source whose records are loaded already: the picker's own
// share of the first picture (model, view, list and painting), without the store's reading of the vault files.
void passwordPickerFirstPictureOverLoadedRecords(benchmark::State& state) {
    useProjection(static_cast<int>(state.range(0)), 0);
    const auto source = std::make_shared<AutofillSource>();
    source->rank(AutofillRequest{}); // records and search index, once
    const auto context = std::make_shared<platform::RecordingCredentialContext>();
    const auto show = [&] {
        auto model = std::make_shared<AutofillListModel>(source, context, AutofillRequest{.host = relyingParty});
        auto view = std::make_unique<views::MainAutofillView>(model);
        model->load();
        view->resize(480, 600);
        view->show();
        const QImage picture = view->grab().toImage();
        benchmark::DoNotOptimize(picture.constBits());
        return view;
    };
    show().reset();
    Request::settle();
    for (auto _ : state) {
        auto view = show();
        state.PauseTiming();
        view.reset();
        Request::settle();
        state.ResumeTiming();
    }
}
BENCHMARK(passwordPickerFirstPictureOverLoadedRecords)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond);

// One search keystroke: a letter typed into the search field ("e": every generated entry has it, so the whole list
// stays) or that letter taken out again (the list goes back to the suggestions for the site followed by every
// other record); the model searching, the view following and the window painted. The other keystroke of the pair
// is not measured.
void keystroke(benchmark::State& state, bool erasing) {
    useProjection(static_cast<int>(state.range(0)), 0);
    Request request(false);
    auto* view = static_cast<views::MainAutofillView*>(request.host->mounted());
    QLineEdit* field = view->searchField()->lineEdit();
    const auto press = [&](Qt::Key key, bool measured) {
        if (!measured)
            state.PauseTiming();
        QTest::keyClick(field, key);
        request.paint();
        if (!measured)
            state.ResumeTiming();
    };
    for (auto _ : state) {
        press(Qt::Key_E, !erasing);
        press(Qt::Key_Backspace, erasing);
    }
    state.counters["rows"] = view->list()->model()->rowCount();
    Request::settle();
}

void passwordPickerKeystroke(benchmark::State& state) {
    keystroke(state, false);
}
BENCHMARK(passwordPickerKeystroke)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond);

void passwordPickerEraseKeystroke(benchmark::State& state) {
    keystroke(state, true);
}
BENCHMARK(passwordPickerEraseKeystroke)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond);

// Runs the event loop as the window would in a desktop session until the window has painted a frame with the
// search field and the list both drawn again: what the user waits for between a key press and its result.
class FrameWait : public QObject {
public:
    FrameWait(QWidget* field, QWidget* list) : field_(field), list_(list) {
        field_->installEventFilter(this);
        list_->installEventFilter(this);
    }
    ~FrameWait() override {
        field_->removeEventFilter(this);
        list_->removeEventFilter(this);
    }
    // False when no such frame came within 5 s.
    [[nodiscard]] bool press(Qt::Key key) {
        fieldPainted_ = listPainted_ = false;
        QTest::keyClick(field_, key);
        QElapsedTimer waited;
        waited.start();
        while (!fieldPainted_ || !listPainted_) {
            if (waited.elapsed() > 5000)
                return false;
            QApplication::processEvents(QEventLoop::AllEvents);
        }
        return true;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            fieldPainted_ |= watched == field_;
            listPainted_ |= watched == list_;
        }
        return false;
    }

private:
    QWidget* field_;
    QWidget* list_;
    bool fieldPainted_ = false;
    bool listPainted_ = false;
};

// A picker just opened, its first frame painted through the event loop.
struct ShownPicker {
    Request request{false};
    views::MainAutofillView* view = static_cast<views::MainAutofillView*>(request.host->mounted());
    FrameWait frames{view->searchField()->lineEdit(), view->list()->viewport()};

    ShownPicker() {
        if (!QTest::qWaitForWindowExposed(request.window())) {
            std::fprintf(stderr, "bench_pickers: the picker's window was never shown\n");
            std::exit(1);
        }
        Request::settle();
    }
};

// The first keystroke after the picker opens ("e"), from the key press to the painted frame, through the event
// loop: every layout and timer the keystroke sets off runs before the frame counts as painted.
void passwordPickerFirstKeystrokeToFrame(benchmark::State& state) {
    useProjection(static_cast<int>(state.range(0)), 0);
    Request::settle();
    int rows = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto picker = std::make_unique<ShownPicker>();
        state.ResumeTiming();
        const bool painted = picker->frames.press(Qt::Key_E);
        state.PauseTiming();
        if (!painted) {
            state.SkipWithError("no frame after the keystroke");
            break;
        }
        rows = picker->view->list()->model()->rowCount();
        picker.reset();
        Request::settle();
        state.ResumeTiming();
    }
    state.counters["rows"] = rows;
}
BENCHMARK(passwordPickerFirstKeystrokeToFrame)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond);

// Erasing the search field back to empty ("e" typed, then taken out), from the key press to the painted frame.
void passwordPickerEraseToEmptyToFrame(benchmark::State& state) {
    useProjection(static_cast<int>(state.range(0)), 0);
    ShownPicker picker;
    for (auto _ : state) {
        state.PauseTiming();
        const bool typed = picker.frames.press(Qt::Key_E);
        state.ResumeTiming();
        if (!typed || !picker.frames.press(Qt::Key_Backspace)) {
            state.SkipWithError("no frame after the keystroke");
            break;
        }
    }
    state.counters["rows"] = picker.view->list()->model()->rowCount();
    Request::settle();
}
BENCHMARK(passwordPickerEraseToEmptyToFrame)->Arg(10)->Arg(10000)->Unit(benchmark::kMillisecond);

// The passkey picker's model changes (busy while signing, then the list again), each change painted.
void passkeyPickerChange(benchmark::State& state) {
    useProjection(0, static_cast<int>(state.range(0)));
    Request request(true);
    auto* view = static_cast<views::PasskeyListView*>(request.host->mounted());
    const auto& model = view->model();
    for (auto _ : state) {
        model->isBusy = true;
        model->changed();
        request.paint();
        model->isBusy = false;
        model->changed();
        request.paint();
    }
    state.counters["rows"] = view->list()->model()->rowCount();
    Request::settle();
}
BENCHMARK(passkeyPickerChange)->Arg(10)->Arg(1000)->Unit(benchmark::kMillisecond);

void compare(const keel::bench::TimesReporter& reporter, const std::string& name, const std::string& few,
             const std::string& many) {
    const auto small = reporter.milliseconds(name + "/" + few);
    const auto large = reporter.milliseconds(name + "/" + many);
    if (!small || !large)
        return;
    std::printf("%s: %s entries %.2f ms, %s entries %.2f ms, ratio %.2f", name.c_str(), many.c_str(), *large,
                few.c_str(), *small, *large / *small);
    const auto smallHeld = reporter.counter(name + "/" + few, "heldMB");
    const auto largeHeld = reporter.counter(name + "/" + many, "heldMB");
    if (smallHeld && largeHeld)
        std::printf("; heap held %.1f MB against %.1f MB (%.1f MB more)", *largeHeld, *smallHeld,
                    *largeHeld - *smallHeld);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    container();
    if (!VelloranCrypto::isAvailable()) {
        std::fprintf(stderr, "bench_pickers: libVelloranCrypto.so not found\n");
        return 1;
    }
    platform::setMainQueue(std::make_shared<platform::ManualQueue>());
    platform::setUtilityQueue(std::make_shared<platform::ManualQueue>());
    platform::CredentialIdentityStore::setShared(std::make_shared<DisabledIdentityStore>());

    keel::bench::TimesReporter reporter;
    if (!keel::bench::runBenchmarks(argc, argv, reporter))
        return 1;
    std::printf("\n");
    compare(reporter, "passwordPickerFirstPicture", "10", "10000");
    compare(reporter, "passwordPickerFirstPictureOverLoadedRecords", "10", "10000");
    compare(reporter, "passwordPickerKeystroke", "10", "10000");
    compare(reporter, "passwordPickerEraseKeystroke", "10", "10000");
    compare(reporter, "passwordPickerFirstKeystrokeToFrame", "10", "10000");
    compare(reporter, "passwordPickerEraseToEmptyToFrame", "10", "10000");
    compare(reporter, "passkeyPickerFirstPicture", "10", "1000");
    compare(reporter, "passkeyPickerChange", "10", "1000");
    std::printf(
        "goals: first picture ratio at most 1.50; a keystroke or a change under 16 ms; under 40 MB more held; in a "
        "desktop session, every keystroke painted within 50 ms of its key press\n");
    platform::setMainQueue(nullptr);
    platform::setUtilityQueue(nullptr);
    return 0;
}
