#pragma once

#include <QLinearGradient>
#include <functional>

#include "autofill/views/Controls.h"

namespace keelfill::views {

// "+ Add entry" on the brand gradient (a lighter one while the pointer is over it).
class AddCredentialButton : public PlainButton {
    Q_OBJECT

public:
    explicit AddCredentialButton(std::function<void()> onAdd, QWidget* parent = nullptr);

    // The two gradients, from the top-leading to the bottom-trailing corner of a unit square; made once.
    static const QGradientStops& base();
    static const QGradientStops& hover();

private:
    std::function<void()> onAdd_;
};

} // namespace keelfill::views
