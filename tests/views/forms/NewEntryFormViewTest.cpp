// The new-entry form over its model: start on show, the bound fields and pickers, the folder row, the save
// button's enabled state, the session block with Retry, the generator, the alert, and Escape and Return.

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "autofill/provider/NewEntryModel.h"
#include "autofill/views/Controls.h"
#include "autofill/views/FormParts.h"
#include "autofill/views/NewEntryFormView.h"
#include "autofill/views/ProgressIndicator.h"
#include "autofill/views/SystemSymbol.h"
#include "autofill/views/TextLine.h"
#include "autofill/views/WrappedText.h"
#include "tests/views/ViewModelFixture.h"

namespace keelfill::views {
namespace {

// These tests drive a NewEntryFormView over a real NewEntryModel built from the seeded projection,
// and the fixture's manual queues decide when the model's queued work (the session check, a save)
// runs. Each test seeds a projection, makes a model for a host, builds the view with a cancel
// callback and shows it; show() settles the queues, so the work the model starts on show has
// finished before the checks. The model's fill and saved callbacks write into filledUser and
// savedName, and the cancel callbacks count into cancels, so a test can check that none of them
// fired. The view is mostly driven through the model's fields and its changed signal, or through
// simulated keys and clicks.
class EntryForm : public test::ModelViewTest {
protected:
    // Needs seed() or seedProjection() first, since source is only made there. The model takes the
    // first space the source lists; with the default projection that is the only one, the Acme
    // business space.
    std::shared_ptr<NewEntryModel> makeModel(std::string host = "mail.example.com") {
        auto spaces = source->spaces();
        EXPECT_FALSE(spaces.empty());
        // The fill callback keeps only the user name, and the saved callback only the saved
        // entry's name, so a test can see whether either ran.
        return std::make_shared<NewEntryModel>(
            source, std::move(host), spaces.front(),
            [this](const std::string& user, const SecretString&) { filledUser = user; },
            [this](const SavedEntry& saved) { savedName = saved.name; });
    }

