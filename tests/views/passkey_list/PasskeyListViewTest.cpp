// The passkey picker's window content, driven from its model: the list, the message in its place, the busy
// indicator, and the row clicks and Escape handed back to the model.

#include "autofill/views/PasskeyListView.h"
#include "autofill/provider/PasskeyRegistration.h"
#include "autofill/views/BrandHeader.h"
#include "autofill/views/Controls.h"
#include "autofill/views/EntryIconView.h"
#include "autofill/views/MessageState.h"
#include "autofill/views/PickerListView.h"
#include "autofill/views/ProgressIndicator.h"
#include "autofill/views/TextLine.h"
#include "autofill/views/VelloranCodepoint.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/store/StoreTestSupport.h"
#include "tests/views/ViewsTestSupport.h"

namespace keelfill::views {
namespace {

using keelfill::test::env;

// Builds a decrypted passkey for example.com whose ids all derive from `id`: for id 2 the entry is
// "P2", the credential id is sixteen bytes of 2 and the user handle is {'u', 2}. The private key
// is only placeholder text, so a test that signs must swap in a real credential id and key.
PasskeyRecord passkey(std::string name, std::string displayName, std::optional<std::string> corvel, std::uint8_t id) {
    PasskeyRecord record;
    record.entryId = "P" + std::to_string(id);
    record.name = std::move(name);
    record.displayName = std::move(displayName);
    record.credentialId = Bytes(16, id);
    record.userHandle = Bytes{'u', id};
    record.privateKey = SecretString("not a key");
    record.isDecrypted = true;
    record.host = "example.com";
    record.corvel = std::move(corvel);
    return record;
}

// Keeps one recording context for the fixture so a test can read back the cancellations and
// ignored replies that its model sent.
class PasskeyList : public views::test::ViewTest {
protected:
    // Gives every model the same host, a 32-byte value of 0x5A bytes and the trailing nullopt.
    // Only the user-verification setting can be varied, and it defaults to "discouraged".
    std::shared_ptr<PasskeyListModel> makeModel(std::string userVerification = "discouraged") {
        return std::make_shared<PasskeyListModel>(std::make_shared<AutofillSource>(), context, "example.com",
                                                  Bytes(32, 0x5A), std::move(userVerification), std::nullopt);
    }

