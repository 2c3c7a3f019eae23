// The password picker's root view over a real model: which screen and which content the model's state gives,
// the search row, the add button and the workspace chooser, and the clicks and keys handed back to the model.

#include <QLineEdit>

#include "autofill/provider/AutofillListModel.h"
#include "autofill/views/AddCredentialButton.h"
#include "autofill/views/BrandHeader.h"
#include "autofill/views/Controls.h"
#include "autofill/views/MainAutofillView.h"
#include "autofill/views/MessageState.h"
#include "autofill/views/NewEntryFormView.h"
#include "autofill/views/PickerListView.h"
#include "autofill/views/PickerParts.h"
#include "autofill/views/PickerRowDelegate.h"
#include "autofill/views/RowList.h"
#include "autofill/views/SearchField.h"
#include "autofill/views/SelectSpaceView.h"
#include "autofill/views/TextLine.h"
#include "autofill/views/WorkspaceTint.h"
#include "tests/store/ProjectionAtStart.h"
#include "tests/views/ViewModelFixture.h"

namespace keelfill::views {
namespace {

using keelfill::test::env;

class Picker : public test::ModelViewTest {
protected:
    std::shared_ptr<AutofillListModel> makeModel(AutofillRequest request, bool codes = false) {
        return std::make_shared<AutofillListModel>(source, context, std::move(request), std::nullopt, codes);
    }
    static AutofillRequest host(std::string h) { return AutofillRequest{.host = std::move(h)}; }
    // Loads the view's model and shows the view as the active window at the host's size.
    static void open(MainAutofillView& view) {
        view.model()->load();
        view.resize(480, 600);
        ASSERT_TRUE(test::showActive(view));
    }

    // The texts of the list, in order: section titles as drawn, rows by name.
    static std::vector<std::string> listed(const MainAutofillView& view) { return test::listTexts(view.list()); }
    static std::vector<std::string> rowNames(const MainAutofillView& view) {
        std::vector<std::string> out;
        const auto* model = view.list()->pickerModel();
        for (int row = 0; row < model->rowCount(); ++row)
            if (!model->isSection(row))
                out.push_back(model->index(row, 0).data().toString().toStdString());
        return out;
    }
};

TEST_F(Picker, ListsSuggestionsAndOtherItemsUnderTheirTitles) {
    seed();
    const auto model = makeModel(host("mail.example.com"));
    MainAutofillView view(model);
    EXPECT_EQ(view.minimumSize(), QSize(460, 560));
    model->load();
    EXPECT_EQ(view.screen(), MainAutofillView::Screen::list);
    ASSERT_EQ(view.content(), MainAutofillView::Content::list);
    EXPECT_EQ(view.header()->hostLine()->text(), "mail.example.com");
    EXPECT_EQ(listed(view), (std::vector<std::string>{"SUGGESTIONS FOR MAIL.EXAMPLE.COM", "Mail", "Mail backup",
                                                      "OTHER ITEMS", "Git", "Shop"}));

    // No subject: "Suggestions"; no suggestions at all: "All items".
    model->others.clear();
    model->changed();
    EXPECT_EQ(listed(view), (std::vector<std::string>{"SUGGESTIONS FOR MAIL.EXAMPLE.COM", "Mail", "Mail backup"}));
    const auto noSubject = makeModel({});
    MainAutofillView other(noSubject);
    noSubject->records = model->records;
    noSubject->changed();
    EXPECT_EQ(listed(other).front(), "SUGGESTIONS");
    EXPECT_TRUE(other.header()->hostLine()->isHidden());
    noSubject->others = noSubject->records;
    noSubject->records.clear();
    noSubject->changed();
    EXPECT_EQ(listed(other).front(), "ALL ITEMS");
}

TEST_F(Picker, ContentPrecedenceMessageBusyListEmpty) {
    seed();
    const auto model = makeModel(host("mail.example.com"));
    MainAutofillView view(model);
    model->load();

    model->isBusy = true;
    model->changed();
    EXPECT_EQ(view.content(), MainAutofillView::Content::busy); // replaces the list; header and search stay
    EXPECT_FALSE(view.searchField()->isHidden());

    model->message = ListMessage{"Open Velloran Password Manager to unlock", false};
    model->notice = "A notice";
    model->changed();
    EXPECT_EQ(view.content(), MainAutofillView::Content::message); // the message wins over busy
    EXPECT_EQ(view.messageState()->text(), "Open Velloran Password Manager to unlock");
    EXPECT_FALSE(view.notice()->isHidden()); // the notice stands above the message
    EXPECT_EQ(view.notice()->text(), "A notice");

    model->message.reset();
    model->isBusy = false;
    model->notice.reset();
    model->records.clear();
    model->others.clear();
    model->changed();
    EXPECT_EQ(view.content(), MainAutofillView::Content::empty);
    EXPECT_EQ(view.emptyState()->text(), "No credentials available");
    EXPECT_TRUE(view.notice()->isHidden());
    model->searchText = "abc";
    model->changed();
    EXPECT_EQ(view.emptyState()->text(), "No results for \"abc\"");
}

TEST_F(Picker, TypingSearchesOnEveryChangeAndKeepsFocusAndTextThroughModelChanges) {
    seed();
    const auto model = makeModel(host("mail.example.com"));
    MainAutofillView view(model);
    model->load();
    ASSERT_TRUE(test::showActive(view));
    QLineEdit* field = view.searchField()->lineEdit();
    field->setFocus();

    QTest::keyClicks(field, "sh");
    EXPECT_EQ(model->searchText, "sh");
    EXPECT_EQ(rowNames(view), std::vector<std::string>{"Shop"});
    // The model changes meanwhile (a notice appears): the field keeps its focus, its text and its cursor.
    field->setCursorPosition(1);
    model->notice = "Something to say";
    model->changed();
    EXPECT_TRUE(field->hasFocus());
    EXPECT_EQ(field->text(), "sh");
    EXPECT_EQ(field->cursorPosition(), 1);
    // Typing on goes on searching; the notice goes with the next search.
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, "x");
    EXPECT_EQ(model->searchText, "shx");
    EXPECT_FALSE(model->notice);
    EXPECT_EQ(view.content(), MainAutofillView::Content::empty);
    EXPECT_EQ(view.emptyState()->text(), "No results for \"shx\"");

