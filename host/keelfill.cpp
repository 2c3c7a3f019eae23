// keelfill: plays the part of the operating system's AutoFill service. It starts the credential provider's
// principal class, sends it the one request given on the command line, shows the window the request gets, and
// prints how the request ended as one JSON line: the credential (passwords and codes only with --reveal), or the
// cancellation with its code.

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <optional>

#include "autofill/provider/CredentialProviderViewController.h"
#include "autofill/views/WidgetViewHost.h"
#include "host/KeelfillCommand.h"
#include "host/TimeoutWatchdog.h"
#include "host/WindowActions.h"
#include "platform/authentication_services/CredentialIdentityStore.h"
#include "platform/authentication_services/JsonCredentialIdentityStore.h"
#include "platform/dispatch/ThreadPoolQueue.h"
#include "platform/dispatch/qt/QtMainQueue.h"
#include "platform/pasteboard/qt/QtPasteboard.h"

namespace {

using namespace keelfill;
using host::Command;
using host::UserAction;

enum Exit { credential = 0, cancelled = 1, usageError = 2, noOutcome = 3, actionFailed = 4 };

// The request's extension context: the first outcome ends the request (and this program's event loop).
class HostContext final : public platform::CredentialProviderExtensionContext {
public:
    explicit HostContext(std::function<void()> onEnd) : onEnd_(std::move(onEnd)) {}

    void completeRequest(platform::PasswordCredential c, CompletionHandler h) override {
        record_.completeRequest(std::move(c), std::move(h));
        ended();
    }
    void completeOneTimeCodeRequest(platform::OneTimeCodeCredential c, CompletionHandler h) override {
        record_.completeOneTimeCodeRequest(std::move(c), std::move(h));
        ended();
    }
    void completeAssertionRequest(platform::PasskeyAssertionCredential c, CompletionHandler h) override {
        record_.completeAssertionRequest(std::move(c), std::move(h));
        ended();
    }
    void completeRegistrationRequest(platform::PasskeyRegistrationCredential c, CompletionHandler h) override {
        record_.completeRegistrationRequest(std::move(c), std::move(h));
        ended();
    }
    void cancelRequest(platform::Error error) override {
        record_.cancelRequest(std::move(error));
        ended();
    }

    const std::optional<platform::RequestOutcome>& outcome() const { return record_.outcome(); }

private:
    void ended() {
        if (notified_)
            return;
        notified_ = true;
        if (onEnd_)
            onEnd_();
    }

    platform::RecordingCredentialContext record_;
    std::function<void()> onEnd_;
    bool notified_ = false;
};

// Closing the window without an answer ends the run too.
class CloseWatcher final : public QObject {
public:
    explicit CloseWatcher(std::function<void()> onClose) : onClose_(std::move(onClose)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && onClose_)
            onClose_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onClose_;
};

void send(CredentialProviderViewController& controller, const host::Request& request) {
    std::visit(
        [&](const auto& r) {
            using T = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<T, host::PasswordList>)
                controller.prepareCredentialList(r.services);
            else if constexpr (std::is_same_v<T, host::ChosenPassword>)
                controller.prepareInterfaceToProvideCredential(r.identity);
            else if constexpr (std::is_same_v<T, host::SilentFill>)
                controller.provideCredentialWithoutUserInteraction(r.identity);
            else if constexpr (std::is_same_v<T, host::SilentRequest>)
                controller.provideCredentialWithoutUserInteraction(r.request);
            else if constexpr (std::is_same_v<T, host::ChosenRequest>)
                controller.prepareInterfaceToProvideCredential(r.request);
            else if constexpr (std::is_same_v<T, host::PasskeyAssertion>)
                controller.prepareCredentialList({}, r.parameters);
            else if constexpr (std::is_same_v<T, host::PasskeyRegistration>)
                controller.prepareInterfaceForPasskeyRegistration(platform::CredentialRequest(r.request));
            else if constexpr (std::is_same_v<T, host::OneTimeCodeList>)
                controller.prepareOneTimeCodeCredentialList(r.services);
        },
        request);
}

using Clock = std::chrono::steady_clock;

// How long the screen gets to catch up with an action before the picture or the next action.
constexpr std::chrono::milliseconds settleTime{150};
// How often an action that cannot be done yet is tried again, and for how long.
constexpr std::chrono::milliseconds retryTime{50};
constexpr std::chrono::seconds actionWait{10};
// How long an off-screen run without --timeout waits for the request to end once nothing is left to do in it.
constexpr std::chrono::seconds offscreenWait{10};
// How long past --timeout a main thread that has not ended the run (it is held in something that does not return)
// is waited for before the run is ended without it.
constexpr std::chrono::seconds heldMainThreadWait{2};

// The line a run that ended without an outcome prints: "timedOut", "closed" or "none".
std::string noOutcomeLine(const char* how) {
    return nlohmann::ordered_json{{"outcome", how}}.dump() + "\n";
}

