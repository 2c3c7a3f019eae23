#pragma once

// The small state views of the pickers: the notice line and the empty or no-result state. (Section titles are
// drawn by the list's row delegate.)

#include <QWidget>
#include <string>

namespace keelfill::views {

class WrappedText;
class SymbolView;

// The notice above a list: an information symbol and the text, wrapped over as many lines as it takes.
class NoticeBanner : public QWidget {
    Q_OBJECT

public:
    explicit NoticeBanner(const std::string& text, QWidget* parent = nullptr);
    void setText(const std::string& text);
    QString text() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    WrappedText* text_;
};

// What an empty list shows: a tray and "No credentials available", or, while a search text is set (blanks
// count), a magnifying glass and "No results for" the text in straight quotation marks.
class EmptyState : public QWidget {
    Q_OBJECT

public:
    explicit EmptyState(const std::string& searchText, QWidget* parent = nullptr);
    void setSearchText(const std::string& searchText);
    QString text() const;
    SymbolView* symbol() const { return symbol_; }

private:
    SymbolView* symbol_;
    WrappedText* text_;
};

} // namespace keelfill::views
