#pragma once

#include <QWidget>
#include <string>

namespace keelfill::views {

class WrappedText;
class SymbolView;

// The full-area message that stands in for a list: the text centred, with a red warning triangle above it for
// errors.
class MessageState : public QWidget {
    Q_OBJECT

public:
    MessageState(const std::string& text, bool isError, QWidget* parent = nullptr);

    void setMessage(const std::string& text, bool isError);
    QString text() const;
    bool showsWarning() const;

private:
    SymbolView* warning_;
    WrappedText* text_;
};

} // namespace keelfill::views
