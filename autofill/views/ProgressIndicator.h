#pragma once

#include <QTimer>
#include <QWidget>

namespace keelfill::views {

// An indeterminate progress indicator: a ring of fading spokes that turns while it is shown.
class ProgressIndicator : public QWidget {
    Q_OBJECT

public:
    // side: the indicator's size in points (32 regular, 16 small).
    explicit ProgressIndicator(double side = 32, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    double side_;
    int step_ = 0;
    QTimer timer_;
};

} // namespace keelfill::views
