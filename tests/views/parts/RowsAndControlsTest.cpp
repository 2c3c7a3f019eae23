// The record row, the add button, the workspace chooser and the search field.

#include <QLineEdit>
#include <QVBoxLayout>

#include "autofill/views/AddCredentialButton.h"
#include "autofill/views/EntryIconView.h"
#include "autofill/views/EntryRowView.h"
#include "autofill/views/RowList.h"
#include "autofill/views/SearchField.h"
#include "autofill/views/SelectSpaceView.h"
#include "autofill/views/TextLine.h"
#include "autofill/views/VelloranCodepoint.h"
#include "autofill/views/VelloranGlyphView.h"
#include "autofill/views/WorkspaceTint.h"
#include "tests/views/ViewsTestSupport.h"

namespace keelfill::views {
namespace {

class Rows : public test::ViewTest {};

AutofillRecord record(std::string name, std::string detail, std::string workspace, std::string vault,
                      bool zorvex = false) {
    AutofillRecord r;
    r.entryId = "e-" + name;
    r.name = std::move(name);
    r.detail = std::move(detail);
    r.workspace = std::move(workspace);
    r.vault = std::move(vault);
    r.isZorvex = zorvex;
    r.type = 26;
    return r;
}

TEST_F(Rows, RowShowsNameDetailAndWhereTheRecordLives) {
    EntryRowView row(record("Mail", "alice@example.com", "Team", "Shared"));
    EXPECT_EQ(row.nameLine()->text(), "Mail");
    EXPECT_FALSE(row.detailLine()->isHidden());
    EXPECT_EQ(row.detailLine()->text(), " - alice@example.com");
    EXPECT_EQ(row.containerLine()->workspaceLine()->text(), "Team");
    EXPECT_TRUE(row.containerLine()->showsVault());
    EXPECT_EQ(row.containerLine()->vaultLine()->text(), "Shared");
    EXPECT_EQ(row.containerLine()->logo()->codepoint(), VelloranCodepoint::logoCorvel);
    EXPECT_EQ(row.containerLine()->logo()->color(), WorkspaceTint::cloud());
    EXPECT_EQ(row.icon()->size(), 24);

    row.setRecord(record("", "", "", "", true));
    EXPECT_EQ(row.nameLine()->text(), "Unknown Name");
    EXPECT_TRUE(row.detailLine()->isHidden());
    EXPECT_FALSE(row.containerLine()->showsVault());
    EXPECT_EQ(row.containerLine()->workspaceLine()->text(), "Velloran Server");
    EXPECT_EQ(row.containerLine()->logo()->codepoint(), VelloranCodepoint::logoZorvex);
    EXPECT_EQ(row.containerLine()->logo()->color(), WorkspaceTint::zorvex());
}

TEST_F(Rows, RowAndAddButtonRunTheirActionOncePerClick) {
    int selected = 0, added = 0;
    HoverRow row(record("Mail", "", "Team", ""), [&] { ++selected; });
    row.resize(400, 50);
    row.show();
    // Anywhere in the row counts, also over its badge or where nothing is drawn.
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(8, 25));
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(390, 25));
    EXPECT_EQ(selected, 2);

    AddCredentialButton add([&] { ++added; });
    add.show();
    QTest::mouseClick(&add, Qt::LeftButton);
    EXPECT_EQ(added, 1);
    EXPECT_EQ(add.toolTip(), "Create a new credential in Velloran Password Manager");
}

SpaceEntry space(std::optional<std::string> name, std::optional<std::string> url, SpaceKind kind, std::string id) {
    SpaceEntry entry;
    entry.space.name = std::move(name);
    entry.space.url = std::move(url);
    entry.space.id = std::move(id);
    entry.kind = kind;
    return entry;
}

