// The keyboard in every screen: Tab reaches each visible control once, in reading order, and nothing else; each
// form opens with the focus in its first field to fill; Return on a focused button presses that button, elsewhere
// it is the window's default action; the list row and the button the keyboard is on look unlike the others.

#include <QAbstractButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>

#include "autofill/provider/AutofillListModel.h"
#include "autofill/provider/NewEntryModel.h"
#include "autofill/provider/PasskeyListModel.h"
#include "autofill/views/AddCredentialButton.h"
#include "autofill/views/BrandHeader.h"
#include "autofill/views/Controls.h"
#include "autofill/views/FormParts.h"
#include "autofill/views/MainAutofillView.h"
#include "autofill/views/NewEntryFormView.h"
#include "autofill/views/NewPasskeyView.h"
#include "autofill/views/PasskeyListView.h"
#include "autofill/views/PickerRowDelegate.h"
#include "autofill/views/RowList.h"
#include "autofill/views/SearchField.h"
#include "autofill/views/SelectSpaceView.h"
#include "autofill/views/WidgetViewHost.h"
#include "tests/views/SystemKeys.h"
#include "tests/views/ViewModelFixture.h"

namespace keelfill::views {
namespace {

// A control as the failure message names it: its text, else its help text, else its class.
std::string named(const QWidget* widget) {
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget); button && !button->text().isEmpty())
        return button->text().toStdString();
    if (!widget->toolTip().isEmpty())
        return widget->toolTip().toStdString();
    return widget->metaObject()->className();
}

std::vector<std::string> named(const std::vector<QWidget*>& widgets) {
    std::vector<std::string> names;
    for (const auto* widget : widgets)
        names.push_back(named(widget));
    return names;
}

class Keyboard : public test::ModelViewTest {
protected:
    // Walks Tab round the window from `start`: the stops are the controls expected, in order, each one visible.
    static void expectTabOrder(QWidget* start, const std::vector<QWidget*>& expected) {
        start->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), start) << named(start);
        const auto stops = test::tabStops();
        EXPECT_EQ(named(stops), named(expected));
        EXPECT_EQ(stops, expected);
        for (const auto* stop : stops)
            EXPECT_TRUE(stop->isVisible()) << named(stop);
    }

    std::shared_ptr<AutofillListModel> pickerModel(std::string host) {
        return std::make_shared<AutofillListModel>(source, context, AutofillRequest{.host = std::move(host)},
                                                   std::nullopt, false);
    }

    // The picker over the model, loaded and shown.
    std::unique_ptr<MainAutofillView> showPicker(const std::shared_ptr<AutofillListModel>& model) {
        auto view = std::make_unique<MainAutofillView>(model);
        model->load();
        show(*view);
        return view;
    }

    // Return on "Add entry" of the shown picker: the workspace chooser opens, its rows are given back.
    static std::vector<QWidget*> openChooser(MainAutofillView& view) {
        view.addButton()->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Return);
        EXPECT_EQ(view.screen(), MainAutofillView::Screen::chooser);
        const auto* chooser = view.findChild<SelectSpaceView*>();
        return chooser && chooser->isVisible() ? chooser->list()->widgets() : std::vector<QWidget*>{};
    }

    // A key as the user presses it: to the control that has the keyboard.
    static void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
    }
    // Return, and the keypad's Enter.
    static constexpr std::pair<Qt::Key, Qt::KeyboardModifier> returnKeys[] = {{Qt::Key_Return, Qt::NoModifier},
                                                                              {Qt::Key_Enter, Qt::KeypadModifier}};

    // One of the two forms that save, shown, its saves going to a closed port (they fail once the queues run).
    enum class Form { entry, passkey };
    struct SavingForm {
        std::unique_ptr<QWidget> view;
        QLineEdit* name = nullptr;     // the field the disabled save button hands the keyboard to
        QLineEdit* password = nullptr; // the new entry's password, "pw1"; none in the passkey form
        QPushButton* save = nullptr;
        std::vector<std::pair<std::string, IdPicker*>> popUps; // by their labels
        std::function<bool()> saving;
        std::function<bool()> warned;
        std::function<bool()> left; // the form was cancelled
    };
    SavingForm showForm(Form which) {
        SavingForm form;
        if (which == Form::entry) {
            auto entry = std::make_shared<NewEntryModel>(
                source, "mail.example.com", source->spaces().front(), [](const std::string&, const SecretString&) {},
                [](const SavedEntry&) {});
            auto left = std::make_shared<bool>(false);
            auto view = std::make_unique<NewEntryFormView>(entry, "Acme", [left] { *left = true; });
            show(*view);
            QTest::keyClicks(view->passwordField(), "pw1");
            form.name = view->nameField();
            form.password = view->passwordField();
            form.save = view->saveButton();
            form.popUps = {{"Vault", view->vaultPicker()}, {"Folder", view->folderPicker()}};
            form.saving = [entry] { return entry->isSaving; };
            form.warned = [entry] { return entry->showingAlert; };
            form.left = [left] { return *left; };
            form.view = std::move(view);
        } else {
            auto view = std::make_unique<NewPasskeyView>(source, passkeyRequest(), context);
            show(*view);
            form.name = view->nameField();
            form.save = view->saveButton();
            form.popUps = {{"Workspace", view->workspacePicker()}, {"Vault", view->vaultPicker()}};
            form.saving = [raw = view.get()] { return raw->model()->isSaving; };
            form.warned = [raw = view.get()] { return raw->model()->showingAlert; };
            form.left = [this] { return context->cancellation() != nullptr; };
            form.view = std::move(view);
        }
        return form;
    }
    static std::string formName(Form which) { return which == Form::entry ? "new entry" : "new passkey"; }
    // The form holds what was typed: the name as it was, the new entry's password "pw1".
    static void expectAsTyped(const SavingForm& form, const QString& name) {
        EXPECT_EQ(form.name->text(), name);
        if (form.password) {
            EXPECT_TRUE(form.password->text() == "pw1") << form.password->text().size() << " characters";
        }
    }

    // Counts the saves that begin, and lets the work each step started run: the saves end (and fail) at once, or,
    // as against a slow server, only from the step `slowFor` on.
    struct Saves {
        Saves(Keyboard& test, std::function<bool()> saving, int slowFor = 0)
            : test_(test), saving_(std::move(saving)), slowFor_(slowFor) {}
        void operator()() {
            if (saving_() && !was_)
                ++count;
            if (++step_ > slowFor_)
                test_.queues.settle();
            test::settle();
            was_ = saving_();
        }
        int count = 0;

    private:
        Keyboard& test_;
        std::function<bool()> saving_;
        int slowFor_;
        int step_ = 0;
        bool was_ = false;
    };
};

