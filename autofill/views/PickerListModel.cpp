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

bool PickerListModel::isSection(int row) const {
    int start = 0;
    for (const auto& section : sections_) {
        if (row == start)
            return true;
        start += 1 + static_cast<int>(section.count);
        if (row < start)
            return false;
    }
    return false;
}

std::optional<PickerListModel::Place> PickerListModel::placeOf(int row) const {
    int start = 0;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        const int end = start + 1 + static_cast<int>(sections_[s].count);
        if (row > start && row < end)
            return Place{s, static_cast<std::size_t>(row - start - 1)};
        if (row < end)
            return std::nullopt;
        start = end;
    }
    return std::nullopt;
}

int PickerListModel::rowOf(Place place) const {
    int start = 0;
    for (std::size_t s = 0; s < place.section && s < sections_.size(); ++s)
        start += 1 + static_cast<int>(sections_[s].count);
    return start + 1 + static_cast<int>(place.index);
}

QString PickerListModel::sectionTitle(int row) const {
    int start = 0;
    for (const auto& section : sections_) {
        if (row == start)
            return QString::fromStdString(keelfill::text::upper(section.title.toStdString()));
        start += 1 + static_cast<int>(section.count);
    }
    return {};
}

QVariant PickerListModel::data(const QModelIndex& index, int role) const {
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
