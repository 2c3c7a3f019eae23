// The add button, the workspace chooser, the chooser's row list and the search field.

#include <QLineEdit>

#include "autofill/views/AddCredentialButton.h"
#include "autofill/views/RowList.h"
#include "autofill/views/SearchField.h"
#include "autofill/views/SelectSpaceView.h"
#include "autofill/views/TextLine.h"
#include "autofill/views/VelloranCodepoint.h"
#include "autofill/views/VelloranGlyphView.h"
#include "tests/views/ViewsTestSupport.h"

namespace keelfill::views {
namespace {

class Rows : public test::ViewTest {};

// One click runs the action once; the tooltip names what the button creates.
TEST_F(Rows, AddButtonRunsItsActionOncePerClick) {
    int added = 0;
    AddCredentialButton add([&] { ++added; });
    add.show();
    QTest::mouseClick(&add, Qt::LeftButton);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(add.toolTip(), "Create a new credential in Velloran Password Manager");
}

// Name and url are optional so that tests can tell an absent value (nullopt) from a present empty
// string.
SpaceEntry space(std::optional<std::string> name, std::optional<std::string> url, SpaceKind kind, std::string id) {
    SpaceEntry entry;
    entry.space.name = std::move(name);
    entry.space.url = std::move(url);
    entry.space.id = std::move(id);
    entry.kind = kind;
    return entry;
}

// The three entries cover a cloud space with a name and url, a server space with neither, and a
// server space with both present but empty.
TEST_F(Rows, WorkspaceChooserListsEachWorkspaceAndReportsThePick) {
    std::vector<std::string> picked;
    int backs = 0;
    SelectSpaceView chooser(
        {space("Acme", "https://acme.example", SpaceKind::cloud, "c1"),
         space(std::nullopt, std::nullopt, SpaceKind::zorvex, "z1"), space("", "", SpaceKind::zorvex, "z2")},
        [&](const SpaceEntry& entry) { picked.push_back(entry.id()); }, [&] { ++backs; });
    // kindLine appends " · url" only for a non-empty url; an absent url and an empty url both give
    // the bare server label.
    EXPECT_EQ(SelectSpaceView::kindLine(space("A", "https://acme.example", SpaceKind::cloud, "c1")),
              "Velloran Cloud \u00B7 https://acme.example");
    EXPECT_EQ(SelectSpaceView::kindLine(space("A", std::nullopt, SpaceKind::zorvex, "z")), "Velloran Server");
    EXPECT_EQ(SelectSpaceView::kindLine(space("A", "", SpaceKind::zorvex, "z")), "Velloran Server");

    ASSERT_TRUE(test::showActive(chooser));
    const auto rows = chooser.list()->widgets();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(test::lineTexts(rows[0]),
              (std::vector<std::string>{"Acme", "Velloran Cloud \u00B7 https://acme.example"}));
    // An absent name shows as "Workspace", while the present empty name in the next row stays
    // empty.
    EXPECT_EQ(test::lineTexts(rows[1]), (std::vector<std::string>{"Workspace", "Velloran Server"}));
    EXPECT_EQ(test::lineTexts(rows[2]),
              (std::vector<std::string>{"", "Velloran Server"})); // a present empty name stays
    EXPECT_EQ(rows[1]->findChild<VelloranGlyphView*>()->codepoint(), VelloranCodepoint::logoZorvex);

    QTest::mouseClick(rows[1], Qt::LeftButton);
    // The reported id joins the kind and the space id, as in "zorvex|z1" for the second row.
    EXPECT_EQ(picked, (std::vector<std::string>{"zorvex|z1"}));
    QTest::mouseClick(chooser.backButton(), Qt::LeftButton);
    QTest::keyClick(&chooser, Qt::Key_Escape);
    // The back button and Escape each call the back callback once, giving 2.
    EXPECT_EQ(backs, 2);
    test::savePicture(chooser, "workspace-chooser", QSize(460, 300));
}

// The name is 93 characters and the url 114, both too long for a 460-wide chooser.
TEST_F(Rows, LongWorkspaceNamesAndAddressesAreCutInsideTheChooser) {
    const std::string name = "A workspace with a name far too long for any window " + std::string(40, 'x');
    const std::string url = "https://" + std::string(80, 'u') + ".example/teams/engineering";
    SelectSpaceView chooser(
        {space(name, url, SpaceKind::cloud, "c1")}, [](const SpaceEntry&) {}, [] {});
    // The minimum size hint stays within 460, so long texts do not force the chooser wider.
    EXPECT_LE(chooser.minimumSizeHint().width(), 460);
    test::savePicture(chooser, "workspace-chooser-long", QSize(460, 300));
    const auto lines = chooser.list()->widgets()[0]->findChildren<TextLine*>();
    ASSERT_EQ(lines.size(), 2);
    const QString ellipsis = QStringLiteral("\u2026");
    EXPECT_TRUE(lines[0]->shownText().endsWith(ellipsis)) << lines[0]->shownText().toStdString();
    // The name line is cut at its end. The kind line is cut in the middle, keeping "Velloran
    // Cloud" at the front and "engineering" at the end.
    const QString kind = lines[1]->shownText();
    EXPECT_TRUE(kind.contains(ellipsis) && kind.startsWith("Velloran Cloud") && kind.endsWith("engineering"))
        << kind.toStdString();
    for (const auto* line : lines) {
        const QRect inWindow(line->mapTo(&chooser, QPoint(0, 0)), line->size());
        // Each text line ends left of the 8-pixel inset at the chooser's right edge.
        EXPECT_LT(inWindow.right(), chooser.width() - 8) << line->text().toStdString(); // the list insets rows by 8
    }
}

TEST_F(Rows, RowListKeepsTheWidgetsOfKeysThatStay) {
    RowList list;
    int made = 0;
    const auto item = [&](std::string key) {
        return RowList::Item{key,
                             [&made, key] {
                                 ++made;
                                 auto* w = new QWidget;
                                 w->setObjectName(QString::fromStdString(key));
                                 return w;
                             },
                             {}};
    };
    // After a, b, c becomes c, b, d, only d is new (3 + 1 = 4 factories run). b keeps its widget
    // pointer, and the widgets follow the new key order.
    list.setItems({item("a"), item("b"), item("c")});
    QWidget* b = list.widget("b");
    list.setItems({item("c"), item("b"), item("d")});
    EXPECT_EQ(made, 4);
    EXPECT_EQ(list.widget("b"), b);
    std::vector<std::string> order;
    for (auto* w : list.widgets())
        order.push_back(w->objectName().toStdString());
    EXPECT_EQ(order, (std::vector<std::string>{"c", "b", "d"}));
}

// Each duplicate key gets its own widget. On the next call, the existing "a" widgets are reused in
// order, and only the third "a" is built, so 3 widgets are made in total.
TEST_F(Rows, RowListGivesARepeatedKeyARowPerItemAndKeepsThemInTurn) {
    RowList list;
    int made = 0;
    const auto item = [&](std::string key) {
        return RowList::Item{key,
                             [&made] {
                                 ++made;
                                 return new QWidget;
                             },
                             {}};
    };
    list.setItems({item("a"), item("a")});
    const auto before = list.widgets();
    ASSERT_EQ(before.size(), 2u);
    EXPECT_NE(before[0], before[1]);
    list.setItems({item("a"), item("a"), item("a")});
    const auto after = list.widgets();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], before[0]);
    EXPECT_EQ(after[1], before[1]);
    EXPECT_EQ(made, 3);
}

