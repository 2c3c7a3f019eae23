#include "autofill/views/RowList.h"

#include <QFrame>
#include <QKeyEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace keelfill::views {

RowList::RowList(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setFocusPolicy(Qt::NoFocus); // the rows take the keyboard, not the area around them
    // The window background shows through.
    viewport()->setAutoFillBackground(false);
    content_ = new QWidget;
    content_->setAutoFillBackground(false);
    layout_ = new QVBoxLayout(content_);
    layout_->setContentsMargins(0, 4, 0, 4);
    layout_->setSpacing(0);
    layout_->addStretch(1);
    setWidget(content_);
}

void RowList::setItems(std::vector<Item> items) {
    // Equal keys stay in list order here, so the n-th item of a repeated key finds the n-th widget it had.
    std::multimap<std::string, QWidget*> old;
    for (auto& [key, widget] : order_)
        old.emplace(key, widget);

    std::vector<std::pair<std::string, QWidget*>> next;
    next.reserve(items.size());
    for (auto& item : items) {
        QWidget* widget = nullptr;
        if (const auto found = old.lower_bound(item.key); found != old.end() && found->first == item.key) {
            widget = found->second;
            old.erase(found);
            if (item.update)
                item.update(widget);
        } else {
            widget = item.make();
            widget->setParent(content_);
            widget->installEventFilter(this);
        }
        next.emplace_back(item.key, widget);
    }
    // Later, not now: the widget may be the row whose click is being handled.
    for (auto& [key, widget] : old) {
        widget->hide();
        widget->deleteLater();
    }

    // Lay the kept and new widgets out in their new order.
    while (layout_->count() > 0)
        delete layout_->takeAt(0);
    for (auto& [key, widget] : next) {
        auto* inset = new QVBoxLayout;
        inset->setContentsMargins(8, 2, 8, 2);
        inset->addWidget(widget);
        layout_->addLayout(inset);
        widget->show();
    }
    layout_->addStretch(1);
    order_ = std::move(next);
}

std::vector<QWidget*> RowList::widgets() const {
    std::vector<QWidget*> list;
    for (const auto& [key, widget] : order_)
        list.push_back(widget);
    return list;
}

QWidget* RowList::widget(const std::string& key) const {
    for (const auto& [k, widget] : order_)
        if (k == key)
            return widget;
    return nullptr;
}

bool RowList::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QScrollArea::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & ~Qt::KeypadModifier)
        return QScrollArea::eventFilter(watched, event);
    std::vector<QWidget*> rows;
    for (const auto& [k, widget] : order_)
        if (widget->isVisible() && widget->isEnabled())
            rows.push_back(widget);
    const auto at = std::find(rows.begin(), rows.end(), watched);
    if (at == rows.end())
        return QScrollArea::eventFilter(watched, event);
    const auto index = static_cast<std::ptrdiff_t>(at - rows.begin());
    const auto last = static_cast<std::ptrdiff_t>(rows.size()) - 1;
    std::ptrdiff_t next = index;
    switch (key->key()) {
    case Qt::Key_Up:
        next = std::max<std::ptrdiff_t>(index - 1, 0);
        break;
    case Qt::Key_Down:
        next = std::min(index + 1, last);
        break;
    case Qt::Key_Home:
    case Qt::Key_PageUp:
        next = 0;
        break;
    case Qt::Key_End:
    case Qt::Key_PageDown:
        next = last;
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        break; // one column: nowhere to go, and no leaving the rows either
    default:
        return QScrollArea::eventFilter(watched, event);
    }
    QWidget* row = rows[static_cast<std::size_t>(next)];
    if (row != watched) {
        row->setFocus(Qt::TabFocusReason); // the keyboard's move: the row shows the ring
        ensureWidgetVisible(row);
    }
    return true;
}

} // namespace keelfill::views
