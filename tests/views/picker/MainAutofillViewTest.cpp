// The password picker's root view over a real model: which screen and which content the model's state gives,
// the search row, the add button and the workspace chooser, and the clicks and keys handed back to the model.

#include <QLineEdit>

#include "autofill/provider/AutofillListModel.h"
#include "autofill/views/AddCredentialButton.h"
#include "autofill/views/BrandHeader.h"
#include "autofill/views/Controls.h"
#include "autofill/views/EntryRowView.h"
#include "autofill/views/MainAutofillView.h"
#include "autofill/views/MessageState.h"
#include "autofill/views/NewEntryFormView.h"
#include "autofill/views/PickerParts.h"
#include "autofill/views/RowList.h"
#include "autofill/views/SearchField.h"
#include "autofill/views/SelectSpaceView.h"
#include "autofill/views/TextLine.h"
#include "tests/views/ViewModelFixture.h"

namespace keelfill::views {
namespace {

const auto& env = keelfill::test::projection();

class Picker : public test::ModelViewTest {
protected:
    std::shared_ptr<AutofillListModel> makeModel(AutofillRequest request, bool codes = false) {
        return std::make_shared<AutofillListModel>(source, context, std::move(request), std::nullopt, codes);
    }
    static AutofillRequest host(std::string h) { return AutofillRequest{.host = std::move(h)}; }

    // The texts of the list, in order: section titles as drawn, rows by name.
    static std::vector<std::string> listed(const MainAutofillView& view) {
        std::vector<std::string> out;
        for (auto* widget : view.list()->widgets()) {
            if (auto* header = qobject_cast<SectionHeader*>(widget))
                out.push_back(header->shownText().toStdString());
            else if (auto* row = qobject_cast<HoverRow*>(widget))
                out.push_back(row->content()->nameLine()->text().toStdString());
        }
        return out;
    }
    static std::vector<std::string> rowNames(const MainAutofillView& view) {
        std::vector<std::string> out;
        for (auto* widget : view.list()->widgets())
            if (auto* r = qobject_cast<HoverRow*>(widget))
                out.push_back(r->content()->nameLine()->text().toStdString());
        return out;
    }
    static HoverRow* row(const MainAutofillView& view, const std::string& name) {
        for (auto* widget : view.list()->widgets())
            if (auto* r = qobject_cast<HoverRow*>(widget); r && r->content()->nameLine()->text().toStdString() == name)
                return r;
        return nullptr;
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

TEST_F(Picker, RowsKeepTheirWidgetsWhileTheirRecordsStay) {
    seed();
    const auto model = makeModel(host("mail.example.com"));
    MainAutofillView view(model);
    model->load();
    HoverRow* mail = row(view, "Mail");
    ASSERT_NE(mail, nullptr);
    model->notice = "x";
    model->changed();
    EXPECT_EQ(row(view, "Mail"), mail);
}

TEST_F(Picker, ClickingARowFillsItsPasswordAndEscapeCancels) {
    seed();
    const auto model = makeModel(host("mail.example.com"));
    MainAutofillView view(model);
    model->load();
    view.resize(480, 600);
    ASSERT_TRUE(test::showActive(view));
    HoverRow* backup = row(view, "Mail backup");
    ASSERT_NE(backup, nullptr);
    QTest::mouseClick(backup, Qt::LeftButton);
    const auto* filled = context->password();
    ASSERT_NE(filled, nullptr);
    EXPECT_EQ(filled->user, "bob");
    EXPECT_TRUE(filled->password == "bob-secret") << "the filled password is not the row's";

    const auto cancelled = std::make_shared<platform::RecordingCredentialContext>();
    const auto second = std::make_shared<AutofillListModel>(source, cancelled, host("x.example"));
    MainAutofillView other(second);
    ASSERT_TRUE(test::showActive(other));
    QTest::keyClick(&other, Qt::Key_Escape);
    ASSERT_NE(cancelled->cancellation(), nullptr);
    EXPECT_EQ(cancelled->cancellation()->code, 1);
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

TEST_F(Picker, Pictures) {
    seed({.secondWorkspace = true});
    const auto model = makeModel(host("mail.example.com"));
    MainAutofillView view(model);
    model->load();
    test::savePicture(view, "picker", QSize(480, 600));
    QTest::mouseClick(view.addButton(), Qt::LeftButton);
    test::savePicture(view, "picker-chooser", QSize(480, 600));
}

} // namespace
} // namespace keelfill::views
