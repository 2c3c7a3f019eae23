#pragma once

#include <QAbstractListModel>
#include <QColor>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "autofill/views/EntryIconView.h"

namespace keelfill::views {

// What one row of a picker's list shows, as the row lays it out: the badge, the name with the text after it, and
// a second line telling where the entry lives.
struct PickerRow {
    EntryIconView::Fields badge;
    QString name;   // as the user reads it ("Unknown Name" for an entry without one)
    QString detail; // drawn right after the name in the secondary style, " - " included; empty: nothing
    // The second line: the workspace product's logo in its tint (password rows only), the workspace label, and the
    // vault after a bar when there is one.
    std::optional<std::int64_t> productGlyph;
    QColor productTint;
    QString place;
    QString vault;
};

// A picker's list for a list view: sections, each a title followed by its rows, flattened into one column. It
// keeps only the sections' titles and sizes; a row's content is read from the picker's own lists, through rowAt,
// when the view draws it, so the model holds nothing per row however long the lists are.
//
// Qt::DisplayRole is a row's name as the user reads it, or a section's title as drawn (in capitals). Section titles
// are neither enabled nor selectable.
class PickerListModel : public QAbstractListModel {
    Q_OBJECT

public:
    struct Section {
        QString title;
        std::size_t count = 0;
        bool operator==(const Section&) const = default;
    };
    // Where a list row points: row `index` of section `section`.
    struct Place {
        std::size_t section = 0;
        std::size_t index = 0;
    };
    using RowAt = std::function<PickerRow(Place)>;
    // A row's key: rows of the same entry have the same key from one content to the next.
    using KeyAt = std::function<std::uint64_t(Place)>;

    PickerListModel(RowAt rowAt, KeyAt keyAt, QObject* parent = nullptr);

    // Replaces the content (the model resets). The rows are read through rowAt and keyAt from now on.
    void setSections(std::vector<Section> sections);
    const std::vector<Section>& sections() const { return sections_; }

    bool isSection(int row) const;
    // The row's place; nothing for a section title or a row outside the list.
    std::optional<Place> placeOf(int row) const;
    // The list row of a place.
    int rowOf(Place place) const;
    PickerRow row(const Place& place) const { return rowAt_(place); }
    std::uint64_t key(const Place& place) const { return keyAt_(place); }
    // The title of the section at the row, in capitals as it is drawn.
    QString sectionTitle(int row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // The section the row falls in and the row's offset in it (0: its title); nothing outside the list.
    std::optional<std::pair<std::size_t, int>> locate(int row) const;

    RowAt rowAt_;
    KeyAt keyAt_;
    std::vector<Section> sections_;
    int rows_ = 0;
};

} // namespace keelfill::views
