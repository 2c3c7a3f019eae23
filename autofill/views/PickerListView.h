#pragma once

#include <QListView>
#include <functional>
#include <optional>
#include <vector>

#include "autofill/views/PickerListModel.h"

namespace keelfill::views {

class PickerRowDelegate;

// A picker's list in the platform's plain style: section titles and rows on the window background, drawn by
// PickerRowDelegate for the rows on screen only. A click on a row chooses it; so does Return (or Enter) on the
// current row once the list has the keyboard focus, which Up and Down move from row to row over the section titles.
// The list takes the focus only from the Tab key, so a click leaves it where it was (in the search field).
class PickerListView : public QListView {
    Q_OBJECT

public:
    PickerListView(PickerListModel::RowAt rowAt, PickerListModel::KeyAt keyAt, QWidget* parent = nullptr);

    PickerListModel* pickerModel() const { return model_; }
    PickerRowDelegate* rowDelegate() const { return delegate_; }

    // Shows new content. The current row stays on the row of the same key when the new content has one;
    // otherwise the list starts again from its top.
    void setSections(std::vector<PickerListModel::Section> sections);

    // Called with the place of the row the user chose.
    void setOnChoose(std::function<void(PickerListModel::Place)> onChoose) { onChoose_ = std::move(onChoose); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    void choose(const QModelIndex& index);

    PickerListModel* model_;
    PickerRowDelegate* delegate_;
    std::function<void(PickerListModel::Place)> onChoose_;
    // The key of the current row, taken when it became current: the content may change under it before the list
    // hears of it.
    std::optional<std::uint64_t> currentKey_;
};

} // namespace keelfill::views
