// The brand header, the message state, the workspace tint, and the picker's small state views.

#include <QVBoxLayout>
#include <functional>

#include "autofill/views/BrandHeader.h"
#include "autofill/views/Controls.h"
#include "autofill/views/MessageState.h"
#include "autofill/views/PickerListModel.h"
#include "autofill/views/PickerParts.h"
#include "autofill/views/SystemSymbol.h"
#include "autofill/views/TextLine.h"
#include "autofill/views/WorkspaceTint.h"
#include "autofill/views/WrappedText.h"
#include "tests/views/ViewsTestSupport.h"

namespace keelfill::views {
namespace {

class Parts : public test::ViewTest {};

// The three records each take a different branch: the zorvex flag gives the fixed server label and
// a red tint, a named workspace gives its own name as label and an orange tint, and a record with
// neither set falls back to the cloud label (its colour is not checked here).
TEST(WorkspaceTint, ColourAndLabelFollowTheKind) {
    AutofillRecord zorvex;
    zorvex.isZorvex = true;
    EXPECT_EQ(WorkspaceTint::label(zorvex), "Velloran Server");
    EXPECT_EQ(WorkspaceTint::of(zorvex), QColor(237, 31, 36));

    AutofillRecord team;
    team.workspace = "Team";
    EXPECT_EQ(WorkspaceTint::label(team), "Team");
    EXPECT_EQ(WorkspaceTint::of(team), QColor(255, 102, 0));

    AutofillRecord cloud;
    EXPECT_EQ(WorkspaceTint::label(cloud), "Velloran Cloud");
}

// The header must be shown active first so the Escape key reaches it; the counter going from 1 to
// 2 shows that the close button and Escape each call the cancel callback exactly once.
TEST_F(Parts, HeaderCloseButtonAndEscapeEachCancelOnce) {
    int cancels = 0;
    BrandHeader header("example.com", [&] { ++cancels; });
    ASSERT_TRUE(test::showActive(header));
    QTest::mouseClick(header.closeButton(), Qt::LeftButton);
    EXPECT_EQ(cancels, 1);
    QTest::keyClick(&header, Qt::Key_Escape);
    EXPECT_EQ(cancels, 2);
    EXPECT_EQ(header.closeButton()->toolTip(), "Cancel");
}

// With an empty host the host line is hidden and only the product title shows.
TEST_F(Parts, HeaderHidesAnEmptyHostAndCutsALongOneInTheMiddle) {
    BrandHeader header("", [] {});
    header.resize(460, 80);
    header.show();
    EXPECT_TRUE(header.hostLine()->isHidden());
    EXPECT_EQ(header.titleLine()->text(), "Velloran Password Manager");

    // The host is 124 characters (60 for the readable part, 60 'x', then ".end"), far wider than
    // the 460-pixel header, so it must be shortened.
    const std::string host =
        "a-very-long-subdomain.of-a-rather-long-host-name.example.com" + std::string(60, 'x') + ".end";
    header.setHost(host);
    test::settle();
    EXPECT_FALSE(header.hostLine()->isHidden());
    // The shown text is shorter than the host but keeps both its start and its ".end" suffix, with
    // an ellipsis (U+2026) between them, so the cut is made in the middle.
    const QString shown = header.hostLine()->shownText();
    EXPECT_LT(shown.size(), static_cast<qsizetype>(host.size()));
    EXPECT_TRUE(shown.startsWith("a-very")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(".end")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026)));
    // One line each: the header keeps the height of the title and host lines.
    EXPECT_EQ(header.hostLine()->height(), header.hostLine()->fontMetrics().height());
    test::savePicture(header, "brand-header", QSize(460, 64));
}

// The warning follows the flag passed with the text: it is off at construction, and setMessage
// replaces both the text and the flag together.
TEST_F(Parts, MessageStateShowsTheWarningOnlyForErrors) {
    MessageState message("AutoFill is locked.", false);
    EXPECT_EQ(message.text(), "AutoFill is locked.");
    EXPECT_FALSE(message.showsWarning());
    message.setMessage("AutoFill is unavailable.", true);
    EXPECT_TRUE(message.showsWarning());
    EXPECT_EQ(message.text(), "AutoFill is unavailable.");
    test::savePicture(message, "message-error", QSize(460, 300));
}