TEST_F(Keyboard, ThePickerOpensInTheSearchFieldAndTabGoesOnToTheListAddEntryAndClose) {
    seed();
    const auto model = pickerModel("mail.example.com");
    MainAutofillView view(model);
    model->load();
    show(view);
    QLineEdit* search = view.searchField()->lineEdit();
    EXPECT_EQ(QApplication::focusWidget(), search);
    expectTabOrder(search, {search, view.list(), view.addButton(), view.header()->closeButton()});

    // With a search text, its clear button follows the field.
    QTest::keyClicks(search, "Ma");
    expectTabOrder(search, {search, view.searchField()->clearButton(), view.list(), view.addButton(),
                            view.header()->closeButton()});
    // Space on the clear button uses it; the keyboard stays on the list screen.
    view.searchField()->clearButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view.searchField()->clearButton(), Qt::Key_Space);
    EXPECT_EQ(model->searchText, "");
}

TEST_F(Keyboard, TheChooserOpensOnItsFirstWorkspaceAndTabReachesEachRowAndTheBackButton) {
    seed({.secondWorkspace = true});
    const auto model = pickerModel("mail.example.com");
    MainAutofillView view(model);
    model->load();
    show(view);
    view.addButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view.addButton(), Qt::Key_Space); // "Add entry" from the keyboard
    ASSERT_EQ(view.screen(), MainAutofillView::Screen::chooser);
    const auto rows = view.findChild<SelectSpaceView*>()->findChild<RowList*>()->widgets();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(QApplication::focusWidget(), rows[0]);
    expectTabOrder(rows[0], {rows[0], rows[1], view.findChild<SelectSpaceView*>()->backButton()});

    // Back to the list: the keyboard is in the search field again.
    QTest::keyClick(rows[0], Qt::Key_Escape);
    ASSERT_EQ(view.screen(), MainAutofillView::Screen::list);
    EXPECT_EQ(QApplication::focusWidget(), view.searchField()->lineEdit());
}

TEST_F(Keyboard, TheNewEntryFormOpensInThePasswordAndTabReachesEveryFieldAndButton) {
    seed();
    const auto model = pickerModel("mail.example.com");
    MainAutofillView view(model);
    model->load();
    show(view);
    view.addButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(view.addButton(), Qt::Key_Space); // one workspace: the form at once
    queues.settle();
    ASSERT_EQ(view.screen(), MainAutofillView::Screen::form);
    const auto* form = view.findChild<NewEntryFormView*>();
    ASSERT_NE(form, nullptr);
    // Name and URL are proposed and a vault is chosen: the password is the first field left to fill.
    EXPECT_EQ(QApplication::focusWidget(), form->passwordField());

    // The save button is disabled until a password is typed; then Tab reaches it too.
    expectTabOrder(form->backButton(), {form->backButton(), form->nameField(), form->vaultPicker(), form->urlField(),
                                        form->usernameField(), form->passwordField(), form->visibilityButton(),
                                        form->generateButton(), form->fillToggle(), form->cancelButton()});
    QTest::keyClicks(form->passwordField(), "p");
    Q_EMIT form->vaultPicker()->activated(1); // a vault with folders: the Folder pop-up shows
    expectTabOrder(form->backButton(),
                   {form->backButton(), form->nameField(), form->vaultPicker(), form->folderPicker(), form->urlField(),
                    form->usernameField(), form->passwordField(), form->visibilityButton(), form->generateButton(),
                    form->fillToggle(), form->cancelButton(), form->saveButton()});

    // Space on the eye button shows the password; on Generate, a new one.
    form->visibilityButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form->visibilityButton(), Qt::Key_Space);
    EXPECT_TRUE(model->newEntry->isPasswordVisible);

    // The session block: the back button and Retry.
    model->newEntry->sessionError = "Your session has expired.";
    model->newEntry->changed();
    expectTabOrder(form->backButton(), {form->backButton(), form->retryButton()});
}

