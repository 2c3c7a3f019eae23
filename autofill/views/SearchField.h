#pragma once

#include <QWidget>
#include <functional>
#include <string>

class QLineEdit;

namespace keelfill::views {

class PlainButton;

// The search box: a magnifying glass, a frameless text field with the placeholder "Search", and a clear button
// while there is text. Two-way bound: typing writes the text through `write`; setText shows a value owned
// elsewhere. Every change of the text, whoever makes it, calls onCommit, and so does Return.
class SearchField : public QWidget {
    Q_OBJECT

public:
    SearchField(std::function<void(const std::string&)> write, std::function<void()> onCommit,
                QWidget* parent = nullptr);

    // Shows the bound value; the text field (its cursor and focus) is left alone when it shows it already.
    void setText(const std::string& text);
    std::string text() const;
    QLineEdit* lineEdit() const { return edit_; }
    PlainButton* clearButton() const { return clear_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void changed(const QString& text, bool fromUser);

    QLineEdit* edit_;
    PlainButton* clear_;
    std::function<void(const std::string&)> write_;
    std::function<void()> onCommit_;
};

} // namespace keelfill::views
