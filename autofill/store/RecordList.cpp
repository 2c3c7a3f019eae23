#include "autofill/store/RecordList.h"

#include <numeric>

namespace keelfill {

RecordList::RecordList(std::vector<AutofillRecord> records)
    : all_(std::make_shared<const std::vector<AutofillRecord>>(std::move(records))), positions_(all_->size()) {
    std::iota(positions_.begin(), positions_.end(), std::uint32_t{0});
}

} // namespace keelfill