// The probe records the last value written, plus counts of write calls and commit calls.
struct SearchProbe {
    std::string bound; // the value the field is bound to
    int writes = 0;
    int commits = 0;
};

TEST_F(Rows, SearchFieldWritesEveryChangeAndCommitsOnEachOne) {
    SearchProbe probe;
    // The comma expression stores the text and then counts the write.
    SearchField field([&](const std::string& text) { probe.bound = text, ++probe.writes; }, [&] { ++probe.commits; });
    ASSERT_TRUE(test::showActive(field));
    field.lineEdit()->setFocus();
    EXPECT_TRUE(field.clearButton()->isHidden());

    // Each typed character writes and commits once, so "ab" gives 2 of each. The clear button
    // appears once the text is non-empty.
    QTest::keyClicks(field.lineEdit(), "ab");
    EXPECT_EQ(probe.bound, "ab");
    EXPECT_EQ(probe.writes, 2);
    EXPECT_EQ(probe.commits, 2);
    EXPECT_FALSE(field.clearButton()->isHidden());

    // Return commits again even though the text is unchanged, making 3 commits.
    QTest::keyClick(field.lineEdit(), Qt::Key_Return);
    EXPECT_EQ(probe.commits, 3);

    // The bound value shown again changes nothing: no commit, the cursor stays.
    field.lineEdit()->setCursorPosition(1);
    field.setText("ab");
    EXPECT_EQ(probe.commits, 3);
    EXPECT_EQ(field.lineEdit()->cursorPosition(), 1);
    // A change from elsewhere is shown and commits too.
    field.setText("abc");
    EXPECT_EQ(field.lineEdit()->text(), "abc");
    EXPECT_EQ(probe.commits, 4);

    // The clear button empties the bound text; the change commits and so does the button.
    QTest::mouseClick(field.clearButton(), Qt::LeftButton);
    EXPECT_EQ(probe.bound, "");
    EXPECT_EQ(field.lineEdit()->text(), "");
    // The clear button yields two commits (4 → 6): one for the emptied text and one for the button
    // itself. It then hides and leaves focus in the line edit.
    EXPECT_EQ(probe.commits, 6);
    EXPECT_TRUE(field.clearButton()->isHidden());
    EXPECT_TRUE(field.lineEdit()->hasFocus());
}

} // namespace
} // namespace keelfill::views