TEST_F(Keyboard, TheNewPasskeyFormOpensInTheNameAndTabReachesEveryControl) {
    seed({.secondWorkspace = true});
    NewPasskeyView view(source, passkeyRequest(), context);
    show(view);
    ASSERT_TRUE(view.showsForm());
    EXPECT_EQ(QApplication::focusWidget(), view.nameField()); // everything else is chosen or proposed
    expectTabOrder(view.header()->closeButton(),
                   {view.header()->closeButton(), view.workspacePicker(), view.vaultPicker(), view.nameField(),
                    view.cancelButton(), view.saveButton()});

    // One workspace alone: its disabled pop-up is no stop.
    view.model()->spaces.resize(1);
    view.model()->changed();
    expectTabOrder(view.header()->closeButton(), {view.header()->closeButton(), view.vaultPicker(), view.nameField(),
                                                  view.cancelButton(), view.saveButton()});
}

TEST_F(Keyboard, ThePasskeyPickerOpensInItsListAndTheNoWorkspaceMessageStopsOnlyAtClose) {
    seed({.tokens = false});
    auto passkeys = std::make_shared<PasskeyListModel>(
        source, context, "example.com", Bytes(32, 1), std::string(platform::userVerificationDiscouraged), std::nullopt);
    PasskeyListView list(passkeys);
    show(list);
    auto* rows = list.findChild<PickerListView*>();
    ASSERT_TRUE(rows && rows->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), rows);
    expectTabOrder(rows, {rows, list.header()->closeButton()});

    NewPasskeyView registering(source, passkeyRequest(), context);
    show(registering);
    ASSERT_FALSE(registering.showsForm());
    expectTabOrder(registering.header()->closeButton(), {registering.header()->closeButton()});
}

// Mounted in the controller's view (the window the host shows), each picker still opens with the keyboard where
// it belongs: even before the window is active, the window's focus is there for the first key.
TEST_F(Keyboard, MountedPickersOpenWithTheKeyboardInPlace) {
    seed();
    WidgetViewHost host;
    host.loadView({480, 600});
    const auto model = pickerModel("mail.example.com");
    host.mountAutofillList(model);
    model->load();
    host.view()->show();
    auto* picker = host.view()->findChild<MainAutofillView*>();
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(host.view()->focusWidget(), picker->searchField()->lineEdit());

    auto passkeys = std::make_shared<PasskeyListModel>(
        source, context, "example.com", Bytes(32, 1), std::string(platform::userVerificationDiscouraged), std::nullopt);
    host.mountPasskeyList(passkeys);
    test::settle();
    auto* list = host.view()->findChild<PasskeyListView*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(host.view()->focusWidget(), list->list());
    host.view()->hide();
}

// The same row drawn under the pointer, as the keyboard's current row, and as both: three different looks, none of
// them the plain row's.
TEST_F(Keyboard, TheKeyboardRowAndThePointerRowLookDifferent) {
    PickerRow mail;
    mail.name = QStringLiteral("Mail");
    PickerListView list([&](PickerListModel::Place) { return mail; },
                        [](PickerListModel::Place place) { return std::uint64_t(place.index); });
    list.setSections({{QStringLiteral("All items"), 1}});
    const QModelIndex row = list.model()->index(1, 0);
    const auto drawn = [&](QStyle::State state) {
        QImage picture(420, 60, QImage::Format_ARGB32_Premultiplied);
        picture.fill(list.palette().color(QPalette::Window));
        QPainter painter(&picture);
        QStyleOptionViewItem option;
        option.initFrom(&list);
        option.rect = picture.rect();
        option.widget = &list;
        option.state = QStyle::State_Enabled | state;
        list.rowDelegate()->paint(&painter, option, row);
        return picture;
    };
    const QImage plain = drawn({});
    const QImage pointer = drawn(QStyle::State_MouseOver);
    const QImage keyboard = drawn(QStyle::State_HasFocus);
    const QImage both = drawn(QStyle::State_MouseOver | QStyle::State_HasFocus);
    EXPECT_NE(pointer, plain);
    EXPECT_NE(keyboard, plain);
    EXPECT_NE(keyboard, pointer);
    EXPECT_NE(both, pointer);
    EXPECT_NE(both, keyboard);
}

