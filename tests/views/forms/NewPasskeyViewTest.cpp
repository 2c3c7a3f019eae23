// The new-passkey form: its own model made on first show, the no-workspace message, the two pickers and their
// disabled state, the save button, the alert, and Escape and Return.

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "autofill/provider/NewPasskeyModel.h"
#include "autofill/views/BrandHeader.h"
#include "autofill/views/FormParts.h"
#include "autofill/views/MessageState.h"
#include "autofill/views/NewPasskeyView.h"
#include "autofill/views/ProgressIndicator.h"
#include "autofill/views/TextLine.h"
#include "autofill/views/WrappedText.h"
#include "tests/views/ViewModelFixture.h"

namespace keelfill::views {
namespace {

// Tests for the new-passkey view against a seeded model fixture, driving it through keys, mouse
// clicks and picker signals and reading back both the widgets and the view's model. The view makes
// its model only on the first show(), so each test constructs the view, calls show(), and only
// then reads or edits view.model(). Tests that edit the model directly call changed() afterwards
// so the view rebuilds its pickers and button states. Context records the outcome, a cancellation
// or ignored requests, and queues.settle() runs queued work so a save can finish inside a test.
class PasskeyForm : public test::ModelViewTest {
protected:
    // The mixed-case default lets tests check that the relying party is shown exactly as given,
    // not lower-cased.
    static PasskeyRegistrationRequest request(std::string relyingParty = "Example.COM") {
        return passkeyRequest(std::move(relyingParty));
    }
};

TEST_F(PasskeyForm, WithoutAWorkspaceOnlyTheMessageAndEscapeAreLeft) {
    // Seeding without tokens leaves no workspace, so the view falls back to the message state
    // instead of the form.
    seed({.tokens = false});
    NewPasskeyView view(source, request(), context);
    EXPECT_EQ(view.model(), nullptr); // made when first shown
    show(view);
    ASSERT_NE(view.model(), nullptr);
    // The form stays hidden even though the model now exists.
    EXPECT_FALSE(view.showsForm());
    EXPECT_EQ(view.messageState()->text(), NewPasskeyView::noWorkspaceText);
    EXPECT_FALSE(view.messageState()->showsWarning());
    EXPECT_EQ(view.header()->hostLine()->text(), "Example.COM"); // as the system gave it

    QTest::keyClick(&view, Qt::Key_Return); // bound to nothing here
    // Return neither started a save nor produced an outcome, since the message state binds it to
    // nothing.
    EXPECT_FALSE(view.model()->isSaving);
    EXPECT_EQ(context->outcome(), std::nullopt);
    // Escape still works here and cancels the request with code 1.
    QTest::keyClick(&view, Qt::Key_Escape);
    ASSERT_NE(context->cancellation(), nullptr);
    EXPECT_EQ(context->cancellation()->code, 1);
}

TEST_F(PasskeyForm, PickersListTheModelsChoicesAndAreDisabledWithFewerThanTwo) {
    // Two workspaces, so the workspace picker has two rows and is enabled.
    seed({.secondWorkspace = true});
    NewPasskeyView view(source, request(), context);
    show(view);
    ASSERT_TRUE(view.showsForm());
    // Held by reference, so later reads see what the picker signals write into the model.
    const auto& model = *view.model();
    EXPECT_EQ(view.relyingPartyText()->text(), "Example.COM");
    EXPECT_EQ(view.userNameText()->text(), "ann@example.com");
    EXPECT_EQ(test::pickerRows(view.workspacePicker()), (std::vector<std::string>{"Acme", "Home"}));
    EXPECT_TRUE(view.workspacePicker()->isEnabled());
    // The first workspace is selected initially, and its two vaults fill the vault picker.
    EXPECT_EQ(view.workspacePicker()->selectedId(), "cloud|W1");
    EXPECT_EQ(test::pickerRows(view.vaultPicker()), (std::vector<std::string>{"User vault", "Team"}));
    EXPECT_TRUE(view.vaultPicker()->isEnabled());
    EXPECT_EQ(view.nameField()->text().toStdString(), model.name);

    // Emitting activated(1) acts like a user choosing the second row: the view moves the model's
    // selection to that workspace and refills the vault picker with its single vault, which is
    // selected and, being alone, disabled.
    Q_EMIT view.workspacePicker()->activated(1);
    EXPECT_EQ(model.selectedSpaceId(), "zorvex|Z1");
    EXPECT_EQ(test::pickerRows(view.vaultPicker()), std::vector<std::string>{"Main"});
    EXPECT_FALSE(view.vaultPicker()->isEnabled());
    EXPECT_EQ(view.vaultPicker()->selectedId(), "ZV");

    // A workspace without a name, and one workspace alone.
    auto nameless = model.spaces.front();
    // A copy of the first workspace with its name removed becomes the only entry, and changed()
    // makes the view rebuild the picker from it.
    nameless.space.name.reset();
    view.model()->spaces = {nameless};
    view.model()->changed();
    // A nameless workspace is shown with the fallback label, and one row alone disables the
    // picker.
    EXPECT_EQ(test::pickerRows(view.workspacePicker()), std::vector<std::string>{"Unknown workspace"});
    EXPECT_FALSE(view.workspacePicker()->isEnabled());
}

TEST_F(PasskeyForm, SaveNeedsANameAndAVault) {
    seed();
    NewPasskeyView view(source, request(), context);
    show(view);
    ASSERT_TRUE(view.showsForm());
    EXPECT_TRUE(view.saveButton()->isEnabled());
    view.nameField()->setFocus();
    view.nameField()->selectAll();
    // Selecting all and pressing Backspace empties the field, and the model's name follows the
    // edit.
    QTest::keyClick(view.nameField(), Qt::Key_Backspace);
    EXPECT_EQ(view.model()->name, "");
    EXPECT_FALSE(view.saveButton()->isEnabled());
    // A single space is enough to enable Save again, so the name is not trimmed before the check.
    QTest::keyClicks(view.nameField(), " ");
    EXPECT_TRUE(view.saveButton()->isEnabled());

    // With no vaults and no selected vault id, Save is disabled and the vault picker is empty and
    // disabled.
    view.model()->vaults.clear();
    view.model()->setSelectedVaultId("");
    view.model()->changed();
    EXPECT_FALSE(view.saveButton()->isEnabled());
    EXPECT_EQ(view.vaultPicker()->count(), 0);
    EXPECT_FALSE(view.vaultPicker()->isEnabled());

    // Even with a vault selected, a save in progress disables Save and shows the progress
    // indicator, while Cancel stays usable.
    view.model()->setSelectedVaultId("V1");
    view.model()->isSaving = true;
    view.model()->changed();
    EXPECT_FALSE(view.saveButton()->isEnabled());
    EXPECT_FALSE(view.saveProgress()->isHidden());
    EXPECT_TRUE(view.cancelButton()->isEnabled());
}

TEST_F(PasskeyForm, ReturnSavesAndAFailedSaveShowsTheAlertThatOkDismisses) {
    seed();
    NewPasskeyView view(source, request(), context);
    show(view);
    // Return in the name field starts a save, and settle() lets the queued save run to its end.
    QTest::keyClick(view.nameField(), Qt::Key_Return);
    queues.settle();
    const auto& model = *view.model();
    EXPECT_FALSE(model.isSaving);
    ASSERT_TRUE(model.showingAlert); // the workspace is a closed port
    QMessageBox* box = view.alert().box();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text().toStdString(), model.alertTitle);
    EXPECT_EQ(box->informativeText().toStdString(), model.alertMessage);
    // The alert's first button dismisses it and clears showingAlert without closing the form.
    QTest::mouseClick(box->buttons()[0], Qt::LeftButton);
    EXPECT_FALSE(model.showingAlert);
    EXPECT_EQ(context->outcome(), std::nullopt); // the form stays open
}

TEST_F(PasskeyForm, CancelAndEscapeCancelTheRequestAlsoWhileSaving) {
    seed();
    NewPasskeyView view(source, request(), context);
    show(view);
    // The model is put into the saving state directly, to show that Cancel is not blocked by it.
    view.model()->isSaving = true;
    view.model()->changed();
    QTest::mouseClick(view.cancelButton(), Qt::LeftButton);
    ASSERT_NE(context->cancellation(), nullptr);
    EXPECT_EQ(context->cancellation()->code, 1);
    // Escape after the cancel does not cancel again; it is recorded as the one ignored request.
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(context->ignored().size(), 1u);
}

TEST_F(PasskeyForm, Pictures) {
    seed({.secondWorkspace = true});
    NewPasskeyView view(source, request("example.com"), context);
    show(view);
    const QImage form = test::savePicture(view, "new-passkey", QSize(480, 600));
    const QColor background = view.palette().color(QPalette::Window);
    // The heading's relying party, and the orange marks of the two required fields (Vault and Name).
    EXPECT_GT(test::pixelsUnlike(form, test::rectIn(view.relyingPartyText(), &view), background), 0);
    // Only visible marks are counted, and each must draw system orange; exactly two are expected.
    int marks = 0;
    for (const auto* mark : view.findChildren<QWidget*>(QStringLiteral("requiredMark")))
        if (mark->isVisible()) {
            ++marks;
            EXPECT_TRUE(test::showsColour(form, test::rectIn(mark, &view), systemOrange()));
        }
    EXPECT_EQ(marks, 2);

    // This view is never passed to show(); it is only resized before its picture is taken.
    NewPasskeyView none(source, request("example.com"), context);
    none.resize(480, 600);
    const QImage message = test::savePicture(none, "new-passkey-no-workspace", QSize(480, 600));
    // Only the message: its text is drawn, and there is no mark, no field and no warning triangle.
    EXPECT_GT(test::pixelsUnlike(message, test::rectIn(none.messageState(), &none), background), 0);
    // Neither orange nor red appears anywhere in the message picture.
    EXPECT_FALSE(test::showsColour(message, message.rect(), systemOrange()));
    EXPECT_FALSE(test::showsColour(message, message.rect(), systemRed()));
    EXPECT_EQ(message.size(), QSize(480, 600));
}

TEST_F(PasskeyForm, ControlsKeepTheirSizesWithALargerDesktopFont) {
    seed({.secondWorkspace = true});
    // Each call builds and shows a fresh view, checks the 13 px fonts, and returns the control
    // sizes, so both calls measure the same way.
    const auto sizesOf = [&] {
        NewPasskeyView view(source, request(), context);
        show(view);
        EXPECT_EQ(view.saveButton()->font().pixelSize(), 13);
        EXPECT_EQ(view.workspacePicker()->font().pixelSize(), 13);
        return test::controlSizes(view);
    };
    const auto usual = sizesOf();
    // Constructed before the second call, so that measurement runs with the larger desktop font in
    // place.
    const test::LargerDesktopFont larger;
    EXPECT_EQ(sizesOf(), usual);
}

TEST_F(PasskeyForm, LongNamesStayInsideTheWindow) {
    const std::string tail(80, 'x');
    auto projection = test::viewsProjection({.secondWorkspace = true});
    // The projection is edited before seeding: the first business workspace and its first vault
    // get names ending in 80 x characters.
    projection["spaces"]["business"][0]["name"] = "Workspace " + tail;
    projection["spaces"]["business"][0]["vaults"][0]["name"] = "Personal " + tail;
    seedProjection(projection);
    NewPasskeyView view(source, request("login." + tail + ".example.com"), context);
    show(view);
    ASSERT_TRUE(view.showsForm());
    // The window must be able to shrink to 460 px, the width of the picture below.
    EXPECT_LE(view.minimumSizeHint().width(), 460);
    test::savePicture(view, "new-passkey-long-names", QSize(460, 600));
    const QString ellipsis = QStringLiteral("\u2026");
    EXPECT_TRUE(view.header()->hostLine()->shownText().contains(ellipsis)); // cut in the middle
    for (const auto* line : view.findChildren<TextLine*>()) {
        if (!line->isVisible())
            continue;
        const QRect inWindow(line->mapTo(&view, QPoint(0, 0)), line->size());
        // Every visible text line must end at least 16 px before the right edge of the window.
        EXPECT_LE(inWindow.right(), view.width() - 16) << line->text().toStdString();
    }
    for (const auto* picker : view.findChildren<IdPicker*>()) {
        const QRect inWindow(picker->mapTo(&view, QPoint(0, 0)), picker->size());
        EXPECT_LE(inWindow.right(), view.width() - 16);
        // The picker's shown text must fit its width, so long names are shortened rather than
        // overflowing.
        EXPECT_LE(picker->fontMetrics().horizontalAdvance(picker->shownText()), picker->width());
    }
}

// The heading says in full which account the passkey is for: a long relying party and a long user name wrap, inside
// the window.
TEST_F(PasskeyForm, TheHeadingWrapsALongRelyingPartyAndUserName) {
    // A 120-character label in the relying party and a 90-character local part make both heading
    // texts longer than one line at 460 px.
    seed();
    const std::string relyingParty = "login." + std::string(120, 'r') + ".example.com";
    const std::string userName = std::string(90, 'u') + "@example.com";
    auto registration = request(relyingParty);
    registration.userName = userName;
    NewPasskeyView view(source, registration, context);
    show(view);
    ASSERT_TRUE(view.showsForm());
    const QImage picture = test::savePicture(view, "new-passkey-long-heading", QSize(460, 600));
    const QColor background = view.palette().color(QPalette::Window);
    for (const auto& [text, full] :
         {std::pair{view.relyingPartyText(), relyingParty}, std::pair{view.userNameText(), userName}}) {
        SCOPED_TRACE(full);
        const QStringList lines = text->lines();
        EXPECT_GT(lines.size(), 1);
        // Joining the wrapped lines gives back the full text, so wrapping drops no characters.
        EXPECT_EQ(lines.join(QString()).toStdString(), full);
        const QRect drawn = test::rectIn(text, &view);
        EXPECT_GE(drawn.left(), 16);
        EXPECT_LE(drawn.right(), view.width() - 16);
        // The drawn rectangle is at least as tall as its line count times the line spacing, so no
        // wrapped line is clipped.
        EXPECT_GE(drawn.height(), lines.size() * text->fontMetrics().lineSpacing());
        EXPECT_GT(test::pixelsUnlike(picture, drawn, background), 0);
        // Nothing in the margins beside the heading's lines.
        EXPECT_EQ(test::pixelsUnlike(picture, QRect(0, drawn.top(), 12, drawn.height()), background), 0);
        EXPECT_EQ(test::pixelsUnlike(picture, QRect(view.width() - 12, drawn.top(), 12, drawn.height()), background),
                  0);
    }
}

} // namespace
} // namespace keelfill::views