TEST_F(Rows, WorkspaceChooserListsEachWorkspaceAndReportsThePick) {
    std::vector<std::string> picked;
    int backs = 0;
    SelectSpaceView chooser(
        {space("Acme", "https://acme.example", SpaceKind::cloud, "c1"),
         space(std::nullopt, std::nullopt, SpaceKind::zorvex, "z1"), space("", "", SpaceKind::zorvex, "z2")},
        [&](const SpaceEntry& entry) { picked.push_back(entry.id()); }, [&] { ++backs; });
    EXPECT_EQ(SelectSpaceView::kindLine(space("A", "https://acme.example", SpaceKind::cloud, "c1")),
              "Velloran Cloud \u00B7 https://acme.example");
    EXPECT_EQ(SelectSpaceView::kindLine(space("A", std::nullopt, SpaceKind::zorvex, "z")), "Velloran Server");
    EXPECT_EQ(SelectSpaceView::kindLine(space("A", "", SpaceKind::zorvex, "z")), "Velloran Server");

    ASSERT_TRUE(test::showActive(chooser));
    const auto rows = chooser.list()->widgets();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(test::lineTexts(rows[0]),
              (std::vector<std::string>{"Acme", "Velloran Cloud \u00B7 https://acme.example"}));
    EXPECT_EQ(test::lineTexts(rows[1]), (std::vector<std::string>{"Workspace", "Velloran Server"}));
    EXPECT_EQ(test::lineTexts(rows[2]),
              (std::vector<std::string>{"", "Velloran Server"})); // a present empty name stays
    EXPECT_EQ(rows[1]->findChild<VelloranGlyphView*>()->codepoint(), VelloranCodepoint::logoZorvex);

    QTest::mouseClick(rows[1], Qt::LeftButton);
    EXPECT_EQ(picked, (std::vector<std::string>{"zorvex|z1"}));
    QTest::mouseClick(chooser.backButton(), Qt::LeftButton);
    QTest::keyClick(&chooser, Qt::Key_Escape);
    EXPECT_EQ(backs, 2);
    test::savePicture(chooser, "workspace-chooser", QSize(460, 300));
}

TEST_F(Rows, RowListKeepsTheWidgetsOfKeysThatStay) {
    RowList list;
    int made = 0;
    const auto item = [&](std::string key) {
        return RowList::Item{key,
                             false,
                             [&made, key] {
                                 ++made;
                                 auto* w = new QWidget;
                                 w->setObjectName(QString::fromStdString(key));
                                 return w;
                             },
                             {}};
    };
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

TEST_F(Rows, RowListGivesARepeatedKeyARowPerItemAndKeepsThemInTurn) {
    RowList list;
    int made = 0;
    const auto item = [&](std::string key) {
        return RowList::Item{key,
                             false,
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

struct SearchProbe {
    std::string bound; // the value the field is bound to
    int writes = 0;
    int commits = 0;
};

TEST_F(Rows, SearchFieldWritesEveryChangeAndCommitsOnEachOne) {
    SearchProbe probe;
    SearchField field([&](const std::string& text) { probe.bound = text, ++probe.writes; }, [&] { ++probe.commits; });
    ASSERT_TRUE(test::showActive(field));
    field.lineEdit()->setFocus();
    EXPECT_TRUE(field.clearButton()->isHidden());

    QTest::keyClicks(field.lineEdit(), "ab");
    EXPECT_EQ(probe.bound, "ab");
    EXPECT_EQ(probe.writes, 2);
    EXPECT_EQ(probe.commits, 2);
    EXPECT_FALSE(field.clearButton()->isHidden());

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
    EXPECT_EQ(probe.commits, 6);
    EXPECT_TRUE(field.clearButton()->isHidden());
    EXPECT_TRUE(field.lineEdit()->hasFocus());
}

TEST_F(Rows, PictureOfRows) {
    QWidget panel;
    useWindowBackground(&panel);
    auto* column = new QVBoxLayout(&panel);
    column->addWidget(new SearchField([](const std::string&) {}, [] {}));
    column->addWidget(new HoverRow(record("Mail", "alice@example.com", "Team", "Shared"), [] {}));
    column->addWidget(new HoverRow(record("Build server", "", "", "Ops", true), [] {}));
    column->addWidget(new HoverRow(record("", "", "", ""), [] {}));
    column->addWidget(new AddCredentialButton([] {}), 0, Qt::AlignRight);
    test::savePicture(panel, "rows", QSize(460, 260));
}

} // namespace
} // namespace keelfill::views