// Return and Enter press the button the keyboard is on, not the window's default button: in the new-entry form,
// Cancel and the back button close the form without saving, the eye shows the password. In a field and on the
// toggle, Return stays the default action.
TEST_F(Keyboard, ReturnPressesTheFocusedButtonOfTheNewEntryForm) {
    seed();
    enum class Then { closes, showsThePassword, saves };
    const struct {
        const char* control;
        std::function<QWidget*(NewEntryFormView&)> of;
        Then then;
    } cases[] = {
        {"Cancel", [](NewEntryFormView& form) { return form.cancelButton(); }, Then::closes},
        {"back", [](NewEntryFormView& form) { return form.backButton(); }, Then::closes},
        {"eye", [](NewEntryFormView& form) { return form.visibilityButton(); }, Then::showsThePassword},
        {"Save & fill", [](NewEntryFormView& form) { return form.saveButton(); }, Then::saves},
        {"Name", [](NewEntryFormView& form) { return form.nameField(); }, Then::saves},
        {"toggle", [](NewEntryFormView& form) { return form.fillToggle(); }, Then::saves},
    };
    for (const auto& c : cases)
        for (const auto& [key, modifiers] : returnKeys) {
            SCOPED_TRACE(std::string(c.control) + (key == Qt::Key_Enter ? " Enter" : " Return"));
            auto model = std::make_shared<NewEntryModel>(
                source, "mail.example.com", source->spaces().front(), [](const std::string&, const SecretString&) {},
                [](const SavedEntry&) {});
            int closed = 0;
            NewEntryFormView form(model, "Acme", [&] { ++closed; });
            show(form);
            QTest::keyClicks(form.passwordField(), "p"); // the save button is enabled
            c.of(form)->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), c.of(form));
            press(key, modifiers);
            EXPECT_EQ(closed, c.then == Then::closes ? 1 : 0);
            EXPECT_EQ(model->isPasswordVisible, c.then == Then::showsThePassword);
            EXPECT_EQ(model->isSaving || model->showingAlert, c.then == Then::saves);
            queues.settle();
        }
}

// The same in the new-passkey form: Cancel and the header's close button cancel the request, nothing is created.
TEST_F(Keyboard, ReturnPressesTheFocusedButtonOfTheNewPasskeyForm) {
    seed();
    const struct {
        const char* control;
        std::function<QWidget*(NewPasskeyView&)> of;
        bool cancels;
    } cases[] = {
        {"Cancel", [](NewPasskeyView& view) { return view.cancelButton(); }, true},
        {"close", [](NewPasskeyView& view) { return view.header()->closeButton(); }, true},
        {"Save passkey", [](NewPasskeyView& view) { return view.saveButton(); }, false},
        {"Name", [](NewPasskeyView& view) { return view.nameField(); }, false},
    };
    for (const auto& c : cases)
        for (const auto& [key, modifiers] : returnKeys) {
            SCOPED_TRACE(std::string(c.control) + (key == Qt::Key_Enter ? " Enter" : " Return"));
            const auto recording = std::make_shared<platform::RecordingCredentialContext>();
            NewPasskeyView view(source, passkeyRequest(), recording);
            show(view);
            c.of(view)->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), c.of(view));
            press(key, modifiers);
            const auto& model = *view.model();
            EXPECT_EQ(model.isSaving || model.showingAlert, !c.cancels);
            ASSERT_EQ(recording->cancellation() != nullptr, c.cancels);
            if (c.cancels) {
                EXPECT_EQ(recording->cancellation()->code, 1);
            }
            queues.settle();
        }
}

// In the picker, Return on "Add entry" opens the chooser; there Down moves the ring to the next workspace and Return
// (Enter too) picks it. Back in the list, Return on the close button cancels the request.
TEST_F(Keyboard, ReturnPressesThePickersButtonsAndPicksTheChoosersRingedRow) {
    seed({.secondWorkspace = true});
    const auto model = pickerModel("mail.example.com");
    const auto view = showPicker(model);
    const auto rows = openChooser(*view);
    ASSERT_EQ(rows.size(), 2u);
    press(Qt::Key_Down);
    ASSERT_EQ(QApplication::focusWidget(), rows[1]);
    press(Qt::Key_Enter, Qt::KeypadModifier);
    queues.settle();
    ASSERT_EQ(view->screen(), MainAutofillView::Screen::form);
    ASSERT_TRUE(model->creatingIn);
    EXPECT_EQ(model->creatingIn->space.name, "Home");

    press(Qt::Key_Escape);
    ASSERT_EQ(view->screen(), MainAutofillView::Screen::list);
    EXPECT_EQ(context->cancellation(), nullptr);
    view->header()->closeButton()->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Return);
    ASSERT_NE(context->cancellation(), nullptr);
    EXPECT_EQ(context->cancellation()->code, 1);
}

// Clearing the search from the keyboard (Space or Return on the clear button) leaves the keyboard in the emptied
// search field, as clicking the button does: the next letters are a new search, not the list's type-ahead.
TEST_F(Keyboard, ClearingTheSearchLeavesTheKeyboardInTheSearchField) {
    seed();
    for (const auto how : {Qt::Key_Space, Qt::Key_Return, Qt::Key_unknown /* a click */}) {
        SCOPED_TRACE(how);
        const auto model = pickerModel("mail.example.com");
        const auto view = showPicker(model);
        QLineEdit* search = view->searchField()->lineEdit();
        QAbstractButton* clear = view->searchField()->clearButton();
        QTest::keyClicks(search, "Ma");
        if (how == Qt::Key_unknown) {
            QTest::mouseClick(clear, Qt::LeftButton);
        } else {
            press(Qt::Key_Tab);
            ASSERT_EQ(QApplication::focusWidget(), clear);
            press(how);
        }
        EXPECT_EQ(model->searchText, "");
        EXPECT_EQ(QApplication::focusWidget(), search);
        QTest::keyClicks(QApplication::focusWidget(), "Sh");
        EXPECT_EQ(search->text(), "Sh");
        EXPECT_EQ(model->searchText, "Sh");
    }
}