// A long text without a blank in a centred message or empty state breaks inside the word: every character is drawn,
// and nothing reaches the window's edges.
TEST_F(Parts, LongUnbrokenTextsInCentredStatesWrapInsideTheWindow) {
    // Neither text has a blank inside its long run (150 'x' in the relying party, 200 'q' in the
    // search), so word wrapping alone cannot fit them into 460 pixels.
    const std::string relyingParty = "login." + std::string(150, 'x') + ".example.com";
    const std::string search(200, 'q');
    struct Case {
        const char* name;
        std::function<QWidget*(QWidget*)> make;
        std::string text;
    };
    const Case cases[] = {
        {"message", [&](QWidget* window) { return new MessageState("No passkeys for " + relyingParty, true, window); },
         "No passkeys for " + relyingParty},
        {"empty-state", [&](QWidget* window) { return new EmptyState(search, window); },
         "No results for \"" + search + "\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        useWindowBackground(&window);
        // Zero margins put the state directly against the window edges, so the 8-column checks
        // below measure the state's own insets.
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(c.make(&window));
        const QImage picture = test::savePicture(window, std::string("long-") + c.name, QSize(460, 400));
        // The window stays 460 wide, so the state's size hint did not widen it to fit the long
        // word.
        EXPECT_EQ(window.width(), 460);

        const auto* text = window.findChild<WrappedText*>();
        ASSERT_NE(text, nullptr);
        const QStringList lines = text->lines();
        EXPECT_GT(lines.size(), 1);
        // The whole text over several lines (the blanks where lines break are not drawn).
        EXPECT_EQ(lines.join(QString()).remove(u' ').toStdString(),
                  QString::fromStdString(c.text).remove(u' ').toStdString());
        const QRect drawn = test::rectIn(text, &window);
        EXPECT_GE(drawn.left(), 0);
        EXPECT_LE(drawn.right(), window.width() - 1);
        // The text's height is at least the line count times the line spacing, so no wrapped line
        // is clipped.
        EXPECT_GE(drawn.height(), lines.size() * text->fontMetrics().lineSpacing());
        // Nothing at the edges: the 8 columns on each side are the window's colour from top to bottom.
        const QColor background = window.palette().color(QPalette::Window);
        EXPECT_EQ(test::pixelsUnlike(picture, QRect(0, 0, 8, picture.height()), background), 0);
        EXPECT_EQ(test::pixelsUnlike(picture, QRect(picture.width() - 8, 0, 8, picture.height()), background), 0);
        EXPECT_GT(test::pixelsUnlike(picture, drawn, background), 0); // and the text is drawn
    }
}

TEST_F(Parts, SectionTitlesAreDrawnInCapitals) {
    const std::pair<const char*, const char*> cases[] = {
        {"Suggestions for example.com", "SUGGESTIONS FOR EXAMPLE.COM"},
        {"Other items", "OTHER ITEMS"},
        {"straße", "STRASSE"}, // full case mapping
    };
    // Each case uses a fresh model whose row and id callbacks return defaults, because only the
    // section title row is read.
    for (const auto& [text, shown] : cases) {
        PickerListModel list([](PickerListModel::Place) { return PickerRow{}; },
                             [](PickerListModel::Place) -> std::uint64_t { return 0; });
        // "straße" becomes "STRASSE" because ß maps to two letters, so the shown title (7
        // characters) is longer than its source (6).
        list.setSections({{QString::fromUtf8(text), 0}});
        EXPECT_EQ(list.index(0, 0).data().toString().toStdString(), shown);
        EXPECT_EQ(list.flags(list.index(0, 0)), Qt::NoItemFlags); // not a row to pick
    }
}

// An empty search gives the "no credentials" text with the tray symbol. Any non-empty search, even
// a single blank, switches to the quoted "no results" text with the magnifying glass, so the
// search text is not trimmed first.
TEST_F(Parts, EmptyStateTellsAnEmptyListFromAFailedSearch) {
    EmptyState empty("");
    EXPECT_EQ(empty.text(), "No credentials available");
    EXPECT_EQ(empty.symbol()->symbol(), Symbol::tray);
    empty.setSearchText("abc");
    EXPECT_EQ(empty.text(), "No results for \"abc\"");
    EXPECT_EQ(empty.symbol()->symbol(), Symbol::magnifyingglass);
    empty.setSearchText(" "); // blanks count as a search
    EXPECT_EQ(empty.text(), "No results for \" \"");
}

// At a fixed width of 300 the 84-character notice wraps, so its height after adjustSize exceeds
// two line heights.
TEST_F(Parts, NoticeWrapsItsText) {
    NoticeBanner notice("This item has no password to fill. Open it in Velloran Password Manager to add one.");
    notice.setFixedWidth(300);
    notice.adjustSize();
    EXPECT_GT(notice.height(), 2 * notice.fontMetrics().height());
    EXPECT_EQ(notice.text().left(9), "This item");
}

} // namespace
} // namespace keelfill::views