    std::shared_ptr<platform::RecordingCredentialContext> context =
        std::make_shared<platform::RecordingCredentialContext>();
};

TEST_F(PasskeyList, ContentFollowsTheModelWithTheMessageWinningOverBusy) {
    const auto model = makeModel();
    PasskeyListView view(model);
    EXPECT_EQ(view.minimumSize(), QSize(460, 360));
    EXPECT_EQ(view.header()->hostLine()->text(), "example.com");

    // Nothing loaded yet: only the section title.
    ASSERT_EQ(view.currentContent(), view.list());
    // The section title is the host in capitals. With no records it is the list's only text, and
    // the list is still the shown content.
    EXPECT_EQ(views::test::listTexts(view.list()), std::vector<std::string>{"SIGN IN TO EXAMPLE.COM"});

    model->records = {passkey("Example", "ann", "Team", 1), passkey("Other", "bob", std::nullopt, 2)};
    // Changing the model's fields does nothing on screen by itself. The view re-renders only when
    // changed() fires, so each edit here is followed by that call.
    model->changed();
    EXPECT_EQ(views::test::listTexts(view.list()),
              (std::vector<std::string>{"SIGN IN TO EXAMPLE.COM", "Example", "Other"}));

    model->isBusy = true;
    model->changed();
    // Busy shows the widget that holds the progress indicator rather than the indicator itself, so
    // the comparison goes through its parent.
    EXPECT_EQ(view.currentContent(), view.progressIndicator()->parentWidget());

    // isBusy is still true here, so showing the message proves the message outranks the busy
    // state.
    model->message = ListMessage{"No passkeys for example.com", false};
    model->changed();
    EXPECT_EQ(view.currentContent(), view.messageState());
    EXPECT_EQ(view.messageState()->text(), "No passkeys for example.com");
    EXPECT_FALSE(view.messageState()->showsWarning());

    // The second field of ListMessage picks the warning look. Only the text's flag changes between
    // these two messages.
    model->message = ListMessage{"Biometric authentication failed", true};
    model->changed();
    EXPECT_TRUE(view.messageState()->showsWarning());

    model->message.reset();
    model->isBusy = false;
    model->changed();
    EXPECT_EQ(view.currentContent(), view.list());
}

// The three records test the fallbacks one at a time. An empty name becomes "Unknown Name". A
// missing workspace (nullopt) becomes "Unknown workspace", but an empty one stays empty. The " - "
// before the display name stays even when the display name is empty.
TEST_F(PasskeyList, RowsShowNameDisplayNameAndWorkspaceWithFallbacks) {
    const auto model = makeModel();
    model->records = {passkey("Example", "ann", "Team", 1), passkey("", "bob", std::nullopt, 2),
                      passkey("", "", std::string(), 3)};
    PasskeyListView view(model);
    const auto* list = view.list()->pickerModel();
    // Four rows: the section title at row 0, then one row per record.
    ASSERT_EQ(list->rowCount(), 4);
    const auto texts = [&](int row) {
        // placeOf turns a list row into the picker model's place. Row 0 is the title, so the rows
        // checked start at 1.
        const PickerRow shown = list->row(*list->placeOf(row));
        return std::vector<std::string>{shown.name.toStdString(), shown.detail.toStdString(),
                                        shown.place.toStdString()};
    };
    EXPECT_EQ(texts(1), (std::vector<std::string>{"Example", " - ann", "Team"}));
    EXPECT_EQ(texts(2), (std::vector<std::string>{"Unknown Name", " - bob", "Unknown workspace"}));
    EXPECT_EQ(texts(3), (std::vector<std::string>{"Unknown Name", " - ", ""}));
    // No product logo and no vault on a passkey's row; the badge is the passkey glyph on the credential tint, never
    // a brand image.
    const PickerRow first = list->row(*list->placeOf(1));
    EXPECT_FALSE(first.productGlyph);
    EXPECT_TRUE(first.vault.isEmpty());
    const auto look = EntryIconView::appearanceOf(first.badge, false);
    EXPECT_EQ(look.glyph.codepoint, VelloranCodepoint::entryPasskeyFido);
    EXPECT_FALSE(look.brand);
}

// B is current at row 2. The new records drop A, add C and rename B while keeping its id 2, so the
// current row must follow that record and not its old name.
TEST_F(PasskeyList, TheCurrentRowStaysWithItsPasskey) {
    const auto model = makeModel();
    model->records = {passkey("A", "a", "W", 1), passkey("B", "b", "W", 2)};
    PasskeyListView view(model);
    PickerListView* list = view.list();
    list->setCurrentIndex(list->model()->index(2, 0));
    model->records = {passkey("C", "c", "W", 3), passkey("B renamed", "b", "W", 2)};
    model->changed();
    EXPECT_EQ(list->currentIndex().row(), 2);
    EXPECT_EQ(list->currentIndex().data().toString(), "B renamed");
}

TEST_F(PasskeyList, AClickOrReturnOnARowSignsInWithThatPasskey) {
    // Real registrations give credential ids and keys the model can sign with. The test then
    // checks that the assertion carries the chosen row's credential.
    const auto first = PasskeyRegistration::create("example.com", {}, false);
    const auto second = PasskeyRegistration::create("example.com", {}, false);
    ASSERT_TRUE(first && second);
    auto one = passkey("One", "ann", "W", 1);
    one.credentialId = first->credentialId;
    one.privateKey = first->privateKey;
    auto two = passkey("Two", "bob", "W", 2);
    two.credentialId = second->credentialId;
    two.privateKey = second->privateKey;

    // Each pass builds a fresh context, model and view, so the assertion checked afterwards can
    // only have come from that pass's click or Return.
    for (const bool byKeyboard : {false, true}) {
        const auto signedIn = std::make_shared<platform::RecordingCredentialContext>();
        const auto model = std::make_shared<PasskeyListModel>(
            std::make_shared<AutofillSource>(), signedIn, "example.com", Bytes(32, 0x5A), "discouraged", std::nullopt);
        // Setting unlocked directly lets a row pick go straight to signing without the model's
        // unlock step.
        model->unlocked = true; // as after the model's gate
        model->records = {one, two};
        PasskeyListView view(model);
        view.resize(480, 600);
        ASSERT_TRUE(views::test::showActive(view));
        if (byKeyboard) {
            view.list()->setFocus();
            // With no current row, the first Down lands on row 1 and the second on row 2, the
            // "Two" passkey.
            QTest::keyClick(view.list(), Qt::Key_Down); // the first row (the title is passed over)
            QTest::keyClick(view.list(), Qt::Key_Down);
            EXPECT_EQ(view.list()->currentIndex().row(), 2);
            QTest::keyClick(view.list(), Qt::Key_Return);
        } else {
            views::test::clickRow(view.list(), 2);
        }
        const auto* assertion = signedIn->assertion();
        ASSERT_NE(assertion, nullptr) << (byKeyboard ? "Return" : "click");
        EXPECT_EQ(assertion->credentialID, second->credentialId);
        EXPECT_EQ(assertion->userHandle, two.userHandle);
        // An empty ignored list means no second reply reached the context for this pick.
        EXPECT_TRUE(signedIn->ignored().empty());
    }
}

TEST_F(PasskeyList, EscapeAndTheCloseButtonCancelAsTheUser) {
    const auto model = makeModel();
    PasskeyListView view(model);
    ASSERT_TRUE(views::test::showActive(view));
    QTest::keyClick(&view, Qt::Key_Escape);
    ASSERT_NE(context->cancellation(), nullptr);
    // Escape cancels with code 1.
    EXPECT_EQ(context->cancellation()->code, 1);
    QTest::mouseClick(view.header()->closeButton(), Qt::LeftButton);
    // The close button then cancels a second time, which the recording context files as ignored
    // because a cancellation is already held.
    EXPECT_EQ(context->ignored().size(), 1u); // each press cancels once; the system keeps the first
}

TEST_F(PasskeyList, Pictures) {
    const auto model = makeModel();
    model->records = {passkey("Example", "ann@example.com", "Team", 1), passkey("", "bob", std::nullopt, 2)};
    PasskeyListView view(model);
    const QImage list = views::test::savePicture(view, "passkey-list", QSize(480, 600));
    const QColor background = view.palette().color(QPalette::Window);
    // Both rows are drawn; nothing is red.
    const auto rows = views::test::rowRectsOnScreen(view.list(), &view);
    // Two records give two drawn row rectangles; the title row is not counted.
    ASSERT_EQ(rows.size(), 2u);
    for (const QRect& row : rows)
        EXPECT_GT(views::test::pixelsUnlike(list, row, background), 0);
    // The list picture must show no system red within a tolerance of 16, so the first row's
    // workspace and the fallback row draw no warning.
    EXPECT_FALSE(views::test::showsColour(list, list.rect(), systemRed(), 16));

    model->message = ListMessage{"No passkeys saved for example.com.", true};
    model->changed();
    const QImage message = views::test::savePicture(view, "passkey-list-message", QSize(480, 600));
    // The red triangle stands where the list was, with the text under it; the rows are gone.
    EXPECT_TRUE(views::test::showsColour(message, views::test::rectIn(view.messageState(), &view), systemRed(), 40));
    // The first row's rectangle, taken from the list picture, now matches the window background
    // pixel for pixel, which shows the message replaced the rows.
    EXPECT_EQ(views::test::pixelsUnlike(message, rows.front(), background), 0);
}

} // namespace
} // namespace keelfill::views
