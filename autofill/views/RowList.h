#pragma once

#include <QScrollArea>
#include <functional>
#include <map>
#include <string>
#include <vector>

class QVBoxLayout;

namespace keelfill::views {

// A plain list over the window background for a few rows (the workspace chooser's): rows one under the other, in
// a vertical scroll area, each inset 8 left and right and 2 above and below. The arrow keys move the keyboard from
// row to row and stop at the first and the last, as in a list (Home and End go to either end); Tab leaves the rows.
// Items are keyed: setting new items keeps the widget of every key that stays (its hover state and whatever else it
// holds), updates it in place, makes widgets only for new keys and drops the rest. A key may repeat: its n-th item
// keeps the widget of its n-th item before.
class RowList : public QScrollArea {
    Q_OBJECT

public:
    struct Item {
        std::string key;
        std::function<QWidget*()> make;
        std::function<void(QWidget*)> update; // may be empty
    };

    explicit RowList(QWidget* parent = nullptr);

    void setItems(std::vector<Item> items);
    // The widgets in list order.
    std::vector<QWidget*> widgets() const;
    QWidget* widget(const std::string& key) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* content_;
    QVBoxLayout* layout_;
    std::vector<std::pair<std::string, QWidget*>> order_;
};

} // namespace keelfill::views
