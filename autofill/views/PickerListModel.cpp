/*
 * Flattens titled sections into one Qt list column: each section takes one title row, followed by
 * as many rows as its count. rows_ keeps the total so rowCount need not walk the sections. locate
 * maps a flat row to a section and an offset by walking the sections, and isSection, placeOf,
 * sectionTitle and data all build on it; rowOf walks the other way. Row content is fetched through
 * rowAt only when data asks for it, so setSections must be called again whenever a section's size
 * changes.
 */
#include "autofill/views/PickerListModel.h"

#include "autofill/support/Text.h"

namespace keelfill::views {

PickerListModel::PickerListModel(RowAt rowAt, KeyAt keyAt, QObject* parent)
    : QAbstractListModel(parent), rowAt_(std::move(rowAt)), keyAt_(std::move(keyAt)) {}

void PickerListModel::setSections(std::vector<Section> sections) {
    beginResetModel();
    sections_ = std::move(sections);
    rows_ = 0;
    for (const auto& section : sections_)
        rows_ += 1 + static_cast<int>(section.count);
    endResetModel();
}

int PickerListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}

std::optional<std::pair<std::size_t, int>> PickerListModel::locate(int row) const {
    int start = 0;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const int end = start + 1 + static_cast<int>(sections_[s].count);
        // Reached only for a negative row, because every earlier section was already passed
        // without a match.
        if (row < start)
            return std::nullopt;
        // Offset 0 is the title. With sections of 2 and 3 rows, row 4 has start 3 and end 7, so it
        // is section 1, offset 1.
        if (row < end)
            return std::pair{s, row - start};
        start = end;
    }
    return std::nullopt;
}

bool PickerListModel::isSection(int row) const {
    const auto at = locate(row);
    return at && at->second == 0;
}

std::optional<PickerListModel::Place> PickerListModel::placeOf(int row) const {
    const auto at = locate(row);
    if (!at || at->second == 0)
        return std::nullopt;
    // The offset minus one, so the first row under a title is index 0.
    return Place{at->first, static_cast<std::size_t>(at->second - 1)};
}

int PickerListModel::rowOf(Place place) const {
    int start = 0;
    // Sums the row counts of the sections before place.section. A section number past the last
    // gives the sum of all of them.
    for (std::size_t s = 0; s < place.section && s < sections_.size(); ++s)
        start += 1 + static_cast<int>(sections_[s].count);
    // Example: place {1, 0} after a first section of 2 rows gives 3 + 1 + 0 = 4.
    return start + 1 + static_cast<int>(place.index);
}

QString PickerListModel::sectionTitle(int row) const {
    const auto at = locate(row);
    if (!at || at->second != 0)
        return {};
    return QString::fromStdString(keelfill::text::upper(sections_[at->first].title.toStdString()));
}

QVariant PickerListModel::data(const QModelIndex& index, int role) const {
    // Only the display role is served, and rows at or past rows_ are refused before locate is
    // asked.
    if (!index.isValid() || index.row() >= rows_ || role != Qt::DisplayRole)
        return {};
    if (const auto place = placeOf(index.row()))
        return rowAt_(*place).name;
    return sectionTitle(index.row());
}

Qt::ItemFlags PickerListModel::flags(const QModelIndex& index) const {
    if (!index.isValid() || isSection(index.row()))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

} // namespace keelfill::views