// Does the user's actions one after the other once the window shows, each as soon as what it needs is on screen,
// and takes the pictures asked for.
class ActionRunner final : public QObject {
public:
    ActionRunner(QWidget* window, const Command& command) : window_(window), command_(command) {}

    // Called once nothing is left to do (every action done).
    std::function<void()> onIdle;
    // Called with the line that says why an action cannot be done.
    std::function<void(const std::string&)> onFailure;

    void start() {
        takePicture(0);
        if (command_.actions.empty()) {
            idle();
            return;
        }
        tryFrom_ = Clock::now();
        step();
    }

    // Takes the picture still owed after the last action done, at once.
    void finishPictures() {
        if (owed_ < 0)
            return;
        takePicture(std::exchange(owed_, -1));
    }

    // The run has ended: nothing more is tried.
    void stop() { stopped_ = true; }

    // Whether an action is still waiting for what it needs; its last try says why it is not done.
    bool waiting() const { return next_ < command_.actions.size(); }
    const std::string& why() const { return why_; }

private:
    void step() {
        if (stopped_)
            return;
        const auto& action = command_.actions[next_];
        const auto attempt = host::perform(window_, action);
        if (!attempt.done) {
            why_ = attempt.why;
            if (Clock::now() - tryFrom_ >= actionWait) {
                if (onFailure)
                    onFailure(why_);
                return;
            }
            QTimer::singleShot(retryTime, this, [this] { step(); });
            return;
        }
        ++next_;
        why_.clear();
        owed_ = static_cast<int>(next_);
        QTimer::singleShot(settleTime, this, [this] {
            if (stopped_)
                return;
            finishPictures();
            if (next_ == command_.actions.size()) {
                idle();
                return;
            }
            tryFrom_ = Clock::now();
            step();
        });
    }

    // The picture after n actions (0: as the window showed): each one with --screenshot-each, else only the one
    // after the last action.
    void takePicture(int n) {
        if (!command_.screenshot)
            return;
        if (command_.screenshotEach)
            write(host::numberedPicture(*command_.screenshot, n));
        else if (static_cast<std::size_t>(n) == command_.actions.size())
            write(*command_.screenshot);
    }

    void write(const std::string& file) {
        if (!host::picture(window_, command_.reveal).save(QString::fromStdString(file), "PNG"))
            std::fprintf(stderr, "keelfill: could not write %s\n", file.c_str());
    }

    void idle() {
        if (onIdle)
            onIdle();
    }

    QWidget* window_;
    const Command& command_;
    std::size_t next_ = 0;
    int owed_ = -1; // the number of the picture owed after the last action done
    Clock::time_point tryFrom_;
    std::string why_;
    bool stopped_ = false;
};

// Keeps Qt's own notices (the platform plugin's, the standard paths') off standard error, which carries keelfill's
// lines. Critical and fatal messages still go through.
QtMessageHandler qtHandler = nullptr;
void quietQtNotices(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if ((type == QtCriticalMsg || type == QtFatalMsg) && qtHandler)
        qtHandler(type, context, message);
}