// The keyboard on a form's push button shows the ring of the plain buttons (2 pixels of the accent colour just
// inside its edge), the default button's included: its frame alone looked the same with the keyboard on it or not.
TEST_F(Keyboard, TheFormsPushButtonsShowTheFocusRingTheDefaultOneIncluded) {
    seed();
    NewPasskeyView view(source, passkeyRequest(), context);
    show(view);
    QPushButton* const buttons[] = {view.cancelButton(), view.saveButton()};
    const auto drawn = [&](QPushButton* button) { return view.grab(test::rectIn(button, &view)).toImage(); };
    // Along the top edge, away from the corners: the ring's two rows of pixels.
    const auto ringed = [&](const QImage& picture) {
        return test::pixelsUnlike(picture, QRect(picture.width() / 4, 0, picture.width() / 2, 2),
                                  focusColor(view.palette())) == 0;
    };
    view.nameField()->setFocus(Qt::TabFocusReason);
    for (QPushButton* button : buttons) {
        SCOPED_TRACE(button->text().toStdString());
        const QImage plain = drawn(button);
        press(Qt::Key_Tab); // Cancel, then the save button
        ASSERT_EQ(QApplication::focusWidget(), button);
        const QImage focused = drawn(button);
        EXPECT_NE(focused, plain);
        EXPECT_FALSE(ringed(plain));
        EXPECT_TRUE(ringed(focused));
    }
    ASSERT_TRUE(view.saveButton()->isDefault());
}

// A key held down acts once, wherever its repeats land. On X11 a held key comes as repeats marked as such and as
// repeats that are not (a release and a press of one time that reached the program apart).
// Against a save that fails, a held Return or Enter saves once, from a field or from the save button, and leaves the
// warning open: the repeats neither press its OK nor save again behind it. Once the key is released, single presses
// work as ever: one dismisses the warning, the next saves again.
TEST_F(Keyboard, AHeldReturnSavesOnceAgainstAFailingSave) {
    seed();
    for (const Form which : {Form::entry, Form::passkey})
        for (const bool onSave : {false, true})
            for (const auto& [key, modifiers] : returnKeys) {
                SCOPED_TRACE(formName(which) + (onSave ? ", on the save button" : ", in the name field") +
                             (key == Qt::Key_Enter ? ", Enter" : ", Return"));
                const auto form = showForm(which);
                (onSave ? static_cast<QWidget*>(form.save) : form.name)->setFocus(Qt::TabFocusReason);
                Saves saves(*this, form.saving);
                test::holdKey(key, std::ref(saves), modifiers);
                EXPECT_EQ(saves.count, 1);
                EXPECT_TRUE(form.warned()) << "the repeats pressed the warning's OK";

                // Released: the next press dismisses the warning, the one after it saves again.
                test::tapKey(key, modifiers);
                saves();
                EXPECT_FALSE(form.warned());
                test::tapKey(key, modifiers);
                saves();
                EXPECT_EQ(saves.count, 2);
                EXPECT_TRUE(form.warned());
                test::tapKey(key, modifiers);
                saves();
                form.view->hide();
            }
}

// A press decides for its repeats. Space held on a control acts once, and none of its repeats types into the field
// that the press gave the keyboard to, in this window or another: on a chooser row (the form opens with the keyboard
// in the password) and on a form's save button while a slow server refuses the save (the disabled button hands the
// keyboard to the name). One save goes out per real press. A Space held in a field types its repeats, as ever.
TEST_F(Keyboard, AHeldSpaceActsOnceAndTypesNothingWhereTheKeyboardLands) {
    seed({.secondWorkspace = true});
    {
        SCOPED_TRACE("a chooser row");
        const auto model = pickerModel("mail.example.com");
        const auto view = showPicker(model);
        const auto rows = openChooser(*view);
        ASSERT_EQ(rows.size(), 2u);
        test::holdKey(Qt::Key_Space, [&] {
            queues.settle();
            test::settle();
        });
        ASSERT_EQ(view->screen(), MainAutofillView::Screen::form);
        ASSERT_TRUE(model->creatingIn);
        EXPECT_EQ(model->creatingIn->space.name, "Acme");
        const auto* form = view->findChild<NewEntryFormView*>();
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(QApplication::focusWidget(), form->passwordField());
        for (const auto* field : form->findChildren<QLineEdit*>())
            EXPECT_FALSE(field->text().endsWith(u' ')) << field->text().size() << " characters";
        EXPECT_EQ(form->passwordField()->text(), "");
        view->hide();
    }
    for (const Form which : {Form::entry, Form::passkey}) {
        SCOPED_TRACE(formName(which) + ", the save button");
        const auto form = showForm(which);
        const QString name = form.name->text();
        form.save->setFocus(Qt::TabFocusReason);
        Saves saves(*this, form.saving, 10); // the save runs through several repeats before it fails
        test::holdKey(Qt::Key_Space, std::ref(saves));
        EXPECT_EQ(saves.count, 1);
        EXPECT_TRUE(form.warned());
        expectAsTyped(form, name);
        // After the release: Escape dismisses the warning, Return saves again what was typed.
        test::tapKey(Qt::Key_Escape);
        saves();
        ASSERT_FALSE(form.warned());
        test::tapKey(Qt::Key_Return);
        saves();
        EXPECT_EQ(saves.count, 2);
        EXPECT_EQ(form.name->text(), name);
        form.view->hide();
    }
    {
        SCOPED_TRACE("the password field");
        const auto form = showForm(Form::entry);
        form.password->clear();
        form.password->setFocus(Qt::TabFocusReason);
        test::holdKey(Qt::Key_Space, [] { test::settle(); });
        // The press and each of the nine repeats, marked or not.
        EXPECT_EQ(form.password->text(), QString(10, u' '));
        form.view->hide();
    }
}