    // Counts calls of the cancel callbacks that tests pass to the view; tests that pass an empty
    // callback leave it at zero.
    int cancels = 0;
    std::string filledUser;
    std::string savedName;
};

TEST_F(EntryForm, ShowingTheFormStartsTheModelOnceAndShowsItsProposals) {
    seed();
    const auto model = makeModel();
    NewEntryFormView view(model, "Acme", [&] { ++cancels; });
    // The name comes from the model's start, which runs on show, so the field is still empty here.
    EXPECT_TRUE(view.nameField()->text().isEmpty()); // nothing before it is shown
    show(view);
    EXPECT_EQ(view.nameField()->text().toStdString(), model->name);
    EXPECT_FALSE(model->name.empty());
    EXPECT_EQ(view.urlField()->text(), "mail.example.com");
    EXPECT_EQ(test::pickerRows(view.vaultPicker()), (std::vector<std::string>{"User vault", "Team"}));
    // V1 is the private vault of the projection, listed first as "User vault".
    EXPECT_EQ(view.vaultPicker()->selectedId(), "V1"); // the private vault
    // V1 has no folders in the projection, so the folder row stays hidden.
    EXPECT_TRUE(view.folderField()->isHidden());
    EXPECT_TRUE(view.fillToggle()->isChecked());

    // Shown again: start() changes nothing.
    model->name = "Edited";
    // Hiding and showing again runs the show handling a second time; the edited name survives, so
    // start ran only once.
    view.hide();
    view.show();
    EXPECT_EQ(model->name, "Edited");
}

TEST_F(EntryForm, TheFolderRowFollowsTheSelectedVault) {
    seed();
    const auto model = makeModel();
    NewEntryFormView view(model, "Acme", [] {});
    show(view);
    // Emitting activated stands in for a user's choice; index 1 is "Team", whose id is V2.
    Q_EMIT view.vaultPicker()->activated(1); // the user picks "Team"
    EXPECT_EQ(model->selectedVaultId(), "V2");
    EXPECT_FALSE(view.folderField()->isHidden());
    // "None" comes first, with the empty id; F2 has an empty path, and its row reads its name,
    // "Shops".
    EXPECT_EQ(test::pickerRows(view.folderPicker()), (std::vector<std::string>{"None", "Finance/Banks", "Shops"}));
    EXPECT_EQ(view.folderPicker()->selectedId(), "");
    Q_EMIT view.folderPicker()->activated(1);
    EXPECT_EQ(model->selectedFolderId, "F1");
    Q_EMIT view.folderPicker()->activated(0);
    EXPECT_EQ(model->selectedFolderId, "");
    Q_EMIT view.vaultPicker()->activated(0);
    EXPECT_TRUE(view.folderField()->isHidden());
}

TEST_F(EntryForm, SaveIsEnabledOnlyWithNameAndPasswordOnceTheSessionCheckPassed) {
    seed();
    const auto model = makeModel();
    NewEntryFormView view(model, "Acme", [] {});
    // showActive is called directly, not show(), so the queues are not settled and the session
    // check is still pending.
    view.resize(480, 600);
    ASSERT_TRUE(test::showActive(view));
    model->password = SecretString("x");
    // changed() is what makes the view reread the model after a direct field write.
    model->changed();
    EXPECT_FALSE(view.saveButton()->isEnabled()); // the session check has not run yet
    // Settling runs the session check; with tokens in the projection it passes.
    queues.settle();
    EXPECT_TRUE(view.saveButton()->isEnabled());

    view.passwordField()->setFocus();
    view.passwordField()->selectAll();
    QTest::keyClick(view.passwordField(), Qt::Key_Backspace);
    EXPECT_TRUE(model->password.empty());
    EXPECT_FALSE(view.saveButton()->isEnabled());
    // One space is enough to count as filled, for the password here and for the name below.
    QTest::keyClicks(view.passwordField(), " "); // a blank counts as filled
    EXPECT_TRUE(model->password == " ");
    EXPECT_TRUE(view.saveButton()->isEnabled());

    view.nameField()->setFocus();
    view.nameField()->selectAll();
    QTest::keyClick(view.nameField(), Qt::Key_Backspace);
    EXPECT_FALSE(view.saveButton()->isEnabled());
    QTest::keyClicks(view.nameField(), " ");
    EXPECT_EQ(model->name, " ");
    EXPECT_TRUE(view.saveButton()->isEnabled());

    // While saving, Save is off and the progress shows, but Cancel and the fields stay usable.
    model->isSaving = true;
    model->changed();
    EXPECT_FALSE(view.saveButton()->isEnabled());
    EXPECT_FALSE(view.saveProgress()->isHidden());
    EXPECT_TRUE(view.cancelButton()->isEnabled());
    EXPECT_TRUE(view.nameField()->isEnabled());
}

TEST_F(EntryForm, TypedTextAndFocusSurviveModelChanges) {
    seed();
    const auto model = makeModel();
    NewEntryFormView view(model, "Acme", [] {});
    show(view);
    view.usernameField()->setFocus();
    QTest::keyClicks(view.usernameField(), "alice");
    // The cursor is moved off the end so that a rebuild of the field on changed() would show up as
    // a moved cursor.
    view.usernameField()->setCursorPosition(2);
    EXPECT_EQ(model->username, "alice");
    model->isSaving = true;
    model->changed();
    model->isSaving = false;
    model->changed();
    EXPECT_TRUE(view.usernameField()->hasFocus());
    EXPECT_EQ(view.usernameField()->text(), "alice");
    EXPECT_EQ(view.usernameField()->cursorPosition(), 2);
}

TEST_F(EntryForm, AFailedSessionCheckShowsTheBlockWithRetryAndNoFooter) {
    // Without tokens the sessions cannot save, so the session check fails and sets sessionError.
    seed({.tokens = false});
    const auto model = makeModel();
    NewEntryFormView view(model, "Acme", [&] { ++cancels; });
    show(view);
    ASSERT_TRUE(model->sessionError);
    EXPECT_TRUE(view.showsSessionBlock());
    EXPECT_EQ(view.sessionText()->text().toStdString(), *model->sessionError);
    EXPECT_FALSE(view.saveButton()->isVisible());

    int changes = 0;
    const auto counting = model->changed.connect([&] { ++changes; });
    // Retry starts another check; settling lets it run and report through changed.
    QTest::mouseClick(view.retryButton(), Qt::LeftButton);
    queues.settle();
    EXPECT_GT(changes, 0); // a new check ran
    EXPECT_TRUE(view.showsSessionBlock());

    // Return saves nothing here; Escape still closes the form.
    QTest::keyClick(&view, Qt::Key_Return);
    // With the session block shown there is no enabled Save for Return to press.
    EXPECT_FALSE(model->isSaving);
    QTest::keyClick(&view, Qt::Key_Escape);
    // A single Escape gives exactly one cancel.
    EXPECT_EQ(cancels, 1);
}

TEST_F(EntryForm, GeneratingShowsTheNewPasswordInPlainTextAndTheEyeHidesItAgain) {
    seed();
    const auto model = makeModel();
    NewEntryFormView view(model, "Acme", [] {});
    show(view);
    EXPECT_EQ(view.passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(view.visibilitySymbol()->symbol(), Symbol::eye);
    EXPECT_EQ(view.visibilityButton()->toolTip(), "Show");

    QTest::mouseClick(view.generateButton(), Qt::LeftButton);
    const std::string first(model->password.view());
    // Each generated password is 12 characters long and is shown in clear at once.
    EXPECT_EQ(first.size(), 12u);
    EXPECT_TRUE(model->isPasswordVisible);
    EXPECT_EQ(view.passwordField()->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(view.passwordField()->text().toStdString(), first);
    EXPECT_EQ(view.visibilitySymbol()->symbol(), Symbol::eyeSlash);
    EXPECT_EQ(view.visibilityButton()->toolTip(), "Hide");

    QTest::mouseClick(view.generateButton(), Qt::LeftButton);
    // A second press makes a new password.
    EXPECT_NE(std::string(model->password.view()), first);

    const std::string second(model->password.view());
    // The eye button hides the password again but leaves its text as it is.
    QTest::mouseClick(view.visibilityButton(), Qt::LeftButton);
    EXPECT_FALSE(model->isPasswordVisible);
    EXPECT_EQ(view.passwordField()->echoMode(), QLineEdit::Password);
    EXPECT_EQ(view.passwordField()->text().toStdString(), second);
}

TEST_F(EntryForm, TheToggleAndTheAlertAreBoundBothWays) {
    seed();
    const auto model = makeModel();
    // An empty workspace name is passed here; the toggle and alert behave the same.
    NewEntryFormView view(model, "", [] {});
    show(view);
    // The click lands 8 pixels from the toggle's left edge, at half its height, and turns
    // fill-immediately off.
    QTest::mouseClick(view.fillToggle(), Qt::LeftButton, {}, QPoint(8, view.fillToggle()->height() / 2));
    EXPECT_FALSE(model->fillImmediately);

    model->alertTitle = "Save failed";
    model->alertMessage = "The workspace did not answer.";
    model->showingAlert = true;
    model->changed();
    // box() gives the box only while the alert shows; after OK it is null again.
    QMessageBox* box = view.alert().box();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "Save failed");
    EXPECT_EQ(box->informativeText(), "The workspace did not answer.");
    ASSERT_EQ(box->buttons().size(), 1);
    EXPECT_EQ(box->buttons()[0]->text(), "OK");
    QTest::mouseClick(box->buttons()[0], Qt::LeftButton);
    EXPECT_FALSE(model->showingAlert);
    EXPECT_EQ(view.alert().box(), nullptr);
}

TEST_F(EntryForm, ReturnSavesOnlyWhileSaveIsEnabledAndAFailedSaveEndsInTheAlert) {
    seed();
    const auto model = makeModel();
    NewEntryFormView view(model, "Acme", [&] { ++cancels; });
    show(view);
    view.nameField()->setFocus();
    // With no password Save is disabled, so Return starts nothing and raises no alert.
    QTest::keyClick(view.nameField(), Qt::Key_Return); // no password yet: disabled
    EXPECT_FALSE(model->isSaving);
    EXPECT_FALSE(model->showingAlert);

    view.passwordField()->setFocus();
    QTest::keyClicks(view.passwordField(), "pw");
    QTest::keyClick(view.passwordField(), Qt::Key_Return);
    // Either the save is still queued or it has already failed, depending on when the failure is
    // reported.
    EXPECT_TRUE(model->isSaving || model->showingAlert);
    queues.settle();
    EXPECT_FALSE(model->isSaving);
    EXPECT_TRUE(model->showingAlert); // the workspace is a closed port
    ASSERT_NE(view.alert().box(), nullptr);
    EXPECT_TRUE(view.alert().box()->isVisible());
    EXPECT_TRUE(filledUser.empty());
    EXPECT_TRUE(savedName.empty());
    EXPECT_EQ(cancels, 0);
}

TEST_F(EntryForm, EscapeClosesTheFormOnceThoughTwoControlsCarryIt) {
    seed();
    const auto model = makeModel();
    NewEntryFormView view(model, "Acme", [&] { ++cancels; });
    show(view);
    // Escape is carried by two controls (back and cancel) but must close the form just once.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(cancels, 1);
    QTest::mouseClick(view.backButton(), Qt::LeftButton);
    QTest::mouseClick(view.cancelButton(), Qt::LeftButton);
    // One from Escape plus one from each button click: 1 + 1 + 1 = 3.
    EXPECT_EQ(cancels, 3);
}

TEST_F(EntryForm, Pictures) {
    seed();
    const auto model = makeModel();
    NewEntryFormView view(model, "Acme", [] {});
    show(view);
    // Picking "Team" shows the folder row too, as the picture should.
    Q_EMIT view.vaultPicker()->activated(1);
    const QImage form = test::savePicture(view, "new-entry-form", QSize(480, 600));
    // The orange marks of the required fields: Name, Vault and Password.
    std::vector<QRect> marks;
    for (const auto* mark : view.findChildren<QWidget*>(QStringLiteral("requiredMark")))
        if (mark->isVisible())
            marks.push_back(test::rectIn(mark, &view));
    // Three visible marks: Name, Vault and Password.
    ASSERT_EQ(marks.size(), 3u);
    for (const QRect& mark : marks)
        EXPECT_TRUE(test::showsColour(form, mark, systemOrange()));

    // Setting a session error swaps the fields for the session block.
    model->sessionError = "Your session has expired. Sign in again in Velloran Password Manager.";
    model->changed();
    const QImage session = test::savePicture(view, "new-entry-session", QSize(480, 600));
    // The orange triangle over the text; no field is left.
    const auto* triangle = view.sessionBlock()->findChild<SymbolView*>();
    ASSERT_NE(triangle, nullptr);
    // The triangle gets a wider tolerance of 40 per channel than the default 24.
    EXPECT_TRUE(test::showsColour(session, test::rectIn(triangle, &view), systemOrange(), 40));
    const QColor background = view.palette().color(QPalette::Window);
    // Some pixel of the text area differs from the window background, so the message is drawn.
    EXPECT_GT(test::pixelsUnlike(session, test::rectIn(view.sessionText(), &view), background), 0);
    // The fields are gone, so no orange is left where their marks were.
    for (const QRect& mark : marks)
        EXPECT_FALSE(test::showsColour(session, mark, systemOrange()));
}

// Buttons (the alert's included), pop-ups and the toggle keep the type scale of the labels and fields beside them
// whatever the desktop's font: the same sizes with a larger one.
TEST_F(EntryForm, ControlsKeepTheirSizesWithALargerDesktopFont) {
    seed();
    // A fresh model and view each time, so the same steps run under both fonts.
    const auto sizesOf = [&] {
        const auto model = makeModel();
        NewEntryFormView view(model, "Acme", [] {});
        show(view);
        // 13 pixels is the type scale the controls must keep whatever the desktop font is.
        EXPECT_EQ(view.saveButton()->font().pixelSize(), 13);
        EXPECT_EQ(view.vaultPicker()->font().pixelSize(), 13);
        EXPECT_EQ(view.vaultPicker()->view()->font().pixelSize(), 13); // its list too
        // The alert's button too.
        model->alertTitle = "Not saved";
        model->showingAlert = true;
        model->changed();
        EXPECT_NE(view.alert().box(), nullptr);
        return test::controlSizes(view);
    };
    const auto usual = sizesOf();
    // The larger font stays set until the end of the test, when its destructor puts the old one
    // back.
    const test::LargerDesktopFont larger;
    EXPECT_EQ(sizesOf(), usual);
}

// A picture shows the password the form shows in clear as dots unless revealed, in the open window as in the closed
// one (the host's window once the request has ended), and leaves the field as the user set it.
TEST_F(EntryForm, PicturesHideAShownPasswordWhateverTheWindowsState) {
    seed();
    // Each call builds its own form, shows the password in clear, and takes one picture while the
    // window is open and one after close().
    const auto pictures = [&](const char* password, bool reveal) {
        const auto model = makeModel();
        NewEntryFormView view(model, "Acme", [] {});
        show(view);
        model->password = SecretString(password);
        model->isPasswordVisible = true;
        model->changed();
        std::vector<QImage> taken{pictureOf(&view, reveal).toImage()};
        view.close();
        taken.push_back(pictureOf(&view, reveal).toImage());
        // Taking pictures leaves the field in the clear mode the user chose.
        EXPECT_EQ(view.passwordField()->echoMode(), QLineEdit::Normal);
        return taken;
    };
    // Both passwords have 10 characters, so as the same number of dots the two sets of pictures
    // match.
    EXPECT_TRUE(pictures("SECRET-one", false) == pictures("SECRET-two", false));
    const auto one = pictures("SECRET-one", true);
    const auto two = pictures("SECRET-two", true);
    // Revealed, the different passwords make different pictures, both open and closed.
    EXPECT_FALSE(one[0] == two[0]);
    EXPECT_FALSE(one[1] == two[1]);
}

TEST_F(EntryForm, LongNamesStayInsideTheWindow) {
    // 80 'x' characters make every name far wider than the 460-pixel window.
    const std::string tail(80, 'x');
    auto projection = test::viewsProjection();
    // The Acme workspace is the first entry of the business spaces in the projection.
    auto& acme = projection["spaces"]["business"][0];
    acme["name"] = "Workspace " + tail;
    acme["vaults"][0]["name"] = "Personal " + tail;
    acme["vaults"][1]["name"] = "Team " + tail;
    acme["vaults"][1]["folders"][0]["path"] = "Finance/" + tail;
    seedProjection(projection);
    const auto model = makeModel();
    NewEntryFormView view(model, "Workspace " + tail, [&] { ++cancels; });
    show(view);
    // The vault is chosen on the model directly, so that the long folder path is shown.
    model->setSelectedVaultId("V2");
    model->changed();
    ASSERT_FALSE(view.folderField()->isHidden());
    // The long names must not push the form's minimum width past 460.
    EXPECT_LE(view.minimumSizeHint().width(), 460);
    test::savePicture(view, "new-entry-long-names", QSize(460, 600));
    for (const IdPicker* picker : {view.vaultPicker(), view.folderPicker()}) {
        const QRect inWindow(picker->mapTo(&view, QPoint(0, 0)), picker->size());
        // Each picker ends at least 16 pixels inside the window's right edge.
        EXPECT_LE(inWindow.right(), view.width() - 16);
    }
    // An ellipsis at the end shows the long vault name was cut to fit.
    EXPECT_TRUE(view.vaultPicker()->shownText().endsWith(QStringLiteral("\u2026")))
        << view.vaultPicker()->shownText().toStdString();
    for (const auto* line : view.findChildren<TextLine*>()) {
        if (!line->isVisible())
            continue;
        const QRect inWindow(line->mapTo(&view, QPoint(0, 0)), line->size());
        EXPECT_LE(inWindow.right(), view.width() - 16) << line->text().toStdString();
    }
}

} // namespace
} // namespace keelfill::views
