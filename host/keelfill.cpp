// keelfill: plays the part of the operating system's AutoFill service. It starts the credential provider's
// principal class, sends it the one request given on the command line, shows the window the request gets, and
// prints how the request ended as one JSON line: the credential (passwords and codes only with --reveal), or the
// cancellation with its code.

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QShortcut>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <future>
#include <iostream>
#include <memory>
#include <optional>

#include "autofill/provider/CredentialProviderViewController.h"
#include "autofill/views/TextLine.h"
#include "autofill/views/WidgetViewHost.h"
#include "host/KeelfillCommand.h"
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
            else if constexpr (std::is_same_v<T, host::OneTimeCodeList>)
                controller.prepareOneTimeCodeCredentialList(r.services);
            else if constexpr (std::is_same_v<T, host::SilentFill>)
                controller.provideCredentialWithoutUserInteraction(r.identity);
            else if constexpr (std::is_same_v<T, host::PasskeyAssertion>)
                controller.prepareCredentialList({}, r.parameters);
            else if constexpr (std::is_same_v<T, host::PasskeyRegistration>)
                controller.prepareInterfaceForPasskeyRegistration(platform::CredentialRequest(r.request));
        },
        request);
}

// The first enabled button on screen that shows a line reading `name`.
QAbstractButton* rowNamed(QWidget* window, const QString& name) {
    for (auto* line : window->findChildren<views::TextLine*>()) {
        if (line->text() != name || !line->isVisible())
            continue;
        for (QWidget* up = line->parentWidget(); up && up != window; up = up->parentWidget())
            if (auto* button = qobject_cast<QAbstractButton*>(up); button && button->isEnabled())
                return button;
    }
    return nullptr;
}

// Presses the key as the window would take it: the shortcut bound to it that is active now.
bool press(QWidget* window, int key) {
    for (auto* shortcut : window->findChildren<QShortcut*>()) {
        auto* scope = qobject_cast<QWidget*>(shortcut->parent());
        if (!shortcut->isEnabled() || !scope || !scope->isVisible() || !scope->isEnabled())
            continue;
        for (const auto& sequence : shortcut->keys())
            if (sequence.count() == 1 && sequence[0].key() == key) {
                Q_EMIT shortcut->activated();
                return true;
            }
    }
    return false;
}

// Lets the background work that was queued before now start (identity publishing among it), then stops the
// queue, which waits for whatever runs: the process must not end halfway through writing the identities.
void finishBackgroundWork(std::shared_ptr<platform::ThreadPoolQueue> utility) {
    std::promise<void> reached;
    auto marker = reached.get_future();
    utility->async([&reached] { reached.set_value(); });
    marker.wait_for(std::chrono::seconds(10));
    platform::setUtilityQueue(nullptr);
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
    // A fill without interface never shows a window, so it needs no display.
    if (command.offscreen || std::holds_alternative<host::SilentFill>(command.request)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
               qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "keelfill: there is no display to show the window on (--offscreen draws it off screen)\n");
        return usageError;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("keelfill"));
    QApplication::setQuitOnLastWindowClosed(false);

    // The platform as the extension finds it on this machine.
    platform::setMainQueue(std::make_shared<platform::QtMainQueue>(&app));
    auto utility = std::make_shared<platform::ThreadPoolQueue>(2);
    platform::setUtilityQueue(utility);
    platform::DeviceOwner::setShared(std::make_shared<platform::ConfiguredDeviceOwner>(
        command.deviceOwner.value_or(platform::ConfiguredDeviceOwner::Mode::unavailable)));
    platform::Pasteboard::setGeneral(std::make_shared<platform::QtPasteboard>());
    platform::CredentialIdentityStore::setShared(
        std::make_shared<platform::JsonCredentialIdentityStore>(platform::JsonCredentialIdentityStore::defaultFile()));

    bool timedOut = false;
    bool closed = false;
    int result = noOutcome;
    {
        const auto quit = [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); }); };
        auto context = std::make_shared<HostContext>(quit);
        auto viewHost = std::make_shared<views::WidgetViewHost>();
        CredentialProviderViewController controller(viewHost);
        controller.setExtensionContext(context);
        controller.loadView();
        QWidget* window = viewHost->view();
        window->setWindowTitle(QStringLiteral("Keelfill"));
        const auto fit = [window, host = viewHost.get()] {
            const auto size = host->preferredContentSize();
            if (size.width > 0 && size.height > 0)
                window->resize(qRound(size.width), qRound(size.height));
        };
        viewHost->setOnChange(fit);
        CloseWatcher watcher([&closed, quit] {
            closed = true;
            quit();
        });
        window->installEventFilter(&watcher);

        send(controller, command.request);

        if (!context->outcome() && viewHost->mounted()) {
            fit();
            window->show();
            // Once the window is on screen and has laid itself out: the picture, then the user's action.
            QTimer::singleShot(50, window, [&, window] {
                if (command.screenshot && !window->grab().save(QString::fromStdString(*command.screenshot), "PNG"))
                    std::fprintf(stderr, "keelfill: could not write %s\n", command.screenshot->c_str());
                if (!command.action)
                    return;
                bool done = false;
                switch (command.action->kind) {
                case UserAction::Kind::selectRow:
                    if (auto* row = rowNamed(window, QString::fromStdString(command.action->rowName))) {
                        row->click();
                        done = true;
                    } else {
                        std::fprintf(stderr, "keelfill: no row named \"%s\"\n", command.action->rowName.c_str());
                    }
                    break;
                case UserAction::Kind::pressReturn:
                    done = press(window, Qt::Key_Return);
                    break;
                case UserAction::Kind::pressEscape:
                    done = press(window, Qt::Key_Escape);
                    break;
                }
                if (!done) {
                    result = actionFailed;
                    QCoreApplication::quit();
                }
            });
            if (command.timeoutSeconds)
                QTimer::singleShot(static_cast<int>(*command.timeoutSeconds * 1000), &app, [&] {
                    timedOut = true;
                    QCoreApplication::quit();
                });
            if (!context->outcome())
                QApplication::exec();
        }

        if (const auto& outcome = context->outcome()) {
            std::cout << platform::describe(*outcome, command.reveal).dump() << std::endl;
            result = std::holds_alternative<platform::Error>(*outcome) ? cancelled : credential;
        } else if (result != actionFailed) {
            std::cout << nlohmann::ordered_json{{"outcome", timedOut ? "timedOut"
                                                            : closed ? "closed"
                                                                     : "none"}}
                             .dump()
                      << std::endl;
            result = noOutcome;
        }
        window->removeEventFilter(&watcher);
    }
    finishBackgroundWork(std::move(utility));
    platform::setMainQueue(nullptr);
    return result;
}