// A key pressed in an open pop-up list is the list's alone. Return, Enter and Space choose the highlighted row and
// close the list; Escape closes it and keeps the row chosen before. Nothing else in the window acts on that press or
// on its repeats, however long it is held: no save begins, the form stays, with what was typed. The next Return, the
// list closed, saves once into the row chosen.
TEST_F(Keyboard, AKeyPressedInAnOpenPopUpListIsTheListsAlone) {
    seed({.secondWorkspace = true});
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool held;
    } presses[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, false},    {"Return held", Qt::Key_Return, Qt::NoModifier, true},
        {"Enter", Qt::Key_Enter, Qt::KeypadModifier, false},  {"Space", Qt::Key_Space, Qt::NoModifier, false},
        {"Space held", Qt::Key_Space, Qt::NoModifier, true},  {"Escape", Qt::Key_Escape, Qt::NoModifier, false},
        {"Escape held", Qt::Key_Escape, Qt::NoModifier, true}};
    for (const Form which : {Form::entry, Form::passkey})
        for (const std::size_t p : {0u, 1u}) // each form's two pop-ups
            for (const auto& press : presses) {
                const auto form = showForm(which);
                ASSERT_EQ(form.popUps.size(), 2u);
                const auto& [label, popUp] = form.popUps[p];
                SCOPED_TRACE(formName(which) + ", " + label + ", " + press.name);
                if (which == Form::entry && label == "Folder") { // the team vault has folders
                    static_cast<NewEntryFormView*>(form.view.get())->model()->setSelectedVaultId("V2");
                    queues.settle();
                }
                const QString name = form.name->text();
                ASSERT_TRUE(popUp->isVisible());
                popUp->setFocus(Qt::TabFocusReason);
                Saves saves(*this, form.saving);
                test::tapKey(Qt::Key_Space);
                saves();
                ASSERT_TRUE(popUp->view()->isVisible()) << "Space did not open the list";
                const std::string before = popUp->selectedId();
                const int highlighted = popUp->currentIndex() + 1 < popUp->count() ? popUp->currentIndex() + 1 : 0;
                test::tapKey(highlighted == 0 ? Qt::Key_Up : Qt::Key_Down);
                saves();
                if (press.held)
                    test::holdKey(
                        press.key, [&] { saves(); }, press.modifiers);
                else
                    test::tapKey(press.key, press.modifiers);
                saves();
                EXPECT_FALSE(popUp->view()->isVisible());
                const std::string chosen = popUp->selectedId();
                if (press.key == Qt::Key_Escape)
                    EXPECT_EQ(chosen, before);
                else
                    EXPECT_EQ(popUp->currentIndex(), highlighted);
                EXPECT_EQ(saves.count, 0) << "the window saved";
                EXPECT_FALSE(form.left()) << "the window left the form";
                EXPECT_FALSE(form.warned());
                expectAsTyped(form, name);
                // The list closed: Return is the form's again, and saves once into the row chosen.
                test::tapKey(Qt::Key_Return);
                saves();
                EXPECT_EQ(saves.count, 1);
                EXPECT_EQ(popUp->selectedId(), chosen);
                form.view->hide();
            }
}

