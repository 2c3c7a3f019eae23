#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include "autofill/store/AutofillRecord.h"

namespace keelfill {

// A read-only list of records that shares the records it lists: positions into one immutable record list. The
// source's record cache hands out such lists, so that a ranking of 10,000 records costs its positions rather than
// a copy of each record, and another thread may keep one while the main thread drops the cache. A list made from
// records of its own holds them in the same way.
class RecordList {
public:
    using value_type = AutofillRecord;
    using size_type = std::size_t;

    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = AutofillRecord;
        using difference_type = std::ptrdiff_t;
        using pointer = const AutofillRecord*;
        using reference = const AutofillRecord&;

        const_iterator() = default;
        const_iterator(const RecordList* list, std::size_t at) : list_(list), at_(at) {}

        reference operator*() const { return (*list_)[at_]; }
        pointer operator->() const { return &(*list_)[at_]; }
        reference operator[](difference_type n) const { return (*list_)[at_ + static_cast<std::size_t>(n)]; }
        const_iterator& operator++() { return ++at_, *this; }
        const_iterator operator++(int) { return {list_, at_++}; }
        const_iterator& operator--() { return --at_, *this; }
        const_iterator operator--(int) { return {list_, at_--}; }
        const_iterator& operator+=(difference_type n) { return at_ += static_cast<std::size_t>(n), *this; }
        const_iterator& operator-=(difference_type n) { return at_ -= static_cast<std::size_t>(n), *this; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

    private:
        const RecordList* list_ = nullptr;
        std::size_t at_ = 0;
    };

    RecordList() = default;
    // A list of records of its own.
    RecordList(std::vector<AutofillRecord> records);
    RecordList(std::initializer_list<AutofillRecord> records) : RecordList(std::vector<AutofillRecord>(records)) {}
    // Every record of `all`, in order.
    explicit RecordList(std::shared_ptr<const std::vector<AutofillRecord>> all);
    // The records of `all` at these positions, in this order (each position must be inside `all`).
    RecordList(std::shared_ptr<const std::vector<AutofillRecord>> all, std::vector<std::uint32_t> positions)
        : all_(std::move(all)), positions_(std::move(positions)) {}

    std::size_t size() const { return positions_.size(); }
    bool empty() const { return positions_.empty(); }
    const AutofillRecord& operator[](std::size_t i) const { return (*all_)[positions_[i]]; }
    const AutofillRecord& at(std::size_t i) const {
        if (i >= positions_.size())
            throw std::out_of_range("RecordList::at");
        return (*this)[i];
    }
    const AutofillRecord& front() const { return (*this)[0]; }
    const AutofillRecord& back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }
    void clear() { positions_.clear(); }

    // The records for which keep(record) holds, in order; they stay shared.
    template <class Keep> RecordList filtered(Keep&& keep) const {
        std::vector<std::uint32_t> kept;
        for (const auto position : positions_)
            if (keep((*all_)[position]))
                kept.push_back(position);
        return RecordList(all_, std::move(kept));
    }

    // The records none of whose identities (AutofillRecord::identity) is the identity of a record of `shown`, in
    // order. Fast where both share their records: a record at a position `shown` lists is left out at once.
    RecordList withoutIdentitiesOf(const RecordList& shown) const;

    std::vector<AutofillRecord> toVector() const { return {begin(), end()}; }

    // Whether both list the same shared records in the same order (a cheap test, not a comparison of records: two
    // lists of equal records of their own are not the same list).
    bool isSameListAs(const RecordList& other) const { return all_ == other.all_ && positions_ == other.positions_; }

private:
    std::shared_ptr<const std::vector<AutofillRecord>> all_;
    std::vector<std::uint32_t> positions_;
};

} // namespace keelfill