// Lets the background work that was queued before now start (identity publishing among it), then stops the
// queue, which waits for whatever runs: the process must not end halfway through writing the identities.
void finishBackgroundWork(std::shared_ptr<platform::ThreadPoolQueue> utility) {
    std::promise<void> reached;
    auto marker = reached.get_future();
    utility->async([&reached] { reached.set_value(); });
    marker.wait_for(std::chrono::seconds(10));
    platform::setUtilityQueue(nullptr);
    platform::setWorkerPool(nullptr);
    utility.reset();
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    for (const auto& a : arguments)
        if (a == "--help" || a == "-h") {
            std::fputs(host::usage, stdout);
            return 0;
        }
    const auto parsed = host::parseCommand(arguments);
    if (!parsed) {
        std::fprintf(stderr, "keelfill: %s\n\n%s", parsed.error().c_str(), host::usage);
        return usageError;
    }
    const Command& command = *parsed;
    // With a time limit, the run ends with the time-out's line a little after it even while the main thread is held
    // in something that does not return (before the window shows too); the limit counts from the window's showing.
    host::TimeoutWatchdog watchdog(noOutcomeLine("timedOut"), noOutcome);
    const auto armWatchdog = [&watchdog, &command] {
        if (command.timeoutSeconds)
            watchdog.arm(std::chrono::duration<double>(*command.timeoutSeconds) + heldMainThreadWait);
    };
    armWatchdog();
    // A fill without interface never shows a window, so it needs no display.
    const bool silent = std::holds_alternative<host::SilentFill>(command.request) ||
                        std::holds_alternative<host::SilentRequest>(command.request);
    if (command.offscreen || silent) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
               qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "keelfill: there is no display to show the window on (--offscreen draws it off screen)\n");
        return usageError;
    }
    const bool offscreen = qgetenv("QT_QPA_PLATFORM").startsWith("offscreen");
    if (!command.showQtMessages)
        qtHandler = qInstallMessageHandler(quietQtNotices);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("keelfill"));
    QApplication::setQuitOnLastWindowClosed(false);
    // Off screen the text cursor stays on rather than blinking, so that a picture does not depend on the moment.
    if (offscreen)
        QApplication::setCursorFlashTime(0);

    // The platform as the extension finds it on this machine.
    platform::setMainQueue(std::make_shared<platform::QtMainQueue>(&app));
    // The one worker pool, held here so that the end of the run can wait for what runs on it.
    auto utility = platform::workerPool();
    platform::setUtilityQueue(utility);
    platform::DeviceOwner::setShared(std::make_shared<platform::ConfiguredDeviceOwner>(
        command.deviceOwner.value_or(platform::ConfiguredDeviceOwner::Mode::unavailable)));
    platform::Pasteboard::setGeneral(std::make_shared<platform::QtPasteboard>());
    platform::CredentialIdentityStore::setShared(
        std::make_shared<platform::JsonCredentialIdentityStore>(platform::JsonCredentialIdentityStore::defaultFile()));

    enum class End { none, outcome, closed, timedOut, actionFailed };
    End end = End::none;
    int result = noOutcome;
    {
        auto viewHost = std::make_shared<views::WidgetViewHost>();
        CredentialProviderViewController controller(viewHost);
        controller.loadView();
        QWidget* window = viewHost->view();
        window->setWindowTitle(QStringLiteral("Keelfill"));
        ActionRunner runner(window, command);
        // The first way the run ends is the one reported.
        const auto finish = [&end, &runner, &watchdog](End how) {
            if (end != End::none)
                return;
            watchdog.claim();
            end = how;
            // The picture owed after the action that ended the request shows the window as it was then, before
            // quitting closes it.
            if (how == End::outcome)
                runner.finishPictures();
            runner.stop();
            QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
        };
        auto context = std::make_shared<HostContext>([&finish] { finish(End::outcome); });
        controller.setExtensionContext(context);
        const auto fit = [window, host = viewHost.get()] {
            const auto size = host->preferredContentSize();
            if (size.width > 0 && size.height > 0)
                window->resize(qRound(size.width), qRound(size.height));
        };
        viewHost->setOnChange(fit);
        CloseWatcher watcher([&finish] { finish(End::closed); });
        window->installEventFilter(&watcher);

        const auto failAction = [&finish, &end](const std::string& why) {
            if (end != End::none)
                return;
            std::fprintf(stderr, "keelfill: %s\n", why.c_str());
            finish(End::actionFailed);
        };
        runner.onFailure = failAction;
        // Nobody can close an off-screen window: without a time limit of the user's, the run ends a while after
        // there is nothing left to do in it.
        runner.onIdle = [&, offscreen] {
            if (!offscreen || command.timeoutSeconds)
                return;
            QTimer::singleShot(offscreenWait, &app, [&] {
                if (end != End::none)
                    return;
                std::fprintf(stderr,
                             "keelfill: the request did not end within %lld s and no one can act in an off-screen "
                             "window (--timeout SECONDS waits longer)\n",
                             static_cast<long long>(offscreenWait.count()));
                finish(End::timedOut);
            });
        };

        send(controller, command.request);

        if (end == End::none && viewHost->mounted()) {
            fit();
            armWatchdog();
            window->show();
            // Once the window is on screen and has laid itself out: the user's actions and the pictures.
            QTimer::singleShot(settleTime, &runner, [&runner] { runner.start(); });
            if (command.timeoutSeconds)
                QTimer::singleShot(static_cast<int>(*command.timeoutSeconds * 1000), &app, [&] {
                    // An action still waiting for what it needs is what could not be done.
                    if (runner.waiting() && !runner.why().empty())
                        failAction(runner.why());
                    else
                        finish(End::timedOut);
                });
            QApplication::exec();
            // The picture still owed after the last action done (the window closed or the time ran out).
            if (end != End::actionFailed)
                runner.finishPictures();
        }

        watchdog.claim();
        if (const auto& outcome = context->outcome()) {
            std::cout << platform::describe(*outcome, command.reveal).dump() << std::endl;
            result = std::holds_alternative<platform::Error>(*outcome) ? cancelled : credential;
        } else if (end == End::actionFailed) {
            result = actionFailed;
        } else {
            std::cout << noOutcomeLine(end == End::timedOut ? "timedOut"
                                       : end == End::closed ? "closed"
                                                            : "none")
                      << std::flush;
        }
        window->removeEventFilter(&watcher);
    }
    finishBackgroundWork(std::move(utility));
    platform::setMainQueue(nullptr);
    return result;
}