    // The clear button empties the search and lists everything again.
    QTest::mouseClick(view.searchField()->clearButton(), Qt::LeftButton);
    EXPECT_EQ(model->searchText, "");
    EXPECT_EQ(listed(view).front(), "SUGGESTIONS FOR MAIL.EXAMPLE.COM");
}

TEST_F(Picker, ClickOrReturnOnARowFillsThatRecordAndEscapeCancels) {
    seed();
    struct Case {
        const char* name;
        bool byKeyboard;
        const char* user;
        const char* password;
    } cases[] = {{"Mail backup", false, "bob", "bob-secret"},
                 {"Shop", false, "carol", "shop-secret"},
                 {"Mail backup", true, "bob", "bob-secret"},
                 {"Git", true, "dan", "git-secret"}};
    for (const auto& c : cases) {
        const auto filledContext = std::make_shared<platform::RecordingCredentialContext>();
        const auto model = std::make_shared<AutofillListModel>(source, filledContext, host("mail.example.com"));
        MainAutofillView view(model);
        open(view);
        const int row = test::rowNamed(view.list(), c.name);
        ASSERT_GE(row, 0) << c.name;
        if (c.byKeyboard) {
            // Tab reaches the list (a click on a row never takes the focus from the search field); the arrow keys
            // walk the rows over the section titles, and Return picks the current one.
            view.searchField()->lineEdit()->setFocus();
            QTest::keyClick(view.searchField()->lineEdit(), Qt::Key_Tab);
            ASSERT_TRUE(view.list()->hasFocus());
            for (int i = 0; i < 20 && view.list()->currentIndex().row() != row; ++i)
                QTest::keyClick(view.list(), Qt::Key_Down);
            ASSERT_EQ(view.list()->currentIndex().row(), row);
            EXPECT_EQ(filledContext->password(), nullptr); // moving is not choosing
            QTest::keyClick(view.list(), Qt::Key_Return);
        } else {
            view.searchField()->lineEdit()->setFocus();
            test::clickRow(view.list(), row);
            EXPECT_TRUE(view.searchField()->lineEdit()->hasFocus());
        }
        const auto* filled = filledContext->password();
        ASSERT_NE(filled, nullptr) << c.name;
        EXPECT_EQ(filled->user, c.user);
        EXPECT_TRUE(filled->password == c.password) << c.name << ": the filled password is not the row's";
    }

    // Section titles are not rows to pick.
    const auto model = makeModel(host("mail.example.com"));
    MainAutofillView view(model);
    open(view);
    test::clickRow(view.list(), 0);
    EXPECT_EQ(context->password(), nullptr);
    QTest::keyClick(view.list(), Qt::Key_Up); // from nowhere up: the first row, never a title
    EXPECT_FALSE(view.list()->pickerModel()->isSection(view.list()->currentIndex().row()));

    const auto cancelled = std::make_shared<platform::RecordingCredentialContext>();
    const auto second = std::make_shared<AutofillListModel>(source, cancelled, host("x.example"));
    MainAutofillView other(second);
    ASSERT_TRUE(test::showActive(other));
    QTest::keyClick(&other, Qt::Key_Escape);
    ASSERT_NE(cancelled->cancellation(), nullptr);
    EXPECT_EQ(cancelled->cancellation()->code, 1);
}

TEST_F(Picker, TheCurrentRowStaysWithItsRecordAcrossASearch) {
    seed();
    const auto model = makeModel(host("mail.example.com"));
    MainAutofillView view(model);
    open(view);
    PickerListView* list = view.list();
    list->setFocus();
    const int shop = test::rowNamed(list, "Shop");
    list->setCurrentIndex(list->model()->index(shop, 0));

    // "h" keeps Shop with Git, "sh" keeps it alone: its row moves and stays current; a search that drops it leaves
    // no current row, and it is not current when it comes back.
    const auto currentName = [&] { return list->currentIndex().data().toString().toStdString(); };
    model->searchText = "h";
    model->search();
    EXPECT_EQ(rowNames(view), (std::vector<std::string>{"Git", "Shop"}));
    EXPECT_EQ(currentName(), "Shop");
    EXPECT_NE(list->currentIndex().row(), shop);
    model->searchText = "sh";
    model->search();
    EXPECT_EQ(currentName(), "Shop");
    EXPECT_EQ(list->currentIndex().row(), 1);
    model->searchText = "mail";
    model->search();
    EXPECT_FALSE(list->currentIndex().isValid());
    model->searchText = "";
    model->search();
    EXPECT_FALSE(list->currentIndex().isValid());

    // A model change that keeps the lists keeps the list as it is.
    list->setCurrentIndex(list->model()->index(test::rowNamed(list, "Git"), 0));
    int resets = 0;
    QObject::connect(list->model(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    model->notice = "x";
    model->changed();
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(currentName(), "Git");
}

TEST_F(Picker, AddButtonFollowsCanCreateAndNeverShowsForOneTimeCodes) {
    seed();
    const auto model = makeModel(host("mail.example.com"));
    MainAutofillView view(model);
    model->load();
    EXPECT_FALSE(view.addButton()->isHidden());
    const auto codes = makeModel(host("mail.example.com"), true);
    MainAutofillView codesView(codes);
    codes->load();
    EXPECT_TRUE(codesView.addButton()->isHidden());

    env.clear(); // no workspace file any more: canCreate is read on every render
    model->changed();
    EXPECT_TRUE(view.addButton()->isHidden());
}

TEST_F(Picker, OneWorkspaceOpensTheFormAtOnceAndCancelBringsTheListBack) {
    seed();
    const auto model = makeModel(host("mail.example.com"));
    MainAutofillView view(model);
    model->load();
    ASSERT_TRUE(test::showActive(view));
    QTest::mouseClick(view.addButton(), Qt::LeftButton);
    ASSERT_TRUE(model->creatingIn);
    EXPECT_EQ(model->creatingIn->id(), "cloud|W1");
    EXPECT_EQ(view.screen(), MainAutofillView::Screen::form);
    ASSERT_NE(view.form(), nullptr);
    EXPECT_EQ(view.form()->model(), model->newEntry);

    QTest::keyClick(&view, Qt::Key_Escape); // the form's cancel
    EXPECT_FALSE(model->creatingIn);
    EXPECT_FALSE(model->newEntry);
    EXPECT_EQ(view.screen(), MainAutofillView::Screen::list);
    test::settle();
    EXPECT_EQ(view.form(), nullptr);
}

TEST_F(Picker, TwoWorkspacesOpenTheChooserWhoseBackButtonCallsNothing) {
    seed({.secondWorkspace = true});
    const auto model = makeModel(host("mail.example.com"));
    MainAutofillView view(model);
    model->load();
    ASSERT_TRUE(test::showActive(view));
    int changes = 0;
    const auto counting = model->changed.connect([&] { ++changes; });

    QTest::mouseClick(view.addButton(), Qt::LeftButton);
    EXPECT_TRUE(view.choosingSpace());
    EXPECT_EQ(view.screen(), MainAutofillView::Screen::chooser);
    EXPECT_EQ(view.chooser()->list()->widgets().size(), 2u);
    QTest::keyClick(&view, Qt::Key_Escape); // the chooser's back
    EXPECT_FALSE(view.choosingSpace());
    EXPECT_EQ(view.screen(), MainAutofillView::Screen::list);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(model->creatingIn);

    // While the chooser is shown it stays, even if the model opens a form meanwhile.
    QTest::mouseClick(view.addButton(), Qt::LeftButton);
    model->startCreating(model->spaces()[0]);
    EXPECT_EQ(view.screen(), MainAutofillView::Screen::chooser);
    // Picking closes the chooser, then opens the form for the pick.
    QTest::mouseClick(view.chooser()->list()->widgets()[1], Qt::LeftButton);
    EXPECT_FALSE(view.choosingSpace());
    ASSERT_TRUE(model->creatingIn);
    EXPECT_EQ(model->creatingIn->id(), "zorvex|Z1");
    EXPECT_EQ(view.screen(), MainAutofillView::Screen::form);
    test::savePicture(view, "picker-form", QSize(480, 600));
}

TEST_F(Picker, AFormWithoutItsModelFallsThroughToTheList) {
    seed();
    const auto model = makeModel(host("mail.example.com"));
    MainAutofillView view(model);
    model->load();
    model->creatingIn = model->spaces()[0];
    model->changed();
    EXPECT_EQ(view.screen(), MainAutofillView::Screen::list);
}

TEST_F(Picker, LongTextsAreCutWithAnEllipsisInsideTheWindow) {
    seed();
    const auto model = makeModel(host("mail.example.com"));
    MainAutofillView view(model);
    model->load();
    view.resize(480, 600);
    view.show();
    // With room to spare, nothing is cut.
    for (int row = 0; row < view.list()->model()->rowCount(); ++row) {
        const auto place = view.list()->pickerModel()->placeOf(row);
        if (!place)
            continue;
        const PickerRow shown = view.list()->pickerModel()->row(*place);
        const auto layout =
            view.list()->rowDelegate()->rowLayout(shown, view.list()->visualRect(view.list()->model()->index(row, 0)));
        EXPECT_EQ(layout.shownName, shown.name);
        EXPECT_EQ(layout.shownDetail, shown.detail);
        EXPECT_EQ(layout.shownPlace, shown.place);
        EXPECT_EQ(layout.shownVault, shown.vault);
    }
    const std::string longName = "An entry name that goes on and on " + std::string(60, 'n');
    const std::string longDetail = "someone.with.a.long.address@" + std::string(60, 'd') + ".example";
    const std::string longWorkspace = "Workspace " + std::string(60, 'w') + " of the team (Shared)";
    const std::string longVault = "Vault " + std::string(60, 'v') + " kept for projects";
    AutofillRecord record;
    record.entryId = "L1";
    record.name = longName;
    record.detail = longDetail;
    record.workspace = longWorkspace;
    record.vault = longVault;
    record.type = 26;
    model->records = RecordList{record};
    model->others.clear();
    model->changed();
    // Nothing asks for more room than the window's smallest size.
    EXPECT_LE(view.minimumSizeHint().width(), 460);

    for (const int width : {460, 640}) {
        const QImage picture = test::savePicture(view, "picker-long-texts-" + std::to_string(width), {width, 560});
        PickerListView* list = view.list();
        ASSERT_EQ(list->width(), width);
        const int row = test::rowNamed(list, longName);
        ASSERT_EQ(row, 1);
        const QRect item = list->visualRect(list->model()->index(row, 0));
        const auto layout =
            list->rowDelegate()->rowLayout(list->pickerModel()->row(*list->pickerModel()->placeOf(row)), item);
        const QString ellipsis = QStringLiteral("\u2026");
        // Name and detail are cut at the end, each keeping a part; workspace label and vault name in the middle.
        EXPECT_TRUE(layout.shownName.endsWith(ellipsis)) << layout.shownName.toStdString();
        EXPECT_GT(layout.shownName.size(), 10);
        EXPECT_TRUE(layout.shownDetail.startsWith(" - someone")) << layout.shownDetail.toStdString();
        EXPECT_TRUE(layout.shownDetail.endsWith(ellipsis));
        for (const QString& middle : {layout.shownPlace, layout.shownVault}) {
            EXPECT_TRUE(middle.contains(ellipsis) && !middle.endsWith(ellipsis) && !middle.startsWith(ellipsis))
                << middle.toStdString();
        }
        EXPECT_TRUE(layout.shownPlace.startsWith("Workspace"));
        EXPECT_TRUE(layout.shownVault.endsWith("projects"));
        // Every piece lies inside the row, which lies inside the window.
        const QRect content = item.adjusted(8 + 6, 2, -(8 + 6), -2);
        for (const QRect& piece :
             {layout.name, layout.detail, layout.place, layout.bar, layout.vaultGlyph, layout.vault})
            EXPECT_TRUE(content.contains(piece))
                << piece.x() << "+" << piece.width() << " in " << content.x() << "+" << content.width();
        // And nothing is drawn between the row's content and the window's edge: the strip is all background.
        const QPoint topLeft = list->viewport()->mapTo(&view, QPoint(content.right() + 1, item.top()));
        const QColor background = picture.pixelColor(width - 1, topLeft.y());
        int ink = 0;
        for (int x = topLeft.x(); x < width; ++x)
            for (int y = topLeft.y(); y < topLeft.y() + item.height(); ++y)
                ink += picture.pixelColor(x, y) != background;
        EXPECT_EQ(ink, 0) << "pixels drawn past the row's content at width " << width;
    }
}

TEST_F(Picker, ThePointerHighlightsTheRowUnderIt) {
    seed();
    const auto model = makeModel(host("mail.example.com"));
    MainAutofillView view(model);
    open(view);
    PickerListView* list = view.list();
    const QRect mail = list->visualRect(list->model()->index(test::rowNamed(list, "Mail"), 0));
    const QRect shop = list->visualRect(list->model()->index(test::rowNamed(list, "Shop"), 0));
    // A point inside the row's rounded fill where nothing else is drawn.
    const auto fill = [&](const QRect& row) {
        const QImage picture = list->viewport()->grab().toImage();
        return picture.pixelColor(row.right() - 20, row.center().y());
    };
    const QColor plain = fill(mail);
    QTest::mouseMove(list->viewport(), mail.center());
    test::settle();
    EXPECT_NE(fill(mail), plain);
    EXPECT_EQ(fill(shop), plain);
    QTest::mouseMove(list->viewport(), shop.center());
    test::settle();
    EXPECT_EQ(fill(mail), plain);
    EXPECT_NE(fill(shop), plain);
}

TEST_F(Picker, Pictures) {
    seed({.secondWorkspace = true});
    const auto model = makeModel(host("mail.example.com"));
    MainAutofillView view(model);
    model->load();
    const QImage picker = test::savePicture(view, "picker", QSize(480, 600));
    const QColor background = view.palette().color(QPalette::Window);
    // The teal "Add entry" button, and a drawn row for every row on screen.
    EXPECT_TRUE(test::showsColour(picker, test::rectIn(view.addButton(), &view), QColor(28, 212, 176), 40));
    const auto rows = test::rowRectsOnScreen(view.list(), &view);
    EXPECT_EQ(rows.size(), 4u);
    for (const QRect& row : rows)
        EXPECT_GT(test::pixelsUnlike(picker, row, background), 0);

    QTest::mouseClick(view.addButton(), Qt::LeftButton);
    const QImage chooser = test::savePicture(view, "picker-chooser", QSize(480, 600));
    // A row per workspace, each with its product glyph in its tint; the list's rows are gone.
    const auto spaceRows = view.findChild<SelectSpaceView*>()->findChild<RowList*>()->widgets();
    ASSERT_EQ(spaceRows.size(), 2u);
    EXPECT_TRUE(test::showsColour(chooser, test::rectIn(spaceRows[0], &view), WorkspaceTint::cloud(), 40));
    EXPECT_TRUE(test::showsColour(chooser, test::rectIn(spaceRows[1], &view), WorkspaceTint::zorvex(), 40));
    EXPECT_FALSE(test::showsColour(chooser, test::rectIn(spaceRows[0], &view), WorkspaceTint::zorvex(), 40));
    EXPECT_EQ(test::pixelsUnlike(chooser, rows.back(), background), 0);
}

} // namespace
} // namespace keelfill::views
