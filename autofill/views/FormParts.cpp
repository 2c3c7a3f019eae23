/*
 * Builds the shared parts of the forms. FormPage lays the caller's fields in a scroll area above
 * the Cancel and save buttons, and labelledField puts a label and an optional required dot over a
 * control. IdPicker is a combo box whose rows carry string ids; only the user's choices reach its
 * callback. The text helpers move strings and secrets into line edits without disturbing them
 * needlessly, and FormAlert creates, updates and dismisses the window-modal failure box as its
 * update() calls dictate.
 */
#include "autofill/views/FormParts.h"

#include <QAbstractItemView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QVBoxLayout>

#include "autofill/views/Controls.h"
#include "autofill/views/ProgressIndicator.h"
#include "autofill/views/TextLine.h"
#include "autofill/views/ViewStyle.h"

namespace keelfill::views {

namespace {

class RequiredMark : public QWidget {
public:
    explicit RequiredMark(QWidget* parent) : QWidget(parent) {
        setFixedSize(5, 5);
        setToolTip(QStringLiteral("Required"));
        setObjectName(QStringLiteral("requiredMark"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(systemOrange());
        painter.drawEllipse(QRectF(rect()));
    }
};

// The column is handed back through the out-pointer, so the two labelledField overloads can append
// either a widget or a layout below the label.
QWidget* fieldFrame(const QString& label, bool required, QWidget* parent, QVBoxLayout** column) {
    auto* field = new QWidget(parent);
    *column = new QVBoxLayout(field);
    (*column)->setContentsMargins(0, 0, 0, 0);
    (*column)->setSpacing(5);
    auto* title = new QHBoxLayout;
    title->setSpacing(5);
    auto* text = new TextLine(label, systemFont(11, QFont::Medium), Foreground::secondary, Qt::ElideRight, field);
    text->setObjectName(QStringLiteral("fieldLabel"));
    title->addWidget(text, 0, Qt::AlignVCenter);
    if (required)
        title->addWidget(new RequiredMark(field), 0, Qt::AlignVCenter);
    title->addStretch(1);
    (*column)->addLayout(title);
    return field;
}

} // namespace

FormPage::FormPage(const QString& saveText, const AddFields& addFields, QWidget* parent)
    : QWidget(parent), saveText_(saveText) {
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setFocusPolicy(Qt::NoFocus); // the fields take the keyboard, not the area around them
    scroll->viewport()->setAutoFillBackground(false);
    // The fields widget is made without a parent; setWidget hands it to the scroll area, which
    // then owns it.
    auto* fields = new QWidget;
    fields->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(fields);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);
    addFields(fields, column);
    // The trailing stretch keeps short forms pinned to the top instead of spreading their fields
    // over the whole height.
    column->addStretch(1);
    scroll->setWidget(fields);
    page->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(16, 0, 16, 14);
    footer->setSpacing(10);
    footer->addStretch(1);
    cancel_ = new PushButton(QStringLiteral("Cancel"), this);
    cancel_->setFont(systemFont(13));
    footer->addWidget(cancel_);
    save_ = new PushButton(saveText_, this);
    save_->setFont(systemFont(13));
    save_->setDefault(true);
    // The minimum is taken while the button still shows saveText_. Without it, showSaving would
    // clear the text and let the button shrink to the indicator.
    save_->setMinimumWidth(save_->sizeHint().width()); // keeps its width while the indicator stands in
    // This layout centres the progress indicator over the button's face; the button still draws
    // its bezel underneath.
    auto* saveLayout = new QHBoxLayout(save_);
    saveLayout->setContentsMargins(0, 0, 0, 0);
    saveProgress_ = new ProgressIndicator(16, save_);
    saveLayout->addWidget(saveProgress_, 0, Qt::AlignCenter);
    saveProgress_->hide();
    footer->addWidget(save_);
    page->addLayout(footer);
}

void FormPage::showSaving(bool saving) {
    save_->setText(saving ? QString() : saveText_);
    saveProgress_->setVisible(saving);
}

void FormPage::enableSave(bool enabled, QWidget* field) {
    // Focus is moved before the button is disabled. Disabling first would let Qt pass the focus on
    // by itself.
    if (!enabled && save_->hasFocus())
        field->setFocus(Qt::OtherFocusReason);
    save_->setEnabled(enabled);
}

QWidget* labelledField(const QString& label, bool required, QWidget* control, QWidget* parent) {
    QVBoxLayout* column = nullptr;
    QWidget* field = fieldFrame(label, required, parent, &column);
    column->addWidget(control);
    return field;
}

QWidget* labelledField(const QString& label, bool required, QLayout* control, QWidget* parent) {
    QVBoxLayout* column = nullptr;
    QWidget* field = fieldFrame(label, required, parent, &column);
    column->addLayout(control);
    return field;
}

IdPicker::IdPicker(std::function<void(const std::string&)> onChoose, QWidget* parent)
    : QComboBox(parent), onChoose_(std::move(onChoose)) {
    // The size of the fields beside it, whatever the desktop's font; its list is a window of its own, which takes
    // no font from its parent.
    setFont(systemFont(13));
    view()->setFont(font());
    // Only a choice of the user's reports; changes made here do not.
    connect(this, &QComboBox::activated, this, [this](int index) {
        // Row indices of the combo box match rows_ one to one, because setRows adds items in the
        // same order. The range check covers index -1 and an empty picker.
        if (index >= 0 && index < static_cast<int>(rows_.size()) && onChoose_)
            onChoose_(rows_[static_cast<std::size_t>(index)].second);
    });
    view()->installEventFilter(this);
}

bool IdPicker::eventFilter(QObject* watched, QEvent* event) {
    // Space in the open list chooses the highlighted row, as Return does there (Qt's list would only select it).
    if (watched == view() && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier) {
            const QModelIndex row = view()->currentIndex();
            if (row.isValid() && (row.flags() & Qt::ItemIsEnabled)) {
                // The list is closed first, then the row is made current and activated is emitted,
                // which runs the same handler as a mouse choice. Even with no usable row, Space is
                // consumed so the list never sees it.
                hidePopup();
                setCurrentIndex(row.row());
                Q_EMIT activated(row.row());
            }
            event->accept();
            return true;
        }
    }
    return QComboBox::eventFilter(watched, event);
}

void IdPicker::setRows(const std::vector<std::pair<std::string, std::string>>& rows) {
    // Equal rows return early, keeping the current selection and an open list untouched.
    if (rows == rows_)
        return;
    // The blocker silences the index-change signals that clear() and addItem() emit. activated is
    // only emitted for the user anyway.
    const QSignalBlocker quiet(this);
    rows_ = rows;
    clear();
    for (const auto& [text, id] : rows_)
        addItem(QString::fromStdString(text), QString::fromStdString(id));
}

void IdPicker::select(const std::string& id) {
    const QSignalBlocker quiet(this);
    int index = -1;
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].second == id) {
            index = static_cast<int>(i);
            break;
        }
    // An id found in no row gives index -1, which shows no row.
    setCurrentIndex(index);
}