// A press is a repeat only when it shows it. A Return whose release never reached the program (the warning that the
// press brought up blocked the form before the release came, or it never came at all) costs no later press: the next
// Return dismisses the warning and the one after it saves again.
TEST_F(Keyboard, AReleaseThatNeverArrivedCostsNoLaterPress) {
    seed();
    for (const Form which : {Form::entry, Form::passkey})
        for (const bool swallowed : {true, false}) {
            SCOPED_TRACE(formName(which) + (swallowed ? ", the release sent to the blocked form" : ", no release"));
            const auto form = showForm(which);
            form.name->setFocus(Qt::TabFocusReason);
            Saves saves(*this, form.saving);
            test::systemKey(QEvent::KeyPress, Qt::Key_Return, test::keyTime(1'000), false);
            saves();
            ASSERT_TRUE(form.warned());
            if (swallowed)
                test::systemKey(QEvent::KeyRelease, Qt::Key_Return, test::keyTime(120), false, Qt::NoModifier,
                                form.view.get());
            test::tapKey(Qt::Key_Return);
            saves();
            EXPECT_FALSE(form.warned()) << "the warning stayed";
            test::tapKey(Qt::Key_Return);
            saves();
            EXPECT_EQ(saves.count, 2);
            test::tapKey(Qt::Key_Return);
            saves();
            form.view->hide();
        }
}

// A press Qt marks as a repeat is one only when it follows its key's last press or repeat at the repeat pace while
// the program kept the keyboard. Qt's X11 layer marks a key's next press as a repeat when the key's last release
// went to another program after a repeat: such a press, seconds later or once the program has the keyboard back,
// is a new one. It types in a field and presses a button, as any new press does.
TEST_F(Keyboard, AMarkedPressThatFollowsNoHeldKeyIsANewPress) {
    seed();
    enum class Then { typesABlank, leaves };
    const struct {
        const char* name;
        Qt::Key key;
        std::function<QWidget*(NewEntryFormView&)> heldOn;
        std::function<QWidget*(NewEntryFormView&)> pressedOn;
        Then then;
    } cases[] = {
        {"Space held in the username, pressed in the password", Qt::Key_Space,
         [](NewEntryFormView& form) { return form.usernameField(); },
         [](NewEntryFormView& form) { return form.passwordField(); }, Then::typesABlank},
        {"Space held on the eye, pressed in the password", Qt::Key_Space,
         [](NewEntryFormView& form) { return form.visibilityButton(); },
         [](NewEntryFormView& form) { return form.passwordField(); }, Then::typesABlank},
        {"Return held on the eye, pressed on Cancel", Qt::Key_Return,
         [](NewEntryFormView& form) { return form.visibilityButton(); },
         [](NewEntryFormView& form) { return form.cancelButton(); }, Then::leaves},
    };
    for (const auto& c : cases)
        for (const bool lostTheKeyboard : {false, true}) {
            SCOPED_TRACE(std::string(c.name) +
                         (lostTheKeyboard ? ", after another program had the keyboard" : ", 1.6 s later"));
            const auto form = showForm(Form::entry);
            auto& view = static_cast<NewEntryFormView&>(*form.view);
            c.heldOn(view)->setFocus(Qt::TabFocusReason);
            // The key held: the press and two repeats, marked; its last release goes to another program.
            ulong time = test::keyTime(1'000);
            test::systemKey(QEvent::KeyPress, c.key, time, false);
            for (const ulong step : {660, 40}) {
                time = test::keyTime(step);
                test::systemKey(QEvent::KeyRelease, c.key, time, true);
                test::systemKey(QEvent::KeyPress, c.key, time, true);
            }
            test::settle();
            if (lostTheKeyboard) {
                QWindowSystemInterface::handleWindowActivated(nullptr);
                QWindowSystemInterface::flushWindowSystemEvents();
                test::settle();
                ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationInactive);
            }
            // Back in the form, the keyboard where the user clicks: the next press comes marked, soon after the
            // last repeat when the program lost the keyboard in between, else long after it.
            form.password->setText("pw");
            c.pressedOn(view)->setFocus(Qt::MouseFocusReason);
            test::systemKey(QEvent::KeyPress, c.key, test::keyTime(lostTheKeyboard ? 60 : 1'600), true);
            test::systemKey(QEvent::KeyRelease, c.key, test::keyTime(90), false);
            test::settle();
            ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
            switch (c.then) {
            case Then::typesABlank:
                EXPECT_TRUE(form.password->text() == "pw ") << form.password->text().size() << " characters";
                break;
            case Then::leaves:
                EXPECT_TRUE(form.left());
                break;
            }
            form.view->hide();
        }
}

// On "Add entry", a held Return, Enter or Space opens the chooser and picks none of its workspaces; a held Escape in
// the new-entry form goes back to the list and does not cancel the request. After the release, a single Return picks
// the chooser's first workspace, and a single Escape leaves the form.
TEST_F(Keyboard, AHeldKeyOnAddEntryOpensTheChooserAndPicksNothing) {
    seed({.secondWorkspace = true});
    const std::pair<Qt::Key, Qt::KeyboardModifier> keys[] = {
        {Qt::Key_Return, Qt::NoModifier}, {Qt::Key_Enter, Qt::KeypadModifier}, {Qt::Key_Space, Qt::NoModifier}};
    const auto between = [&] {
        queues.settle();
        test::settle();
    };
    for (const auto& [key, modifiers] : keys) {
        SCOPED_TRACE(key);
        const auto model = pickerModel("mail.example.com");
        const auto view = showPicker(model);
        view->addButton()->setFocus(Qt::TabFocusReason);
        test::holdKey(key, between, modifiers);
        EXPECT_EQ(view->screen(), MainAutofillView::Screen::chooser);
        EXPECT_FALSE(model->creatingIn);

        test::tapKey(Qt::Key_Return);
        between();
        ASSERT_EQ(view->screen(), MainAutofillView::Screen::form);
        ASSERT_TRUE(model->creatingIn);
        EXPECT_EQ(model->creatingIn->space.name, "Acme");

        test::holdKey(Qt::Key_Escape, between);
        EXPECT_EQ(view->screen(), MainAutofillView::Screen::list);
        EXPECT_EQ(context->cancellation(), nullptr);
        view->hide();
    }
}

// The chooser's arrows stay on its rows, as a list's do: Down past the last workspace stays there, so that Return
// saves into the workspace the ring is on; Up past the first stays on the first; End and Home go to either end. Tab
// still reaches the back button.
TEST_F(Keyboard, TheChoosersArrowsStayOnItsRows) {
    seed({.secondWorkspace = true});
    const auto model = pickerModel("mail.example.com");
    const auto view = showPicker(model);
    const auto rows = openChooser(*view);
    ASSERT_EQ(rows.size(), 2u);
    auto* chooser = view->findChild<SelectSpaceView*>();
    const struct {
        std::vector<Qt::Key> keys;
        std::size_t row;
    } cases[] = {
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Down}, 1},
        {{Qt::Key_Down, Qt::Key_Down, Qt::Key_Up, Qt::Key_Up, Qt::Key_Up}, 0},
        {{Qt::Key_End}, 1},
        {{Qt::Key_End, Qt::Key_Home}, 0},
        {{Qt::Key_Down, Qt::Key_Right, Qt::Key_Right, Qt::Key_Left}, 1},
    };
    for (const auto& c : cases) {
        rows[0]->setFocus(Qt::TabFocusReason);
        for (const Qt::Key key : c.keys)
            press(key);
        EXPECT_EQ(QApplication::focusWidget(), rows[c.row]) << c.keys.size() << " keys";
    }
    rows[1]->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), chooser->backButton());

    // Down, Down, Down, then Return: the last workspace.
    rows[0]->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < 3; ++i)
        press(Qt::Key_Down);
    press(Qt::Key_Return);
    queues.settle();
    ASSERT_EQ(view->screen(), MainAutofillView::Screen::form);
    ASSERT_TRUE(model->creatingIn);
    EXPECT_EQ(model->creatingIn->space.name, "Home");
}

