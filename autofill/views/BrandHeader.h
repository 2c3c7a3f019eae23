#pragma once

#include <QImage>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

namespace keelfill::views {

class CircleSymbolButton;
class TextLine;

// The product logo: the bundle resource "app-icon.png" fitted into the frame, or a rounded square of the brand
// gradient when there is none.
class BrandLogo : public QWidget {
    Q_OBJECT

public:
    explicit BrandLogo(QWidget* parent = nullptr);
    // The logo image, loaded once per process on first use.
    static const std::optional<QImage>& cached();

protected:
    void paintEvent(QPaintEvent* event) override;
};

// The top row of the pickers and of the new-passkey form: logo, product title, the website (or relying party) the
// request is for, and the close button, which Escape presses too.
class BrandHeader : public QWidget {
    Q_OBJECT

public:
    BrandHeader(const std::string& host, std::function<void()> onCancel, QWidget* parent = nullptr);

    void setHost(const std::string& host);
    TextLine* titleLine() const { return title_; }
    TextLine* hostLine() const { return host_; }
    CircleSymbolButton* closeButton() const { return close_; }

private:
    TextLine* title_;
    TextLine* host_;
    CircleSymbolButton* close_;
    std::function<void()> onCancel_;
};

} // namespace keelfill::views