std::string IdPicker::selectedId() const {
    const int index = currentIndex();
    // With no row chosen, the id is an empty string.
    return index >= 0 && index < static_cast<int>(rows_.size()) ? rows_[static_cast<std::size_t>(index)].second
                                                                : std::string();
}

void IdPicker::showVaults(const std::vector<VaultOption>& vaults, const std::string& selectedId) {
    std::vector<std::pair<std::string, std::string>> vaultRows;
    for (const auto& vault : vaults)
        vaultRows.emplace_back(vault.displayName(), vault.id);
    // The rows are set first, so that select() can find the id among the new vaults.
    setRows(vaultRows);
    select(selectedId);
}

QString IdPicker::shownText() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    // The width is that of the style's edit field, not of the whole combo box, so the arrow area
    // is left out before the text is cut.
    return fontMetrics().elidedText(option.currentText, Qt::ElideRight, field.width());
}

void IdPicker::paintEvent(QPaintEvent*) {
    // As QComboBox draws itself, with the text cut to the field.
    QStylePainter painter(this);
    // The label is drawn with the painter's pen, so setting it here gives the text the palette's
    // Text colour.
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    // The frame and arrow are drawn with the full text, then the label alone is drawn with the cut
    // text.
    option.currentText = shownText();
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

void showText(QLineEdit* field, const std::string& text) {
    const QString value = QString::fromStdString(text);
    // setText would move the cursor to the end and drop the selection, so it only runs when the
    // text really differs.
    if (field->text() != value)
        field->setText(value);
}

void showSecret(QLineEdit* field, const SecretString& secret) {
    QString value = QString::fromUtf8(secret.data(), static_cast<qsizetype>(secret.size()));
    if (field->text() != value)
        field->setText(value);
    // The local string's characters are overwritten once the field has its text.
    value.fill(QChar(0));
}

SecretString secretOf(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    SecretString secret(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    // The temporary UTF-8 bytes are zeroed once they have been copied into the secret.
    utf8.fill('\0');
    return secret;
}

FormAlert::FormAlert(QWidget* window, std::function<void()> onDismiss)
    : window_(window), onDismiss_(std::move(onDismiss)) {}

FormAlert::~FormAlert() {
    if (box_) {
        // Disconnecting first keeps the finished handler, which captures this object, from running
        // once the object is gone.
        box_->disconnect();
        box_->deleteLater();
    }
}

void FormAlert::update(bool showing, const std::string& title, const std::string& message) {
    if (!showing) {
        if (box_) {
            // box_ is cleared before the box is closed, and the box is disconnected so that
            // close() does not emit finished into the handler. As a result, hiding the alert from
            // the model never reports a dismissal.
            QMessageBox* box = std::exchange(box_, nullptr);
            box->disconnect();
            box->close();
            box->deleteLater();
        }
        return;
    }
    if (!box_) {
        box_ = new QMessageBox(window_);
        box_->setIcon(QMessageBox::Warning);
        box_->setFont(systemFont(13));
        box_->setStandardButtons(QMessageBox::NoButton);
        // With the standard buttons removed, the single "OK" is the only button, and its reject
        // role makes it only dismiss the box.
        box_->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        box_->setWindowModality(Qt::WindowModal);
        // box_ is cleared before onDismiss_ runs, so a callback that calls update(false, ...)
        // finds no box and does not close it a second time. The handler is tied to window_, so it
        // goes away with the window.
        QObject::connect(box_, &QMessageBox::finished, window_, [this] {
            if (!box_)
                return;
            box_->deleteLater();
            box_ = nullptr;
            if (onDismiss_)
                onDismiss_();
        });
        box_->setText(QString::fromStdString(title));
        box_->setInformativeText(QString::fromStdString(message));
        // open() shows the box window-modal and returns at once, so the code does not wait for the
        // user.
        box_->open();
        return;
    }
    // Later calls while the box is up only refresh its texts; they never open a second box.
    box_->setText(QString::fromStdString(title));
    box_->setInformativeText(QString::fromStdString(message));
}

} // namespace keelfill::views