// The button that Return presses is the one that looks like it, however the keyboard got there. A mouse press on
// Cancel released off it (no click) gives Cancel the keyboard: Cancel then shows the ring and "Save passkey" loses
// the default button's look, which it shows again once the keyboard is back in a field.
TEST_F(Keyboard, TheButtonReturnPressesLooksLikeItAfterAMousePressReleasedOffIt) {
    seed();
    NewPasskeyView view(source, passkeyRequest(), context);
    show(view);
    QPushButton* cancel = view.cancelButton();
    QPushButton* save = view.saveButton();
    const auto drawn = [&](QPushButton* button) { return view.grab(test::rectIn(button, &view)).toImage(); };
    const auto ringed = [&](const QImage& picture) {
        return test::pixelsUnlike(picture, QRect(picture.width() / 4, 0, picture.width() / 2, 2),
                                  focusColor(view.palette())) == 0;
    };
    view.nameField()->setFocus(Qt::TabFocusReason);
    const QImage saveAsDefault = drawn(save);
    save->setDefault(false);
    const QImage saveAsPlain = drawn(save);
    save->setDefault(true);
    ASSERT_NE(saveAsDefault, saveAsPlain);
    EXPECT_FALSE(ringed(drawn(cancel)));

    QTest::mousePress(cancel, Qt::LeftButton, {}, cancel->rect().center());
    QTest::mouseMove(cancel, QPoint(-40, -40));
    QTest::mouseRelease(cancel, Qt::LeftButton, {}, QPoint(-40, -40));
    ASSERT_EQ(QApplication::focusWidget(), cancel);
    EXPECT_EQ(context->cancellation(), nullptr); // no click
    EXPECT_TRUE(ringed(drawn(cancel)));
    EXPECT_EQ(drawn(save), saveAsPlain);
    EXPECT_FALSE(static_cast<PushButton*>(save)->showsAsDefault());

    view.nameField()->setFocus(Qt::MouseFocusReason);
    EXPECT_FALSE(ringed(drawn(cancel)));
    EXPECT_EQ(drawn(save), saveAsDefault);

    // On the keyboard's way as well: Tab to Cancel, then to the save button itself, which shows both.
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), cancel);
    EXPECT_EQ(drawn(save), saveAsPlain);
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), save);
    EXPECT_TRUE(ringed(drawn(save)));
    EXPECT_TRUE(static_cast<PushButton*>(save)->showsAsDefault());

    // And Return does what the looks say: with the keyboard on Cancel after the mouse press, it cancels.
    QTest::mousePress(cancel, Qt::LeftButton, {}, cancel->rect().center());
    QTest::mouseRelease(cancel, Qt::LeftButton, {}, QPoint(-40, -40));
    press(Qt::Key_Return);
    ASSERT_NE(context->cancellation(), nullptr);
    EXPECT_EQ(view.model()->isSaving || view.model()->showingAlert, false);
}

} // namespace
} // namespace keelfill::views
